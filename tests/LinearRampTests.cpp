#include "dsp/LinearRamp.h"
#include "dsp/LogRamp.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

namespace
{
std::uint32_t bitsOf (float v)
{
    return std::bit_cast<std::uint32_t> (v);
}

// The chain's ramps must give JUCE's smoother's values bit for bit (golden renders hold them),
// whether stepped one by one or advanced by a run of steps; the runs cross the ramps' ends.
TEST (LinearRamp, StepsAndRunsOfStepsGiveJuceSmootherValues)
{
    struct Case
    {
        double rate, seconds;
    };
    for (const auto& c : { Case { 48000.0, 0.05 }, Case { 44100.0, 0.05 }, Case { 1000.0, 0.0 } })
    {
        SCOPED_TRACE (c.rate);
        juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> juceRamp;
        Velmora::LinearRamp ramp;
        juceRamp.reset (c.rate, c.seconds);
        ramp.reset (c.rate, c.seconds);
        juceRamp.setCurrentAndTargetValue (3.0f);
        ramp.setCurrentAndTargetValue (3.0f);

        juce::Random random (5);
        for (int block = 0; block < 400; ++block)
        {
            const float target = block % 7 == 3 ? ramp.getTargetValue() : random.nextFloat() * 200.0f - 100.0f;
            juceRamp.setTargetValue (target);
            ramp.setTargetValue (target);
            const int steps = random.nextInt (2500);
            if (block % 2 == 0)
                ramp.advance (steps);
            else
                for (int i = 0; i < steps; ++i)
                    ASSERT_EQ (bitsOf (ramp.getNextValue()), bitsOf (juceRamp.getNextValue()));
            if (block % 2 == 0)
                for (int i = 0; i < steps; ++i)
                    juceRamp.getNextValue();
            ASSERT_EQ (bitsOf (ramp.getCurrentValue()), bitsOf (juceRamp.getCurrentValue())) << "block " << block;
            ASSERT_EQ (ramp.isSmoothing(), juceRamp.isSmoothing()) << "block " << block;
        }
    }
}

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
        stepped.setTargetValue (target, length);
        advanced.setTargetValue (target, length);
        const int steps = random.nextInt (6000);
        for (int i = 0; i < steps; ++i)
            stepped.getNextValue();
        advanced.advance (steps);
        ASSERT_EQ (bitsOf (advanced.getCurrentValue()), bitsOf (stepped.getCurrentValue())) << "block " << block;
        ASSERT_EQ (advanced.isSmoothing(), stepped.isSmoothing()) << "block " << block;
    }
}
} // namespace
