#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

// Versioned so hosts keep automation when a parameter's behaviour changes later.
namespace ParameterID
{
inline const juce::ParameterID mud { "mud", 1 };
inline const juce::ParameterID tightness { "tightness", 1 };
inline const juce::ParameterID focus { "focus", 1 };
inline const juce::ParameterID mix { "mix", 1 };
inline const juce::ParameterID outputGain { "outputGain", 1 };
} // namespace ParameterID

namespace Velmora
{
/** One automatable parameter as hosts see it, in natural units. */
struct ParameterInfo
{
    const juce::ParameterID& id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit;
};

/** The five parameters in layout order. */
const std::array<ParameterInfo, 5>& parameterTable();

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

/** Sets a parameter from a value in natural units as one host gesture (begin, set, end). */
void setParameterNotifyingHost (juce::AudioProcessorValueTreeState& parameters, const juce::ParameterID& id,
                                float value);
} // namespace Velmora
