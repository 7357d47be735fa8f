#pragma once

#include "AudioWriter.h"

namespace juce
{
class Image;
}

namespace VelmoraCli
{
/** The checks on OUT before anything is read (never the input, an existing file only with
    `force`); reports and returns false on a problem. */
bool outputPathIsUsable (const juce::String& inArg, const juce::String& outArg, bool force);

/** Opens OUT for the settings, reporting why not; unless quiet, also notes what a stream
    will lose. */
bool openOutput (AudioWriter& writer, const juce::String& outArg, const AudioWriter::Settings& settings,
                 const OutputFormat& format, bool quiet);

/** Once per output: what a stream cannot carry that a file would, as its header is
    finished last. */
void noteStreamLosses (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format);

/** After a render: how much went past full scale, and what would keep it. */
void reportClipping (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format);

/** Writes the image as PNG in place of `file` once complete; empty on success, else why not. */
juce::String writePng (const juce::Image& image, const juce::File& file);

/** "FLAC, 16-bit with TPDF dither, 48000 Hz, stereo". */
juce::String encodingSummary (const AudioWriter::Settings& s);
} // namespace VelmoraCli
