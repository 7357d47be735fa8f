#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** Dark theme with coral accents for every control in the editor. */
class EditorLookAndFeel : public juce::LookAndFeel_V4
{
public:
    EditorLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW,
                       int buttonH, juce::ComboBox&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    juce::Label* createSliderTextBox (juce::Slider&) override;

    /** Adds the focus ring to a read-only editor, which JUCE leaves without one. */
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    /** The window's resize grip shows only under the mouse, so the resting window is unmarked. */
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

    /** The ring around a control that has keyboard focus (see focusRing). */
    static void drawFocusRing (juce::Graphics&, juce::Rectangle<float> bounds, float cornerSize);

private:
    static void drawKnobBody (juce::Graphics&, float cx, float cy, float k, bool enabled);
};

/** The one instance every editor points to, built on first use. */
EditorLookAndFeel& sharedLookAndFeel();
} // namespace Velmora
