#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/BiquadBank.h"
#include "dsp/Decimator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Velmora
{
/** Measures the last seconds of the unprocessed input, mono and band-filtered, and decides
    when there is enough conclusive material for an analysis.

    The analysis only ever asks for sums of squares over the captured window, so the capture
    keeps those per short chunk instead of the samples: memory does not depend on the sample
    rate, and a measurement adds up a thousand chunks instead of millions of samples. Once
    full, the window is the most recent 8 seconds to within one chunk. */
class LowEndAnalyzer
{
public:
    static constexpr int numNarrowBands = 19;
    static constexpr int maxBlockSize = 8192;

    /** Chunks a full capture is cut into (at most), and the slots that hold them: the spare
        slots are what the audio thread can run ahead into while the message thread reads. */
    static constexpr int targetChunks = 1000;
    static constexpr int numSlots = 1024;

    /** The narrow bands run at the input rate divided by the largest whole factor that stays
        at or above this rate; below twice this rate they run at the input rate. */
    static constexpr double narrowRateFloor = 3000.0;

    /** Centre of narrow band i, shared by the capture and the resonance search. */
    static float narrowBandHz (int index) noexcept;

    void prepare (double sampleRate);
    void reset();
    void captureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Levels over the most recent count samples of the capture (count at most the fill count;
        rounded to whole chunks, except that the fill count itself is measured exactly while
        the capture fills). */
    BandLevels measureLevels (int count) const noexcept;

    /** dB level of each narrow band over the same window as measureLevels (count). */
    std::array<float, numNarrowBands> measureNarrowBands (int count) const noexcept;

    /** Number of valid captured samples right now. */
    int getFillCount() const noexcept;

    /** Where the next sample goes, in samples from the start of the ring of chunks
        (chunk slot times chunk length plus the samples already in the current chunk). */
    int getWritePos() const noexcept;

    int getChunkLength() const noexcept { return chunkLength; }
    int getDecimationFactor() const noexcept { return decimator.getFactor(); }

    /** Bytes the capture holds: the object and what it allocated. */
    std::size_t memoryBytes() const noexcept;

    /** Message thread: starts the capture afresh (counters go to 0) and lowers the ready flag.
        Safe while the audio thread is inside captureBlock. */
    void restartCapture() noexcept;

    /** Audio thread (or a test on the same thread): the levels that the readiness test
        derives from its running sums; meaningful only while the capture is filling. */
    BandLevels runningLevels() const noexcept;

    std::atomic<int> minCaptureSamples { 0 };
    std::atomic<int> capturedSamples { 0 };
    std::atomic<bool> analysisReady { false };
    std::atomic<int> capacity { 0 };

private:
    // Sums of squares per chunk: full band, sub, mud, mid reference, then the narrow bands
    // (the narrow ones scaled to input samples, so every sum divides by the same count).
    static constexpr int numBandSums = 4;
    static constexpr int numSums = numBandSums + numNarrowBands;
    using Sums = std::array<double, numSums>;

    // Slot and samples in the current chunk in the low half, fill count in the high half:
    // one word, so a restart can never be seen half done.
    static constexpr std::uint64_t pack (int slot, int inChunk, int fillCount) noexcept
    {
        return (static_cast<std::uint64_t> (static_cast<std::uint32_t> (fillCount)) << 32)
             | (static_cast<std::uint64_t> (static_cast<std::uint16_t> (slot)) << 16)
             | static_cast<std::uint16_t> (inChunk);
    }

    static constexpr int unpackSlot (std::uint64_t word) noexcept { return static_cast<int> ((word >> 16) & 0xffffu); }
    static constexpr int unpackInChunk (std::uint64_t word) noexcept { return static_cast<int> (word & 0xffffu); }
    static constexpr int unpackFillCount (std::uint64_t word) noexcept { return static_cast<int> (word >> 32); }

    /** Adds up the sums first .. first + num - 1 over the window of the most recent count
        samples; returns the samples the window covers (0 for none). */
    int sumWindow (int count, int first, int num, double* out) const noexcept;

    void storeSlot (int slot, const Sums& sums) noexcept;
    BandLevels levelsSoFar (int count) const noexcept;

    int chunkLength = 0;
    std::vector<Sums> slots = std::vector<Sums> ((size_t) numSlots);
    std::atomic<std::uint64_t> position { 0 };

    // Odd while the audio thread is inside a block: a reader that saw it even and unchanged
    // around its reads has whole blocks only.
    std::atomic<std::uint32_t> sequence { 0 };

    // Audio-thread only: the current chunk so far, and while the capture fills, the total of
    // the finished chunks in the order a measurement adds them (so the readiness test decides
    // on exactly the figures an analysis would read).
    Sums partial {};
    std::array<double, numBandSums> filledTotals {};

    // Sub, mud and mid as high-pass then low-pass per lane at the input rate; the fourth lane
    // passes the input through both, so the same squares give the full band.
    using BandBank = BiquadBank<numBandSums>;
    BandBank highPassBank, lowPassBank;

    using NarrowBank = BiquadBank<numNarrowBands>;
    NarrowBank narrowBank;
    Decimator decimator;

    static constexpr int segmentLength = 256;
    alignas (64) std::array<float, segmentLength> decimated {};
    alignas (64) std::array<float, (size_t) segmentLength * NarrowBank::stride> narrowRows {};
};
} // namespace Velmora
