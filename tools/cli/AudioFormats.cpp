// The shared code is built with FLAC and Ogg Vorbis off, so that the plug-in never needs
// the codec libraries. This file compiles JUCE's two codec classes for the tool alone, with
// both switched on (they only add declarations to JUCE's headers, so everything else the
// tool shares with the plug-in stays the same).
#include <juce_audio_formats/juce_audio_formats.h>

#include <juce_audio_formats/codecs/juce_FlacAudioFormat.cpp>
#include <juce_audio_formats/codecs/juce_OggVorbisAudioFormat.cpp>

#include "AudioFormats.h"
#include "StreamChecks.h"

namespace VelmoraCli
{
void registerFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
    formats.registerFormat (new juce::FlacAudioFormat(), false);
    formats.registerFormat (new juce::OggVorbisAudioFormat(), false);
}

bool isLossy (const juce::AudioFormatReader& reader)
{
    return reader.getFormatName() == juce::OggVorbisAudioFormat().getFormatName();
}

juce::String checkCompressedStream (const juce::AudioFormatReader& reader, const juce::File& file)
{
    if (reader.getFormatName() == juce::FlacAudioFormat().getFormatName())
        return checkFlacStream (file);
    if (isLossy (reader))
        return checkOggStream (file);
    return {};
}
} // namespace VelmoraCli
