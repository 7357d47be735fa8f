/*
 * Checks the program's command-line conventions. Each command's help must list every option with
 * its range and default, and --help or -h must give the same text wherever it stands. The tests
 * also cover -q against -v, global options placed before the command, and the rule that messages
 * about written files go to standard error so standard output holds results alone. Each test makes
 * its own folder and compares runs that should print the same thing.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

TEST (CliConventions, EveryOptionIsExplainedWithItsRangeAndDefault)
{
    const auto dir = freshDir ("help");

    struct Expected
    {
        const char* command;
        // Fragments only, so wording around them may change while each option, range and default
        // stays required.
        juce::StringArray lines; // each appears in the command's help
    };
    const Expected cases[] = {
        { "analyse",
          { "--files-from LIST", "--target T", "(default mix)", "--json", "--jsonl", "--csv", "-j, --jobs N",
            "1 to 1024 (default: the number of cores", "-q, --quiet", "-v, --verbose", "--plot OUT.png" } },
        { "render",
          { "--mud P", "0 to 100 % (default 0)", "--focus P", "(default 50)", "--mix P", "(default 100)",
            "--output-gain DB", "-24 to 12 dB (default 0)", "--apply-suggestion", "--format F",
            "wav, aiff, flac, ogg, opus, mp3, w64, rf64, caf", "--bits B", "16, 24 or 32f", "--force" } },
        { "snapshot", { "--target T", "--force", "880 x 560" } },
        { "plot", { "--target T", "--width W", "640 to 7680 (default 1600)", "--height H", "--force" } },
        { "demo", { "--seconds S", "1 to 600 s (default 8)", "--format F", "--bits B" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto help = runCli ({ "help", c.command }, dir);
        EXPECT_EQ (help.exitCode, 0);
        // The help text must open with the usage line naming this command.
        EXPECT_TRUE (help.out.startsWith (juce::String ("Usage: velmora-tessaly-cli ") + c.command)) << help.out;
        for (const auto& line : c.lines)
            EXPECT_TRUE (help.out.contains (line)) << line << "\n" << help.out;

        // The same text after the command, wherever --help stands.
        EXPECT_EQ (runCli ({ c.command, "--help" }, dir).out, help.out);
        // Even after a file name, -h prints help instead of doing the command's work.
        EXPECT_EQ (runCli ({ c.command, "x.wav", "-h" }, dir).out, help.out);
    }

    const auto general = runCli ({ "help" }, dir);
    // The general help names each command followed by a space, so a name that is only a prefix of
    // a longer word does not count.
    for (const auto& c : cases)
        EXPECT_TRUE (general.out.contains (juce::String ("velmora-tessaly-cli ") + c.command + " ")) << general.out;
    // An unknown help topic is a usage error, and usage errors exit with 2.
    EXPECT_EQ (runCli ({ "help", "frobnicate" }, dir).exitCode, 2);
    EXPECT_EQ (runCli ({ "--version" }, dir).out,
               juce::String ("velmora-tessaly-cli ") + JucePlugin_VersionString + "\n");
}

TEST (CliConventions, QuietSaysOnlyTheVerdictAndVerboseSaysMore)
{
    const auto dir = freshDir ("verbosity");
    writeAudio (dir.getChildFile ("mix.wav"), bassHeavy (48000.0, 5.0), 48000.0, 24);

    const auto normal = runCli ({ "analyse", "mix.wav" }, dir);
    const auto quiet = runCli ({ "analyse", "-q", "mix.wav" }, dir);
    const auto verbose = runCli ({ "analyse", "--verbose", "mix.wav" }, dir);
    // Naming the same file twice forces batch output; its first line is the verdict line for
    // mix.wav.
    const auto summary = runCli ({ "analyse", "mix.wav", "mix.wav" }, dir);
    ASSERT_EQ (quiet.exitCode, 0);

    // -q: one line, the one a batch gives for the file.
    EXPECT_EQ (quiet.out, juce::StringArray::fromLines (summary.out)[0] + "\n");
    EXPECT_TRUE (normal.out.contains ("  Verdict      ")) << normal.out;
    EXPECT_TRUE (normal.out.contains ("  Loudness     ")) << normal.out;
    // Verbose output adds the container format to what the normal report shows.
    EXPECT_TRUE (verbose.out.contains ("  Format       WAV\n")) << verbose.out;
    // Everything from the Loudness section on must appear unchanged in verbose output.
    EXPECT_TRUE (verbose.out.contains (normal.out.fromFirstOccurrenceOf ("  Loudness", true, false))) << verbose.out;

    // A quiet render says nothing at all; a verbose one names what it wrote.
    const auto render = runCli ({ "render", "-q", "mix.wav", "out.wav", "--apply-suggestion" }, dir);
    EXPECT_EQ (render.exitCode, 0);
    EXPECT_TRUE (render.out.isEmpty() && render.err.isEmpty()) << render.out << render.err;
    // A 16-bit FLAC made from a 24-bit source gets dither, and verbose mode reports format, bits,
    // dither, rate and channel layout on standard error.
    EXPECT_EQ (runCli ({ "render", "-v", "mix.wav", "out.flac", "--bits", "16", "--mud", "20" }, dir).err,
               "Rendered     out.flac (FLAC, 16-bit with TPDF dither, 48000 Hz, stereo)\n");
}

// As flac and FFmpeg: -V is --version; -q, -v and -j may stand before the command; what was
// written is said on standard error, so standard output holds results alone.
TEST (CliConventions, GlobalOptionsGoAnywhereAndMessagesAboutFilesGoToStandardError)
{
    const auto dir = freshDir ("conventions");
    writeAudio (dir.getChildFile ("mix.wav"), bassHeavy (48000.0, 3.0), 48000.0, 24);

    EXPECT_EQ (runCli ({ "-V" }, dir).out, runCli ({ "--version" }, dir).out);
    EXPECT_EQ (runCli ({ "-q", "analyse", "mix.wav" }, dir).out, runCli ({ "analyse", "mix.wav", "-q" }, dir).out);
    EXPECT_EQ (runCli ({ "-v", "-j", "1", "analyse", "mix.wav" }, dir).out,
               runCli ({ "analyse", "mix.wav", "--verbose", "--jobs=1" }, dir).out);
    // A value glued to the short option, as in -j2, is accepted.
    EXPECT_EQ (runCli ({ "-j2", "analyse", "mix.wav", "mix.wav" }, dir).exitCode, 0);
    const auto misplaced = runCli ({ "-j", "2", "render", "mix.wav", "out.wav" }, dir);
    // Global options are checked against the command: -j before render is a usage error with exit
    // 2.
    EXPECT_EQ (misplaced.exitCode, 2);
    EXPECT_TRUE (misplaced.err.contains ("option --jobs does not apply to render")) << misplaced.err;

    const struct
    {
        juce::StringArray args;
        const char* line;
    } writers[] = {
        { { "render", "mix.wav", "out.wav" }, "Rendered     out.wav" },
        { { "demo", "demo.wav", "--seconds", "1" }, "Wrote        demo.wav" },
        { { "plot", "mix.wav", "plot.png" }, "Saved        plot.png" },
        { { "snapshot", "mix.wav", "shot.png" }, "Saved        shot.png" },
    };
    // Each writing command leaves standard output empty and opens standard error with a verb
    // padded to one column, then the output name.
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.line);
        const auto run = runCli (w.args, dir);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        EXPECT_TRUE (run.err.startsWith (w.line)) << run.err;
    }

    // The analysis is the result; the picture's line is a message.
    const auto both = runCli ({ "analyse", "mix.wav", "--plot", "both.png" }, dir);
    EXPECT_TRUE (both.out.contains ("  Verdict      ")) << both.out;
    EXPECT_FALSE (both.out.contains ("Saved")) << both.out;
    EXPECT_TRUE (both.err.startsWith ("Saved        both.png")) << both.err;
    // An existing picture stops the run before any work, saying why.
    const auto existing = runCli ({ "analyse", "mix.wav", "--plot", "both.png" }, dir);
    // The first --plot run created both.png, so this run is refused as an input error (exit 1),
    // not a usage error.
    EXPECT_EQ (existing.exitCode, 1);
    EXPECT_TRUE (existing.out.isEmpty()) << existing.out;
    EXPECT_EQ (existing.err, "velmora-tessaly-cli: both.png: already exists (use --force to replace it)\n");

    // Each command's help speaks of that command alone.
    const auto demo = runCli ({ "help", "demo" }, dir).out;
    EXPECT_FALSE (demo.contains ("input")) << demo; // it reads none
    // demo's help lists the bit-depth choices with their default.
    EXPECT_TRUE (demo.contains ("16, 24 or 32f (default 24)")) << demo;
    // Only analyse produces verdict lines, so no other command's help may mention them.
    for (const char* command : { "render", "snapshot", "plot", "demo" })
        EXPECT_FALSE (runCli ({ "help", command }, dir).out.contains ("verdict line")) << command;
}
