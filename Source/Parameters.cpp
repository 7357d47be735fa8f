#include "Parameters.h"

namespace Velmora
{
const std::array<ParameterInfo, 5>& parameterTable()
{
    static const std::array<ParameterInfo, 5> table { {
        { ParameterID::mud, "Mud", 0.0f, 100.0f, 0.0f, "%" },
        { ParameterID::tightness, "Tightness", 0.0f, 100.0f, 0.0f, "%" },
        { ParameterID::focus, "Focus", 0.0f, 100.0f, 50.0f, "%" },
        { ParameterID::mix, "Mix", 0.0f, 100.0f, 100.0f, "%" },
        { ParameterID::outputGain, "Output Gain", -24.0f, 12.0f, 0.0f, "dB" },
    } };
    return table;
}

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    for (const auto& info : parameterTable())
    {
        const auto suffix = " " + juce::String (info.unit);
        const auto attributes =
            juce::AudioParameterFloatAttributes().withLabel (info.unit).withStringFromValueFunction (
                [suffix] (float value, int) { return juce::String (value, 1) + suffix; });
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            info.id, info.name, juce::NormalisableRange<float> (info.minimum, info.maximum, 0.1f), info.defaultValue,
            attributes));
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
} // namespace Velmora
