#include "ui/components/LowEndMeter.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"

#include <functional>

namespace Velmora
{
namespace
{
constexpr float minDb = -60.0f;
constexpr float rangeDb = 60.0f;
constexpr int holdTicks = 60; // about two seconds at 33 ms
constexpr float fallDbPerTick = 0.5f;
constexpr float trackX = 50.0f;

// Below the scale the bar is empty and the text says so: silence and a faint signal under
// the scale both read there, never as a level they do not have.
float shownDb (float levelDb) noexcept
{
    return juce::jlimit (minDb, minDb + rangeDb, levelDb);
}

juce::String levelText (float levelDb)
{
    return levelDb < minDb ? "< " + juce::String (juce::roundToInt (minDb)) + " dB" : juce::String (levelDb, 1) + " dB";
}

// For a level normalised to the scale (0 = -60 dB, 1 = 0 dB).
juce::Colour barColour (float norm) noexcept
{
    if (norm > 0.75f)
        return Palette::CORAL;
    if (norm > 0.45f)
        return Palette::METER_MID;
    return Palette::METER_LOW;
}
} // namespace

LowEndMeter::LowEndMeter (const juce::String& caption) : name (caption)
{
    startTimer (33);
}

LowEndMeter::~LowEndMeter() = default;

std::unique_ptr<juce::AccessibilityHandler> LowEndMeter::createAccessibilityHandler()
{
    return accessible::handlerWithValue (*this, juce::AccessibilityRole::progressBar,
                                         std::make_unique<accessible::NumberValue> (
                                             juce::Range<double> (minDb, minDb + rangeDb),
                                             [this] { return (double) shownDb (levelDb); },
                                             [this] { return levelText (levelDb); }));
}

void LowEndMeter::timerCallback()
{
    if (peakHoldTicks > 0)
    {
        --peakHoldTicks;
    }
    else if (peakDb > levelDb)
    {
        // It falls to the level and rests there, rather than dropping below it to be caught again.
        peakDb = juce::jmax (peakDb - fallDbPerTick, levelDb, minDb);
    }

    if (shownDb (levelDb) > peakDb)
    {
        peakDb = shownDb (levelDb);
        peakHoldTicks = holdTicks;
    }

    // A meter at rest paints nothing: only a level or peak that moved is drawn again.
    const std::equal_to<float> same;
    if (! same (levelDb, shownLevelDb) || ! same (peakDb, shownPeakDb))
    {
        shownLevelDb = levelDb;
        shownPeakDb = peakDb;
        repaint();
    }
}

void LowEndMeter::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const float bw = width - 100.0f;
    const float bh = height - 4.0f;
    const auto valueFont = compat::font (11.5f);

    g.setColour (Palette::TEXT);
    g.setFont (valueFont);
    g.drawText (name, juce::Rectangle<float> (0.0f, 0.0f, trackX, height), juce::Justification::centredLeft, true);

    // A meter squeezed below its margins has no track to draw into.
    if (bw > 0.0f && bh > 0.0f)
    {
        g.setColour (Palette::RECESS);
        g.fillRoundedRectangle (trackX, 2.0f, bw, bh, 2.0f);

        const float norm = (shownDb (levelDb) - minDb) / rangeDb;
        const float fw = norm * bw;
        if (fw > 1.0f)
        {
            g.setColour (barColour (norm));
            g.fillRoundedRectangle (trackX, 2.0f, fw, bh, 2.0f);
        }

        g.setColour (Palette::METER_PEAK);
        const int px = juce::roundToInt ((peakDb - minDb) / rangeDb * bw + trackX);
        g.drawVerticalLine (px, 2.0f, 2.0f + bh);
    }

    g.setColour (Palette::TEXT);
    g.setFont (valueFont);
    g.drawText (levelText (levelDb), juce::Rectangle<float> ((float) (int) (trackX + bw), 0.0f, 50.0f, height),
                juce::Justification::centredRight, true);
}

void LowEndMeter::resized() {}
} // namespace Velmora
