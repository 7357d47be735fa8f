#include "support/RenderSupport.h"
#include "ui/components/SpectrumView.h"

#include <gtest/gtest.h>

#include <cmath>

using Velmora::SpectrumView;
namespace SV = Velmora::SV;

namespace
{
SpectrumView::Spectrum filled (float value)
{
    SpectrumView::Spectrum s;
    s.fill (value);
    return s;
}

bool coral (juce::Colour p)
{
    return p.getRed() > 150 && p.getGreen() < 110;
}

int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            n += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;
    return n;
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

    // The view with one spectrum as both Before and After: the After line is drawn over it.
    juce::Image showing (const SpectrumView::Spectrum& s)
    {
        view.showSpectra (s, s);
        return velmora_test::renderComponent (view);
    }
};
} // namespace

TEST_F (EditorSizedView, AxesMapFrequencyAndLevel)
{
    EXPECT_EQ (plot, juce::Rectangle<float> (36.0f, 10.0f, 478.0f, 272.0f));

    const std::pair<float, float> xCases[] = { { 20.0f, 36.0f },   { 1000.0f, 514.0f }, { 10.0f, 36.0f },
                                               { 0.0f, 36.0f },    { 30.0f, 85.54f },   { 100.0f, 232.65f },
                                               { 400.0f, 402.04f } };
    for (const auto& [hz, x] : xCases)
        EXPECT_NEAR (SpectrumView::frequencyToX (hz, plot), x, 0.05f) << hz << " Hz";

    const std::pair<float, float> yCases[] = { { 0.0f, 10.0f }, { -80.0f, 282.0f }, { -100.0f, 282.0f },
                                               { 6.0f, 10.0f }, { -6.0f, 30.4f },   { -40.0f, 146.0f } };
    for (const auto& [db, y] : yCases)
        EXPECT_NEAR (SpectrumView::decibelsToY (db, plot), y, 1.0e-3f) << db << " dB";
}

TEST_F (EditorSizedView, CurveRunsFrom20HzTo1kHz)
{
    // -6 dB (y 30.5) all along but 0 dB (y 10) at the two end points: each end, when drawn,
    // rises to the top of the plot within a pixel of its edge.
    auto s = filled (0.5f);
    s.front() = s.back() = 1.0f;
    const auto image = showing (s);

    const auto coralIn = [&image] (juce::Rectangle<int> area)
    { return velmora_test::countPixels (image, area, coral); };
    EXPECT_GT (coralIn ({ 270, 28, 1, 6 }), 0) << "0.5 is -6 dB";
    EXPECT_EQ (coralIn ({ 270, 10, 1, 18 }), 0);
    EXPECT_GT (coralIn ({ 34, 10, 5, 12 }), 0) << "20 Hz itself, at the left edge";
    EXPECT_GT (coralIn ({ 511, 10, 6, 12 }), 0) << "1 kHz itself, at the right edge";
    EXPECT_EQ (coralIn ({ 190, 10, 320, 12 }), 0) << "nothing between them reaches the top (the legend aside)";
}

TEST_F (EditorSizedView, OutOfRangeMagnitudesLandOnTheEdges)
{
    // The plot's edges are 0 dB and -80 dB; far outside them a magnitude draws as the edge.
    const auto bottom = showing (filled (1.0e-5f)), top = showing (filled (1.0f));
    EXPECT_GT (velmora_test::countPixels (bottom, { 270, 279, 1, 6 }, coral), 0);
    EXPECT_GT (velmora_test::countPixels (top, { 270, 7, 1, 6 }, coral), 0);

    const std::pair<float, const juce::Image*> cases[] = {
        { 0.0f, &bottom }, { -1.0f, &bottom }, { std::nanf (""), &bottom }, { 1.0e-6f, &bottom }, { 4.0f, &top }
    };
    for (const auto& [magnitude, expected] : cases)
        EXPECT_EQ (differingPixels (showing (filled (magnitude)), *expected), 0) << magnitude;
}

TEST_F (EditorSizedView, EmptyViewShowsGridLabelsAndHint)
{
    const auto image = velmora_test::renderComponent (view);
    velmora_test::savePng (image, "spectrum_empty");

    // Frequency lines stand out from the card (or a band's tint) beside them.
    for (int x : { 85, 147, 232, 282, 317, 366, 429 })
        EXPECT_GT (image.getPixelAt (x, 240).getBrightness(), image.getPixelAt (x + 3, 240).getBrightness() + 0.01f)
            << "frequency line at " << x;
    for (int y : { 254, 214, 173, 132, 91, 50 })
        EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (60, y), SV::GRID)) << "level line at " << y;

    EXPECT_GT (velmora_test::countBrightPixels (image, { 150, 60, 230, 24 }, SV::CARD, 30), 50) << "hint text";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 86, 286, 28, 12 }, SV::BG, 30), 5) << "\"30\" label";
    EXPECT_GT (velmora_test::countBrightPixels (image, { 0, 208, 34, 12 }, SV::BG, 30), 5) << "\"-60\" label";
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (46, 16), SV::CARD)) << "no legend yet";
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
    const auto column = [&] (const std::function<bool (juce::Colour)>& is, int top, int bottom) {
        return velmora_test::countPixels (image, { 270, top, 1, bottom - top }, is);
    };

    EXPECT_GT (column (greyBlue, 76, 81), 0) << "before curve";
    EXPECT_EQ (column (greyBlue, 82, 282), 0);
    EXPECT_GT (column (coral, 144, 149), 0) << "after curve";
    EXPECT_EQ (column (coral, 10, 143), 0);

    // Fills: above the curves the card shows, below them it is tinted.
    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (270, 60), SV::CARD));
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (270, 120), SV::CARD, 1));
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (270, 200), image.getPixelAt (270, 120), 1))
        << "both fills overlap below the after curve";
    EXPECT_FALSE (velmora_test::coloursNear (image.getPixelAt (512, 200), SV::CARD, 1))
        << "fill closes at the right edge";

    EXPECT_TRUE (velmora_test::coloursNear (image.getPixelAt (46, 16), SV::PRE_C)) << "before swatch";
    // Legend text by hue, as the curves: glyph edges blend with the card differently from one
    // JUCE version's rasteriser to the next.
    EXPECT_GT (velmora_test::countPixels (image, { 60, 10, 50, 14 }, greyBlue), 5) << "\"Before\"";
    EXPECT_GT (velmora_test::countPixels (image, { 100, 10, 80, 14 }, coral), 5) << "\"After\" and its swatch";
    EXPECT_EQ (velmora_test::countBrightPixels (image, { 200, 60, 150, 12 }, SV::CARD, 60), 0) << "no hint";
}

//==============================================================================
namespace
{
using Velmora::ChainSettings;
using Velmora::PlayingChain;

// The response point closest to a frequency.
size_t pointNear (double hz)
{
    size_t best = 0;
    for (size_t i = 1; i < SpectrumView::numResponsePoints; ++i)
        if (std::abs (std::log (SpectrumView::responsePointHz ((int) i) / hz))
            < std::abs (std::log (SpectrumView::responsePointHz ((int) best) / hz)))
            best = i;
    return best;
}

SpectrumView::Response responseOf (ChainSettings current, std::optional<ChainSettings> suggestion = {})
{
    return { PlayingChain::settledAt (current), suggestion, 48000.0 };
}

bool isResponse (juce::Colour c)
{
    // Cyan: blue and green well above red, unlike the grey and coral spectra and the grid.
    return c.getBlue() > 120 && c.getGreen() > 110 && c.getRed() + 50 < c.getBlue();
}
} // namespace

TEST_F (EditorSizedView, ResponseScaleIsEighteenDecibelsEachWayAboutTheMiddle)
{
    const std::pair<float, float> cases[] = { { 0.0f, 146.0f },          { 18.0f, 10.0f }, { -18.0f, 282.0f },
                                              { 9.0f, 78.0f },           { 30.0f, 10.0f }, { -40.0f, 282.0f },
                                              { std::nanf (""), 282.0f } };
    for (const auto& [db, y] : cases)
        EXPECT_NEAR (SpectrumView::responseDbToY (db, plot), y, 1.0e-3f) << db << " dB";

    EXPECT_NEAR (SpectrumView::responsePointHz (0), 20.0, 1.0e-9);
    EXPECT_NEAR (SpectrumView::responsePointHz (SpectrumView::numResponsePoints - 1), 1000.0, 1.0e-9);
}

// Oracles from the filters' definitions: a peak filter's gain at its centre, a low shelf's far
// below its corner, a mix of a real gain with the dry signal, a flat gain.
TEST_F (EditorSizedView, ResponseIsTheWholeChainAsSet)
{
    const auto cutAt250 = (float) std::pow (10.0, -15.0 / 20.0);
    const struct
    {
        const char* what;
        ChainSettings settings;
        double hz, expectedDb, tolerance;
    } cases[] = {
        { "neutral at 20 Hz", {}, 20.0, 0.0, 0.01 },
        { "neutral at 400 Hz", {}, 400.0, 0.0, 0.01 },
        { "mud 100 %: 15 dB down at 250 Hz", { 100.0f, 0.0f, 50.0f, 100.0f, 0.0f }, 250.0, -15.0, 0.2 },
        { "mud 100 %: nothing at 20 Hz", { 100.0f, 0.0f, 50.0f, 100.0f, 0.0f }, 20.0, 0.0, 0.3 },
        { "mud 100 % half mixed",
          { 100.0f, 0.0f, 50.0f, 50.0f, 0.0f },
          250.0,
          20.0 * std::log10 (0.5 + 0.5 * cutAt250),
          0.2 },
        { "output -6 dB", { 0.0f, 0.0f, 50.0f, 100.0f, -6.0f }, 100.0, -6.0, 0.01 },
        { "tightness 100 %: the shelf far below 80 Hz", { 0.0f, 100.0f, 50.0f, 100.0f, 0.0f }, 20.0, -14.5, 0.5 },
        { "tightness 100 %: nothing left at 400 Hz", { 0.0f, 100.0f, 50.0f, 100.0f, 0.0f }, 400.0, 0.0, 0.3 },
        { "a resonance cut of 6 dB at 54 Hz",
          { 0.0f, 0.0f, 50.0f, 100.0f, 0.0f, { 54.0f, -6.0f, 4.0f } },
          54.0,
          -6.0,
          0.3 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        view.showResponse (responseOf (c.settings));
        ASSERT_TRUE (view.showsResponse());
        EXPECT_FALSE (view.showsSuggestion());
        EXPECT_NEAR (view.getCurrentResponse()[pointNear (c.hz)], c.expectedDb, c.tolerance);
    }
}

TEST_F (EditorSizedView, ResponseCurveScaleAndDashedSuggestionAreDrawn)
{
    const ChainSettings neutral {}, deepMud { { 100.0f, 0.0f, 50.0f, 100.0f }, 0.0f };

    // The curve as set, 15 dB down at 250 Hz and flat at 30 Hz, on its own scale.
    view.showResponse (responseOf (deepMud));
    const auto image = velmora_test::renderComponent (view);
    velmora_test::savePng (image, "spectrum_response");

    const auto responseRows = [] (const juce::Image& im, int x, int top, int bottom) {
        return velmora_test::countPixels (im, { x, top, 1, bottom - top }, isResponse);
    };
    const int x250 = (int) SpectrumView::frequencyToX (250.0f, plot);
    const int x30 = (int) SpectrumView::frequencyToX (30.0f, plot);
    const int y15 = (int) SpectrumView::responseDbToY (-15.0f, plot); // 259
    EXPECT_GT (responseRows (image, x250, y15 - 3, y15 + 4), 0) << "the dip";
    EXPECT_EQ (responseRows (image, x250, 12, y15 - 3), 0);
    EXPECT_GT (responseRows (image, x30, 143, 150), 0) << "flat at 0 dB";

    // Labels just inside the right edge, at 0 dB and at both ends of the scale.
    EXPECT_GT (velmora_test::countPixels (image, { 478, 134, 36, 11 }, isResponse), 5) << "\"0 dB\"";
    EXPECT_GT (velmora_test::countPixels (image, { 478, 10, 36, 12 }, isResponse), 5) << "\"+18\"";
    EXPECT_GT (velmora_test::countPixels (image, { 478, 270, 36, 11 }, isResponse), 5) << "\"-18\"";
    EXPECT_GT (velmora_test::countPixels (image, { 42, 10, 80, 14 }, isResponse), 5) << "\"Response\"";
    EXPECT_FALSE (view.showsSuggestion()) << "no \"Suggested\" yet";

    // With a suggestion pending, its curve is dashed: along its dip some columns show it and
    // some do not, where the settings as set are flat.
    view.showResponse (responseOf (neutral, deepMud));
    EXPECT_TRUE (view.showsSuggestion());
    const auto suggested = velmora_test::renderComponent (view);
    velmora_test::savePng (suggested, "spectrum_response_suggested");

    int drawn = 0, gaps = 0;
    for (int x = (int) SpectrumView::frequencyToX (160.0f, plot); x < (int) SpectrumView::frequencyToX (220.0f, plot);
         ++x)
    {
        // Where the suggested curve passes in this column (between its neighbours' points).
        float y = 0.0f;
        for (int i = 0; i < SpectrumView::numResponsePoints; ++i)
            if (SpectrumView::frequencyToX ((float) SpectrumView::responsePointHz (i), plot) >= (float) x)
            {
                y = SpectrumView::responseDbToY (view.getSuggestedResponse()[(size_t) i], plot);
                break;
            }
        (responseRows (suggested, x, (int) y - 3, (int) y + 4) > 0 ? drawn : gaps) += 1;
    }
    EXPECT_GT (drawn, 8) << "dashes";
    EXPECT_GT (gaps, 4) << "gaps between them";
    EXPECT_GT (responseRows (suggested, x30, 143, 150), 0) << "the settings as set, still drawn";
    const juce::Rectangle<int> legend { 42, 10, 400, 14 };
    EXPECT_GT (velmora_test::countPixels (suggested, legend, isResponse),
               velmora_test::countPixels (image, legend, isResponse) + 20)
        << "\"Suggested\" joins the legend";

    // Nothing asked: nothing drawn, as before any editor set a source.
    SpectrumView bare;
    bare.setSize (522, 310);
    EXPECT_EQ (velmora_test::countPixels (velmora_test::renderComponent (bare), bare.getLocalBounds(), isResponse), 0);
}
