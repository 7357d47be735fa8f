#pragma once

#include "analysis/AnalysisTypes.h"

namespace Velmora
{
/** What pressing Apply changed, and its wording. */
struct AppliedChange
{
    enum class Kind
    {
        None,            // no Apply since the last analysis
        Changed,         // the settings moved; text says how
        AlreadySuggested // nothing moved enough to mention; text says so
    };

    Kind kind = Kind::None;
    juce::String text;
};

/** Words every change Apply makes in going from before to after: mud and tightness (up or
    down), focus, mix and the resonance cut (added, moved, reshaped or removed), one sentence
    each, in that order. */
AppliedChange describeAppliedChange (const ShapingSettings& before, const ShapingSettings& after);

/** Words an undone Apply: names the settings it had moved (from `before` to `after`), now put
    back. */
AppliedChange describeUndoneApply (const ShapingSettings& before, const ShapingSettings& after);

/** Words a redone Apply as the Apply itself was worded. */
AppliedChange describeRedoneApply (const ShapingSettings& before, const ShapingSettings& after);
} // namespace Velmora
