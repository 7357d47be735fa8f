#pragma once

#include "engine/MeasurementEngine.h"
#include "ui/ReferenceLoader.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Velmora
{
/** The header's reference: what the analysis is judged against, a button to load a profile or
    an audio file (also dropped anywhere on the editor), and one to clear it. It shows the
    engine's reference whatever set it (this control, a restored state), a measurement's
    progress, and why a file was refused; a refused file leaves the reference as it was. */
class ReferenceControl : public juce::Component,
                         public juce::FileDragAndDropTarget,
                         private juce::Timer
{
public:
    explicit ReferenceControl (MeasurementEngine& engine);
    ~ReferenceControl() override;

    /** Loads a profile at once or starts measuring an audio file. */
    void loadFile (const juce::File& file);

    /** Opens the file chooser (asynchronous). */
    void chooseFile();

    /** Clears the reference, or cancels a measurement under way. */
    void clearOrCancel();

    /** Takes a finished measurement and shows the engine's reference if it changed; the timer
        calls it, and so may anyone who just changed the engine's reference. */
    void refresh();

    /** Called on the message thread whenever the shown reference changes (nullptr: none). */
    std::function<void (std::shared_ptr<const ReferenceProfile>)> onReferenceChanged;

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** What the control says now: the reference's name and description, or progress, or a
        refusal. */
    juce::String getNameText() const;
    juce::String getStatusText() const;

private:
    /** The name and status line, for screen readers; the control paints them. */
    struct Readout : juce::Component
    {
        std::function<juce::String()> text;

    private:
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
    };

    juce::TextButton loadButton { "Load..." }, clearButton { "Clear" };
    Readout readout;

    void timerCallback() override;
    void showState();
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    MeasurementEngine& engine;
    ReferenceLoader loader;
    std::unique_ptr<juce::FileChooser> chooser;
    std::shared_ptr<const ReferenceProfile> shown;
    bool shownOnce = false, dragOver = false;
    float lastProgress = -1.0f;
    juce::String error, shownText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReferenceControl)
};
} // namespace Velmora
