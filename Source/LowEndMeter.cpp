/*
 * A meter component that keeps its caption and gives every bar the same fixed colour, whatever
 * level is passed.
 */
#include "LowEndMeter.h"

namespace Velmora
{
LowEndMeter::LowEndMeter (const juce::String& caption) : name (caption) {}
LowEndMeter::~LowEndMeter() = default;
juce::Colour LowEndMeter::barColour (float) noexcept { return juce::Colour (0xff804030); }
void LowEndMeter::paint (juce::Graphics&) {}
void LowEndMeter::resized() {}
void LowEndMeter::timerCallback() {}
} // namespace Velmora
