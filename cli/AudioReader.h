#pragma once

#include "ContainerLength.h"
#include "SoundFile.h"
#include "StreamIntegrity.h"

#include <optional>
#include <string>
#include <vector>

namespace VelmoraCli
{
/** Where the first sample that was not a finite number sits, and how many there were. */
struct NonFiniteSamples
{
    juce::int64 count = 0;
    juce::int64 firstFrame = -1;
    int firstChannel = 0;
};

/** Reads an audio file, or standard input for "-", through libsndfile and yields blocks of
    float samples: deinterleaved into two channels (a mono file's one channel in both), any
    NaN or infinity replaced by silence and counted. The format is found from the content.

    A header's length is never trusted for reading: the file is read until it ends. Whether
    it ended where its header says is judged afterwards by problem(). */
class AudioReader
{
public:
    AudioReader();
    ~AudioReader();

    /** Opens `path` ("-": standard input). `needsRewind` makes standard input seekable by
        copying it to a temporary file first, for commands that read their input twice.
        Returns one line on what is wrong (without the file name), empty on success. */
    juce::String open (const juce::String& path, bool needsRewind = false);

    /** Starts reading from the first sample again (a file or rewindable input only). */
    bool rewind();

    double sampleRate() const noexcept { return rate; }
    int channels() const noexcept { return numChannels; }
    const Encoding& encoding() const noexcept { return fileEncoding; }
    const juce::String& formatName() const noexcept { return containerName; }
    const Metadata& metadata() const noexcept { return meta; }

    /** Tags that hold more than one value in the file (upper case); libsndfile carries only
        the first of each into metadata(). */
    const std::vector<std::string>& tagsWithSeveralValues() const noexcept { return severalValues; }

    /** The length the header promises, when it can be believed (a file, or a stream whose
        header names a real length); nothing otherwise. */
    std::optional<juce::int64> promisedLength() const noexcept { return promised; }

    /** Reads up to `maxFrames` (at most blockFrames) into left and right; returns how many,
        0 at the end of the input or when decoding failed (problem() then says so). */
    int read (float* left, float* right, int maxFrames);

    /** The frames of the last read as decoded, channels() interleaved, non-finite samples
        already silenced. */
    const float* lastInterleaved() const noexcept { return interleaved.data(); }

    juce::int64 framesRead() const noexcept { return done; }
    const NonFiniteSamples& nonFinite() const noexcept { return bad; }

    /** After reading to the end: one line on why the input cannot be trusted (cut off,
        damaged, empty), or empty when it read cleanly. */
    juce::String problem() const;

    static constexpr int blockFrames = 4096;

private:
    juce::String openHandle (int fd, bool ownsFd);
    /** Ogg pages and FLAC frames are checked before decoding, from the descriptor at `base`. */
    void walkStream (int fd, off_t base);
    void judgeHeader();
    int readFloatBits (int wanted);

    sf_private_tag* file = nullptr;
    int spooledFd = -1;
    double rate = 0.0;
    int numChannels = 0;
    Encoding fileEncoding;
    juce::String containerName;
    Metadata meta;
    std::optional<juce::int64> promised;
    ContainerLength stored;
    bool headerOnly = false, streamed = false;
    std::vector<std::string> severalValues;
    juce::String headerProblem;
    juce::String decoderError;
    OggPages oggPages;
    FlacFrames flacFrames;
    bool seekable = false;
    bool ended = false;
    juce::int64 done = 0;
    NonFiniteSamples bad;
    std::vector<float> interleaved;
    bool floatBitsAsInt = false;
    std::vector<int> rawInts;

    JUCE_DECLARE_NON_COPYABLE (AudioReader)
};
} // namespace VelmoraCli
