#pragma once

#include "analysis/AnalysisTypes.h"

namespace Velmora
{
/** What pressing Apply changed, and its wording. */
struct AppliedChange
{
    enum class Kind
    {
        None,            // nothing worth saying, or no Apply since the last analysis
        Changed,         // the settings moved; text says how much
        AlreadySuggested // the settings were already close to the suggestion
    };

    Kind kind = Kind::None;
    juce::String text;
};

/** Words the size of the change that applying r makes from the given mud and tightness. */
AppliedChange describeAppliedChange (float mudBefore, float tightnessBefore, const AnalysisResult& r);
} // namespace Velmora
