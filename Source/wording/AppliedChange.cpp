#include "wording/AppliedChange.h"

#include <cmath>

namespace Velmora
{
namespace
{
// Sentences for a change of at least 40 points use "substantial" from 45 up.
const char* sizeWord (float delta)
{
    return delta < 45.0f ? "significant" : "substantial";
}

AppliedChange changed (const juce::String& text)
{
    return { AppliedChange::Kind::Changed, text };
}
} // namespace

AppliedChange describeAppliedChange (float mudBefore, float tightnessBefore, const AnalysisResult& r)
{
    const float dMud = r.suggestedMud - mudBefore;
    const float dTight = r.suggestedTightness - tightnessBefore;
    const bool mudSignificant = std::abs (dMud) >= 4.0f;
    const bool tightSignificant = std::abs (dTight) >= 4.0f;
    const bool lowMix = r.suggestedMix < 70.0f;
    const auto mixText = juce::String (juce::roundToInt (r.suggestedMix));

    if (mudSignificant && tightSignificant)
    {
        const float avg = (dMud + dTight) / 2.0f;
        juce::String text;
        if (avg >= 40.0f)
            text =
                "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end.";
        else if (avg >= 20.0f)
            text =
                "Low-end tightened and cleaned. Sub energy has been controlled and low-mid buildup reduced, improving both punch and clarity.";
        else if (avg >= 8.0f)
            text =
                "Moderate low-end correction applied. The sub and low-mid regions have been brought into better balance.";
        else
            text = "A light cleanup was applied across the low-end. The changes are intentionally subtle.";

        if (lowMix)
            text << " Mix is at " << mixText << "%, which preserves some of the original low-end character.";
        return changed (text);
    }

    if (mudSignificant)
    {
        if (dMud < 1.0f)
            return {};

        juce::String text;
        if (dMud >= 40.0f)
            text = juce::String ("A ") + sizeWord (dMud)
                 + " low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end.";
        else if (dMud >= 15.0f)
            text =
                "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested.";
        else
            text = "A subtle low-mid adjustment was applied. The effect will be gentle.";

        if (lowMix)
            text << " The blend is set to " << mixText << "%, preserving some of the original character.";
        return changed (text);
    }

    if (tightSignificant)
    {
        if (dTight < 1.0f)
            return {};

        juce::String text;
        if (dTight >= 40.0f)
            text =
                juce::String ("A ") + sizeWord (dTight)
                + " sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom.";
        else if (dTight >= 15.0f)
            text = "Sub energy has been attenuated. The low-end should feel tighter and have more defined punch.";
        else
            text =
                "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy.";

        if (lowMix)
            text << " The blend is set to " << mixText << "%, maintaining some of the original low-end body.";
        return changed (text);
    }

    return { AppliedChange::Kind::AlreadySuggested,
             "Settings were already close to the suggested values. No significant change applied." };
}
} // namespace Velmora
