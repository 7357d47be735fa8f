#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The block hosts keep with a project: JUCE's binary wrapping of one line of XML holding the
// parameter tree and the analysis target. Reading it never trusts the block.
namespace Velmora::state
{
/** Writes a copy of the parameter tree, with the target mode added, as a state block. */
void write (juce::ValueTree state, int targetMode, juce::MemoryBlock& dest);

/** The tree a block holds, mended so that every one of the parameters gets a usable value
    (missing, repeated or non-finite values read as the default); nothing when the block is
    unreadable or something JUCE's XML parser cannot safely take. */
std::optional<juce::ValueTree> read (const void* data, int sizeInBytes,
                                     const juce::Array<juce::AudioProcessorParameter*>& parameters);

/** The analysis target a restored tree names, 0 to 3. */
int targetModeOf (const juce::ValueTree& tree);
} // namespace Velmora::state
