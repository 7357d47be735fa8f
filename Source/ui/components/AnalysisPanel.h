#pragma once

#include "Compat.h"
#include "analysis/AnalysisTypes.h"
#include "ui/components/LowEndMeter.h"
#include "wording/AppliedChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace Velmora
{
/** One line of text that scrolls left like a marquee when it is wider than the
    component, pausing at the start of every pass. */
class ScrollingLabel : public juce::Component,
                       public juce::Timer
{
public:
    static constexpr int pauseTicksPerPass = 90;
    static constexpr float pixelsPerTick = 0.9f;
    static constexpr float gapAfterText = 40.0f;

    ScrollingLabel();
    ~ScrollingLabel() override;

    /** An unchanged text is ignored, so a running scroll survives repeated writes. */
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    /** Width of the whole line in the current font, whitespace included. */
    float textWidth() const;

    float getScrollOffset() const noexcept { return scrollOffset; }
    int getPauseTicks() const noexcept { return pauseTicks; }

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    juce::Font font { compat::font (12.0f) };
    juce::Colour colour { 0xffaaaacc };

private:
    juce::String text;
    float scrollOffset = 0.0f;
    int pauseTicks = pauseTicksPerPass;

    mutable juce::String measuredText;
    mutable juce::Font measuredFont { font };
    mutable float measuredWidth = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScrollingLabel)
};

/** Right-hand column of the editor: target selector, band meters, diagnosis,
    suggested settings, explanation and the Analyse / Apply buttons. It only shows
    what its owner writes into it and reports clicks through the callbacks. */
class AnalysisPanel : public juce::Component,
                      public juce::Timer
{
public:
    /** Overlay over the bottom of the explanation box that shows the applied-change
        message for six seconds and fades out over the next 1.2. */
    class ResultBanner : public juce::Component,
                         public juce::Timer
    {
    public:
        static constexpr juce::int64 holdMs = 6000;
        static constexpr juce::int64 fadeMs = 1200;

        ResultBanner();
        ~ResultBanner() override;

        /** Shows a message from now on, restarting the hold time. */
        void show (const juce::String& message);

        /** 1 while held, falling to 0 during the fade; 0 when nothing is shown. */
        float currentAlpha() const;

        void paint (juce::Graphics&) override;
        void timerCallback() override;

        juce::String text;
        juce::int64 shownAtMs = 0;

        /** Time source; tests replace it so they need not wait for the fade. */
        std::function<juce::int64()> clock = [] { return juce::Time::currentTimeMillis(); };

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ResultBanner)
    };

    AnalysisPanel();
    ~AnalysisPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Called every editor tick; rewrites the box only when the explanation changed
        and shows the banner for a new applied text or after an Apply click. */
    void updateExplanationText (const juce::String& explanation, const AppliedChange& applied);

    static void styleLabel (juce::Label& label, float height, juce::Colour colour);
    static juce::Colour diagnosisColour (Diagnosis diagnosis) noexcept;

    int getDividerY() const noexcept { return dividerY; }
    juce::Rectangle<int> getTitleBounds() const noexcept { return titleBounds; }
    juce::Rectangle<int> getChipBounds (int index) const noexcept { return chipBounds[(size_t) index]; }

    std::function<void()> onAnalyse;
    std::function<void()> onApply;
    std::function<void (TargetMode)> onTargetModeChanged;

    juce::Label modeLabel;
    juce::ComboBox modeSelector;
    LowEndMeter subMeter { "Sub" };
    LowEndMeter mudMeter { "Mud" };
    LowEndMeter midMeter { "Mid Ref" };
    juce::Label titleLabel;
    ScrollingLabel summaryLabel;
    juce::TextEditor explanationBox;
    ResultBanner resultBanner;

private:
    juce::String lastAppliedText;
    bool applyPressed = false;

public:
    juce::Label mudValueLabel, tightValueLabel, focusValueLabel, mixValueLabel;
    juce::TextButton analyseButton { "Analyse" };
    juce::TextButton applyButton { "Apply" };
    AnalysisResult result;

private:
    int dividerY = 50;
    juce::Rectangle<int> titleBounds;
    std::array<juce::Rectangle<int>, 4> chipBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisPanel)
};
} // namespace Velmora
