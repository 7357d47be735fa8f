#include "LowEndDSP.h"

namespace Velmora
{
void LowEndDSP::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    numChannels = newNumChannels;
}

void LowEndDSP::process (juce::AudioBuffer<float>&, float, float, float, float, float, float, float, float) noexcept {}

void LowEndDSP::reset() noexcept {}
} // namespace Velmora
