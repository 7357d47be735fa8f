/*
 * Turns a pair of shaping settings, before and after a suggestion is applied, into plain sentences
 * describing the change. describeAppliedChange compares mud, tightness, focus and mix against a
 * 4-point threshold, and the resonance cut against its own thresholds. It joins one sentence per
 * noticeable change and reports AlreadySuggested when none remain. describeUndoneApply uses exact
 * comparison instead and only names what came back. describeRedoneApply puts the applied-change
 * text behind a short prefix.
 */
#include "wording/AppliedChange.h"

#include "wording/Readable.h"

#include <cmath>

namespace Velmora
{
namespace
{
// A parameter that moved by less than this many percentage points has not changed audibly.
constexpr float significantPoints = 4.0f;

// Detected peaks sit on narrow-band centres at least 2 Hz apart, and a cut's depth and Q both
// follow the peak's prominence: below these, a cut is the one that was there.
constexpr float movedHz = 1.0f;
// A cut is reshaped when its depth moved by 1 dB or more, or its Q by 0.25 or more.
constexpr float reshapedDb = 1.0f;
constexpr float reshapedQ = 0.25f;

// A blend below this is named after the mud and tightness sentences.
constexpr float lowMix = 70.0f;

// Both directions count: -4 points is as significant as +4.
bool significant (float delta)
{
    return std::abs (delta) >= significantPoints;
}

juce::String oneDecimal (float value)
{
    return juce::String (value, 1);
}

juce::String wholePercent (float value)
{
    return juce::String (juce::roundToInt (value));
}

// Sentences for a change of at least 40 points use "substantial" from 45 up.
const char* sizeWord (float delta)
{
    // Called only from the branches for 40 points and up, so a rise from 40 to 44.9 reads
    // "significant" and one from 45 up reads "substantial".
    return delta < 45.0f ? "significant" : "substantial";
}

juce::String bothRaised (float avg, float mix)
{
    juce::String text;
    // Graded by the average of the two rises: mud +30 and tightness +50 average 40 and take the
    // first sentence.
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

    // With a blend below 70 %, the sentence names the mix; describeAppliedChange then leaves out a
    // separate mix sentence.
    if (mix < lowMix)
        text << " Mix is at " << wholePercent (mix) << "%, which preserves some of the original low-end character.";
    return text;
}

juce::String mudRaised (float dMud, float mix)
{
    juce::String text;
    if (dMud >= 40.0f)
        text = juce::String ("A ") + sizeWord (dMud)
             + " low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end.";
    else if (dMud >= 15.0f)
        text = "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested.";
    else
        text = "A subtle low-mid adjustment was applied. The effect will be gentle.";

    if (mix < lowMix)
        text << " The blend is set to " << wholePercent (mix) << "%, preserving some of the original character.";
    return text;
}

juce::String tightnessRaised (float dTight, float mix)
{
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

    if (mix < lowMix)
        text << " The blend is set to " << wholePercent (mix) << "%, maintaining some of the original low-end body.";
    return text;
}

juce::String mudLowered (float mudAfter)
{
    // The wording depends on whether any reduction is left: easing to 10 reads "eased back", and
    // going to 0 reads "removed".
    return mudAfter > 0.0f ? "The low-mid reduction has been eased back, returning some warmth and body."
                           : "The low-mid reduction has been removed. The low-mids keep their full warmth and body.";
}

juce::String tightnessLowered (float tightnessAfter)
{
    return tightnessAfter > 0.0f ? "The sub reduction has been eased back, letting more of the sub's weight through."
                                 : "The sub reduction has been removed. The sub keeps its full weight.";
}

juce::String focusChanged (const ShapingSettings& before, const ShapingSettings& after)
{
    // Focus only shapes the 250 Hz cut, which is flat at no mud.
    if (after.mud <= 0.0f)
        return "Focus has been adjusted; it shapes the low-mid cut once Mud is raised.";

    // Reports the Q that the new focus gives, in readable form.
    const auto q = readable::q (mapping::focusQ (after.focus));
    // The sentence is chosen only by the direction focus moved; its size is not reported.
    return after.focus > before.focus
             ? "The low-mid cut has been narrowed to Q " + q + ", focusing it more tightly around 250 Hz."
             : "The low-mid cut has been widened to Q " + q + ", spreading it across more of the low-mids.";
}

juce::String resonanceChanged (const mapping::ResonanceCorrection& before, const mapping::ResonanceCorrection& after)
{
    // Whether each correction cuts at all decides which of the first three cases applies.
    const bool wasCutting = mapping::cuts (before);
    const bool isCutting = mapping::cuts (after);

    if (! wasCutting && ! isCutting)
        return {};
    if (! wasCutting)
        return "A " + oneDecimal (after.gainDb) + " dB cut has been placed at " + readable::hertz (after.hz)
             + " to tame a resonant sub peak.";
    if (! isCutting)
        return "The resonance cut at " + readable::hertz (before.hz)
             + " has been removed, as no resonant sub peak stands out now.";
    // A move of 1 Hz or more is reported as a move and takes priority over a change of depth or Q.
    if (std::abs (after.hz - before.hz) >= movedHz)
        return "The resonance cut has been moved from " + readable::hertz (before.hz) + " to "
             + readable::hertz (after.hz) + " and set to " + oneDecimal (after.gainDb) + " dB.";
    // From 48 Hz at -6 dB to 48.5 Hz at -8 dB: the 0.5 Hz shift is below movedHz, but the 2 dB
    // change makes this a reshape.
    if (std::abs (after.gainDb - before.gainDb) >= reshapedDb || std::abs (after.q - before.q) >= reshapedQ)
        return "The resonance cut at " + readable::hertz (after.hz) + " has been reshaped to "
             + oneDecimal (after.gainDb) + " dB at Q " + readable::q (after.q) + ".";
    return {};
}

juce::String mixChanged (float mixBefore, float mixAfter)
{
    return mixAfter < mixBefore
             ? "The blend has been lowered to " + wholePercent (mixAfter)
                   + "%, preserving some of the original character."
             : "The blend has been raised to " + wholePercent (mixAfter) + "%, letting more of the correction through.";
}
} // namespace

AppliedChange describeAppliedChange (const ShapingSettings& before, const ShapingSettings& after)
{
    const float dMud = after.mud - before.mud;
    const float dTight = after.tightness - before.tightness;
    // A change inside ±4 points sets neither flag, so that parameter adds no sentence.
    const bool mudUp = dMud >= significantPoints, mudDown = dMud <= -significantPoints;
    const bool tightUp = dTight >= significantPoints, tightDown = dTight <= -significantPoints;

    juce::StringArray sentences;

    // The sentences for a raised mud or tightness end by naming a blend below 70 %.
    bool blendNamed = false;
    // Records whether a raised-parameter sentence already named a low blend.
    const auto addRaised = [&] (const juce::String& sentence)
    {
        sentences.add (sentence);
        blendNamed = blendNamed || after.mix < lowMix;
    };

    // Mud and tightness moving the same way share one sentence; mixed or single moves fall through
    // to separate sentences.
    if (mudUp && tightUp)
        addRaised (bothRaised ((dMud + dTight) / 2.0f, after.mix));
    else if (mudDown && tightDown)
        sentences.add (
            "The sub and low-mid reductions have been eased back. The low-end keeps more of its original weight and warmth.");
    else
    {
        if (mudUp)
            addRaised (mudRaised (dMud, after.mix));
        else if (mudDown)
            sentences.add (mudLowered (after.mud));

        if (tightUp)
            addRaised (tightnessRaised (dTight, after.mix));
        else if (tightDown)
            sentences.add (tightnessLowered (after.tightness));
    }

    // Checked against the same 4-point threshold as the other parameters.
    if (significant (after.focus - before.focus))
        sentences.add (focusChanged (before, after));

    // Added even when it is empty; empty sentences are removed before joining.
    sentences.add (resonanceChanged (before.correction, after.correction));

    // Mix +10 to 60 after a mud rise gives no extra sentence, since the mud sentence already said
    // "60%".
    if (significant (after.mix - before.mix) && ! blendNamed)
        sentences.add (mixChanged (before.mix, after.mix));

    // Without this, the empty resonance sentence would keep the list from ever being empty.
    sentences.removeEmptyStrings();
    if (sentences.isEmpty())
        return { AppliedChange::Kind::AlreadySuggested,
                 "Settings were already close to the suggested values. No significant change applied." };

    return { AppliedChange::Kind::Changed, sentences.joinIntoString (" ") };
}

AppliedChange describeUndoneApply (const ShapingSettings& before, const ShapingSettings& after)
{
    const auto& c = before.correction;
    const auto& d = after.correction;
    juce::StringArray names;
    // Exact comparisons: any difference at all names the parameter, unlike the thresholds used
    // when applying.
    if (before.mud != after.mud)
        names.add ("Mud");
    if (before.tightness != after.tightness)
        names.add ("Tightness");
    if (before.focus != after.focus)
        names.add ("Focus");
    if (before.mix != after.mix)
        names.add ("Mix");
    // The cut is named once if any of its three values differs.
    if (c.hz != d.hz || c.gainDb != d.gainDb || c.q != d.q)
        names.add ("the resonance cut");

    // Identical settings still report Changed, with no parameters named.
    if (names.isEmpty())
        return { AppliedChange::Kind::Changed, "Apply undone." };

    const bool one = names.size() == 1;
    const auto last = names[names.size() - 1];
    names.remove (names.size() - 1);
    // Mud, Focus and Mix give "Mud, Focus and Mix". A single name is used alone, with the singular
    // verb.
    const auto list = one ? last : names.joinIntoString (", ") + " and " + last;
    return { AppliedChange::Kind::Changed,
             "Apply undone: " + list + (one ? " is back where it was." : " are back where they were.") };
}

AppliedChange describeRedoneApply (const ShapingSettings& before, const ShapingSettings& after)
{
    // Repeats the wording of the original apply, using the same before and after settings.
    return { AppliedChange::Kind::Changed, "Apply redone. " + describeAppliedChange (before, after).text };
}
} // namespace Velmora
