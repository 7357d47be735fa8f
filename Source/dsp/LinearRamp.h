#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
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

    /** Four ramps' values in the lanes of one vector, as stepTogether() steps them. */
    using Lanes = float __attribute__ ((vector_size (16)));

    /** The same as numSteps calls of getNextValue() on each ramp, up to eight ramps in the lanes
        of two vectors: atStep (i, values) hears step i's values (i from 1) of the first four,
        lane k for ramps[k]. A ramp stepped one by one takes a test and a dependent add per
        step; here two adds serve all. Only where no ramp lands on its target within the
        steps: otherwise it returns false having changed nothing, and the caller steps them
        one by one. */
    template <size_t N, typename AtStep>
    static bool stepTogether (const std::array<LinearRamp*, N>& ramps, int numSteps, AtStep&& atStep) noexcept
    {
        static_assert (N <= 8);
        std::array<float, 8> value {}, increment {};
        for (size_t k = 0; k < N; ++k)
        {
            const auto& r = *ramps[k];
            if (r.isSmoothing() && r.countdown <= numSteps)
                return false;
            // A settled ramp holds its target (== current); adding -0 keeps any value, -0 too.
            value[k] = r.current;
            increment[k] = r.isSmoothing() ? r.step : -0.0f;
        }
        Lanes low = lanes (value, 0), high = lanes (value, 4);
        const Lanes lowStep = lanes (increment, 0), highStep = lanes (increment, 4);
        for (int i = 1; i <= numSteps; ++i)
        {
            low += lowStep;
            high += highStep;
            atStep (i, low);
        }
        for (size_t k = 0; k < N; ++k)
            if (auto& r = *ramps[k]; r.isSmoothing())
            {
                r.current = k < 4 ? low[k] : high[k - 4];
                r.countdown -= numSteps;
            }
        return true;
    }

private:
    static Lanes lanes (const std::array<float, 8>& values, size_t from) noexcept
    {
        return Lanes { values[from], values[from + 1], values[from + 2], values[from + 3] };
    }

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int countdown = 0, stepsToTarget = 0;
};
} // namespace Velmora
