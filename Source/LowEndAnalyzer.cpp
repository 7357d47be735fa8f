#include "LowEndAnalyzer.h"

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
// a plain load or store.
inline void storeSample (std::vector<float>& v, int index, float value) noexcept
{
    std::atomic_ref<float> (v[(size_t) index]).store (value, std::memory_order_relaxed);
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

inline float throughBand (LowEndAnalyzer::BandFilters& band, float x) noexcept
{
    return band.lowPass.processSample (band.highPass.processSample (x));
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

juce::String diagnosisTitle (Diagnosis d)
{
    switch (d)
    {
        case Diagnosis::Balanced:   return "Balanced low-end";
        case Diagnosis::MudBuildup: return "Low-mid buildup detected";
        case Diagnosis::StrongSub:  return "Strong sub energy present";
        case Diagnosis::MudAndSub:  return "Mud and sub both elevated";
        case Diagnosis::Thin:       return "Thin low-end detected";
        case Diagnosis::None:       break;
    }
    return {};
}

juce::String confidenceLabel (Confidence c)
{
    switch (c)
    {
        case Confidence::Medium: return "Medium confidence";
        case Confidence::High:   return "High confidence";
        case Confidence::Low:    break;
    }
    return "Low confidence - signal too quiet";
}

float rmsToDb (float rms) noexcept
{
    return rms > 1.0e-8f ? juce::Decibels::gainToDecibels (rms) : -60.0f;
}

BandLevels levelsFromDb (float fullDb, float subDb, float mudDb, float midRefDb) noexcept
{
    BandLevels l;
    l.fullDb = fullDb;
    l.subDb = subDb;
    l.mudDb = mudDb;
    l.midRefDb = midRefDb;

    if (fullDb > -60.0f)
    {
        auto norm = [fullDb] (float bandDb) { return juce::jlimit (0.0f, 1.0f, (bandDb - fullDb + 20.0f) / 20.0f); };
        l.subNorm = norm (subDb);
        l.mudNorm = norm (mudDb);
        l.midRefNorm = norm (midRefDb);
    }

    l.spread = std::max ({ l.subNorm, l.mudNorm, l.midRefNorm }) - std::min ({ l.subNorm, l.mudNorm, l.midRefNorm });
    return l;
}

BandLevels levelsFromSums (float fullSum, float subSum, float mudSum, float midRefSum, int count) noexcept
{
    if (count < 1)
        return {};

    const auto n = (float) count;
    return levelsFromDb (rmsToDb (std::sqrt (fullSum / n)), rmsToDb (std::sqrt (subSum / n)),
                         rmsToDb (std::sqrt (mudSum / n)), rmsToDb (std::sqrt (midRefSum / n)));
}

bool isInconclusive (const BandLevels& levels) noexcept
{
    return levels.spread <= 0.2f || levels.fullDb <= -30.0f;
}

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
        }
        accum.narrowSignals[(size_t) i].assign ((size_t) cap, 0.0f);
    }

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
    {
        const float x = sanitise (monoScratch[(size_t) k]);
        monoScratch[(size_t) k] = x;
        subScratch[(size_t) k] = throughBand (subBand, x);
        mudScratch[(size_t) k] = throughBand (mudBand, x);
        midScratch[(size_t) k] = throughBand (midBand, x);
    }

    for (int k = 0; k < n; ++k)
    {
        const float x = monoScratch[(size_t) k];
        const float sub = subScratch[(size_t) k];
        const float mud = mudScratch[(size_t) k];
        const float mid = midScratch[(size_t) k];

        storeSample (accum.fullSignal, writePos, x);
        storeSample (accum.subSignal, writePos, sub);
        storeSample (accum.mudSignal, writePos, mud);
        storeSample (accum.midRefSignal, writePos, mid);

        for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
            storeSample (accum.narrowSignals[i], writePos, narrowFilters[i].filter.processSample (x));

        if (fillCount < cap)
        {
            // While filling, writePos == fillCount: this sample is index fillCount.
            const float xx = x * x;
            fullSum += xx;
            const float ss = sub * sub;
            subSum += ss;
            const float mm = mud * mud;
            mudSum += mm;
            const float rr = mid * mid;
            midRefSum += rr;
            ++fillCount;
            sumCount = fillCount;
        }

        if (++writePos == cap)
            writePos = 0;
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
