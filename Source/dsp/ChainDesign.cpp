/*
 * Designs the chain's three second-order sections (resonance cut, 250 Hz mud cut and low shelf)
 * from natural parameter values, and evaluates what they do together. Angle::of, or AngleCache
 * when the frequency holds still, supplies a frequency's sine and cosine; peak and lowShelf turn
 * that angle, a Q and a linear gain into un-normalised {b0, b1, b2, a0, a1, a2}; normalised
 * divides by a0. responseDb multiplies the sections' complex transfers at one frequency, blends
 * them with the dry signal by Mix, then applies the output gain.
 */
#include "dsp/ChainDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <complex>
#include <functional>

namespace Velmora::chain
{
namespace
{
// Where an idle resonance section sits; with unity gain any centre is flat.
constexpr float idleResonanceHz = 45.0f;

float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

// juce::dsp::IIR::ArrayCoefficients<float>::makePeakFilter and makeLowShelf with the angle
// given: the same operations in the same order, so the same bits (DspTests checks it).
Design peak (const Angle& w, float q, float gainFactor) noexcept
{
    const auto a = juce::jmax (0.0f, std::sqrt (gainFactor));
    const auto alpha = w.sin / (q * 2);
    const auto c2 = -2 * w.cos;
    const auto alphaTimesA = alpha * a;
    const auto alphaOverA = alpha / a;
    return { { 1 + alphaTimesA, c2, 1 - alphaTimesA, 1 + alphaOverA, c2, 1 - alphaOverA } };
}

Design lowShelf (const Angle& w, float q, float gainFactor) noexcept
{
    const auto a = juce::jmax (0.0f, std::sqrt (gainFactor));
    const auto aminus1 = a - 1;
    const auto aplus1 = a + 1;
    const auto beta = w.sin * std::sqrt (a) / q;
    const auto aminus1TimesCoso = aminus1 * w.cos;
    return { { a * (aplus1 - aminus1TimesCoso + beta), a * 2 * (aminus1 - aplus1 * w.cos),
               a * (aplus1 - aminus1TimesCoso - beta), aplus1 + aminus1TimesCoso + beta,
               -2 * (aminus1 + aplus1 * w.cos), aplus1 + aminus1TimesCoso - beta } };
}

std::complex<double> transfer (const Design& d, double frequency, double sampleRate) noexcept
{
    // Evaluates the design at z = e^{jw}, written in powers of z^-1. For example, at a quarter of
    // the sample rate w is pi/2, so z1 is -j and z2 is -1.
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) d[0] + (double) d[1] * z1 + (double) d[2] * z2;
    const auto den = (double) d[3] + (double) d[4] * z1 + (double) d[5] * z2;
    return num / den;
}

double toDb (double magnitude) noexcept
{
    // Magnitudes below 1e-10 are held there, so the result never drops below -200 dB and a zero
    // magnitude never reaches log10(0).
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-10));
}
} // namespace

Normalised normalised (const Design& d) noexcept
{
    // As juce::dsp::IIR::Coefficients does it: one reciprocal, then products.
    const float a0 = d[3];
    // With a0 exactly zero, every normalised coefficient becomes zero rather than infinite.
    const float a0Inv = std::equal_to<float>() (a0, 0.0f) ? 0.0f : 1.0f / a0;
    return { d[0] * a0Inv, d[1] * a0Inv, d[2] * a0Inv, d[4] * a0Inv, d[5] * a0Inv };
}

Angle Angle::of (double sampleRate, float hz) noexcept
{
    // Frequencies below 2 Hz are raised to 2 Hz, so the angle never reaches zero or goes negative.
    // At 48000 Hz, 250 Hz gives omega = 2*pi*250/48000, about 0.0327.
    const auto omega = (2 * juce::MathConstants<float>::pi * juce::jmax (hz, 2.0f)) / static_cast<float> (sampleRate);
    return { std::sin (omega), std::cos (omega) };
}

const Angle& AngleCache::at (double sampleRate, float hz) noexcept
{
    // Exact on purpose: any other frequency is another angle; NaN never matches.
    if (! std::equal_to<double>() (sampleRate, rate) || ! std::equal_to<float>() (hz, cachedHz))
    {
        rate = sampleRate;
        cachedHz = hz;
        angle = Angle::of (sampleRate, hz);
    }
    return angle;
}

Design mudDesign (double sampleRate, float mudPercent, float focusPercent) noexcept
{
    return mudDesign (Angle::of (sampleRate, mapping::mudFrequencyHz), mudPercent, focusPercent);
}

Design mudDesign (const Angle& at250Hz, float mudPercent, float focusPercent) noexcept
{
    return peak (at250Hz, mapping::focusQ (focusPercent), dbToGain (mapping::mudCutDb (mudPercent)));
}

Design shelfDesign (double sampleRate, float tightnessPercent, float cornerHz) noexcept
{
    return shelfDesign (Angle::of (sampleRate, cornerHz), tightnessPercent);
}

Design shelfDesign (const Angle& atCorner, float tightnessPercent) noexcept
{
    return lowShelf (atCorner, mapping::shelfQ, dbToGain (mapping::shelfCutDb (tightnessPercent)));
}

bool resonanceIsActive (float hz, float gainDb) noexcept
{
    return mapping::cuts (hz, gainDb);
}

float resonanceDesignHz (double sampleRate, float hz, float gainDb) noexcept
{
    // An active correction is kept at or below 0.45 of the sample rate, so at 44100 Hz a 25000 Hz
    // correction is designed at 19845 Hz. An inactive one sits at idleResonanceHz with unity gain.
    return resonanceIsActive (hz, gainDb) ? juce::jmin (hz, (float) (sampleRate * 0.45)) : idleResonanceHz;
}

Design resonanceDesign (double sampleRate, float hz, float gainDb, float q) noexcept
{
    return resonanceDesign (Angle::of (sampleRate, resonanceDesignHz (sampleRate, hz, gainDb)), hz, gainDb, q);
}

Design resonanceDesign (const Angle& atDesignHz, float hz, float gainDb, float q) noexcept
{
    // The 0.1 floor keeps q * 2 in peak away from zero.
    const float safeQ = juce::jmax (q, 0.1f);
    // An inactive correction still gets a real peak design, at unity gain, so the section stays
    // flat at whatever Q it has.
    if (! resonanceIsActive (hz, gainDb))
        return peak (atDesignHz, safeQ, 1.0f);
    // The gain floor of 1e-5 (-100 dB) keeps the square root in peak above zero, so alpha / a
    // stays finite.
    return peak (atDesignHz, safeQ, juce::jmax (dbToGain (gainDb), 1.0e-5f));
}

double magnitudeDb (const Design& design, double frequency, double sampleRate) noexcept
{
    return toDb (std::abs (transfer (design, frequency, sampleRate)));
}

double responseDb (const ChainSettings& s, double frequency, double sampleRate) noexcept
{
    // The chain is taken as settled, its shelf corner at mapping::shelfCornerHz of the
    // correction's frequency.
    return responseDb (PlayingChain::settledAt (s), frequency, sampleRate);
}

double responseDb (const PlayingChain& playing, double frequency, double sampleRate) noexcept
{
    const auto& s = playing.settings;
    const auto& c = s.correction;
    const auto wet = transfer (resonanceDesign (sampleRate, c.hz, c.gainDb, c.q), frequency, sampleRate)
                   * transfer (mudDesign (sampleRate, s.mud, s.focus), frequency, sampleRate)
                   * transfer (shelfDesign (sampleRate, s.tightness, playing.shelfCornerHz), frequency, sampleRate);
    const double mixFraction = (double) s.mix * 0.01;
    // The blend is done on complex values, so phase counts. With Mix at 50 and a wet value of 0.5,
    // the result is 1 + (0.5 - 1) * 0.5 = 0.75, about -2.5 dB.
    const auto mixed = 1.0 + (wet - 1.0) * mixFraction;
    return toDb (std::abs (mixed) * (double) dbToGain (s.outputGainDb));
}
} // namespace Velmora::chain
