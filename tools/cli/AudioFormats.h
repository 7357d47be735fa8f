#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace VelmoraCli
{
/** WAV, AIFF, FLAC and Ogg Vorbis, all through JUCE's own readers and writers. */
void registerFormats (juce::AudioFormatManager& formats);

/** True for a lossy format (Ogg Vorbis): its samples come as floats with no bit depth
    of their own. */
bool isLossy (const juce::AudioFormatReader& reader);

/** Decodes or scans a FLAC or Ogg Vorbis file to its end and returns what is wrong with it
    (cut off, or damaged), as one line without the file name. JUCE's readers pass over
    such faults with silence. Empty for a sound file and for every other format. */
juce::String checkCompressedStream (const juce::AudioFormatReader& reader, const juce::File& file);
} // namespace VelmoraCli
