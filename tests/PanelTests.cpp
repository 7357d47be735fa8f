/*
 * Drives AnalysisPanel at its editor size and at cramped sizes. It checks child bounds and painted
 * rows, the starting texts, the rules for when the target selector and buttons fire their
 * callbacks, and when the explanation is rewritten. It also follows the applied-change banner as
 * it appears, holds, fades and runs out. Most checks read pixels from offscreen renders or read
 * what a screen reader would get, through the velmora_test helpers. EditorSizedPanel hands the
 * panel a clock that the test moves by hand. Banner timing is driven by setting nowMs and calling
 * the banner's timerCallback directly, so each timing is exact to the millisecond.
 */
#include "support/AnalysisFixtures.h"
#include "support/EditorParts.h"
#include "support/RenderSupport.h"
#include "ui/LookAndFeel.h"
#include "ui/components/AnalysisPanel.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using Velmora::AnalysisPanel;
using Velmora::Diagnosis;
using Velmora::TargetMode;

namespace
{
using Velmora::AppliedChange;

// The AlreadySuggested kind, used to show that the banner displays the text it is given whatever
// the kind.
const AppliedChange noChangeApplied {
    AppliedChange::Kind::AlreadySuggested,
    "Settings were already close to the suggested values. No significant change applied."
};
// The Changed message most banner tests use; bannerReading must return exactly this text while the
// banner is up.
const AppliedChange appliedMessage { AppliedChange::Kind::Changed, "Mud cut raised from 0 % to 40 %." };

// A panel at its editor size whose banner runs on a hand-driven clock.
struct EditorSizedPanel : ::testing::Test
{
    // The clock the panel reads. Tests move it by hand.
    juce::int64 nowMs = 1'000'000;
    // The lambda reads nowMs on every call, so moving the field moves the panel's clock. The
    // declaration order puts nowMs before panel and panel before ui, which wraps it.
    AnalysisPanel panel { [this] { return nowMs; } };
    const velmora_test::PanelParts ui { panel };

    // The layout cases below expect this 312 by 360 size.
    void SetUp() override { panel.setSize (312, 360); }

    // One editor tick: the texts are written again and the clock moves on.
    void editorTick (const AppliedChange& applied, juce::int64 stepMs = 33)
    {
        // Each tick writes the same texts again, as the editor does, so the tests can check that a
        // repeated text does not restart the banner.
        panel.updateExplanationText ("Explanation.", applied);
        nowMs += stepMs;
        // The banner's timer only fires while it runs, so a stopped banner is not ticked.
        if (ui.banner.isTimerRunning())
            ui.banner.timerCallback();
    }

    // What a screen reader reads as the banner's message.
    juce::String bannerReading()
    {
        // The helpers read the accessibility description through a window, which is removed when
        // this function returns.
        const velmora_test::HeadlessWindow window { panel };
        return velmora_test::describe (ui.banner).value;
    }

    // How opaque the banner is drawn, from its accent bar over the explanation box's recess.
    float bannerOpacity()
    {
        // x 7 falls inside the banner's accent bar, taken at the banner's vertical centre.
        const auto bar = velmora_test::renderComponent (panel).getPixelAt (7, ui.banner.getBounds().getCentreY());
        const juce::Colour accent (0xffe0623a), recess (0xff060608);
        // The opacity is found from the red channel alone: the recess has red 6 and the accent red
        // 224. A red of 115 gives (115 − 6) / 218 = 0.5.
        return (float) (bar.getRed() - recess.getRed()) / (float) (accent.getRed() - recess.getRed());
    }

    // A banner shown at `shownAt` stays up to 7.2 s and is gone a millisecond later.
    void expectRunsOutAfter (juce::int64 shownAt)
    {
        // At exactly 7200 ms the banner is still up; it goes only once more time than that has
        // passed.
        nowMs = shownAt + 7200;
        ui.banner.timerCallback();
        EXPECT_TRUE (ui.banner.isVisible()) << "hidden only after more than 7.2 s";

        nowMs = shownAt + 7201;
        ui.banner.timerCallback();
        EXPECT_FALSE (ui.banner.isVisible());
        // Once hidden, the banner also stops its timer.
        EXPECT_FALSE (ui.banner.isTimerRunning());
    }

    // The title box takes its colour from the diagnosis; the title text shows in the box.
    static Velmora::EngineSnapshot validSnapshot (Diagnosis d)
    {
        // A complete result from the fixtures; only the diagnosis and the title are set here.
        Velmora::EngineSnapshot shown;
        shown.result = velmora_test::analysedResult();
        shown.result.diagnosis = d;
        shown.texts = velmora_test::analysedTexts();
        shown.texts.title = "Low-mid build-up";
        return shown;
    }
};
} // namespace

TEST_F (EditorSizedPanel, ChildrenGetTheirRows)
{
    // The title box, the chips and the divider are the panel's own paint: found in a picture of
    // it with a result shown, the title box by its accent bar in the diagnosis colour, each chip
    // as what differs from the panel's background between its neighbours, the divider by colour.
    panel.show (validSnapshot (Diagnosis::Thin));
    // Saved as a PNG so a failing layout can be looked at.
    const auto image = velmora_test::renderComponent (panel);
    velmora_test::savePng (image, "panel_rows");
    const juce::Colour panelBg (0xff0e0e12);
    // found returns the bounding box of the pixels in the area that match the predicate, so
    // painted parts can be compared as rectangles, like child bounds.
    const auto found = [&image] (juce::Rectangle<int> area, std::function<bool (juce::Colour)> predicate)
    { return velmora_test::boundsOfPixels (image, area, predicate); };
    // near turns a colour into a predicate that matches pixels close to it.
    const auto near = [] (juce::Colour c) { return [c] (juce::Colour p) { return velmora_test::coloursNear (p, c); }; };
    const auto notBackground = [panelBg] (juce::Colour p) { return p != panelBg; };

    struct Case
    {
        const char* name;
        juce::Rectangle<int> actual, expected;
    };
    // The rows run top to bottom. The three meters are 17 pixels high and 20 apart, at y 42, 62
    // and 82.
    const Case cases[] = {
        { "modeLabel", ui.modeLabel.getBounds(), { 6, 12, 48, 26 } },
        { "modeSelector", ui.target.getBounds(), { 54, 13, 252, 24 } },
        { "subMeter", ui.subMeter.getBounds(), { 6, 42, 300, 17 } },
        { "mudMeter", ui.mudMeter.getBounds(), { 6, 62, 300, 17 } },
        { "midMeter", ui.midMeter.getBounds(), { 6, 82, 300, 17 } },
        { "divider",
          found ({ 2, 90, 308, 30 }, near (panelBg.overlaidWith (juce::Colour (0xa6e0623a)))),
          { 2, 103, 308, 2 } },
        { "title box's accent bar", found ({ 2, 100, 12, 60 }, near (juce::Colour (0xff88aaff))), { 6, 109, 3, 28 } },
        { "titleLabel", ui.title.getBounds(), { 14, 109, 292, 28 } },
        { "summaryLabel", ui.summary.getBounds(), { 6, 140, 300, 17 } },
        { "chip 0", found ({ 2, 158, 154, 42 }, notBackground), { 8, 162, 146, 36 } },
        { "chip 1", found ({ 156, 158, 154, 42 }, notBackground), { 158, 162, 146, 36 } },
        { "chip 2", found ({ 2, 200, 154, 42 }, notBackground), { 8, 202, 146, 36 } },
        { "chip 3", found ({ 156, 200, 154, 42 }, notBackground), { 158, 202, 146, 36 } },
        { "mudValueLabel", ui.mudValue.getBounds(), { 12, 166, 138, 28 } },
        { "tightValueLabel", ui.tightValue.getBounds(), { 162, 166, 138, 28 } },
        { "focusValueLabel", ui.focusValue.getBounds(), { 12, 206, 138, 28 } },
        { "mixValueLabel", ui.mixValue.getBounds(), { 162, 206, 138, 28 } },
        { "explanationBox", ui.explanation.getBounds(), { 6, 243, 300, 75 } },
        { "resultBanner", ui.banner.getBounds(), { 6, 284, 300, 34 } },
        { "analyseButton", ui.analyse.getBounds(), { 8, 322, 146, 32 } },
        { "applyButton", ui.apply.getBounds(), { 158, 322, 146, 32 } },
    };
    // On failure the actual rectangle is printed next to the row's name.
    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << c.actual.toString();

    // A later child index paints over an earlier one. The banner (y 284 to 318) lies inside the
    // explanation box (y 243 to 318), so it must come later.
    EXPECT_GT (panel.getIndexOfChildComponent (&ui.banner), panel.getIndexOfChildComponent (&ui.explanation))
        << "banner lies over the box";
}

// A panel made without a clock, shrunk step by step.
TEST (AnalysisPanelLayout, TooSmallPanelGivesChildrenThatAreEmptyOrInside)
{
    AnalysisPanel panel;
    const velmora_test::PanelParts ui { panel };
    // A chip's fill, or its dashed outline and caption in the suggestion's colour.
    const auto chipPaint = [] (juce::Colour p)
    { return p == juce::Colour (0xff0c0c12) || (p.getBlue() > 150 && p.getRed() < 120); };
    // From a height that still fits a few rows down to nothing at all.
    for (auto size : { juce::Point<int> (312, 200), juce::Point<int> (312, 100), juce::Point<int> (40, 30),
                       juce::Point<int> (5, 5), juce::Point<int> (0, 0) })
    {
        SCOPED_TRACE (size.toString());
        panel.setSize (size.x, size.y);
        // JUCE clamps negative sizes to zero; what a cramped layout can still get wrong is
        // a child drawn past the panel's edge.
        const auto emptyOrInside = [&panel] (juce::Rectangle<int> r)
        { return r.isEmpty() || panel.getLocalBounds().contains (r); };
        // Every child is checked, so a child added later is covered too.
        for (auto* child : panel.getChildren())
            EXPECT_TRUE (emptyOrInside (child->getBounds())) << child->getBounds().toString();
        // No room is left for the chips at any of these sizes: no part of one is drawn, cut off
        // by the panel's edge, under the buttons or as a stray outline.
        const auto image = velmora_test::renderComponent (panel);
        // Not one pixel may be in a chip's fill or in a chip's suggestion colour.
        EXPECT_EQ (velmora_test::countPixels (image, image.getBounds(), chipPaint), 0);
        // At 200 pixels high or less, the explanation and the banner get no height at all.
        if (size.y <= 200)
        {
            EXPECT_EQ (ui.explanation.getHeight(), 0);
            EXPECT_EQ (ui.banner.getHeight(), 0);
        }
    }
}

TEST_F (EditorSizedPanel, StartsEmpty)
{
    EXPECT_EQ (ui.modeLabel.getText(), "Target:");
    EXPECT_EQ (ui.target.getText(), "Mix Bus");
    // Four choices, one for each mode that TargetSelectorReportsOnlyUserChoices goes through.
    EXPECT_EQ (ui.target.getNumItems(), 4);
    {
        // The meter readings are read through accessibility, which needs a window. The block ends
        // the window before the renders below.
        velmora_test::HeadlessWindow window { panel };
        for (auto* meter : { &ui.subMeter, &ui.mudMeter, &ui.midMeter })
        {
            // -60 dB is the bottom of the meter's scale.
            EXPECT_EQ (velmora_test::meterLevel (*meter), -60.0);
            EXPECT_EQ (velmora_test::meterReading (*meter), "-60.0 dB");
        }
    }
    // Each meter draws its band's caption: the same picture as a meter made with that caption.
    for (auto [meter, caption] : { std::pair { &ui.subMeter, "Sub" }, std::pair { &ui.mudMeter, "Mud" },
                                   std::pair { &ui.midMeter, "Mid Ref" } })
    {
        // Comparing with a fresh meter of the same caption and size checks the caption without
        // relying on font pixels.
        Velmora::LowEndMeter expected { caption };
        expected.setSize (meter->getWidth(), meter->getHeight());
        EXPECT_TRUE (
            velmora_test::sameImages (velmora_test::renderComponent (*meter), velmora_test::renderComponent (expected)))
            << caption;
    }
    EXPECT_EQ (ui.title.getText(), "Waiting for audio");
    for (auto* label : ui.values())
        EXPECT_EQ (label->getText(), "--");
    EXPECT_EQ (ui.explanation.getText(), "Press Analyse to generate explanation.");
    EXPECT_TRUE (ui.explanation.isReadOnly());
    // Apply stays disabled until there is a result to apply.
    EXPECT_FALSE (ui.apply.isEnabled());
    EXPECT_TRUE (ui.analyse.isEnabled());
    EXPECT_FALSE (ui.banner.isVisible());
    EXPECT_FALSE (ui.banner.isTimerRunning());
}

TEST_F (EditorSizedPanel, TargetSelectorReportsOnlyUserChoices)
{
    std::vector<TargetMode> reported;
    panel.onTargetModeChanged = [&] (TargetMode m) { reported.push_back (m); };

    // The shown texts do not all match the mode names: "Drums" selects DrumBus.
    const std::pair<const char*, TargetMode> items[] = {
        { "Bass", TargetMode::Bass },
        { "Kick", TargetMode::Kick },
        { "Drums", TargetMode::DrumBus },
        { "Mix Bus", TargetMode::MixBus },
    };
    for (const auto& [text, mode] : items)
    {
        reported.clear();
        // chooseTarget picks an item as a user would, so exactly one report must follow.
        ui.chooseTarget (text);
        ASSERT_EQ (reported.size(), 1u) << text;
        EXPECT_EQ (reported.front(), mode) << text;
    }

    reported.clear();
    // A programmatic showTarget changes the text shown but must not fire the callback.
    panel.showTarget (TargetMode::Kick);
    EXPECT_TRUE (reported.empty()) << "restoring the saved target writes nothing back";
    EXPECT_EQ (ui.target.getText(), "Kick");

    // Id 0 clears the selection. The notification is synchronous, so a report would already be in
    // the vector.
    ui.target.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_TRUE (reported.empty()) << "an empty selection is not a target";

    panel.onTargetModeChanged = nullptr;
    ui.target.setSelectedId (2, juce::sendNotificationSync); // no callback installed: nothing happens
}

TEST_F (EditorSizedPanel, ButtonsCallTheirCallbacks)
{
    // Clicking with no callback installed must do nothing rather than fail.
    ui.analyse.onClick(); // nothing installed yet
    ui.apply.onClick();

    int analyses = 0, applies = 0;
    panel.onAnalyse = [&] { ++analyses; };
    panel.onApply = [&] { ++applies; };
    ui.analyse.onClick();
    ui.apply.onClick();
    EXPECT_EQ (analyses, 1);
    EXPECT_EQ (applies, 1);
}

TEST_F (EditorSizedPanel, ExplanationIsRewrittenOnlyWhenItChanges)
{
    // A new text puts the caret back at the start.
    panel.updateExplanationText ("First explanation, long enough to move the caret.", {});
    EXPECT_EQ (ui.explanation.getText(), "First explanation, long enough to move the caret.");
    EXPECT_EQ (ui.explanation.getCaretPosition(), 0);

    // As if the user had moved the caret inside the read-only box.
    ui.explanation.setCaretPosition (12);
    panel.updateExplanationText ("First explanation, long enough to move the caret.", {});
    EXPECT_EQ (ui.explanation.getCaretPosition(), 12) << "same text is left alone";

    // A different text replaces the old one and resets the caret to 0.
    panel.updateExplanationText ("Second.", {});
    EXPECT_EQ (ui.explanation.getText(), "Second.");
    EXPECT_EQ (ui.explanation.getCaretPosition(), 0);
}

TEST_F (EditorSizedPanel, BannerShowsANewAppliedTextOnceAndRunsOut)
{
    // A default-constructed AppliedChange has empty text, so there is nothing to show.
    editorTick ({});
    EXPECT_FALSE (ui.banner.isVisible()) << "no applied text, no banner";

    // Taken before the tick, because editorTick shows the text first and only then moves the clock
    // on by 33 ms.
    const auto shownAt = nowMs;
    editorTick (appliedMessage);
    EXPECT_TRUE (ui.banner.isVisible());
    EXPECT_TRUE (ui.banner.isTimerRunning());
    EXPECT_EQ (bannerReading(), appliedMessage.text);
    EXPECT_NEAR (bannerOpacity(), 1.0f, 0.01f);

    // The editor keeps writing the same text every tick; the banner does not restart.
    while (nowMs - shownAt <= 6000)
        editorTick (appliedMessage);
    // The banner stays at full strength for 6000 ms and then fades linearly to nothing over 1200
    // ms. The loop stops at the first tick past 6000 ms, so the expected value uses the actual
    // time that has passed.
    EXPECT_NEAR (bannerOpacity(), 1.0f - (float) (nowMs - shownAt - 6000) / 1200.0f, 0.01f);

    // 600 ms into the 1200 ms fade. No tick is needed, since the opacity is read from the clock
    // when the banner is painted.
    nowMs = shownAt + 6600;
    EXPECT_NEAR (bannerOpacity(), 0.5f, 0.01f) << "half-way through the fade";

    expectRunsOutAfter (shownAt);
    // Once it has run out, the banner's message is empty for a screen reader too.
    EXPECT_EQ (bannerReading(), "") << "no stale message left for a screen reader";

    // 100 ticks with the same text: the panel remembers the text it last showed and does not show
    // it again.
    for (int i = 0; i < 100; ++i)
        editorTick (appliedMessage);
    EXPECT_FALSE (ui.banner.isVisible()) << "the same text is not shown twice";
}

TEST_F (EditorSizedPanel, ApplyClickShowsTheSameTextAgain)
{
    const auto firstShown = nowMs;
    editorTick (appliedMessage);
    // Runs the banner well into its fade before the click.
    while (nowMs - firstShown < 6600)
        editorTick (appliedMessage);
    ASSERT_LT (bannerOpacity(), 0.9f) << "fading";

    // The apply action stores its text while onApply runs; the flag must already be set.
    std::optional<float> opacityDuringApply;
    // The opacity is measured from inside the callback, before the click handler returns.
    panel.onApply = [&]
    {
        panel.updateExplanationText ("Explanation.", appliedMessage);
        opacityDuringApply = bannerOpacity();
    };
    // The banner's time now counts from the click, not from the first tick after it.
    const auto clickedAt = nowMs;
    ui.apply.onClick();
    ASSERT_TRUE (opacityDuringApply.has_value());
    EXPECT_NEAR (*opacityDuringApply, 1.0f, 0.01f) << "back at full strength";

    // Shown again from the click itself, and once: the ticks after it do not restart it.
    for (int i = 0; i < 30; ++i)
        editorTick (appliedMessage);
    // 30 ticks of 33 ms come to about one second, yet the banner still runs out 7.2 s after the
    // click.
    expectRunsOutAfter (clickedAt);
}

TEST_F (EditorSizedPanel, EmptyAppliedTextForgetsTheLastOneButLeavesTheBanner)
{
    editorTick (appliedMessage);
    // An empty text does not hide the banner; it stays up and reads the same.
    editorTick ({});
    EXPECT_TRUE (ui.banner.isVisible()) << "runs out by itself";
    EXPECT_EQ (bannerReading(), appliedMessage.text);

    // Because the empty text cleared the remembered one, the same message counts as new again one
    // second later.
    nowMs += 1000;
    const auto shownAgainAt = nowMs;
    editorTick (appliedMessage);
    expectRunsOutAfter (shownAgainAt);
}

TEST_F (EditorSizedPanel, BannerShowsTheTextItIsGiven)
{
    for (const auto& applied : { noChangeApplied, appliedMessage })
    {
        // A click before each tick lets the next text show even if it was shown before.
        ui.apply.onClick();
        editorTick (applied);
        EXPECT_TRUE (ui.banner.isVisible());
        EXPECT_EQ (bannerReading(), applied.text);
    }
}

TEST (AnalysisPanelColours, DiagnosisColourTable)
{
    // Values outside 0 to 5, here 6 and -1, get the same grey as 0.
    const std::pair<int, juce::uint32> cases[] = {
        { 0, 0xff888899 }, { 1, 0xff44dd88 }, { 2, 0xffffcc44 }, { 3, 0xffe0623a },
        { 4, 0xffff4444 }, { 5, 0xff88aaff }, { 6, 0xff888899 }, { -1, 0xff888899 },
    };
    for (const auto& [d, argb] : cases)
        EXPECT_EQ (AnalysisPanel::diagnosisColour (static_cast<Diagnosis> (d)).getARGB(), argb) << d;
}

TEST_F (EditorSizedPanel, RendersTitleBoxInTheDiagnosisColourOnlyForAValidResult)
{
    const juce::Colour panelBg (0xff0e0e12);
    // From the layout table the accent bar covers x 6 to 8 and y 109 to 136.
    const juce::Point<int> accentBar (7, 123); // inside the 3-pixel bar left of the title

    auto image = velmora_test::renderComponent (panel);
    velmora_test::savePng (image, "panel_empty");
    // With no result, no bar is painted, only the panel background.
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (accentBar.x, accentBar.y), panelBg));
    EXPECT_GT (velmora_test::countBrightPixels (image, { 14, 109, 100, 28 }, panelBg), 4) << "\"--\" drawn";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 6, 243, 300, 40 }, juce::Colour (0xff060608)), 50)
        << "explanation text drawn";
    // Row 103 lies inside the divider's two-pixel band.
    EXPECT_TRUE (
        velmora_test::coloursNear (image.getPixelAt (150, 103), panelBg.overlaidWith (juce::Colour (0xa6e0623a)), 3))
        << "divider";

    // Value 9 is outside the table and must fall back to the grey.
    for (auto [diagnosis, argb] :
         { std::pair { Diagnosis::MudBuildup, 0xffffcc44u }, std::pair { Diagnosis::Thin, 0xff88aaffu },
           std::pair { static_cast<Diagnosis> (9), 0xff888899u } })
    {
        SCOPED_TRACE ((int) diagnosis);
        auto shown = validSnapshot (diagnosis);
        shown.explanation = "Explanation.";
        panel.show (shown);
        image = velmora_test::renderComponent (panel);
        velmora_test::savePng (image, "panel_result_" + juce::String ((int) diagnosis));

        const juce::Colour c (argb);
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (accentBar.x, accentBar.y), c));
        // The gradient starts at 16 % of the colour over the panel background and fades out.
        const auto nearLeft = image.getPixelAt (10, 112);
        // Alpha 0x29 is 41/255, about 16 % of the diagnosis colour.
        EXPECT_TRUE (velmora_test::coloursNear (nearLeft, panelBg.overlaidWith (c.withAlpha ((juce::uint8) 0x29)), 4));
        // At the right end the gradient has faded back to the plain panel background.
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (300, 112), panelBg, 2));
        EXPECT_GT (velmora_test::countBrightPixels (image, { 18, 162, 50, 36 }, juce::Colour (0xff0c0c12)), 10)
            << "chip caption";
        // The pixels are matched by colour range rather than one exact colour, because text is
        // antialiased.
        EXPECT_GT (velmora_test::countPixels (image, { 80, 166, 70, 28 },
                                              [] (juce::Colour p) { return p.getBlue() > 150 && p.getRed() < 120; }),
                   10)
            << "value label, in the suggestion's colour";
    }
}

TEST_F (EditorSizedPanel, RendersTheBannerOverTheExplanation)
{
    // Giving an applied text shows the banner at once; no tick is needed.
    panel.updateExplanationText ("Explanation.", appliedMessage);
    auto image = velmora_test::renderComponent (panel);
    velmora_test::savePng (image, "panel_banner");

    const juce::Rectangle<int> banner { 6, 284, 300, 34 };
    // (7, 300) lies inside the banner, which spans y 284 to 318, on its accent bar.
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (7, 300), juce::Colour (0xffe0623a))) << "accent bar";
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (290, 300), juce::Colour (0xff060608)));
    EXPECT_GT (velmora_test::countPixels (image, banner.withTrimmedLeft (10),
                                          [] (juce::Colour p) { return p.getRed() > 150 && p.getBlue() < 100; }),
               30)
        << "message text";

    // 7300 ms is past the 7.2 s limit, so this callback hides the banner.
    nowMs += 7300;
    ui.banner.timerCallback();
    image = velmora_test::renderComponent (panel);
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (7, 300), juce::Colour (0xffe0623a), 40));
}

TEST_F (EditorSizedPanel, LongBannerTextWrapsAndShowsAllOfIt)
{
    panel.updateExplanationText (
        "Explanation.", { AppliedChange::Kind::Changed,
                          "Mud cut raised from 0 % to 40 %, tightness from 50 % to 65 %, focus from 50 % to 70 % "
                          "and mix from 75 % to 100 %; a resonance cut at 62 Hz was added as well." });
    const auto image = velmora_test::renderComponent (panel);
    velmora_test::savePng (image, "panel_banner_long");

    const auto orangeText = [] (juce::Colour p) { return p.getRed() > 150 && p.getBlue() < 100; };
    // Two lines of about 13 pixels above the banner's bottom edge (318), text inset by 12 and 4.
    EXPECT_GT (velmora_test::countPixels (image, { 18, 288, 276, 13 }, orangeText), 30) << "first line";
    EXPECT_GT (velmora_test::countPixels (image, { 18, 301, 276, 13 }, orangeText), 30) << "second line";
    EXPECT_EQ (velmora_test::countPixels (image, { 0, 318, 312, 4 }, orangeText), 0) << "nothing spills below";

    // Too long for two lines: rather than cut it, the banner grows up over the box by a line.
    const auto banner = ui.banner.getBounds();
    // The bottom stays at 318, the explanation box's bottom (243 + 75), so the banner can only
    // grow upward.
    EXPECT_EQ (banner.getBottom(), 318);
    EXPECT_GT (banner.getHeight(), 34);
    EXPECT_GT (velmora_test::countPixels (image, { 18, banner.getY() + 4, 276, 11 }, orangeText), 30) << "a third line";
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (7, banner.getY() + 6), juce::Colour (0xffe0623a)))
        << "the accent bar runs the whole height";
}

TEST_F (EditorSizedPanel, DisabledApplyLooksSunkenNotLive)
{
    // Without this the panel uses JUCE's default look, and the colours checked here would not be
    // drawn.
    panel.setLookAndFeel (&Velmora::sharedLookAndFeel()); // the editor's, which draws the buttons
    const auto b = ui.apply.getBounds();
    // Six pixels in from the button's left edge at mid-height, inside the fill and clear of its
    // label.
    const juce::Point<int> fill (b.getX() + 6, b.getCentreY());
    const auto colourAtFill = [&] { return velmora_test::renderComponent (panel).getPixelAt (fill.x, fill.y); };

    EXPECT_TRUE (velmora_test::coloursNear (colourAtFill(), juce::Colour (0xff0a0a0e), 3)) << "no result: the well";
    ui.apply.setEnabled (true);
    EXPECT_TRUE (velmora_test::coloursNear (colourAtFill(), juce::Colour (0xff712b13), 3)) << "a result: the action";
    // Detaches the shared look-and-feel so the panel does not keep using it after the test.
    panel.setLookAndFeel (nullptr);
}
