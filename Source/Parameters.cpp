#include "Parameters.h"

namespace Velmora
{
const juce::ParameterID& parameterIdOf (Param p) noexcept
{
    switch (p)
    {
        case Param::mud: return ParameterID::mud;
        case Param::tightness: return ParameterID::tightness;
        case Param::focus: return ParameterID::focus;
        case Param::mix: return ParameterID::mix;
        case Param::outputGain: break;
    }
    return ParameterID::outputGain;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& spec : paramSpecs())
    {
        const auto suffix = " " + juce::String (spec.unit);
        const auto attributes =
            juce::AudioParameterFloatAttributes().withLabel (spec.unit).withStringFromValueFunction (
                [suffix] (float value, int) { return juce::String (value, 1) + suffix; });
        layout.add (std::make_unique<juce::AudioParameterFloat> (parameterIdOf (spec.param), spec.name, spec.range(),
                                                                 spec.defaultValue, attributes));
    }
    return layout;
}

void setParameterNotifyingHost (juce::AudioProcessorValueTreeState& parameters, const juce::ParameterID& id,
                                float value)
{
    const auto name = id.getParamID();
    if (auto* parameter = parameters.getParameter (name))
    {
        // One gesture per change, so hosts record it in touch/latch automation and as one undo step.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (parameters.getParameterRange (name).convertTo0to1 (value));
        parameter->endChangeGesture();
    }
}

ParameterTreeAdapter::ParameterTreeAdapter (juce::AudioProcessorValueTreeState& t) : tree (t)
{
    for (const auto& spec : paramSpecs())
        raw[(size_t) spec.param] = tree.getRawParameterValue (spec.id);
}

void ParameterTreeAdapter::setNotifyingHost (Param p, float value)
{
    setParameterNotifyingHost (tree, parameterIdOf (p), value);
}
} // namespace Velmora
