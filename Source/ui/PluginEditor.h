#pragma once

#include "PluginProcessor.h"
#include "ui/components/AnalysisPanel.h"
#include "ui/components/AnalysisProgressBar.h"
#include "ui/components/ApplyHistoryControls.h"
#include "ui/components/Knob.h"
#include "ui/components/ReferenceControl.h"
#include "ui/components/SpectrumView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>

class VelmoraEditor : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget,
                      private juce::ChangeListener
{
public:
    /** The window's layout, drawn at the editor scale (1 = this size in pixels). */
    static constexpr int layoutWidth = 880;
    static constexpr int layoutHeight = 560;

    /** The sizes the header's menu offers, in percent. */
    static constexpr std::array<int, 5> menuScalesPercent { 75, 100, 125, 150, 200 };

    explicit VelmoraEditor (VelmoraProcessor&);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Sizes the window to a scale of the layout (limited to 0.75 to 2) and keeps the scale
        with this instance's saved state. */
    void setEditorScale (float scale);
    float getEditorScale() const noexcept { return editorScale; }

    /** The window size for a scale. */
    static juce::Rectangle<int> boundsForScale (float scale) noexcept;

    /** The header's right-click menu: one item per entry of menuScalesPercent, ids from 1. */
    juce::PopupMenu createScaleMenu() const;

    /** Holds the whole layout in layout units; the window scales it as a vector drawing. */
    juce::Component& getLayoutRoot() noexcept { return layout; }

    void timerCallback() override;

    // A file dropped anywhere on the window becomes the reference.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    /** Polls the engine and shows what it returns. */
    void showLatest();

    /** Shows a snapshot's result, texts, progress and (when new) spectra. */
    void show (const Velmora::EngineSnapshot& snapshot);

    struct LabelledKnob
    {
        Velmora::Knob slider;
        juce::Label label { {}, {} };
    };

private:
    // Paints and lays out in layout units whatever the window's size.
    struct Layout : juce::Component
    {
        explicit Layout (VelmoraEditor& e) : owner (e) {}
        void paint (juce::Graphics& g) override { owner.paintLayout (g); }
        void resized() override { owner.layoutChildren(); }
        void mouseDown (const juce::MouseEvent&) override;

        // A container only: screen readers go straight to what it holds.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::ignored);
        }

        VelmoraEditor& owner;
    };

    // The knob strip's background does not change with what the editor shows, so it is drawn
    // once per window size into an image at the screen's resolution and copied from there.
    struct KnobStrip : juce::Component
    {
        explicit KnobStrip (VelmoraEditor& e);
        void paint (juce::Graphics& g) override;

        VelmoraEditor& owner;
    };

    VelmoraProcessor& processorRef;
    Layout layout { *this };
    KnobStrip knobStrip { *this };
    float editorScale = 1.0f;
    int shownAnalysisCount = 0, shownSpectraCount = 0;
    Velmora::mapping::ResonanceCorrection appliedCorrection = Velmora::mapping::neutralCorrection;

public:
    // The children and the layout are reachable so tests can check what the window shows.
    LabelledKnob mudKnob, tightnessKnob, focusKnob, mixKnob, outputKnob;

private:
    // Declared after the knobs: an attachment must die before the slider it drives.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> mudAttachment, tightnessAttachment,
        focusAttachment, mixAttachment, outputGainAttachment;

public:
    Velmora::AnalysisPanel analysisPanel;
    juce::TooltipWindow tooltips { &layout, 700 };
    AnalysisProgressBar progressBar;
    Velmora::SpectrumView spectrumView;
    Velmora::ReferenceControl referenceControl { processorRef.getEngine() };
    Velmora::ApplyHistoryControls applyHistory { processorRef.getEngine() };

    juce::Rectangle<int> spectrumCardBounds, plotBounds, panelAreaBounds, knobStripBounds;
    std::array<juce::Rectangle<int>, 5> knobCells;

    /** The resonance reduction the spectrum card paints, for screen readers; it draws nothing. */
    struct Readout : juce::Component
    {
        std::function<juce::String()> text;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };
    Readout reductionReadout;

private:
    struct KnobInfo
    {
        const char* caption;
        const char* description;
        double fineStep, coarseStep;
    };
    void setupKnob (LabelledKnob& knob, const KnobInfo& info);
    void setupAccessibility();
    Velmora::SpectrumView::Response chainResponse() const;
    std::optional<Velmora::mapping::ResonanceCorrection> suggestedCut() const;
    void setupWindowScaling();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showScaleMenu (juce::Point<int> screenPosition);

    void layoutChildren();
    void paintLayout (juce::Graphics&);
    void paintHeader (juce::Graphics&);
    void paintSpectrumCard (juce::Graphics&);
    void paintKnobStrip (juce::Graphics&);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
