/*
 * Tests that the song verdict of analyse says whether its windows agree. Each case is a synthetic
 * WAV built from sine sections, silence or NaN. The CLI is run in JSON, CSV and text modes, the
 * per-window diagnoses are recounted from the JSON, and the verdict, confidence, variation text
 * and agreement columns are checked against that count. No-signal files must also give neutral
 * suggestions and leave a render with --apply-suggestion byte-identical to a plain one. A second
 * test checks that --from and --to judge a section by its own windows only.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

using namespace cli_test;

namespace
{
// Every buffer in this file is built at this rate, so seconds map to samples as seconds * 48000.
constexpr double rate = 48000.0;

// Concatenates the parts end to end into one stereo buffer; every part must have at least two
// channels.
juce::AudioBuffer<float> joined (std::vector<juce::AudioBuffer<float>> parts)
{
    int length = 0;
    for (const auto& p : parts)
        length += p.getNumSamples();
    juce::AudioBuffer<float> b (2, length);
    int at = 0;
    for (const auto& p : parts)
    {
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, at, p, ch, 0, p.getNumSamples());
        at += p.getNumSamples();
    }
    return b;
}

// A constant stereo buffer, used for digital silence (0) and for NaN samples.
juce::AudioBuffer<float> filled (double seconds, float value)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * rate));
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, b.getNumSamples());
    return b;
}

// Low-mids well above the rest, then a sub well above it: each section is clear on its own.
juce::AudioBuffer<float> lowMidSection (double seconds)
{
    return sines (rate, seconds, { { 250.0, 0.4 }, { 600.0, 0.1 } });
}
juce::AudioBuffer<float> subSection (double seconds)
{
    return sines (rate, seconds, { { 50.0, 0.5 }, { 600.0, 0.1 } });
}

// Quotes a CSV field only when it holds a comma, as the variation text can.
juce::String csvQuoted (const juce::String& text)
{
    return text.containsChar (',') ? "\"" + text + "\"" : text;
}

// The noun the variation text uses for each diagnosis name, as in "low-mid in 5".
const std::map<juce::String, juce::String> variationNouns { { "Balanced", "balanced" },
                                                            { "MudBuildup", "low-mid" },
                                                            { "StrongSub", "strong sub" },
                                                            { "MudAndSub", "mud and sub" },
                                                            { "Thin", "thin" } };
} // namespace

TEST (CliSongAgreement, AVerdictIsSureOnlyWhenMostWindowsWithSignalAgree)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        int bits;
        const char* verdict; // nullptr: whatever the whole file measures as
        // Whether report.verdictVaries is expected to be true.
        bool varies;
        // Whether at least one window is expected to measure NoSignal.
        bool silentWindows;
    };
    // In "fades to silence", the silent windows do not vote, so the verdict stays MudBuildup
    // without varying. The NaN case is the only one written at 32 bits, because a 24-bit file
    // cannot hold NaN.
    const Case cases[] = {
        { "agrees", lowMidSection (24.0), 24, "MudBuildup", false, false },
        { "varies", joined ({ lowMidSection (12.0), subSection (12.0) }), 24, nullptr, true, false },
        { "fades to silence", joined ({ lowMidSection (13.0), filled (20.0, 0.0f) }), 24, "MudBuildup", false, true },
        { "silence", filled (10.0, 0.0f), 24, "NoSignal", false, true },
        { "not a number", filled (5.0, std::nanf ("")), 32, "NoSignal", false, true },
    };

    const auto dir = freshDir ("song-agreement");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Spaces become hyphens in the file name, so "fades to silence" is written as
        // fades-to-silence.wav.
        const auto name = juce::String (c.name).replaceCharacter (' ', '-') + ".wav";
        writeAudio (dir.getChildFile (name), c.audio, rate, c.bits);

        const auto run = runCli ({ "analyse", "--json", name }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        juce::var doc;
        ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        const auto& report = doc["files"][0];
        const auto& verdict = report["verdict"];
        const auto verdictName = verdict["diagnosisName"].toString();
        // The "varies" case gives no expected verdict, because the whole file of half low-mid and
        // half sub could measure either way.
        if (c.verdict != nullptr)
        {
            EXPECT_EQ (verdictName, c.verdict);
        }

        // The votes, counted from the windows themselves.
        std::map<juce::String, int> votes;
        int withSignal = 0, silent = 0;
        for (const auto& w : *report["analyses"].getArray())
        {
            const auto d = w["diagnosisName"].toString();
            // NoSignal windows are counted apart and cast no vote.
            if (d == "NoSignal")
            {
                ++silent;
                continue;
            }
            ++withSignal;
            ++votes[d];
        }
        EXPECT_EQ (silent > 0, c.silentWindows);
        EXPECT_EQ ((int) report["analysesWithSignal"], withSignal);
        EXPECT_EQ ((bool) report["verdictVaries"], c.varies);
        // The verdict varies exactly when its own diagnosis holds no more than half of the signal
        // windows: 6 votes of 12 varies, 7 of 12 does not.
        EXPECT_EQ (c.varies, withSignal > 0 && 2 * votes[verdictName] <= withSignal);

        // Loud and with a clear band balance, each verdict here measures as high confidence;
        // one its windows disagree with is a step less sure.
        const auto norms = { (double) verdict["subNorm"], (double) verdict["mudNorm"], (double) verdict["midRefNorm"] };
        // This is the test's own reading of a high-confidence measurement: a level above -30 dB
        // and band norms spread by more than 0.2.
        const bool measuresHigh = (double) verdict["fullDb"] > -30.0
                               && std::max (norms) - std::min (norms) > 0.2;
        EXPECT_EQ (measuresHigh, verdictName != "NoSignal");
        // A confidence step is lost only through disagreement, so NoSignal is Low, a varying
        // verdict is Medium and everything else here is High.
        EXPECT_EQ (verdict["confidenceName"].toString(),
                   verdictName == "NoSignal" ? "Low" : (c.varies ? "Medium" : "High"));

        const auto variation = report["variation"].toString();
        const auto confidenceText = verdict["confidenceText"].toString();
        if (c.varies)
        {
            EXPECT_TRUE (variation.startsWith ("varies: ")) << variation;
            // The variation text starts with "varies: " and ends with the number of signal
            // windows, as in "... of 12 windows".
            EXPECT_TRUE (variation.endsWith (" of " + juce::String (withSignal) + " windows")) << variation;
            for (const auto& [d, n] : votes)
            {
                if (n > 0)
                {
                    // Every diagnosis that got a vote must appear with its count.
                    EXPECT_TRUE (variation.contains (variationNouns.at (d) + " in " + juce::String (n))) << variation;
                }
            }
            EXPECT_EQ (confidenceText, "Medium confidence - " + variation);
            EXPECT_TRUE (verdict["explanationText"].toString().contains ("Most of its windows disagree")) << variation;
        }
        else
        {
            EXPECT_EQ (variation, "");
            EXPECT_FALSE (confidenceText.contains ("varies")) << confidenceText;
        }

        // The CSV ends with the same two figures; the existing columns keep their places.
        const auto csv = runCli ({ "analyse", "--csv", name }, dir).out;
        // One header line and one row, since a single file is analysed.
        const auto lines = juce::StringArray::fromLines (csv.trimEnd());
        ASSERT_EQ (lines.size(), 2) << csv;
        EXPECT_TRUE (lines[0].endsWith (",toSeconds,analysesWithSignal,varies")) << lines[0];
        // The variation may contain commas, so the row is expected to quote it.
        EXPECT_TRUE (lines[1].endsWith ("," + juce::String (withSignal) + "," + csvQuoted (variation))) << lines[1];
        EXPECT_TRUE (lines[1].contains ("," + verdictName + "," + verdict["confidence"].toString() + ","
                                        + verdict["confidenceName"].toString() + ","
                                        + report["verdictAgreement"].toString() + ","))
            << lines[1];

        const auto text = runCli ({ "analyse", name }, dir).out;
        EXPECT_TRUE (text.contains ("  Verdict      " + verdict["title"].toString() + " (" + confidenceText + ")"))
            << text;
        // The "did not vote" note appears only when silent windows sit beside a real verdict; a
        // single window reads "has", more read "have".
        EXPECT_EQ (text.contains (juce::String (silent) + (silent == 1 ? " has" : " have")
                                  + " no signal and did not vote"),
                   silent > 0 && verdictName != "NoSignal")
            << text;

        // The rest of the loop covers only no-signal files.
        if (verdictName != "NoSignal")
            continue;

        EXPECT_EQ (verdict["title"].toString(), "No signal");
        // The suggestion is neutral: no mud or tightness change, focus centred at 50 and mix at
        // 100.
        EXPECT_EQ ((double) verdict["suggestedMud"], 0.0);
        EXPECT_EQ ((double) verdict["suggestedTightness"], 0.0);
        EXPECT_EQ ((double) verdict["suggestedFocus"], 50.0);
        EXPECT_EQ ((double) verdict["suggestedMix"], 100.0);
        EXPECT_FALSE ((bool) verdict["hasResonance"]);
        // Silence reads at the floor, not above a faint signal.
        EXPECT_EQ ((double) verdict["fullDb"], -100.0);

        // Nothing to apply: the render says so and leaves the knobs where they were.
        const auto applied =
            runCli ({ "render", name, "applied.wav", "--apply-suggestion", "--bits", "32f", "--force" }, dir);
        ASSERT_EQ (applied.exitCode, 0) << applied.err;
        EXPECT_TRUE (applied.out.contains ("Applied      nothing: there was no signal to measure")) << applied.out;
        EXPECT_FALSE (applied.out.contains ("Settings")) << applied.out;
        const auto plain = runCli ({ "render", name, "plain.wav", "--bits", "32f", "--force" }, dir);
        ASSERT_EQ (plain.exitCode, 0) << plain.err;
        // Identical bytes show that --apply-suggestion changed no setting.
        EXPECT_EQ (fileBytes (dir.getChildFile ("applied.wav")), fileBytes (dir.getChildFile ("plain.wav")));
    }
}

TEST (CliSongAgreement, ASectionIsJudgedByItsOwnWindows)
{
    const auto dir = freshDir ("section-agreement");
    // 12 s of low-mid material followed by 12 s of sub, at 48 kHz.
    writeAudio (dir.getChildFile ("song.wav"), joined ({ lowMidSection (12.0), subSection (12.0) }), rate, 24);

    // The sub part alone agrees with itself; the whole song does not.
    const auto run = runCli ({ "analyse", "--json", "song.wav", "--from", "12", "--to", "24" }, dir);
    // --from 12 --to 24 covers exactly the sub half.
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    const auto& report = doc["files"][0];
    EXPECT_EQ (report["verdict"]["diagnosisName"].toString(), "StrongSub");
    EXPECT_FALSE ((bool) report["verdictVaries"]);
    EXPECT_EQ (report["verdict"]["confidenceName"].toString(), "High");
}
