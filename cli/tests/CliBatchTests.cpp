/*
 * Tests batch analysis over several files. The fixture writes four audio files that differ in
 * length, rate, channel count and format, and adds a name that is never written. Each test then
 * runs the program on that list inside a per-test folder. jsonReports supplies reference figures
 * from --json, and the summary lines, JSON Lines and CSV output are compared against them index by
 * index, which relies on results coming out in the order the names were given. Further tests read
 * the list from a file or from standard input, and check that a progress line appears only when
 * standard error is a terminal.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
/** Files of different lengths, rates and formats, so that workers finish out of order. */
class CliBatch : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The folder name carries the running test's name, so tests in this fixture do not share
        // files.
        dir = freshDir ("batch-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writeAudio (dir.getChildFile ("long.wav"), bassHeavy (48000.0, 9.0), 48000.0, 24);
        writeAudio (dir.getChildFile ("short.flac"), bassHeavy (44100.0, 1.5), 44100.0, 16);
        writeAudio (dir.getChildFile ("mono.aiff"), bassHeavy (96000.0, 4.0, 1), 96000.0, 24);
        writeAudio (dir.getChildFile ("quiet.wav"), sines (22050.0, 3.0, {}, 2, 0.02), 22050.0, 16);
        // Order matters: missing.wav sits at index 2 and is never written, so every run over this
        // list exits 1, and the -q check below skips lines[2].
        files = { "long.wav", "short.flac", "missing.wav", "mono.aiff", "quiet.wav" };
    }

    // options arrives by value, so the caller's list is untouched. For example, {"-j","1"} with
    // the fixture's names runs "analyse -j 1 long.wav short.flac missing.wav mono.aiff quiet.wav".
    cli_test::Run analyse (juce::StringArray options, const juce::StringArray& names)
    {
        options.insert (0, "analyse");
        options.addArray (names);
        return runCli (options, dir);
    }

    /** What --json says of each file, one object per file. */
    juce::Array<juce::var> jsonReports()
    {
        // Runs on the whole fixture list; the returned array holds one report per name, in the
        // same order as files.
        const auto run = analyse ({ "--json" }, files);
        juce::var doc;
        EXPECT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        return *doc["files"].getArray();
    }

    juce::File dir;
    juce::StringArray files;
};
} // namespace

TEST_F (CliBatch, OneLinePerFileInTheOrderGivenWhateverTheJobs)
{
    const auto reports = jsonReports();
    ASSERT_EQ (reports.size(), files.size());

    // The job count must not change standard output: the lines stay in the order given even though
    // workers finish at different times.
    const auto one = analyse ({ "-j", "1" }, files);
    const auto two = analyse ({ "-j", "2" }, files);
    const auto many = analyse ({ "--jobs=8" }, files);
    // Exit 1 comes from the one unreadable name.
    EXPECT_EQ (one.exitCode, 1);
    EXPECT_EQ (two.out, one.out);
    EXPECT_EQ (many.out, one.out);
    // Standard error holds one line, for the missing file only; the readable files add nothing
    // there.
    EXPECT_EQ (two.err, "velmora-tessaly-cli: missing.wav: no such file\n");

    // trimEnd drops the final newline so fromLines yields no empty last entry. That leaves 5 file
    // lines plus 1 count line, 6 in all.
    const auto lines = juce::StringArray::fromLines (one.out.trimEnd());
    ASSERT_EQ (lines.size(), files.size() + 1) << one.out;
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].toStdString());
        const auto& r = reports[i];
        if (r.hasProperty ("error"))
        {
            // An unreadable file's line is its name, two spaces, "error: " and the same text the
            // JSON gives.
            EXPECT_EQ (lines[i], files[i] + "  error: " + r["error"].toString());
            continue;
        }
        // Verdict, confidence, agreement and loudness, each from the file's own report.
        const auto& v = r["verdict"];
        const auto lufs = (double) r["loudness"]["integratedLufs"];
        // juce::String (x, 1) prints one decimal. The line takes the form name, title (confidence
        // text), agreeing/total analyses, then LUFS, LRA and dBTP.
        EXPECT_EQ (lines[i], files[i] + "  " + v["title"].toString() + " (" + v["confidenceText"].toString() + "), "
                                 + juce::String ((int) r["verdictAgreement"]) + "/"
                                 + juce::String (r["analyses"].size()) + " agree, " + juce::String (lufs, 1)
                                 + " LUFS, LRA " + juce::String ((double) r["loudness"]["loudnessRangeLu"], 1) + " LU, "
                                 + juce::String ((double) r["loudness"]["truePeakDbtp"], 1) + " dBTP");
    }
    // Five names, four read, one not.
    EXPECT_EQ (lines[files.size()], "5 files: 4 analysed, 1 could not be read");

    // With -q only the verdict lines of the files that were read.
    const auto quiet = analyse ({ "-q" }, files);
    // -q drops both the error line for missing.wav (lines[2]) and the closing count line.
    EXPECT_EQ (quiet.out, lines[0] + "\n" + lines[1] + "\n" + lines[3] + "\n" + lines[4] + "\n");
}

TEST_F (CliBatch, JsonLinesAndCsvCarryTheSameFiguresPerFile)
{
    const auto reports = jsonReports();

    // JSON Lines gives one record per file and no count line; the missing file still makes the
    // exit code 1.
    const auto jsonl = analyse ({ "--jsonl", "--target", "kick" }, files);
    EXPECT_EQ (jsonl.exitCode, 1);
    const auto records = juce::StringArray::fromLines (jsonl.out.trimEnd());
    ASSERT_EQ (records.size(), files.size());
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].toStdString());
        juce::var line;
        ASSERT_TRUE (juce::JSON::parse (records[i], line).wasOk()) << records[i];
        // Each line says what made it, so lines from many machines can be pooled.
        EXPECT_EQ (line["tool"].toString(), "velmora-tessaly-cli");
        EXPECT_EQ (line["version"].toString(), JucePlugin_VersionString);
        EXPECT_EQ (line["target"].toString(), "kick");
        EXPECT_EQ (line["targetModeName"].toString(), "Kick");
        EXPECT_EQ (line["file"].toString(), files[i]);
        EXPECT_FALSE (line.hasProperty ("analyses")); // -v adds them
        if (! reports[i].hasProperty ("error"))
        {
            // analysisCount must match the length of the analyses array that --json reports for
            // the same file.
            EXPECT_EQ ((int) line["analysisCount"], reports[i]["analyses"].size());
        }
    }
    // With -v the first record carries the analyses array itself.
    EXPECT_TRUE (juce::JSON::parse (juce::StringArray::fromLines (analyse ({ "--jsonl", "-v" }, { "long.wav" }).out)[0])
                     .hasProperty ("analyses"));

    const auto csv = analyse ({ "--csv" }, files);
    auto rows = juce::StringArray::fromLines (csv.out.trimEnd());
    ASSERT_EQ (rows.size(), files.size() + 1);
    // Passing the quote character keeps a quoted cell that holds a comma in one token.
    const auto header = juce::StringArray::fromTokens (rows[0], ",", "\"");
    // indexOf gives -1 for a header that is absent, and StringArray's operator[] returns an empty
    // string out of range, so a missing column fails the comparison instead of indexing wildly.
    const auto column = [&header] (const char* name) { return header.indexOf (name); };
    for (int i = 0; i < files.size(); ++i)
    {
        SCOPED_TRACE (files[i].toStdString());
        const auto cells = juce::StringArray::fromTokens (rows[i + 1], ",", "\"");
        // Error rows must be as wide as the header too, with the unused cells left empty.
        ASSERT_EQ (cells.size(), header.size()) << rows[i + 1];
        const auto& r = reports[i];
        EXPECT_EQ (cells[column ("file")], files[i]);
        if (r.hasProperty ("error"))
        {
            EXPECT_EQ (cells[column ("status")], "error");
            EXPECT_EQ (cells[column ("error")], r["error"].toString());
            continue;
        }
        EXPECT_EQ (cells[column ("status")], "ok");
        EXPECT_EQ (cells[column ("diagnosisName")], r["verdict"]["diagnosisName"].toString());
        EXPECT_EQ (cells[column ("confidence")].getIntValue(), (int) r["verdict"]["confidence"]);
        EXPECT_EQ (cells[column ("agreement")].getIntValue(), (int) r["verdictAgreement"]);
        // The CSV text must parse back to the same double as the JSON figure, within gtest's
        // four-ULP tolerance.
        EXPECT_DOUBLE_EQ (cells[column ("integratedLufs")].getDoubleValue(), (double) r["loudness"]["integratedLufs"]);
        EXPECT_DOUBLE_EQ (cells[column ("truePeakDbtp")].getDoubleValue(), (double) r["loudness"]["truePeakDbtp"]);
        EXPECT_EQ (cells[column ("channels")].getIntValue(), (int) r["channels"]);
    }
}

TEST_F (CliBatch, FileListsComeFromAFileOrStandardInput)
{
    const auto direct = analyse ({}, files);
    // The trailing blank line in the list must be ignored, or the output would differ from naming
    // the files directly.
    dir.getChildFile ("list.txt").replaceWithText (files.joinIntoString ("\n") + "\n\n");
    EXPECT_EQ (analyse ({ "--files-from", "list.txt" }, {}).out, direct.out);

    // Paths with spaces, one a line; the list on standard input.
    dir.getChildFile ("long.wav").copyFileTo (dir.getChildFile ("with space.wav"));
    // A list of "-" reads names from standard input; sh supplies two names through printf, one of
    // them containing a space.
    const auto piped = runProgram ("sh",
                                   { "-c", juce::String ("printf 'long.wav\\nwith space.wav\\n' | '") + VELMORA_CLI_PATH
                                               + "' analyse -q --files-from -" },
                                   dir);
    const auto lines = juce::StringArray::fromLines (piped.out.trimEnd());
    ASSERT_EQ (lines.size(), 2) << piped.out << piped.err;
    // The copy has the same content as long.wav, so its quiet line must equal long.wav's text
    // after the name, with only the name changed.
    EXPECT_EQ (lines[1], "with space.wav" + lines[0].fromFirstOccurrenceOf ("long.wav", false, false));
}

TEST_F (CliBatch, AProgressLineCoversTheBatchOnATerminalOnly)
{
    // Standard error is attached to a terminal here, which is the only case where progress should
    // be drawn.
    const auto run = runWithStderrOnTerminal ({ "analyse", "long.wav", "short.flac", "quiet.wav" }, dir);
    EXPECT_EQ (run.exitCode, 0);
    // The progress line starts with a carriage return so each update overwrites the last.
    EXPECT_TRUE (run.err.contains ("\ranalysing 3 files [")) << run.err;
    // It ends by returning to the line start and erasing the line (ESC [K), leaving the terminal
    // clean.
    EXPECT_TRUE (run.err.endsWith ("\r\033[K")) << run.err;
    // With standard error not on a terminal, and both files readable, nothing at all is written
    // there.
    EXPECT_TRUE (analyse ({}, { "long.wav", "short.flac" }).err.isEmpty());
}
