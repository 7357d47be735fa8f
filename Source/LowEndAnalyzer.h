#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Velmora
{
enum class TargetMode : int
{
    MixBus = 0,
    Bass = 1,
    Kick = 2,
    DrumBus = 3
};

enum class Diagnosis : int
{
    None = 0,
    Balanced = 1,
    MudBuildup = 2,
    StrongSub = 3,
    MudAndSub = 4,
    Thin = 5
};

enum class Confidence : int
{
    Low = 0,
    Medium = 1,
    High = 2
};

/** One analysis, copied whole between threads under the analyser's resultLock. */
struct AnalysisResult
{
    float fullDb = -60.0f;
    float subDb = -60.0f;
    float mudDb = -60.0f;
    float midRefDb = -60.0f;
    float subNorm = 0.0f;
    float mudNorm = 0.0f;
    float midRefNorm = 0.0f;
    float severity = 0.0f;
    Diagnosis diagnosis = Diagnosis::None;
    float suggestedMud = 0.0f;
    float suggestedTightness = 50.0f;
    float suggestedFocus = 50.0f;
    float suggestedMix = 75.0f;
    float resonanceHz = 0.0f;
    float resonanceGainDb = 0.0f;
    float resonanceQ = 1.4f;
    bool hasResonance = false;
    juce::String title;
    juce::String summary;
    juce::String confidenceText;
    Confidence confidence = Confidence::Low;
    bool valid = false;
};

/** Band levels in dB and relative to the full level. */
struct BandLevels
{
    float fullDb = -60.0f;
    float subDb = -60.0f;
    float mudDb = -60.0f;
    float midRefDb = -60.0f;
    float subNorm = 0.0f;
    float mudNorm = 0.0f;
    float midRefNorm = 0.0f;
    float spread = 0.0f;
};

juce::String diagnosisTitle (Diagnosis);
juce::String confidenceLabel (Confidence);

/** Decibels of an RMS as the analysis reads them: exactly -60 for digital silence,
    the -100 dB floor for anything quieter that is not silent. */
float rmsToDb (float rms) noexcept;

/** Normalised values and spread for four band levels in dB. */
BandLevels levelsFromDb (float fullDb, float subDb, float mudDb, float midRefDb) noexcept;

/** Levels from the four sums of squares over count samples (count >= 1). */
BandLevels levelsFromSums (float fullSum, float subSum, float mudSum, float midRefSum, int count) noexcept;

/** True when the material is too flat or too quiet to be worth analysing early. */
bool isInconclusive (const BandLevels& levels) noexcept;

/** Keeps the last seconds of the unprocessed input, mono and band-filtered, and
    decides when there is enough conclusive material for an analysis. */
class LowEndAnalyzer
{
public:
    static constexpr int numNarrowBands = 19;
    static constexpr int maxBlockSize = 8192;

    struct BandFilters
    {
        juce::dsp::IIR::Filter<float> highPass, lowPass;
    };

    struct NarrowBP
    {
        juce::dsp::IIR::Filter<float> filter;
    };

    struct AccumBuffer
    {
        std::vector<float> fullSignal, subSignal, mudSignal, midRefSignal;
        std::array<std::vector<float>, numNarrowBands> narrowSignals;
    };

    /** Centre of narrow band i, shared by the capture and the resonance search. */
    static float narrowBandHz (int index) noexcept;

    void prepare (double sampleRate);
    void reset();
    void captureBlock (const juce::AudioBuffer<float>& buffer) noexcept;
    BandLevels measureLevels (int count) const noexcept;

    /** dB level of each narrow band over the first count captured samples. */
    std::array<float, numNarrowBands> measureNarrowBands (int count) const noexcept;

    /** Number of valid captured samples right now. */
    int getFillCount() const noexcept;
    int getWritePos() const noexcept;

    /** Message thread: starts the capture afresh (samples stay, counters go to 0) and
        lowers the ready flag. Safe while the audio thread is inside captureBlock. */
    void restartCapture() noexcept;

    /** Audio thread (or a test on the same thread): the levels that the readiness test
        derives from its running sums; meaningful only while the capture is filling. */
    BandLevels runningLevels() const noexcept;

    std::atomic<int> minCaptureSamples { 0 };
    juce::ReadWriteLock resultLock;
    AnalysisResult result;
    std::atomic<int> capturedSamples { 0 };
    std::atomic<bool> analysisReady { false };
    std::atomic<int> capacity { 0 };

private:
    // Write position in the low half, fill count in the high half: one word, so a restart
    // can never be seen half done.
    static constexpr std::uint64_t pack (int writePos, int fillCount) noexcept
    {
        return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (fillCount)) << 32)
             | static_cast<std::uint32_t> (writePos);
    }

    static constexpr int unpackWritePos (std::uint64_t word) noexcept { return static_cast<int> (word & 0xffffffffu); }
    static constexpr int unpackFillCount (std::uint64_t word) noexcept { return static_cast<int> (word >> 32); }

    BandFilters subBand, mudBand, midBand;
    AccumBuffer accum;
    std::atomic<std::uint64_t> position { 0 };
    std::array<NarrowBP, numNarrowBands> narrowFilters;

    // Audio-thread only: sums of squares over indices 0 .. fillCount-1, in arrival order,
    // kept while the capture fills so the readiness test never rescans the capture.
    float fullSum = 0.0f, subSum = 0.0f, mudSum = 0.0f, midRefSum = 0.0f;
    int sumCount = 0;

    std::array<float, maxBlockSize> monoScratch {}, subScratch {}, mudScratch {}, midScratch {};
};
} // namespace Velmora
