/*
 * Tests that the wording layer turns an AnalysisResult into exact summary lines and explanation
 * paragraphs, that no generated text contains a doubled space, that the helper phrases map target
 * modes and confidences, and that the readable formatters round figures. Two local builders fill
 * only the fields each test reads: levels sets the measured levels with a diagnosis and
 * confidence, and suggestion sets the processing suggestion and, optionally, a resonance.
 * Table-driven cases carry a name that is streamed into each failure message, so a broken row can
 * be found without counting rows.
 */
#include "analysis/LowEndCapture.h"
#include "wording/Wording.h"
#include "wording/Readable.h"

#include <gtest/gtest.h>

using namespace Velmora;

namespace
{
// Builds a valid result from measured levels only. The suggestion and resonance stay as a
// default-constructed AnalysisResult leaves them, so these numbers drive only the paragraph text.
AnalysisResult levels (Diagnosis d, Confidence c, float fullDb, float subNorm, float mudNorm, float midRefNorm)
{
    AnalysisResult r;
    r.diagnosis = d;
    r.confidence = c;
    r.fullDb = fullDb;
    r.subNorm = subNorm;
    r.mudNorm = mudNorm;
    r.midRefNorm = midRefNorm;
    r.valid = true;
    return r;
}

// Builds a result that carries only a processing suggestion. A negative resonanceBand, which is
// the default of -1, leaves hasResonance unset. Any other value takes its frequency from the
// capture's narrow-band table at that index: band 6 gives the 36.3 Hz cut and band 0 the 20.0 Hz
// cut that the summary cases expect.
AnalysisResult suggestion (Diagnosis d, float mud, float tightness, float focus, float mix, int resonanceBand = -1,
                           float resonanceGainDb = 0.0f)
{
    AnalysisResult r;
    r.diagnosis = d;
    r.suggestion.mud = mud;
    r.suggestion.tightness = tightness;
    r.suggestion.focus = focus;
    r.suggestion.mix = mix;
    if (resonanceBand >= 0)
    {
        r.hasResonance = true;
        r.resonanceHz = LowEndCapture::narrowBandHz (resonanceBand);
        r.resonanceGainDb = resonanceGainDb;
    }
    return r;
}

// One summary row: the label shown on failure, the input, and the exact text expected.
struct SummaryCase
{
    const char* name;
    AnalysisResult r;
    const char* expected;
};

// A paragraph row also names the target mode. It holds the expected text as a juce::String so the
// shared sentences below can be concatenated into it.
struct ExplanationCase
{
    const char* name;
    AnalysisResult r;
    TargetMode mode;
    juce::String expected;
};

// These sentences are reused whole in several expected paragraphs, so a wording change here moves
// every case that quotes them at once.
const juce::String subHigh =
    "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom.";
const juce::String mudHigh =
    "Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end.";
} // namespace

TEST (Explanation, SummaryLines)
{
    // The expected strings pin the scaling. Each cut is 0.15 dB per unit of mud or tightness: 58.4
    // gives -8.8 dB and 56.25 gives -8.4 dB. A resonance moves the shelf to its frequency, but
    // never below 40 Hz: bands 6 and 0 both give a 40.0 Hz shelf. Balanced gains a "Light
    // processing: " prefix, Thin is replaced by a warning, and an empty result gives an empty
    // line.
    const SummaryCase cases[] = {
        { "balanced", suggestion (Diagnosis::Balanced, 4.0f, 15.0f, 35.0f, 75.0f),
          "Light processing: -0.6 dB at 250 Hz Q 1.7  +  -2.3 dB shelf at 80.0 Hz  +  mix 75.0 %" },
        { "mud buildup", suggestion (Diagnosis::MudBuildup, 58.4f, 30.0f, 78.5f, 100.0f),
          "-8.8 dB at 250 Hz Q 3.2  +  -4.5 dB shelf at 80.0 Hz  +  mix 100.0 %" },
        { "strong sub, no resonance", suggestion (Diagnosis::StrongSub, 10.0f, 32.0f, 50.0f, 100.0f),
          "-1.5 dB at 250 Hz Q 2.3  +  -4.8 dB shelf at 80.0 Hz  +  mix 100.0 %" },
        { "strong sub, resonance band 6", suggestion (Diagnosis::StrongSub, 10.0f, 32.0f, 50.0f, 100.0f, 6, -4.66f),
          "-1.5 dB at 250 Hz Q 2.3  +  -4.8 dB shelf at 40.0 Hz  +  -4.7 dB cut at 36.3 Hz Q 1.4  +  mix 100.0 %" },
        { "strong sub, resonance band 0", suggestion (Diagnosis::StrongSub, 10.0f, 60.0f, 50.0f, 100.0f, 0, -9.0f),
          "-1.5 dB at 250 Hz Q 2.3  +  -9.0 dB shelf at 40.0 Hz  +  -9.0 dB cut at 20.0 Hz Q 1.4  +  mix 100.0 %" },
        { "strong sub, resonance band 18", suggestion (Diagnosis::StrongSub, 10.0f, 32.0f, 50.0f, 100.0f, 18, -3.1f),
          "-1.5 dB at 250 Hz Q 2.3  +  -4.8 dB shelf at 120 Hz  +  -3.1 dB cut at 120 Hz Q 1.4  +  mix 100.0 %" },
        { "mud and sub, no resonance", suggestion (Diagnosis::MudAndSub, 58.4f, 56.25f, 78.5f, 100.0f),
          "-8.8 dB at 250 Hz Q 3.2  +  -8.4 dB shelf at 80.0 Hz  +  mix 100.0 %" },
        { "mud and sub, resonance band 9", suggestion (Diagnosis::MudAndSub, 58.4f, 56.25f, 78.5f, 100.0f, 9, -3.1f),
          "-8.8 dB at 250 Hz Q 3.2  +  -8.4 dB shelf at 49.0 Hz  +  -3.1 dB cut at 49.0 Hz Q 1.4  +  mix 100.0 %" },
        { "thin", suggestion (Diagnosis::Thin, 0.0f, 7.5f, 30.0f, 25.0f),
          "Low-end content is minimal - heavy processing not recommended" },
        { "no analysis", AnalysisResult {}, "" },
    };

    // The expected C string is wrapped in juce::String so the comparison is text against text
    // rather than pointer against string.
    for (const auto& c : cases)
        EXPECT_EQ (buildSummary (c.r), juce::String (c.expected)) << c.name;
}

TEST (Explanation, Paragraphs)
{
    // The cases sit on thresholds. A level of -24 dB still draws a level sentence, while -23.9 dB
    // does not. A mud value of exactly 0.45 draws no low-mid sentence, while 0.4501 does. A sub of
    // 0.85 reads as high on the mix bus but only as elevated for the bass, and the kick needs 0.9.
    // Medium and Low confidence prefix the diagnosis sentences with "Likely " and "Possible ".
    const ExplanationCase cases[] = {
        { "worked example: mud and sub, high, mix bus",
          levels (Diagnosis::MudAndSub, Confidence::High, -14.0f, 0.875f, 0.95f, 0.2f), TargetMode::MixBus,
          subHigh + " " + mudHigh
              + " Both the sub and low-mid regions would benefit from correction to restore clarity and control." },

        { "balanced kick: one sentence", levels (Diagnosis::Balanced, Confidence::High, -20.0f, 0.5f, 0.3f, 0.5f),
          TargetMode::Kick, "Overall, the low-end of the kick appears well balanced." },

        { "silence", levels (Diagnosis::Thin, Confidence::Low, -60.0f, 0.0f, 0.0f, 0.0f), TargetMode::MixBus,
          "Signal level is very low. Results are likely unreliable. Sub energy below 120 Hz is minimal. "
          "Low-mid energy is low. The source has little warmth or body in this range. "
          "The low-end content is minimal. Applying heavy processing is not recommended." },

        { "a medium qualifier is followed by one space",
          levels (Diagnosis::StrongSub, Confidence::Medium, -20.0f, 0.85f, 0.5f, 0.5f), TargetMode::MixBus,
          "Likely strong sub energy below 120 Hz is carrying more energy than the rest of the low end, which can reduce headroom. "
          "A slight low-mid accumulation is present, though it is not severe. "
          "Likely sub control is recommended to improve headroom and punch." },

        { "sub 0.85 is only elevated for the bass",
          levels (Diagnosis::StrongSub, Confidence::High, -20.0f, 0.85f, 0.3f, 0.5f), TargetMode::Bass,
          "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the bass. "
          "Sub control is recommended to improve headroom and punch." },

        { "low confidence, quiet, bass", levels (Diagnosis::MudAndSub, Confidence::Low, -40.0f, 0.8f, 0.6f, 0.1f),
          TargetMode::Bass,
          "Signal level is low, which may reduce analysis reliability. "
          "Possible elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the bass. "
          "Possible somewhat elevated low-mid energy around 200-300 Hz, which may reduce definition. "
          "Both the sub and low-mid regions may benefit from correction to restore clarity and control." },

        { "medium mud buildup on the drum bus at exactly -24 dB",
          levels (Diagnosis::MudBuildup, Confidence::Medium, -24.0f, 0.3f, 0.8f, 0.8f), TargetMode::DrumBus,
          "Signal level is relatively low. Consider analysing a louder section for best results. "
          "Likely high low-mid energy around 150-350 Hz relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end. "
          "The 400-800 Hz region carries notable energy relative to the low-end bands measured. Low-end corrections will sit in that context. "
          "Likely low-mid correction is recommended to improve clarity." },

        { "just above -24 dB: no level sentence; quiet mid reference",
          levels (Diagnosis::MudBuildup, Confidence::High, -23.9f, 0.3f, 0.6f, 0.1f), TargetMode::MixBus,
          "Low-mid energy around 200-300 Hz is somewhat elevated, which may reduce definition. "
          "The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source. "
          "Low-mid correction is recommended to improve clarity." },

        { "at -48 dB, mud exactly 0.45, quiet mid at -30 dB gives nothing",
          levels (Diagnosis::Balanced, Confidence::Low, -48.0f, 0.5f, 0.45f, 0.1f), TargetMode::DrumBus,
          "Signal level is very low. Results are likely unreliable. Overall, the low-end of the drum bus appears well balanced." },

        { "mud 0.4501 is a slight accumulation; drums elevated sub",
          levels (Diagnosis::MudAndSub, Confidence::Medium, -10.0f, 0.7f, 0.4501f, 0.5f), TargetMode::DrumBus,
          "Likely elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the drum bus. "
          "A slight low-mid accumulation is present, though it is not severe. "
          "Both the sub and low-mid regions would benefit from correction to restore clarity and control." },

        { "kick needs 0.9 for the high sub sentence",
          levels (Diagnosis::StrongSub, Confidence::High, -10.0f, 0.9f, 0.3f, 0.5f), TargetMode::Kick,
          subHigh + " Sub control is recommended to improve headroom and punch." },
    };

    for (const auto& c : cases)
        EXPECT_EQ (buildExplanation (c.r, c.mode), c.expected) << c.name;
}

// Every title, label, summary and paragraph the wording gives, over all diagnoses, targets and
// confidences, at levels that between them reach every sentence: no word is followed by two
// spaces. The summary's clause separators are the one deliberate exception.
TEST (Explanation, NoGeneratedTextHasADoubledSpace)
{
    struct Levels
    {
        float fullDb, subNorm, mudNorm, midRefNorm;
    };
    // The five sets pair quiet and loud overall levels with low and high sub, mud and
    // mid-reference values, so that quiet-level, sub, mud and mid-reference sentences are all
    // produced somewhere.
    const Levels levelSets[] = {
        { -60.0f, 0.1f, 0.1f, 0.1f },  { -40.0f, 0.7f, 0.3f, 0.8f }, { -10.0f, 0.85f, 0.5f, 0.1f },
        { -10.0f, 0.95f, 0.6f, 0.5f }, { -40.0f, 0.5f, 0.8f, 0.8f },
    };
    const auto hasDoubledSpace = [] (const juce::String& text) { return text.contains ("  "); };

    // The loops cover diagnoses 0-5, no resonance or band 6, each level set, confidences 0-2 and
    // both low-confidence causes. That is 6 × 2 × 5 × 3 × 2 = 360 results, and each is checked in
    // its title, confidence text, summary and four target paragraphs.
    for (int d = 0; d <= 5; ++d)
        for (int band : { -1, 6 })
            for (const auto& l : levelSets)
                for (int c = 0; c <= 2; ++c)
                    for (auto cause : { LowConfidenceCause::QuietSignal, LowConfidenceCause::ShortCapture })
                    {
                        // The suggestion numbers stay fixed. Only the diagnosis, resonance,
                        // levels, confidence and cause vary, since those choose the wording.
                        auto r = suggestion (static_cast<Diagnosis> (d), 40.0f, 30.0f, 60.0f, 100.0f, band, -4.7f);
                        r.fullDb = l.fullDb;
                        r.subNorm = l.subNorm;
                        r.mudNorm = l.mudNorm;
                        r.midRefNorm = l.midRefNorm;
                        r.confidence = static_cast<Confidence> (c);
                        r.lowConfidenceCause = cause;
                        const auto texts = wordResult (r);

                        // The summary's intended double spaces, around "+" and before "Q", are
                        // collapsed first. Any other doubled space survives these replacements and
                        // fails.
                        const auto summary = texts.summary.replace ("  +  ", " + ").replace ("  Q ", " Q ");
                        for (const auto& text : { texts.title, texts.confidenceText, summary })
                            EXPECT_FALSE (hasDoubledSpace (text)) << text;
                        // Modes 0-3 cover the four target modes whose nouns the Helpers test
                        // checks.
                        for (int mode = 0; mode <= 3; ++mode)
                        {
                            const auto text = buildExplanation (r, static_cast<TargetMode> (mode));
                            EXPECT_FALSE (hasDoubledSpace (text)) << text;
                        }
                    }
}

TEST (Explanation, Helpers)
{
    EXPECT_EQ (targetNoun (TargetMode::MixBus), "the mix");
    EXPECT_EQ (targetNoun (TargetMode::Bass), "the bass");
    EXPECT_EQ (targetNoun (TargetMode::Kick), "the kick");
    EXPECT_EQ (targetNoun (TargetMode::DrumBus), "the drum bus");
    // A value outside the enum falls back to the mix bus noun rather than failing.
    EXPECT_EQ (targetNoun (static_cast<TargetMode> (9)), "the mix");
    // The qualifiers carry their own trailing space, so a paragraph joins them straight to the
    // next word.
    EXPECT_EQ (confidenceQualifier (Confidence::Medium), "Likely ");
    EXPECT_EQ (confidenceQualifier (Confidence::Low), "Possible ");
}

TEST (ReadableFigures, RoundAsAPersonWritesThem)
{
    namespace readable = Velmora::readable;
    // Each row pairs a formatter's output with the text a person would write. Percent and decibels
    // keep one decimal and print a rounded-away negative as 0.0, as for -0.01 % and -0.04 dB.
    // Hertz keeps one decimal below 100 and none from there, so 99.96 rounds up to "100 Hz". The q
    // formatter keeps two significant figures, so 0.7071 gives "0.71" and 9.96 gives "10".
    const struct
    {
        juce::String written, expected;
    } cases[] = {
        { readable::percent (17.1256f), "17.1 %" },  { readable::percent (4.0f), "4.0 %" },
        { readable::percent (99.96f), "100.0 %" },   { readable::percent (-0.01f), "0.0 %" },
        { readable::decibels (-3.2456f), "-3.2 dB" }, { readable::decibels (-0.04f), "0.0 dB" },
        { readable::decibels (-10.25f), "-10.3 dB" }, { readable::decibels (12.0f), "12.0 dB" },
        { readable::hertz (54.1173f), "54.1 Hz" },   { readable::hertz (49.0f), "49.0 Hz" },
        { readable::hertz (99.96f), "100 Hz" },      { readable::hertz (250.4f), "250 Hz" },
        { readable::q (3.4567f), "3.5" },            { readable::q (0.7071f), "0.71" },
        { readable::q (12.3f), "12" },               { readable::q (9.96f), "10" },
        { readable::q (2.0f), "2.0" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.written, c.expected);
}
