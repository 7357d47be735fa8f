#pragma once

#include "LowEndAnalyzer.h"

namespace Velmora
{
juce::String targetNoun (TargetMode);
juce::String confidenceQualifier (Confidence);

/** The one-line summary of a result's suggested correction. */
juce::String buildSummary (const AnalysisResult& r);

/** The explanation paragraph for a valid result and the selected target. */
juce::String buildExplanation (const AnalysisResult& r, TargetMode mode);

/** Words the size of the change that applying r makes from the given mud and
    tightness; empty when there is nothing worth saying. */
juce::String describeAppliedChange (float mudBefore, float tightnessBefore, const AnalysisResult& r);
} // namespace Velmora
