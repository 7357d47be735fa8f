/*
 * Checks which analysis the CLI picks as a file's verdict, against what the plug-in's editor shows
 * for the same file. A fixture writes a bass line followed by a long release tail and replays it
 * through a processor and editor in-process. It keeps the editor's picture, its playback analyses
 * and the diagnosis of the music before the tail. The analyse, render and snapshot commands must
 * each agree with these. A second test covers files too short, too quiet or too even to be
 * analysed during playback, where the one analysis is the whole file taken at its end.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
constexpr double rate = 48000.0;
constexpr double musicSeconds = 6.0;

/** A bass line at -12 dBFS for 6 s, then the release of its last note: 2.5 s decaying
    towards silence, as a bounced bass track ends. */
juce::AudioBuffer<float> bassWithReleaseTail()
{
    // Four pitches in Hz, each held for 0.5 s in a cycle, so the 6 s of music plays the sequence
    // three times.
    const double notes[] = { 55.0, 73.42, 65.41, 49.0 };
    const int musicLength = (int) (musicSeconds * rate);
    // 6 s of music and 2.5 s of tail at 48 kHz give 288000 + 120000 = 408000 samples, or 8.50 s,
    // as the text verdict expects.
    const int length = musicLength + (int) (2.5 * rate);
    const double level = juce::Decibels::decibelsToGain (-12.0);

    juce::AudioBuffer<float> b (2, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        // The index is clamped past the music, so the tail keeps the last note's pitch: (287999 /
        // 48000 / 0.5) = 11, and 11 % 4 = 3 gives 49 Hz.
        const int note = (int) (juce::jmin (i, musicLength - 1) / rate / 0.5) % 4;
        // The tail decays as e^-3t. After its 2.5 s the gain is e^-7.5, about 65 dB below -12
        // dBFS.
        const double gain = i < musicLength ? level : level * std::exp (-(t - musicSeconds) * 3.0);
        // The phase is accumulated, so the wave stays continuous when the pitch changes.
        phase += juce::MathConstants<double>::twoPi * notes[note] / rate;
        // A fundamental plus a second harmonic at a quarter of its amplitude, identical in both
        // channels.
        const auto v = (float) (gain * (0.8 * std::sin (phase) + 0.2 * std::sin (2.0 * phase)));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

/** The bass file, and what an open editor shows while it plays. */
class CliVerdict : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One directory per test name keeps each test's files and captured output apart.
        dir = freshDir ("verdict-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        file = dir.getChildFile ("bass.wav");
        writeAudio (file, bassWithReleaseTail(), rate, 24);

        // Replays the file through an in-process processor and editor with the MixBus target. At
        // the end, one more timer tick lets the editor settle before its picture is taken.
        expected = editorAnalyses (
            processor, file, Velmora::TargetMode::MixBus,
            [this] (VelmoraEditor& editor)
            {
                editor.timerCallback();
                editorImage = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            },
            &whole);
        // Setup stops unless playback produced at least three analyses and the analysis returned
        // through whole is valid.
        ASSERT_GE (expected.size(), 3u);
        ASSERT_TRUE (whole.result.valid);

        // What the music itself is diagnosed as, from the analyses that end before the tail.
        for (const auto& a : expected)
            if (a.endSample <= (juce::int64) (musicSeconds * rate))
                music = a.result;
        ASSERT_TRUE (music.valid);
        ASSERT_NE (music.diagnosis, Velmora::Diagnosis::Thin);
    }

    juce::File dir, file;
    VelmoraProcessor processor;
    std::vector<Analysis> expected;
    Analysis whole;
    juce::Image editorImage;
    Velmora::AnalysisResult music;
};
} // namespace

TEST_F (CliVerdict, AnalyseNamesTheMusicNotItsReleaseTail)
{
    const auto run = runCli ({ "analyse", "--json", "bass.wav" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    const auto& report = doc["files"][0];
    const auto& verdict = report["verdict"];

    // The verdict's diagnosis must be the music's, while its title must be the one the whole-file
    // analysis gives. That analysis spans samples 0 to the file's length.
    EXPECT_EQ ((int) verdict["diagnosis"], (int) music.diagnosis) << verdict["title"].toString();
    EXPECT_EQ (verdict["title"].toString(), whole.result.title);
    EXPECT_EQ ((juce::int64) verdict["startSample"], 0);
    EXPECT_EQ ((juce::int64) verdict["endSample"], (juce::int64) report["lengthSamples"]);
    // The reason is compared word for word, so any change to its wording in the JSON report must
    // be made here too.
    EXPECT_EQ (verdict["reason"].toString(), "whole file: every sample analysed as one window");
    // The JSON report must list exactly as many analyses as the editor received during playback.
    EXPECT_EQ (report["analyses"].size(), (int) expected.size());

    const auto text = runCli ({ "analyse", "bass.wav" }, dir).out;
    // The text verdict row gives the title, the confidence and the span in seconds: 0.00 s to 8.50
    // s for the 408000-sample file.
    EXPECT_TRUE (text.contains ("  Verdict      " + music.title + " (" + whole.result.confidenceText
                                + "), the whole file, 0.00 s - 8.50 s"))
        << text;
    // A file that was analysed during playback gets no Note row.
    EXPECT_FALSE (text.contains ("Note")) << text;
}

TEST_F (CliVerdict, RenderAppliesTheMusicsSuggestion)
{
    const auto run = runCli ({ "render", "bass.wav", "out.wav", "--apply-suggestion" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto& verdict = whole.result;
    // Applying the suggestion on the fixture's own engine and then polling it yields the change
    // text the CLI must print after "Applied".
    processor.getEngine().apply();
    const auto lines = juce::StringArray::fromLines (run.out);
    EXPECT_TRUE (lines[0].startsWith ("Suggestion   " + music.title + " (")) << run.out;
    EXPECT_TRUE (lines.contains ("Applied      " + processor.getEngine().poll().appliedChange.text)) << run.out;
    // The Settings row prints the suggested mud and tightness to one decimal place, taken from the
    // whole-file result.
    EXPECT_TRUE (run.out.contains ("Settings     mud " + juce::String (verdict.suggestedMud, 1) + " %, tightness "
                                   + juce::String (verdict.suggestedTightness, 1) + " %"))
        << run.out;
}

TEST_F (CliVerdict, SnapshotShowsTheMusicsAnalysis)
{
    const auto run = runCli ({ "snapshot", "bass.wav", "shot.png" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The snapshot command's last output names the analysis its picture shows.
    EXPECT_TRUE (run.out.trimEnd().endsWith ("showing: " + music.title)) << run.out;

    const auto shot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("shot.png"));
    ASSERT_TRUE (shot.isValid());
    // Zero differing pixels: the CLI's PNG must match the editor's in-process picture within the
    // per-channel tolerance of 8.
    EXPECT_EQ (differingShare (shot, editorImage), 0.0);
}

TEST (CliVerdictAtEnd, AFileThatGaveNoAnalysisIsAnalysedWholeAtItsEndAndSaysSo)
{
    struct Case
    {
        const char* name;
        double seconds;
        double noise; // 0: the bass-heavy mix
    };
    // Shorter than the 2 s the capture wants; material too quiet or too even to be called
    // clear, shorter than the 8 s the capture holds.
    const Case cases[] = { { "short", 1.2, 0.0 }, { "quiet", 5.0, 0.02 }, { "even", 5.0, 0.3 } };

    const auto dir = freshDir ("verdict-at-end");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = juce::String (c.name) + ".wav";
        const auto file = dir.getChildFile (name);
        writeAudio (file, c.noise == 0.0 ? bassHeavy (rate, c.seconds) : sines (rate, c.seconds, {}, 2, c.noise), rate,
                    24);

        VelmoraProcessor processor;
        Analysis whole;
        const auto expected = editorAnalyses (processor, file, Velmora::TargetMode::MixBus, {}, &whole);
        // Playback must produce exactly one analysis, the one the engine reports when input ends.
        ASSERT_EQ (expected.size(), 1u);

        const auto run = runCli ({ "analyse", "--json", name }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        juce::var doc;
        ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        const auto& verdict = doc["files"][0]["verdict"];
        EXPECT_EQ (verdict["reason"].toString(), "whole file: every sample analysed as one window");
        EXPECT_EQ ((juce::int64) verdict["startSample"], 0);
        // The verdict spans the whole file: 1.2 s at 48 kHz ends at sample 57600.
        EXPECT_EQ ((juce::int64) verdict["endSample"], (juce::int64) std::lround (c.seconds * rate));
        EXPECT_EQ (verdict["title"].toString(), whole.result.title);
        // The one analysis and the verdict cover the same samples.
        EXPECT_EQ (expected[0].result.diagnosis, whole.result.diagnosis);
        // Besides the matching diagnosis checked above, the report's verdictAgreement field must
        // read 1.
        EXPECT_EQ ((int) doc["files"][0]["verdictAgreement"], 1);

        const auto lines = juce::StringArray::fromLines (runCli ({ "analyse", name }, dir).out);
        EXPECT_TRUE (lines.contains ("  Note         Nothing in the file was long or clear enough for the plug-in to "
                                     "analyse during playback; its one analysis is the whole file, analysed at its "
                                     "end."))
            << lines.joinIntoString ("\n");
    }
}
