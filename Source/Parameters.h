#pragma once

#include "engine/EngineParameters.h"

#include <juce_audio_processors/juce_audio_processors.h>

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

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Sets a parameter from a value in natural units as one host gesture (begin, set, end). */
void setParameterNotifyingHost (juce::AudioProcessorValueTreeState& parameters, const juce::ParameterID& id,
                                float value);

/** A plug-in's parameter tree as the engine reads and writes it. */
class ParameterTreeAdapter final : public EngineParameters
{
public:
    explicit ParameterTreeAdapter (juce::AudioProcessorValueTreeState& tree);

    float get (Param p) const noexcept override { return raw[(size_t) p]->load (std::memory_order_relaxed); }
    void setNotifyingHost (Param p, float value) override;

private:
    juce::AudioProcessorValueTreeState& tree;
    std::array<std::atomic<float>*, numParams> raw {};
};
} // namespace Velmora
