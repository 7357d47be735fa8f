/*
 * Checks BiquadBank, a bank of biquad lanes processed together, against JUCE's IIR filters bit for
 * bit, and checks LowEndCapture's band levels against a plain per-sample capture. Each bank test
 * designs coefficients with JUCE and loads them into both a bank and separate JUCE filters. It
 * then feeds the same seeded signal in uneven runs and compares every output or sum of squares, so
 * state must carry correctly from run to run. Lanes past N, up to the bank's stride, are padding
 * and must read zero. PlainCapture mixes stereo to mono and sums squared filter outputs in double
 * at the input rate, giving the reference levels.
 */
#include "analysis/LowEndCapture.h"

#include <gtest/gtest.h>

#include <limits>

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

// Writes each six-value design into its filter's coefficients, then clears the filter state, so
// the JUCE filters start from silence just as the reset bank does.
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

// The signal is seeded, so a test replays the same input every time. Values are uniform in [-1,
// 1). In a 2000-sample signal the loud samples fall at 100 and 1097.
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

// Comparing bit patterns makes equality exact, down to the sign of zero, rather than within a
// tolerance.
uint32_t bits (float v)
{
    return std::bit_cast<uint32_t> (v);
}

template <int N>
void expectBankMatches (const std::vector<std::array<float, 6>>& designs, double sampleRate)
{
    using Bank = BiquadBank<N>;
    Bank bank;
    auto filters = makeFilters (designs);
    for (int i = 0; i < N; ++i)
        bank.setCoefficients (i, filters[(size_t) i]);
    bank.reset();

    // The sample rate doubles as the seed, so each rate gets a different signal.
    const auto input = randomSignal (2000, (unsigned) sampleRate);
    // The output is sample-major: lane i of sample k sits at k * stride + i. A thousand samples
    // cover the longest entry in runLengths.
    alignas (64) std::array<float, 1000 * Bank::stride> rows {};

    size_t at = 0;
    for (size_t r = 0; at < input.size(); ++r)
    {
        // Runs cycle through runLengths, and the last run is cut to what remains. For 2000
        // samples, one full cycle uses 1387 samples and the next seven runs reach 1739, so the
        // 1000 that follows is cut to 261.
        const int len = std::min (runLengths[r % runLengths.size()], (int) (input.size() - at));
        bank.processSameInput (input.data() + at, rows.data(), len);
        for (int k = 0; k < len; ++k)
        {
            const float x = input[at + (size_t) k];
            for (size_t i = 0; i < Bank::stride; ++i)
            {
                const float got = rows[(size_t) k * Bank::stride + i];
                // Each real lane must match JUCE filter i fed the same samples one at a time, in
                // the same order.
                if (i < (size_t) N)
                    ASSERT_EQ (bits (got), bits (filters[i].processSample (x)))
                        << "lane " << i << ", sample " << at + (size_t) k << " at " << sampleRate;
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
        for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
            narrow.push_back (Maker::makeBandPass (rate, LowEndCapture::narrowBandHz (i), 3.0f));
        expectBankMatches<LowEndCapture::numNarrowBands> (narrow, rate);

        // Every kind of section, five lanes: a lane count that leaves three padding lanes.
        const std::vector<std::array<float, 6>> mixed {
            Maker::makeHighPass (rate, 30.0f, 0.707f),        Maker::makeLowPass (rate, 800.0f, 0.707f),
            Maker::makePeakFilter (rate, 250.0f, 2.0f, 0.2f), Maker::makeLowShelf (rate, 80.0f, 0.707f, 3.0f),
            Maker::makeBandPass (rate, 1000.0f, 0.5f),
        };
        expectBankMatches<5> (mixed, rate);
    }
}

TEST (BiquadBank, PerLaneInputChainsLikeSeriesFilters)
{
    constexpr double rate = 48000.0;
    const std::array<std::pair<float, float>, 3> corners {
        { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } }
    };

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
        // The high-passes all read the same input. Each low-pass lane then reads its own lane of
        // between, so lane i becomes high-pass i followed by low-pass i: the 30-120, 150-350 and
        // 400-800 Hz bands.
        highs.processSameInput (input.data() + at, between.data(), len);
        lows.processPerLane (between.data(), out.data(), len);
        for (int k = 0; k < len; ++k)
            for (size_t i = 0; i < 3; ++i)
            {
                const float expected = lp[i].processSample (hp[i].processSample (input[at + (size_t) k]));
                ASSERT_EQ (bits (out[(size_t) k * Bank::stride + i]), bits (expected))
                    << "band " << i << ", sample " << at + (size_t) k;
            }
        at += (size_t) len;
    }
}

TEST (BiquadBank, SeriesRunWithSquaresComputesAsTheTwoPasses)
{
    constexpr double rate = 48000.0;
    using Bank = BiquadBank<4>;
    Bank highs, lows, highsRef, lowsRef;
    const std::array<std::pair<float, float>, 3> corners {
        { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } }
    };
    for (int i = 0; i < 3; ++i)
    {
        const auto hp = makeFilters ({ Maker::makeHighPass (rate, corners[(size_t) i].first, 0.707f) });
        const auto lp = makeFilters ({ Maker::makeLowPass (rate, corners[(size_t) i].second, 0.707f) });
        for (auto* b : { &highs, &highsRef })
            b->setCoefficients (i, hp[0]);
        for (auto* b : { &lows, &lowsRef })
            b->setCoefficients (i, lp[0]);
    }
    for (auto* b : { &highs, &lows, &highsRef, &lowsRef })
    {
        // The test expects lane 3's output to equal its input bit for bit in every run.
        b->setPassThrough (3);
        b->reset();
    }

    const auto input = randomSignal (3000, 17);
    alignas (64) std::array<float, 1000 * Bank::stride> between {}, out {};
    alignas (64) std::array<float, Bank::stride> squares {};

    size_t at = 0;
    for (size_t r = 0; at < input.size(); ++r)
    {
        const int len = std::min (runLengths[r % runLengths.size()], (int) (input.size() - at));
        // The fused call yields only per-lane sums of squares. The reference pair runs the same
        // coefficients as two separate passes, so both pairs' states advance identically. squares
        // is never cleared here, yet each run is compared with a fresh sum, so the call must write
        // each run's total rather than add to the previous one.
        highs.processSeriesSumSquares (lows, input.data() + at, squares.data(), len);
        highsRef.processSameInput (input.data() + at, between.data(), len);
        lowsRef.processPerLane (between.data(), out.data(), len);

        std::array<float, Bank::stride> expected {};
        for (int k = 0; k < len; ++k)
            for (size_t i = 0; i < Bank::stride; ++i)
            {
                const float y = out[(size_t) k * Bank::stride + i];
                // The sums are built in float, sample by sample, in the order the fused call is
                // expected to add them, since the comparison is bitwise.
                expected[i] += y * y;
                if (i == 3)
                {
                    ASSERT_EQ (bits (y), bits (input[at + (size_t) k]))
                        << "pass-through lane, sample " << at + (size_t) k;
                }
            }
        // Same filter outputs (the states carry on identically), squares summed per lane in order.
        for (size_t i = 0; i < Bank::stride; ++i)
            ASSERT_EQ (bits (squares[i]), bits (expected[i])) << "lane " << i << ", run at " << at;
        at += (size_t) len;
    }
}

// The narrow bands' fused run: several groups of lanes, so each group must carry its own state
// from run to run.
TEST (BiquadBank, SameInputRunWithSquaresComputesAsTheFilterOutputs)
{
    constexpr double rate = 3000.0;
    using Bank = BiquadBank<LowEndCapture::numNarrowBands>;
    Bank fused, plain;
    for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
    {
        const auto f = makeFilters ({ Maker::makeBandPass (rate, LowEndCapture::narrowBandHz (i), 3.0f) });
        fused.setCoefficients (i, f[0]);
        plain.setCoefficients (i, f[0]);
    }

    const auto input = randomSignal (3000, 23);
    alignas (64) std::array<float, 1000 * Bank::stride> out {};
    alignas (64) std::array<float, Bank::stride> squares {};

    size_t at = 0;
    for (size_t r = 0; at < input.size(); ++r)
    {
        const int len = std::min (runLengths[r % runLengths.size()], (int) (input.size() - at));
        // As in the series test, the fused call must write only this run's sums, which are checked
        // against the squared outputs of an identical bank run without summing.
        fused.processSameInputSumSquares (input.data() + at, squares.data(), len);
        plain.processSameInput (input.data() + at, out.data(), len);

        std::array<float, Bank::stride> expected {};
        for (int k = 0; k < len; ++k)
            for (size_t i = 0; i < Bank::stride; ++i)
                expected[i] += out[(size_t) k * Bank::stride + i] * out[(size_t) k * Bank::stride + i];
        for (size_t i = 0; i < Bank::stride; ++i)
            ASSERT_EQ (bits (squares[i]), bits (expected[i])) << "lane " << i << ", run at " << at;
        at += (size_t) len;
    }
}

namespace
{
/** The capture's promise in plain terms: mix-down, the JUCE filters one sample at a time at
    the input rate, squares summed in double over everything heard. */
struct PlainCapture
{
    // Slot 0 is the full band, slots 1-3 are the three band-passed regions, and one slot per
    // narrow band follows.
    static constexpr size_t numSums = 4 + (size_t) LowEndCapture::numNarrowBands;
    using Sums = std::array<double, numSums>;

    Filters hp, lp, narrow;
    Sums sums {};
    // fill counts every pushed sample. The sums are never reset, so the window covers everything
    // heard.
    int fill = 0;

    explicit PlainCapture (double rate)
    {
        const std::array<std::pair<float, float>, 3> corners {
            { { 30.0f, 120.0f }, { 150.0f, 350.0f }, { 400.0f, 800.0f } }
        };
        std::vector<std::array<float, 6>> hpDesigns, lpDesigns, narrowDesigns;
        for (const auto& [low, high] : corners)
        {
            hpDesigns.push_back (Maker::makeHighPass (rate, low, 0.707f));
            lpDesigns.push_back (Maker::makeLowPass (rate, high, 0.707f));
        }
        for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
            narrowDesigns.push_back (Maker::makeBandPass (rate, LowEndCapture::narrowBandHz (i), 3.0f));
        hp = makeFilters (hpDesigns);
        lp = makeFilters (lpDesigns);
        narrow = makeFilters (narrowDesigns);
    }

    void push (float mono)
    {
        auto& s = sums;
        // Each square is formed in float and widened only for accumulation, matching the float
        // filter outputs.
        s[0] += (double) (mono * mono);
        for (size_t b = 0; b < 3; ++b)
        {
            const float y = lp[b].processSample (hp[b].processSample (mono));
            s[1 + b] += (double) (y * y);
        }
        for (size_t i = 0; i < narrow.size(); ++i)
        {
            const float y = narrow[i].processSample (mono);
            s[4 + i] += (double) (y * y);
        }
        ++fill;
    }

    /** Sums over the window, and the samples it covers. */
    std::pair<Sums, int> window() const { return { sums, fill }; }
};

// Turns a sum of squares into the RMS level in dB. count must be positive, which holds once any
// block has been pushed, since blocks have at least one sample.
float levelDb (double sum, int count)
{
    return rmsToDb ((float) std::sqrt (sum / count));
}
} // namespace

// Through blocks of every size, longer than a full window. At 4 kHz nothing is
// decimated, so every band must agree but for the order of the additions; above that the sub,
// mud and mid bands run at 6-8 kHz and the narrow bands at 3-4 kHz, and must still read as
// the full-rate filters would.
TEST (AnalysisCapture, MatchesAPlainPerSampleCapture)
{
    struct Case
    {
        double rate;
        int decimation;
        float bandToleranceDb, narrowToleranceDb;
    };
    for (const auto c : { Case { 4000.0, 1, 1.0e-4f, 1.0e-4f }, Case { 24000.0, 8, 0.01f, 0.03f },
                          Case { 44100.0, 14, 0.01f, 0.05f } })
    {
        SCOPED_TRACE (c.rate);
        LowEndCapture a;
        // The test expects window.count() to equal every sample pushed, even past three times the
        // longest window.
        a.prepare (c.rate, LowEndCapture::Windows::never);
        ASSERT_EQ (LowEndCapture::decimationAt (c.rate).narrow, c.decimation);
        // At 44100 Hz this is 352800 samples, so the loop runs to at least 1058400.
        const int cap = (int) (8.0 * c.rate); // the longest window
        PlainCapture plain (c.rate);

        std::mt19937 rng (5);
        std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
        std::uniform_int_distribution<int> size (1, 20000);
        juce::AudioBuffer<float> buffer (2, 20000);

        // Noise that falls off above a few hundred hertz, as music does, with a 70 Hz tone.
        float lowL = 0.0f, lowR = 0.0f;
        double phase = 0.0;
        long total = 0;
        for (int block = 0; total < 3L * cap; ++block)
        {
            // Every fifth block is 1-3 samples long (block 0 gives 1, block 5 gives 3, block 10
            // gives 2). The rest are random sizes up to the buffer's 20000, so tiny and large
            // blocks interleave.
            const int n = block % 5 == 0 ? block % 3 + 1 : size (rng);
            // Reallocation is avoided, so shrinking the buffer keeps its 20000-sample storage. The
            // samples are rewritten right after.
            buffer.setSize (2, n, false, false, true);
            for (int k = 0; k < n; ++k)
            {
                // Each one-pole smoother, with coefficient 0.05, turns uniform noise into
                // low-frequency noise. The left channel adds a little unfiltered noise, and both
                // channels share the 70 Hz tone.
                lowL += 0.05f * (unit (rng) - lowL);
                lowR += 0.05f * (unit (rng) - lowR);
                phase += 6.283185307179586 * 70.0 / c.rate;
                const float tone = 0.1f * (float) std::sin (phase);
                buffer.setSample (0, k, 2.0f * lowL + 0.02f * unit (rng) + tone);
                buffer.setSample (1, k, 3.0f * lowR + tone);
            }
            a.captureBlock (buffer);

            for (int k = 0; k < n; ++k)
            {
                // The reference mono halves each channel and adds left first, then right.
                float mono = 0.0f;
                mono += buffer.getSample (0, k) * 0.5f;
                mono += buffer.getSample (1, k) * 0.5f;
                plain.push (mono);
            }
            total += n;

            // After every block, the captured count, the window's count and the reference's count
            // must all agree.
            ASSERT_EQ (a.capturedSamples(), plain.fill);
            const auto window = a.currentWindow();
            ASSERT_EQ (window.count(), plain.fill);

            const auto [sums, covered] = plain.window();
            ASSERT_EQ (covered, plain.fill);

            const auto levels = window.levels();
            const float expected[] = { levelDb (sums[0], covered), levelDb (sums[1], covered),
                                       levelDb (sums[2], covered), levelDb (sums[3], covered) };
            const float got[] = { levels.fullDb, levels.subDb, levels.mudDb, levels.midRefDb };
            // The full band never leaves the input rate.
            ASSERT_NEAR (got[0], expected[0], 1.0e-4f) << "block " << block;

            // The decimators' delay and the filters' start-up weigh in short windows only.
            if (c.decimation > 1 && total < c.rate)
                continue;
            for (size_t b = 1; b < 4; ++b)
                ASSERT_NEAR (got[b], expected[b], c.bandToleranceDb) << "band " << b << ", block " << block;
            if (total < 2.0 * c.rate)
                continue;
            const auto narrowDb = window.narrowBandsDb();
            for (size_t i = 0; i < (size_t) LowEndCapture::numNarrowBands; ++i)
                ASSERT_NEAR (narrowDb[i], levelDb (sums[4 + i], covered), c.narrowToleranceDb)
                    << "narrow band " << i << ", block " << block;
        }
    }
}
