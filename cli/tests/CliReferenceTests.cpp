/*
 * Checks the profile command and analyse --reference end to end by running the CLI in a folder of
 * its own for each test. A 20-second bass-heavy mix and a copy with its sub lifted are written
 * first. A profile is made from the mix, and both files are then analysed against it in quiet,
 * plain, JSON and CSV output. The second test checks refusals: an existing profile kept without
 * --force, a truncated input that stops any profile from being written, and a profile whose
 * version field is raised.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
constexpr double rate = 48000.0;

// The bass-heavy mix with its sub raised by a +6 dB shelf at 80 Hz.
juce::AudioBuffer<float> subRaised (const juce::AudioBuffer<float>& in)
{
    // Copies the mix, then filters the copy in place.
    auto out = in;
    // A linear gain of 2.0 below the shelf; with the 0.5 applied below, the band under 80 Hz ends
    // near its old level while everything above it drops by about 6 dB, so the sub rises against
    // the rest without the samples growing.
    const auto c = juce::dsp::IIR::Coefficients<float>::makeLowShelf (rate, 80.0, 0.707f, 2.0f);
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        // A new filter for each channel, so the state left by channel 0 does not carry into the
        // start of channel 1.
        juce::dsp::IIR::Filter<float> f (c);
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (ch, i, f.processSample (out.getSample (ch, i)) * 0.5f);
    }
    return out;
}

struct Files
{
    // One folder per test: ctest runs the tests of this file side by side.
    juce::File dir = freshDir (juce::String ("reference-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Members are initialised in declaration order, so dir is set before these paths are taken
    // from it.
    juce::File song = dir.getChildFile ("song.wav"), raised = dir.getChildFile ("raised.wav");
    juce::File profile = dir.getChildFile ("song.json");

    Files()
    {
        // Both files come from one mix, so they differ only by the shelf and the halving.
        const auto mix = bassHeavy (rate, 20.0);
        writeAudio (song, mix, rate, 24);
        writeAudio (raised, subRaised (mix), rate, 24);
    }
};
} // namespace

TEST (CliReference, ProfileThenAnalyseAgainstItInEveryFormat)
{
    Files f;
    const auto made = runCli ({ "profile", "song.wav", "-o", "song.json" }, f.dir);
    ASSERT_EQ (made.exitCode, 0) << made.err;
    EXPECT_TRUE (made.out.contains ("song.wav  20.0 s, ")) << made.out;
    EXPECT_TRUE (made.out.contains ("Profile      song.wav, 1 song, ")) << made.out;
    ASSERT_TRUE (f.profile.existsAsFile());

    // The same file against its own profile, and the raised one against it; the audio file
    // itself as the reference gives the same answer as its profile.
    const auto self = runCli ({ "analyse", "song.wav", "--reference", "song.json", "-q" }, f.dir);
    EXPECT_TRUE (self.out.contains ("Balanced low-end")) << self.out;
    EXPECT_TRUE (self.out.contains ("against song.wav: sub +0.0 dB")) << self.out;
    const auto raised = runCli ({ "analyse", "raised.wav", "--reference", "song.json", "-q" }, f.dir);
    EXPECT_TRUE (raised.out.contains ("Strong sub energy present") || raised.out.contains ("Mud and sub both elevated"))
        << raised.out;
    // Giving song.wav itself as the reference must print exactly what its profile printed.
    EXPECT_EQ (runCli ({ "analyse", "raised.wav", "--reference", "song.wav", "-q" }, f.dir).out, raised.out);

    const auto text = runCli ({ "analyse", "raised.wav", "--reference", "song.json" }, f.dir);
    EXPECT_TRUE (text.out.contains ("  Reference    song.wav, 1 song, ")) << text.out;
    EXPECT_TRUE (text.out.contains ("above your reference (song.wav, 1 song, ")) << text.out;

    const auto json = runCli ({ "analyse", "raised.wav", "--reference", "song.json", "--json" }, f.dir);
    auto parsed = juce::JSON::parse (json.out);
    const auto ref = parsed["files"][0]["verdict"]["reference"];
    EXPECT_EQ (ref["name"].toString(), "song.wav") << json.out;
    // The raised file's sub must sit more than 1.5 dB above the reference's.
    EXPECT_GT ((double) ref["subDb"], 1.5);

    const auto csv = runCli ({ "analyse", "raised.wav", "song.wav", "--reference", "song.json", "--csv" }, f.dir);
    juce::StringArray lines;
    lines.addLines (csv.out.trim());
    // One header line plus one row for each of the two analysed files: 1 + 2 = 3.
    ASSERT_EQ (lines.size(), 3) << csv.out;
    // After the columns every CSV has, before the ones every CSV ends with.
    EXPECT_TRUE (lines[0].contains (",toSeconds,reference,referenceSubDb,referenceLowMidDb,referenceMidDb,")) << lines[0];
    // The third line is song.wav's row; its reference description holds commas, so the CSV quotes
    // it.
    EXPECT_TRUE (lines[2].contains (",\"song.wav, 1 song, ")) << lines[2];

    // Without --reference the CSV keeps its columns.
    const auto plain = runCli ({ "analyse", "song.wav", "--csv" }, f.dir);
    EXPECT_FALSE (plain.out.contains ("reference"));
}

TEST (CliReference, RefusesWhatCannotBeUsedAndWritesNothingOverAFile)
{
    Files f;
    ASSERT_EQ (runCli ({ "profile", "song.wav", "-o", "song.json" }, f.dir).exitCode, 0);
    const auto saved = f.profile.loadFileAsString();

    // An existing profile is kept without --force, and a damaged input writes no profile.
    const auto again = runCli ({ "profile", "raised.wav", "-o", "song.json" }, f.dir);
    // raised.wav would be profiled into song.json, which already exists, and no --force is given.
    EXPECT_NE (again.exitCode, 0);
    EXPECT_EQ (f.profile.loadFileAsString(), saved);

    const auto cut = f.dir.getChildFile ("cut.wav");
    const auto bytes = fileBytes (f.song);
    // Keeps only the first half of the file's bytes, so the audio stops partway through.
    cut.replaceWithData (bytes.getData(), bytes.getSize() / 2);
    const auto damaged = runCli ({ "profile", "song.wav", "cut.wav", "-o", "both.json" }, f.dir);
    // One unreadable input fails the whole profile with exit code 1, even though song.wav reads
    // well.
    EXPECT_EQ (damaged.exitCode, 1);
    EXPECT_TRUE (damaged.err.contains ("cut.wav: ")) << damaged.err;
    EXPECT_TRUE (damaged.err.contains ("no profile written")) << damaged.err;
    EXPECT_FALSE (f.dir.getChildFile ("both.json").exists());

    const auto future = f.dir.getChildFile ("future.json");
    // The rewrite relies on the saved profile spelling the field exactly as "version": 1; the copy
    // then claims a newer format.
    future.replaceWithText (saved.replace ("\"version\": 1", "\"version\": 9"));
    const auto refused = runCli ({ "analyse", "song.wav", "--reference", "future.json" }, f.dir);
    EXPECT_EQ (refused.exitCode, 1);
    EXPECT_TRUE (refused.err.contains ("--reference future.json: made by a newer version")) << refused.err;
    // The refused reference stops the run before any report is printed.
    EXPECT_TRUE (refused.out.isEmpty());
}
