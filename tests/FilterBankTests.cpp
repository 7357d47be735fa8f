#include "analysis/LowEndAnalyzer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

using namespace Velmora;

namespace
{
using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

using Filters = std::vector<juce::dsp::IIR::Filter<float>>;

Filters makeFilters (const std::vector<std::array<float, 6>>& designs)
{
    Filters filters (designs.size());
    for (size_t i = 0; i < designs.size(); ++i)
    {
        *filters[i].coefficients = designs[i];
        filters[i].reset();
    }
    return filters;
}

std::vector<float> randomSignal (size_t length, unsigned seed)
{
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> d (-1.0f, 1.0f);
    std::vector<float> x (length);
    for (auto& v : x)
        v = d (rng);
    // A few loud samples, so large states are compared too.
    for (size_t k = 100; k < length; k += 997)
        x[k] *= 5000.0f;
    return x;
}

// Uneven runs, so the bank's state is carried across calls of every length.
const std::vector<int> runLengths { 1, 7, 64, 3, 200, 64, 13, 1000, 2, 33 };

uint32_t bits (float v) { return std::bit_cast<uint32_t> (v); }

template <int N>
void expectBankMatches (const std::vector<std::array<float, 6>>& designs, double sampleRate)
{
    using Bank = BiquadBank<N>;
    Bank bank;
    auto filters = makeFilters (designs);
    for (int i = 0; i < N; ++i)
        bank.setCoefficients (i, filters[(size_t) i]);
    bank.reset();

    const auto input = randomSignal (2000, (unsigned) sampleRate);
    alignas (64) std::array<float, 1000 * Bank::stride> rows {};

    size_t at = 0;
    for (size_t r = 0; at < input.size(); ++r)
    {
        const int len = std::min (runLengths[r % runLengths.size()], (int) (input.size() - at));
        bank.processSameInput (input.data() + at, rows.data(), len);
        for (int k = 0; k < len; ++k)
        {
            const float x = input[at + (size_t) k];
            for (size_t i = 0; i < Bank::stride; ++i)
            {
                const float got = rows[(size_t) k * Bank::stride + i];
                if (i < (size_t) N)
                    ASSERT_EQ (bits (got), bits (filters[i].processSample (x))) << "lane " << i << ", sample " << at + (size_t) k << " at " << sampleRate;
                else
                    ASSERT_EQ (got, 0.0f) << "padding lane " << i;
            }
        }
        at += (size_t) len;
    }
}
} // namespace

TEST (BiquadBank, SameInputIsBitIdenticalToJuceFilters)
{
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0 })
    {
        // The capture's own narrow band-passes: 19 lanes, one of them padding.
        std::vector<std::array<float, 6>> narrow;
        for (int i = 0; i < LowEndAnalyzer::numNarrowBands; ++i)
            narrow.push_back (Maker::makeBandPass (rate, LowEndAnalyzer::narrowBandHz (i), 3.0f));
        expectBankMatches<LowEndAnalyzer::numNarrowBands> (narrow, rate);

        // Every kind of section, five lanes: a lane count that leaves three padding lanes.
        const std::vector<std::array<float, 6>> mixed {
            Maker::makeHighPass (rate, 30.0f, 0.707f),
            Maker::makeLowPass (rate, 800.0f, 0.707f),
            Maker::makePeakFilter (rate, 250.0f, 2.0f, 0.2f),
            Maker::makeLowShelf (rate, 80.0f, 0.707f, 3.0f),
            Maker::makeBandPass (rate, 1000.0f, 0.5f),
        };
        expectBankMatches<5> (mixed, rate);
    }
}

TEST (BiquadBank, PerLaneInputChainsLikeSeriesFilters)
{
    constexpr double rate = 48000.0;
    const std::array<std::pair<float, float>, 3> corners { { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } } };

    using Bank = BiquadBank<3>;
    Bank highs, lows;
    std::vector<std::array<float, 6>> hpDesigns, lpDesigns;
    for (const auto& [low, high] : corners)
    {
        hpDesigns.push_back (Maker::makeHighPass (rate, low, 0.707f));
        lpDesigns.push_back (Maker::makeLowPass (rate, high, 0.707f));
    }
    auto hp = makeFilters (hpDesigns);
    auto lp = makeFilters (lpDesigns);
    for (int i = 0; i < 3; ++i)
    {
        highs.setCoefficients (i, hp[(size_t) i]);
        lows.setCoefficients (i, lp[(size_t) i]);
    }
    highs.reset();
    lows.reset();

    const auto input = randomSignal (3000, 99);
    alignas (64) std::array<float, 1000 * Bank::stride> between {}, out {};

    size_t at = 0;
    for (size_t r = 0; at < input.size(); ++r)
    {
        const int len = std::min (runLengths[r % runLengths.size()], (int) (input.size() - at));
        highs.processSameInput (input.data() + at, between.data(), len);
        lows.processPerLane (between.data(), out.data(), len);
        for (int k = 0; k < len; ++k)
            for (size_t i = 0; i < 3; ++i)
            {
                const float expected = lp[i].processSample (hp[i].processSample (input[at + (size_t) k]));
                ASSERT_EQ (bits (out[(size_t) k * Bank::stride + i]), bits (expected)) << "band " << i << ", sample " << at + (size_t) k;
            }
        at += (size_t) len;
    }
}

// The capture against a plain per-sample rendering of the same steps (mix-down, the JUCE
// filters one sample at a time, a ring of 23 vectors), through blocks of every size and
// several wraps of the ring: every measurement must come out bit for bit the same.
TEST (AnalysisCapture, MatchesAPlainPerSampleCaptureThroughTheRing)
{
    constexpr double rate = 4000.0;
    LowEndAnalyzer a;
    a.prepare (rate);
    const int cap = a.capacity.load();

    const std::array<std::pair<float, float>, 3> corners { { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } } };
    std::vector<std::array<float, 6>> hpDesigns, lpDesigns, narrowDesigns;
    for (const auto& [low, high] : corners)
    {
        hpDesigns.push_back (Maker::makeHighPass (rate, low, 0.707f));
        lpDesigns.push_back (Maker::makeLowPass (rate, high, 0.707f));
    }
    for (int i = 0; i < LowEndAnalyzer::numNarrowBands; ++i)
        narrowDesigns.push_back (Maker::makeBandPass (rate, LowEndAnalyzer::narrowBandHz (i), 3.0f));
    auto hp = makeFilters (hpDesigns);
    auto lp = makeFilters (lpDesigns);
    auto narrow = makeFilters (narrowDesigns);

    std::vector<std::vector<float>> ring (4 + (size_t) LowEndAnalyzer::numNarrowBands, std::vector<float> ((size_t) cap));
    int writePos = 0, fill = 0;

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::uniform_int_distribution<int> size (1, LowEndAnalyzer::maxBlockSize);
    juce::AudioBuffer<float> buffer (2, LowEndAnalyzer::maxBlockSize);

    for (int block = 0; block < 40; ++block)
    {
        const int n = block % 5 == 0 ? block % 3 + 1 : size (rng);
        buffer.setSize (2, n, false, false, true);
        for (int k = 0; k < n; ++k)
        {
            buffer.setSample (0, k, 0.3f * unit (rng));
            buffer.setSample (1, k, 0.6f * unit (rng));
        }
        a.captureBlock (buffer);

        for (int k = 0; k < n; ++k)
        {
            float mono = 0.0f;
            mono += buffer.getSample (0, k) * 0.5f;
            mono += buffer.getSample (1, k) * 0.5f;
            const auto at = (size_t) writePos;
            ring[0][at] = mono;
            for (size_t b = 0; b < 3; ++b)
                ring[1 + b][at] = lp[b].processSample (hp[b].processSample (mono));
            for (size_t i = 0; i < narrow.size(); ++i)
                ring[4 + i][at] = narrow[i].processSample (mono);
            writePos = (writePos + 1) % cap;
            fill = std::min (fill + 1, cap);
        }

        ASSERT_EQ (a.getWritePos(), writePos);
        ASSERT_EQ (a.getFillCount(), fill);

        // Sums in index order, as the measurements define them.
        std::vector<float> sums (ring.size(), 0.0f);
        for (size_t s = 0; s < ring.size(); ++s)
            for (int j = 0; j < fill; ++j)
                sums[s] += ring[s][(size_t) j] * ring[s][(size_t) j];

        const auto levels = a.measureLevels (fill);
        const auto expected = levelsFromSums (sums[0], sums[1], sums[2], sums[3], fill);
        ASSERT_EQ (bits (levels.fullDb), bits (expected.fullDb)) << block;
        ASSERT_EQ (bits (levels.subDb), bits (expected.subDb)) << block;
        ASSERT_EQ (bits (levels.mudDb), bits (expected.mudDb)) << block;
        ASSERT_EQ (bits (levels.midRefDb), bits (expected.midRefDb)) << block;

        const auto narrowDb = a.measureNarrowBands (fill);
        for (size_t i = 0; i < narrow.size(); ++i)
            ASSERT_EQ (bits (narrowDb[i]), bits (rmsToDb (std::sqrt (sums[4 + i] / (float) fill)))) << "band " << i << ", block " << block;
    }
    EXPECT_EQ (fill, cap); // the ring wrapped
}
