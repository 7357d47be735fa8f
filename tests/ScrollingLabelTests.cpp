#include "support/AllocationCounter.h"
#include "support/RenderSupport.h"
#include "ui/components/AnalysisPanel.h"

#include <gtest/gtest.h>

using Velmora::ScrollingLabel;

namespace
{
const juce::Colour background { 0xff0e0e12 };
const juce::String longText ("Low-mid build-up around 250 Hz: cut mud by 40 %     High confidence");

void tick (ScrollingLabel& label, int times)
{
    for (int i = 0; i < times; ++i)
        label.timerCallback();
}
} // namespace

TEST (ScrollingLabel, TextThatFitsNeverMoves)
{
    ScrollingLabel label;
    label.setSize (300, 17);
    label.setText ("Balanced");
    ASSERT_GT (label.textWidth(), 10.0f) << "no font?";

    tick (label, 500);
    EXPECT_EQ (label.getScrollOffset(), 0.0f);
    EXPECT_EQ (label.getPauseTicks(), 90);

    ScrollingLabel empty;
    empty.setSize (0, 17);
    tick (empty, 500);
    EXPECT_EQ (empty.getScrollOffset(), 0.0f);
}

TEST (ScrollingLabel, LongTextPausesScrollsAndRestarts)
{
    ScrollingLabel label;
    label.setSize (120, 17);
    label.setText (longText);
    const float tw = label.textWidth();
    ASSERT_GT (tw, 200.0f);

    tick (label, 90);
    EXPECT_EQ (label.getScrollOffset(), 0.0f) << "waits 90 ticks";
    EXPECT_EQ (label.getPauseTicks(), 0);

    tick (label, 10);
    EXPECT_NEAR (label.getScrollOffset(), 9.0f, 1.0e-4f) << "0.9 px per tick";

    // The pass ends on the first step that takes it past its width plus 40 pixels.
    int steps = 10;
    while (label.getScrollOffset() > 0.0f && steps < 10000)
    {
        label.timerCallback();
        ++steps;
    }
    const int expectedSteps = (int) std::floor ((tw + 40.0f) / 0.9f) + 1;
    EXPECT_NEAR (steps, expectedSteps, 1);
    EXPECT_EQ (label.getPauseTicks(), 90) << "and waits again";
}

TEST (ScrollingLabel, OnlyANewTextRestartsTheScroll)
{
    ScrollingLabel label;
    label.setSize (120, 17);
    label.setText (longText);
    tick (label, 120);
    const float offset = label.getScrollOffset();
    ASSERT_GT (offset, 0.0f);

    label.setText (longText);
    EXPECT_EQ (label.getScrollOffset(), offset);

    label.setText (longText + "!");
    EXPECT_EQ (label.getScrollOffset(), 0.0f);
    EXPECT_EQ (label.getPauseTicks(), 90);
}

TEST (ScrollingLabel, IdleTicksDoNoLayoutWork)
{
    ScrollingLabel label;
    label.setSize (300, 17);
    label.setText ("Balanced");
    label.timerCallback();

    velmora_test::AllocationCounter allocations;
    tick (label, 100);
    EXPECT_EQ (allocations.count(), 0u);

    // A font change by the owner is still picked up.
    const float before = label.textWidth();
    label.font = label.font.withHeight (24.0f);
    EXPECT_GT (label.textWidth(), before * 1.5f);
}

TEST (ScrollingLabel, DrawsFromTheLeftInsetAndClipsWhileScrolling)
{
    ScrollingLabel label;
    label.setSize (300, 17);
    label.setText ("Balanced");
    auto image = velmora_test::renderComponent (label, background);
    velmora_test::savePng (image, "scrolling_label_fits");

    EXPECT_GT (velmora_test::countBrightPixels (image, { 2, 0, 8, 17 }, background), 3) << "starts at x 2";
    EXPECT_EQ (velmora_test::countBrightPixels (image, { 0, 0, 2, 17 }, background), 0);
    EXPECT_EQ (velmora_test::countBrightPixels (image, { 100, 0, 200, 17 }, background), 0);

    label.setSize (120, 17);
    label.setText (longText);
    tick (label, 90 + 50);
    image = velmora_test::renderComponent (label, background);
    velmora_test::savePng (image, "scrolling_label_scrolled");

    EXPECT_GT (velmora_test::countBrightPixels (image, { 2, 0, 118, 17 }, background), 30);
    EXPECT_EQ (velmora_test::countBrightPixels (image, { 0, 0, 2, 17 }, background), 0) << "clipped left of the inset";
}
