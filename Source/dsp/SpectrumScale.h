#pragma once

#include <cmath>

// The spectrum's points, shared by the analyser that fills them and the view that draws them.
namespace Velmora::spectrumScale
{
constexpr int numPoints = 512;
constexpr double log10Of20 = 1.3010299956639813;
constexpr double lowestHz = 20.0;
constexpr double highestHz = 400.0;

/** Frequency of point i: 20 Hz at 0, evenly spaced in log frequency; the last point lands a
    hair above 400 Hz. */
inline double pointHz (int i) noexcept
{
    return std::pow (10.0, log10Of20 * i / (numPoints - 1) + log10Of20);
}
} // namespace Velmora::spectrumScale
