#pragma once

#include "Compat.h"
#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** One line of text that scrolls left like a marquee when it is wider than the
    component, pausing at the start of every pass. After a few passes it rests at the start, so
    a window left open costs nothing; a new text or the mouse over it scrolls it again. */
class ScrollingLabel : public juce::Component,
                       public juce::Timer
{
public:
    static constexpr int pauseTicksPerPass = 90;
    static constexpr float pixelsPerTick = 0.9f;
    static constexpr float gapAfterText = 40.0f;
    static constexpr int passesPerText = 3;

    ScrollingLabel();
    ~ScrollingLabel() override;

    /** An unchanged text is ignored, so a running scroll survives repeated writes. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    /** Width of the whole line in the current font, whitespace included. */
    float textWidth() const;

    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void mouseEnter (const juce::MouseEvent&) override;

    juce::Font font { compat::font (12.0f) };
    juce::Colour colour { Palette::TEXT };

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::String text;
    float scrollOffset = 0.0f;
    int pauseTicks = pauseTicksPerPass;
    int passesLeft = passesPerText;

    void restartScroll();

    mutable juce::String measuredText;
    mutable juce::Font measuredFont { font };
    mutable float measuredWidth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingLabel)
};
} // namespace Velmora
