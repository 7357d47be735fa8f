#include "../ContainerLength.h"
#include "../StreamIntegrity.h"
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace cli_test;
using VelmoraCli::ContainerLength;
using Container = ContainerLength::Container;

namespace
{
constexpr int frames = 12344; // whole 8-byte blocks: W64 writers pad the data to them

ContainerLength parseFile (const juce::File& f, bool streamed)
{
    const auto bytes = fileBytes (f);
    return ContainerLength::parse (bytes.getData(), bytes.getSize(), streamed);
}

/** Sample frames FFmpeg decodes from a file: the reference for lossy containers. */
juce::int64 ffmpegFrames (const juce::File& dir, const juce::String& name)
{
    const auto run = runProgram ("sh", { "-c", "ffmpeg -loglevel error -i " + name + " -ac 1 -f s16le - | wc -c" }, dir);
    return run.out.trim().getLargeIntValue() / 2;
}
} // namespace

// Files from other writers (sox, FFmpeg, LAME), each with a length known from how it was made.
TEST (ContainerLength, ReadsTheLengthEachContainerStores)
{
    const auto dir = freshDir ("container-length");
    const auto sh = [&dir] (const juce::String& command)
    {
        const auto run = runProgram ("sh", { "-c", command }, dir);
        ASSERT_EQ (run.exitCode, 0) << command << "\n" << run.err;
    };
    juce::AudioBuffer<float> tone (2, frames);
    for (int i = 0; i < frames; ++i)
        tone.setSample (0, i, 0.5f * std::sin (0.06f * (float) i)), tone.setSample (1, i, tone.getSample (0, i));
    writeAudio (dir.getChildFile ("src.wav"), tone, 44100.0, 24);

    // Raw samples through a pipe: sox cannot know the length it writes.
    const juce::String raw = "-t raw -r 44100 -c 2 -b 24 -e signed -";
    struct Case
    {
        const char* file;
        juce::String make; // from src.wav
        Container container;
        bool stored; // the header holds a length (of `frames`)
    };
    const Case cases[] = {
        { "a.wav", "sox src.wav -b 16 a.wav", Container::wav, true },
        { "f.wav", "sox src.wav -e floating-point -b 32 f.wav", Container::wav, true },
        { "a.aiff", "sox src.wav a.aiff", Container::aiff, true },
        { "a.aifc", "ffmpeg -loglevel error -i src.wav -c:a pcm_f32be -f aiff a.aifc", Container::aiff, true },
        { "a.flac", "sox src.wav a.flac", Container::flac, true },
        { "id3.flac", "ffmpeg -loglevel error -i src.wav -metadata title=x -write_id3v2 1 id3.flac", Container::flac, true },
        { "a.rf64", "ffmpeg -loglevel error -i src.wav -f wav -rf64 always a.rf64", Container::rf64, true },
        { "a.w64", "ffmpeg -loglevel error -i src.wav a.w64", Container::w64, true },
        { "a.caf", "ffmpeg -loglevel error -i src.wav -c:a pcm_s16le a.caf", Container::caf, true },
        { "a.ogg", "ffmpeg -loglevel error -i src.wav -c:a libvorbis a.ogg", Container::ogg, false },
        { "a.opus", "ffmpeg -loglevel error -i src.wav -c:a libopus a.opus", Container::ogg, false },
        // Streams: the writer could not go back to fill the length in.
        { "sox-pipe.wav", "cat src.wav | sox -t wav - -t raw - | sox " + raw + " -t wav - | cat > sox-pipe.wav", Container::wav, false },
        { "sox-pipe.aiff", "cat src.wav | sox -t wav - -t raw - | sox " + raw + " -t aiff - | cat > sox-pipe.aiff", Container::aiff, false },
        { "ffmpeg-pipe.wav", "ffmpeg -loglevel error -i src.wav -f wav - | cat > ffmpeg-pipe.wav", Container::wav, false },
        { "pipe.flac", "ffmpeg -loglevel error -i src.wav -f flac - | cat > pipe.flac", Container::flac, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        sh (c.make);
        const bool piped = juce::String (c.file).contains ("pipe");
        const auto parsed = parseFile (dir.getChildFile (c.file), piped);
        EXPECT_EQ (parsed.container, c.container);
        EXPECT_EQ (parsed.frames.has_value(), c.stored);
        if (c.stored)
        {
            EXPECT_EQ (parsed.frames.value_or (-1), frames);
        }
    }

    // MP3: the Xing/Info frame's count less the encoder's delay and padding is what decodes.
    for (const juce::String args : { "-c:a libmp3lame", "-c:a libmp3lame -ac 1 -b:a 64k", "-c:a libmp3lame -ar 22050" })
    {
        SCOPED_TRACE (args);
        sh ("ffmpeg -loglevel error -y -i src.wav " + args + " a.mp3");
        const auto parsed = parseFile (dir.getChildFile ("a.mp3"), false);
        EXPECT_EQ (parsed.container, Container::mp3);
        EXPECT_EQ (parsed.frames.value_or (-1), ffmpegFrames (dir, "a.mp3"));
    }
    sh ("ffmpeg -loglevel error -y -i src.wav -c:a libmp3lame -write_xing 0 bare.mp3");
    EXPECT_FALSE (parseFile (dir.getChildFile ("bare.mp3"), false).frames.has_value());
}

// A cut-off copy keeps its header's promise; the reader compares it with what decodes.
TEST (ContainerLength, ACutFileStillShowsItsPromiseAndAHeaderOnlyFileItsEmptyData)
{
    const auto dir = freshDir ("container-length-cut");
    writeAudio (dir.getChildFile ("a.wav"), bassHeavy (48000.0, 1.0), 48000.0, 16);
    const auto whole = fileBytes (dir.getChildFile ("a.wav"));
    for (const size_t kept : { whole.getSize() / 2, (size_t) 44, (size_t) 30 })
    {
        SCOPED_TRACE (kept);
        const auto cut = ContainerLength::parse (whole.getData(), kept, false);
        EXPECT_EQ (cut.container, Container::wav);
        if (kept >= 44)
        {
            EXPECT_EQ (cut.frames.value_or (-1), 48000);
            EXPECT_EQ (cut.dataOffset, 44);
        }
        else
        {
            EXPECT_FALSE (cut.frames.has_value()); // the data chunk's header itself is gone
        }
    }
    EXPECT_EQ (ContainerLength::parse ("RIFF", 4, false).container, Container::unknown);
}

// Every page is walked: its checksum, the gaps between pages and the last page's end mark.
TEST (ContainerLength, OggPagesShowDamageAndACutOffEnd)
{
    const auto dir = freshDir ("container-length-ogg");
    writeAudio (dir.getChildFile ("a.wav"), bassHeavy (44100.0, 2.0), 44100.0, 16);
    ASSERT_TRUE (encodeOggVorbis (dir.getChildFile ("a.wav"), dir.getChildFile ("a.ogg")));
    const auto whole = fileBytes (dir.getChildFile ("a.ogg"));

    const auto check = [] (const juce::MemoryBlock& bytes)
    { return VelmoraCli::checkOggPages (ContainerLength::inMemory (bytes.getData(), bytes.getSize())); };
    const auto copy = [&whole] (size_t keep) { return juce::MemoryBlock (whole.getData(), keep); };

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        bool damaged, cutOff;
    };
    auto flipped = whole;
    flipped[whole.getSize() / 2] = (char) ~flipped[whole.getSize() / 2];
    auto trailing = whole;
    trailing.append ("TAG junk after the stream", 25);
    const Case cases[] = {
        { "whole", whole, false, false },
        { "bytes after the end", trailing, false, false },
        { "cut mid-page", copy (whole.getSize() * 2 / 3), false, true },
        { "one byte short", copy (whole.getSize() - 1), false, true },
        { "a byte changed", flipped, true, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto pages = check (c.bytes);
        EXPECT_EQ (pages.damaged, c.damaged);
        EXPECT_EQ (pages.cutOff, c.cutOff);
    }
}

// Every frame is checked against its own CRC-16 and numbering, so damage is found, and where it
// is, without asking the decoder.
TEST (ContainerLength, FlacFramesShowDamageWhereItIsAndACutOffEnd)
{
    const auto dir = freshDir ("container-length-flac");
    constexpr int length = 88200;
    writeAudio (dir.getChildFile ("a.wav"), bassHeavy (44100.0, (double) length / 44100.0), 44100.0, 16);
    ASSERT_EQ (runProgram ("sh", { "-c", "sox a.wav a.flac" }, dir).exitCode, 0);
    const auto whole = fileBytes (dir.getChildFile ("a.flac"));
    const auto audioStart = ContainerLength::parse (whole.getData(), whole.getSize(), false).dataOffset;
    ASSERT_GT (audioStart, 0);

    const auto check = [audioStart] (const juce::MemoryBlock& bytes)
    {
        return VelmoraCli::checkFlacFrames (ContainerLength::inMemory (bytes.getData(), bytes.getSize()), audioStart,
                                            (std::int64_t) bytes.getSize());
    };
    // A byte at a share of the audio's bytes, and the sample about that far into the file.
    const auto audioBytes = (double) whole.getSize() - (double) audioStart;
    const auto changedAt = [&] (double share)
    {
        auto b = whole;
        const auto at = (size_t) audioStart + (size_t) (share * audioBytes);
        b[at] = (char) (b[at] ^ 0x10);
        return b;
    };
    auto tagged = whole;
    char id3v1[128] = { 'T', 'A', 'G' };
    tagged.append (id3v1, sizeof (id3v1));

    struct Case
    {
        const char* what;
        juce::MemoryBlock bytes;
        std::optional<double> faultNear; // share of the file's samples
        bool endsInsideFrame;
    };
    const Case cases[] = {
        { "whole", whole, std::nullopt, false },
        { "an ID3v1 tag after the last frame", tagged, std::nullopt, false },
        { "a byte changed early", changedAt (0.2), 0.2, false },
        { "a byte changed late", changedAt (0.7), 0.7, false },
        { "cut mid-frame", juce::MemoryBlock (whole.getData(), (size_t) audioStart + (size_t) (0.5 * audioBytes)),
          std::nullopt, true },
        { "the last frame's checksum changed", changedAt (1.0 - 1.0 / audioBytes), std::nullopt, true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto frames = check (c.bytes);
        EXPECT_EQ (frames.faultAt.has_value(), c.faultNear.has_value());
        if (frames.faultAt && c.faultNear)
        {
            // Within a frame or two of sox's 4608 samples.
            EXPECT_NEAR ((double) *frames.faultAt, *c.faultNear * length, 2 * 4608.0);
        }
        EXPECT_EQ (frames.endsInsideFrameAt.has_value(), c.endsInsideFrame);
    }
}
