/*
 * Draws the editor's controls in one dark theme. The constructor binds JUCE colour ids to Palette
 * colours, and the draw overrides read them back through findColour or take Palette colours
 * directly. Buttons, combo boxes, text editors and rotary sliders each draw the shared focus ring
 * last, over their own painting, whenever focusRing::isShown allows it. The rotary slider paints
 * the knob body first, then the full track, the value arc and the pointer, so each later stroke
 * lies over the earlier ones. sharedLookAndFeel hands every editor the same instance.
 */
#include "ui/LookAndFeel.h"

#include "ui/Palette.h"
#include "ui/components/FocusRing.h"

#include <cmath>

namespace Velmora
{
// The ids set here are what findColour returns in the draw methods below, unless a component sets
// its own colour for that id.
EditorLookAndFeel::EditorLookAndFeel()
{
    using namespace Palette;

    setColour (juce::ResizableWindow::backgroundColourId, BG);
    setColour (juce::Slider::rotarySliderFillColourId, ACCENT);
    setColour (juce::Slider::rotarySliderOutlineColourId, KNOB_OUTLINE);
    setColour (juce::Slider::thumbColourId, ACCENT);
    setColour (juce::Slider::textBoxTextColourId, TEXT_BRIGHT);
    setColour (juce::Slider::textBoxBackgroundColourId, PANEL);
    setColour (juce::Slider::textBoxOutlineColourId, CLEAR);
    setColour (juce::Slider::textBoxHighlightColourId, ACCENT_SELECTION);
    setColour (juce::TextEditor::backgroundColourId, PANEL);
    setColour (juce::TextEditor::outlineColourId, CLEAR);
    setColour (juce::TextEditor::focusedOutlineColourId, ACCENT_OUTLINE);
    setColour (juce::TextEditor::textColourId, TEXT_BRIGHT);
    setColour (juce::TextEditor::highlightColourId, ACCENT_SELECTION);
    setColour (juce::Label::textColourId, TEXT);
    setColour (juce::TextButton::buttonColourId, CHIP);
    setColour (juce::TextButton::buttonOnColourId, ACCENT_DARK);
    setColour (juce::TextButton::textColourOffId, TEXT_DIM);
    setColour (juce::TextButton::textColourOnId, TEXT_BRIGHT);
    setColour (juce::ComboBox::backgroundColourId, WELL);
    setColour (juce::ComboBox::outlineColourId, BORDER);
    setColour (juce::ComboBox::textColourId, TEXT_MENU);
    setColour (juce::ComboBox::arrowColourId, LABEL);
    setColour (juce::PopupMenu::backgroundColourId, PANEL);
    setColour (juce::PopupMenu::textColourId, TEXT_MENU);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, ACTION);
    setColour (juce::PopupMenu::highlightedTextColourId, ACTION_TEXT);
    setColour (juce::ProgressBar::backgroundColourId, WELL);
}

void EditorLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half a pixel in from the edges, so the 0.5 px border stroke centred on this rectangle stays
    // inside the component.
    const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
    const bool toggled = button.getToggleState();
    // The colour JUCE passes in is ignored; the toggle state picks the id, so a toggled button
    // fills with ACCENT_DARK by default.
    auto c = button.findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

    // Disabled: the sunken well of an empty field, so it cannot pass for a live action.
    if (! button.isEnabled())
        c = Palette::WELL;
    else if (shouldDrawButtonAsDown)
        c = c.brighter (0.2f);
    else if (shouldDrawButtonAsHighlighted)
        c = c.brighter (0.08f);

    // Pressed is tested before highlighted, so a button that is both gets the stronger brightening
    // of 0.2.
    g.setColour (c);
    g.fillRoundedRectangle (r, 4.0f);

    // A toggled button gets no border, so its fill alone sets it apart.
    if (! toggled)
    {
        g.setColour (Palette::BORDER);
        g.drawRoundedRectangle (r, 4.0f, 0.5f);
    }

    // The ring uses the full bounds rather than r, with the same 4 px corner radius as the fill.
    if (focusRing::isShown (button))
        drawFocusRing (g, button.getLocalBounds().toFloat(), 4.0f);
}

// Two pixels wide along the inside of the bounds, so its straight edges cover whole pixels.
void EditorLookAndFeel::drawFocusRing (juce::Graphics& g, juce::Rectangle<float> bounds, float cornerSize)
{
    g.setColour (Palette::FOCUS_RING);
    // For bounds 100 px wide, the path runs at x = 1 and x = 99, and the 2 px stroke covers 0 to 2
    // and 98 to 100.
    g.drawRoundedRectangle (bounds.reduced (1.0f), cornerSize, 2.0f);
}

void EditorLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // JUCE's own outline is drawn first so the ring lies on top of it.
    juce::LookAndFeel_V4::drawTextEditorOutline (g, width, height, editor);
    if (focusRing::isShown (editor))
        drawFocusRing (g, { (float) width, (float) height }, 2.0f);
}

// Colours come from the look and feel, not the box, so every selector looks alike.
void EditorLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                      juce::ComboBox& box)
{
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

    g.setColour (findColour (juce::ComboBox::outlineColourId));
    // jmax keeps the outline's size from going negative when the box is narrower or shorter than
    // one pixel.
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 12.0f, 0.5f);

    juce::Path arrow;
    // An 8 px wide, 4 px tall chevron centred 18 px from the right edge; at height 24 it runs from
    // (w - 22, 10) down to (w - 18, 14) and back up to (w - 14, 10).
    arrow.startNewSubPath (w - 22.0f, h / 2.0f - 2.0f);
    arrow.lineTo (w - 18.0f, h / 2.0f + 2.0f);
    arrow.lineTo (w - 14.0f, h / 2.0f - 2.0f);
    g.setColour (findColour (juce::ComboBox::arrowColourId));
    g.strokePath (arrow, juce::PathStrokeType (1.0f));

    if (focusRing::isShown (box))
        drawFocusRing (g, { w, h }, 12.0f);
}

void EditorLookAndFeel::drawKnobBody (juce::Graphics& g, float cx, float cy, float k, bool enabled)
{
    using namespace Palette;

    // A radial gradient whose light centre sits up and to the left of the knob's centre and whose
    // dark end lies just below its bottom edge, with a mid stop at 0.55.
    juce::ColourGradient body (enabled ? KNOB_LIGHT : KNOB_LIGHT_OFF, cx - 0.25f * k, cy - 0.3f * k,
                               enabled ? KNOB_DARK : KNOB_DARK_OFF, cx, cy + 1.05f * k, true);
    body.addColour (0.55, enabled ? KNOB_MID : KNOB_MID_OFF);
    g.setGradientFill (body);
    g.fillEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k);

    g.setColour (KNOB_RIM);
    g.drawEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k, 1.5f);

    // The inner ring sits at 80 % of the body radius, inside the rim drawn at k.
    const float inner = 0.8f * k;
    g.setColour (enabled ? KNOB_RING : KNOB_RING_OFF);
    g.drawEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner, 0.7f);
}

void EditorLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const bool enabled = slider.isEnabled();

    // For an 80 x 100 slider, d = 74 and radius = 37, so the body radius k is 25.9 and the arcs
    // run at a = 34.04, outside the body.
    const float d = (float) juce::jmin (width, height) - 6.0f;
    const float radius = d / 2.0f;
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float k = 0.7f * radius;
    const float a = 0.92f * radius;

    const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    // A too-small slider gives a negative radius: skip the ellipses, keep the strokes.
    if (k > 0.0f)
        drawKnobBody (g, cx, cy, k, enabled);

    juce::Path track;
    track.addCentredArc (cx, cy, a, a, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (Palette::KNOB_TRACK.withAlpha (enabled ? 1.0f : 0.5f));
    // Stroke widths grow with d but have a floor; for d = 74 the track is 3.33 px and the value
    // arc 5.55 px.
    g.strokePath (track, juce::PathStrokeType (juce::jmax (0.045f * d, 2.5f), juce::PathStrokeType::curved,
                                               juce::PathStrokeType::rounded));

    // With a start of -2.5 and an end of 2.5 radians, a sliderPos of 0.5 gives an angle of 0.
    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    juce::Path valueArc;
    valueArc.addCentredArc (cx, cy, a, a, 0.0f, rotaryStartAngle, angle, true);
    g.setColour (enabled ? fill : Palette::KNOB_OFF);
    g.strokePath (valueArc, juce::PathStrokeType (juce::jmax (0.075f * d, 4.0f), juce::PathStrokeType::curved,
                                                  juce::PathStrokeType::rounded));

    // addCentredArc measures angles clockwise from twelve o'clock while cos and sin measure from
    // three o'clock, so the quarter turn makes the pointer line up with the arc's end; an angle of
    // 0 points straight up.
    const float t = angle - juce::MathConstants<float>::halfPi;
    // The pointer runs from 42 % to 92 % of the body radius, so it stays inside the knob.
    const juce::Line<float> pointer (cx + 0.42f * k * std::cos (t), cy + 0.42f * k * std::sin (t),
                                     cx + 0.92f * k * std::cos (t), cy + 0.92f * k * std::sin (t));
    g.setColour (enabled ? Palette::KNOB_POINTER : Palette::KNOB_OFF);
    g.drawLine (pointer, juce::jmax (0.055f * d, 2.5f));

    // Just outside the value arc's stroke.
    if (focusRing::isShown (slider) && radius > 0.0f)
    {
        // The 2 px ring spans radius + 1 to radius + 3, while the value arc's outer edge reaches
        // 0.92 * radius + 0.0375 * d, which comes to 0.995 * radius.
        const float ring = radius + 2.0f;
        g.setColour (Palette::FOCUS_RING);
        g.drawEllipse (cx - ring, cy - ring, 2.0f * ring, 2.0f * ring, 2.0f);
    }
}

// The text box, and its editor while a value is typed, take the slider's own text colour.
juce::Label* EditorLookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The base class builds the label; only its colours are changed here.
    auto* l = juce::LookAndFeel_V4::createSliderTextBox (slider);
    l->setColour (juce::Label::backgroundColourId, Palette::PANEL);
    l->setColour (juce::Label::outlineColourId, Palette::CLEAR);
    l->setColour (juce::TextEditor::backgroundColourId, Palette::PANEL);
    l->setColour (juce::TextEditor::outlineColourId, Palette::CLEAR);
    l->setColour (juce::TextEditor::focusedOutlineColourId, Palette::ACCENT_OUTLINE);

    // The colour is read from the slider once, when the text box is created.
    const auto tc = slider.findColour (juce::Slider::textBoxTextColourId);
    l->setColour (juce::Label::textColourId, tc);
    l->setColour (juce::TextEditor::textColourId, tc);
    return l;
}

void EditorLookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool isMouseDragging)
{
    // Nothing is drawn at rest, so the grip area stays plain.
    if (! isMouseOver && ! isMouseDragging)
        return;

    // Three diagonal ridges towards the corner.
    const auto size = (float) juce::jmin (w, h);
    g.setColour (isMouseDragging ? Palette::ACCENT : Palette::TEXT_DIM);
    for (int i = 1; i <= 3; ++i)
    {
        // The ridges reach 0.3, 0.6 and 0.9 of the shorter side; in a 20 x 20 grip they start 6,
        // 12 and 18 px from the corner, each running from the bottom edge to the right edge.
        const auto reach = size * 0.3f * (float) i;
        g.drawLine ((float) w - reach, (float) h - 1.0f, (float) w - 1.0f, (float) h - reach, 1.5f);
    }
}

// One instance for the life of the loaded plug-in. It is built on first use rather than
// during static initialisation, because its constructor reads colour constants that live
// in other translation units whose globals may not be initialised yet when the library is
// loaded.
EditorLookAndFeel& sharedLookAndFeel()
{
    // A function-local static, so it is built on the first call and the language makes that
    // construction happen once even when calls race.
    static EditorLookAndFeel instance;
    return instance;
}
} // namespace Velmora
