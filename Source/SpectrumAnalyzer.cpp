/*
 * Records the sample rate when prepared; pushed buffers are ignored, and takeSpectrum always
 * reports that no spectrum is ready.
 */
#include "SpectrumAnalyzer.h"

namespace Velmora
{
SpectrumAnalyzer::SpectrumAnalyzer() = default;
void SpectrumAnalyzer::prepare (double newSampleRate) { sampleRate = newSampleRate; }
void SpectrumAnalyzer::pushBuffer (const juce::AudioBuffer<float>&) noexcept {}
bool SpectrumAnalyzer::takeSpectrum (Spectrum&) noexcept { return false; }
} // namespace Velmora
