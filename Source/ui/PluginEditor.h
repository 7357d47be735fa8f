#pragma once

#include "PluginProcessor.h"
#include "ui/components/AnalysisPanel.h"
#include "ui/components/AnalysisProgressBar.h"
#include "ui/components/SpectrumView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

class VelmoraEditor : public juce::AudioProcessorEditor,
                      public juce::Timer
{
public:
    explicit VelmoraEditor (VelmoraProcessor&);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Polls the processor: progress, an analysis when the capture is ready, then showLatest(). */
    void timerCallback() override;

    /** Shows the processor's stored result, its texts and the newest pair of spectra. */
    void showLatest();

    struct LabelledKnob
    {
        juce::Slider slider;
        juce::Label label { {}, {} };
    };

private:
    VelmoraProcessor& processorRef;

public:
    // The children and the layout are reachable so tests can check what the window shows.
    LabelledKnob mudKnob, tightnessKnob, focusKnob, mixKnob, outputKnob;

private:
    // Declared after the knobs: an attachment must die before the slider it drives.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mudAttachment, tightnessAttachment,
        focusAttachment, mixAttachment, outputGainAttachment;

public:
    Velmora::AnalysisPanel analysisPanel;
    AnalysisProgressBar progressBar;
    Velmora::SpectrumView spectrumView;

    juce::Rectangle<int> spectrumCardBounds, plotBounds, panelAreaBounds, knobStripBounds;
    std::array<juce::Rectangle<int>, 5> knobCells;

private:
    void setupKnob (LabelledKnob& knob, const juce::String& name);

    void paintHeader (juce::Graphics&);
    void paintSpectrumCard (juce::Graphics&);
    void paintKnobStrip (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
