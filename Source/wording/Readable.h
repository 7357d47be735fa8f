#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// Figures as a person writes them in a readout or a sentence; JSON and CSV keep full precision.
namespace Velmora::readable
{
namespace detail
{
// Rounded to the given decimals, without a trailing ".0": "17.1", "4", "100".
inline juce::String trimmed (double value, int decimals)
{
    const double scale = std::pow (10.0, decimals);
    const double rounded = std::round (value * scale) / scale;
    if (rounded == 0.0)
        return "0";
    auto text = juce::String (rounded, decimals);
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");
    return text;
}
} // namespace detail

/** "17.1 %", "4 %". */
inline juce::String percent (float value)
{
    return detail::trimmed (value, 1) + " %";
}

/** Always one decimal, as the meters read: "-3.0 dB". */
inline juce::String decibels (float value)
{
    const double rounded = std::round ((double) value * 10.0) / 10.0;
    return juce::String (rounded == 0.0 ? 0.0 : rounded, 1) + " dB";
}

/** Whole hertz, one decimal below 100 Hz: "54.1 Hz", "250 Hz". */
inline juce::String hertz (float value)
{
    return detail::trimmed (value, std::abs (value) < 99.95f ? 1 : 0) + " Hz";
}

/** Two significant digits: "3.5", "0.71", "12". */
inline juce::String q (float value)
{
    if (! std::isfinite (value) || value == 0.0f)
        return "0";
    const int magnitude = (int) std::floor (std::log10 (std::abs ((double) value)));
    return detail::trimmed (value, juce::jmax (0, 1 - magnitude));
}
} // namespace Velmora::readable
