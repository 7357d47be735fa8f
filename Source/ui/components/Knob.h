#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** A rotary knob for one parameter, driven by mouse, wheel, keyboard and screen reader alike,
    each change one host gesture.

    - Drag up and down; with Shift held the drag is ten times finer.
    - The wheel moves one fine step per notch (Shift: the parameter's smallest step).
    - Focused: arrows move a fine step (Shift: the smallest step), Page Up and Page Down a
      coarse one, Home and End go to the ends, Return opens the value for typing.
    - A click on the value lets the user type one, with or without its unit ("-3 dB"); text
      that is not a number leaves the value alone.
    - Double-click returns to the default (its KnobLink sets it from the parameter).
    - Screen readers hear the title and the value with its unit ("Mud", "37.5 %"). */
class Knob : public juce::Slider,
             private juce::Label::Listener
{
public:
    Knob();
    ~Knob() override;

    /** Steps in the parameter's own units. */
    void setSteps (double fine, double coarse);
    double getFineStep() const noexcept { return fineStep; }
    double getCoarseStep() const noexcept { return coarseStep; }

    /** The unit a typed value may end with ("%", "dB"). */
    void setUnit (const juce::String& unitText);

    /** Shift slows a drag down by this much. */
    static constexpr float fineDragFactor = 0.1f;

    /** Wheel travel of one notch, as JUCE reports it for a mouse wheel click. */
    static constexpr float wheelNotch = 50.0f / 256.0f;

    bool keyPressed (const juce::KeyPress&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    double getValueFromText (const juce::String&) override;

    void focusGained (FocusChangeType) override;
    void focusLost (FocusChangeType) override;
    void lookAndFeelChanged() override;
    void enablementChanged() override;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Moves to a value as one gesture; false when it is where it was. */
    bool moveTo (double newValue);
    void keepValueBoxOutOfTabOrder();
    void labelTextChanged (juce::Label*) override {}
    void editorHidden (juce::Label*, juce::TextEditor&) override;

    double fineStep = 1.0, coarseStep = 10.0;
    juce::String unit;
    juce::Point<float> lastDragPosition, draggedPosition;
    float wheelTravel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace Velmora
