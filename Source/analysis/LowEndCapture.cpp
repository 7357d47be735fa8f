#include "analysis/LowEndCapture.h"

#include "analysis/CaptureBandDesign.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>
#include <tuple>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace Velmora
{
namespace
{
static_assert (std::atomic_ref<double>::is_always_lock_free);
static_assert (std::atomic<std::int64_t>::is_always_lock_free);

// Input far outside any sane level would overflow the sums of squares, and a NaN or
// infinity would stay in the filters' state for good; such samples count as silence or
// are held at the bound.
constexpr float maxCaptureMagnitude = 1.0e6f;

inline float sanitise (float x) noexcept
{
    const float finite = std::abs (x) <= std::numeric_limits<float>::max() ? x : 0.0f;
    return std::min (std::max (finite, -maxCaptureMagnitude), maxCaptureMagnitude);
}

// The stereo mix-down, sanitised, four samples at a time where SSE is there: the compiler's own
// vectorisation of sanitise() keeps the NaN rules of std::min and std::max, which cost five
// times the instructions and cannot matter once non-finite samples are zero.
void mixDownStereo (const float* left, const float* right, float gain, float* mono, int n) noexcept
{
    int k = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 g = _mm_set1_ps (gain), largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const __m128 absMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const __m128 hi = _mm_set1_ps (maxCaptureMagnitude), lo = _mm_set1_ps (-maxCaptureMagnitude);
    for (; k + 4 <= n; k += 4)
    {
        const __m128 x = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (left + k), g), _mm_mul_ps (_mm_loadu_ps (right + k), g));
        const __m128 finite = _mm_and_ps (x, _mm_cmple_ps (_mm_and_ps (x, absMask), largest));
        _mm_storeu_ps (mono + k, _mm_min_ps (_mm_max_ps (finite, lo), hi));
    }
#endif
    for (; k < n; ++k)
        mono[k] = sanitise (left[k] * gain + right[k] * gain);
}

// Eight partial sums in a fixed order, so the result does not depend on how blocks are split
// beyond the segment boundaries, which the stream alone decides.
inline float sumOfSquares (const float* x, int n) noexcept
{
    float a[8] = {};
    int k = 0;
    for (; k + 8 <= n; k += 8)
        for (int j = 0; j < 8; ++j)
            a[j] += x[k + j] * x[k + j];
    for (int j = 0; k < n; ++k, ++j)
        a[j] += x[k] * x[k];
    return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}

bool isUsableSampleRate (double sampleRate) noexcept
{
    // Below about 1.6 kHz the 800 Hz reference band has no room under Nyquist; far above
    // 1 MHz the 8-second capture would no longer fit the counters.
    return std::isfinite (sampleRate) && sampleRate >= 2000.0 && sampleRate <= 1.0e6;
}

// Everything the narrow bands respond to within 30 dB lies below this; the decimator keeps
// it at its level and lets nothing alias onto it.
constexpr double narrowPassHz = 400.0;

juce::dsp::IIR::Coefficients<float> section (const std::array<float, 6>& design)
{
    juce::dsp::IIR::Coefficients<float> c;
    c = design;
    return c;
}

// Acquire and release on the sums themselves order them against the sequence count, so no
// fence is needed (fences are also what ThreadSanitizer cannot follow); on x86 they are plain
// loads and stores.
inline double loadSum (const double& d) noexcept
{
    return std::atomic_ref<double> (const_cast<double&> (d)).load (std::memory_order_acquire);
}

inline void storeSum (double& d, double value) noexcept
{
    std::atomic_ref<double> (d).store (value, std::memory_order_release);
}

template <typename Array>
void addTo (Array& total, const Array& more) noexcept
{
    for (size_t i = 0; i < total.size(); ++i)
        total[i] += more[i];
}
} // namespace

float LowEndCapture::narrowBandHz (int index) noexcept
{
    return std::pow (10.0f, 1.30103f + ((float) index / 18.0f) * 0.778151f);
}

LowEndCapture::Decimation LowEndCapture::decimationAt (double sampleRate) noexcept
{
    if (! isUsableSampleRate (sampleRate))
        return {};
    const int bandFactor = std::max (1, (int) (sampleRate / bandRateFloor));
    const int narrowFactor = std::max (1, (int) (sampleRate / bandFactor / narrowRateFloor));
    return { bandFactor, bandFactor * narrowFactor };
}

void LowEndCapture::prepare (double sampleRate, Windows windows)
{
    const bool usable = isUsableSampleRate (sampleRate);
    minSamples = usable ? (int) (sampleRate + sampleRate) : 0;
    capacity = usable ? (int) (8.0 * sampleRate) : 0;
    closesWindows = windows == Windows::closeWhenReady;

    const auto decimation = decimationAt (sampleRate);
    const int bandFactor = decimation.band, factor = decimation.narrow;
    const int narrowFactor = factor / bandFactor;
    const double bandRate = sampleRate / bandFactor;

    // Whole decimation periods per chunk, so every full chunk holds the same number of
    // narrow-band outputs; at most targetChunks chunks to the full window.
    const int periods = (capacity + factor * targetChunks - 1) / std::max (1, factor * targetChunks);
    chunkLength = usable ? std::max (1, periods) * factor : 0;

    bandDecimator.prepareTriangle (bandFactor);
    narrowDecimator.prepare (bandRate, narrowFactor, narrowPassHz);

    if (usable)
    {
        using AC = juce::dsp::IIR::ArrayCoefficients<float>;
        const std::array<std::pair<float, float>, 3> corners {
            { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } }
        };
        for (int lane = 0; lane < 3; ++lane)
        {
            const auto [low, high] = corners[(size_t) lane];
            auto hp = AC::makeHighPass (sampleRate, low, 0.707f);
            auto lp = AC::makeLowPass (sampleRate, high, 0.707f);
            if (bandFactor > 1)
                std::tie (hp, lp) = captureDesign::bandSections (hp, lp, low, high, sampleRate, bandDecimator);
            highPassBank.setCoefficients (lane, section (hp));
            lowPassBank.setCoefficients (lane, section (lp));
        }

        const double narrowRate = bandRate / narrowFactor;
        for (int i = 0; i < numNarrowBands; ++i)
        {
            const float hz = narrowBandHz (i);
            narrowBank.setCoefficients (
                i, section (AC::makeBandPass (narrowRate, hz, captureDesign::narrowQ (sampleRate, narrowRate, hz))));
            // The triangle's droop at the band's centre, made up for; the narrow decimator is flat here.
            const double droop = bandDecimator.responseAt (hz, sampleRate);
            narrowWeights[(size_t) i] = (double) factor / (droop * droop);
        }
    }

    reset();
}

void LowEndCapture::reset()
{
    running.fill (0.0);
    partial.fill (0.0);
    inChunk = 0;
    fill = 0;
    windowStart = 0;
    position = 0;

    highPassBank.reset();
    lowPassBank.reset();
    narrowBank.reset();
    bandDecimator.reset();
    narrowDecimator.reset();
    bandFill = 0;

    queue.reset();
    restartAsked.store (false);
    publishCurrent();
}

void LowEndCapture::captureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    if (minSamples <= 0 || chunkLength <= 0 || n <= 0)
        return;

    if (restartAsked.exchange (false, std::memory_order_acq_rel))
    {
        running.fill (0.0);
        partial.fill (0.0);
        inChunk = 0;
        fill = 0;
        windowStart = position;
    }

    const int numChannels = buffer.getNumChannels();
    const float channelGain = 1.0f / (float) std::max (1, numChannels);

    // Long host blocks go through in pieces the decimator can hold; any split gives the same sums.
    for (int from = 0; from < n; from += Decimator::maxBlockSize)
    {
        const int len = std::min (Decimator::maxBlockSize, n - from);
        float* mono = bandDecimator.blockStart();
        if (numChannels == 2)
        {
            // Stereo in one pass, with the same sums as the general case below.
            mixDownStereo (buffer.getReadPointer (0, from), buffer.getReadPointer (1, from), channelGain, mono, len);
        }
        else
        {
            std::fill (mono, mono + len, 0.0f);
            for (int ch = 0; ch < numChannels; ++ch)
            {
                const float* in = buffer.getReadPointer (ch, from);
                for (int k = 0; k < len; ++k)
                    mono[k] += in[k] * channelGain;
            }
            for (int k = 0; k < len; ++k)
                mono[k] = sanitise (mono[k]);
        }

        captureMono (len);
        bandDecimator.endBlock (len);
        narrowDecimator.endBlock (bandFill);
        bandFill = 0;
    }

    publishCurrent();
}

void LowEndCapture::captureMono (int n) noexcept
{
    const float* mono = bandDecimator.blockStart();
    float* band = narrowDecimator.blockStart();
    const double bandWeight = (double) bandDecimator.getFactor();

    for (int done = 0; done < n;)
    {
        int len = std::min ({ segmentLength, n - done, chunkLength - inChunk });
        if (closesWindows)
            len = std::min ({ len, capacity - fill, readinessInterval - fill % readinessInterval });

        partial[0] += (double) sumOfSquares (mono + done, len);

        const int bandOutputs = bandDecimator.process (done, len, band + bandFill);
        if (bandOutputs > 0)
        {
            alignas (64) std::array<float, BandBank::stride> bandSquares;
            highPassBank.processSeriesSumSquares (lowPassBank, band + bandFill, bandSquares.data(), bandOutputs);
            for (size_t b = 0; b < 3; ++b)
                partial[1 + b] += bandWeight * bandSquares[b];

            const int outputs = narrowDecimator.process (bandFill, bandOutputs, decimated.data());
            bandFill += bandOutputs;
            if (outputs > 0)
            {
                alignas (64) std::array<float, NarrowBank::stride> narrowSquares;
                narrowBank.processSameInputSumSquares (decimated.data(), narrowSquares.data(), outputs);
                for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
                    partial[numBandSums + i] += narrowWeights[i] * narrowSquares[i];
            }
        }

        done += len;
        inChunk += len;
        position += len;
        fill = fill + len < 0x7fffffff ? fill + len : 0x7fffffff;

        if (inChunk == chunkLength)
        {
            addTo (running, partial);
            partial.fill (0.0);
            inChunk = 0;
        }

        if (closesWindows && (fill >= capacity || (fill >= minSamples && fill % readinessInterval == 0)))
        {
            // The readiness test reads exactly the figures an analysis of this window would.
            auto total = running;
            addTo (total, partial);
            if (fill >= capacity
                || ! isInconclusive (
                    levelsFromSums ((float) total[0], (float) total[1], (float) total[2], (float) total[3], fill)))
                closeWindow (total);
        }
    }
}

void LowEndCapture::closeWindow (const Sums& sums) noexcept
{
    int start1, size1, start2, size2;
    queue.prepareToWrite (1, start1, size1, start2, size2);
    if (size1 + size2 == 1)
    {
        auto& w = closed[(size_t) (size1 == 1 ? start1 : start2)];
        w.sums = sums;
        w.start = windowStart;
        w.end = position;
        queue.finishedWrite (1);
    }

    running.fill (0.0);
    partial.fill (0.0);
    inChunk = 0;
    fill = 0;
    windowStart = position;
}

void LowEndCapture::publishCurrent() noexcept
{
    const auto seq = sequence.load (std::memory_order_relaxed);
    sequence.store (seq + 1, std::memory_order_relaxed);
    for (size_t i = 0; i < (size_t) numSums; ++i)
        storeSum (shownSums[i], running[i] + partial[i]);
    shownStart.store (windowStart, std::memory_order_release);
    shownEnd.store (position, std::memory_order_release);
    shownFill.store (fill, std::memory_order_release);
    sequence.store (seq + 2, std::memory_order_release);
}

bool LowEndCapture::popWindow (Window& dest) noexcept
{
    int start1, size1, start2, size2;
    queue.prepareToRead (1, start1, size1, start2, size2);
    if (size1 + size2 != 1)
        return false;
    dest = closed[(size_t) (size1 == 1 ? start1 : start2)];
    queue.finishedRead (1);
    return true;
}

LowEndCapture::Window LowEndCapture::currentWindow() const noexcept
{
    // A block that ends while the sums are read would leave some from before it and some from
    // after: such a read is taken again. The audio thread rewrites them in well under a
    // microsecond, so a read that keeps failing means a stalled audio thread; after a while
    // the last read stands.
    Window w;
    for (int attempt = 0;; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0 && attempt < 10000)
        {
            std::this_thread::yield();
            continue;
        }
        for (size_t i = 0; i < (size_t) numSums; ++i)
            w.sums[i] = loadSum (shownSums[i]);
        w.start = shownStart.load (std::memory_order_acquire);
        w.end = shownEnd.load (std::memory_order_acquire);
        const auto after = sequence.load (std::memory_order_acquire);
        if (before == after || attempt >= 10000)
            return w;
    }
}

void LowEndCapture::restart() noexcept
{
    restartAsked.store (true, std::memory_order_release);
}

int LowEndCapture::capturedSamples() const noexcept
{
    return restartAsked.load (std::memory_order_acquire) ? 0 : shownFill.load (std::memory_order_acquire);
}

BandLevels LowEndCapture::Window::levels() const noexcept
{
    const int n = count();
    if (n < 1)
        return {};
    return levelsFromSums ((float) sums[0], (float) sums[1], (float) sums[2], (float) sums[3], n);
}

std::array<float, LowEndCapture::numNarrowBands> LowEndCapture::Window::narrowBandsDb() const noexcept
{
    std::array<float, numNarrowBands> db;
    db.fill (-60.0f);
    const int n = count();
    if (n < 1)
        return db;

    for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
        db[i] = rmsToDb (std::sqrt ((float) sums[(size_t) numBandSums + i] / (float) n));
    return db;
}
} // namespace Velmora
