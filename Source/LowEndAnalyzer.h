#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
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

    BandFilters subBand, mudBand, midBand;
    AccumBuffer accum;
    std::atomic<int> writePos { 0 };
    std::atomic<int> fillCount { 0 };
    std::array<NarrowBP, numNarrowBands> narrowFilters;
    std::atomic<int> minCaptureSamples { 0 };
    juce::ReadWriteLock resultLock;
    AnalysisResult result;
    std::atomic<int> capturedSamples { 0 };
    std::atomic<bool> analysisReady { false };
    std::atomic<int> capacity { 0 };
};
} // namespace Velmora
