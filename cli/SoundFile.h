#pragma once

#include "ContainerLength.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

struct sf_private_tag;

namespace VelmoraCli
{
class AtomicOutput;

constexpr double minSampleRate = 22050.0;
constexpr double maxSampleRate = 192000.0;

/** How the samples of a file are stored: integer bits, float, or a lossy codec's name. */
struct Encoding
{
    int bits = 0;          // 8, 16, 24, 32 or 64; 0 for a lossy codec
    bool isFloat = false;  // 32- or 64-bit float
    juce::String codec {}; // "Ogg Vorbis", "Opus", "MP3" for lossy files, else empty

    bool isLossy() const noexcept { return codec.isNotEmpty(); }

    /** "16-bit", "32-bit float", or the codec's name. */
    juce::String describe() const;

    /** "16", "24", "32f": what --bits takes. */
    juce::String optionText() const;

    bool operator== (const Encoding& o) const noexcept
    {
        return bits == o.bits && isFloat == o.isFloat && codec == o.codec;
    }
};

/** A file format the tool writes. */
struct OutputFormat
{
    const char* name;        // what --format takes
    const char* displayName; // for messages
    juce::StringArray extensions;
    int major;        // libsndfile's SF_FORMAT_* container
    int lossySubtype; // the codec of a lossy format, else 0
    bool streams;     // can go to a pipe
    bool holdsFloat, holds8, holds32;
    std::vector<int> rates; // empty: any rate the tool processes

    bool isLossy() const noexcept { return lossySubtype != 0; }
    bool canHold (const Encoding& e) const noexcept;
};

const std::vector<OutputFormat>& outputFormats();
const OutputFormat* findOutputFormat (const juce::String& name);
const OutputFormat* outputFormatForPath (const juce::String& path);

/** The strings and broadcast extension a file carries, copied from input to output. */
struct Metadata
{
    std::vector<std::pair<int, juce::String>> strings; // SF_STR_* and value
    std::vector<char> broadcastInfo;                   // an SF_BROADCAST_INFO_VAR, empty if none (JUCE 7 copies an
                                                       // empty MemoryBlock with memcpy from null)

    static juce::String nameOf (int stringType);

    /** What an open file carries. */
    static Metadata readFrom (sf_private_tag* file);

    /** Sets it on a file opened for writing, before its first samples. */
    void writeTo (sf_private_tag* file) const;

    /** Moves the broadcast extension's time reference (the sample where the file starts on its
        timeline) by `frames`, for a file that starts that far into its source. */
    void shiftTimeReference (juce::int64 frames);
};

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

/** What a render lost at the edge of an integer output's range. */
struct Clipping
{
    juce::int64 samples = 0;
    float peak = 0.0f; // the largest magnitude that reached the writer, linear
};

/** Writes float blocks as one output format and encoding, to a file (through a temporary
    file renamed into place when complete) or to standard output for "-". Integer samples
    are rounded to the nearest step and clipped at full scale, so a file read and written
    back unchanged comes out identical; with `dither` TPDF noise of one step is added first. */
class AudioWriter
{
public:
    struct Settings
    {
        const OutputFormat* format = nullptr;
        Encoding encoding;
        double sampleRate = 0.0;
        int channels = 2;
        bool dither = false;
        Metadata metadata;
    };

    AudioWriter();
    ~AudioWriter();

    /** Opens `path` ("-": standard output). One line without the name on failure. */
    juce::String open (const juce::String& path, const Settings& settings);

    /** Writes n frames from two channels (a mono output takes the left); false on failure. */
    bool write (const float* left, const float* right, int n);

    /** Flushes, closes and moves the file into place; one line on failure, else empty.
        Without a call the temporary file is removed. */
    juce::String finish();

    /** The reason the last write failed, as one line without the name. */
    const juce::String& error() const noexcept { return failure; }

    /** True when the output goes down a pipe or to a device, where no header can be
        rewritten at the end. */
    bool isStream() const noexcept;

    const Clipping& clipping() const noexcept { return clipped; }
    juce::int64 framesWritten() const noexcept { return written; }

    struct Sink;

private:
    std::unique_ptr<AtomicOutput> output;
    std::unique_ptr<Sink> sink;
    sf_private_tag* file = nullptr;
    Settings settings;
    juce::String failure;
    Clipping clipped;
    juce::int64 written = 0;
    std::vector<int> ints;
    std::vector<float> floats;
    std::uint32_t ditherState = 0x9e3779b9u;

    bool failWith (const juce::String& reason);

    JUCE_DECLARE_NON_COPYABLE (AudioWriter)
};
} // namespace VelmoraCli
