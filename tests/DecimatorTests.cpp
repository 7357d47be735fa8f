#include "analysis/LowEndCapture.h"
#include "dsp/Decimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>
#include <random>
#include <vector>

using namespace Velmora;

namespace
{
constexpr double pi = 3.141592653589793;

/** The filter's impulse response h[k] (output at time t = sum of h[k] x[t - k]), measured
    through process(): an impulse at each phase of the decimation reaches a different set of
    delays, and together the phases reach every delay once. */
std::vector<double> impulseResponse (const Decimator& prepared)
{
    const int factor = prepared.getFactor();
    const int length = (prepared.getNumTaps() + 7) / 8 * 8 + factor;
    std::vector<double> h ((size_t) length, 0.0);
    std::vector<float> out (Decimator::maxBlockSize);
    for (int phase = 0; phase < factor; ++phase)
    {
        Decimator d = prepared;
        d.reset();
        int m = 0;
        for (int done = 0; done < length + factor; )
        {
            const int n = std::min (Decimator::maxBlockSize, length + factor - done);
            std::fill (d.blockStart(), d.blockStart() + n, 0.0f);
            if (phase >= done && phase < done + n)
                d.blockStart()[phase - done] = 1.0f;
            const int got = d.process (0, n, out.data());
            d.endBlock (n);
            for (int j = 0; j < got; ++j, ++m)
            {
                const int k = factor * m + factor - 1 - phase;
                if (k >= 0 && k < length)
                    h[(size_t) k] = out[(size_t) j];
            }
            done += n;
        }
    }
    return h;
}

double responseDb (const std::vector<double>& h, double hz, double rate)
{
    std::complex<double> sum = 0.0;
    for (size_t k = 0; k < h.size(); ++k)
        sum += h[k] * std::polar (1.0, -2.0 * pi * hz / rate * (double) k);
    return 20.0 * std::log10 (std::abs (sum));
}

/** Feeds x through d in blocks of the given sizes, each block's outputs taken in pieces of
    the given sizes, and returns every output. */
std::vector<float> decimate (Decimator& d, const std::vector<float>& x, const std::vector<int>& blocks,
                             const std::vector<int>& pieces)
{
    std::vector<float> out;
    std::vector<float> chunk (Decimator::maxBlockSize);
    size_t at = 0;
    for (size_t b = 0; at < x.size(); ++b)
    {
        const int n = std::min (blocks[b % blocks.size()], (int) (x.size() - at));
        std::copy (x.begin() + (long) at, x.begin() + (long) at + n, d.blockStart());
        for (int done = 0, p = 0; done < n; ++p)
        {
            const int len = std::min (pieces[(size_t) p % pieces.size()], n - done);
            const int got = d.process (done, len, chunk.data());
            out.insert (out.end(), chunk.begin(), chunk.begin() + got);
            done += len;
        }
        d.endBlock (n);
        at += (size_t) n;
    }
    return out;
}
} // namespace

// The capture's narrow bands hear their input through this filter: whatever it changes below
// 400 Hz, or lets alias onto that range, changes what the resonance search sees.
TEST (Decimator, PassBandIsFlatAndAliasesAreSeventyDecibelsDown)
{
    struct Case
    {
        double rate;
        int factor;
    };
    for (const auto c : { Case { 22050.0, 7 }, Case { 44100.0, 14 }, Case { 48000.0, 16 }, Case { 96000.0, 32 },
                          Case { 192000.0, 64 }, Case { 1.0e6, 333 } })
    {
        SCOPED_TRACE (c.rate);
        Decimator d;
        d.prepare (c.rate, c.factor, 400.0);
        ASSERT_LE (d.getNumTaps(), Decimator::maxTaps);
        const double newRate = c.rate / c.factor;
        const auto h = impulseResponse (d);

        for (double hz = 0.0; hz <= 400.0; hz += 5.0)
            ASSERT_NEAR (responseDb (h, hz, c.rate), 0.0, 0.005) << hz << " Hz";

        // Everything that folds onto 0-400 Hz at the new rate.
        for (double hz = newRate - 400.0; hz <= c.rate / 2; hz += std::max (7.0, newRate / 50))
        {
            const double folded = std::abs (hz - newRate * std::round (hz / newRate));
            if (folded <= 400.0)
            {
                ASSERT_LT (responseDb (h, hz, c.rate), -70.0) << hz << " Hz";
            }
        }
    }
}

// The capture's sub, mud and mid bands hear their input through the triangle and make up for
// its droop by what responseAt() says; the narrow bands rely on its nulls.
TEST (Decimator, TriangleReportsItsDroopAndRejectsWhatFoldsOntoTheLowestFrequencies)
{
    struct Case
    {
        double rate;
        int factor;
    };
    for (const auto c : { Case { 22050.0, 3 }, Case { 44100.0, 7 }, Case { 48000.0, 8 }, Case { 192000.0, 32 } })
    {
        SCOPED_TRACE (c.rate);
        Decimator d;
        d.prepareTriangle (c.factor);
        ASSERT_EQ (d.getFactor(), c.factor);
        const double newRate = c.rate / c.factor;
        const auto h = impulseResponse (d);

        EXPECT_NEAR (responseDb (h, 0.0, c.rate), 0.0, 1.0e-5);
        for (const double hz : { 60.0, 250.0, 800.0, 2000.0, 0.4 * newRate, 0.7 * newRate })
            EXPECT_NEAR (20.0 * std::log10 (d.responseAt (hz, c.rate)), responseDb (h, hz, c.rate), 1.0e-3) << hz << " Hz";

        // Within 120 Hz (the top narrow band) of every multiple of the new rate.
        for (double centre = newRate; centre < c.rate / 2; centre += newRate)
            for (double hz = centre - 120.0; hz <= std::min (centre + 120.0, c.rate / 2); hz += 10.0)
                ASSERT_LT (responseDb (h, hz, c.rate), -60.0) << hz << " Hz";
    }
}

TEST (Decimator, OutputsDoNotDependOnHowTheInputIsSplit)
{
    Decimator whole, split;
    whole.prepare (48000.0, 16, 400.0);
    split.prepare (48000.0, 16, 400.0);

    std::mt19937 rng (3);
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    std::vector<float> x (40000);
    for (auto& v : x)
        v = unit (rng);

    const auto a = decimate (whole, x, { Decimator::maxBlockSize }, { Decimator::maxBlockSize });
    const auto b = decimate (split, x, { 1, 15, 16, 17, 700, 3, 8192, 33 }, { 1, 5, 64, 256, 2 });
    ASSERT_EQ (a.size(), x.size() / 16);
    ASSERT_EQ (b.size(), a.size());
    for (size_t m = 0; m < a.size(); ++m)
        ASSERT_EQ (std::bit_cast<uint32_t> (a[m]), std::bit_cast<uint32_t> (b[m])) << m;

    // Output m is the filter over the samples up to and including 16 m + 15: linear and
    // time-invariant, so the impulse response predicts it.
    Decimator fresh;
    fresh.prepare (48000.0, 16, 400.0);
    const auto h = impulseResponse (fresh);
    for (size_t m = 0; m < a.size(); m += 97)
    {
        double expected = 0.0;
        for (size_t k = 0; k < h.size() && k <= 16 * m + 15; ++k)
            expected += h[k] * x[16 * m + 15 - k];
        ASSERT_NEAR (a[m], expected, 1.0e-5) << m;
    }

    // Factor 1 hands every sample on untouched.
    Decimator unity;
    unity.prepare (4000.0, 1, 400.0);
    const auto c = decimate (unity, x, { 100, 7 }, { 3 });
    ASSERT_EQ (c.size(), x.size());
    for (size_t k = 0; k < x.size(); ++k)
        ASSERT_EQ (std::bit_cast<uint32_t> (c[k]), std::bit_cast<uint32_t> (x[k])) << k;
}

// A tone above the new Nyquist frequency must not show up in the narrow bands louder than the
// full-rate band-passes would have heard it.
TEST (AnalysisCapture, TonesAboveTheNarrowRateDoNotAliasIntoTheNarrowBands)
{
    constexpr double rate = 48000.0;
    for (const double hz :
         { 3000.0 - 60.0, 3000.0 + 49.0, 6000.0 - 36.0, 6000.0 + 100.0, 9000.0 - 80.0, 12000.0 + 30.0 })
    {
        SCOPED_TRACE (hz);
        ASSERT_EQ (LowEndCapture::decimationAt (rate).narrow, 16);
        LowEndCapture a;
        a.prepare (rate);

        juce::AudioBuffer<float> block (2, 4800);
        for (int b = 0; b < 10; ++b)
        {
            for (int k = 0; k < 4800; ++k)
            {
                const auto x = (float) (0.5 * std::sin (2.0 * pi * hz * (b * 4800 + k) / rate));
                block.setSample (0, k, x);
                block.setSample (1, k, x);
            }
            a.captureBlock (block);
        }

        const auto db = a.currentWindow().narrowBandsDb();
        for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
        {
            // The full-rate band-pass (Q 3) at this frequency, on a -6 dB tone.
            const double r = hz / LowEndCapture::narrowBandHz (i);
            const double fullRateDb = -6.02 - 10.0 * std::log10 (1.0 + 9.0 * (r - 1.0 / r) * (r - 1.0 / r));
            EXPECT_LT (db[(size_t) i], fullRateDb + 0.5) << "band " << i;
        }
    }
}
