#include "ui/components/ResultBanner.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"

namespace Velmora
{
ResultBanner::ResultBanner()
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
    if (clock() - shownAtMs > holdMs + fadeMs)
    {
        text.clear();
        stopTimer();
        setVisible (false);
        return;
    }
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

    g.setFont (compat::font (11.5f));
    g.drawFittedText (text, getLocalBounds().reduced (12, 4), juce::Justification::centredLeft, 2, 0.9f);
}
} // namespace Velmora
