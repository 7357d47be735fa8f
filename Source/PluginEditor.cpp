/*
 * Editor window for the processor: it opens at 880 by 560 and fills its background with one dark
 * colour.
 */
#include "PluginEditor.h"

VelmoraEditor::VelmoraEditor (VelmoraProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    setSize (880, 560);
}

VelmoraEditor::~VelmoraEditor() = default;

void VelmoraEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff0c0c10));
}

void VelmoraEditor::resized() {}
