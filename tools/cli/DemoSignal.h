#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace VelmoraCli
{
/** A few seconds of a synthetic, bass-heavy stereo mix (kick, bass line with low-mid
    harmonics, a pad around 250 Hz, hats), the same on every run. */
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);
} // namespace VelmoraCli
