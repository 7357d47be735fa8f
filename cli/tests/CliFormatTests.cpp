/*
 * Tests the program's reading and writing across containers and codecs. The fixture writes a 3 s
 * stereo 24-bit source at 48 kHz, and FFmpeg, sox and ffprobe, run through sh in the same folder,
 * make inputs from it and inspect outputs. The tests cover format detection from content, reading
 * to the last sample (including standard input whose header gives no usable length), streaming
 * output that FFmpeg reads back sample for sample, copying of tags and broadcast-extension fields,
 * when 16-bit output gets dither, and how write failures are reported.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cli_test;

namespace
{
// 48000 Hz times 3 s is 144000 samples per channel; every length check compares against this.
constexpr int sourceLength = 48000 * 3;

/** A 3 s stereo 24-bit source at 48 kHz, and the shell to run pipelines beside it. */
class CliFormats : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = freshDir ("formats-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writeAudio (dir.getChildFile ("source.wav"), bassHeavy (48000.0, 3.0), 48000.0, 24);
    }

    // Runs a pipeline in the fixture's folder; a pipeline's exit code is that of its last command.
    cli_test::Run shell (const juce::String& command) { return runProgram ("sh", { "-c", command }, dir); }

    // Single quotes keep a path containing spaces as one shell word.
    juce::String cli() const { return juce::String ("'") + VELMORA_CLI_PATH + "'"; }

    // Returns the one file's report from --json, failing the test if the run or the parse fails.
    juce::var analyse (const juce::String& name)
    {
        const auto run = runCli ({ "analyse", "--json", name }, dir);
        EXPECT_EQ (run.exitCode, 0) << run.err;
        juce::var doc;
        EXPECT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        return doc["files"][0];
    }

    juce::File dir;
};

struct InputCase
{
    const char* file;
    const char* ffmpegArgs; // how FFmpeg makes it from source.wav
    const char* format;     // what the tool reports
    const char* bitDepth;
    bool lossless; // holds the source's samples: measures as the source does
};

// 16-bit AIFF counts as lossy here because it drops the source's 24-bit precision, so its loudness
// need not match.
const InputCase inputCases[] = {
    { "a.flac", "", "FLAC", "24-bit", true },
    { "named-wrong.wav", "-f flac", "FLAC", "24-bit", true }, // the content decides, not the name
    { "a.rf64", "-f wav -rf64 always -c:a pcm_s24le", "RF64", "24-bit", true },
    { "a.w64", "-c:a pcm_f32le", "W64", "32-bit float", true },
    { "a.aiff", "-c:a pcm_s16be", "AIFF", "16-bit", false },
    { "a.caf", "-c:a pcm_s24le", "CAF", "24-bit", true },
    { "a.ogg", "-c:a libvorbis", "Ogg", "Ogg Vorbis", false },
    { "a.opus", "-c:a libopus", "Ogg", "Opus", false },
    { "a.mp3", "-c:a libmp3lame", "MPEG", "MP3", false },
};
} // namespace

TEST_F (CliFormats, ReadsEveryFormatFromItsContentToItsLastSample)
{
    const auto source = analyse ("source.wav");
    for (const auto& c : inputCases)
    {
        SCOPED_TRACE (c.file);
        // -y lets FFmpeg overwrite, and extra arguments such as "-f flac" set the content
        // regardless of the file name.
        const auto made =
            shell ("ffmpeg -loglevel error -y -i source.wav " + juce::String (c.ffmpegArgs) + " " + c.file);
        ASSERT_EQ (made.exitCode, 0) << made.err;

        const auto report = analyse (c.file);
        EXPECT_EQ (report["format"].toString(), c.format);
        EXPECT_EQ (report["bitDepth"].toString(), c.bitDepth);
        // Lossy codecs must also decode to exactly the source length, with no padding or missing
        // samples.
        EXPECT_EQ ((int) report["lengthSamples"], sourceLength);
        EXPECT_GE (report["analyses"].size(), 1);
        if (c.lossless)
        {
            // Comparing the JSON text requires every loudness figure to be identical, not merely
            // close.
            EXPECT_EQ (juce::JSON::toString (report["loudness"]), juce::JSON::toString (source["loudness"]));
        }
    }
}

TEST_F (CliFormats, StandardInputIsReadToItsEndWhateverItsHeaderSays)
{
    const auto direct = analyse ("source.wav");

    // FFmpeg's streamed WAV says 0xFFFFFFFF bytes; FLAC needs a temporary copy.
    for (const char* producer :
         { "ffmpeg -loglevel error -i source.wav -f wav -c:a pcm_s24le -",
           "ffmpeg -loglevel error -i source.wav -f flac -", "sox source.wav -t wav -", "cat source.wav" })
    {
        SCOPED_TRACE (producer);
        // "-" as the input name means standard input; the CLI is last in the pipe, so the exit
        // code is its own.
        const auto run = shell (juce::String (producer) + " | " + cli() + " analyse --json -");
        ASSERT_EQ (run.exitCode, 0) << run.err;
        juce::var doc;
        ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        const auto& piped = doc["files"][0];
        EXPECT_EQ (piped["file"].toString(), "-");
        EXPECT_EQ ((int) piped["lengthSamples"], sourceLength);
        // The whole analyses array must match the direct read, so no sample was lost or added in
        // the pipe.
        EXPECT_EQ (juce::JSON::toString (piped["analyses"]), juce::JSON::toString (direct["analyses"]));
    }

    // Read twice for --apply-suggestion, standard input is copied first.
    const auto applied = shell ("cat source.wav | " + cli() + " render - applied.wav --apply-suggestion");
    EXPECT_EQ (applied.exitCode, 0) << applied.err;
    // The render from standard input still holds all 144000 samples.
    EXPECT_EQ (readAudio (dir.getChildFile ("applied.wav")).samples.getNumSamples(), sourceLength);
}

TEST_F (CliFormats, StandardOutputStreamsWhatOtherToolsRead)
{
    // A file render serves as the reference for the streamed versions.
    ASSERT_EQ (runCli ({ "render", "source.wav", "file.wav", "--mud", "60" }, dir).exitCode, 0);
    const auto file = readAudio (dir.getChildFile ("file.wav"));

    for (const char* format : { "wav", "flac" })
    {
        SCOPED_TRACE (format);
        // "-" as the output streams to standard output; FFmpeg turns the stream into 24-bit WAV,
        // and the exit code is FFmpeg's.
        const auto run = shell (cli() + " render source.wav - --mud 60 --format " + format
                                + " | ffmpeg -loglevel error -y -i - -c:a pcm_s24le piped.wav");
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // The render message goes to standard error so it never mixes into the audio bytes.
        EXPECT_TRUE (run.err.contains ("Rendered     standard output")) << run.err; // text keeps off the audio
        const auto piped = readAudio (dir.getChildFile ("piped.wav"));
        ASSERT_EQ (piped.samples.getNumSamples(), file.samples.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < file.samples.getNumSamples(); ++i)
                ASSERT_EQ (piped.samples.getSample (ch, i), file.samples.getSample (ch, i)) << i;
    }

    const auto aiff = shell (cli() + " render source.wav - --format aiff | cat > /dev/null");
    // The exit code is that of cat, the pipeline's last command, so only the message on standard
    // error checks the refusal.
    EXPECT_EQ (aiff.exitCode, 0);
    EXPECT_TRUE (aiff.err.contains ("standard output: AIFF cannot be streamed")) << aiff.err;
}

TEST_F (CliFormats, WritesEveryFormatByNameOrOption)
{
    struct OutputCase
    {
        juce::StringArray args;
        const char* file;
        const char* codec; // as ffprobe names it
    };
    const OutputCase cases[] = {
        { {}, "o.wav", "pcm_s24le" },
        { {}, "o.aiff", "pcm_s24be" },
        { {}, "o.flac", "flac" },
        { {}, "o.ogg", "vorbis" },
        { {}, "o.opus", "opus" },
        { {}, "o.mp3", "mp3" },
        { {}, "o.w64", "pcm_s24le" },
        { {}, "o.rf64", "pcm_s24le" },
        { {}, "o.caf", "pcm_s24be" },
        { { "--format", "flac" }, "flac-named.dat", "flac" },
        { { "--bits", "16" }, "o16.flac", "flac" },
        { { "--bits", "32f" }, "of.wav", "pcm_f32le" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        auto args = juce::StringArray { "render", "source.wav", c.file };
        args.addArray (c.args);
        const auto run = runCli (args, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;

        // csv=p=0 prints the bare "codec,rate,channels" line for the first audio stream.
        const auto probe = shell (juce::String ("ffprobe -v error -select_streams a:0 -show_entries "
                                                "stream=codec_name,sample_rate,channels -of csv=p=0 ")
                                  + c.file);
        // Every output keeps the source's rate and two channels, for example "flac,48000,2".
        EXPECT_EQ (probe.out.trim(), juce::String (c.codec) + ",48000,2");
    }
}

TEST_F (CliFormats, TagsAndBroadcastExtensionAreCopied)
{
    // Writes a 24-bit WAV carrying common tags and a broadcast extension with description,
    // originator and time reference.
    ASSERT_EQ (shell ("ffmpeg -loglevel error -i source.wav -c:a pcm_s24le -metadata title='Low Song' -metadata "
                      "artist='The Band' -metadata album=LP -metadata date=2024 -metadata comment=mastered "
                      "-write_bext 1 -metadata description='Take 3' -metadata originator=Studio "
                      "-metadata time_reference=96000 tagged.wav")
                   .exitCode,
               0);

    for (const char* out : { "tagged-out.wav", "tagged-out.flac" })
    {
        SCOPED_TRACE (out);
        ASSERT_EQ (runCli ({ "render", "tagged.wav", out, "--mud", "30" }, dir).exitCode, 0);
        const auto tags = shell (juce::String ("ffprobe -v error -show_entries format_tags -of flat ") + out).out;
        // Both the WAV and the FLAC output must carry the common tags.
        for (const char* expected : { "title=\"Low Song\"", "artist=\"The Band\"", "album=\"LP\"", "date=\"2024\"" })
            EXPECT_TRUE (tags.contains (expected)) << expected << "\n" << tags;
    }

    // The broadcast extension's fields survive in the WAV output (FFprobe shows its
    // description as the comment).
    const auto bext = shell ("ffprobe -v error -show_entries format_tags -of flat tagged-out.wav").out;
    EXPECT_TRUE (bext.contains ("time_reference=\"96000\"")) << bext;
    EXPECT_TRUE (bext.contains ("=\"Take 3\"")) << bext;
    EXPECT_TRUE (bext.contains ("encoded_by=\"Studio\"")) << bext;

    // A section keeps its place on the source's timeline: 96000 + 0.5 s at 48 kHz.
    ASSERT_EQ (runCli ({ "render", "tagged.wav", "section.wav", "--from", "0.5" }, dir).exitCode, 0);
    const auto section = shell ("ffprobe -v error -show_entries format_tags -of flat section.wav").out;
    EXPECT_TRUE (section.contains ("time_reference=\"120000\"")) << section;
}

TEST_F (CliFormats, SixteenBitsGetTpdfDitherOnlyWhenTheyLoseSomething)
{
    // A 24-bit input made 16: the error is dither plus rounding, about half a step RMS,
    // never more than one and a half steps, and not the bare rounding of a signal.
    ASSERT_EQ (runCli ({ "render", "source.wav", "s16.wav", "--bits", "16" }, dir).exitCode, 0);
    const auto in = readAudio (dir.getChildFile ("source.wav")).samples;
    const auto out = readAudio (dir.getChildFile ("s16.wav"));
    EXPECT_EQ (out.bits, 16);
    double sum = 0.0, worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < in.getNumSamples(); ++i)
        {
            // Scaling by 32768 expresses the difference in 16-bit steps.
            const double e = ((double) out.samples.getSample (ch, i) - in.getSample (ch, i)) * 32768.0;
            sum += e * e;
            worst = std::max (worst, std::abs (e));
        }
    // RMS over both channels: the mean is taken over 2 × 144000 squared errors.
    const double rmsError = std::sqrt (sum / (2.0 * in.getNumSamples()));
    EXPECT_NEAR (rmsError, 0.5, 0.05);
    EXPECT_LE (worst, 1.5);

    // 16 bits in, 16 out, nothing changed: the same samples.
    ASSERT_EQ (runCli ({ "render", "s16.wav", "again.wav" }, dir).exitCode, 0);
    // Byte-identical output shows that no dither was added when no precision was lost.
    EXPECT_EQ (fileBytes (dir.getChildFile ("again.wav")), fileBytes (dir.getChildFile ("s16.wav")));
}

TEST_F (CliFormats, AWriteFailureNamesTheOutputAndTheSystemsReasonAndLeavesNothing)
{
    // 20 s of 24-bit stereo at 48 kHz is 20 × 48000 × 2 × 3 = 5760000 bytes of samples, well past
    // the cap below.
    writeAudio (dir.getChildFile ("long.wav"), bassHeavy (48000.0, 20.0), 48000.0, 24);

    // A full device behind standard output.
    const auto full = shell (cli() + " render long.wav - > /dev/full");
    EXPECT_EQ (full.exitCode, 1);
    EXPECT_EQ (full.err, "velmora-tessaly-cli: standard output: cannot be written (No space left on device)\n");
    const auto demo = shell (cli() + " demo - --seconds 2 > /dev/full");
    EXPECT_EQ (demo.exitCode, 1);
    EXPECT_EQ (demo.err, "velmora-tessaly-cli: standard output: cannot be written (No space left on device)\n");

    // A file that may not grow past 1 MB, as on a full disk: the output is named, not the input.
    for (const char* out : { "big.wav", "big.flac" })
    {
        SCOPED_TRACE (out);
        // Ignoring SIGXFSZ makes an oversized write fail with an error instead of killing the
        // process; exec makes the exit code the CLI's own.
        const auto capped = shell ("trap '' XFSZ; ulimit -f 1024; exec " + cli() + " render long.wav " + out);
        EXPECT_EQ (capped.exitCode, 1);
        EXPECT_EQ (capped.err, juce::String ("velmora-tessaly-cli: ") + out + ": cannot be written (File too large)\n");
        // Neither the partial output nor a hidden file beginning with a dot may remain after the
        // failure.
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, "*big*").size(), 0);
        EXPECT_EQ (dir.findChildFiles (juce::File::findFiles, false, ".*").size(), 0);
    }
}
