#pragma once

#include "analysis/AnalysisTypes.h"
#include "analysis/ReferenceProfile.h"
#include "dsp/ParameterMapping.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

// The block hosts keep with a project: JUCE's binary wrapping of one line of XML holding the
// parameter tree, the analysis target, the resonance correction Apply set, the editor's
// window scale and the reference profile, if one is loaded. Reading it never trusts the block.
namespace Velmora::state
{
/** The editor's window scale: 1 is its 880 x 560 layout. */
inline constexpr float minEditorScale = 0.75f;
inline constexpr float maxEditorScale = 2.0f;
inline constexpr float defaultEditorScale = 1.0f;

/** Writes a copy of the parameter tree, with the target mode, correction and editor scale
    added, as a state block. The scale is written only when it is not the default, so a
    block at 100 % is the one earlier versions wrote. */
void write (juce::ValueTree state, int targetMode, const mapping::ResonanceCorrection& correction,
            juce::MemoryBlock& dest, float editorScale = defaultEditorScale,
            const ReferenceProfile* reference = nullptr);

/** The tree a block holds, mended so that every one of the parameters gets a usable value
    (missing, repeated or non-finite values read as the default); nothing when the block is
    unreadable or something JUCE's XML parser cannot safely take. */
std::optional<juce::ValueTree> read (const void* data, int sizeInBytes,
                                     const juce::Array<juce::AudioProcessorParameter*>& parameters);

/** The analysis target a restored tree names; the mix bus when it names none (missing, not a
    whole number, or out of range). */
TargetMode targetModeOf (const juce::ValueTree& tree);

/** The editor scale a restored tree names; the default when it names none (blocks written at
    100 %, before the scale was saved, or by another writer) or one that is not a plain number
    from minEditorScale to maxEditorScale. */
float editorScaleOf (const juce::ValueTree& tree);

/** The reference profile a restored tree holds (saved whole, so a project reopens with its
    reference even when the files it was made from have moved); nothing when it holds none or
    one this version cannot use. Earlier versions ignore the element it is kept in. */
std::shared_ptr<const ReferenceProfile> referenceOf (const juce::ValueTree& tree);

/** The correction a restored tree holds; neutral when it holds none (blocks written before the
    correction was saved, or by another writer) or one that is incomplete, non-finite or out
    of range. */
mapping::ResonanceCorrection correctionOf (const juce::ValueTree& tree);
} // namespace Velmora::state
