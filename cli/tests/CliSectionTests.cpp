/*
 * Checks the --from, --to and --at options of analyse, render and snapshot. Each is run on a
 * section of a longer file and compared with the same command on a separate file cut at the same
 * samples. A second test runs malformed times and times outside the file, and checks that each is
 * refused with one line naming the reason. A last test checks that --at switches a render to the
 * suggestion at one exact sample without a jump in the waveform. The helpers here run JSON
 * reports, compare renders bit for bit, measure the largest step between samples, and strip
 * position fields from a verdict.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>

using namespace cli_test;

namespace
{
constexpr double rate = 48000.0;

// Runs the CLI with JSON output and returns the report of its first file; a failed run or parse is
// recorded, but something is still returned.
juce::var jsonReport (const juce::File& dir, const juce::StringArray& args)
{
    const auto run = runCli (args, dir);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    EXPECT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    return doc["files"][0];
}

/** Whether two renders hold the same samples; says where they first differ. */
::testing::AssertionResult sameSamples (const juce::File& a, const juce::File& b)
{
    const auto x = readAudio (a).samples, y = readAudio (b).samples;
    if (x.getNumSamples() != y.getNumSamples())
        return ::testing::AssertionFailure() << x.getNumSamples() << " vs " << y.getNumSamples() << " samples";
    for (int ch = 0; ch < x.getNumChannels(); ++ch)
        for (int i = 0; i < x.getNumSamples(); ++i)
            if (std::bit_cast<std::uint32_t> (x.getSample (ch, i))
                != std::bit_cast<std::uint32_t> (y.getSample (ch, i)))
                return ::testing::AssertionFailure() << "differ at sample " << i << " of channel " << ch;
    return ::testing::AssertionSuccess();
}

// Largest jump between neighbouring samples within [start, end) on any channel; a click at a
// switch shows as a jump larger than the music makes.
double largestStep (const juce::AudioBuffer<float>& b, int start, int end)
{
    double step = 0.0;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = start + 1; i < end; ++i)
            step = juce::jmax (step, (double) std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return step;
}

/** A verdict's members apart from where it lies in the file. */
juce::var withoutSpan (const juce::var& verdict)
{
    // The var takes ownership of the new object at once and keeps it alive by reference counting.
    auto* copy = new juce::DynamicObject();
    const juce::var result (copy);
    // Position fields and reason are left out, so only the rest of the verdict is compared.
    const juce::StringArray span { "startSample", "endSample", "startSeconds", "endSeconds", "reason" };
    for (const auto& member : verdict.getDynamicObject()->getProperties())
        if (! span.contains (member.name.toString()))
            copy->setProperty (member.name, member.value);
    return result;
}
} // namespace

TEST (CliSection, WorksAsOnTheFileCutThere)
{
    const auto dir = freshDir ("section");
    const auto song = bassHeavy (rate, 12.0);
    writeAudio (dir.getChildFile ("song.wav"), song, rate, 24);
    // At 48 kHz the section is samples 144000 to 456000, 312000 samples long.
    const int start = (int) (3.0 * rate), end = (int) (9.5 * rate);
    juce::AudioBuffer<float> cut (2, end - start);
    for (int ch = 0; ch < 2; ++ch)
        cut.copyFrom (ch, 0, song, ch, start, end - start);
    writeAudio (dir.getChildFile ("cut.wav"), cut, rate, 24);

    // The cut file analysed whole is what the section must reproduce.
    const auto whole = jsonReport (dir, { "analyse", "--json", "cut.wav" });
    // Plain seconds and minutes:seconds name the same moments.
    for (const auto& [from, to] : { std::pair { "3", "9.5" }, std::pair { "0:03", "0:09.500" } })
    {
        SCOPED_TRACE (juce::String (from) + " to " + to);
        const auto part = jsonReport (dir, { "analyse", "--json", "song.wav", "--from", from, "--to", to });
        EXPECT_EQ ((juce::int64) part["section"]["startSample"], start);
        EXPECT_EQ ((juce::int64) part["section"]["endSample"], end);
        // lengthSamples stays the whole song's 576000 samples, not the section's length.
        EXPECT_EQ ((juce::int64) part["lengthSamples"], song.getNumSamples());

        // Apart from where it lies, the section's verdict serialises to the same JSON as the
        // cut's.
        EXPECT_EQ (juce::JSON::toString (withoutSpan (part["verdict"])),
                   juce::JSON::toString (withoutSpan (whole["verdict"])));
        EXPECT_EQ ((juce::int64) part["verdict"]["startSample"], start);
        EXPECT_EQ ((juce::int64) part["verdict"]["endSample"], end);

        // The timeline too, at the file's times.
        ASSERT_EQ (part["analyses"].size(), whole["analyses"].size());
        for (int i = 0; i < whole["analyses"].size(); ++i)
        {
            // Each timeline entry lies start samples later in the song than in the cut.
            EXPECT_EQ ((juce::int64) part["analyses"][i]["startSample"],
                       (juce::int64) whole["analyses"][i]["startSample"] + start);
            EXPECT_EQ (part["analyses"][i]["summary"].toString(), whole["analyses"][i]["summary"].toString());
        }
        EXPECT_EQ ((int) part["verdictAgreement"], (int) whole["verdictAgreement"]);
        // Loudness matches the cut's exactly.
        EXPECT_EQ (juce::JSON::toString (part["loudness"]), juce::JSON::toString (whole["loudness"]));
    }

    // Renders: given settings, the suggestion, and the suggestion from a moment on.
    const juce::StringArray renders[][2] = {
        { { "--mud", "60", "--focus", "80" }, { "--mud", "60", "--focus", "80" } },
        { { "--apply-suggestion" }, { "--apply-suggestion" } },
        { { "--apply-suggestion", "--at", "5" }, { "--apply-suggestion", "--at", "2" } },
    };
    for (const auto& r : renders)
    {
        SCOPED_TRACE (r[0].joinIntoString (" "));
        // 32-bit float output, so no integer rounding can hide a difference from the bit-for-bit
        // comparison.
        juce::StringArray a { "render", "song.wav", "a.wav", "--from", "3", "--to", "9.5", "--bits", "32f", "--force" };
        juce::StringArray b { "render", "cut.wav", "b.wav", "--bits", "32f", "--force" };
        a.addArray (r[0]);
        b.addArray (r[1]);
        ASSERT_EQ (runCli (a, dir).exitCode, 0);
        ASSERT_EQ (runCli (b, dir).exitCode, 0);
        EXPECT_TRUE (sameSamples (dir.getChildFile ("a.wav"), dir.getChildFile ("b.wav")));
    }

    // Snapshots of the section and of the cut must not differ in a single pixel.
    ASSERT_EQ (runCli ({ "snapshot", "song.wav", "a.png", "--from", "3", "--to", "9.5" }, dir).exitCode, 0);
    ASSERT_EQ (runCli ({ "snapshot", "cut.wav", "b.png" }, dir).exitCode, 0);
    EXPECT_EQ (differingShare (juce::ImageFileFormat::loadFrom (dir.getChildFile ("a.png")),
                               juce::ImageFileFormat::loadFrom (dir.getChildFile ("b.png"))),
               0.0);
}

TEST (CliSection, WrongTimesAreRefusedWithTheReason)
{
    const auto dir = freshDir ("section-errors");
    writeAudio (dir.getChildFile ("song.wav"), bassHeavy (rate, 6.0), rate, 16);

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 2 marks times that are malformed or contradict each other; 1 marks times that fail
    // only against this 6-second file.
    const Case cases[] = {
        { { "analyse", "song.wav", "--from", "-1" }, 2, "--from must be 0 or later (got -1)" },
        { { "analyse", "song.wav", "--to", "soon" }, 2, "--to must be a time in seconds (like 75.5) or minutes" },
        { { "analyse", "song.wav", "--from", "1:5" }, 2, "--from must be a time in seconds" },
        { { "analyse", "song.wav", "--from", "0:60" }, 2, "--from must be a time in seconds" },
        { { "analyse", "song.wav", "--from", "4", "--to", "2" }, 2, "--from must come before --to (got 4 and 2)" },
        { { "analyse", "song.wav", "--to", "0" }, 2, "--to must be later than 0 (got 0)" },
        { { "analyse", "song.wav", "--to", "7" }, 1, "song.wav: --to 7.00 s is past its end (it lasts 6.00 s)" },
        { { "analyse", "song.wav", "--from", "0:06" }, 1, "song.wav: --from 6.00 s is past its end (it lasts 6.00 s)" },
        { { "snapshot", "song.wav", "s.png", "--from", "3", "--to", "3" }, 2, "--from must come before --to" },
        { { "render", "song.wav", "o.wav", "--to", "9" }, 1, "song.wav: --to 9.00 s is past its end" },
        { { "render", "song.wav", "o.wav", "--at", "2" },
          2,
          "--at says when to apply the suggestion; give "
          "--apply-suggestion with it" },
        { { "render", "song.wav", "o.wav", "--apply-suggestion", "--at", "6" },
          1,
          "song.wav: --at 6.00 s is past its end (it lasts 6.00 s)" },
        { { "render", "song.wav", "o.wav", "--apply-suggestion", "--from", "2", "--at", "1" },
          2,
          "--at must not come before --from (got 1 and 2)" },
        { { "render", "song.wav", "o.wav", "--apply-suggestion", "--to", "3", "--at", "3" },
          2,
          "--at must come before --to (got 3 and 3)" },
        { { "render", "song.wav", "o.wav", "--apply-suggestion", "--from", "5.995" },
          1,
          "song.wav: --from to --to is too short to analyse (needs at least 512 samples)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" "));
        const auto run = runCli (c.args, dir);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
        // No case gets far enough to create o.wav.
        EXPECT_FALSE (dir.getChildFile ("o.wav").exists());
    }

    // Standard input tells its length only at its end.
    const auto piped =
        runProgram ("sh", { "-c", juce::String ("'") + VELMORA_CLI_PATH + "' analyse - --to 8 < song.wav" }, dir);
    EXPECT_EQ (piped.exitCode, 1);
    EXPECT_TRUE (piped.err.contains ("standard input: --to 8.00 s is past its end (it lasts 6.00 s)")) << piped.err;
}

TEST (CliApplyAt, TheSuggestionTakesOverAtTheMomentWithoutAClick)
{
    const auto dir = freshDir ("apply-at");
    writeAudio (dir.getChildFile ("song.wav"), bassHeavy (rate, 10.0), rate, 24);

    // 4.3 s is sample 206400, inside a 512-sample block.
    const auto at =
        runCli ({ "render", "song.wav", "at.wav", "--apply-suggestion", "--at", "4.3", "--bits", "32f" }, dir);
    const auto fromStart = runCli ({ "render", "song.wav", "applied.wav", "--apply-suggestion", "--bits", "32f" }, dir);
    ASSERT_EQ (at.exitCode, 0) << at.err;
    ASSERT_EQ (fromStart.exitCode, 0) << fromStart.err;
    ASSERT_EQ (runCli ({ "render", "song.wav", "plain.wav", "--bits", "32f" }, dir).exitCode, 0);

    // The second line of the from-start run holds the applied change, which the --at run must
    // repeat after its time and sample.
    const auto applied =
        juce::StringArray::fromLines (fromStart.out)[1].fromFirstOccurrenceOf ("Applied      ", false, false);
    ASSERT_TRUE (applied.isNotEmpty()) << fromStart.out;
    EXPECT_TRUE (juce::StringArray::fromLines (at.out).contains ("Applied      at 4.30 s (sample 206400): " + applied))
        << at.out;

    const auto switched = readAudio (dir.getChildFile ("at.wav")).samples;
    const auto plain = readAudio (dir.getChildFile ("plain.wav")).samples;
    const auto suggested = readAudio (dir.getChildFile ("applied.wav")).samples;
    const int moment = 206400, n = switched.getNumSamples();
    ASSERT_EQ (n, plain.getNumSamples());

    // Before: the settings given, to the bit.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < moment; ++i)
            ASSERT_EQ (switched.getSample (ch, i), plain.getSample (ch, i)) << "sample " << i;
    // The change starts there.
    EXPECT_GT (std::abs (switched.getSample (0, moment + 200) - plain.getSample (0, moment + 200)), 1.0e-4);

    // Half a second on, the chain has settled where the suggestion from the start is (the
    // float filters keep a rounding residue near -86 dB; a wrong setting differs by far more).
    double furthest = 0.0;
    // From 24000 samples after the moment to the end, the switched render must stay within 1e-3 of
    // the one with the suggestion from the start.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = moment + (int) (0.5 * rate); i < n; ++i)
            furthest =
                juce::jmax (furthest, (double) std::abs (switched.getSample (ch, i) - suggested.getSample (ch, i)));
    EXPECT_LT (furthest, 1.0e-3);

    // Around the moment, no step larger than the music makes with either setting.
    const int from = moment - (int) (0.05 * rate), to = moment + (int) (0.1 * rate);
    // 5 % of headroom over the larger of the two unswitched renders' largest steps.
    EXPECT_LE (largestStep (switched, from, to),
               1.05 * juce::jmax (largestStep (plain, from, to), largestStep (suggested, from, to)));
}
