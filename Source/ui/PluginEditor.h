#pragma once

#include "PluginProcessor.h"
#include "ui/components/AnalysisPanel.h"
#include "ui/components/ApplyHistoryControls.h"
#include "ui/components/EditorHeader.h"
#include "ui/components/KnobStrip.h"
#include "ui/components/SpectrumCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <optional>

/** The plug-in's window: it places the header, the spectrum card, the analysis panel and the
    knob strip, hands them what the engine reports on every tick, and sizes the whole layout. */
class VelmoraEditor : public juce::AudioProcessorEditor,
                      public juce::Timer,
                      public juce::FileDragAndDropTarget,
                      private juce::ChangeListener
{
public:
    /** The window's layout, drawn at the editor scale (1 = this size in pixels). */
    static constexpr int layoutWidth = 880;
    static constexpr int layoutHeight = 560;

    /** The sizes the size menu offers and the keys step through, in percent. */
    static constexpr std::array<int, 5> menuScalesPercent { 75, 100, 125, 150, 200 };

    explicit VelmoraEditor (VelmoraProcessor&);
    ~VelmoraEditor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Ctrl (Cmd on a Mac) with + or - steps through the menu's sizes, with 0 returns to 100 %. */
    bool keyPressed (const juce::KeyPress&) override;

    /** Sizes the window to a scale of the layout (limited to 0.75 to 2) and keeps the scale
        with this instance's saved state. */
    void setEditorScale (float scale);
    float getEditorScale() const noexcept { return editorScale; }

    /** The window size for a scale. */
    static juce::Rectangle<int> boundsForScale (float scale) noexcept;

    /** The size menu: one item per entry of menuScalesPercent, ids from 1. */
    juce::PopupMenu createScaleMenu() const;

    /** Where a window goes to stay inside a display's free area: moved in, not resized; one
        larger than the area keeps its top left corner, where the title bar is, on the screen.
        (The Standalone first shrinks a window too large for its screen to the largest size
        that fits.) */
    static juce::Rectangle<int> keptOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> userArea) noexcept;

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

    /** Draws a whole input's long-term spectrum instead of the live pair, for a picture of a
        verdict on all of it. */
    void showWholeInput (const std::optional<Velmora::SpectrumView::Spectrum>& longTerm);

private:
    // Paints and lays out in layout units whatever the window's size.
    struct Layout : juce::Component
    {
        explicit Layout (VelmoraEditor& e) : owner (e) {}
        void paint (juce::Graphics& g) override;
        void resized() override { owner.layoutChildren(); }

        // A container only: screen readers go straight to what it holds.
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
        {
            return Velmora::accessible::containerHandler (*this);
        }

        VelmoraEditor& owner;
    };

    VelmoraProcessor& processorRef;
    Layout layout { *this };
    float editorScale = 1.0f;
    bool placedOnScreen = false;
    int shownAnalysisCount = 0, shownSpectraCount = 0;
    Velmora::AnalysisResult shownResult;

    Velmora::EditorHeader header { processorRef.getEngine() };
    Velmora::SpectrumCard spectrumCard;
    Velmora::AnalysisPanel analysisPanel;
    Velmora::KnobStrip knobStrip { processorRef.getPluginParameters() };
    juce::TooltipWindow tooltips { &layout, 700 };
    Velmora::ApplyHistoryControls applyHistory { processorRef.getEngine() };

    void setupAccessibility();
    Velmora::SpectrumView::Response chainResponse() const;
    std::optional<Velmora::mapping::ResonanceCorrection> suggestedCut (const Velmora::EngineSnapshot&) const;
    void setupWindowScaling();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showScaleMenu (juce::Point<int> screenPosition);
    void stepScale (int steps);
    void keepWindowOnScreen();
    void layoutChildren();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraEditor)
};
