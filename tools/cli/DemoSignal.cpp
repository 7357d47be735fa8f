#include "DemoSignal.h"

#include <cmath>

namespace VelmoraCli
{
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds)
{
    const int length = (int) std::lround (seconds * sampleRate);
    juce::AudioBuffer<float> out (2, length);
    out.clear();

    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beat = 0.5; // 120 bpm
    const double bassNotes[] = { 55.0, 55.0, 49.0, 41.2 };

    juce::Random noise (20261212);
    double kickPhase = 0.0, bassPhase = 0.0, hatState = 0.0;

    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const double inBeat = std::fmod (t, beat);

        // Kick: a sine that falls from 110 Hz to 48 Hz with a quick decay.
        const double kickHz = 48.0 + 62.0 * std::exp (-inBeat * 30.0);
        kickPhase += twoPi * kickHz / sampleRate;
        const double kick = 0.55 * std::exp (-inBeat * 7.0) * std::sin (kickPhase);

        // Bass: one note per bar, rich in harmonics up into the low-mids.
        const double bassHz = bassNotes[(int) (t / (4.0 * beat)) % 4];
        bassPhase += twoPi * bassHz / sampleRate;
        double bass = 0.0;
        for (int h = 1; h <= 6; ++h)
            bass += std::sin (bassPhase * h) / (h == 1 ? 1.0 : 1.3 * h);
        bass *= 0.22 * (0.6 + 0.4 * std::exp (-inBeat * 3.0));

        // Pad: a slow beating pair around 250 Hz.
        const double pad = 0.07 * (std::sin (twoPi * 240.0 * t) + std::sin (twoPi * 262.0 * t + 0.3));

        // Hats on the off-beats: noise through a first-order high-pass.
        const double offBeat = std::fmod (t + beat * 0.5, beat);
        const double white = noise.nextDouble() * 2.0 - 1.0;
        const double highPassed = white - hatState;
        hatState = white;
        const double hat = 0.04 * std::exp (-offBeat * 40.0) * highPassed;

        const double mid = 0.02 * std::sin (twoPi * 620.0 * t);

        const double centre = kick + bass + pad + mid;
        out.setSample (0, i, (float) (centre + hat * 0.8));
        out.setSample (1, i, (float) (centre * 0.97 + hat * 1.2));
    }

    return out;
}
} // namespace VelmoraCli
