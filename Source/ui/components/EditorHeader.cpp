/*
 * Builds the editor's top band: it hosts the reference control and a size button, and paints the
 * accent line, the name and the version itself. Both the size button's click and a right-click on
 * the band call onSizeMenu with a screen position, the button's bottom-left corner or the pointer,
 * so the menu opens under the button or where the user clicked. The button text comes from
 * showScalePercent.
 */
#include "ui/components/EditorHeader.h"

#include "Compat.h"
#include "ui/Palette.h"

namespace Velmora
{
EditorHeader::EditorHeader (MeasurementEngine& engine) : referenceControl (engine)
{
    setComponentID ("header");
    referenceControl.setComponentID ("reference");
    addAndMakeVisible (referenceControl);

    sizeButton.setComponentID ("size");
    sizeButton.setTitle ("Window size");
    sizeButton.setDescription ("Opens the window size menu; Ctrl and plus, minus or 0 change the size from the "
                               "keyboard");
    sizeButton.setTooltip ("Window size. Ctrl + and Ctrl - step through the sizes, Ctrl 0 returns to 100 %.");
    sizeButton.setColour (juce::TextButton::buttonColourId, Palette::HEADER);
    sizeButton.setColour (juce::TextButton::textColourOffId, Palette::LABEL);
    sizeButton.onClick = [this]
    {
        // onSizeMenu is optional; with no handler set, a click does nothing.
        if (onSizeMenu != nullptr)
            onSizeMenu (sizeButton.getScreenBounds().getBottomLeft());
    };
    addAndMakeVisible (sizeButton);
    // Until the editor reports its scale, the button reads "100 %".
    showScalePercent (100);
}

void EditorHeader::showScalePercent (int percent)
{
    sizeButton.setButtonText (juce::String (percent) + " %");
}

void EditorHeader::resized()
{
    // The stretch between the name and the reference (about 195 to 325) is left free.
    referenceControl.setBounds (330, 6, 414, 38);
    // Fixed layout coordinates: the button spans x 752 to 802, just right of the reference
    // control, which ends at 330 + 414 = 744.
    sizeButton.setBounds (752, 14, 50, 22);
}

void EditorHeader::mouseDown (const juce::MouseEvent& e)
{
    // Only the platform's popup-menu click opens the menu, and at the pointer's screen position,
    // as onSizeMenu expects.
    if (e.mods.isPopupMenu() && onSizeMenu != nullptr)
        onSizeMenu (e.getScreenPosition());
}

void EditorHeader::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto fw = (float) w;

    // Background colour at both ends, accent at a quarter and three quarters, lighter accent in
    // the middle, so the 2-pixel line fades out at the sides.
    juce::ColourGradient accent (Palette::BG, 0.0f, 0.0f, Palette::BG, fw, 0.0f, false);
    accent.addColour (0.25, Palette::ACCENT);
    accent.addColour (0.5, Palette::ACCENT_LIGHT);
    accent.addColour (0.75, Palette::ACCENT);
    g.setGradientFill (accent);
    g.fillRect (0, 0, w, 2);

    g.setColour (Palette::HEADER);
    // The band fills rows 2 to 47 and the border is row 48, which makes the 49 pixels of
    // EditorHeader::height.
    g.fillRect (0, 2, w, 46);
    g.setColour (Palette::BORDER);
    g.drawHorizontalLine (48, 0.0f, fw);

    const auto text = [&g] (const char* s, juce::Rectangle<int> r, juce::Justification j)
    { g.drawText (s, r.toFloat(), j, true); };
    g.setFont (compat::boldFont (15.0f));
    g.setColour (Palette::TEXT_BRIGHT);
    text ("VELMORA", { 22, 2, 92, 46 }, juce::Justification::centredLeft);
    // Drawn twice, first one pixel lower in the shadow colour, then in the accent colour on top,
    // giving a drop shadow.
    g.setColour (Palette::TITLE_SHADOW);
    text ("TESSALY", { 110, 3, 240, 46 }, juce::Justification::centredLeft);
    g.setColour (Palette::ACCENT);
    text ("TESSALY", { 110, 2, 240, 46 }, juce::Justification::centredLeft);

    g.setColour (Palette::LABEL);
    g.setFont (compat::font (11.0f));
    // The 64-wide box starts at w - 80, so the text ends 16 pixels from the right edge.
    text ("v1.0.1", { w - 80, 2, 64, 46 }, juce::Justification::centredRight);
}
} // namespace Velmora
