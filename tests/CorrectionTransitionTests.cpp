#include "dsp/CorrectionTransition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
using Velmora::CorrectionTransition;
using Velmora::mapping::ResonanceCorrection;

constexpr double sampleRate = 48000.0;
constexpr int samplesPerMs = 48;

const ResonanceCorrection none = Velmora::mapping::neutralCorrection;
const ResonanceCorrection cut54 { 54.0f, -6.0f, 2.0f };
const ResonanceCorrection cut90 { 90.0f, -4.0f, 3.0f };
const ResonanceCorrection flat30 { 30.0f, 0.0f, 1.4f };
const ResonanceCorrection flat150 { 150.0f, 0.0f, 1.4f };

float geometric (double a, double b, double fraction)
{
    return (float) (a * std::pow (b / a, fraction));
}

struct Change
{
    int atMs;
    ResonanceCorrection to;
};

struct Checkpoint
{
    int ms; // after this many ms of samples
    float hz, gainDb, q, cornerHz;
};

struct Case
{
    const char* name;
    ResonanceCorrection from;
    std::vector<Change> changes;
    std::vector<Checkpoint> checkpoints;
};

// The changes come this long after the values start being recorded.
constexpr int leadMs = 10;

/** Every sample's values for totalMs after the first change, from leadMs before it, taken one
    at a time, with the changes and finishFadeOut() at interval starts as the chain makes them. */
std::vector<CorrectionTransition::Values> follow (const Case& c, int totalMs)
{
    CorrectionTransition t;
    t.prepare (sampleRate, c.from);
    std::vector<CorrectionTransition::Values> values;
    size_t nextChange = 0;
    for (int i = 0; i < (leadMs + totalMs) * samplesPerMs; ++i)
    {
        for (; nextChange < c.changes.size() && (leadMs + c.changes[nextChange].atMs) * samplesPerMs == i; ++nextChange)
            t.retarget (c.changes[nextChange].to);
        if (i % 32 == 0)
            t.finishFadeOut();
        values.push_back (t.next());
    }
    return values;
}

// A cut fades in and out over 50 ms at its own frequency and Q; a move between cuts ramps the
// frequency over 100 ms in equal ratios (half way is the geometric mean); the shelf corner
// takes as long as the change it follows, also in equal ratios.
std::vector<Case> cases()
{
    const float neutralQ = none.q;
    return {
        { "on",
          none,
          { { 0, cut54 } },
          { { 1, 54.0f, -6.0f / 50.0f, 2.0f, geometric (80, 54, 1.0 / 50) },
            { 25, 54.0f, -3.0f, 2.0f, geometric (80, 54, 0.5) },
            { 50, 54.0f, -6.0f, 2.0f, 54.0f } } },
        { "off",
          cut54,
          { { 0, none } },
          { { 25, 54.0f, -3.0f, 2.0f, geometric (54, 80, 0.5) },
            { 49, 54.0f, -6.0f / 50.0f, 2.0f, geometric (54, 80, 49.0 / 50) },
            { 60, none.hz, 0.0f, neutralQ, 80.0f } } },
        { "move up",
          cut54,
          { { 0, cut90 } },
          { { 25, geometric (54, 90, 0.25), -5.0f, 2.5f, geometric (54, 90, 0.25) },
            { 50, geometric (54, 90, 0.5), -4.0f, 3.0f, geometric (54, 90, 0.5) },
            { 100, 90.0f, -4.0f, 3.0f, 90.0f } } },
        { "move down",
          cut90,
          { { 0, cut54 } },
          { { 50, geometric (90, 54, 0.5), -6.0f, 2.0f, geometric (90, 54, 0.5) },
            { 100, 54.0f, -6.0f, 2.0f, 54.0f } } },
        { "off, reversed after 20 ms",
          cut54,
          { { 0, none }, { 20, cut54 } },
          { { 20, 54.0f, -6.0f * 30.0f / 50.0f, 2.0f, geometric (54, 80, 0.4) },
            { 45, 54.0f, -6.0f * 0.8f, 2.0f, geometric (geometric (54, 80, 0.4), 54, 0.25) },
            { 120, 54.0f, -6.0f, 2.0f, 54.0f } } },
        { "off, then elsewhere after 20 ms",
          cut54,
          { { 0, none }, { 20, cut90 } },
          { { 70, geometric (54, 90, 0.5), -4.0f, 3.0f, geometric (geometric (54, 80, 0.4), 90, 0.5) },
            { 120, 90.0f, -4.0f, 3.0f, 90.0f } } },
        { "flat to flat moves only the corner",
          flat30,
          { { 0, flat150 } },
          { { 1, 150.0f, 0.0f, neutralQ, geometric (40, 120, 1.0 / 100) },
            { 50, 150.0f, 0.0f, neutralQ, geometric (40, 120, 0.5) },
            { 100, 150.0f, 0.0f, neutralQ, 120.0f } } },
        { "a flat section moves in place before a cut fades in",
          flat30,
          { { 0, cut54 } },
          { { 1, 54.0f, -6.0f / 50.0f, 2.0f, geometric (40, 54, 1.0 / 50) },
            { 50, 54.0f, -6.0f, 2.0f, 54.0f } } },
    };
}

TEST (CorrectionTransition, ValuesAtPointsInTime)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto values = follow (c, c.checkpoints.back().ms + 10);
        for (const auto& expected : c.checkpoints)
        {
            const auto& v = values[(size_t) ((leadMs + expected.ms) * samplesPerMs - 1)];
            EXPECT_NEAR (v.correction.hz, expected.hz, 0.01f) << expected.ms << " ms";
            EXPECT_NEAR (v.correction.gainDb, expected.gainDb, 1.0e-3f) << expected.ms << " ms";
            EXPECT_NEAR (v.correction.q, expected.q, 1.0e-3f) << expected.ms << " ms";
            EXPECT_NEAR (v.shelfCornerHz, expected.cornerHz, 0.01f) << expected.ms << " ms";
        }
    }
}

// What the ear would hear as a sweep or a click: the frequency or Q of a section that cuts
// jumping, a cut's frequency moving faster than its 100 ms ramp allows, or its gain faster
// than 50 ms from 0 dB to its depth.
TEST (CorrectionTransition, ACutNeverJumpsAndOnlyMovesBetweenCuts)
{
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto values = follow (c, 200);
        const auto cuts = [] (const CorrectionTransition::Values& v) { return Velmora::mapping::cuts (v.correction); };
        // The fastest a frequency ramp between these cuts may go, per sample, in log frequency.
        const double fastestRatio = std::log (90.0 / 54.0) / (0.10 * sampleRate) * 1.01;
        const float fastestGain = 6.0f / (0.05f * (float) sampleRate) * 1.01f;

        for (size_t i = 1; i < values.size(); ++i)
        {
            const auto& a = values[i - 1];
            const auto& b = values[i];
            if (! cuts (a) && ! cuts (b))
                continue; // flat: frequency and Q may go anywhere unheard
            const double hzStep = std::abs (std::log ((double) b.correction.hz / (double) a.correction.hz));
            ASSERT_TRUE (cuts (a) && cuts (b) ? hzStep <= fastestRatio : hzStep == 0.0)
                << "frequency " << a.correction.hz << " -> " << b.correction.hz << " at sample " << i
                << (cuts (a) && cuts (b) ? " (between cuts)" : " while a cut starts or ends");
            ASSERT_LE (std::abs (b.correction.gainDb - a.correction.gainDb), fastestGain) << "sample " << i;
            if (! (cuts (a) && cuts (b)))
            {
                ASSERT_EQ (a.correction.q, b.correction.q) << "Q moved while a cut starts or ends, sample " << i;
            }
        }
        // And it gets there.
        const auto& end = values.back();
        const auto& target = c.changes.back().to;
        EXPECT_EQ (end.correction.hz, target.hz);
        EXPECT_EQ (end.correction.gainDb, target.gainDb);
        EXPECT_EQ (end.correction.q, target.q);
    }
}

TEST (CorrectionTransition, AdvancingSkipsAsSteppingDoes)
{
    // The chain reads one sample per 32 and advances over the rest.
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto stepped = follow (c, 200);
        CorrectionTransition t;
        t.prepare (sampleRate, c.from);
        for (int i = 0; i < (leadMs + 200) * samplesPerMs; i += 32)
        {
            for (const auto& change : c.changes) // every change falls on an interval's start
                if ((leadMs + change.atMs) * samplesPerMs == i)
                    t.retarget (change.to);
            t.finishFadeOut();
            const auto v = t.next();
            t.advance (31);
            const auto& s = stepped[(size_t) i];
            ASSERT_EQ (v.correction.hz, s.correction.hz) << i;
            ASSERT_EQ (v.correction.gainDb, s.correction.gainDb) << i;
            ASSERT_EQ (v.shelfCornerHz, s.shelfCornerHz) << i;
            const auto& last = stepped[(size_t) i + 31];
            ASSERT_EQ (t.current().correction.gainDb, last.correction.gainDb) << i;
            ASSERT_EQ (t.current().shelfCornerHz, last.shelfCornerHz) << i;
        }
    }
}

TEST (CorrectionTransition, NonFiniteTargetsAreIgnoredAndNonFiniteStartsAreNeutral)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    for (const ResonanceCorrection bad : { ResonanceCorrection { nan, -6.0f, 2.0f }, ResonanceCorrection { 54.0f, inf, 2.0f },
                                          ResonanceCorrection { 54.0f, -6.0f, nan } })
    {
        CorrectionTransition t;
        t.prepare (sampleRate, bad);
        EXPECT_EQ (t.current().correction.hz, none.hz);
        EXPECT_EQ (t.current().correction.gainDb, none.gainDb);
        EXPECT_EQ (t.current().correction.q, none.q);

        t.prepare (sampleRate, cut54);
        t.retarget (bad);
        EXPECT_FALSE (t.isMoving());
        t.advance (10000);
        EXPECT_EQ (t.current().correction.hz, cut54.hz);
        EXPECT_EQ (t.current().correction.gainDb, cut54.gainDb);
    }
}
} // namespace
