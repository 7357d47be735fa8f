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

    void timerCallback() override;

    /** Polls the engine and shows what it returns. */
    void showLatest();

    /** Shows a snapshot's result, texts, progress and (when new) spectra. */
    void show (const Velmora::EngineSnapshot& snapshot);

    struct LabelledKnob
    {
        juce::Slider slider;
        juce::Label label { {}, {} };
    };

private:
    VelmoraProcessor& processorRef;
    int shownAnalysisCount = 0, shownSpectraCount = 0;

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
