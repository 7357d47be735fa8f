#pragma once

#include "dsp/Decimator.h"

#include <array>
#include <utility>

namespace Velmora::captureDesign
{
/** The Q that gives a band-pass at bandRate the shape a Q of 3 has at inputRate (the bilinear
    transform narrows a band the closer it comes to Nyquist). */
float narrowQ (double inputRate, double bandRate, float centreHz) noexcept;

/** A high-pass and a low-pass at the decimator's output rate that sound as highPass and
    lowPass (designs at inputRate, with corners highPassHz and lowPassHz) do together, heard
    behind decimator. */
std::pair<std::array<float, 6>, std::array<float, 6>> bandSections (const std::array<float, 6>& highPass,
                                                                      const std::array<float, 6>& lowPass,
                                                                      float highPassHz, float lowPassHz,
                                                                      double inputRate, const Decimator& decimator);
} // namespace Velmora::captureDesign
