#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/BiquadBank.h"
#include "dsp/Decimator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Velmora
{
/** Measures the unprocessed input, mono and band-filtered, and cuts it into analysis windows.

    The analysis only ever asks for sums of squares over a window, so the capture keeps those
    instead of the samples: memory does not depend on the sample rate or the length captured.
    A window closes as soon as it holds at least two seconds of conclusive material, or at
    eight seconds whatever it holds; the readiness test runs at fixed points of each window
    (every readinessInterval samples), so where windows fall depends on the audio alone, never
    on the host's block size or on when a reader looks.

    One audio thread captures; one reader at a time takes windows and progress. prepare()
    and reset() must not run while either is inside a call. */
class LowEndCapture
{
public:
    static constexpr int numNarrowBands = 19;
    static constexpr int numBandSums = 4; // full band, sub, mud, mid reference
    static constexpr int numSums = numBandSums + numNarrowBands;
    using Sums = std::array<double, numSums>;

    /** A full window is this many chunks (at most). */
    static constexpr int targetChunks = 1000;

    /** Readiness is tested every this many samples of a window (as a host of 512-sample blocks
        would see it at each block's end). */
    static constexpr int readinessInterval = 512;

    /** Closed windows that wait for the reader; beyond this the newest are lost. */
    static constexpr int windowQueueSize = 32;

    /** The sub, mud and mid bands run at the input rate divided by the largest whole factor
        that stays at or above this rate (below twice this rate, at the input rate); the full
        band always runs at the input rate. */
    static constexpr double bandRateFloor = 6000.0;

    /** The narrow bands run at the band rate divided by the largest whole factor that stays
        at or above this rate. */
    static constexpr double narrowRateFloor = 3000.0;

    /** Centre of narrow band i, shared by the capture and the resonance search. */
    static float narrowBandHz (int index) noexcept;

    /** Input samples per output of the sub, mud and mid bands, and per narrow-band output, at
        sampleRate (1 and 1 where the capture cannot serve the rate). */
    struct Decimation
    {
        int band = 1, narrow = 1;
    };
    static Decimation decimationAt (double sampleRate) noexcept;

    /** A stretch of captured input as sums of squares: full band, sub, mud, mid reference,
        then the narrow bands (scaled to input samples, so every sum divides by the same count).
        start and end count samples since prepare(). */
    struct Window
    {
        Sums sums {};
        std::int64_t start = 0, end = 0;

        int count() const noexcept { return (int) std::min<std::int64_t> (end - start, 0x7fffffff); }
        BandLevels levels() const noexcept;
        std::array<float, numNarrowBands> narrowBandsDb() const noexcept;
    };

    enum class Windows
    {
        closeWhenReady, // analysis windows, as the plug-in takes them
        never           // one window over everything captured (a whole file)
    };

    void prepare (double sampleRate, Windows windows = Windows::closeWhenReady);
    void reset();

    /** Audio thread; any number of samples. */
    void captureBlock (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Reader: takes the oldest closed window; false when none waits. */
    bool popWindow (Window& dest) noexcept;

    /** Reader: the window being filled, up to the end of the last captured block. */
    Window currentWindow() const noexcept;

    /** Reader: drops the window being filled; the audio thread starts the next one with its
        next block. */
    void restart() noexcept;

    /** Samples in the window being filled (0 once a restart is asked for). */
    int capturedSamples() const noexcept;
    int minCaptureSamples() const noexcept { return minSamples; }

private:
    void captureMono (int n) noexcept;
    void closeWindow (const Sums& sums) noexcept;
    void publishCurrent() noexcept;

    // Set by prepare() only.
    int minSamples = 0, capacity = 0, chunkLength = 0;
    bool closesWindows = true;

    // Audio thread only: the window so far (finished chunks in `running`, the chunk being
    // filled in `partial`), where it started, and the stream position.
    Sums running {}, partial {};
    int inChunk = 0, fill = 0;
    std::int64_t windowStart = 0, position = 0;

    // Closed windows, audio thread to reader.
    juce::AbstractFifo queue { windowQueueSize + 1 };
    std::array<Window, (size_t) windowQueueSize + 1> closed {};

    // The window being filled as of the last block end, under a sequence count that is odd
    // while the audio thread rewrites it.
    std::atomic<std::uint32_t> sequence { 0 };
    Sums shownSums {};
    std::atomic<std::int64_t> shownStart { 0 }, shownEnd { 0 };
    std::atomic<int> shownFill { 0 };
    std::atomic<bool> restartAsked { false };

    // Sub, mud and mid as high-pass then low-pass per lane, at the band rate.
    using BandBank = BiquadBank<3>;
    BandBank highPassBank, lowPassBank;

    using NarrowBank = BiquadBank<numNarrowBands>;
    NarrowBank narrowBank;
    std::array<double, numNarrowBands> narrowWeights {};

    // Input rate to band rate, band rate to narrow rate; the band decimator's outputs are the
    // narrow decimator's input block.
    Decimator bandDecimator, narrowDecimator;
    int bandFill = 0;

    static constexpr int segmentLength = 512;
    alignas (64) std::array<float, segmentLength> decimated {};
};
} // namespace Velmora
