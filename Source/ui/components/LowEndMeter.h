#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** One-line band level meter: caption, bar from -60 to 0 dB, value text and a
    peak marker that holds for about two seconds before it falls. The owner sets the level
    as measured; anything under the bar's scale reads as under it. The meter does not
    measure audio itself. */
class LowEndMeter : public juce::Component,
                    public juce::Timer
{
public:
    explicit LowEndMeter (const juce::String& caption);
    ~LowEndMeter() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** The level as measured; the bar and peak follow it at the next tick. */
    void setLevelDb (float db) noexcept { levelDb = db; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String name;
    float levelDb = -60.0f;
    float peakDb = -60.0f;
    int peakHoldTicks = 0;
    float shownLevelDb = 1.0f, shownPeakDb = 1.0f; // what the last repaint was asked for; none yet

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LowEndMeter)
};
} // namespace Velmora
