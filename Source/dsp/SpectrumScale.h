#pragma once

#include <cmath>

// The spectrum's points, shared by the analyser that fills them and the view that draws them.
namespace Velmora::spectrumScale
{
constexpr int numPoints = 512;
constexpr double log10Of20 = 1.3010299956639813;
constexpr double lowestHz = 20.0;
constexpr double highestHz = 1000.0;
// Up to 1 kHz, so the 400-800 Hz reference band is seen as well as measured.
constexpr double decades = 1.6989700043360187; // log10 (highestHz / lowestHz)

/** Frequency of point i: 20 Hz at 0, evenly spaced in log frequency; the last point lands a
    hair off 1 kHz. */
inline double pointHz (int i) noexcept
{
    return std::pow (10.0, decades * i / (numPoints - 1) + log10Of20);
}
} // namespace Velmora::spectrumScale
