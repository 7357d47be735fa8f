#pragma once

#include "engine/MeasurementEngine.h"
#include "ui/components/FocusRing.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** Undo and Redo of Apply, and an A/B switch between the settings before (A) and after (B)
    the last Apply, the side heard lit. Each is disabled while there is nothing to do. It also
    takes the usual keys for the window it is a key listener of: Ctrl/Cmd+Z undoes,
    Ctrl/Cmd+Shift+Z and Ctrl+Y redo, each only when there is something to undo or redo,
    so otherwise the host gets the key. It shows the engine's history whatever changed it. */
class ApplyHistoryControls : public juce::Component,
                             public juce::KeyListener,
                             private juce::Timer
{
public:
    explicit ApplyHistoryControls (MeasurementEngine& engine);
    ~ApplyHistoryControls() override;

    /** Shows what the engine offers now; the timer calls it, and so does every click. */
    void refresh();

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;

    void resized() override;

    /** The two sides, the heard one lit; a click switches. */
    class CompareButton : public FocusRinged<juce::Button>
    {
    public:
        CompareButton();
        void show (CompareSide side);
        CompareSide shownSide() const noexcept { return side; }

    private:
        void paintButton (juce::Graphics&, bool highlighted, bool down) override;
        CompareSide side = CompareSide::none;
    };

private:
    void timerCallback() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    FocusRinged<juce::TextButton> undoButton { "Undo" }, redoButton { "Redo" };
    CompareButton compareButton;

    MeasurementEngine& engine;
};
} // namespace Velmora
