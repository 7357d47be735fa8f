#pragma once

#include "PluginProcessor.h"

#include <memory>

// Processor set-up and parameter access shared by the processor, state and editor tests.
namespace velmora_test
{
/** A processor prepared for 512-sample blocks at the given rate. */
std::unique_ptr<VelmoraProcessor> preparedProcessor (double sampleRate);

/** The value the audio thread reads, in the parameter's own units (after snapping). */
float parameterValue (VelmoraProcessor& p, const juce::ParameterID& id);

/** Sets a parameter in its own units through the host path, so listeners hear of it. */
void setParameter (VelmoraProcessor& p, const juce::ParameterID& id, float value);

/** A saved-state block (magic, length, text, zero byte) around raw text, byte for byte,
    so malformed XML reaches the parser as it is. */
juce::MemoryBlock stateBlockAround (const char* xml);
juce::MemoryBlock stateBlockAround (const juce::String& xml);
} // namespace velmora_test
