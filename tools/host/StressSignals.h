// What the stress run feeds a plug-in: deterministic test input, and the automation a host
// writes before each block.
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace velmora_host
{
// The chain's largest gain: +12 dB output gain; its filters only cut.
inline constexpr float maxChainGain = 3.981f;

enum class Input
{
    smooth,
    silence,
    square,
    dc,
    loudNoise,
    denormals,
    nanBurst,
    infBurst
};

const char* inputName (Input input);

// Deterministic test input, different on the two channels.
class Generator
{
public:
    Generator (double rate, int seed) : sampleRate (rate), random (seed) {}

    void fill (juce::AudioBuffer<float>& buffer, int numSamples, Input input);

private:
    float sample (Input input, double t, int ch, int i, int n);

    double sampleRate;
    juce::Random random;
    int64_t position = 0;
};

// Host-side automation written before each block, as a host's audio thread does: random
// values, jumps between the extremes, and denormal-sized normalised values.
class Automation
{
public:
    explicit Automation (juce::Array<juce::AudioProcessorParameter*> params, int seed = 7)
        : five (std::move (params)), random (seed)
    {
    }

    void apply();

private:
    juce::Array<juce::AudioProcessorParameter*> five;
    juce::Random random;
    int counter = 0;
};
} // namespace velmora_host
