#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <functional>

// Figures as a person writes them in a readout or a sentence; JSON and CSV keep full precision.
namespace Velmora::readable
{
namespace detail
{
// Rounded to the given decimals, with no "-0.0".
inline juce::String fixed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale) / scale;
    return juce::String (std::equal_to<double>() (rounded, 0.0) ? 0.0 : rounded, decimals);
}
} // namespace detail

/** One decimal, as the knobs read: "17.1 %", "100.0 %". */
inline juce::String percent (float value)
{
    return detail::fixed (value, 1) + " %";
}

/** One decimal, as the meters read: "-3.0 dB". */
inline juce::String decibels (float value)
{
    return detail::fixed (value, 1) + " dB";
}

/** Whole hertz, one decimal below 100 Hz: "54.1 Hz", "49.0 Hz", "250 Hz". */
inline juce::String hertz (float value)
{
    return detail::fixed (value, std::round (std::abs ((double) value) * 10.0) < 1000.0 ? 1 : 0) + " Hz";
}

/** Two significant digits: "3.5", "0.71", "12". */
inline juce::String q (float value)
{
    if (! std::isfinite (value) || value <= 0.0f)
        return "0";
    const auto decimalsFor = [] (double v) { return juce::jmax (0, 1 - (int) std::floor (std::log10 (v))); };
    // Rounding may carry into the next digit (9.96 is 10): count the digits again after it.
    const double rounded = detail::fixed (value, decimalsFor (value)).getDoubleValue();
    return detail::fixed (rounded, decimalsFor (rounded));
}
} // namespace Velmora::readable
