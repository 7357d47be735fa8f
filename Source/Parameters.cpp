#include "Parameters.h"

#include <algorithm>
#include <functional>
#include <optional>

namespace Velmora
{
namespace
{
const juce::Identifier paramTag { "PARAM" }, idProperty { "id" }, valueProperty { "value" };

// Earlier versions saved the parameters in the order of their ids, and appended a missing one in it.
std::array<Param, numParams> savedOrder()
{
    std::array<Param, numParams> order;
    std::transform (paramSpecs().begin(), paramSpecs().end(), order.begin(),
                    [] (const ParamSpec& s) { return s.param; });
    std::sort (order.begin(), order.end(),
               [] (Param a, Param b) { return juce::String (specOf (a).id) < juce::String (specOf (b).id); });
    return order;
}
} // namespace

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

PluginParameters::PluginParameters (juce::AudioProcessor& owner) : state ("VelmoraTessaly")
{
    for (const auto& info : paramSpecs())
    {
        const auto suffix = " " + juce::String (info.unit);
        const auto attributes =
            juce::AudioParameterFloatAttributes().withLabel (info.unit).withStringFromValueFunction (
                [suffix] (float value, int) { return juce::String (value, 1) + suffix; });
        auto parameter = std::make_unique<juce::AudioParameterFloat> (parameterIdOf (info.param), info.name,
                                                                      info.range(), info.defaultValue, attributes);
        parameters[(size_t) info.param] = parameter.get();
        owner.addParameter (parameter.release());
    }

    for (const auto p : savedOrder())
    {
        juce::ValueTree child (paramTag);
        child.setProperty (idProperty, parameter (p).paramID, nullptr);
        child.setProperty (valueProperty, get (p), nullptr);
        state.appendChild (child, nullptr);
        savedIn[(size_t) p] = child;
    }
}

void PluginParameters::setNotifyingHost (Param p, float value)
{
    auto& parameter = *parameters[(size_t) p];
    // One gesture per change, so hosts record it in touch/latch automation and as one undo step.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
    parameter.endChangeGesture();
}

juce::RangedAudioParameter* PluginParameters::find (const juce::String& id) const noexcept
{
    for (auto* parameter : parameters)
        if (parameter->paramID == id)
            return parameter;
    return nullptr;
}

juce::ValueTree PluginParameters::copyState()
{
    const std::scoped_lock lock (stateLock);
    for (size_t k = 0; k < parameters.size(); ++k)
        // Unchanged when the saved value already reads as this one, whatever its text.
        savedIn[k].setProperty (valueProperty, parameters[k]->get(), nullptr);
    return state.createCopy();
}

void PluginParameters::replaceState (const juce::ValueTree& saved)
{
    std::array<std::optional<float>, numParams> restored;
    {
        const std::scoped_lock lock (stateLock);
        state = saved.createCopy(); // not shared: a save on another thread writes into it
        savedIn = {};
        // Any child carrying a parameter's id holds its value, whatever its tag; the last one wins.
        for (auto child : state)
            if (auto* p = find (child.getProperty (idProperty).toString()))
            {
                const auto k =
                    (size_t) std::distance (parameters.begin(), std::find (parameters.begin(), parameters.end(), p));
                savedIn[k] = child;
                restored[k] = (float) child.getProperty (valueProperty, p->convertFrom0to1 (p->getDefaultValue()));
            }

        for (const auto p : savedOrder())
            if (auto& child = savedIn[(size_t) p]; ! child.isValid())
            {
                child = juce::ValueTree (paramTag);
                child.setProperty (idProperty, parameter (p).paramID, nullptr);
                state.appendChild (child, nullptr);
            }
    }

    // Outside the lock: a host's listener may ask for the state again.
    for (size_t k = 0; k < parameters.size(); ++k)
        if (restored[k].has_value() && ! std::equal_to<float>() (*restored[k], parameters[k]->get()))
            parameters[k]->setValueNotifyingHost (parameters[k]->convertTo0to1 (*restored[k]));
}
} // namespace Velmora
