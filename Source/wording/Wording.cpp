/*
 * Turns analysis results into display text: a title, a confidence label, a one-line summary of the
 * suggested settings, and an explanation paragraph. buildExplanation picks either the
 * reference-comparison paragraph or the standalone one. Each paragraph is built from sentence
 * helpers that may return an empty string; empty sentences are dropped and the rest are joined
 * with single spaces. wordResult bundles the title, summary and label. wordAgreement then
 * overwrites the label and the explanation when most windows disagree, so it has to run after both
 * have been produced.
 */
#include "wording/Wording.h"

#include "analysis/ReferenceProfile.h"

#include "wording/Readable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Velmora
{
namespace
{
// Unlike readable::decibels this does not remove "-0.0" itself, which is why signedDb adds 0.0f to
// its rounded value before calling it.
juce::String oneDecimal (float value)
{
    return juce::String (value, 1);
}

// A sentence that reads as a plain statement at high confidence and as a hedged
// finding otherwise; the qualifier brings the space before the tail.
juce::String hedged (Confidence c, const char* certain, const juce::String& tail)
{
    // At Medium confidence this gives "Likely " followed by the lower-case tail. At Low it gives
    // "Possible ". Tails must therefore start in lower case and must not start with a space.
    return c == Confidence::High ? juce::String (certain) : confidenceQualifier (c) + tail;
}

// Ladder: above -24 dB returns nothing, at or below -48 dB is "very low", and anything between is
// worded by confidence. For example, -30 dB at Medium confidence gives the "relatively low"
// sentence.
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
    // Bass and Kick use stricter thresholds. A subNorm of 0.85 is only "elevated" for a kick but
    // already "high" (at least 0.8) for a mix bus.
    const bool strictTarget = mode == TargetMode::Bass || mode == TargetMode::Kick;
    const float high = strictTarget ? 0.9f : 0.8f;
    const float elevated = strictTarget ? 0.75f : 0.62f;

    if (r.subNorm >= high)
        return hedged (
            r.confidence,
            "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom.",
            "strong sub energy below 120 Hz is carrying more energy than the rest of the low end, which can reduce headroom.");

    // This tier hedges inline rather than through hedged(), because the target noun has to be
    // appended after the tail.
    if (r.subNorm >= elevated)
    {
        const auto noun = targetNoun (mode);
        if (r.confidence == Confidence::High)
            return "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in "
                 + noun + ".";
        return confidenceQualifier (r.confidence)
             + "elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in "
             + noun + ".";
    }

    // Values from 0.2 up to the elevated threshold say nothing.
    if (r.subNorm < 0.2f)
        return "Sub energy below 120 Hz is minimal.";
    return {};
}

juce::String mudSentence (const AnalysisResult& r)
{
    // Ladder: at least 0.75 is high, at least 0.58 is elevated, above 0.45 is slight (never
    // hedged), and below 0.2 is low. From 0.2 through exactly 0.45 it stays silent.
    if (r.mudNorm >= 0.75f)
        return hedged (
            r.confidence,
            "Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end.",
            "high low-mid energy around 150-350 Hz relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end.");

    if (r.mudNorm >= 0.58f)
        return hedged (r.confidence,
                       "Low-mid energy around 200-300 Hz is somewhat elevated, which may reduce definition.",
                       "somewhat elevated low-mid energy around 200-300 Hz, which may reduce definition.");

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
    // The quiet mid band is named only when the whole signal is above -30 dB. Quieter input
    // already gets a warning from levelSentence instead.
    if (r.midRefNorm < 0.15f && r.fullDb > -30.0f)
        return "The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source.";
    return {};
}

juce::String overallSentence (const AnalysisResult& r, TargetMode mode)
{
    // None and NoSignal return empty, and the caller drops the sentence.
    switch (r.diagnosis)
    {
        case Diagnosis::Balanced: return "Overall, the low-end of " + targetNoun (mode) + " appears well balanced.";
        case Diagnosis::MudBuildup:
            return hedged (r.confidence, "Low-mid correction is recommended to improve clarity.",
                           "low-mid correction is recommended to improve clarity.");
        case Diagnosis::StrongSub:
            return hedged (r.confidence, "Sub control is recommended to improve headroom and punch.",
                           "sub control is recommended to improve headroom and punch.");
        case Diagnosis::MudAndSub:
            // Not routed through hedged(): Low confidence says "may", while Medium and High both
            // say "would".
            return juce::String ("Both the sub and low-mid regions ")
                 + (r.confidence == Confidence::Low ? "may benefit from" : "would benefit from")
                 + " correction to restore clarity and control.";
        case Diagnosis::Thin: return "The low-end content is minimal. Applying heavy processing is not recommended.";
        case Diagnosis::None:
        case Diagnosis::NoSignal: break;
    }
    return {};
}

juce::String signedDb (float db)
{
    // Rounding to tenths before the sign test makes -0.04 become 0.0. Adding 0.0f turns -0.0 into
    // +0.0, so it reads "+0.0", never "-0.0".
    const float tenths = std::round (db * 10.0f) / 10.0f + 0.0f;
    return (tenths >= 0.0f ? "+" : "") + oneDecimal (tenths);
}

// Where one band stands against the reference, in dB, with the reference's usual range.
juce::String referenceBandSentence (const char* region, float distanceDb, int position, float belowDb, float aboveDb,
                                    const juce::String& against)
{
    const auto range = "its usual range of " + signedDb (belowDb) + " to " + signedDb (aboveDb) + " dB";
    const auto amount = oneDecimal (std::abs (distanceDb)) + " dB";
    // A non-zero position means outside the usual range. At zero the value is within range, and
    // the above/below wording comes from the sign of distanceDb. For example, distance -2.34 with
    // a range of -3 to 1.5 gives "sits 2.3 dB below ..., within its usual range of -3.0 to +1.5
    // dB."
    if (position > 0)
        return juce::String (region) + " sits " + amount + " above " + against + ", beyond " + range + ".";
    if (position < 0)
        return juce::String (region) + " sits " + amount + " below " + against + ", under " + range + ".";
    return juce::String (region) + " sits " + amount + (distanceDb >= 0.0f ? " above " : " below ") + against
         + ", within " + range + ".";
}

juce::String referenceOverallSentence (const AnalysisResult& r, TargetMode mode)
{
    switch (r.diagnosis)
    {
        case Diagnosis::Balanced: return "Overall, the low end of " + targetNoun (mode) + " matches your reference.";
        case Diagnosis::MudBuildup:
        case Diagnosis::StrongSub:
        case Diagnosis::MudAndSub:
            return hedged (r.confidence, "The suggestion brings it to the reference's median.",
                           "the suggestion brings it to the reference's median.");
        case Diagnosis::Thin:
            return "The low end is lighter than your reference; cutting would not help, so no correction is suggested.";
        case Diagnosis::None:
        case Diagnosis::NoSignal: break;
    }
    return {};
}

juce::String referenceExplanation (const AnalysisResult& r, TargetMode mode)
{
    const auto& c = r.reference;
    // The full name of the reference appears only in the sub sentence; the low-mid sentence passes
    // "the reference" so the name is not repeated.
    const auto against = "your reference (" + describeReference (c) + ")";
    juce::StringArray sentences;
    // Sentence order is level, sub, low-mid, overall. The standalone sub, mud and mid sentences
    // are not used with a reference.
    for (const auto& s : { levelSentence (r),
                           referenceBandSentence ("The sub region (30-120 Hz)", c.subDb, c.subPosition, c.subBelowDb,
                                                  c.subAboveDb, against),
                           referenceBandSentence ("The low-mid region (150-350 Hz)", c.lowMidDb, c.lowMidPosition,
                                                  c.lowMidBelowDb, c.lowMidAboveDb, "the reference"),
                           referenceOverallSentence (r, mode) })
        if (s.isNotEmpty())
            sentences.add (s);
    return sentences.joinIntoString (" ");
}
} // namespace

juce::String diagnosisTitle (Diagnosis d)
{
    switch (d)
    {
        case Diagnosis::Balanced: return "Balanced low-end";
        case Diagnosis::MudBuildup: return "Low-mid buildup detected";
        case Diagnosis::StrongSub: return "Strong sub energy present";
        case Diagnosis::MudAndSub: return "Mud and sub both elevated";
        case Diagnosis::Thin: return "Thin low-end detected";
        case Diagnosis::NoSignal: return "No signal";
        case Diagnosis::None: break;
    }
    return {};
}

juce::String confidenceLabel (Confidence c, LowConfidenceCause cause)
{
    switch (c)
    {
        case Confidence::Medium: return "Medium confidence";
        case Confidence::High: return "High confidence";
        case Confidence::Low: break;
    }
    // Only Low reaches this point. QuietSignal, and any cause not listed, ends up as "signal too
    // quiet".
    switch (cause)
    {
        case LowConfidenceCause::ShortCapture: return "Low confidence - short capture";
        case LowConfidenceCause::Varies: return "Low confidence"; // its variation is worded beside it
        case LowConfidenceCause::QuietSignal: break;
    }
    return "Low confidence - signal too quiet";
}

juce::String targetNoun (TargetMode mode)
{
    switch (mode)
    {
        case TargetMode::Bass: return "the bass";
        case TargetMode::Kick: return "the kick";
        case TargetMode::DrumBus: return "the drum bus";
        case TargetMode::MixBus: break;
    }
    return "the mix";
}

juce::String confidenceQualifier (Confidence c)
{
    switch (c)
    {
        case Confidence::Medium: return "Likely ";
        case Confidence::Low: return "Possible ";
        case Confidence::High: break;
    }
    return {};
}

// Every setting Apply writes, as what it does to the sound: the 250 Hz cut with its Q, the
// shelf, the resonance cut and the blend; a section left flat is not named.
juce::String describeSuggestion (const ShapingSettings& s)
{
    const float cut = mapping::mudCutDb (s.mud);
    const float shelfCut = mapping::shelfCutDb (s.tightness);
    const bool resonance = mapping::cuts (s.correction);
    // Apply hands the resonance to the chain, whose shelf follows it within its own band.
    const float shelfHz = mapping::shelfCornerHz (resonance ? s.correction.hz : mapping::neutralCorrection.hz);

    juce::StringArray parts;
    // Comparing rounded text drops any cut that would read as 0.0. For example, -0.04 dB rounds to
    // "0.0 dB", so that section is left out.
    if (readable::decibels (cut) != readable::decibels (0.0f))
        parts.add (readable::decibels (cut) + " at 250 Hz Q " + readable::q (mapping::focusQ (s.focus)));
    if (readable::decibels (shelfCut) != readable::decibels (0.0f))
        parts.add (readable::decibels (shelfCut) + " shelf at " + readable::hertz (shelfHz));
    if (resonance)
        parts.add (readable::decibels (s.correction.gainDb) + " cut at " + readable::hertz (s.correction.hz) + " Q "
                   + readable::q (s.correction.q));
    // The mix is always added, so the line is never empty. For example: "-3.0 dB at 250 Hz Q 0.71
    // +  mix 100.0 %".
    parts.add ("mix " + readable::percent (s.mix));
    return parts.joinIntoString ("  +  ");
}

juce::String buildSummary (const AnalysisResult& r)
{
    switch (r.diagnosis)
    {
        // Balanced still shows its settings, with a prefix that marks them as light.
        case Diagnosis::Balanced: return "Light processing: " + describeSuggestion (suggestedSettings (r));
        case Diagnosis::MudBuildup:
        case Diagnosis::StrongSub:
        case Diagnosis::MudAndSub: return describeSuggestion (suggestedSettings (r));
        case Diagnosis::Thin: return "Low-end content is minimal - heavy processing not recommended";
        case Diagnosis::NoSignal: return "Nothing to measure - no suggestion";
        case Diagnosis::None: break;
    }
    return {};
}

ResultTexts wordResult (const AnalysisResult& r)
{
    return { diagnosisTitle (r.diagnosis), buildSummary (r), confidenceLabel (r.confidence, r.lowConfidenceCause) };
}

namespace
{
juce::String describeReference (const juce::String& name, int songCount, int windowCount)
{
    // A count of 1 is singular; any other count, including 0, is plural.
    const auto songText = juce::String (songCount) + (songCount == 1 ? " song" : " songs");
    const auto windowText = juce::String (windowCount) + (windowCount == 1 ? " window" : " windows");
    // A pooled reference is named by its song count already.
    return (songCount == 1 ? name + ", " : juce::String()) + songText + ", " + windowText;
}
} // namespace

juce::String describeReference (const ReferenceComparison& c)
{
    return describeReference (c.name, c.songCount, c.windowCount);
}

juce::String describeReference (const ReferenceProfile& profile)
{
    return describeReference (profile.name(), profile.songCount(), profile.windowCount);
}

juce::String incompleteAnalysisText()
{
    return "Analysis incomplete. Play audio through the plugin and press Analyse.";
}

juce::String buildExplanation (const AnalysisResult& r, TargetMode mode)
{
    // Checked before the reference branch, so silent input never receives reference wording.
    // noSignalDb is shown rounded to whole dB.
    if (r.diagnosis == Diagnosis::NoSignal)
        return "The input is silent or below " + juce::String (juce::roundToInt (noSignalDb))
             + " dBFS, too quiet for its low end to be measured. Nothing is suggested.";
    // An active reference replaces every standalone sentence, including the sub, mud and mid ones.
    if (r.reference.active)
        return referenceExplanation (r, mode);

    juce::StringArray sentences;
    for (const auto& s :
         { levelSentence (r), subSentence (r, mode), mudSentence (r), midSentence (r), overallSentence (r, mode) })
        if (s.isNotEmpty())
            sentences.add (s);

    return sentences.joinIntoString (" ");
}

namespace
{
juce::String variationNoun (Diagnosis d)
{
    switch (d)
    {
        case Diagnosis::Balanced: return "balanced";
        case Diagnosis::MudBuildup: return "low-mid";
        case Diagnosis::StrongSub: return "strong sub";
        case Diagnosis::MudAndSub: return "mud and sub";
        case Diagnosis::Thin: return "thin";
        case Diagnosis::None:
        case Diagnosis::NoSignal: break;
    }
    return {};
}

// "low-mid in 18, balanced in 12 of 35 windows": most votes first, a tie in the
// enumeration's order.
juce::String variationList (const WindowAgreement& a)
{
    std::vector<int> order;
    // Walks each Diagnosis value by its integer. Zero counts and values with an empty noun (None,
    // NoSignal) are skipped.
    for (int d = 0; d <= (int) lastDiagnosis; ++d)
        if (a.counts[(size_t) d] > 0 && variationNoun ((Diagnosis) d).isNotEmpty())
            order.push_back (d);
    // A descending stable sort keeps enumeration order among equal counts.
    std::stable_sort (order.begin(), order.end(),
                      [&a] (int x, int y) { return a.counts[(size_t) x] > a.counts[(size_t) y]; });

    juce::StringArray parts;
    for (const auto d : order)
        parts.add (variationNoun ((Diagnosis) d) + " in " + juce::String (a.counts[(size_t) d]));
    // The total is withSignal, not the sum of the listed counts, so it reads "18, 12 of 35" even
    // when other windows went unlisted.
    return parts.joinIntoString (", ") + " of " + juce::String (a.withSignal)
         + (a.withSignal == 1 ? " window" : " windows");
}
} // namespace

juce::String describeVariation (const WindowAgreement& a)
{
    return "varies: " + variationList (a);
}

void wordAgreement (const AnalysisResult& verdict, ResultTexts& texts, juce::String& explanation,
                    const WindowAgreement& agreement, TargetMode mode)
{
    // When the majority agrees, or the verdict is invalid, both texts stay exactly as wordResult
    // and buildExplanation left them.
    if (agreement.majority() || ! verdict.valid)
        return;

    const auto variation = describeVariation (agreement);
    // A label that already names a low cause gets "; ", as in "Low confidence - short capture;
    // varies: ...". Otherwise it gets " - ", as in "Medium confidence - varies: ..." or, for the
    // Varies cause, "Low confidence - varies: ...".
    const bool causeNamed = verdict.confidence == Confidence::Low && verdict.lowConfidenceCause != LowConfidenceCause::Varies;
    texts.confidenceText = confidenceLabel (verdict.confidence, verdict.lowConfidenceCause)
                           + (causeNamed ? "; " : " - ") + variation;
    // Reworded at the lowered confidence, then told how the windows went.
    explanation = buildExplanation (verdict, mode) + " Most of its windows disagree with this: "
                + variationList (agreement) + " with signal.";
}
} // namespace Velmora
