/*
 * Runs the render command as a separate process and checks what it writes. With default settings
 * every supported format comes back as it went in, FLAC holds the same samples as WAV, and a full
 * mud cut lands at -15 dB from the first milliseconds. --apply-suggestion must match what a
 * processor run inside the test applies, and output paths that name the input, an existing file, a
 * missing folder or a directory are refused. A last test spawns the CLI directly, interrupts it
 * mid-write with SIGINT and checks that neither the output nor its temporary file remains.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

// The spawned CLI inherits the test's environment through this.
extern char** environ;

using namespace cli_test;

namespace
{
// One input for the identity test: its name, whose extension picks the container, and the rate,
// depth and channel count it is written with.
struct FormatCase
{
    const char* fileName;
    double sampleRate;
    int bits;
    int channels;
};

// Every encoding the tool writes back, at the edges of the rate range, mono and stereo.
const FormatCase formatCases[] = {
    { "s16.wav", 44100.0, 16, 2 },  { "s24.wav", 48000.0, 24, 2 },  { "f32.wav", 96000.0, 32, 2 },
    { "m8.wav", 22050.0, 8, 1 },    { "m16.aiff", 22050.0, 16, 1 }, { "s24.aif", 192000.0, 24, 2 },
    { "s16.flac", 44100.0, 16, 2 }, { "m24.flac", 88200.0, 24, 1 },
};

// Low content in the first 50 ms shows any shelf left over from the chain's start values;
// peaks near full scale, negative ones included, show any rounding at the format's edge.
juce::AudioBuffer<float> identityProbe (double rate, int channels)
{
    auto b = sines (rate, 1.0, { { 40.0, 0.45 }, { 250.0, 0.3 }, { 3000.0, 0.2 } }, channels, 0.04);
    // Only channel 0 gets the two peaks, placed next to each other so the largest negative and
    // positive values meet in a single step.
    b.setSample (0, 100, -1.0f);
    b.setSample (0, 101, 0.99997f);
    return b;
}
} // namespace

TEST (CliRender, DefaultsGiveBackTheInputInEveryFormat)
{
    const auto dir = freshDir ("render-identity");
    for (const auto& c : formatCases)
    {
        SCOPED_TRACE (c.fileName);
        const auto in = dir.getChildFile (c.fileName);
        writeAudio (in, identityProbe (c.sampleRate, c.channels), c.sampleRate, c.bits);
        const juce::String outName = juce::String ("out-") + c.fileName;

        // Only input and output names, so every processing setting stays at its default.
        const auto run = runCli ({ "render", c.fileName, outName }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto input = readAudio (in);
        const auto output = readAudio (dir.getChildFile (outName));
        EXPECT_EQ (output.sampleRate, input.sampleRate);
        EXPECT_EQ (output.bits, input.bits);
        EXPECT_EQ (output.isFloat, input.isFloat);
        ASSERT_EQ (output.samples.getNumChannels(), input.samples.getNumChannels());
        ASSERT_EQ (output.samples.getNumSamples(), input.samples.getNumSamples());

        // Integer formats come back bit for bit; float keeps the chain's own rounding,
        // far below what a 24-bit file could resolve.
        const float tolerance = input.isFloat ? 1.0e-7f : 0.0f;
        // Largest absolute difference over every channel and sample, so a single changed sample
        // fails the format.
        float worst = 0.0f;
        for (int ch = 0; ch < input.samples.getNumChannels(); ++ch)
            for (int i = 0; i < input.samples.getNumSamples(); ++i)
                worst =
                    juce::jmax (worst, std::abs (output.samples.getSample (ch, i) - input.samples.getSample (ch, i)));
        EXPECT_LE (worst, tolerance);
    }
}

TEST (CliRender, FlacOutputHoldsExactlyWhatTheWavOutputHolds)
{
    const auto dir = freshDir ("render-flac");
    // Each pass rewrites in.wav at this depth and renders it to both containers.
    for (const int bits : { 16, 24 })
    {
        SCOPED_TRACE (bits);
        writeAudio (dir.getChildFile ("in.wav"), bassHeavy (48000.0, 3.0), 48000.0, bits);
        // --force because the second pass writes over the outputs of the first.
        const juce::StringArray settings { "--mud", "70", "--tightness", "40", "--output-gain", "-3", "--force" };

        auto toWav = juce::StringArray { "render", "in.wav", "out.wav" };
        auto toFlac = juce::StringArray { "render", "in.wav", "out.flac" };
        toWav.addArray (settings);
        toFlac.addArray (settings);
        ASSERT_EQ (runCli (toWav, dir).exitCode, 0);
        const auto flacRun = runCli (toFlac, dir);
        ASSERT_EQ (flacRun.exitCode, 0) << flacRun.err;
        // Standard error holds only this one line.
        EXPECT_EQ (flacRun.err, "Rendered     out.flac\n");

        // Lossless: the same integers, whichever container holds them.
        const auto wav = readAudio (dir.getChildFile ("out.wav"));
        const auto flac = readAudio (dir.getChildFile ("out.flac"));
        EXPECT_EQ (flac.bits, bits);
        EXPECT_EQ (flac.sampleRate, wav.sampleRate);
        ASSERT_EQ (flac.samples.getNumChannels(), wav.samples.getNumChannels());
        ASSERT_EQ (flac.samples.getNumSamples(), wav.samples.getNumSamples());
        // memcmp compares the decoded floats bit for bit, so even a difference in the lowest bit
        // fails.
        for (int ch = 0; ch < wav.samples.getNumChannels(); ++ch)
            EXPECT_EQ (std::memcmp (flac.samples.getReadPointer (ch), wav.samples.getReadPointer (ch),
                                    sizeof (float) * (size_t) wav.samples.getNumSamples()),
                       0)
                << "channel " << ch;

        // Read as input, the FLAC file analyses as the WAV file does.
        const auto fromWav = runCli ({ "analyse", "out.wav" }, dir);
        const auto fromFlac = runCli ({ "analyse", "out.flac" }, dir);
        ASSERT_EQ (fromFlac.exitCode, 0) << fromFlac.err;
        // Everything after the first line must match; the first line is left out, since the two
        // runs name different files.
        EXPECT_EQ (fromFlac.out.fromFirstOccurrenceOf ("\n", false, false),
                   fromWav.out.fromFirstOccurrenceOf ("\n", false, false));
    }
}

TEST (CliRender, FullMudCutsA250HzSineBy15dBFromTheFirstMilliseconds)
{
    const auto dir = freshDir ("render-mud");
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        // One second of a 250 Hz sine at half amplitude, written at each of the three rates.
        writeAudio (dir.getChildFile ("sine.wav"), sines (rate, 1.0, { { 250.0, 0.5 } }, 2), rate, 24);
        const auto run = runCli ({ "render", "sine.wav", "cut.wav", "--mud", "100", "--force" }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        const auto in = readAudio (dir.getChildFile ("sine.wav")).samples;
        const auto out = readAudio (dir.getChildFile ("cut.wav")).samples;
        const int n = in.getNumSamples();
        for (int ch = 0; ch < 2; ++ch)
        {
            // The second half of the output against the same span of the input, well after any
            // settling.
            const double settled = juce::Decibels::gainToDecibels (rms (out, ch, n / 2, n) / rms (in, ch, n / 2, n));
            EXPECT_NEAR (settled, -15.0, 0.1);

            // No ramp from the chain's start values: 20 to 50 ms in, the cut is already there.
            const double early =
                juce::Decibels::gainToDecibels (rms (out, ch, (int) (0.02 * rate), (int) (0.05 * rate))
                                                / rms (in, ch, (int) (0.02 * rate), (int) (0.05 * rate)));
            EXPECT_NEAR (early, -15.0, 0.5);
        }
    }
}

TEST (CliRender, ApplySuggestionDoesWhatApplyDoesAndSaysSo)
{
    const auto dir = freshDir ("render-apply");
    const auto in = dir.getChildFile ("bass.wav");
    writeAudio (in, bassHeavy (48000.0, 5.0), 48000.0, 24);

    const auto run = runCli ({ "render", "bass.wav", "out.wav", "--apply-suggestion", "--target", "bass" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    // A processor driven by the test on the same file and target, giving what the CLI's render
    // should have applied.
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    Analysis whole;
    // editorAnalyses also fills whole, whose result is compared with the CLI's report below.
    const auto analyses = editorAnalyses (processor, in, Velmora::TargetMode::Bass, {}, &whole);
    ASSERT_FALSE (analyses.empty());
    // Applying here and then polling the engine gives the text of the applied change, which the
    // CLI's Applied line must repeat word for word.
    processor.getEngine().apply();
    const auto applied = processor.getEngine().poll().appliedChange.text;
    ASSERT_TRUE (applied.isNotEmpty());

    const auto lines = juce::StringArray::fromLines (run.out);
    EXPECT_TRUE (lines.contains ("Applied      " + applied)) << run.out;
    const auto& r = whole.result;
    // The Resonance line appears exactly when the analysis reports a resonance.
    EXPECT_EQ (r.hasResonance, run.out.contains ("Resonance    cut "));

    // The mud value is printed with one decimal place, as juce::String (value, 1) formats it.
    EXPECT_TRUE (run.out.contains ("mud " + juce::String (r.suggestion.mud, 1) + " %")) << run.out;
    EXPECT_GT (processor.getEngineParameters().get (Velmora::Param::tightness), 0.0f);

    // The applied tightness must show in the file: less energy below 120 Hz.
    const auto before = readAudio (in).samples;
    const auto after = readAudio (dir.getChildFile ("out.wav")).samples;
    const int n = before.getNumSamples();
    // An amplitude bound of 0.8 is about -1.9 dB, measured over the second half of channel 0.
    EXPECT_LT (rms (after, 0, n / 2, n), rms (before, 0, n / 2, n) * 0.8);
}

TEST (CliRender, NeverWritesOverItsInputOrAnExistingFileWithoutForce)
{
    const auto dir = freshDir ("render-paths");
    const auto in = dir.getChildFile ("in.wav");
    writeAudio (in, sines (44100.0, 0.5, { { 250.0, 0.5 } }), 44100.0, 16);
    const auto inBytes = fileBytes (in);

    // A relative link, resolved inside dir, so soft.wav points at in.wav.
    ASSERT_EQ (symlink ("in.wav", dir.getChildFile ("soft.wav").getFullPathName().toRawUTF8()), 0);
    // A hard link shares in.wav's data, so it is the input even though its path differs.
    ASSERT_EQ (link (in.getFullPathName().toRawUTF8(), dir.getChildFile ("hard.wav").getFullPathName().toRawUTF8()), 0);
    const auto existing = dir.getChildFile ("existing.wav");
    existing.replaceWithText ("keep me");

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Each case must fail with its exit code and a single line on standard error holding its
    // message.
    const Case cases[] = {
        { { "render", "in.wav", "in.wav", "--force" }, 1, "in.wav: is the input file" },
        { { "render", "in.wav", "./sub/../in.wav", "--force" }, 1, "is the input file" },
        { { "render", "in.wav", "soft.wav", "--force" }, 1, "soft.wav: is the input file" },
        { { "render", "in.wav", "hard.wav", "--force" }, 1, "hard.wav: is the input file" },
        { { "render", "in.wav", "existing.wav" }, 1, "existing.wav: already exists (use --force to replace it)" },
        { { "render", "in.wav", "missing/out.wav" }, 1, "does not exist" },
        { { "render", "in.wav", "." + juce::String ("/") + "dirout.wav", "--force" }, 1, "is a directory" },
    };
    // Made before the loop, so ./sub/../in.wav resolves through a real folder and dirout.wav is a
    // folder rather than a file.
    dir.getChildFile ("sub").createDirectory();
    dir.getChildFile ("dirout.wav").createDirectory();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto run = runCli (c.args, dir);
        EXPECT_EQ (run.exitCode, c.exitCode);
        EXPECT_TRUE (run.err.contains (c.message)) << run.err;
        // Exactly one line of error once trailing newlines are trimmed.
        EXPECT_EQ (juce::StringArray::fromLines (run.err.trimEnd()).size(), 1) << run.err;
        // After every case the input and the existing file keep their bytes.
        EXPECT_EQ (fileBytes (in), inBytes);
        EXPECT_EQ (existing.loadFileAsString(), "keep me");
    }

    const auto forced = runCli ({ "render", "in.wav", "existing.wav", "--force" }, dir);
    EXPECT_EQ (forced.exitCode, 0) << forced.err;
    // Half a second at 44100 Hz is 22050 samples: the forced render replaced the text with the
    // whole input.
    EXPECT_EQ (readAudio (existing).samples.getNumSamples(), 22050);
    EXPECT_EQ (fileBytes (in), inBytes);

    // Nothing half-written is left beside the outputs.
    for (const auto& f :
         dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        EXPECT_FALSE (f.getFileName().contains ("partial")) << f.getFileName();
}

TEST (CliRender, AnInterruptedRenderLeavesNoOutputBehind)
{
    const auto dir = freshDir ("render-interrupt");
    // Two minutes of audio gives the render time to be caught while it is still writing.
    writeAudio (dir.getChildFile ("long.wav"), sines (48000.0, 120.0, { { 60.0, 0.3 } }), 48000.0, 16);

    const std::string program = VELMORA_CLI_PATH;
    const std::string cwd = dir.getFullPathName().toStdString();
    const char* argv[] = { program.c_str(), "render", "long.wav", "out.wav", "--mud", "50", nullptr };
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The CLI resolves its relative file names from dir, so the child starts there.
    posix_spawn_file_actions_addchdir_np (&actions, cwd.c_str());
    pid_t pid = 0;
    // posix_spawn rather than runCli, so the test holds the pid and can signal the render while it
    // runs.
    ASSERT_EQ (posix_spawn (&pid, argv[0], &actions, nullptr, const_cast<char**> (argv), environ), 0);
    posix_spawn_file_actions_destroy (&actions);

    // Wait until the temporary file has audio in it, then interrupt.
    const auto started = juce::Time::getMillisecondCounter();
    bool writing = false;
    // Polls every 2 ms, for up to 20 seconds, for a hidden file with partial in its name that has
    // grown past 100000 bytes.
    while (! writing && juce::Time::getMillisecondCounter() - started < 20000)
    {
        for (const auto& f : dir.findChildFiles (juce::File::findFiles, false, ".*partial*"))
            writing = writing || f.getSize() > 100000;
        if (! writing)
            juce::Thread::sleep (2);
    }
    // The signal is sent and the child reaped before any assertion, so a failed check cannot leave
    // the process running.
    kill (pid, SIGINT);
    int status = 0;
    waitpid (pid, &status, 0);

    ASSERT_TRUE (writing) << "the render finished or never started writing";
    // The CLI must end by the signal itself rather than exit with a code.
    EXPECT_TRUE (WIFSIGNALED (status));
    EXPECT_FALSE (dir.getChildFile ("out.wav").exists());
    // No hidden file of any name is left, so the temporary file was removed too.
    EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
}
