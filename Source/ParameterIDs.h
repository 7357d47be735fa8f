#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Versioned so hosts keep automation when a parameter's behaviour changes later.
namespace ParameterID
{
inline const juce::ParameterID mud { "mud", 1 };
inline const juce::ParameterID tightness { "tightness", 1 };
inline const juce::ParameterID focus { "focus", 1 };
inline const juce::ParameterID mix { "mix", 1 };
inline const juce::ParameterID outputGain { "outputGain", 1 };
} // namespace ParameterID
