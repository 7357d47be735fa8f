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

    // Where the peak marker is drawn: the rightmost mark on the track, as the bar never reaches
    // past it, and in the marker's bright red; -1 when there is none.
    int markerX()
    {
        const auto image = velmora_test::renderComponent (meter, background);
        for (int x = 249; x >= 50; --x)
        {
            const auto p = image.getPixelAt (x, 8);
            if (! velmora_test::coloursNear (p, trackColour, 8))
                return p.getRed() > 150 ? x : -1;
        }
        return -1;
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
    // The track is 200 pixels for 60 dB from x 50: a peak at -10 dB is drawn at x 217, -10.5 at
    // 215, -20 at 183, -30 at 150, -30.5 at 148 and -40 at 117.
    struct Step
    {
        float levelDb;
        int ticks, markerX;
        const char* what;
    };
    const Step steps[] = {
        { -10.0f, 1, 217, "the peak" },
        { -40.0f, 60, 217, "held for 60 ticks" },
        { -40.0f, 1, 215, "then falls" },
        { -40.0f, 19, 183, "0.5 dB per tick" },
        { -40.0f, 200, 117, "stops at the level" },
        { -30.0f, 1, 150, "a higher level raises it at once" },
        { -40.0f, 60, 150, "and holds it another 60 ticks" },
        { -40.0f, 1, 148, "before it falls again" },
    };
    for (const auto& s : steps)
    {
        meter.setLevelDb (s.levelDb);
        tick (s.ticks);
        EXPECT_EQ (markerX(), s.markerX) << s.what;
    }
}

TEST_F (PanelSizedMeter, PeakNeverFallsBelowTheRange)
{
    // At rest, and after a peak over a level under the scale: the marker sits at the track's start.
    tick (100);
    EXPECT_EQ (markerX(), 50) << "at rest";
    for (float levelDb : { -60.0f, -90.0f })
    {
        SCOPED_TRACE (levelDb);
        meter.setLevelDb (-10.0f);
        tick (1);
        meter.setLevelDb (levelDb);
        tick (300);
        EXPECT_EQ (markerX(), 50);
    }
}
