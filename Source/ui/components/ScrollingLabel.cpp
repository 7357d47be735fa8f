/*
 * Marquee label. A 16 ms timer waits 90 ticks, then moves the text 0.9 px per tick. Once the text
 * plus a 40 px gap has gone by, it wraps back and counts one pass; after three passes it rests at
 * the start. setText() and mouseEnter() restart it, and textWidth() caches its layout in mutable
 * members.
 */
#include "ui/components/ScrollingLabel.h"

#include "ui/components/Accessible.h"

namespace Velmora
{
ScrollingLabel::ScrollingLabel()
{
    startTimer (16);
}

ScrollingLabel::~ScrollingLabel() = default;

std::unique_ptr<juce::AccessibilityHandler> ScrollingLabel::createAccessibilityHandler()
{
    return accessible::textHandler (*this, [this] { return text; });
}

void ScrollingLabel::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    restartScroll();
}

void ScrollingLabel::restartScroll()
{
    scrollOffset = 0.0f;
    pauseTicks = pauseTicksPerPass;
    passesLeft = passesPerText;
    repaint();
}

void ScrollingLabel::mouseEnter (const juce::MouseEvent&)
{
    // Restarts only after the passes are used up, so hovering mid-scroll does not jump back.
    if (passesLeft == 0)
        restartScroll();
}

float ScrollingLabel::textWidth() const
{
    // Measured on every tick and paint; keep the last layout while neither text nor
    // font changed so an idle label does no glyph layout at 60 Hz.
    if (text != measuredText || font != measuredFont)
    {
        juce::GlyphArrangement glyphs;
        // A practically unlimited width keeps the line from being curtailed.
        glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);
        measuredWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
        measuredText = text;
        measuredFont = font;
    }
    return measuredWidth;
}

void ScrollingLabel::timerCallback()
{
    const float tw = textWidth();
    // A text that fits, or one whose passes are done, leaves the timer idle without repainting.
    if ((float) getWidth() >= tw || passesLeft == 0)
        return;

    if (pauseTicks > 0)
    {
        --pauseTicks;
        return;
    }

    scrollOffset += pixelsPerTick;
    // For a 200 px text the offset passes 240 px after about 267 moving ticks, then pauses again.
    if (scrollOffset > tw + gapAfterText)
    {
        scrollOffset = 0.0f;
        pauseTicks = pauseTicksPerPass;
        --passesLeft;
    }
    repaint();
}

void ScrollingLabel::paint (juce::Graphics& g)
{
    const float tw = textWidth();
    g.setFont (font);
    g.setColour (colour);

    if ((float) (getWidth() - 2) >= tw)
    {
        g.drawText (text, juce::Rectangle<float> (2.0f, 0.0f, (float) (getWidth() - 2), (float) getHeight()),
                    juce::Justification::centredLeft, false);
        return;
    }

    g.reduceClipRegion (2, 0, juce::jmax (0, getWidth() - 2), getHeight());
    // Puts the baseline half an ascent below the middle so the text sits centred vertically.
    g.drawSingleLineText (text, 2 - juce::roundToInt (scrollOffset),
                          getHeight() / 2 + juce::roundToInt (font.getAscent() * 0.5f), juce::Justification::left);
}
} // namespace Velmora
