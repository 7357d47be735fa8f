#include "analysis/LowEndAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace Velmora
{
namespace
{
static_assert (std::atomic_ref<float>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);

// The message thread reads the capture while the audio thread writes it (once the ring
// wraps, the very same samples); relaxed atomic access keeps that well defined and costs
// a plain load or store. One vector at a time, so the stores run along each vector.
inline void storeRun (std::vector<float>& v, int start, const float* source, size_t sourceStride, int count) noexcept
{
    float* dest = v.data() + start;
#pragma GCC unroll 8
    for (int k = 0; k < count; ++k)
        std::atomic_ref<float> (dest[k]).store (source[(size_t) k * sourceStride], std::memory_order_relaxed);
}

// Input far outside any sane level would overflow the sums of squares, and a NaN or
// infinity would stay in the filters' state for good; such samples are stored as
// silence or held at the bound.
constexpr float maxCaptureMagnitude = 1.0e6f;

inline float sanitise (float x) noexcept
{
    if (! std::isfinite (x))
        return 0.0f;
    return juce::jlimit (-maxCaptureMagnitude, maxCaptureMagnitude, x);
}

bool isUsableSampleRate (double sampleRate) noexcept
{
    // Below about 1.6 kHz the 800 Hz reference band has no room under Nyquist; far above
    // 1 MHz the 8-second capture would no longer fit the counters.
    return std::isfinite (sampleRate) && sampleRate >= 2000.0 && sampleRate <= 1.0e6;
}

void designBand (LowEndAnalyzer::BandFilters& band, double sampleRate, float lowHz, float highHz)
{
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    *band.highPass.coefficients = AC::makeHighPass (sampleRate, lowHz, 0.707f);
    *band.lowPass.coefficients = AC::makeLowPass (sampleRate, highHz, 0.707f);
    band.highPass.reset();
    band.lowPass.reset();
}

inline float squareOf (const float* data, size_t j) noexcept
{
    const float x = std::atomic_ref<float> (const_cast<float&> (data[j])).load (std::memory_order_relaxed);
    return x * x;
}

template <size_t N, size_t... B>
std::array<float, N> sumsOfSquaresImpl (const std::array<const float*, N>& data, size_t count, std::index_sequence<B...>) noexcept
{
    std::array<float, N> sums {};
    for (size_t j = 0; j < count; ++j)
        ((sums[B] += squareOf (data[B], j)), ...);
    return sums;
}

// Sums of squares over the first count samples of a group of vectors. Each sum runs
// sequentially in index order (the order the readiness test adds them in); the vectors
// are interleaved, unrolled, only so that the independent sums overlap in the pipeline.
template <size_t N>
std::array<float, N> sumsOfSquares (const std::array<const std::vector<float>*, N>& signals, int count) noexcept
{
    std::array<const float*, N> data;
    for (size_t b = 0; b < N; ++b)
        data[b] = signals[b]->data();
    return sumsOfSquaresImpl<N> (data, (size_t) count, std::make_index_sequence<N>());
}
} // namespace

float LowEndAnalyzer::narrowBandHz (int index) noexcept
{
    return std::pow (10.0f, 1.30103f + ((float) index / 18.0f) * 0.778151f);
}

void LowEndAnalyzer::prepare (double sampleRate)
{
    const bool usable = isUsableSampleRate (sampleRate);
    const int minSamples = usable ? (int) (sampleRate + sampleRate) : 0;
    const int cap = usable ? (int) (8.0 * sampleRate) : 0;

    minCaptureSamples.store (minSamples);
    capacity.store (cap);

    for (auto* v : { &accum.fullSignal, &accum.subSignal, &accum.mudSignal, &accum.midRefSignal })
        v->assign ((size_t) cap, 0.0f);

    if (usable)
    {
        designBand (subBand, sampleRate, 30.0f, 120.0f);
        designBand (mudBand, sampleRate, 150.0f, 350.0f);
        designBand (midBand, sampleRate, 400.0f, 800.0f);
    }

    for (int i = 0; i < numNarrowBands; ++i)
    {
        auto& f = narrowFilters[(size_t) i].filter;
        if (usable)
        {
            *f.coefficients = juce::dsp::IIR::ArrayCoefficients<float>::makeBandPass (sampleRate, narrowBandHz (i), 3.0f);
            f.reset();
            narrowBank.setCoefficients (i, f);
        }
        accum.narrowSignals[(size_t) i].assign ((size_t) cap, 0.0f);
    }

    // Filters never designed are still JUCE's first-order defaults, not sections the banks
    // could copy; an unusable rate captures nothing anyway.
    if (usable)
    {
        int lane = 0;
        for (auto* band : { &subBand, &mudBand, &midBand })
        {
            highPassBank.setCoefficients (lane, band->highPass);
            lowPassBank.setCoefficients (lane, band->lowPass);
            ++lane;
        }
    }
    narrowBank.reset();
    highPassBank.reset();
    lowPassBank.reset();

    reset();
}

void LowEndAnalyzer::reset()
{
    for (auto* v : { &accum.fullSignal, &accum.subSignal, &accum.mudSignal, &accum.midRefSignal })
        std::fill (v->begin(), v->end(), 0.0f);
    for (auto& v : accum.narrowSignals)
        std::fill (v.begin(), v.end(), 0.0f);

    position.store (0);
    fullSum = subSum = mudSum = midRefSum = 0.0f;
    sumCount = 0;
    capturedSamples.store (0);
    analysisReady.store (false);
}

void LowEndAnalyzer::captureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int minSamples = minCaptureSamples.load (std::memory_order_relaxed);
    const int cap = capacity.load (std::memory_order_relaxed);

    if (minSamples <= 0 || cap <= 0 || n > maxBlockSize || n < 0)
        return;

    const bool readyAtStart = analysisReady.load (std::memory_order_acquire);
    const auto startWord = position.load (std::memory_order_acquire);
    int writePos = juce::jlimit (0, cap - 1, unpackWritePos (startWord));
    int fillCount = juce::jlimit (0, cap, unpackFillCount (startWord));

    // Only this thread ever advances the counters, so a capture that reads empty here has
    // been restarted (or never filled): the sums start again with it.
    if (fillCount == 0)
    {
        fullSum = subSum = mudSum = midRefSum = 0.0f;
        sumCount = 0;
    }

    const int numChannels = buffer.getNumChannels();
    const float channelGain = 1.0f / (float) std::max (1, numChannels);

    std::fill (monoScratch.begin(), monoScratch.begin() + n, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        for (int k = 0; k < n; ++k)
            monoScratch[(size_t) k] += in[k] * channelGain;
    }

    for (int k = 0; k < n; ++k)
        monoScratch[(size_t) k] = sanitise (monoScratch[(size_t) k]);

    constexpr auto narrowStride = NarrowBank::stride;
    constexpr auto bandStride = BandBank::stride;

    for (int done = 0; done < n; done += chunkSize)
    {
        const int len = std::min (chunkSize, n - done);
        const float* mono = monoScratch.data() + done;

        narrowBank.processSameInput (mono, narrowRows.data(), len);
        highPassBank.processSameInput (mono, highPassRows.data(), len);
        lowPassBank.processPerLane (highPassRows.data(), bandRows.data(), len);

        // While filling, writePos == fillCount: sample k of the chunk is index fillCount + k.
        const int toSum = std::min (len, cap - fillCount);
        for (int k = 0; k < toSum; ++k)
        {
            const float* band = bandRows.data() + (size_t) k * bandStride;
            const float x = mono[k];
            const float xx = x * x;
            fullSum += xx;
            const float ss = band[0] * band[0];
            subSum += ss;
            const float mm = band[1] * band[1];
            mudSum += mm;
            const float rr = band[2] * band[2];
            midRefSum += rr;
        }
        if (toSum > 0)
        {
            fillCount += toSum;
            sumCount = fillCount;
        }

        // The chunk wraps the ring at most once.
        for (int from = 0; from < len;)
        {
            const int run = std::min (len - from, cap - writePos);
            storeRun (accum.fullSignal, writePos, mono + from, 1, run);
            storeRun (accum.subSignal, writePos, bandRows.data() + (size_t) from * bandStride, bandStride, run);
            storeRun (accum.mudSignal, writePos, bandRows.data() + (size_t) from * bandStride + 1, bandStride, run);
            storeRun (accum.midRefSignal, writePos, bandRows.data() + (size_t) from * bandStride + 2, bandStride, run);
            for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
                storeRun (accum.narrowSignals[i], writePos, narrowRows.data() + (size_t) from * narrowStride + i, narrowStride, run);

            from += run;
            writePos += run;
            if (writePos == cap)
                writePos = 0;
        }
    }

    bool ready = false;
    if (fillCount >= minSamples)
        ready = fillCount >= cap || ! isInconclusive (runningLevels());

    const bool raise = ready && ! readyAtStart;

    // The flag and the progress go out before the counters, and are taken back if a restart
    // overtook this block: whichever order the two threads' stores land in, a restarted
    // capture never ends up flagged ready or showing the old progress.
    if (raise)
        analysisReady.store (true, std::memory_order_release);
    capturedSamples.store (fillCount, std::memory_order_relaxed);

    auto expected = startWord;
    if (! position.compare_exchange_strong (expected, pack (writePos, fillCount), std::memory_order_acq_rel))
    {
        if (raise)
            analysisReady.store (false, std::memory_order_release);
        capturedSamples.store (0, std::memory_order_relaxed);
    }
}

BandLevels LowEndAnalyzer::runningLevels() const noexcept
{
    return levelsFromSums (fullSum, subSum, mudSum, midRefSum, sumCount);
}

BandLevels LowEndAnalyzer::measureLevels (int count) const noexcept
{
    count = std::min (count, (int) accum.fullSignal.size());
    if (count < 1)
        return {};

    const auto sums = sumsOfSquares<4> ({ &accum.fullSignal, &accum.subSignal, &accum.mudSignal, &accum.midRefSignal }, count);
    return levelsFromSums (sums[0], sums[1], sums[2], sums[3], count);
}

std::array<float, LowEndAnalyzer::numNarrowBands> LowEndAnalyzer::measureNarrowBands (int count) const noexcept
{
    std::array<float, numNarrowBands> db;
    db.fill (-60.0f);

    count = std::min (count, (int) accum.narrowSignals[0].size());
    if (count < 1)
        return db;

    // Two groups keep the running sums in registers.
    constexpr size_t firstGroup = 10;
    const auto& s = accum.narrowSignals;
    const auto low = sumsOfSquares<firstGroup> ({ &s[0], &s[1], &s[2], &s[3], &s[4], &s[5], &s[6], &s[7], &s[8], &s[9] }, count);
    const auto high = sumsOfSquares<numNarrowBands - firstGroup> ({ &s[10], &s[11], &s[12], &s[13], &s[14], &s[15], &s[16], &s[17], &s[18] }, count);

    const auto n = (float) count;
    for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
    {
        const float sum = i < firstGroup ? low[i] : high[i - firstGroup];
        db[i] = rmsToDb (std::sqrt (sum / n));
    }
    return db;
}

int LowEndAnalyzer::getFillCount() const noexcept
{
    return unpackFillCount (position.load (std::memory_order_acquire));
}

int LowEndAnalyzer::getWritePos() const noexcept
{
    return unpackWritePos (position.load (std::memory_order_acquire));
}

void LowEndAnalyzer::restartCapture() noexcept
{
    position.store (pack (0, 0), std::memory_order_release);
    capturedSamples.store (0, std::memory_order_relaxed);
    analysisReady.store (false, std::memory_order_release);
}
} // namespace Velmora
