#include "dsp/ChainDesign.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <complex>

namespace Velmora::chain
{
namespace
{
using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

// Where an idle resonance section sits; with unity gain any centre is flat.
constexpr float idleResonanceHz = 45.0f;

float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

std::complex<double> transfer (const Design& d, double frequency, double sampleRate) noexcept
{
    const double w = juce::MathConstants<double>::twoPi * frequency / sampleRate;
    const std::complex<double> z1 = std::polar (1.0, -w);
    const std::complex<double> z2 = z1 * z1;
    const auto num = (double) d[0] + (double) d[1] * z1 + (double) d[2] * z2;
    const auto den = (double) d[3] + (double) d[4] * z1 + (double) d[5] * z2;
    return num / den;
}

double toDb (double magnitude) noexcept
{
    return 20.0 * std::log10 (std::max (magnitude, 1.0e-10));
}
} // namespace

Design mudDesign (double sampleRate, float mudPercent, float focusPercent) noexcept
{
    return Maker::makePeakFilter (sampleRate, mapping::mudFrequencyHz, mapping::focusQ (focusPercent),
                                  dbToGain (mapping::mudCutDb (mudPercent)));
}

Design shelfDesign (double sampleRate, float tightnessPercent, float cornerHz) noexcept
{
    return Maker::makeLowShelf (sampleRate, cornerHz, mapping::shelfQ,
                                dbToGain (mapping::shelfCutDb (tightnessPercent)));
}

bool resonanceIsActive (float hz, float gainDb) noexcept
{
    return mapping::cuts (hz, gainDb);
}

Design resonanceDesign (double sampleRate, float hz, float gainDb, float q) noexcept
{
    const float safeQ = juce::jmax (q, 0.1f);
    if (! resonanceIsActive (hz, gainDb))
        return Maker::makePeakFilter (sampleRate, idleResonanceHz, safeQ, 1.0f);
    return Maker::makePeakFilter (sampleRate, juce::jmin (hz, (float) (sampleRate * 0.45)), safeQ,
                                  juce::jmax (dbToGain (gainDb), 1.0e-5f));
}

double magnitudeDb (const Design& design, double frequency, double sampleRate) noexcept
{
    return toDb (std::abs (transfer (design, frequency, sampleRate)));
}

double responseDb (const ChainSettings& s, double frequency, double sampleRate) noexcept
{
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
    const auto mixed = 1.0 + (wet - 1.0) * mixFraction;
    return toDb (std::abs (mixed) * (double) dbToGain (s.outputGainDb));
}
} // namespace Velmora::chain
