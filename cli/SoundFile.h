#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

struct sf_private_tag;

namespace VelmoraCli
{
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

} // namespace VelmoraCli
