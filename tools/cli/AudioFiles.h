#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>
#include <optional>
#include <vector>

namespace VelmoraCli
{
constexpr double minSampleRate = 22050.0;
constexpr double maxSampleRate = 192000.0;

/** A readable input file that the processor can serve, or the reason it cannot. */
struct OpenedInput
{
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::String error; // one line, without the file name; empty on success
};

/** Opens a WAV, AIFF, FLAC or Ogg Vorbis file and checks it before any audio is processed:
    existence, type, content, a header that promises no more audio than the file holds, a
    compressed stream that decodes to its end, channel count (1 or 2) and sample rate.
    `formats` holds what registerFormats() registers. */
OpenedInput openInput (juce::AudioFormatManager& formats, const juce::File& file);

/** Where the audio of a WAV or AIFF file starts, from its chunk headers; nothing when
    the file is neither or has no audio chunk. */
std::optional<juce::int64> audioDataOffset (const juce::File& file);

/** The checks every command makes before it writes `out`: never the input itself (also
    not through a link), no directory, a folder that exists, and no existing file unless
    `force`. Empty when writing may go ahead. */
juce::String checkOutputPath (const juce::File& input, const juce::File& out, bool force);

/** Writes a file next to its target under a hidden temporary name and renames it into
    place only when complete, so an interrupted run never leaves a half-written target.
    An interrupt or termination signal removes the temporary file. */
class AtomicOutput
{
public:
    explicit AtomicOutput (const juce::File& target);
    ~AtomicOutput();

    const juce::File& temporaryFile() const noexcept { return temp; }

    /** Renames the finished temporary file over the target; false when that failed. */
    bool commit();

private:
    juce::File target, temp;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicOutput)
};

/** Writes the first numSamples of buffer (as many channels as the writer has; a mono
    writer takes channel 0). Integer formats get each sample rounded to the nearest step
    of their bit depth and clipped to full scale: JUCE's own conversion goes through 32-bit
    integers and then truncates, which moves about one sample in sixty by one step, so a
    file read and written back unchanged would not come out identical. */
class BlockWriter
{
public:
    explicit BlockWriter (juce::AudioFormatWriter& writer);
    bool write (const juce::AudioBuffer<float>& buffer, int numSamples);

private:
    juce::AudioFormatWriter& writer;
    std::vector<std::vector<int>> scratch;
};

/** Describes a reader's encoding for messages, e.g. "24-bit" or "Ogg Vorbis". */
juce::String describeBitDepth (const juce::AudioFormatReader& reader);
} // namespace VelmoraCli
