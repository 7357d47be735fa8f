#pragma once

#include <algorithm>
#include <cmath>
#include <functional>

namespace Velmora
{
/** Ramps in equal ratios per sample, so a frequency moves straight in log frequency; the
    length is given with each new target. A value that is not positive is taken at once. */
class LogRamp
{
public:
    void setCurrentAndTargetValue (float value) noexcept
    {
        current = value;
        target = value;
        countdown = 0;
    }

    void setTargetValue (float value, int numSteps) noexcept
    {
        if (std::equal_to<float>() (value, target))
            return;
        if (numSteps <= 0 || ! (current > 0.0) || ! (value > 0.0f))
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        countdown = numSteps;
        ratio = std::exp ((std::log ((double) value) - std::log (current)) / numSteps);
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown > 0 ? current * ratio : (double) target;
        return (float) current;
    }

    /** The same as numSteps calls of getNextValue(). */
    void advance (int numSteps) noexcept
    {
        const int multiplying = std::max (0, std::min (numSteps, countdown - 1));
        double value = current;
        for (int i = 0; i < multiplying; ++i)
            value *= ratio;
        current = value;
        countdown -= multiplying;
        if (numSteps > multiplying && countdown > 0)
            setCurrentAndTargetValue (target);
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return (float) current; }
    float getTargetValue() const noexcept { return target; }

private:
    // Double, so the product of a few thousand steps still lands on the target.
    double current = 0.0, ratio = 1.0;
    float target = 0.0f;
    int countdown = 0;
};
} // namespace Velmora
