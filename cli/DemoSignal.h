#pragma once

#include <juce_core/juce_core.h>

namespace VelmoraCli
{
/** A synthetic, bass-heavy stereo mix (kick, bass line with low-mid harmonics, a pad
    around 250 Hz, hats), the same on every run, generated block by block so that its
    length costs no memory. */
class DemoSignal
{
public:
    explicit DemoSignal (double sampleRate);

    /** The next n samples of both channels. */
    void render (float* left, float* right, int n);

private:
    double sampleRate;
    juce::int64 position = 0;
    juce::Random noise { 20261212 };
    double kickPhase = 0.0, bassPhase = 0.0, hatState = 0.0;
};
} // namespace VelmoraCli
