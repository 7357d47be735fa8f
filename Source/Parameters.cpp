#include "Parameters.h"

namespace Velmora
{
const juce::ParameterID& parameterIdOf (Param p) noexcept
{
    switch (p)
    {
        case Param::mud: return ParamIDs::mud;
        case Param::tightness: return ParamIDs::tightness;
        case Param::focus: return ParamIDs::focus;
        case Param::mix: return ParamIDs::mix;
        case Param::outputGain: break;
    }
    return ParamIDs::outputGain;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : paramSpecs())
    {
        const auto suffix = " " + juce::String (info.unit);
        const auto attributes =
            juce::AudioParameterFloatAttributes().withLabel (info.unit).withStringFromValueFunction (
                [suffix] (float value, int) { return juce::String (value, 1) + suffix; });
        layout.add (std::make_unique<juce::AudioParameterFloat> (parameterIdOf (info.param), info.name, info.range(),
                                                                 info.defaultValue, attributes));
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
    for (const auto& info : paramSpecs())
        raw[(size_t) info.param] = tree.getRawParameterValue (info.id);
}

void ParameterTreeAdapter::setNotifyingHost (Param p, float value)
{
    setParameterNotifyingHost (tree, parameterIdOf (p), value);
}
} // namespace Velmora
