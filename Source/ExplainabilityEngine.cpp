#include "ExplainabilityEngine.h"

namespace Velmora
{
juce::String targetNoun (TargetMode) { return {}; }
juce::String confidenceQualifier (Confidence) { return {}; }
juce::String buildSummary (const AnalysisResult&) { return {}; }
juce::String buildExplanation (const AnalysisResult&, TargetMode) { return {}; }
juce::String describeAppliedChange (float, float, const AnalysisResult&) { return {}; }
} // namespace Velmora
