/*
 * Declares the plug-in's editor, which holds a reference to the processor it was made for, paints
 * itself and cannot be copied.
 */
#pragma once

#include "PluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

class VelmoraEditor : public juce::AudioProcessorEditor
{
public:
    explicit VelmoraEditor (VelmoraProcessor&);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    VelmoraProcessor& processorRef;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
