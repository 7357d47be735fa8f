#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

namespace Velmora
{
/** A linear ramp with the arithmetic of juce::SmoothedValue<float, Linear> (the same values,
    bit for bit, so nothing it drives changes), plus advance(), which takes a number of steps
    without the two tests each getNextValue() makes: the chain reads its sections' values only
    every 32 samples. */
class LinearRamp
{
public:
    void reset (double sampleRate, double rampLengthInSeconds) noexcept
    {
        stepsToTarget = (int) std::floor (rampLengthInSeconds * sampleRate);
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        target = current = value;
        countdown = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (std::equal_to<float>() (value, target))
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        countdown = stepsToTarget;
        step = (target - current) / (float) countdown;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown > 0 ? current + step : target;
        return current;
    }

    /** The same as numSteps calls of getNextValue(). */
    void advance (int numSteps) noexcept
    {
        // Each step adds to the last sum (a product of the step would round elsewhere); the
        // last step of the ramp lands on the target.
        const int adding = std::max (0, std::min (numSteps, countdown - 1));
        float value = current;
        for (int i = 0; i < adding; ++i)
            value += step;
        current = value;
        countdown -= adding;
        if (numSteps > adding && countdown > 0)
            setCurrentAndTargetValue (target);
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }

private:
    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace Velmora
