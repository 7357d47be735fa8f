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

juce::Image picture (ScrollingLabel& label)
{
    return velmora_test::renderComponent (label, background);
}

// How many pixels left of its resting place the line is drawn: the shift that lays the resting
// picture over this one inside the text area (x 2 on), up to 60 pixels and leaving ten columns to
// compare; -1 when none does. The edges of glyphs drawn elsewhere may round a step differently.
int shownShift (const juce::Image& resting, const juce::Image& frame)
{
    const juce::Image::BitmapData r (resting, juce::Image::BitmapData::readOnly),
        f (frame, juce::Image::BitmapData::readOnly);
    for (int shift = 0; shift <= 60 && frame.getWidth() - shift >= 12; ++shift)
    {
        bool same = true;
        for (int y = 0; y < frame.getHeight() && same; ++y)
            for (int x = 2; x + shift < frame.getWidth() && same; ++x)
                same = velmora_test::coloursNear (f.getPixelColour (x, y), r.getPixelColour (x + shift, y), 2);
        if (same)
            return shift;
    }
    return -1;
}
} // namespace

TEST (ScrollingLabel, TextThatFitsNeverMoves)
{
    ScrollingLabel label;
    label.setSize (300, 17);
    label.setText ("Balanced");
    ASSERT_GT (label.textWidth(), 10.0f) << "no font?";
    const auto before = picture (label);

    tick (label, 500);
    EXPECT_TRUE (velmora_test::sameImages (picture (label), before));

    // Had the ticks moved it, a label narrowed under its text would not start from rest.
    label.setSize (30, 17);
    const auto resting = picture (label);
    tick (label, 90);
    EXPECT_EQ (shownShift (resting, picture (label)), 0) << "still waiting at the start";
    tick (label, 1);
    EXPECT_EQ (shownShift (resting, picture (label)), 1);

    // Nothing to show and no room: ticks have nothing to do.
    ScrollingLabel empty;
    empty.setSize (0, 17);
    tick (empty, 500);
}

TEST (ScrollingLabel, LongTextPausesScrollsAndRestarts)
{
    ScrollingLabel label;
    label.setSize (120, 17);
    label.setText (longText);
    const float tw = label.textWidth();
    ASSERT_GT (tw, 200.0f);
    const auto resting = picture (label);

    tick (label, 90);
    EXPECT_EQ (shownShift (resting, picture (label)), 0) << "waits 90 ticks";
    tick (label, 1);
    EXPECT_EQ (shownShift (resting, picture (label)), 1);

    tick (label, 9);
    EXPECT_EQ (shownShift (resting, picture (label)), 9) << "0.9 px per tick";

    // The pass ends on the first step that takes it past its width plus 40 pixels.
    int steps = 10;
    do
    {
        label.timerCallback();
        ++steps;
    } while (! velmora_test::sameImages (picture (label), resting) && steps < 10000);
    const int expectedSteps = (int) std::floor ((tw + 40.0f) / 0.9f) + 1;
    EXPECT_NEAR (steps, expectedSteps, 1);

    tick (label, 90);
    EXPECT_EQ (shownShift (resting, picture (label)), 0) << "and waits again";
    tick (label, 1);
    EXPECT_EQ (shownShift (resting, picture (label)), 1);
}

TEST (ScrollingLabel, OnlyANewTextRestartsTheScroll)
{
    ScrollingLabel label;
    label.setSize (120, 17);
    label.setText (longText);
    const auto resting = picture (label);
    tick (label, 120);
    const auto scrolled = picture (label);
    ASSERT_EQ (shownShift (resting, scrolled), 27);

    label.setText (longText);
    EXPECT_TRUE (velmora_test::sameImages (picture (label), scrolled));

    label.setText (longText + "!");
    ScrollingLabel fresh;
    fresh.setSize (120, 17);
    fresh.setText (longText + "!");
    const auto freshResting = picture (fresh);
    EXPECT_TRUE (velmora_test::sameImages (picture (label), freshResting)) << "back at the start";
    tick (label, 90);
    EXPECT_EQ (shownShift (freshResting, picture (label)), 0) << "and waits there";
    tick (label, 1);
    EXPECT_EQ (shownShift (freshResting, picture (label)), 1);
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
