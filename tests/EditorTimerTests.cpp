/*
 * Tests the analysis progress strip and how the editor turns engine snapshots into what the panel
 * shows. The strip is a small timer-driven state machine: start runs it, and finish holds it at
 * 100 % for 24 ticks of 33 ms before it falls back to idle. The editor tests keep one snapshot in
 * a fixture, change some fields and pass the whole snapshot to show. Raising spectraCount marks a
 * new spectrum pair, and each stored result raises analysisCount as a finished analysis would. The
 * editor's timerCallback is called directly instead of waiting for the message thread.
 */
#include "support/AnalysisFixtures.h"
#include "support/EditorFixtures.h"
#include "support/EditorParts.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"
#include "ui/PluginEditor.h"
#include "wording/Wording.h"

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
    // 0.125 is 12.5 % and goes down to 12, while 0.375 is 37.5 % and goes up to 38: each half goes
    // to its even neighbour. 0.37 is not a half and reads 37.
    const Case cases[] = { { 0.0f, "0%" }, { 0.125f, "12%" }, { 0.375f, "38%" }, { 0.37f, "37%" }, { 1.0f, "100%" } };
    for (const auto& c : cases)
        EXPECT_EQ (AnalysisProgressBar::percentText (c.progress), c.text) << c.progress;
}

TEST (EditorProgressStrip, ReadyRunningDoneReady)
{
    // A strip made on its own, outside any editor, so only the test's calls change it.
    AnalysisProgressBar bar;
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Idle);
    EXPECT_FALSE (bar.isTimerRunning());

    bar.start();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Running);
    EXPECT_EQ (bar.getProgress(), 0.0f);
    EXPECT_TRUE (bar.isTimerRunning());
    // 33 ms between ticks, about 30 a second.
    EXPECT_EQ (bar.getTimerInterval(), 33);

    // While running the strip's own tick leaves the progress to the editor.
    bar.setProgress (0.125f);
    bar.timerCallback();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Running);
    EXPECT_EQ (bar.getProgress(), 0.125f);

    bar.finish();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Finished);
    // finish fills the strip whatever progress it had reached.
    EXPECT_EQ (bar.getProgress(), 1.0f);

    // Ticks 1 to 23 hold the finished state. The 24th, below, ends the hold after about 24 x 33 =
    // 792 ms.
    for (int tick = 1; tick < 24; ++tick)
    {
        bar.timerCallback();
        ASSERT_EQ (bar.getState(), AnalysisProgressBar::Finished) << "tick " << tick;
    }
    bar.timerCallback();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Idle);
    EXPECT_EQ (bar.getProgress(), 0.0f);
    // Back at idle the timer stops, so an idle strip gets no ticks.
    EXPECT_FALSE (bar.isTimerRunning());

    // Pressing Analyse again mid-hold restarts from zero.
    bar.start();
    bar.finish();
    bar.timerCallback();
    // start arrives in the middle of a hold, one tick after finish.
    bar.start();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Running);
    EXPECT_EQ (bar.getProgress(), 0.0f);
    // 30 ticks is more than the 24 of a hold, so the old hold would have ended the run had start
    // not cleared it.
    for (int tick = 0; tick < 30; ++tick)
        bar.timerCallback();
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Running) << "the old hold does not end the new run";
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
    r.suggestion.mud = 37.5f;
    r.suggestion.tightness = 50.0f;
    r.suggestion.focus = 62.0f;
    r.suggestion.mix = 80.0f;
    r.resonanceGainDb = -4.5f;
    r.confidence = Velmora::Confidence::Medium;
    return r;
}

Velmora::ResultTexts validTexts()
{
    // The editor joins summary and confidence text into one label, with five spaces between them.
    return { .title = "Low-mid build-up", .summary = "Cut around 250 Hz", .confidenceText = "Medium confidence" };
}

// One processor and editor per test. The snapshot persists across calls, so each helper changes
// only its own fields and resends everything set before.
struct EditorTick : ::testing::Test
{
    // With byCaller the tests feed audio and call the editor's timerCallback themselves.
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller };
    // Held by pointer so a test can destroy it and build a new editor on the same processor.
    std::unique_ptr<VelmoraEditor> editor = std::make_unique<VelmoraEditor> (processor);
    Velmora::EngineSnapshot snapshot;

    Velmora::AnalysisPanel& panel() { return velmora_test::panel (*editor); }
    velmora_test::PanelParts ui() { return velmora_test::PanelParts (*editor); }

    /** What the engine would report after an analysis with this result. */
    void storeResult (const Velmora::AnalysisResult& r, const Velmora::ResultTexts& texts = validTexts())
    {
        // Replaces the result and texts together and raises the count, as after a finished
        // analysis, then shows the whole snapshot.
        snapshot.result = r;
        snapshot.texts = texts;
        ++snapshot.analysisCount;
        editor->show (snapshot);
    }

    void showProgress (float progress)
    {
        // Only the capture progress changes; the analysis count stays, so the result fields are
        // resent unchanged.
        snapshot.captureProgress = progress;
        editor->show (snapshot);
    }
};

TEST_F (EditorTick, ProgressFollowsTheCaptureWhileRunning)
{
    // Analyse starts the strip. From then on each shown snapshot sets its progress, even when it
    // goes back, as from 0.5 to 0.125, or to 0, without ending the run.
    panel().onAnalyse();
    for (const float progress : { 0.5f, 0.125f, 1.0f, 0.0f })
    {
        showProgress (progress);
        EXPECT_FLOAT_EQ (velmora_test::progressBar (*editor).getProgress(), progress);
        EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Running);
    }

    // Idle strip: the capture is not shown.
    AnalysisProgressBar& bar = velmora_test::progressBar (*editor);
    // finish followed by 24 ticks takes the strip to idle.
    bar.finish();
    for (int i = 0; i < 24; ++i)
        bar.timerCallback();
    showProgress (0.5f);
    EXPECT_EQ (bar.getState(), AnalysisProgressBar::Idle);
    EXPECT_EQ (bar.getProgress(), 0.0f);
}

TEST_F (EditorTick, ProgressOfARealCaptureAndTheAnalysisThatEndsIt)
{
    // Unprepared: nothing to show, and nothing divided by zero.
    panel().onAnalyse();
    editor->timerCallback();
    EXPECT_EQ (velmora_test::progressBar (*editor).getProgress(), 0.0f);

    processor.prepareToPlay (48000.0, 512);
    velmora_test::Feeder feed { processor, 48000.0 };
    // One second at 48 kHz against a 96000-sample window, so progress is the fed position over
    // 96000, close to 0.5.
    feed.play (velmora_test::sine (250.0, 0.5), 1.0);
    editor->timerCallback();
    EXPECT_NEAR (velmora_test::progressBar (*editor).getProgress(), feed.position / 96000.0, 1.0e-6);
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Running);

    // Feeds until an analysis completes, with 400 as the limit. The next tick sees it, finishes
    // the strip and shows the engine's own wording for the result.
    ASSERT_GT (feed.untilAnalysed (velmora_test::sine (250.0, 0.5), 400), 0);
    editor->timerCallback();
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Finished);
    EXPECT_EQ (velmora_test::progressBar (*editor).getProgress(), 1.0f);
    EXPECT_EQ (ui().title.getText(), "Low-mid buildup detected");
    EXPECT_TRUE (ui().apply.isEnabled());
}

TEST_F (EditorTick, AnalyseJudgesWhatIsCapturedAtOnceAndSaysWhenThereIsNothing)
{
    // Nothing captured: said in words, not a percentage that never moves.
    panel().onAnalyse();
    // With nothing captured the strip still runs, but its text says so in words instead of a
    // percentage.
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Running);
    EXPECT_TRUE (velmora_test::progressBar (*editor).stateText().containsIgnoreCase ("nothing captured"))
        << velmora_test::progressBar (*editor).stateText();
    EXPECT_EQ (ui().title.getText(), "Waiting for audio");

    // A quarter of a window is enough to judge: the result shows on the press itself.
    processor.prepareToPlay (48000.0, 512);
    velmora_test::Feeder feed { processor, 48000.0 };
    // Half a second is 24000 samples, a quarter of the 96000-sample window.
    feed.play (velmora_test::sine (250.0, 0.5), 0.5);
    // While capturing, the strip's text is just the percentage.
    editor->timerCallback();
    EXPECT_EQ (velmora_test::progressBar (*editor).stateText(),
               AnalysisProgressBar::percentText (velmora_test::progressBar (*editor).getProgress()));
    ASSERT_EQ (ui().title.getText(), "Waiting for audio") << "nothing judged before the press";
    ASSERT_FALSE (ui().apply.isEnabled());

    // The second press judges the 24000 captured samples at once: the result is shown and the
    // strip finishes. The engine then starts a new capture, which is why fewer than 512 samples
    // are held afterwards.
    panel().onAnalyse();
    EXPECT_TRUE (ui().apply.isEnabled());
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Finished);
    EXPECT_EQ (ui().title.getText(), "Low-mid buildup detected");
    EXPECT_LT (processor.getEngine().poll().capturedSamples, 512) << "a fresh window starts";
}

TEST_F (EditorTick, ReductionReadsTheAppliedCutAndTheSuggestionIsLabelledApart)
{
    processor.prepareToPlay (48000.0, 512);
    // Frequency, gain and Q carry extra decimals so the texts' rounding shows: -3.2456 reads -3.2
    // dB and 54.1173 reads 54.1 Hz.
    const Velmora::mapping::ResonanceCorrection cut { 54.1173f, -3.2456f, 3.4567f };
    auto r = validResult();
    r.hasResonance = true;
    r.resonanceHz = cut.hz;
    r.resonanceGainDb = cut.gainDb;
    r.resonanceQ = cut.q;

    // Stored as a suggestion only; no correction is applied yet.
    storeResult (r);
    EXPECT_EQ (velmora_test::childById<Velmora::SpectrumCard> (*editor, "spectrumCard").reductionText(),
               "0.0 dB, suggested cut -3.2 dB at 54.1 Hz")
        << "nothing applied: the live figure is 0, the cut is the suggestion's";

    // Applied in the engine and reported in the snapshot's correction, as a poll would report it
    // after Apply.
    processor.getEngine().restore (Velmora::TargetMode::MixBus, cut);
    snapshot.correction = cut;
    editor->show (snapshot);
    EXPECT_EQ (velmora_test::childById<Velmora::SpectrumCard> (*editor, "spectrumCard").reductionText(), "-3.2 dB")
        << "applied: no suggestion left to name";

    // Another analysis suggests a different cut: the applied one still reads, the new one apart.
    r.resonanceHz = 140.4f;
    r.resonanceGainDb = -6.04f;
    storeResult (r);
    EXPECT_EQ (velmora_test::childById<Velmora::SpectrumCard> (*editor, "spectrumCard").reductionText(),
               "-3.2 dB, suggested cut -6.0 dB at 140 Hz");
}

TEST_F (EditorTick, ResultIsShownWithoutPressingAnalyse)
{
    // A result arriving from the engine, with Analyse never pressed.
    storeResult (validResult());

    // The strip stays idle, since only Analyse starts it.
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Idle);
    EXPECT_FALSE (velmora_test::progressBar (*editor).isTimerRunning());
    EXPECT_EQ (ui().title.getText(), "Low-mid build-up");
    EXPECT_EQ (ui().title.findColour (juce::Label::textColourId), juce::Colour (0xffffcc44));
    EXPECT_EQ (ui().summary.getText(), "Cut around 250 Hz     Medium confidence");
    // Suggestions show with one decimal and a percent sign.
    EXPECT_EQ (ui().mudValue.getText(), "37.5 %");
    EXPECT_EQ (ui().tightValue.getText(), "50.0 %");
    EXPECT_EQ (ui().focusValue.getText(), "62.0 %");
    EXPECT_EQ (ui().mixValue.getText(), "80.0 %");
    EXPECT_TRUE (ui().apply.isEnabled());
    EXPECT_TRUE (velmora_test::childById<Velmora::SpectrumCard> (*editor, "spectrumCard")
                     .reductionText()
                     .contains ("suggested cut -4.5 dB"))
        << "the whole result reached the editor, its resonance too";

    // Meters are read with the editor placed in a headless window.
    velmora_test::HeadlessWindow window { *editor };
    // -18.25 reaches the sub meter as a level, not rounded.
    EXPECT_FLOAT_EQ ((float) velmora_test::meterLevel (ui().subMeter), -18.25f);
    EXPECT_EQ (velmora_test::meterReading (ui().mudMeter), "-21.0 dB");
    EXPECT_EQ (velmora_test::meterReading (ui().midMeter), "-26.5 dB");
}

TEST_F (EditorTick, NoSignalShowsNothingSuggestedAndCannotBeApplied)
{
    storeResult (validResult());
    ASSERT_TRUE (ui().apply.isEnabled());

    // Same levels and suggestions as before; only the diagnosis and the title say there is no
    // signal.
    auto r = validResult();
    r.diagnosis = Velmora::Diagnosis::NoSignal;
    auto texts = validTexts();
    texts.title = "No signal";
    storeResult (r, texts);

    EXPECT_EQ (ui().title.getText(), "No signal");
    EXPECT_FALSE (ui().apply.isEnabled());
    // Every value label falls back to "--", though the result still holds suggestions.
    for (auto* label : ui().values())
        EXPECT_EQ (label->getText(), "--");
}

TEST_F (EditorTick, TitleColourFollowsTheDiagnosis)
{
    // Diagnosis numbers 0 to 5 each have a colour. 9 and -1, outside that range, fall back to the
    // same grey as 0.
    const std::pair<int, juce::uint32> cases[] = { { 0, 0xff888899 }, { 1, 0xff44dd88 }, { 2, 0xffffcc44 },
                                                   { 3, 0xffe0623a }, { 4, 0xffff4444 }, { 5, 0xff88aaff },
                                                   { 9, 0xff888899 }, { -1, 0xff888899 } };
    for (const auto& [diagnosis, colour] : cases)
    {
        auto r = validResult();
        // Cast straight from the number, so out-of-range values reach show as they are.
        r.diagnosis = (Velmora::Diagnosis) diagnosis;
        storeResult (r);
        EXPECT_EQ (ui().title.findColour (juce::Label::textColourId), juce::Colour (colour)) << diagnosis;
    }
}

TEST_F (EditorTick, InvalidResultNeverTouchesTheLabels)
{
    // Texts as a freshly built editor shows them, before any result.
    const auto titleBefore = ui().title.getText();
    const auto summaryBefore = ui().summary.getText();
    const auto mudBefore = ui().mudValue.getText();

    // Everything filled in but not valid, with levels outside the meters' range.
    auto r = validResult();
    // Marked not valid, with levels outside the meters' range: +6 dB above it and -90 dB below it.
    r.valid = false;
    r.subDb = 6.0f;
    r.mudDb = -90.0f;
    r.midRefDb = -30.0f;
    storeResult (r);

    EXPECT_EQ (ui().title.getText(), titleBefore);
    EXPECT_EQ (ui().summary.getText(), summaryBefore);
    EXPECT_EQ (ui().mudValue.getText(), mudBefore);
    // Never set by a valid result, so still "--".
    EXPECT_EQ (ui().tightValue.getText(), "--");
    EXPECT_FALSE (ui().apply.isEnabled());
    // Left of the title, where a result's accent bar and wash start, only the panel shows.
    const auto title = ui().title.getBounds();
    EXPECT_EQ (velmora_test::countPixels (velmora_test::renderComponent (panel()),
                                          { 2, title.getY(), title.getX() - 2, title.getHeight() },
                                          [] (juce::Colour p) { return p != juce::Colour (0xff0e0e12); }),
               0)
        << "no diagnosis colour behind the title";
    {
        // The meters follow every result, held at their top; under their scale as measured.
        velmora_test::HeadlessWindow window { *editor };
        // +6 dB reads 0.0 dB, the meter's top. -90 dB is below its scale and reads "< -60 dB". -30
        // dB is inside the scale and reads as it is.
        EXPECT_EQ (velmora_test::meterReading (ui().subMeter), "0.0 dB");
        EXPECT_EQ (velmora_test::meterReading (ui().mudMeter), "< -60 dB");
        EXPECT_EQ (velmora_test::meterReading (ui().midMeter), "-30.0 dB");
    }

    // A valid result followed by an invalid one keeps the valid one's texts.
    storeResult (validResult());
    // Besides the texts, Apply also stays enabled from the earlier valid result.
    storeResult (r);
    EXPECT_EQ (ui().title.getText(), "Low-mid build-up");
    EXPECT_EQ (ui().mudValue.getText(), "37.5 %");
    EXPECT_TRUE (ui().apply.isEnabled());
}

TEST_F (EditorTick, OnlyANewSpectrumPairReplacesTheCurves)
{
    auto& view = velmora_test::spectrumView (*editor);
    // Both curves are filled with distinct levels so before and after cannot be mixed up.
    snapshot.spectrumBefore.fill (-10.0f);
    snapshot.spectrumAfter.fill (-20.0f);

    // The same pair as last time (none yet) leaves the view alone.
    editor->show (snapshot);
    EXPECT_FALSE (view.hasData);

    // A raised spectraCount marks a new pair, so the view copies both curves and has data.
    ++snapshot.spectraCount;
    editor->show (snapshot);
    EXPECT_TRUE (view.hasData);
    EXPECT_EQ (view.before[10], -10.0f);
    EXPECT_EQ (view.after[10], -20.0f);

    // Changes the view's copy directly; showing the same count again must not copy the snapshot
    // back over it.
    view.before.fill (0.5f);
    editor->show (snapshot);
    EXPECT_EQ (view.before[10], 0.5f);
}

TEST_F (EditorTick, SavedTargetIsSelectedWithoutWritingBack)
{
    // Combo texts in target order; the combo ids are the mode plus one.
    const char* names[] = { "Mix Bus", "Bass", "Kick", "Drums" };
    for (int mode = 0; mode < 4; ++mode)
    {
        // The old editor goes first, so the new one reads the target the engine already holds.
        editor.reset();
        processor.getEngine().setTarget (static_cast<Velmora::TargetMode> (mode));
        editor = std::make_unique<VelmoraEditor> (processor);
        EXPECT_EQ (ui().target.getSelectedId(), mode + 1);
        EXPECT_EQ (ui().target.getText(), names[mode]);
        // A tick after opening must not write the combo's selection back; the engine's target must
        // still equal the mode that was set.
        editor->timerCallback();
        EXPECT_EQ ((int) processor.getEngine().getTarget(), mode);
    }
}

TEST_F (EditorTick, ChoosingATargetStoresItAtOnce)
{
    // Synchronous notification, so the change reaches the engine before the next line: id 4 is
    // Drums, mode 3.
    ui().target.setSelectedId (4, juce::sendNotificationSync);
    EXPECT_EQ (ui().target.getText(), "Drums");
    EXPECT_EQ ((int) processor.getEngine().getTarget(), 3);
    // Choosing a target does not start an analysis run.
    EXPECT_EQ (velmora_test::progressBar (*editor).getState(), AnalysisProgressBar::Idle);

    ui().target.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ ((int) processor.getEngine().getTarget(), 1);
}

TEST_F (EditorTick, ExplanationTextsReachThePanel)
{
    // Passed through as it is, with no wording of the editor's own.
    snapshot.explanation = "Every word the engine says.";
    editor->show (snapshot);
    EXPECT_EQ (ui().explanation.getText(), "Every word the engine says.");
}
} // namespace
