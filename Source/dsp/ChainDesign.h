#pragma once

#include "dsp/ParameterMapping.h"
#include "dsp/ShapingParameters.h"

#include <array>

// The one place where the chain's three sections are designed from natural values. LowEndDSP
// builds its coefficients here, and anything that shows or checks the chain's response (the
// editor's response curve, tests) uses the same functions, so a drawn curve is what plays.
// Designs are the un-normalised {b0, b1, b2, a0, a1, a2} that
// juce::dsp::IIR::ArrayCoefficients<float> makers return, bit for bit (the chain designs every
// 32 samples while a value moves, so it keeps the trigonometry the makers would redo); none of
// these allocate, so they are safe on the audio thread.
namespace Velmora
{
/** What the chain is set to, in the parameters' natural units; defaults are neutral. */
struct ChainSettings : ShapingParameters
{
    float outputGainDb = 0.0f;
    mapping::ResonanceCorrection correction = mapping::neutralCorrection;
};

/** What the chain plays at one moment: its smoothed settings, and the shelf corner, which glides
    on a ramp of its own after a correction's frequency changes instead of jumping to
    mapping::shelfCornerHz of it. */
struct PlayingChain
{
    ChainSettings settings;
    float shelfCornerHz = 0.0f;

    /** The chain settled at these settings. */
    static PlayingChain settledAt (const ChainSettings& s) noexcept
    {
        return { s, mapping::shelfCornerHz (s.correction.hz) };
    }
};

namespace chain
{
using Design = std::array<float, 6>;

/** A design divided by its a0, as juce::dsp::IIR::Coefficients stores it: {b0, b1, b2, a1, a2}. */
using Normalised = std::array<float, 5>;

Normalised normalised (const Design& design) noexcept;

/** The sine and cosine of a frequency's step per sample: all the trigonometry of a design. */
struct Angle
{
    float sin = 0.0f, cos = 1.0f;

    static Angle of (double sampleRate, float hz) noexcept;
};

/** Keeps the angle of the last frequency asked for, so a section whose gain or Q moves while
    its frequency stays put is designed without trigonometry. */
class AngleCache
{
public:
    const Angle& at (double sampleRate, float hz) noexcept;

private:
    double rate = 0.0;
    float cachedHz = 0.0f;
    Angle angle;
};

/** The 250 Hz peak cut: depth from Mud %, Q from Focus %. */
Design mudDesign (double sampleRate, float mudPercent, float focusPercent) noexcept;
/** The same, given the angle of mapping::mudFrequencyHz. */
Design mudDesign (const Angle& at250Hz, float mudPercent, float focusPercent) noexcept;

/** The low shelf: depth from Tightness %, corner in Hz (see mapping::shelfCornerHz). */
Design shelfDesign (double sampleRate, float tightnessPercent, float cornerHz) noexcept;
/** The same, given the corner's angle. */
Design shelfDesign (const Angle& atCorner, float tightnessPercent) noexcept;

/** True when a correction with these values cuts; otherwise the resonance section is flat. */
bool resonanceIsActive (float hz, float gainDb) noexcept;

/** The resonance cut. An inactive correction gives a flat section; the values are held to what
    a biquad can represent (below Nyquist, Q at least 0.1, a gain above zero), as the
    correction comes from analysis rather than from a ranged parameter. */
Design resonanceDesign (double sampleRate, float hz, float gainDb, float q) noexcept;
/** The frequency the resonance section is designed at for these values. */
float resonanceDesignHz (double sampleRate, float hz, float gainDb) noexcept;
/** The same design, given the angle of resonanceDesignHz. */
Design resonanceDesign (const Angle& atDesignHz, float hz, float gainDb, float q) noexcept;

/** Magnitude in dB of one design at a frequency (floor -200 dB). */
double magnitudeDb (const Design& design, double frequency, double sampleRate) noexcept;

/** The whole chain's settled response in dB at a frequency: resonance, mud and shelf
    sections (shelf corner by mapping::shelfCornerHz), then dry + (wet - dry) * mix, then the
    output gain. Phase is taken into account in the mix. */
double responseDb (const ChainSettings& settings, double frequency, double sampleRate) noexcept;

/** The chain's response in dB at a frequency as it plays at one moment, its shelf corner where
    its ramp has got to. */
double responseDb (const PlayingChain& playing, double frequency, double sampleRate) noexcept;
} // namespace chain
} // namespace Velmora
