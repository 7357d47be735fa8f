#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
/** A folder with a 3 s stereo source at 48 kHz, and the shell to run pipelines beside it. */
class CliStreams : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = freshDir ("streams-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        writeAudio (dir.getChildFile ("source.wav"), bassHeavy (48000.0, 3.0), 48000.0, 24);
    }

    cli_test::Run shell (const juce::String& command) { return runProgram ("sh", { "-c", command }, dir); }
    juce::String cli() const { return juce::String ("'") + VELMORA_CLI_PATH + "'"; }

    /** Sample frames FFmpeg decodes: the reference for what a file holds. */
    juce::int64 ffmpegFrames (const juce::String& name)
    {
        return shell ("ffmpeg -loglevel error -i " + name + " -ac 1 -f s16le - | wc -c").out.trim().getLargeIntValue()
             / 2;
    }

    void cutCopy (const juce::String& from, const juce::String& to, size_t bytes)
    {
        const auto whole = fileBytes (dir.getChildFile (from));
        dir.getChildFile (to).replaceWithData (whole.getData(), juce::jmin (bytes, whole.getSize()));
    }

    juce::File dir;
};
} // namespace

// A container that stores a length is held to it from a file or a pipe alike; one that
// stores none (Ogg) is read to its end and never called cut off.
TEST_F (CliStreams, ACutOffInputIsReportedByHowMuchFromAFileOrAPipe)
{
    ASSERT_EQ (shell ("sox source.wav -b 16 s16.wav && sox source.wav s.aiff && sox source.wav s.flac").exitCode, 0);
    cutCopy ("s16.wav", "cut.wav", 44 + 4 * 72000); // half of 3 s at 16-bit stereo: 1.50 s missing
    cutCopy ("s16.wav", "header-only.wav", 44);
    cutCopy ("s.aiff", "cut.aiff", 20000);
    cutCopy ("s.flac", "cut.flac", 60000);

    struct Case
    {
        const char* file;
        const char* message; // after "NAME: "
    };
    const Case cases[] = {
        { "cut.wav", "is cut off: its header promises 144000 samples but the % holds 72000 (1.50 s missing)" },
        { "header-only.wav", "is cut off" },
        { "cut.aiff", "is cut off: its header promises 144000 samples but the % holds " },
        { "cut.flac", "is cut off: its header promises 144000 samples but the % holds " },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        for (const bool piped : { false, true })
        {
            const auto run = shell (piped ? "cat " + juce::String (c.file) + " | " + cli() + " analyse - --csv"
                                          : cli() + " analyse " + c.file + " --csv");
            EXPECT_EQ (run.exitCode, 1);
            const auto expected = juce::String (c.message).replace ("%", piped ? "stream" : "file");
            const auto name = piped ? juce::String ("standard input") : juce::String (c.file);
            EXPECT_TRUE (run.err.startsWith ("velmora-tessaly-cli: " + name + ": " + expected)) << run.err;
            EXPECT_TRUE (run.out.contains (",error," + expected)) << run.out; // the CSV row says so too
        }
    }

    // An Ogg stream's pages are checked through a pipe as in a file.
    ASSERT_TRUE (encodeOggVorbis (dir.getChildFile ("s16.wav"), dir.getChildFile ("s.ogg")));
    cutCopy ("s.ogg", "cut.ogg", (size_t) dir.getChildFile ("s.ogg").getSize() / 2);
    for (const auto* file : { "s.ogg", "cut.ogg" })
    {
        SCOPED_TRACE (file);
        const auto direct = runCli ({ "analyse", file, "-q" }, dir);
        const auto piped = shell ("cat " + juce::String (file) + " | " + cli() + " analyse - -q");
        EXPECT_EQ (piped.exitCode, direct.exitCode);
        EXPECT_EQ (piped.err.replace ("standard input", file), direct.err);
    }
    EXPECT_TRUE (runCli ({ "analyse", "cut.ogg" }, dir).err.contains ("is cut off: its Ogg stream breaks off"));

    // Streams whose writer could not go back to fill the length in are read to their end.
    for (const char* producer : { "sox source.wav -b 16 -t wav -", "sox source.wav -t aiff -",
                                  "ffmpeg -loglevel error -i source.wav -f wav -" })
    {
        SCOPED_TRACE (producer);
        const auto run = shell (juce::String (producer) + " | " + cli() + " analyse - --json");
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_TRUE (run.out.contains ("\"lengthSamples\": 144000")) << run.out;
    }
}

TEST_F (CliStreams, OggVorbisAndOpusDecodeTheirWholeLengthFromAFileOrAPipe)
{
    // Lengths that end mid-packet, so that the last page trims the end.
    for (const juce::String make : { "-f lavfi -i anoisesrc=d=2.37:r=48000:a=0.3 -ac 2 -c:a libopus",
                                     "-f lavfi -i anoisesrc=d=2.37:r=44100:a=0.3 -ac 2 -c:a libopus",
                                     "-i source.wav -c:a libvorbis", "-i source.wav -ss 0.013 -c:a libvorbis" })
    {
        SCOPED_TRACE (make);
        const auto name = make.contains ("opus") ? "a.opus" : "a.ogg";
        ASSERT_EQ (shell ("ffmpeg -loglevel error -y " + make + " " + name).exitCode, 0);
        const auto expected = ffmpegFrames (name);
        for (const auto& command : { cli() + " analyse --json " + name, "cat " + juce::String (name) + " | " + cli() + " analyse --json -" })
        {
            const auto run = shell (command);
            ASSERT_EQ (run.exitCode, 0) << command << "\n" << run.err;
            EXPECT_TRUE (run.out.contains ("\"lengthSamples\": " + juce::String (expected) + ",")) << command << "\n" << run.out;
        }
    }
}

// Tags and the broadcast extension go into a piped WAV's header too; what a stream cannot
// carry is said once.
TEST_F (CliStreams, APipedRenderKeepsTagsAndSaysWhatItCannotCarry)
{
    ASSERT_EQ (shell ("ffmpeg -loglevel error -i source.wav -c:a pcm_s24le -metadata title='Low Song' -metadata "
                      "artist='The Band' -write_bext 1 -metadata time_reference=96000 tagged.wav")
                   .exitCode,
               0);
    const auto wav = shell (cli() + " render tagged.wav - --mud 30 > piped.wav");
    ASSERT_EQ (wav.exitCode, 0) << wav.err;
    EXPECT_EQ (wav.err, "Rendered     standard output\n");
    const auto tags = shell ("ffprobe -v error -show_entries format_tags -of flat piped.wav").out;
    for (const char* expected : { "title=\"Low Song\"", "artist=\"The Band\"", "time_reference=\"96000\"" })
        EXPECT_TRUE (tags.contains (expected)) << expected << "\n" << tags;
    EXPECT_EQ (readAudio (dir.getChildFile ("piped.wav")).samples.getNumSamples(), 144000);

    struct Case
    {
        const char* format;
        const char* note; // once on standard error, or nothing
    };
    for (const Case c : { Case { "mp3", "standard output: note: an MP3 stream has no length header" },
                          Case { "flac", "standard output: note: a FLAC stream's header holds neither its length" },
                          Case { "ogg", nullptr } })
    {
        SCOPED_TRACE (c.format);
        const auto run = shell (cli() + " render tagged.wav - --format " + c.format + " | cat > piped." + c.format);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
        EXPECT_EQ (lines.size(), c.note != nullptr ? 2 : 1) << run.err;
        if (c.note != nullptr)
        {
            EXPECT_TRUE (lines[0].contains (c.note)) << run.err;
        }
        const auto probed =
            shell (juce::String ("ffprobe -v error -show_entries format_tags:stream_tags -of flat piped.") + c.format).out;
        EXPECT_TRUE (probed.containsIgnoreCase ("title=\"Low Song\"")) << probed;
    }
}

// A lossy decode peaks past full scale where the source was loud: the default output holds
// it as float instead of clipping it; a format without float says what it clipped.
TEST_F (CliStreams, TheDefaultDepthNeverClipsALossyInput)
{
    ASSERT_EQ (shell ("ffmpeg -loglevel error -i source.wav -af volume=2 -c:a libvorbis loud.ogg").exitCode, 0);

    const auto wav = runCli ({ "render", "loud.ogg", "out.wav", "-v" }, dir);
    ASSERT_EQ (wav.exitCode, 0) << wav.err;
    EXPECT_EQ (wav.err, "Rendered     out.wav (WAV, 32-bit float, 48000 Hz, stereo)\n");
    const auto out = readAudio (dir.getChildFile ("out.wav"));
    EXPECT_TRUE (out.isFloat);
    EXPECT_GT (out.samples.getMagnitude (0, out.samples.getNumSamples()), 1.0f);

    const auto flac = runCli ({ "render", "loud.ogg", "out.flac" }, dir);
    ASSERT_EQ (flac.exitCode, 0) << flac.err;
    EXPECT_TRUE (flac.err.contains ("out.flac: warning: clipped ")) << flac.err;
    EXPECT_TRUE (flac.err.contains ("or write a format that holds float")) << flac.err;
}

namespace
{
/** A FLAC file's bytes with its Vorbis comments replaced by `comments` ("NAME=value"). */
juce::MemoryBlock withComments (const juce::MemoryBlock& flac, const juce::StringArray& comments)
{
    const auto* p = static_cast<const std::uint8_t*> (flac.getData());
    juce::MemoryOutputStream out;
    out.write ("fLaC", 4);
    std::vector<juce::MemoryBlock> blocks; // type byte without the last flag, then the data
    size_t pos = 4;
    for (bool last = false; ! last && pos + 4 <= flac.getSize();)
    {
        last = (p[pos] & 0x80) != 0;
        const size_t length = (size_t) p[pos + 1] << 16 | (size_t) p[pos + 2] << 8 | p[pos + 3];
        if ((p[pos] & 0x7f) != 4)
        {
            juce::MemoryBlock b (p + pos, 4 + length);
            b[0] = (char) (p[pos] & 0x7f);
            blocks.push_back (b);
        }
        pos += 4 + length;
    }
    juce::MemoryOutputStream list;
    list.writeInt (4);
    list.write ("test", 4);
    list.writeInt (comments.size());
    for (const auto& c : comments)
    {
        list.writeInt ((int) c.getNumBytesAsUTF8());
        list.write (c.toRawUTF8(), c.getNumBytesAsUTF8());
    }
    juce::MemoryBlock commentBlock (4);
    commentBlock[0] = 4;
    commentBlock[1] = (char) (list.getDataSize() >> 16);
    commentBlock[2] = (char) (list.getDataSize() >> 8);
    commentBlock[3] = (char) list.getDataSize();
    commentBlock.append (list.getData(), list.getDataSize());
    blocks.push_back (commentBlock);
    blocks.back()[0] = (char) (blocks.back()[0] | 0x80);
    for (const auto& b : blocks)
        out.write (b.getData(), b.getSize());
    out.write (p + pos, flac.getSize() - pos);
    return out.getMemoryBlock();
}
} // namespace

// libsndfile hands on one value a tag: a render says which tags lose values, once.
TEST_F (CliStreams, ARenderSaysWhichTagsLoseValues)
{
    ASSERT_EQ (shell ("sox source.wav plain.flac").exitCode, 0);
    const auto plain = fileBytes (dir.getChildFile ("plain.flac"));
    const auto tagged = withComments (plain, { "TITLE=Low Song", "ARTIST=First", "artist=Second", "GENRE=Dub",
                                               "GENRE=Bass", "GENRE=Live" });
    dir.getChildFile ("tagged.flac").replaceWithData (tagged.getData(), tagged.getSize());

    for (const bool piped : { false, true })
    {
        SCOPED_TRACE (piped);
        const auto run = shell (piped ? "cat tagged.flac | " + cli() + " render - out.wav --force"
                                      : cli() + " render tagged.flac out.wav --force");
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto lines = juce::StringArray::fromLines (run.err.trimEnd());
        ASSERT_EQ (lines.size(), 2) << run.err;
        EXPECT_TRUE (lines[0].endsWith (": warning: tags with several values (artist, genre) keep only their first in "
                                        "the output: libsndfile carries one value a tag"))
            << run.err;
        const auto tags = shell ("ffprobe -v error -show_entries format_tags -of flat out.wav").out;
        EXPECT_TRUE (tags.contains ("artist=\"First\"")) << tags;
        EXPECT_TRUE (tags.contains ("title=\"Low Song\"")) << tags;
    }

    // One value a tag: nothing to say.
    const auto single = withComments (plain, { "TITLE=Low Song", "ARTIST=First" });
    dir.getChildFile ("single.flac").replaceWithData (single.getData(), single.getSize());
    const auto run = runCli ({ "render", "single.flac", "single.wav" }, dir);
    EXPECT_EQ (run.err, "Rendered     single.wav\n");
}
