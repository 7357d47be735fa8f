#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/BiquadBank.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace Velmora
{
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

    // The filters above hold the designs; these run them. Band lanes: sub, mud, mid.
    using NarrowBank = BiquadBank<numNarrowBands>;
    using BandBank = BiquadBank<3>;
    NarrowBank narrowBank;
    BandBank highPassBank, lowPassBank;

    // Filtered samples go through these interleaved rows a chunk at a time, then out to the
    // capture vectors one vector at a time.
    static constexpr int chunkSize = 64;
    alignas (64) std::array<float, maxBlockSize> monoScratch {};
    alignas (64) std::array<float, (size_t) chunkSize * NarrowBank::stride> narrowRows {};
    alignas (64) std::array<float, (size_t) chunkSize * BandBank::stride> highPassRows {}, bandRows {};
};
} // namespace Velmora
