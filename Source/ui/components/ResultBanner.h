#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Velmora
{
/** Overlay over the bottom of the explanation box that shows the applied-change
    message for six seconds and fades out over the next 1.2. Two lines high; a message that
    needs more asks for the height to show all of it. */
class ResultBanner : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr juce::int64 holdMs = 6000;
    static constexpr juce::int64 fadeMs = 1200;

    /** Milliseconds on a clock that never goes back. */
    using Clock = std::function<juce::int64()>;

    /** Times the message by `clock`; without one, by the system's millisecond counter. */
    explicit ResultBanner (Clock clock = {});
    ~ResultBanner() override;

    /** Shows a message from now on, restarting the hold time. */
    void show (const juce::String& message);

    /** The height that shows the whole message at a width: the usual two-line height, or more
        for a message that two lines would cut. */
    int heightFor (int width) const;
    static constexpr int twoLineHeight = 34;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

private:
    Clock clock;
    juce::String text;
    juce::int64 shownAtMs = 0;

    /** 1 while held, falling to 0 during the fade; 0 when nothing is shown. */
    float currentAlpha() const;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultBanner)
};
} // namespace Velmora
