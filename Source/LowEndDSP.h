#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>

namespace Velmora
{
/** The sound-shaping chain: per channel a resonance cut, a 250 Hz peak cut and a low
    shelf, then the dry/wet mix and the output gain, all smoothed per sample. */
class LowEndDSP
{
public:
    struct ChannelFilters
    {
        juce::dsp::IIR::Filter<float> mudFilter, shelfFilter, resonanceFilter;
    };

    void prepare (double sampleRate, int numChannels);
    void process (juce::AudioBuffer<float>& buffer, float mud, float tightness, float focus, float mix,
                  float outputGainDb, float correctionHz, float correctionGainDb, float correctionQ) noexcept;
    void reset() noexcept;

    std::array<ChannelFilters, 2> channels;

    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    Smoother mudSmoothed, tightnessSmoothed, focusSmoothed, mixSmoothed, outputGainSmoothed,
        correctionHzSmoothed, correctionGainSmoothed, correctionQSmoothed;

    double sampleRate = 44100.0;
    int numChannels = 2;
};
} // namespace Velmora
