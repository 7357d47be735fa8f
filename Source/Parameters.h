#pragma once

#include "engine/EngineParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <mutex>

// Versioned so hosts keep automation when a parameter's behaviour changes later.
namespace ParamIDs
{
inline const juce::ParameterID mud { Velmora::specOf (Velmora::Param::mud).id, 1 };
inline const juce::ParameterID tightness { Velmora::specOf (Velmora::Param::tightness).id, 1 };
inline const juce::ParameterID focus { Velmora::specOf (Velmora::Param::focus).id, 1 };
inline const juce::ParameterID mix { Velmora::specOf (Velmora::Param::mix).id, 1 };
inline const juce::ParameterID outputGain { Velmora::specOf (Velmora::Param::outputGain).id, 1 };
} // namespace ParamIDs

namespace Velmora
{
const juce::ParameterID& parameterIdOf (Param p) noexcept;

/** The plug-in's five host parameters, owned by its processor, and their saved form.

    The engine reads each value straight from its parameter. JUCE's value tree state would sit
    between them: every automated value passes through its adapter, which converts it again and
    locks a mutex on the audio thread, and that was most of what automation cost a 64-frame block.
    The saved form stays the one that tree wrote (a PARAM child with id and value per parameter,
    under a root of any tag, other properties and children kept), so projects load both ways. */
class PluginParameters final : public EngineParameters
{
public:
    /** Adds the parameters to `owner`, which owns them from then on. */
    explicit PluginParameters (juce::AudioProcessor& owner);

    float get (Param p) const noexcept override { return parameters[(size_t) p]->get(); }
    void setNotifyingHost (Param p, float value) override;

    juce::RangedAudioParameter& parameter (Param p) const noexcept { return *parameters[(size_t) p]; }

    /** The parameter with this host identifier, or nullptr. */
    juce::RangedAudioParameter* find (const juce::String& id) const noexcept;

    /** Any thread but the audio thread: the saved form with the values as they are now. */
    juce::ValueTree copyState();

    /** Any thread but the audio thread: takes a saved form (see state::read) and sets every
        parameter it holds a value for, notifying the host of each change. */
    void replaceState (const juce::ValueTree& saved);

private:
    std::array<juce::AudioParameterFloat*, numParams> parameters {};

    std::mutex stateLock;
    juce::ValueTree state;
    // The child each value is saved into: the last one carrying its id, as it was read from.
    std::array<juce::ValueTree, numParams> savedIn;
};
} // namespace Velmora
