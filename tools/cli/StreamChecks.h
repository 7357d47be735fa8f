#pragma once

#include <juce_core/juce_core.h>

namespace VelmoraCli
{
/** Decodes the whole FLAC file with its checksums on; one line on what is wrong, or empty. */
juce::String checkFlacStream (const juce::File& file);

/** Reads every page of an Ogg file; one line on a damaged or missing page, or empty. */
juce::String checkOggStream (const juce::File& file);
} // namespace VelmoraCli
