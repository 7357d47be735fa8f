#include "support/AnalysisFixtures.h"
#include "support/TestAccess.h"
#include "ui/PluginEditor.h"
#include "wording/ExplainabilityEngine.h"

#include <gtest/gtest.h>

namespace
{
//==============================================================================
TEST (EditorProgressStrip, PercentTextRoundsHalvesToEven)
{
    struct Case
    {
        float progress;
        const char* text;
    };
    const Case cases[] = { { 0.0f, "0%" }, { 0.125f, "12%" }, { 0.375f, "38%" }, { 0.37f, "37%" }, { 1.0f, "100%" } };
    for (const auto& c : cases)
        EXPECT_EQ (AnalysisProgressBar::percentText (c.progress), c.text) << c.progress;
}

TEST (EditorProgressStrip, ReadyRunningDoneReady)
{
    AnalysisProgressBar bar;
    EXPECT_EQ (bar.state, AnalysisProgressBar::Idle);
    EXPECT_FALSE (bar.isTimerRunning());

    bar.start();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Running);
    EXPECT_EQ (bar.progress, 0.0f);
    EXPECT_TRUE (bar.isTimerRunning());
    EXPECT_EQ (bar.getTimerInterval(), 33);

    // While running the strip's own tick leaves the progress to the editor.
    bar.setProgress (0.125f);
    bar.timerCallback();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Running);
    EXPECT_EQ (bar.progress, 0.125f);

    bar.finish();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Finished);
    EXPECT_EQ (bar.progress, 1.0f);
    EXPECT_EQ (bar.holdTicks, 24);

    for (int tick = 1; tick < 24; ++tick)
    {
        bar.timerCallback();
        ASSERT_EQ (bar.state, AnalysisProgressBar::Finished) << "tick " << tick;
    }
    bar.timerCallback();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Idle);
    EXPECT_EQ (bar.progress, 0.0f);
    EXPECT_FALSE (bar.isTimerRunning());

    // Pressing Analyse again mid-hold restarts from zero.
    bar.start();
    bar.finish();
    bar.timerCallback();
    bar.start();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Running);
    EXPECT_EQ (bar.progress, 0.0f);
    EXPECT_EQ (bar.holdTicks, 0);
}

//==============================================================================
// The panel's texts and meters are checked against these values.
Velmora::AnalysisResult validResult()
{
    auto r = velmora_test::analysedResult();
    r.fullDb = -14.0f;
    r.subDb = -18.25f;
    r.mudDb = -21.0f;
    r.midRefDb = -26.5f;
    r.diagnosis = Velmora::Diagnosis::MudBuildup;
    r.suggestedMud = 37.5f;
    r.suggestedTightness = 50.0f;
    r.suggestedFocus = 62.0f;
    r.suggestedMix = 80.0f;
    r.resonanceGainDb = -4.5f;
    r.title = "Low-mid build-up";
    r.summary = "Cut around 250 Hz";
    r.confidenceText = "Medium confidence";
    r.confidence = Velmora::Confidence::Medium;
    return r;
}

struct EditorTick : ::testing::Test
{
    VelmoraProcessor processor;
    std::unique_ptr<VelmoraEditor> editor = std::make_unique<VelmoraEditor> (processor);

    Velmora::AnalysisPanel& panel() { return editor->analysisPanel; }

    void storeResult (const Velmora::AnalysisResult& r) { processor.getAnalysis().setResult (r); }

    void setCapture (int captured, int minimum, int capacity)
    {
        VelmoraTestAccess::capture (processor).capturedSamples = captured;
        VelmoraTestAccess::capture (processor).minCaptureSamples = minimum;
        VelmoraTestAccess::capture (processor).capacity = capacity;
    }
};

TEST_F (EditorTick, ProgressFollowsTheCaptureWhileRunning)
{
    struct Case
    {
        int captured, minimum, capacity;
        float expected;
    };
    const Case cases[] = {
        { 48000, 96000, 384000, 0.5f },                                    // half way
        { 12000, 96000, 384000, 0.125f }, { 200000, 96000, 384000, 1.0f }, // past the minimum
        { -5, 96000, 384000, 0.0f },                                       // a negative count never shows
        { 48000, 0, 384000, 0.0f },                                        // unprepared: no division
        { 48000, 96000, 0, 0.0f },
    };

    panel().onAnalyse();
    for (const auto& c : cases)
    {
        setCapture (c.captured, c.minimum, c.capacity);
        editor->timerCallback();
        EXPECT_FLOAT_EQ (editor->progressBar.progress, c.expected) << c.captured << " / " << c.minimum;
        EXPECT_EQ (editor->progressBar.state, AnalysisProgressBar::Running);
    }

    // Idle strip: the capture is not shown.
    AnalysisProgressBar& bar = editor->progressBar;
    bar.finish();
    for (int i = 0; i < 24; ++i)
        bar.timerCallback();
    setCapture (48000, 96000, 384000);
    editor->timerCallback();
    EXPECT_EQ (bar.state, AnalysisProgressBar::Idle);
    EXPECT_EQ (bar.progress, 0.0f);
}

TEST_F (EditorTick, ReadyCaptureFinishesTheRunningStrip)
{
    panel().onAnalyse();
    setCapture (96000, 96000, 384000);
    storeResult (validResult());
    VelmoraTestAccess::capture (processor).analysisReady = true;

    editor->timerCallback();
    EXPECT_EQ (editor->progressBar.state, AnalysisProgressBar::Finished);
    EXPECT_EQ (editor->progressBar.progress, 1.0f);
    EXPECT_EQ (panel().titleLabel.getText(), "Low-mid build-up");
}

TEST_F (EditorTick, ResultIsShownWithoutPressingAnalyse)
{
    storeResult (validResult());
    VelmoraTestAccess::capture (processor).analysisReady = true;

    editor->timerCallback();

    EXPECT_EQ (editor->progressBar.state, AnalysisProgressBar::Idle);
    EXPECT_FALSE (editor->progressBar.isTimerRunning());
    EXPECT_EQ (panel().titleLabel.getText(), "Low-mid build-up");
    EXPECT_EQ (panel().titleLabel.findColour (juce::Label::textColourId), juce::Colour (0xffffcc44));
    EXPECT_EQ (panel().summaryLabel.getText(), "Cut around 250 Hz     Medium confidence");
    EXPECT_EQ (panel().mudValueLabel.getText(), "37.5 %");
    EXPECT_EQ (panel().tightValueLabel.getText(), "50 %");
    EXPECT_EQ (panel().focusValueLabel.getText(), "62 %");
    EXPECT_EQ (panel().mixValueLabel.getText(), "80 %");
    EXPECT_TRUE (panel().applyButton.isEnabled());
    EXPECT_TRUE (panel().result.valid);
    EXPECT_EQ (panel().result.resonanceGainDb, -4.5f);
    EXPECT_FLOAT_EQ (panel().subMeter.levelDb, -18.25f);
    EXPECT_FLOAT_EQ (panel().mudMeter.levelDb, -21.0f);
    EXPECT_FLOAT_EQ (panel().midMeter.levelDb, -26.5f);
}

TEST_F (EditorTick, TitleColourFollowsTheDiagnosis)
{
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xff888899 }, { 1, 0xff44dd88 }, { 2, 0xffffcc44 },
                                                   { 3, 0xffe0623a }, { 4, 0xffff4444 }, { 5, 0xff88aaff },
                                                   { 9, 0xff888899 }, { -1, 0xff888899 } };
    for (const auto& [diagnosis, colour] : cases)
    {
        auto r = validResult();
        r.diagnosis = (Velmora::Diagnosis) diagnosis;
        storeResult (r);
        editor->timerCallback();
        EXPECT_EQ (panel().titleLabel.findColour (juce::Label::textColourId), juce::Colour (colour)) << diagnosis;
    }
}

TEST_F (EditorTick, InvalidResultNeverTouchesTheLabels)
{
    const auto titleBefore = panel().titleLabel.getText();
    const auto summaryBefore = panel().summaryLabel.getText();
    const auto mudBefore = panel().mudValueLabel.getText();

    // Everything filled in but not valid, with levels outside the meters' range.
    auto r = validResult();
    r.valid = false;
    r.subDb = 6.0f;
    r.mudDb = -90.0f;
    r.midRefDb = -30.0f;
    storeResult (r);
    VelmoraTestAccess::capture (processor).analysisReady = true;

    editor->timerCallback();

    EXPECT_EQ (panel().titleLabel.getText(), titleBefore);
    EXPECT_EQ (panel().summaryLabel.getText(), summaryBefore);
    EXPECT_EQ (panel().mudValueLabel.getText(), mudBefore);
    EXPECT_EQ (panel().tightValueLabel.getText(), "--");
    EXPECT_FALSE (panel().applyButton.isEnabled());
    EXPECT_FALSE (panel().result.valid);
    // The meters follow every result, clamped to their scale.
    EXPECT_FLOAT_EQ (panel().subMeter.levelDb, 0.0f);
    EXPECT_FLOAT_EQ (panel().mudMeter.levelDb, -60.0f);
    EXPECT_FLOAT_EQ (panel().midMeter.levelDb, -30.0f);

    // A valid result followed by an invalid one keeps the valid one's texts.
    storeResult (validResult());
    editor->timerCallback();
    storeResult (r);
    editor->timerCallback();
    EXPECT_EQ (panel().titleLabel.getText(), "Low-mid build-up");
    EXPECT_EQ (panel().mudValueLabel.getText(), "37.5 %");
    EXPECT_TRUE (panel().applyButton.isEnabled());
}

TEST_F (EditorTick, OnlyMatchingSpectrumPairsReachTheView)
{
    auto& view = editor->spectrumView;
    view.before.fill (0.5f);
    view.after.fill (0.25f);

    // A lone spectrum is taken (its flag cleared) but dropped.
    VelmoraTestAccess::spectrumBefore (processor).spectrumReady = true;
    editor->timerCallback();
    EXPECT_FALSE (VelmoraTestAccess::spectrumBefore (processor).spectrumReady.load());
    EXPECT_FALSE (view.hasData);
    EXPECT_EQ (view.before[10], 0.5f);

    VelmoraTestAccess::spectrumAfter (processor).spectrumReady = true;
    editor->timerCallback();
    EXPECT_FALSE (VelmoraTestAccess::spectrumAfter (processor).spectrumReady.load());
    EXPECT_FALSE (view.hasData);
    EXPECT_EQ (view.after[10], 0.25f);

    // A pair in one tick replaces both curves.
    VelmoraTestAccess::spectrumBefore (processor).spectrumReady = true;
    VelmoraTestAccess::spectrumAfter (processor).spectrumReady = true;
    editor->timerCallback();
    EXPECT_TRUE (view.hasData);
    EXPECT_EQ (view.before[10], 0.0f);
    EXPECT_EQ (view.after[10], 0.0f);
}

TEST_F (EditorTick, SavedTargetIsSelectedWithoutWritingBack)
{
    const char* names[] = { "Mix Bus", "Bass", "Kick", "Drums" };
    for (int mode = 0; mode < 4; ++mode)
    {
        editor.reset();
        processor.getAnalysis().setTargetMode (static_cast<Velmora::TargetMode> (mode));
        editor = std::make_unique<VelmoraEditor> (processor);
        EXPECT_EQ (panel().modeSelector.getSelectedId(), mode + 1);
        EXPECT_EQ (panel().modeSelector.getText(), names[mode]);
        editor->timerCallback();
        EXPECT_EQ ((int) processor.getAnalysis().getTargetMode(), mode);
    }
}

TEST_F (EditorTick, ChoosingATargetStoresItAtOnce)
{
    panel().modeSelector.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (panel().modeSelector.getText(), "Drums");
    EXPECT_EQ ((int) processor.getAnalysis().getTargetMode(), 3);
    EXPECT_EQ (editor->progressBar.state, AnalysisProgressBar::Idle);

    panel().modeSelector.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ ((int) processor.getAnalysis().getTargetMode(), 1);
}

TEST_F (EditorTick, ExplanationTextsReachThePanel)
{
    // With nothing captured, an analysis keeps the stored result and words it anew.
    const auto r = validResult();
    storeResult (r);
    processor.getAnalysis().triggerAnalysis();
    editor->timerCallback();
    EXPECT_EQ (panel().explanationBox.getText(), Velmora::buildExplanation (r, Velmora::TargetMode::MixBus));
}
} // namespace
