/*
 * Turns an AnalysisResult into the text the user reads: a one-line summary of the suggested
 * correction, an explanation paragraph, and a note on how far applying the result moved the mud
 * and tightness settings. The paragraph joins five sentence builders, each of which tests the
 * normalised band levels or the diagnosis against fixed thresholds and returns an empty string
 * when it has nothing to add. High confidence gives plain statements, while Medium and Low prefix
 * a Likely or Possible qualifier through hedged.
 */
#include "ExplainabilityEngine.h"

#include <cmath>

namespace Velmora
{
namespace
{
// One decimal place, used for dB and Q values in the summary; plain uses juce::String's default
// float formatting for frequencies and percentages.
juce::String oneDecimal (float value) { return juce::String (value, 1); }
juce::String plain (float value) { return juce::String (value); }

// A sentence that reads as a plain statement at high confidence and as a hedged
// finding otherwise (the qualifier's trailing space and the tail's leading space are
// both kept).
juce::String hedged (Confidence c, const char* certain, const juce::String& tail)
{
    // confidenceQualifier returns an empty string for High, so only Medium and Low reach the
    // qualifier branch; Low, for example, gives Possible followed by the tail.
    return c == Confidence::High ? juce::String (certain) : confidenceQualifier (c) + tail;
}

// Only a full-band level at or below -24 dB produces a sentence: -48 dB or lower gives the
// unreliable warning, and between the two the wording depends on whether confidence is Low, so -30
// dB at Medium gives the relatively-low sentence.
juce::String levelSentence (const AnalysisResult& r)
{
    if (r.fullDb > -24.0f)
        return {};
    if (r.fullDb <= -48.0f)
        return "Signal level is very low. Results are likely unreliable.";
    if (r.confidence == Confidence::Low)
        return "Signal level is low, which may reduce analysis reliability.";
    return "Signal level is relatively low. Consider analysing a louder section for best results.";
}

juce::String subSentence (const AnalysisResult& r, TargetMode mode)
{
    // Bass and kick need a higher subNorm before sub energy counts as strong or elevated: 0.85 is
    // strong on a mix or drum bus (at least 0.8) but only elevated on a bass (0.75 up to 0.9).
    const bool strictTarget = mode == TargetMode::Bass || mode == TargetMode::Kick;
    const float high = strictTarget ? 0.9f : 0.8f;
    const float elevated = strictTarget ? 0.75f : 0.62f;

    if (r.subNorm >= high)
        return hedged (r.confidence,
                       "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom.",
                       " strong sub energy below 120 Hz is carrying more energy than the rest of the low end, which can reduce headroom.");

    if (r.subNorm >= elevated)
    {
        const auto noun = targetNoun (mode);
        if (r.confidence == Confidence::High)
            return "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in " + noun + ".";
        return confidenceQualifier (r.confidence)
             + " elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in " + noun + ".";
    }

    if (r.subNorm < 0.2f)
        return "Sub energy below 120 Hz is minimal.";
    return {};
}

juce::String mudSentence (const AnalysisResult& r)
{
    if (r.mudNorm >= 0.75f)
        return hedged (r.confidence,
                       "Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end.",
                       " high low-mid energy around 150-350 Hz relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end.");

    if (r.mudNorm >= 0.58f)
        return hedged (r.confidence,
                       "Low-mid energy around 200-300 Hz is somewhat elevated, which may reduce definition.",
                       " somewhat elevated low-mid energy around 200-300 Hz, which may reduce definition.");

    // Thresholds run downward, so each value takes the first branch it reaches; a mudNorm from 0.2
    // through 0.45 gives no sentence.
    if (r.mudNorm > 0.45f)
        return "A slight low-mid accumulation is present, though it is not severe.";
    if (r.mudNorm < 0.2f)
        return "Low-mid energy is low. The source has little warmth or body in this range.";
    return {};
}

juce::String midSentence (const AnalysisResult& r)
{
    if (r.midRefNorm >= 0.75f)
        return "The 400-800 Hz region carries notable energy relative to the low-end bands measured. Low-end corrections will sit in that context.";
    // The quiet-reference sentence needs a full level above -30 dB, so a signal that is quiet
    // overall does not read as a filtered source.
    if (r.midRefNorm < 0.15f && r.fullDb > -30.0f)
        return "The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source.";
    return {};
}

juce::String overallSentence (const AnalysisResult& r, TargetMode mode)
{
    switch (r.diagnosis)
    {
        case Diagnosis::Balanced:
            return "Overall, the low-end of " + targetNoun (mode) + " appears well balanced.";
        case Diagnosis::MudBuildup:
            return hedged (r.confidence, "Low-mid correction is recommended to improve clarity.",
                           " low-mid correction is recommended to improve clarity.");
        case Diagnosis::StrongSub:
            return hedged (r.confidence, "Sub control is recommended to improve headroom and punch.",
                           " sub control is recommended to improve headroom and punch.");
        // Only Low confidence softens this to may; Medium and High both say would.
        case Diagnosis::MudAndSub:
            return juce::String ("Both the sub and low-mid regions ")
                 + (r.confidence == Confidence::Low ? "may benefit from" : "would benefit from")
                 + " correction to restore clarity and control.";
        case Diagnosis::Thin:
            return "The low-end content is minimal. Applying heavy processing is not recommended.";
        case Diagnosis::None:
            break;
    }
    return {};
}

// Sentences for a change of at least 40 points use "substantial" from 45 up.
const char* sizeWord (float delta) { return delta < 45.0f ? "significant" : "substantial"; }
} // namespace

juce::String targetNoun (TargetMode mode)
{
    switch (mode)
    {
        case TargetMode::Bass:    return "the bass";
        case TargetMode::Kick:    return "the kick";
        case TargetMode::DrumBus: return "the drum bus";
        case TargetMode::MixBus:  break;
    }
    return "the mix";
}

juce::String confidenceQualifier (Confidence c)
{
    switch (c)
    {
        case Confidence::Medium: return "Likely ";
        case Confidence::Low:    return "Possible ";
        case Confidence::High:   break;
    }
    return {};
}

juce::String buildSummary (const AnalysisResult& r)
{
    // These mirror LowEndDSP's designs: the mud peak cuts 15 dB at 100 percent mud, the shelf 15
    // dB at 100 percent tightness, and Q spans 0.5 to 4.0 over focus 0 to 100. For mud 40 and
    // focus 60 that is -6.0 dB at Q 2.6.
    const float cut = (r.suggestedMud / -100.0f) * 15.0f;
    const float shelfCut = (r.suggestedTightness / -100.0f) * 15.0f;
    const float q = (r.suggestedFocus / 100.0f) * 3.5f + 0.5f;
    // Without a detected resonance the shelf is quoted at 80 Hz, the corner LowEndDSP uses when no
    // correction frequency is set.
    const float shelfHz = r.hasResonance ? r.resonanceHz : 80.0f;

    const auto shelf = oneDecimal (shelfCut) + " dB shelf at " + plain (shelfHz) + " Hz";
    // The resonance cut is appended only to the StrongSub and MudAndSub summaries, and is empty
    // when no resonance was found.
    const auto resonanceCut = r.hasResonance
                                ? "  +  " + oneDecimal (r.resonanceGainDb) + " dB cut at " + plain (r.resonanceHz) + " Hz"
                                : juce::String();

    switch (r.diagnosis)
    {
        case Diagnosis::Balanced:
            return "Light processing - Mud " + oneDecimal (r.suggestedMud) + "%, Mix " + plain (r.suggestedMix) + "%";
        case Diagnosis::MudBuildup:
            return oneDecimal (cut) + " dB cut at 250 Hz" + "  Q " + oneDecimal (q);
        case Diagnosis::StrongSub:
            return shelf + resonanceCut;
        case Diagnosis::MudAndSub:
            return oneDecimal (cut) + " dB at 250 Hz  +  " + shelf + resonanceCut;
        case Diagnosis::Thin:
            return "Low-end content is minimal - heavy processing not recommended";
        case Diagnosis::None:
            break;
    }
    return {};
}

juce::String buildExplanation (const AnalysisResult& r, TargetMode mode)
{
    juce::StringArray sentences;
    // Sentences keep the order level, sub, low-mid, mid reference, overall; empty ones are dropped
    // before the single-space join, and a result with nothing to say gives an empty string.
    for (const auto& s : { levelSentence (r), subSentence (r, mode), mudSentence (r), midSentence (r), overallSentence (r, mode) })
        if (s.isNotEmpty())
            sentences.add (s);

    return sentences.joinIntoString (" ");
}

juce::String describeAppliedChange (float mudBefore, float tightnessBefore, const AnalysisResult& r)
{
    // Deltas are signed, positive when the result raises a setting; a change smaller than 4 points
    // either way counts as no change.
    const float dMud = r.suggestedMud - mudBefore;
    const float dTight = r.suggestedTightness - tightnessBefore;
    const bool mudSignificant = std::abs (dMud) >= 4.0f;
    const bool tightSignificant = std::abs (dTight) >= 4.0f;
    const bool lowMix = r.suggestedMix < 70.0f;
    const auto mixText = juce::String (juce::roundToInt (r.suggestedMix));

    if (mudSignificant && tightSignificant)
    {
        // A signed average, so a rise of 30 in mud and 14 in tightness (22) gives the
        // tightened-and-cleaned sentence; when both fall, the average is below 8 and the
        // light-cleanup sentence is used.
        const float avg = (dMud + dTight) / 2.0f;
        juce::String text;
        if (avg >= 40.0f)
            text = "A substantial cleanup has been applied to both the sub and low-mid regions. Expect a significantly tighter and clearer low-end.";
        else if (avg >= 20.0f)
            text = "Low-end tightened and cleaned. Sub energy has been controlled and low-mid buildup reduced, improving both punch and clarity.";
        else if (avg >= 8.0f)
            text = "Moderate low-end correction applied. The sub and low-mid regions have been brought into better balance.";
        else
            text = "A light cleanup was applied across the low-end. The changes are intentionally subtle.";

        // Below 70 percent mix a note with the rounded mix is appended, so 62.4 reads as 62.
        if (lowMix)
            text << " Mix is at " << mixText << "%, which preserves some of the original low-end character.";
        return text;
    }

    if (mudSignificant)
    {
        // Here |dMud| is at least 4, so this only catches a lowered mud setting, which gets no
        // description.
        if (dMud < 1.0f)
            return {};

        juce::String text;
        // From 40 points sizeWord picks the adjective: 42 gives significant, 45 or more
        // substantial.
        if (dMud >= 40.0f)
            text = juce::String ("A ") + sizeWord (dMud) + " low-mid reduction has been applied. Expect noticeably improved clarity and a cleaner low-end.";
        else if (dMud >= 15.0f)
            text = "Low-mid content around 250 Hz has been reduced. The low-end should sound cleaner and less congested.";
        else
            text = "A subtle low-mid adjustment was applied. The effect will be gentle.";

        if (lowMix)
            text << " The blend is set to " << mixText << "%, preserving some of the original character.";
        return text;
    }

    if (tightSignificant)
    {
        // As with mud, a tightness lowered by 4 or more points returns an empty string.
        if (dTight < 1.0f)
            return {};

        juce::String text;
        if (dTight >= 40.0f)
            text = juce::String ("A ") + sizeWord (dTight)
                 + " sub reduction has been applied via the low shelf. The low-end should feel tighter and more controlled, with improved punch and headroom.";
        else if (dTight >= 15.0f)
            text = "Sub energy has been attenuated. The low-end should feel tighter and have more defined punch.";
        else
            text = "A minor sub adjustment was applied. The change is subtle and intended to preserve low-end weight while reducing excess energy.";

        if (lowMix)
            text << " The blend is set to " << mixText << "%, maintaining some of the original low-end body.";
        return text;
    }

    return "Settings were already close to the suggested values. No significant change applied.";
}
} // namespace Velmora
