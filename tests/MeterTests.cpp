#include "support/RenderSupport.h"
#include "ui/components/LowEndMeter.h"

#include <gtest/gtest.h>

using Velmora::LowEndMeter;

namespace
{
const juce::Colour trackColour { 0xff060608 };
const juce::Colour background { 0xff0e0e12 };

// The panel's meter size: track from x 50 to 250, y 2 to 15.
struct PanelSizedMeter : ::testing::Test
{
    LowEndMeter meter { "Mud" };

    void SetUp() override { meter.setSize (300, 17); }

    void tick (int times)
    {
        for (int i = 0; i < times; ++i)
            meter.timerCallback();
    }
};
} // namespace

TEST_F (PanelSizedMeter, BarColourAndLengthFollowTheLevel)
{
    struct Case
    {
        float db;
        juce::uint32 colour;
        int barEndX; // first track pixel past the bar
    };
    const Case cases[] = {
        { -40.0f, 0xff804030, 117 }, { -30.0f, 0xffb04820, 150 },
        { -15.0f, 0xffb04820, 200 }, // exactly three quarters: still the middle colour
        { -14.9f, 0xffd85a30, 201 }, { -5.0f, 0xffd85a30, 234 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        meter.setLevelDb (c.db);
        const auto image = velmora_test::renderComponent (meter, background);
        velmora_test::savePng (image, "meter_" + juce::String (c.db, 1));

        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (60, 8), juce::Colour (c.colour)));
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (c.barEndX - 2, 8), juce::Colour (c.colour)));
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (c.barEndX + 1, 8), trackColour));
    }
}

TEST_F (PanelSizedMeter, NoBarBelowOnePixel)
{
    for (float db : { -60.0f, -59.8f })
    {
        SCOPED_TRACE (db);
        meter.setLevelDb (db);
        const auto image = velmora_test::renderComponent (meter, background);
        EXPECT_EQ (velmora_test::countPixelsNear (image, { 50, 2, 200, 13 }, juce::Colour (0xff804030), 8), 0);
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (60, 8), trackColour));
    }
}

TEST_F (PanelSizedMeter, CaptionAndValueTextAreDrawn)
{
    meter.setLevelDb (-18.3f);
    const auto image = velmora_test::renderComponent (meter, background);
    velmora_test::savePng (image, "meter_text");

    EXPECT_GT (velmora_test::countBrightPixels (image, { 0, 0, 50, 17 }, background), 10) << "caption";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 250, 0, 50, 17 }, background), 20) << "value";
}

TEST_F (PanelSizedMeter, PeakMarkerSitsAtTheHeldPeak)
{
    meter.setLevelDb (-10.0f);
    tick (1);
    meter.setLevelDb (-40.0f);
    const auto image = velmora_test::renderComponent (meter, background);
    velmora_test::savePng (image, "meter_peak");

    // -10 dB is 5/6 of the 200-pixel track: x 216.67, rounded to 217.
    EXPECT_GT (image.getPixelAt (217, 8).getRed(), 150);
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (215, 8), trackColour));
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (219, 8), trackColour));
}

TEST_F (PanelSizedMeter, PeakHoldsThenFallsToTheLevel)
{
    meter.setLevelDb (-10.0f);
    tick (1);
    EXPECT_EQ (meter.getPeakDb(), -10.0f);

    meter.setLevelDb (-40.0f);
    tick (60);
    EXPECT_EQ (meter.getPeakDb(), -10.0f) << "held for 60 ticks";
    tick (1);
    EXPECT_EQ (meter.getPeakDb(), -10.5f);
    tick (19);
    EXPECT_EQ (meter.getPeakDb(), -20.0f) << "0.5 dB per tick";
    tick (200);
    EXPECT_EQ (meter.getPeakDb(), -40.0f) << "stops at the level";

    meter.setLevelDb (-30.0f);
    tick (1);
    EXPECT_EQ (meter.getPeakDb(), -30.0f) << "a higher level raises it at once";
    EXPECT_EQ (meter.getPeakHoldTicks(), 60);
}

TEST_F (PanelSizedMeter, PeakNeverFallsBelowTheRange)
{
    tick (100);
    EXPECT_EQ (meter.getPeakDb(), -60.0f);
}
