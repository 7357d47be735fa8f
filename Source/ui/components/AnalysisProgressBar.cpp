/*
 * Drives a three-state strip. start() enters Running at 0, setProgress() and setNote() update it
 * while running, and finish() enters Finished with a hold that the timer counts down before the
 * strip returns to Idle. The timer does nothing while Running. The screen-reader value uses the
 * same progress fraction and text that the strip draws.
 */
#include "ui/components/AnalysisProgressBar.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"

#include <functional>

namespace Palette = Velmora::Palette;

AnalysisProgressBar::~AnalysisProgressBar()
{
    // Stopping the timer here ensures no callback runs while this object's members are being
    // destroyed.
    stopTimer();
}

void AnalysisProgressBar::start()
{
    state = Running;
    progress = 0.0f;
    holdTicks = 0;
    note.clear();
    // The timer fires about every 33 ms, roughly 30 ticks a second. It only matters once finish()
    // has set up the hold.
    startTimer (33);
    repaint();
}

void AnalysisProgressBar::setProgress (float p)
{
    if (std::equal_to<float>() (p, progress))
        return;
    progress = p;
    repaint();
}

void AnalysisProgressBar::setNote (const juce::String& text)
{
    if (text == note)
        return;
    note = text;
    repaint();
}

void AnalysisProgressBar::finish()
{
    note.clear();
    state = Finished;
    progress = 1.0f;
    // 24 ticks at 33 ms keep "Done" on screen for about 0.8 s.
    holdTicks = 24;
    repaint();
}

juce::String AnalysisProgressBar::percentText (float p)
{
    // For example, 0.372 becomes 37.2, which rounds to "37%".
    return juce::String (juce::roundToInt (p * 100.0f)) + "%";
}

juce::String AnalysisProgressBar::stateText() const
{
    switch (state)
    {
        case Running: return note.isNotEmpty() ? note : percentText (progress);
        case Finished: return "Done";
        case Idle:
        default: return "Ready";
    }
}

std::unique_ptr<juce::AccessibilityHandler> AnalysisProgressBar::createAccessibilityHandler()
{
    return Velmora::accessible::handlerWithValue (
        *this, juce::AccessibilityRole::progressBar,
        std::make_unique<Velmora::accessible::NumberValue> (
            juce::Range<double> (0.0, 1.0), [this] { return (double) progress; }, [this] { return stateText(); }));
}

void AnalysisProgressBar::resized() {}

void AnalysisProgressBar::timerCallback()
{
    if (state != Finished)
        return;

    // The post-decrement goes to Idle on the 24th tick after finish(). Ticks 1 to 23 see holdTicks
    // fall from 24 to 2.
    if (holdTicks-- <= 1)
    {
        state = Idle;
        progress = 0.0f;
        stopTimer();
    }

    repaint();
}

void AnalysisProgressBar::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (2.0f);

    g.setColour (Palette::WELL);
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (Palette::BORDER);
    g.drawRoundedRectangle (r, 4.0f, 0.5f);

    if (state == Running)
    {
        // The fill rises from the bottom in proportion to progress. For example, at 0.5 in a 20 px
        // strip, the lower 10 px are filled, starting at the same 2 px inset as r.
        const float h = progress * r.getHeight();
        g.setColour (Palette::ACCENT_DARK);
        g.fillRoundedRectangle (2.0f, 2.0f + r.getHeight() - h, r.getWidth(), h, 3.0f);
        g.setColour (Palette::CORAL);
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
        g.setColour (Palette::ACCENT_LIGHT);
        g.setFont (Velmora::compat::font (10.0f));
        g.drawText (stateText(), r, juce::Justification::centred, true);
    }
    else if (state == Finished)
    {
        g.setColour (Palette::DONE_BG);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (Palette::CORAL);
        g.drawRoundedRectangle (r, 4.0f, 1.5f);
        g.setColour (Palette::ACCENT_LIGHT);
        g.setFont (Velmora::compat::font (10.0f));
        g.drawText ("Done", r, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (Palette::TEXT_IDLE);
        g.setFont (Velmora::compat::font (9.5f));
        g.drawText ("Ready", r, juce::Justification::centred, true);
    }
}
