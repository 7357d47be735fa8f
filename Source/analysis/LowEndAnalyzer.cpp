#include "analysis/LowEndAnalyzer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace Velmora
{
namespace
{
static_assert (std::atomic_ref<double>::is_always_lock_free);
static_assert (std::atomic<std::uint64_t>::is_always_lock_free);
static_assert (LowEndAnalyzer::maxBlockSize <= Decimator::maxBlockSize);
static_assert (LowEndAnalyzer::numSlots <= 0xffff);

constexpr double pi = 3.141592653589793;

// Input far outside any sane level would overflow the sums of squares, and a NaN or
// infinity would stay in the filters' state for good; such samples count as silence or
// are held at the bound.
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

// Everything the narrow bands respond to within 30 dB lies below this; the decimator keeps
// it at its level and lets nothing alias onto it.
constexpr double narrowPassHz = 400.0;

// A bilinear band-pass is narrower than its analogue design by 1 + 2/3 (pi f0 / fs)^2; the
// narrow bands at the lower rate get a Q that undoes the difference to the same band at the
// input rate, so each band keeps its shape, not only its centre.
float narrowQ (double inputRate, double bandRate, float centreHz) noexcept
{
    auto narrowing = [centreHz] (double rate)
    {
        const double x = pi * centreHz / rate;
        return 1.0 + 2.0 / 3.0 * x * x;
    };
    return (float) (3.0 * narrowing (inputRate) / narrowing (bandRate));
}

juce::dsp::IIR::Coefficients<float> section (const std::array<float, 6>& design)
{
    juce::dsp::IIR::Coefficients<float> c;
    c = design;
    return c;
}

// Acquire and release on the sums themselves order them against the block counter, so no
// fence is needed (fences are also what ThreadSanitizer cannot follow); on x86 they are plain
// loads and stores.
inline double loadSum (const double& d) noexcept
{
    return std::atomic_ref<double> (const_cast<double&> (d)).load (std::memory_order_acquire);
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

    const int factor = usable ? std::max (1, (int) (sampleRate / narrowRateFloor)) : 1;

    // Whole decimation periods per chunk, so every full chunk holds the same number of
    // narrow-band outputs; at most targetChunks chunks to the full window.
    const int periods = (cap + factor * targetChunks - 1) / std::max (1, factor * targetChunks);
    chunkLength = usable ? std::max (1, periods) * factor : 0;

    if (usable)
    {
        using AC = juce::dsp::IIR::ArrayCoefficients<float>;
        const std::array<std::pair<float, float>, 3> corners {
            { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } }
        };
        for (int lane = 0; lane < 3; ++lane)
        {
            highPassBank.setCoefficients (
                lane, section (AC::makeHighPass (sampleRate, corners[(size_t) lane].first, 0.707f)));
            lowPassBank.setCoefficients (lane,
                                         section (AC::makeLowPass (sampleRate, corners[(size_t) lane].second, 0.707f)));
        }
        highPassBank.setPassThrough (3);
        lowPassBank.setPassThrough (3);

        decimator.prepare (sampleRate, factor, narrowPassHz);
        const double bandRate = sampleRate / factor;
        for (int i = 0; i < numNarrowBands; ++i)
        {
            const float hz = narrowBandHz (i);
            narrowBank.setCoefficients (i,
                                        section (AC::makeBandPass (bandRate, hz, narrowQ (sampleRate, bandRate, hz))));
        }
    }

    reset();
}

void LowEndAnalyzer::reset()
{
    for (auto& s : slots)
        s.fill (0.0);
    partial.fill (0.0);
    filledTotals.fill (0.0);

    highPassBank.reset();
    lowPassBank.reset();
    narrowBank.reset();
    decimator.reset();

    position.store (0);
    capturedSamples.store (0);
    analysisReady.store (false);
}

void LowEndAnalyzer::storeSlot (int slot, const Sums& sums) noexcept
{
    auto& dest = slots[(size_t) slot];
    for (size_t i = 0; i < (size_t) numSums; ++i)
        std::atomic_ref<double> (dest[i]).store (sums[i], std::memory_order_release);
}

void LowEndAnalyzer::captureBlock (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int n = buffer.getNumSamples();
    const int minSamples = minCaptureSamples.load (std::memory_order_relaxed);
    const int cap = capacity.load (std::memory_order_relaxed);

    if (minSamples <= 0 || cap <= 0 || chunkLength <= 0 || n > maxBlockSize || n < 0)
        return;

    const auto seq = sequence.load (std::memory_order_relaxed);
    sequence.store (seq + 1, std::memory_order_relaxed);

    const bool readyAtStart = analysisReady.load (std::memory_order_acquire);
    const auto startWord = position.load (std::memory_order_acquire);
    int slot = juce::jlimit (0, numSlots - 1, unpackSlot (startWord));
    int inChunk = juce::jlimit (0, chunkLength - 1, unpackInChunk (startWord));
    int fillCount = juce::jlimit (0, cap, unpackFillCount (startWord));

    // Only this thread ever advances the counters, so a capture that reads empty here has
    // been restarted (or never filled): the chunk and the totals start again with it.
    if (fillCount == 0)
    {
        partial.fill (0.0);
        filledTotals.fill (0.0);
    }

    const int numChannels = buffer.getNumChannels();
    const float channelGain = 1.0f / (float) std::max (1, numChannels);

    float* mono = decimator.blockStart();
    std::fill (mono, mono + n, 0.0f);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer (ch);
        for (int k = 0; k < n; ++k)
            mono[k] += in[k] * channelGain;
    }

    for (int k = 0; k < n; ++k)
        mono[k] = sanitise (mono[k]);

    const double narrowWeight = (double) decimator.getFactor();

    for (int done = 0; done < n;)
    {
        const int len = std::min ({ segmentLength, n - done, chunkLength - inChunk });

        alignas (64) std::array<float, BandBank::stride> bandSquares;
        highPassBank.processSeriesSumSquares (lowPassBank, mono + done, bandSquares.data(), len);
        partial[0] += bandSquares[3];
        for (size_t b = 0; b < 3; ++b)
            partial[1 + b] += bandSquares[b];

        const int outputs = decimator.process (done, len, decimated.data());
        if (outputs > 0)
        {
            alignas (64) std::array<float, NarrowBank::stride> narrowSquares;
            narrowBank.processSameInput (decimated.data(), narrowRows.data(), outputs);
            NarrowBank::sumSquares (narrowRows.data(), outputs, narrowSquares.data());
            for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
                partial[numBandSums + i] += narrowWeight * narrowSquares[i];
        }

        done += len;
        inChunk += len;
        fillCount = std::min (cap, fillCount + len);

        if (inChunk == chunkLength)
        {
            storeSlot (slot, partial);
            // While filling, every finished chunk is inside the window.
            for (size_t b = 0; b < (size_t) numBandSums; ++b)
                filledTotals[b] += partial[b];
            partial.fill (0.0);
            inChunk = 0;
            slot = slot + 1 == numSlots ? 0 : slot + 1;
        }
    }
    decimator.endBlock (n);
    storeSlot (slot, partial);

    bool ready = false;
    if (fillCount >= minSamples)
        ready = fillCount >= cap || ! isInconclusive (levelsSoFar (fillCount));

    const bool raise = ready && ! readyAtStart;

    // The flag and the progress go out before the counters, and are taken back if a restart
    // overtook this block: whichever order the two threads' stores land in, a restarted
    // capture never ends up flagged ready or showing the old progress.
    if (raise)
        analysisReady.store (true, std::memory_order_release);
    capturedSamples.store (fillCount, std::memory_order_relaxed);

    auto expected = startWord;
    if (! position.compare_exchange_strong (expected, pack (slot, inChunk, fillCount), std::memory_order_acq_rel))
    {
        if (raise)
            analysisReady.store (false, std::memory_order_release);
        capturedSamples.store (0, std::memory_order_relaxed);
    }

    sequence.store (seq + 2, std::memory_order_release);
}

BandLevels LowEndAnalyzer::runningLevels() const noexcept
{
    return levelsSoFar (unpackFillCount (position.load (std::memory_order_relaxed)));
}

BandLevels LowEndAnalyzer::levelsSoFar (int count) const noexcept
{
    std::array<double, numBandSums> s;
    for (size_t b = 0; b < (size_t) numBandSums; ++b)
        s[b] = filledTotals[b] + partial[b];
    return levelsFromSums ((float) s[0], (float) s[1], (float) s[2], (float) s[3], count);
}

int LowEndAnalyzer::sumWindow (int count, int first, int num, double* out) const noexcept
{
    if (chunkLength <= 0)
        return 0;

    // A block that lands while the sums are read would leave some of them from before it and
    // some from after: such a read is taken again, and one that finds the audio thread inside
    // a block lets it finish first (a block takes microseconds). Only an audio thread stalled
    // inside a block for longer than giveUp gets a read that may mix two blocks.
    constexpr auto giveUp = std::chrono::milliseconds (20);
    const auto deadline = std::chrono::steady_clock::now() + giveUp;
    for (int attempt = 0;; ++attempt)
    {
        const bool lastChance = attempt >= 64 && std::chrono::steady_clock::now() > deadline;
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0 && ! lastChance)
        {
            std::this_thread::yield();
            continue;
        }

        const auto word = position.load (std::memory_order_acquire);
        const int fill = unpackFillCount (word);
        const int slot = unpackSlot (word);
        const int inChunk = unpackInChunk (word);

        std::fill (out, out + num, 0.0);
        int covered = 0;
        const int wanted = std::min (count, fill);
        if (wanted >= 1)
        {
            // The current chunk, and as many whole chunks before it as fit: the oldest first,
            // in the order the readiness test adds them.
            const int whole = wanted > inChunk ? (wanted - inChunk) / chunkLength : 0;
            covered = whole * chunkLength + inChunk;
            for (int j = whole; j >= 0; --j)
            {
                const auto& s = slots[(size_t) ((slot - j + numSlots) % numSlots)];
                for (int i = 0; i < num; ++i)
                    out[i] += loadSum (s[(size_t) (first + i)]);
            }
        }

        const auto after = sequence.load (std::memory_order_relaxed);
        if (((before & 1u) == 0 && before == after) || lastChance)
            return covered;
    }
}

BandLevels LowEndAnalyzer::measureLevels (int count) const noexcept
{
    std::array<double, numBandSums> s;
    const int covered = sumWindow (count, 0, numBandSums, s.data());
    if (covered < 1)
        return {};
    return levelsFromSums ((float) s[0], (float) s[1], (float) s[2], (float) s[3], covered);
}

std::array<float, LowEndAnalyzer::numNarrowBands> LowEndAnalyzer::measureNarrowBands (int count) const noexcept
{
    std::array<float, numNarrowBands> db;
    db.fill (-60.0f);

    std::array<double, numNarrowBands> s;
    const int covered = sumWindow (count, numBandSums, numNarrowBands, s.data());
    if (covered < 1)
        return db;

    const auto n = (float) covered;
    for (size_t i = 0; i < (size_t) numNarrowBands; ++i)
        db[i] = rmsToDb (std::sqrt ((float) s[i] / n));
    return db;
}

int LowEndAnalyzer::getFillCount() const noexcept
{
    return unpackFillCount (position.load (std::memory_order_acquire));
}

int LowEndAnalyzer::getWritePos() const noexcept
{
    const auto word = position.load (std::memory_order_acquire);
    return unpackSlot (word) * chunkLength + unpackInChunk (word);
}

std::size_t LowEndAnalyzer::memoryBytes() const noexcept
{
    return sizeof (*this) + slots.capacity() * sizeof (Sums);
}

void LowEndAnalyzer::restartCapture() noexcept
{
    position.store (pack (0, 0, 0), std::memory_order_release);
    capturedSamples.store (0, std::memory_order_relaxed);
    analysisReady.store (false, std::memory_order_release);
}
} // namespace Velmora
