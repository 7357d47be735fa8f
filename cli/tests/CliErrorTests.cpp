/*
 * Tests that bad input is refused with one line on standard error and an exit code of 1 for input
 * problems or 2 for usage problems, and that the working folder is left as it was. writeBadFiles
 * builds the fixtures: sound files, empty, text and directory impostors, rates and channel counts
 * out of range, and cut-off or bit-flipped copies of WAV, AIFF, FLAC and Ogg files, plus one file
 * without read permission. snapshotOfDir records name, size and content hash before and after each
 * refused run, so any file written or removed shows up as a difference. A second test shows that a
 * batch carries on past bad files and still reports them in order.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <unistd.h>

using namespace cli_test;

namespace
{
/** A copy of `source` with `count` bytes inverted from `at` on (a fraction of its size). */
void writeDamagedCopy (const juce::File& source, const juce::File& copy, double at, int count)
{
    juce::MemoryBlock bytes = fileBytes (source);
    // The start is a fraction of the size: at 0.5 on a 10000-byte file it is byte 5000, so a count
    // of 16 inverts bytes 5000 through 5015.
    const auto start = (size_t) (at * (double) bytes.getSize());
    // The loop also stops at the last byte, so a range running past the end is clipped.
    for (size_t i = start; i < start + (size_t) count && i < bytes.getSize(); ++i)
        bytes[i] = (char) ~bytes[i];
    copy.replaceWithData (bytes.getData(), bytes.getSize());
}

void writeCutCopy (const juce::File& source, const juce::File& copy, double keep)
{
    juce::MemoryBlock bytes = fileBytes (source);
    // Keeps the leading fraction: keep 0.5 on 8000 bytes writes the first 4000.
    copy.replaceWithData (bytes.getData(), (size_t) (keep * (double) bytes.getSize()));
}

/** Fixtures for bad input, written once per test into `dir`. */
void writeBadFiles (const juce::File& dir)
{
    writeAudio (dir.getChildFile ("good.wav"), bassHeavy (44100.0, 0.5), 44100.0, 16);
    writeAudio (dir.getChildFile ("good2.aiff"), bassHeavy (48000.0, 0.5), 48000.0, 24);
    writeAudio (dir.getChildFile ("float.wav"), bassHeavy (48000.0, 0.5), 48000.0, 32);
    // Zero bytes, which must be told apart from a header with no samples (no-samples.wav).
    dir.getChildFile ("empty.wav").create();
    dir.getChildFile ("text.wav").replaceWithText ("this is not audio\n");
    dir.getChildFile ("folder.wav").createDirectory();
    writeAudio (dir.getChildFile ("low-rate.wav"), sines (8000.0, 0.5, { { 100.0, 0.5 } }), 8000.0, 16);
    writeAudio (dir.getChildFile ("high-rate.wav"), sines (384000.0, 0.1, { { 100.0, 0.5 } }), 384000.0, 16);
    writeAudio (dir.getChildFile ("surround.wav"), sines (48000.0, 0.5, { { 100.0, 0.5 } }, 6), 48000.0, 16);
    // A buffer of zero samples writes a valid header with nothing after it.
    writeAudio (dir.getChildFile ("no-samples.wav"), juce::AudioBuffer<float> (2, 0), 48000.0, 16);

    // A file cut short: the header still promises the whole data chunk.
    juce::MemoryBlock whole = fileBytes (dir.getChildFile ("good.wav"));
    dir.getChildFile ("truncated.wav").replaceWithData (whole.getData(), whole.getSize() - 1000);
    juce::MemoryBlock aiff = fileBytes (dir.getChildFile ("good2.aiff"));
    // Halving the AIFF leaves its header claiming more sample data than remains.
    dir.getChildFile ("truncated.aiff").replaceWithData (aiff.getData(), aiff.getSize() / 2);

    // Compressed streams: JUCE's readers would play what they cannot decode as silence.
    const auto flac = dir.getChildFile ("good.flac");
    writeAudio (flac, bassHeavy (44100.0, 1.0), 44100.0, 16);
    writeCutCopy (flac, dir.getChildFile ("truncated.flac"), 0.5);
    // Flips 16 bytes from the middle of the FLAC stream while leaving its length intact.
    writeDamagedCopy (flac, dir.getChildFile ("damaged.flac"), 0.5, 16);
    // Tags that fill libsndfile's log, where the decoder's own complaints would have gone.
    ASSERT_EQ (runProgram ("ffmpeg",
                           { "-loglevel", "error", "-i", "good.flac", "-metadata",
                             "title=" + juce::String::repeatedString ("x", 2500), "-c:a", "flac", "tagged.flac" },
                           dir)
                   .exitCode,
               0);
    // Only one byte is flipped here, in the copy whose large tag was added by FFmpeg.
    writeDamagedCopy (dir.getChildFile ("tagged.flac"), dir.getChildFile ("damaged-tagged.flac"), 0.5, 1);
    const auto ogg = dir.getChildFile ("good.ogg");
    // The Ogg Vorbis fixture is encoded from good.wav.
    ASSERT_TRUE (encodeOggVorbis (dir.getChildFile ("good.wav"), ogg));
    writeCutCopy (ogg, dir.getChildFile ("truncated.ogg"), 0.6);
    writeDamagedCopy (ogg, dir.getChildFile ("damaged.ogg"), 0.6, 16);

    const auto locked = dir.getChildFile ("locked.wav");
    dir.getChildFile ("good.wav").copyFileTo (locked);
    locked.setReadOnly (true);
    // chmod 0 clears every permission bit, so a non-root process cannot open the file at all.
    chmod (locked.getFullPathName().toRawUTF8(), 0);
}

/** Name, size and content hash of everything in the folder, to show nothing changed. */
juce::StringArray snapshotOfDir (const juce::File& dir)
{
    juce::StringArray listing;
    // Lists one level only, directories included, so folder.wav is part of the snapshot.
    for (const auto& f : dir.findChildFiles (juce::File::findFilesAndDirectories, false))
    {
        const auto bytes = fileBytes (f);
        // Hashes the raw bytes; within one run, identical content gives an identical hash, so any
        // change in content shows.
        const auto hash =
            std::hash<std::string_view> {}(std::string_view ((const char*) bytes.getData(), bytes.getSize()));
        listing.add (f.getFileName() + " " + juce::String (f.getSize()) + " "
                     + juce::String::toHexString ((juce::int64) hash));
    }
    // Sorting makes the listing independent of the order in which the folder is read, so the
    // before and after lists compare equal.
    listing.sort (false);
    return listing;
}

// One refused or accepted invocation: its arguments, the exit code it must give, and a fragment of
// its single error line (empty when it succeeds).
struct BadCase
{
    juce::StringArray args;
    int exitCode;
    const char* message; // the one line on stderr holds this
};
} // namespace

TEST (CliErrors, EachBadInputGetsOneLineAndItsExitCodeAndChangesNothing)
{
    const auto dir = freshDir ("errors");
    writeBadFiles (dir);
    const bool root = geteuid() == 0;

    // The cases that exit 0 check that sound inputs and valid option mixes pass the same checks
    // without any warning.
    const BadCase cases[] = {
        // Input errors: exit 1, named file.
        { { "analyse", "missing.wav" }, 1, "missing.wav: no such file" },
        { { "analyse", "folder.wav" }, 1, "folder.wav: is a directory" },
        { { "analyse", "empty.wav" }, 1, "empty.wav: is empty" },
        { { "analyse", "text.wav" }, 1, "text.wav: is not an audio file this tool reads" },
        { { "analyse", "truncated.wav" }, 1, "truncated.wav: is cut off" },
        { { "analyse", "truncated.aiff" }, 1, "truncated.aiff: is cut off" },
        { { "analyse", "truncated.flac" }, 1, "truncated.flac: is cut off: its header promises 44100 samples but" },
        { { "analyse", "damaged.flac" }, 1, "damaged.flac: is damaged: its FLAC data fails a check at 0." },
        { { "analyse", "damaged-tagged.flac" }, 1, "damaged-tagged.flac: is damaged: its FLAC data fails a check at 0." },
        { { "analyse", "truncated.ogg" }, 1, "truncated.ogg: is cut off: its Ogg stream breaks off" },
        { { "analyse", "damaged.ogg" }, 1, "damaged.ogg: is damaged: a page of its Ogg stream fails its checksum" },
        { { "render", "damaged.flac", "out.wav" }, 1, "damaged.flac: is damaged" },
        { { "analyse", "good.flac", "good.ogg" }, 0, "" }, // the checks pass sound streams
        { { "snapshot", "truncated.ogg", "shot.png" }, 1, "truncated.ogg: is cut off" },
        { { "analyse", "low-rate.wav" },
          1,
          "low-rate.wav: sample rate 8000 Hz is outside the supported 22050 to 192000 Hz" },
        { { "analyse", "high-rate.wav" }, 1, "high-rate.wav: sample rate 384000 Hz is outside" },
        { { "analyse", "surround.wav" }, 1, "surround.wav: has 6 channels; only mono and stereo" },
        { { "analyse", "no-samples.wav" }, 1, "no-samples.wav: holds no audio" },
        { { "render", "truncated.wav", "out.wav" }, 1, "truncated.wav: is cut off" },
        { { "render", "good.wav", "out.wav", "--apply-suggestion", "--output-gain", "-1" }, 0, "" },
        { { "render", "good.wav", "out.wav", "--apply-suggestion", "--mud", "10", "--mix=50" },
          2,
          "--apply-suggestion sets mud, tightness, focus and mix itself; drop --mud and --mix, or drop "
          "--apply-suggestion" },
        { { "snapshot", "missing.wav", "shot.png" }, 1, "missing.wav: no such file" },
        { { "render", "float.wav", "out.flac", "--bits", "32f" },
          2,
          "FLAC cannot hold 32-bit float samples; pick --bits 16 or 24, or a WAV, AIFF, W64, RF64 or CAF output" },
        { { "render", "good.wav", "out.mp3", "--bits", "24" }, 2, "--bits does not apply to MP3 output" },
        { { "render", "good.wav", "out.wav", "--bits", "20" }, 2, "--bits must be 16, 24 or 32f (got '20')" },
        { { "render", "good.wav", "out.opus" },
          1,
          "out.opus: Opus holds 8000, 12000, 16000, 24000, 48000 Hz, not 44100" },
        { { "render", "good.wav", "out.wav", "--format", "mp4" }, 2, "--format must be one of wav, aiff, flac" },
        // Usage errors: exit 2, named option.
        { { "analyse", "good.wav", "--frobnicate" }, 2, "unknown option '--frobnicate'" },
        { { "analyse", "good.wav", "--target", "vocals" },
          2,
          "--target must be mix, bass, kick or drums (got 'vocals')" },
        { { "analyse", "good.wav", "--mud", "10" }, 2, "option --mud does not apply to analyse" },
        { { "analyse" }, 2, "analyse needs at least one FILE" },
        { { "render", "good.wav", "out.wav", "--mud", "150" }, 2, "mud must be 0 to 100 (got 150)" },
        { { "render", "good.wav", "out.wav", "--tightness=-1" }, 2, "tightness must be 0 to 100 (got -1)" },
        { { "render", "good.wav", "out.wav", "--focus", "lots" },
          2,
          "--focus must be a number from 0 to 100 (got 'lots')" },
        { { "render", "good.wav", "out.wav", "--mix", "nan" }, 2, "--mix must be a number from 0 to 100" },
        { { "render", "good.wav", "out.wav", "--output-gain", "13" }, 2, "output-gain must be -24 to 12 (got 13)" },
        { { "render", "good.wav", "out.wav", "--mud" }, 2, "option --mud needs a value" },
        { { "render", "good.wav", "out.wav", "--force=yes" }, 2, "option --force takes no value" },
        { { "analyse", "good.wav", "--csv=true" }, 2, "option --csv takes no value" },
        { { "analyse", "--", "-good.wav" }, 1, "-good.wav: no such file" }, // after "--" a name, not an option
        { { "render", "good.wav" }, 2, "render needs IN and OUT (1 given)" },
        { { "render", "good.wav", "out.wav", "more.wav" }, 2, "render needs IN and OUT (3 given)" },
        { { "demo" }, 2, "demo needs OUT (0 given)" },
        { { "render", "good.wav", "out.xyz" }, 2, "out.xyz: cannot tell the format from the name; end it in .wav" },
        { { "analyse", "good.wav", "-q", "-v" }, 2, "--quiet and --verbose contradict each other" },
        { { "analyse", "good.wav", "--json", "--csv" }, 2, "--json, --jsonl and --csv each choose the output" },
        { { "analyse", "good.wav", "-j", "0" }, 2, "--jobs must be 1 to 1024 (got 0)" },
        { { "analyse", "--files-from", "no-list.txt" }, 2, "--files-from no-list.txt: no such file" },
        { { "snapshot", "good.wav", "shot.jpg" }, 2, "shot.jpg: OUT must end in .png" },
        { { "demo", "demo.wav", "--seconds", "0" }, 2, "seconds must be 1 to 600 (got 0)" },
        { { "transmogrify", "good.wav" }, 2, "unknown command 'transmogrify'" },
    };

    auto check = [&] (const BadCase& c)
    {
        SCOPED_TRACE (c.args.joinIntoString (" ").toStdString());
        const auto before = snapshotOfDir (dir);
        const auto run = runCli (c.args, dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.err;

        // Successful cases may write out.wav, so the folder is not compared. The file is deleted
        // so a later case writing out.wav does not find it already there.
        if (c.exitCode == 0)
        {
            EXPECT_FALSE (run.err.contains ("velmora-tessaly-cli:")) << run.err; // no error or warning
            dir.getChildFile ("out.wav").deleteFile();
            return;
        }

        const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
        // Exactly one line, prefixed with the program's name, and nothing on standard output.
        EXPECT_EQ (lines.size(), 1) << run.err;
        EXPECT_TRUE (lines[0].startsWith ("velmora-tessaly-cli: ")) << run.err;
        EXPECT_TRUE (lines[0].contains (c.message)) << run.err;
        EXPECT_TRUE (run.out.isEmpty()) << run.out;
        // A refused run must create, change and remove nothing in the folder.
        EXPECT_EQ (snapshotOfDir (dir), before);
    };

    for (const auto& c : cases)
        check (c);

    if (! root) // root reads any file regardless of its permissions
        check ({ { "analyse", "locked.wav" }, 1, "locked.wav: cannot be read (Permission denied)" });
}

TEST (CliErrors, ABadFileDoesNotStopTheOthers)
{
    const auto dir = freshDir ("errors-mixed");
    writeBadFiles (dir);

    // Two readable and two unreadable files, interleaved.
    const auto run = runCli ({ "analyse", "good.wav", "missing.wav", "truncated.wav", "good2.aiff" }, dir);
    EXPECT_EQ (run.exitCode, 1);

    const auto errors = juce::StringArray::fromLines (run.err.trimEnd());
    // One error line per bad file, in the order given.
    ASSERT_EQ (errors.size(), 2) << run.err;
    EXPECT_TRUE (errors[0].contains ("missing.wav: no such file"));
    EXPECT_TRUE (errors[1].contains ("truncated.wav: is cut off"));

    // One summary line per file in the order given, then the count.
    const auto lines = juce::StringArray::fromLines (run.out.trimEnd());
    // Four file lines and the count line.
    ASSERT_EQ (lines.size(), 5) << run.out;
    EXPECT_TRUE (lines[0].startsWith ("good.wav  ")) << lines[0];
    EXPECT_TRUE (lines[0].contains (" agree, ")) << lines[0];
    EXPECT_EQ (lines[1], "missing.wav  error: no such file");
    EXPECT_TRUE (lines[2].startsWith ("truncated.wav  error: is cut off")) << lines[2];
    EXPECT_TRUE (lines[3].startsWith ("good2.aiff  ")) << lines[3];
    // The count line sums both outcomes: 4 files, 2 analysed, 2 not.
    EXPECT_EQ (lines[4], "4 files: 2 analysed, 2 could not be read");

    const auto json = runCli ({ "analyse", "--json", "missing.wav", "good.wav" }, dir);
    EXPECT_EQ (json.exitCode, 1);
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (json.out, doc).wasOk()) << json.out;
    EXPECT_EQ (doc["files"][0]["error"].toString(), "no such file");
    // The readable file still gets a full report after an unreadable one at index 0.
    EXPECT_EQ (doc["files"][1]["analyses"].size(), 1);
}
