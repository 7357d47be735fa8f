#include "ui/components/ResultBanner.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"

#include <cmath>

namespace Velmora
{
namespace
{
juce::Font messageFont()
{
    return compat::font (11.5f);
}

// The message's text area in a banner of this size.
juce::Rectangle<int> textArea (int width, int height)
{
    return juce::Rectangle<int> (width, height).reduced (12, 4);
}

// The characters of the glyphs that show, whitespace left out, when the text is fitted into
// this many lines; a text cut short ends in an ellipsis instead of its own last characters.
juce::String shownOn (const juce::String& text, float width, int lines)
{
    const auto font = messageFont();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (font, text, 0.0f, 0.0f, width, font.getHeight() * (float) lines,
                          juce::Justification::centredLeft, lines, 0.9f);
    juce::String shown;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (! glyphs.getGlyph (i).isWhitespace())
            shown << juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    return shown;
}

// The lines the message needs at this banner width: two at least, as the banner always had.
// Compared with the same text given lines to spare, so however the fonts shape it (ligatures
// and all) only a cut shows as a difference.
int linesFor (const juce::String& text, int width)
{
    constexpr int mostLines = 12;
    const auto textWidth = (float) textArea (width, ResultBanner::twoLineHeight).getWidth();
    const auto whole = shownOn (text, textWidth, mostLines);
    int lines = 2;
    while (lines < mostLines && shownOn (text, textWidth, lines) != whole)
        ++lines;
    return lines;
}
} // namespace

ResultBanner::ResultBanner (Clock c)
    // The counter since start-up, not the wall clock: a clock set back would hold the message
    // up until it caught up again.
    : clock (c != nullptr ? std::move (c)
                          : Clock ([] { return (juce::int64) juce::Time::getMillisecondCounterHiRes(); }))
{
    setInterceptsMouseClicks (false, false);
}

std::unique_ptr<juce::AccessibilityHandler> ResultBanner::createAccessibilityHandler()
{
    return accessible::textHandler (*this, [this] { return text; });
}

ResultBanner::~ResultBanner() = default;

void ResultBanner::show (const juce::String& message)
{
    text = message;
    shownAtMs = clock();
    setVisible (true);
    toFront (false);
    if (! isTimerRunning())
        startTimer (66);
    repaint();
}

int ResultBanner::heightFor (int width) const
{
    const int lines = linesFor (text, width);
    if (lines <= 2)
        return twoLineHeight;
    return twoLineHeight + (int) std::ceil (messageFont().getHeight() * (float) (lines - 2));
}

float ResultBanner::currentAlpha() const
{
    if (text.isEmpty())
        return 0.0f;

    const auto elapsed = clock() - shownAtMs;
    const float alpha = elapsed <= holdMs ? 1.0f : 1.0f - (float) (elapsed - holdMs) / (float) fadeMs;
    return juce::jlimit (0.0f, 1.0f, alpha);
}

void ResultBanner::timerCallback()
{
    const auto elapsed = clock() - shownAtMs;
    if (elapsed > holdMs + fadeMs)
    {
        text.clear();
        stopTimer();
        setVisible (false);
        return;
    }
    if (elapsed > holdMs) // held, it looks the same on every tick
        repaint();
}

void ResultBanner::paint (juce::Graphics& g)
{
    const float alpha = currentAlpha();
    if (alpha <= 0.0f)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto accent = Palette::ACCENT.withAlpha (alpha);

    g.setColour (Palette::RECESS.withAlpha (alpha));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 4.0f);

    juce::Path bar;
    bar.addRoundedRectangle (0.0f, 0.0f, 3.0f, height, 1.5f, 1.5f, true, false, true, false);
    g.setColour (accent);
    g.fillPath (bar);

    g.setFont (messageFont());
    g.drawFittedText (text, textArea (getWidth(), getHeight()), juce::Justification::centredLeft,
                      linesFor (text, getWidth()), 0.9f);
}
} // namespace Velmora
