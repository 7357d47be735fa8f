#pragma once

#include "SoundFile.h"

#include <memory>
#include <vector>

namespace VelmoraCli
{
class AtomicOutput;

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
