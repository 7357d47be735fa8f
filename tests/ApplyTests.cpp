/*
 * Checks the sentences and the kind that describeAppliedChange produces for pairs of settings
 * taken before and after an Apply. Each row of a table gives the two ShapingSettings and the exact
 * text expected. One loop compares the text and expects AlreadySuggested exactly when that text is
 * the no-change sentence. The rows cover mud and tightness raised together, each raised alone,
 * lowered or moved in opposite directions, focus, mix, and the resonance cut. Further rows sit
 * just under each threshold to pin down where a change stops being worded.
 */
#include "support/ProcessorFixtures.h"
#include "wording/AppliedChange.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

using namespace Velmora;

namespace
{

// Focus and mix default to the parameters' defaults, the correction to none.
ShapingSettings settings (float mud, float tightness, float focus = 50.0f, float mix = 100.0f,
                          mapping::ResonanceCorrection correction = mapping::neutralCorrection)
{
    // The values go in the order mud, tightness, focus, mix, correction, and every row relies on
    // that order. So settings (0, 15, 50, 25) means mud 0, tightness 15, focus 50 and mix 25, with
    // no resonance cut.
    return { mud, tightness, focus, mix, correction };
}

// Narrow-band centres 6 and 9, as an analysis finds them.
const float band6Hz = 36.3424f;
const float band9Hz = 48.9898f;

// One row of the table, built with aggregate braces in field order.
struct WordingCase
{
    // Streamed after each expectation, so a failure names its row instead of an index into the
    // array.
    const char* name;
    // The state before Apply and the state Apply leaves. The wording depends on the difference
    // between them and on the absolute values in after, such as mix.
    ShapingSettings before, after;
    // The full text, with sentences joined by a single space. A row that expects a mix sentence
    // spells the whole text out rather than reusing a shared string.
    const char* expected;
};

// The top tier for raising both controls, chosen by the average of the two rises. "avg exactly 40"
// expects this tier, so 40 is inclusive. Mix at exactly 70 adds no mix sentence, while 25 does.
const char* const bothLarge =
    "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end.";
// Expected for an average rise of 20: both go from 10 to 30.
const char* const bothMedium =
    "Low-end tightened and cleaned. Sub energy has been controlled and low-mid buildup reduced, improving both punch and clarity.";
// Expected for an average of 9.5, from rises of 4 and 15; focus and mix stay unchanged at 35 and
// 75.
const char* const bothModerate =
    "Moderate low-end correction applied. The sub and low-mid regions have been brought into better balance.";
// Expected for an average of 7.99, from (4 + 11.98) / 2, which puts a tier boundary just above it.
const char* const bothLight = "A light cleanup was applied across the low-end. The changes are intentionally subtle.";
// The opening sentence when only tightness rises by 7.5. The rows that use it write it out in full
// because a blend sentence follows it.
const char* const minorSub =
    "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy.";
// The loop compares each expected text against this string to choose the expected kind. A row
// expecting it must also give AlreadySuggested, and any other text must give Changed. Rows with
// deltas of 3.99 in mud, focus or mix, a cut 0.5 dB deeper, or a flat correction all land here.
const char* const noChange = "Settings were already close to the suggested values. No significant change applied.";
} // namespace

// Walks every row through describeAppliedChange and checks both outputs.
TEST (ApplyWording, WordsEveryChange)
{
    // The row names carry the numbers the wording depends on. "avg 57.3" is (58.4 + 56.25) / 2 =
    // 57.325. "mix 24.5 rounds half to even" expects 24%, and 69.9 prints as 70%. A cut of -4.66
    // dB is worded as -4.7 dB. A cut that keeps its frequency but changes gain or Q is "reshaped",
    // while a new frequency is "moved".
    const WordingCase cases[] = {
        // Mud and tightness both raised: by their average.
        { "mud and sub from defaults, avg 57.3", settings (0, 0), settings (58.4f, 56.25f), bothLarge },
        { "avg exactly 40", settings (0, 0), settings (40, 40), bothLarge },
        { "avg 20", settings (10, 10), settings (30, 30), bothMedium },
        { "avg 9.5", settings (0, 0, 35, 75), settings (4, 15, 35, 75), bothModerate },
        { "avg 7.99", settings (0, 0), settings (4, 11.98f), bothLight },
        { "both, low mix", settings (0, 0, 50, 25), settings (40, 40, 50, 25),
          "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end."
          " Mix is at 25%, which preserves some of the original low-end character." },
        { "both, mix lowered to 25 is named once", settings (0, 0), settings (40, 40, 50, 25),
          "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end."
          " Mix is at 25%, which preserves some of the original low-end character." },
        { "both, mix exactly 70", settings (0, 0, 50, 70), settings (40, 40, 50, 70), bothLarge },

        // Only mud raised.
        { "mud +4 counts", settings (0, 15), settings (4, 15),
          "A subtle low-mid adjustment was applied. The effect will be gentle." },
        { "mud +15", settings (0, 15), settings (15, 15),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested." },
        { "mud +40 is significant", settings (0, 15), settings (40, 15),
          "A significant low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end." },
        { "mud +45 is substantial", settings (0, 15), settings (45, 15),
          "A substantial low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end." },
        { "mud +20, low mix", settings (0, 15, 50, 25), settings (20, 15, 50, 25),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested."
          " The blend is set to 25%, preserving some of the original character." },

        // Only tightness raised.
        { "tightness +15", settings (0, 0), settings (0, 15),
          "Sub energy has been attenuated. The low-end should feel tighter and have more defined punch." },
        { "tightness +40 is significant", settings (0, 0), settings (0, 40),
          "A significant sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom." },
        { "tightness +45 is substantial", settings (0, 0), settings (0, 45),
          "A substantial sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom." },
        { "mix 24.5 rounds half to even", settings (0, 0, 50, 24.5f), settings (0, 7.5f, 50, 24.5f),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 24%, maintaining some of the original low-end body." },
        { "mix 69.9 prints 70", settings (0, 0, 50, 69.9f), settings (0, 7.5f, 50, 69.9f),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 70%, maintaining some of the original low-end body." },

        // Lowered, and one up with the other down.
        { "mud eased back from 80 to 50", settings (80, 20), settings (50, 20),
          "The low-mid reduction has been eased back, returning some warmth and body." },
        { "mud taken to 0", settings (30, 20), settings (0, 20),
          "The low-mid reduction has been removed. The low-mids keep their full warmth and body." },
        { "tightness eased back", settings (0, 50), settings (0, 20),
          "The sub reduction has been eased back, letting more of the sub's weight through." },
        { "tightness taken to 0", settings (0, 50), settings (0, 0),
          "The sub reduction has been removed. The sub keeps its full weight." },
        { "both lowered", settings (50, 50), settings (40, 40),
          "The sub and low-mid reductions have been eased back. The low-end keeps more of its original weight and warmth." },
        { "mud up, tightness down", settings (0, 50), settings (30, 20),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested."
          " The sub reduction has been eased back, letting more of the sub's weight through." },
        { "mud down, tightness up, low mix", settings (40, 0, 50, 25), settings (10, 20, 50, 25),
          "The low-mid reduction has been eased back, returning some warmth and body."
          " Sub energy has been attenuated. The low-end should feel tighter and have more defined punch."
          " The blend is set to 25%, maintaining some of the original low-end body." },
        { "mud -3.99 is no change", settings (20, 20), settings (16.01f, 20), noChange },

        // Focus: the Q of the 250 Hz cut.
        { "focus up", settings (58.4f, 20), settings (58.4f, 20, 78.5f),
          "The low-mid cut has been narrowed to Q 3.2, focusing it more tightly around 250 Hz." },
        { "focus down", settings (20, 20), settings (20, 20, 35),
          "The low-mid cut has been widened to Q 1.7, spreading it across more of the low-mids." },
        { "focus with no low-mid cut", settings (0, 20), settings (0, 20, 30),
          "Focus has been adjusted; it shapes the low-mid cut once Mud is raised." },
        { "focus +3.99 is no change", settings (20, 20), settings (20, 20, 53.99f), noChange },

        // Mix on its own, or not named by a mud or tightness sentence.
        { "mix lowered", settings (0, 0), settings (0, 0, 50, 25),
          "The blend has been lowered to 25%, preserving some of the original character." },
        { "mix raised", settings (0, 0, 50, 25), settings (0, 0, 50, 100),
          "The blend has been raised to 100%, letting more of the correction through." },
        { "mix raised after mud", settings (0, 0, 50, 25), settings (20, 0, 50, 100),
          "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested."
          " The blend has been raised to 100%, letting more of the correction through." },
        { "mix lowered to 75 after tightness", settings (0, 0), settings (0, 15, 50, 75),
          "Sub energy has been attenuated. The low-end should feel tighter and have more defined punch."
          " The blend has been lowered to 75%, preserving some of the original character." },
        { "mix -3.99 is no change", settings (0, 0), settings (0, 0, 50, 96.01f), noChange },

        // The resonance cut.
        { "cut added", settings (0, 0), settings (0, 0, 50, 100, { band6Hz, -4.66f, 1.9f }),
          "A -4.7 dB cut has been placed at 36.3 Hz to tame a resonant sub peak." },
        { "cut removed", settings (0, 0, 50, 100, { band9Hz, -3.1f, 1.3f }), settings (0, 0),
          "The resonance cut at 49.0 Hz has been removed, as no resonant sub peak stands out now." },
        { "cut moved", settings (0, 0, 50, 100, { band6Hz, -4.66f, 1.9f }),
          settings (0, 0, 50, 100, { band9Hz, -5.5f, 2.2f }),
          "The resonance cut has been moved from 36.3 Hz to 49.0 Hz and set to -5.5 dB." },
        { "cut deepened in place", settings (0, 0, 50, 100, { band9Hz, -3.1f, 1.3f }),
          settings (0, 0, 50, 100, { band9Hz, -5.5f, 2.2f }),
          "The resonance cut at 49.0 Hz has been reshaped to -5.5 dB at Q 2.2." },
        { "cut narrowed in place", settings (0, 0, 50, 100, { band9Hz, -5.5f, 1.9f }),
          settings (0, 0, 50, 100, { band9Hz, -5.5f, 2.2f }),
          "The resonance cut at 49.0 Hz has been reshaped to -5.5 dB at Q 2.2." },
        { "same cut 0.5 dB deeper is no change", settings (0, 0, 50, 100, { band9Hz, -5.0f, 2.0f }),
          settings (0, 0, 50, 100, { band9Hz, -5.5f, 2.1f }), noChange },
        { "a flat correction is no cut", settings (0, 0, 50, 100, { 45.0f, 0.0f, 2.0f }), settings (0, 0), noChange },

        // Everything Apply does to a fresh instance for a sub-heavy result with a peak.
        { "mud and sub with a peak, from defaults", settings (0, 0),
          settings (58.4f, 56.25f, 78.5f, 100, { band6Hz, -4.66f, 1.9f }),
          "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end."
          " The low-mid cut has been narrowed to Q 3.2, focusing it more tightly around 250 Hz."
          " A -4.7 dB cut has been placed at 36.3 Hz to tame a resonant sub peak." },
        { "thin from defaults", settings (0, 0), settings (0, 7.5f, 30, 25),
          "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy."
          " The blend is set to 25%, maintaining some of the original low-end body."
          " Focus has been adjusted; it shapes the low-mid cut once Mud is raised." },

        // Nothing moved enough.
        { "unchanged but for snapping", settings (58.4f, 56.3f, 78.5f, 100, { band6Hz, -4.66f, 1.9f }),
          settings (58.4f, 56.25f, 78.5f, 100, { band6Hz, -4.66f, 1.9f }), noChange },
        { "every change just under its threshold", settings (20, 20, 50, 100, { band9Hz, -5.0f, 2.0f }),
          settings (23.99f, 16.01f, 53.99f, 96.01f, { band9Hz + 0.9f, -5.9f, 2.2f }), noChange },
    };

    // Uses EXPECT rather than ASSERT, so a failing row is reported and the remaining rows still
    // run.
    for (const auto& c : cases)
    {
        // Only before and after are passed in, so every sentence comes from comparing the two
        // settings and from the after values alone.
        const auto change = describeAppliedChange (c.before, c.after);
        // Wrapping the literal in juce::String makes both comparisons below compare characters.
        // Comparing two const char* directly would compare addresses, so identical text from a
        // different literal would not match noChange.
        const juce::String expected (c.expected);
        // Checks the whole text, so sentence order and spacing matter as much as the words.
        EXPECT_EQ (change.text, expected) << c.name;
        // The expected kind is derived from the text rather than listed per row. Adding a row
        // needs no separate kind, but a row whose text equals noChange always demands
        // AlreadySuggested.
        EXPECT_EQ (change.kind,
                   expected == noChange ? AppliedChange::Kind::AlreadySuggested : AppliedChange::Kind::Changed)
            << c.name;
    }
}

