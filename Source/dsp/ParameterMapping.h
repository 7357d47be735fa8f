#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// How parameter values become filter settings. The chain, the wording and the tests all
// read these, so what the summary names is what the chain does.
namespace Velmora::mapping
{
constexpr float mudFrequencyHz = 250.0f;
constexpr float shelfQ = 0.707f;
constexpr float defaultShelfHz = 80.0f;
constexpr float minShelfHz = 40.0f;
constexpr float maxShelfHz = 120.0f;

/** Depth of the 250 Hz cut in dB (negative) for Mud in percent: 100 % is 15 dB. */
inline float mudCutDb (float mudPercent) noexcept
{
    return -15.0f * mudPercent / 100.0f;
}

/** Depth of the low shelf in dB (negative) for Tightness in percent: 100 % is 15 dB. */
inline float shelfCutDb (float tightnessPercent) noexcept
{
    return -15.0f * tightnessPercent / 100.0f;
}

/** Q of the 250 Hz cut for Focus in percent: 0.5 to 4.0. */
inline float focusQ (float focusPercent) noexcept
{
    return 0.5f + 3.5f * focusPercent / 100.0f;
}

/** The shelf follows a detected resonance, held to the band the shelf is made for. */
inline float shelfCornerHz (float correctionHz) noexcept
{
    return juce::jlimit (minShelfHz, maxShelfHz, correctionHz > 10.0f ? correctionHz : defaultShelfHz);
}

/** The resonance cut as Apply leaves it: frequency, gain in dB and Q. */
struct ResonanceCorrection
{
    float hz = 0.0f;
    float gainDb = 0.0f;
    float q = 1.4f;
};

/** No cut: what a fresh instance and a result without a resonance hold. */
inline constexpr ResonanceCorrection neutralCorrection {};

/** True when a correction with these values cuts; any other leaves the resonance section flat. */
inline bool cuts (float correctionHz, float correctionGainDb) noexcept
{
    return correctionHz > 10.0f && correctionGainDb < -0.01f;
}

inline bool cuts (const ResonanceCorrection& c) noexcept
{
    return cuts (c.hz, c.gainDb);
}

/** True for a correction the chain can be trusted with: finite, a cut (or none) no deeper than
    30 dB, below 20 kHz, Q from 0.1 to 10. Analyses propose far less. */
inline bool isUsable (const ResonanceCorrection& c) noexcept
{
    const auto within = [] (float v, float lo, float hi) { return std::isfinite (v) && v >= lo && v <= hi; };
    return within (c.hz, 0.0f, 20000.0f) && within (c.gainDb, -30.0f, 0.0f) && within (c.q, 0.1f, 10.0f);
}
} // namespace Velmora::mapping
