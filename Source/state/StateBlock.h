#pragma once

#include "analysis/AnalysisTypes.h"
#include "dsp/ParameterMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

// The block hosts keep with a project: JUCE's binary wrapping of one line of XML holding the
// parameter tree, the analysis target and the resonance correction Apply set. Reading it never
// trusts the block.
namespace Velmora::state
{
/** Writes a copy of the parameter tree, with the target mode and correction added, as a state block. */
void write (juce::ValueTree state, int targetMode, const mapping::ResonanceCorrection& correction,
            juce::MemoryBlock& dest);

/** The tree a block holds, mended so that every one of the parameters gets a usable value
    (missing, repeated or non-finite values read as the default); nothing when the block is
    unreadable or something JUCE's XML parser cannot safely take. */
std::optional<juce::ValueTree> read (const void* data, int sizeInBytes,
                                     const juce::Array<juce::AudioProcessorParameter*>& parameters);

/** The analysis target a restored tree names; the mix bus when it names none (missing, not a
    whole number, or out of range). */
TargetMode targetModeOf (const juce::ValueTree& tree);

/** The correction a restored tree holds; neutral when it holds none (blocks written before the
    correction was saved, or by another writer) or one that is incomplete, non-finite or out
    of range. */
mapping::ResonanceCorrection correctionOf (const juce::ValueTree& tree);
} // namespace Velmora::state
