#include "support/RenderSupport.h"
#include "ui/components/SpectrumView.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using Velmora::SpectrumView;
namespace SV = Velmora::SV;

namespace
{
std::vector<juce::Point<float>> vertices (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator it (path); it.next();)
    {
        if (it.elementType == juce::Path::Iterator::startNewSubPath || it.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (it.x1, it.y1);
        else
            ADD_FAILURE() << "unexpected path element " << (int) it.elementType;
    }
    return points;
}

SpectrumView::Spectrum filled (float value)
{
    SpectrumView::Spectrum s;
    s.fill (value);
    return s;
}

// The view at its editor size: plot area (36, 10, 478, 272).
struct EditorSizedView : ::testing::Test
{
    SpectrumView view;
    juce::Rectangle<float> plot;

    void SetUp() override
    {
        view.setSize (522, 310);
        plot = SpectrumView::plotAreaFor (522, 310);
    }
};
} // namespace

TEST_F (EditorSizedView, AxesMapFrequencyAndLevel)
{
    EXPECT_EQ (plot, juce::Rectangle<float> (36.0f, 10.0f, 478.0f, 272.0f));

    const std::pair<float, float> xCases[] = { { 20.0f, 36.0f }, { 400.0f, 514.0f }, { 10.0f, 36.0f },
                                               { 0.0f, 36.0f },  { 30.0f, 100.7f },  { 100.0f, 292.8f } };
    for (const auto& [hz, x] : xCases)
        EXPECT_NEAR (SpectrumView::frequencyToX (hz, plot), x, 0.05f) << hz << " Hz";

    const std::pair<float, float> yCases[] = { { 0.0f, 10.0f }, { -80.0f, 282.0f }, { -100.0f, 282.0f },
                                               { 6.0f, 10.0f }, { -6.0f, 30.4f },   { -40.0f, 146.0f } };
    for (const auto& [db, y] : yCases)
        EXPECT_NEAR (SpectrumView::decibelsToY (db, plot), y, 1.0e-3f) << db << " dB";
}

TEST_F (EditorSizedView, CurveSkipsThePointJustAbove400Hz)
{
    constexpr double L = 1.3010299956639813;
    ASSERT_GT (std::pow (10.0, L * 511 / 511 + L), 400.0) << "the top point rounds above 400 Hz";

    const auto points = vertices (view.buildCurve (filled (0.5f), plot));
    ASSERT_EQ (points.size(), 511u);
    EXPECT_FLOAT_EQ (points.front().x, 36.0f);
    EXPECT_NEAR (points.back().x, SpectrumView::frequencyToX (397.7f, plot), 0.05f);
    EXPECT_LT (points.back().x, 514.0f);

    for (const auto& p : points)
        EXPECT_NEAR (p.y, 10.0f + 272.0f * 6.0206f / 80.0f, 0.01f) << "0.5 is -6 dB";
}

TEST_F (EditorSizedView, OutOfRangeMagnitudesLandOnTheEdges)
{
    const std::pair<float, float> cases[] = {
        { 0.0f, 282.0f }, { -1.0f, 282.0f }, { std::nanf (""), 282.0f }, { 1.0e-6f, 282.0f }, { 4.0f, 10.0f }
    };
    for (const auto& [magnitude, y] : cases)
    {
        SCOPED_TRACE (magnitude);
        for (const auto& p : vertices (view.buildCurve (filled (magnitude), plot)))
            ASSERT_FLOAT_EQ (p.y, y);
    }
}

TEST_F (EditorSizedView, EmptyViewShowsGridLabelsAndHint)
{
    const auto image = velmora_test::renderComponent (view);
    velmora_test::savePng (image, "spectrum_empty");

    for (int x : { 100, 182, 257, 292, 357, 403, 468 })
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (x, 240), SV::GRID)) << "frequency line at " << x;
    for (int y : { 214, 173, 132, 91, 50 })
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (60, y), SV::GRID)) << "level line at " << y;

    EXPECT_GT (velmora_test::countBrightPixels (image, { 150, 130, 230, 30 }, SV::CARD, 30), 50) << "hint text";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 86, 286, 28, 12 }, SV::BG, 30), 5) << "\"30\" label";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 0, 208, 34, 12 }, SV::BG, 30), 5) << "\"-60\" label";
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (40, 16), SV::CARD)) << "no legend yet";
}

TEST_F (EditorSizedView, CurvesAndLegendOnceDataArrived)
{
    view.before = filled (0.1f); // -20 dB: y 78
    view.after = filled (0.01f); // -40 dB: y 146
    view.hasData = true;
    const auto image = velmora_test::renderComponent (view);
    velmora_test::savePng (image, "spectrum_curves");

    // Anti-aliased lines: look for clearly grey-blue and clearly coral pixels in one column.
    const auto greyBlue = [] (juce::Colour p)
    { return p.getRed() > 80 && p.getBlue() > p.getRed() && p.getRed() - p.getGreen() < 8; };
    const auto coral = [] (juce::Colour p) { return p.getRed() > 150 && p.getGreen() < 110; };
    const auto column = [&] (const std::function<bool (juce::Colour)>& is, int top, int bottom) {
        return velmora_test::countPixels (image, { 300, top, 1, bottom - top }, is);
    };

    EXPECT_GT (column (greyBlue, 76, 81), 0) << "before curve";
    EXPECT_EQ (column (greyBlue, 82, 282), 0);
    EXPECT_GT (column (coral, 144, 149), 0) << "after curve";
    EXPECT_EQ (column (coral, 10, 143), 0);

    // Fills: above the curves the card shows, below them it is tinted.
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (300, 60), SV::CARD));
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (300, 120), SV::CARD, 1));
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (300, 200), image.getPixelAt (300, 120), 1))
        << "both fills overlap below the after curve";
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (512, 200), SV::CARD, 1))
        << "fill closes at the right edge";

    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (40, 16), SV::PRE_C)) << "before swatch";
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (112, 16), SV::CORAL)) << "after swatch";
    // Legend text by hue, as the curves: glyph edges blend with the card differently from one
    // JUCE version's rasteriser to the next.
    EXPECT_GT (velmora_test::countPixels (image, { 54, 10, 50, 14 }, greyBlue), 5) << "\"Before\"";
    EXPECT_GT (velmora_test::countPixels (image, { 126, 10, 40, 14 }, coral), 5) << "\"After\"";
    EXPECT_EQ (velmora_test::countBrightPixels (image, { 200, 130, 150, 12 }, SV::CARD, 60), 0) << "no hint";
}
