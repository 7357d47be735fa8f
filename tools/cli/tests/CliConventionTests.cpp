/*
 * Runs the built command line as a child process and checks its conventions from the outside. Each
 * command's help must name every option with its range and default. The help text must be the same
 * however it is asked for. Quiet, normal and verbose output must differ as promised. Each test
 * works in its own fresh directory and compares the printed text and the exit code.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

TEST (CliConventions, EveryOptionIsExplainedWithItsRangeAndDefault)
{
    const auto dir = freshDir ("help");

    // One command and the fragments its help must contain; each fragment has to appear as one
    // contiguous piece of text somewhere in that help.
    struct Expected
    {
        const char* command;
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
        // SCOPED_TRACE tags every failure in this iteration with the command name, so a failing
        // expectation says which command's help broke.
        SCOPED_TRACE (c.command);
        const auto help = runCli ({ "help", c.command }, dir);
        EXPECT_EQ (help.exitCode, 0);
        // The help must open with the usage line of the command it was asked about, not with the
        // general usage.
        EXPECT_TRUE (help.out.startsWith (juce::String ("Usage: velmora-tessaly-cli ") + c.command)) << help.out;
        for (const auto& line : c.lines)
            EXPECT_TRUE (help.out.contains (line)) << line << "\n" << help.out;

        // The same text after the command, wherever --help stands.
        EXPECT_EQ (runCli ({ c.command, "--help" }, dir).out, help.out);
        // An -h placed after a file argument still prints the help and nothing else, even though
        // x.wav does not exist in dir.
        EXPECT_EQ (runCli ({ c.command, "x.wav", "-h" }, dir).out, help.out);
    }

    // The general help must list each command as "velmora-tessaly-cli <command> ", where the
    // trailing space keeps a command name from matching only as the prefix of a longer word.
    const auto general = runCli ({ "help" }, dir);
    for (const auto& c : cases)
        EXPECT_TRUE (general.out.contains (juce::String ("velmora-tessaly-cli ") + c.command + " ")) << general.out;
    // Asking help about an unknown command is a usage error, with exit code 2.
    EXPECT_EQ (runCli ({ "help", "frobnicate" }, dir).exitCode, 2);
    // The version output is the program name, the JucePlugin_VersionString macro the build
    // defines, and a newline.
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
    // Naming the same file twice makes the run a batch, and the batch's first output line is the
    // per-file summary line that -q must reproduce exactly.
    const auto summary = runCli ({ "analyse", "mix.wav", "mix.wav" }, dir);
    ASSERT_EQ (quiet.exitCode, 0);

    // -q: one line, the one a batch gives for the file.
    EXPECT_EQ (quiet.out, juce::StringArray::fromLines (summary.out)[0] + "\n");
    // Normal output has labelled rows padded to a fixed column, and the leading spaces and the
    // padding are part of the match.
    EXPECT_TRUE (normal.out.contains ("  Verdict      ")) << normal.out;
    EXPECT_TRUE (normal.out.contains ("  Loudness     ")) << normal.out;
    EXPECT_TRUE (verbose.out.contains ("  Format       WAV\n")) << verbose.out;
    // Verbose output keeps everything normal output prints from the Loudness row on, and adds rows
    // such as Format.
    EXPECT_TRUE (verbose.out.contains (normal.out.fromFirstOccurrenceOf ("  Loudness", true, false))) << verbose.out;

    // A quiet render says nothing at all; a verbose one names what it wrote.
    const auto render = runCli ({ "render", "-q", "mix.wav", "out.wav", "--apply-suggestion" }, dir);
    EXPECT_EQ (render.exitCode, 0);
    // With -q, a successful render must leave both stdout and stderr empty.
    EXPECT_TRUE (render.out.isEmpty() && render.err.isEmpty()) << render.out << render.err;
    // At 16 bits the CLI reports TPDF dither. The expected line pins the format name, bit depth,
    // rate and channel layout taken from the 48 kHz stereo source.
    EXPECT_EQ (runCli ({ "render", "-v", "mix.wav", "out.flac", "--bits", "16", "--mud", "20" }, dir).out,
               "Rendered     out.flac (FLAC, 16-bit with TPDF dither, 48000 Hz, stereo)\n");
}
