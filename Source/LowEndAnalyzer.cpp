#include "LowEndAnalyzer.h"

namespace Velmora
{
juce::String diagnosisTitle (Diagnosis) { return {}; }
juce::String confidenceLabel (Confidence) { return {}; }
float LowEndAnalyzer::narrowBandHz (int) noexcept { return 0.0f; }
void LowEndAnalyzer::prepare (double) {}
void LowEndAnalyzer::reset() {}
void LowEndAnalyzer::captureBlock (const juce::AudioBuffer<float>&) noexcept {}
BandLevels LowEndAnalyzer::measureLevels (int) const noexcept { return {}; }
} // namespace Velmora
