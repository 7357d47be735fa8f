#include "support/ProcessorFixtures.h"
#include "wording/AppliedChange.h"
#include "wording/ExplainabilityEngine.h"

#include <gtest/gtest.h>

using namespace Velmora;

namespace
{
AnalysisResult suggestion (float mud, float tightness, float mix, float focus = 50.0f)
{
    AnalysisResult r;
    r.diagnosis = Diagnosis::MudAndSub;
    r.suggestedMud = mud;
    r.suggestedTightness = tightness;
    r.suggestedFocus = focus;
    r.suggestedMix = mix;
    r.valid = true;
    return r;
}

struct WordingCase
{
    const char* name;
    float mudBefore, tightnessBefore;
    AnalysisResult r;
    const char* expected;
};

const char* const bothLarge =
    "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end.";
const char* const bothMedium =
    "Low-end tightened and cleaned. Sub energy has been controlled and low-mid buildup reduced, improving both punch and clarity.";
const char* const bothModerate =
    "Moderate low-end correction applied. The sub and low-mid regions have been brought into better balance.";
const char* const bothLight = "A light cleanup was applied across the low-end. The changes are intentionally subtle.";
const char* const noChange = "Settings were already close to the suggested values. No significant change applied.";
} // namespace

TEST (ApplyWording, DescribesTheSizeOfTheChange)
{
    const WordingCase cases[] = {
        // Both changes significant: by their signed average.
        { "mud and sub from defaults, avg 57.3", 0.0f, 0.0f, suggestion (58.4f, 56.25f, 100.0f), bothLarge },
        { "avg exactly 40", 0.0f, 0.0f, suggestion (40.0f, 40.0f, 100.0f), bothLarge },
        { "avg 20", 10.0f, 10.0f, suggestion (30.0f, 30.0f, 100.0f), bothMedium },
        { "balanced from defaults, avg 9.5", 0.0f, 0.0f, suggestion (4.0f, 15.0f, 75.0f), bothModerate },
        { "avg 7.99", 0.0f, 0.0f, suggestion (4.0f, 11.98f, 100.0f), bothLight },
        { "both lowered", 50.0f, 50.0f, suggestion (40.0f, 40.0f, 100.0f), bothLight },
        { "both, low mix", 0.0f, 0.0f, suggestion (40.0f, 40.0f, 25.0f),
          "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end."
          " Mix is at 25%, which preserves some of the original low-end character." },
        { "both, mix exactly 70", 0.0f, 0.0f, suggestion (40.0f, 40.0f, 70.0f), bothLarge },

        // Only the mud change significant.
        { "mud +4 counts", 0.0f, 15.0f, suggestion (4.0f, 15.0f, 100.0f),
          "A subtle low-mid adjustment was applied. The effect will be gentle." },
        { "mud +15", 0.0f, 15.0f, suggestion (15.0f, 15.0f, 100.0f),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested." },
        { "mud +40 is significant", 0.0f, 15.0f, suggestion (40.0f, 15.0f, 100.0f),
          "A significant low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end." },
        { "mud +45 is substantial", 0.0f, 15.0f, suggestion (45.0f, 15.0f, 100.0f),
          "A substantial low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end." },
        { "mud +20, low mix", 0.0f, 15.0f, suggestion (20.0f, 15.0f, 25.0f),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested."
          " The blend is set to 25%, preserving some of the original character." },
        { "mud lowered from 80 to 50", 80.0f, 20.0f, suggestion (50.0f, 20.0f, 100.0f), "" },

        // Only the tightness change significant.
        { "thin from defaults", 0.0f, 0.0f, suggestion (0.0f, 7.5f, 25.0f),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 25%, maintaining some of the original low-end body." },
        { "tightness +15", 0.0f, 0.0f, suggestion (0.0f, 15.0f, 100.0f),
          "Sub energy has been attenuated. The low-end should feel tighter and have more defined punch." },
        { "tightness +40 is significant", 0.0f, 0.0f, suggestion (0.0f, 40.0f, 100.0f),
          "A significant sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom." },
        { "tightness +45 is substantial", 0.0f, 0.0f, suggestion (0.0f, 45.0f, 100.0f),
          "A substantial sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom." },
        { "tightness lowered", 0.0f, 50.0f, suggestion (0.0f, 20.0f, 100.0f), "" },
        { "mix 24.5 rounds half to even", 0.0f, 0.0f, suggestion (0.0f, 7.5f, 24.5f),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 24%, maintaining some of the original low-end body." },
        { "mix 69.9 prints 70", 0.0f, 0.0f, suggestion (0.0f, 7.5f, 69.9f),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 70%, maintaining some of the original low-end body." },

        // Neither.
        { "mud +3.99 is not significant", 0.0f, 15.0f, suggestion (3.99f, 15.0f, 25.0f), noChange },
        { "unchanged", 58.4f, 56.3f, suggestion (58.4f, 56.25f, 100.0f), noChange },
    };

    for (const auto& c : cases)
    {
        const auto change = describeAppliedChange (c.mudBefore, c.tightnessBefore, c.r);
        const juce::String expected (c.expected);
        const auto kind = expected.isEmpty()   ? AppliedChange::Kind::None
                        : expected == noChange ? AppliedChange::Kind::AlreadySuggested
                                               : AppliedChange::Kind::Changed;
        EXPECT_EQ (change.text, expected) << c.name;
        EXPECT_EQ (change.kind, kind) << c.name;
    }
}

