#include "dsp/CorrectionTransition.h"

#include <cmath>
#include <functional>

namespace Velmora
{
namespace
{
bool isFinite (const mapping::ResonanceCorrection& c) noexcept
{
    return std::isfinite (c.hz) && std::isfinite (c.gainDb) && std::isfinite (c.q);
}

bool same (const mapping::ResonanceCorrection& a, const mapping::ResonanceCorrection& b) noexcept
{
    const std::equal_to<float> equal; // exact on purpose: any new value is a new correction
    return equal (a.hz, b.hz) && equal (a.gainDb, b.gainDb) && equal (a.q, b.q);
}
} // namespace

CorrectionTransition::CorrectionTransition() noexcept
{
    const auto& c = target;
    hz.setCurrentAndTargetValue (c.hz);
    gainDb.setCurrentAndTargetValue (c.gainDb);
    q.setCurrentAndTargetValue (c.q);
    shelfCorner.setCurrentAndTargetValue (mapping::shelfCornerHz (c.hz));
}

void CorrectionTransition::prepare (double sampleRate, const mapping::ResonanceCorrection& start) noexcept
{
    // Taken whole or not at all: parts of two corrections are not one.
    const auto c = isFinite (start) ? start : mapping::neutralCorrection;
    gainDb.reset (sampleRate, fadeSeconds);
    gainDb.setCurrentAndTargetValue (c.gainDb);
    q.reset (sampleRate, fadeSeconds);
    q.setCurrentAndTargetValue (c.q);
    hz.setCurrentAndTargetValue (c.hz);
    shelfCorner.setCurrentAndTargetValue (mapping::shelfCornerHz (c.hz));
    target = c;
    fadingOut = false;
    moveSteps = (int) std::floor (moveSeconds * sampleRate);
    fadeSteps = (int) std::floor (fadeSeconds * sampleRate);
}

void CorrectionTransition::retarget (const mapping::ResonanceCorrection& c) noexcept
{
    // A non-finite value would poison the ramps for good; keep heading where we were going.
    if (! isFinite (c) || same (c, target))
        return;
    target = c;

    const float hzNow = hz.getCurrentValue();
    const bool cutting = mapping::cuts (hzNow, gainDb.getCurrentValue()) || mapping::cuts (hzNow, gainDb.getTargetValue());
    const bool willCut = mapping::cuts (c);
    const float corner = mapping::shelfCornerHz (c.hz);

    if (willCut && cutting)
    {
        // From one cut to another, from wherever the ramps are now (also halfway out).
        fadingOut = false;
        hz.setTargetValue (c.hz, moveSteps);
        gainDb.setTargetValue (c.gainDb);
        q.setTargetValue (c.q);
        shelfCorner.setTargetValue (corner, moveSteps);
    }
    else if (willCut)
    {
        // At 0 dB the section is flat wherever it sits: put it in place, then fade the cut in.
        fadingOut = false;
        hz.setCurrentAndTargetValue (c.hz);
        q.setCurrentAndTargetValue (c.q);
        gainDb.setCurrentAndTargetValue (0.0f);
        gainDb.setTargetValue (c.gainDb);
        shelfCorner.setTargetValue (corner, fadeSteps);
    }
    else if (cutting)
    {
        // Fade out where it is; finishFadeOut() moves frequency and Q once it is flat.
        fadingOut = true;
        hz.setCurrentAndTargetValue (hzNow);
        q.setCurrentAndTargetValue (q.getCurrentValue());
        gainDb.setTargetValue (0.0f);
        shelfCorner.setTargetValue (corner, fadeSteps);
    }
    else
    {
        // Flat before and after: only the shelf corner can be heard moving.
        fadingOut = false;
        hz.setCurrentAndTargetValue (c.hz);
        gainDb.setCurrentAndTargetValue (c.gainDb);
        q.setCurrentAndTargetValue (c.q);
        shelfCorner.setTargetValue (corner, moveSteps);
    }
}

void CorrectionTransition::finishFadeOut() noexcept
{
    if (! fadingOut || gainDb.isSmoothing())
        return;
    fadingOut = false;
    hz.setCurrentAndTargetValue (target.hz);
    gainDb.setCurrentAndTargetValue (target.gainDb);
    q.setCurrentAndTargetValue (target.q);
}
} // namespace Velmora
