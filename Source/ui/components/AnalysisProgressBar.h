#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Thin strip over the bottom of the spectrum plot: "Ready", the capture progress in
    percent while an analysis is awaited, then "Done" for a moment. The editor drives it;
    its own timer only counts down the "Done" hold. */
class AnalysisProgressBar : public juce::Component,
                            public juce::Timer
{
public:
    enum State : int
    {
        Idle = 0,
        Running = 1,
        Finished = 2
    };

    AnalysisProgressBar() = default;
    ~AnalysisProgressBar() override;

    void start();
    void setProgress (float p);
    void finish();

    /** The running strip's text: the progress in whole percent, halves rounded to even. */
    static juce::String percentText (float progress);

    /** While running, said instead of the percentage: why there is nothing to show yet. */
    void setNote (const juce::String& text);

    State getState() const noexcept { return state; }
    float getProgress() const noexcept { return progress; }

    /** What the strip says: "Ready", the percentage (or the note) while running, "Done". */
    juce::String stateText() const;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

private:
    State state = Idle;
    float progress = 0.0f;
    int holdTicks = 0;
    juce::String note;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisProgressBar)
};
