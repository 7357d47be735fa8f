#pragma once

#include "dsp/LinearRamp.h"
#include "dsp/LogRamp.h"
#include "dsp/ParameterMapping.h"

namespace Velmora
{
/** How the resonance correction and the shelf corner that follows it move from one
    correction to the next, sample by sample. A correction never sweeps: a cut fades in at its
    own frequency and Q, fades out before they go back to neutral, and only a move between two
    cuts ramps the frequency (in log frequency, 100 ms). The shelf corner has its own ramp, in
    log frequency too, as long as the change it follows.

    Plain values in and out, no allocation: safe on the audio thread. Unprepared, every change
    is taken at once. */
class CorrectionTransition
{
public:
    /** Where the correction and the shelf corner are at one sample. */
    struct Values
    {
        mapping::ResonanceCorrection correction;
        float shelfCornerHz = 0.0f;
    };

    CorrectionTransition() noexcept;

    /** Settles at start (at the neutral correction if any value of it is not finite). */
    void prepare (double sampleRate, const mapping::ResonanceCorrection& start) noexcept;

    /** Heads for a new correction; one that is not finite, or the one already headed for, is
        ignored. */
    void retarget (const mapping::ResonanceCorrection& target) noexcept;

    /** Call where values are next read: a fade-out that has reached 0 dB puts frequency and Q
        where the target wants them (inaudible at 0 dB). */
    void finishFadeOut() noexcept;

    /** One sample on. */
    Values next() noexcept
    {
        Values v;
        v.correction.hz = hz.getNextValue();
        v.correction.gainDb = gainDb.getNextValue();
        v.correction.q = q.getNextValue();
        v.shelfCornerHz = shelfCorner.getNextValue();
        return v;
    }

    /** The same as numSteps calls of next(). */
    void advance (int numSteps) noexcept
    {
        hz.advance (numSteps);
        gainDb.advance (numSteps);
        q.advance (numSteps);
        shelfCorner.advance (numSteps);
    }

    bool isMoving() const noexcept
    {
        return hz.isSmoothing() || gainDb.isSmoothing() || q.isSmoothing() || shelfCorner.isSmoothing();
    }

    /** Where the last next() or advance() left the values. */
    Values current() const noexcept
    {
        return { { hz.getCurrentValue(), gainDb.getCurrentValue(), q.getCurrentValue() },
                 shelfCorner.getCurrentValue() };
    }

    /** Where the ramps under way end (a fade-out ends at 0 dB where it is). */
    Values rampTargets() const noexcept
    {
        return { { hz.getTargetValue(), gainDb.getTargetValue(), q.getTargetValue() }, shelfCorner.getTargetValue() };
    }

    static constexpr double fadeSeconds = 0.05, moveSeconds = 0.10;

private:
    LogRamp hz, shelfCorner;
    LinearRamp gainDb, q;

    // While fadingOut, the target's frequency and Q wait until the gain has reached 0 dB.
    mapping::ResonanceCorrection target = mapping::neutralCorrection;
    bool fadingOut = false;
    int moveSteps = 0, fadeSteps = 0;
};
} // namespace Velmora
