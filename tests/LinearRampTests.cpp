/*
 * Checks that the chain's ramps give the same values as JUCE's smoothers, bit for bit. LinearRamp
 * is checked against juce::SmoothedValue when stepped one value at a time and when moved by
 * advance(). stepTogether is checked against ramps stepped on their own, including when it must
 * refuse a run because a ramp would end inside it. LogRamp's advance() is checked against stepping
 * the same number of times. Each test uses a fixed juce::Random seed, so every run replays the
 * same targets and step counts.
 */
#include "dsp/LinearRamp.h"
#include "dsp/LogRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

namespace
{
// Comparing bit patterns catches a -0 where +0 was expected and any last-bit rounding difference,
// which float == would let pass.
std::uint32_t bitsOf (float v)
{
    return std::bit_cast<std::uint32_t> (v);
}

// The chain's ramps must give JUCE's smoother's values bit for bit (golden renders hold them),
// whether stepped one by one or advanced by a run of steps; the runs cross the ramps' ends.
TEST (LinearRamp, StepsAndRunsOfStepsGiveJuceSmootherValues)
{
    // One smoothing setup: a sample rate and a ramp length in seconds.
    struct Case
    {
        double rate, seconds;
    };
    // The 0-second case makes a zero-length ramp, so each new target must be reached at once, just
    // as JUCE's smoother does it.
    for (const auto& c : { Case { 48000.0, 0.05 }, Case { 44100.0, 0.05 }, Case { 1000.0, 0.0 } })
    {
        SCOPED_TRACE (c.rate);
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> juceRamp;
        Velmora::LinearRamp ramp;
        // Both ramps get the same rate, length and start value, so any later difference comes from
        // how they step.
        juceRamp.reset (c.rate, c.seconds);
        ramp.reset (c.rate, c.seconds);
        juceRamp.setCurrentAndTargetValue (3.0f);
        ramp.setCurrentAndTargetValue (3.0f);

        // A fixed seed makes each failure reproducible, and the "block" number in the message
        // points at it.
        juce::Random random (5);
        for (int block = 0; block < 400; ++block)
        {
            // Every seventh block, starting at block 3, sets the target the ramp already has, so
            // both must handle a repeated target the same way.
            const float target = block % 7 == 3 ? ramp.getTargetValue() : random.nextFloat() * 200.0f - 100.0f;
            juceRamp.setTargetValue (target);
            ramp.setTargetValue (target);
            // Up to 2499 steps. At 48 kHz a 0.05 s ramp lasts 2400 steps, and at 44.1 kHz it lasts
            // 2205, so some runs go past a ramp's end.
            const int steps = random.nextInt (2500);
            // On even blocks our ramp jumps with one advance() while JUCE's is stepped one by one;
            // on odd blocks both are stepped and compared at every value.
            if (block % 2 == 0)
                ramp.advance (steps);
            else
                for (int i = 0; i < steps; ++i)
                    ASSERT_EQ (bitsOf (ramp.getNextValue()), bitsOf (juceRamp.getNextValue()));
            if (block % 2 == 0)
                for (int i = 0; i < steps; ++i)
                    juceRamp.getNextValue();
            // However the block was taken, the two ramps must end at the same value and agree on
            // whether they are still moving.
            ASSERT_EQ (bitsOf (ramp.getCurrentValue()), bitsOf (juceRamp.getCurrentValue())) << "block " << block;
            ASSERT_EQ (ramp.isSmoothing(), juceRamp.isSmoothing()) << "block " << block;
        }
    }
}

// Stepped together, each ramp must give the values it gives alone, bit for bit, settled ones
// (a -0 target too) included; where one would land within the steps nothing may change.
TEST (LinearRamp, RampsSteppedTogetherGiveTheirOwnValues)
{
    juce::Random random (11);
    for (int round = 0; round < 300; ++round)
    {
        std::array<Velmora::LinearRamp, 6> together, alone;
        for (size_t k = 0; k < together.size(); ++k)
        {
            const float start = random.nextFloat() * 100.0f - 50.0f;
            // Every third ramp settled, some of them at -0.
            const bool settled = (k + (size_t) round) % 3 == 0;
            // On even rounds a settled ramp both starts and ends at -0, because
            // setCurrentAndTargetValue below is given the target itself.
            const float target = settled ? (round % 2 == 0 ? -0.0f : start) : random.nextFloat() * 100.0f - 50.0f;
            // 2 to 12 ms at 48 kHz is 96 to 576 steps, and a run is at most 199 steps, so some
            // moving ramps finish inside the run and others do not.
            const double seconds = 0.002 + 0.01 * random.nextDouble();
            // Both copies get the same setup, so the "alone" ramp is the reference for its
            // "together" twin.
            for (auto* r : { &together[k], &alone[k] })
            {
                r->reset (48000.0, seconds);
                r->setCurrentAndTargetValue (settled ? target : start);
                r->setTargetValue (target);
            }
        }
        // The run can be 0 steps long.
        const int steps = random.nextInt (200);
        std::array<Velmora::LinearRamp*, 6> ramps {};
        for (size_t k = 0; k < ramps.size(); ++k)
            ramps[k] = &together[k];

        // The test reads four lane values from each callback, one per step.
        std::vector<std::array<float, 4>> heard;
        // stepTogether reports whether it took the run. The EXPECT below requires the callback
        // index to count from 1 with no gaps.
        const bool taken = Velmora::LinearRamp::stepTogether (
            ramps, steps, [&] (int i, const Velmora::LinearRamp::Lanes& v)
            {
                EXPECT_EQ (i, (int) heard.size() + 1);
                heard.push_back ({ v[0], v[1], v[2], v[3] });
            });

        bool lands = false;
        for (const auto& r : alone)
            lands = lands || (r.isSmoothing() && ! [&] { auto copy = r; copy.advance (steps); return copy.isSmoothing(); }());
        ASSERT_EQ (taken, ! lands) << "round " << round;
        // A refused run must call nothing and move nothing: the together ramps must still match
        // the untouched alone ones.
        if (! taken)
        {
            EXPECT_TRUE (heard.empty());
            for (size_t k = 0; k < alone.size(); ++k)
                EXPECT_EQ (bitsOf (together[k].getCurrentValue()), bitsOf (alone[k].getCurrentValue()));
            continue;
        }
        ASSERT_EQ ((int) heard.size(), steps);
        // Each alone ramp is stepped for every step so that all of them advance. Only ramps 0 to 3
        // have a lane to compare against.
        for (int i = 0; i < steps; ++i)
            for (size_t k = 0; k < alone.size(); ++k)
            {
                const float expected = alone[k].getNextValue();
                if (k < 4)
                {
                    ASSERT_EQ (bitsOf (heard[(size_t) i][k]), bitsOf (expected)) << "round " << round << " step " << i;
                }
            }
        // After the run all six ramps must match their references, including ramps 4 and 5, which
        // had no lane.
        for (size_t k = 0; k < alone.size(); ++k)
        {
            EXPECT_EQ (bitsOf (together[k].getCurrentValue()), bitsOf (alone[k].getCurrentValue())) << "round " << round;
            EXPECT_EQ (together[k].isSmoothing(), alone[k].isSmoothing());
        }
    }
}

// The ramp length is up to 4999 steps and a run up to 5999, so many runs go past the ramp's end,
// and a length of 0 can come up too.
TEST (LinearRamp, ALogRampAdvancesAsItSteps)
{
    Velmora::LogRamp stepped, advanced;
    stepped.setCurrentAndTargetValue (40.0f);
    advanced.setCurrentAndTargetValue (40.0f);
    juce::Random random (9);
    for (int block = 0; block < 300; ++block)
    {
        const float target = 20.0f + random.nextFloat() * 200.0f;
        const int length = random.nextInt (5000);
        // Each block gives both ramps the same new target and length before one is stepped and the
        // other advanced.
        stepped.setTargetValue (target, length);
        advanced.setTargetValue (target, length);
        const int steps = random.nextInt (6000);
        for (int i = 0; i < steps; ++i)
            stepped.getNextValue();
        advanced.advance (steps);
        // The value and the smoothing flag must match after every block, also once the ramp has
        // settled.
        ASSERT_EQ (bitsOf (advanced.getCurrentValue()), bitsOf (stepped.getCurrentValue())) << "block " << block;
        ASSERT_EQ (advanced.isSmoothing(), stepped.isSmoothing()) << "block " << block;
    }
}
} // namespace
