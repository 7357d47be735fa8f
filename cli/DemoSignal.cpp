#include "DemoSignal.h"

#include <cmath>

namespace VelmoraCli
{
DemoSignal::DemoSignal (double rate) : sampleRate (rate) {}

void DemoSignal::render (float* left, float* right, int n)
{
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    constexpr double beat = 0.5; // 120 bpm
    const double bassNotes[] = { 55.0, 55.0, 49.0, 41.2 };

    for (int k = 0; k < n; ++k, ++position)
    {
        // Time from the integer sample position, so that every block boundary gives the
        // same samples as one long run.
        const auto i = (double) position;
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
        left[k] = (float) (centre + hat * 0.8);
        right[k] = (float) (centre * 0.97 + hat * 1.2);
    }
}
} // namespace VelmoraCli
