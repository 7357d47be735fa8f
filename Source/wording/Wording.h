#pragma once

#include "analysis/AnalysisTypes.h"

namespace Velmora
{
struct ReferenceProfile;

juce::String diagnosisTitle (Diagnosis);
/** The label of a confidence; a low one names its cause. */
juce::String confidenceLabel (Confidence, LowConfidenceCause);
juce::String targetNoun (TargetMode);
juce::String confidenceQualifier (Confidence);

/** What Apply would do with these settings, in one line: every section it sets and the blend,
    rounded as a person writes them (full precision stays in the JSON and CSV figures). */
juce::String describeSuggestion (const ShapingSettings& settings);

/** The one-line summary of a result's suggested correction: its describeSuggestion(). */
juce::String buildSummary (const AnalysisResult& r);

/** What a result is shown as, wherever it is shown. */
struct ResultTexts
{
    juce::String title;          // "Low-mid buildup detected"
    juce::String summary;        // the suggested correction in one line
    juce::String confidenceText; // "High confidence", "Low confidence - short capture", ...
};

/** A result's texts, from its values alone. */
ResultTexts wordResult (const AnalysisResult& r);

/** The reference a comparison was made against: "song.wav, 1 song, 412 windows", or
    "3 songs, 1200 windows" for a pooled one. */
juce::String describeReference (const ReferenceComparison& c);
juce::String describeReference (const ReferenceProfile& profile);

/** What the explanation says before anything was analysed. */
juce::String incompleteAnalysisText();

/** The explanation paragraph for a valid result and the selected target. */
juce::String buildExplanation (const AnalysisResult& r, TargetMode mode);

/** How a song's windows went, most votes first: "varies: low-mid in 18, balanced in 12 of
    35 windows" (windows with signal only). */
juce::String describeVariation (const WindowAgreement& agreement);

/** For a verdict most of whose windows disagree (after weighAgreement()): its confidence text
    and explanation say how the windows went. Otherwise both are left as they are. */
void wordAgreement (const AnalysisResult& verdict, ResultTexts& texts, juce::String& explanation,
                    const WindowAgreement& agreement, TargetMode mode);
} // namespace Velmora
