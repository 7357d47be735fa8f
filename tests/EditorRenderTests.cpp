/*
 * Renders the Velmora editor offscreen and checks its pixels at fixed coordinates. The
 * EditorRender fixture finds knob-relative probe points from each slider's own layout.
 * expectFixedColours checks everything that must look the same whatever the analysis result, and
 * it runs both before and after a result is shown. The progress test steps the strip's states and
 * compares one probed pixel across them. The look-and-feel tests call the editor's LookAndFeel
 * draw methods on small images directly, so each colour case can be tested without a full editor
 * render.
 */
#include "support/AnalysisFixtures.h"
#include "support/EditorFixtures.h"
#include "support/RenderSupport.h"

#include <gtest/gtest.h>

using velmora_test::coloursNear;
using velmora_test::countBrightPixels;
using velmora_test::countPixelsNear;
using velmora_test::renderComponent;
using velmora_test::savePng;

namespace
{
// Editor background colour: the expected pixel at both ends of the accent line, and the base that
// countBrightPixels measures text against.
const juce::Colour background (0xff0c0c10);

// Fixture that adds probe-point helpers to OpenEditor, whose editor and processor the tests use.
// Both helpers move slider-local layout rectangles into editor coordinates, so they match renders
// of the whole editor.
struct EditorRender : ::testing::Test,
                      velmora_test::OpenEditor
{
    // The value arc passes through nine o'clock for both probed knobs; find that point
    // from the slider's own rotary area.
    juce::Point<int> arcNineOClock (juce::Slider& slider)
    {
        // The look and feel's own layout is used so the probe follows any change to the slider's
        // bounds or text box.
        const auto layout = slider.getLookAndFeel().getSliderLayout (slider);
        const auto area = layout.sliderBounds + editor.getLocalPoint (&slider, juce::Point<int>());
        // Diameter is the shorter side less 6, and the probe sits 0.92 of the radius left of
        // centre. Example: a 60x60 area at (100, 200) gives d = 54 and centre (130, 230), so the
        // point is x = floor(130 - 24.84) = 105, y = 230.
        const float d = (float) juce::jmin (area.getWidth(), area.getHeight()) - 6.0f;
        const float cx = (float) area.getX() + (float) area.getWidth() * 0.5f;
        const float cy = (float) area.getY() + (float) area.getHeight() * 0.5f;
        return { (int) std::floor (cx - 0.92f * d / 2.0f), (int) std::floor (cy) };
    }

    // The value text box of a slider, in editor coordinates, used to count value-text pixels.
    juce::Rectangle<int> textBoxArea (juce::Slider& slider)
    {
        return slider.getLookAndFeel().getSliderLayout (slider).textBoxBounds
             + editor.getLocalPoint (&slider, juce::Point<int>());
    }
};

// Checks a single pixel and, on failure, reports the label, the position and both colours as
// display strings.
void expectPixel (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance, const char* what)
{
    const auto actual = image.getPixelAt (x, y);
    EXPECT_TRUE (coloursNear (actual, expected, tolerance))
        << what << " at (" << x << ", " << y << "): " << actual.toDisplayString (true) << " instead of "
        << expected.toDisplayString (true);
}

// One fixed-colour probe: position in the 880x560 editor image, expected colour, tolerance passed
// to coloursNear, and a label for failures.
struct PixelProbe
{
    int x, y;
    juce::Colour expected;
    int tolerance;
    const char* what;
};

// Probes of frame elements that are identical before and after an analysis. Tolerances are wider
// along the accent line than on flat bands.
const PixelProbe framePixels[] = {
    { 0, 0, background, 2, "accent line, left end" },
    { 879, 1, background, 2, "accent line, right end" },
    { 440, 0, juce::Colour (0xfff0997b), 4, "accent line, centre" },
    { 440, 1, juce::Colour (0xfff0997b), 4, "accent line, centre" },
    { 220, 1, juce::Colour (0xffe0623a), 4, "accent line, quarter" },
    { 440, 2, juce::Colour (0xff0f0f14), 1, "header band, top" },
    { 500, 25, juce::Colour (0xff0f0f14), 1, "header band" },
    { 500, 48, juce::Colour (0xff1e1e26), 1, "header separator" },
    { 12, 240, juce::Colour (0xff1e1e26), 2, "plot frame, left" },
    { 535, 240, juce::Colour (0xff1e1e26), 2, "plot frame, right" },
    { 300, 82, juce::Colour (0xff1e1e26), 2, "plot frame, top" },
    { 400, 428, juce::Colour (0xff1e1e26), 1, "knob strip separator" },
    { 100, 538, juce::Colour (0xff141420), 1, "tone group line" },
    { 692, 538, juce::Colour (0xff141420), 1, "group lines meet" },
    { 800, 538, juce::Colour (0xff141420), 1, "output group line" },
};

// Runs every framePixels probe, the two knob arc points and text-presence counts. Texts are
// checked by counting pixels near a colour, because an absent font would leave those areas empty.
void expectFixedColours (EditorRender& t, const juce::Image& image)
{
    for (const auto& p : framePixels)
        expectPixel (image, p.x, p.y, p.expected, p.tolerance, p.what);

    // Each knob's arc colour is probed at its nine o'clock point, found from the knob's current
    // layout.
    const auto mixArc = t.arcNineOClock (velmora_test::knob (t.editor, "mix"));
    expectPixel (image, mixArc.x, mixArc.y, juce::Colour (0xffe0623a), 6, "mix knob value arc");
    const auto outArc = t.arcNineOClock (velmora_test::knob (t.editor, "output"));
    expectPixel (image, outArc.x, outArc.y, juce::Colour (0xff5a8cc0), 6, "output knob value arc");

    // Mud sits at 0: no value arc, so no orange in its knob.
    EXPECT_EQ (countPixelsNear (image, velmora_test::boundsIn (t.editor, velmora_test::knob (t.editor, "mud")),
                                juce::Colour (0xffe0623a), 6),
               0);
    // Even at tolerance 10, no output-knob pixel is near the mix arc colour; its arc is expected
    // in 0xff5a8cc0 instead.
    EXPECT_EQ (countPixelsNear (image, velmora_test::boundsIn (t.editor, velmora_test::knob (t.editor, "output")),
                                juce::Colour (0xffe0623a), 10),
               0);

    // Texts exist (a missing font draws nothing and must fail here).
    EXPECT_GT (countPixelsNear (image, { 22, 10, 92, 30 }, juce::Colours::white, 30), 20) << "maker name";
    EXPECT_GT (countPixelsNear (image, { 110, 10, 100, 30 }, juce::Colour (0xffe0623a), 30), 20) << "product name";
    // The version text is measured against the header band colour, not the editor background,
    // because it sits on the header.
    EXPECT_GT (countBrightPixels (image, { 800, 10, 64, 30 }, juce::Colour (0xff0f0f14), 30), 5) << "version";
    EXPECT_GT (countBrightPixels (image, { 12, 58, 230, 24 }, background, 30), 10) << "card caption";
    EXPECT_GT (countBrightPixels (image, { 16, 540, 676, 16 }, background, 30), 10) << "TONE SHAPING";
    EXPECT_GT (countBrightPixels (image, { 692, 540, 172, 16 }, background, 30), 5) << "OUTPUT caption";
    EXPECT_GT (countBrightPixels (image, velmora_test::boundsIn (t.editor, velmora_test::knobLabel (t.editor, "mud")),
                                  background, 40),
               5)
        << "MUD";
    // Value text boxes are located through textBoxArea, so they stay correct if the knob layout
    // changes.
    EXPECT_GT (countPixelsNear (image, t.textBoxArea (velmora_test::knob (t.editor, "mud")), juce::Colours::white, 60),
               5)
        << "mud value text";
    EXPECT_GT (
        countPixelsNear (image, t.textBoxArea (velmora_test::knob (t.editor, "focus")), juce::Colours::white, 60), 5)
        << "focus value text";
    EXPECT_GT (
        countPixelsNear (image, t.textBoxArea (velmora_test::knob (t.editor, "output")), juce::Colour (0xff5a8cc0), 30),
        5)
        << "output value text";
    EXPECT_GT (countPixelsNear (image, { 466, 398, 60, 20 }, juce::Colour (0xfff0997b), 40), 5) << "reduction value";
    EXPECT_GT (countPixelsNear (image, { 278, 58, 66, 24 }, juce::Colour (0xfff0997b), 40), 5) << "Sub chip value";
    // At tolerance 20 the Mud chip has no pixels near the value colour, while the Sub chip at the
    // same row has more than 5.
    EXPECT_EQ (countPixelsNear (image, { 374, 58, 66, 24 }, juce::Colour (0xfff0997b), 20), 0) << "Mud chip is grey";
}

// Renders once with defaults and once after a fixture analysis result. It then checks which
// regions changed: only those tied to the result should.
TEST_F (EditorRender, HeadlessBeforeAndAfterAnAnalysis)
{
    // Runs one timer tick before the first render, so the first image shows what the editor draws
    // after that tick.
    editor.timerCallback();
    const auto before = renderComponent (editor);
    const auto beforeFile = savePng (before, "editor-before-analysis");
    EXPECT_TRUE (beforeFile.existsAsFile());
    // Fatal checks: every hard-coded coordinate assumes an 880x560 image.
    ASSERT_EQ (before.getWidth(), 880);
    ASSERT_EQ (before.getHeight(), 560);

    // Default parameter values, read through each slider's own text formatting.
    EXPECT_EQ (velmora_test::knob (editor, "mud").getTextFromValue (velmora_test::knob (editor, "mud").getValue()),
               "0.0 %");
    EXPECT_EQ (velmora_test::knob (editor, "focus").getTextFromValue (velmora_test::knob (editor, "focus").getValue()),
               "50.0 %");
    EXPECT_EQ (
        velmora_test::knob (editor, "output").getTextFromValue (velmora_test::knob (editor, "output").getValue()),
        "0.0 dB");

    {
        SCOPED_TRACE ("before");
        expectFixedColours (*this, before);
    }

    // What the editor shows after an analysis found this result.
    auto analysed = processor.getEngine().poll();
    analysed.result = velmora_test::analysedResult();
    analysed.texts = velmora_test::analysedTexts();
    ++analysed.analysisCount;
    editor.show (analysed);
    const auto after = renderComponent (editor);
    savePng (after, "editor-after-analysis");

    {
        SCOPED_TRACE ("after");
        expectFixedColours (*this, after);
    }

    // Counts the pixels in an area that differ between the two renders. Every pixel is compared,
    // so small text changes register.
    const auto differingIn = [&] (juce::Rectangle<int> area)
    {
        int differing = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += before.getPixelAt (x, y) != after.getPixelAt (x, y) ? 1 : 0;
        return differing;
    };

    // The chips and the suggested cut follow the result; the reduction box reads the chain,
    // which nothing has changed.
    const juce::Rectangle<int> changing[] = { { 250, 398, 100, 20 }, { 278, 58, 66, 24 }, { 374, 58, 66, 24 } };
    // Each result-dependent area must differ in more than 5 pixels. The reduction box must match
    // exactly, since the chain it reads was not touched.
    for (const auto& area : changing)
        EXPECT_GT (differingIn (area), 5) << area.toString();
    EXPECT_EQ (differingIn ({ 396, 398, 140, 20 }), 0) << "reduction box";

    // Header and knob strip do not depend on the result.
    for (const juce::Rectangle<int> area :
         { juce::Rectangle<int> (0, 0, 548, 48), juce::Rectangle<int> (0, 430, 880, 130) })
        for (int y = area.getY(); y < area.getBottom(); y += 3)
            for (int x = area.getX(); x < area.getRight(); x += 3)
                ASSERT_EQ (before.getPixelAt (x, y), after.getPixelAt (x, y)) << x << ", " << y;
}

// Probes one pixel 60 px in from the strip's left and 3 px above its bottom through idle, running
// at 0 and 1, finished, and idle again. The red channel of that pixel is compared across the
// states.
TEST_F (EditorRender, ProgressStripStatesInTheEditor)
{
    // The strip's drawing area is inset by 2 pixels; its lowest row, where the outline and the
    // fill from below blend, is probed.
    const auto strip = velmora_test::boundsIn (editor, velmora_test::progressBar (editor));
    // Holds the latest full render, so text pixels can be counted in the idle image after probe
    // returns.
    juce::Image shown;
    const auto probe = [this, strip, &shown] (const char* name)
    {
        shown = renderComponent (editor);
        savePng (shown, juce::String ("editor-progress-") + name);
        return shown.getPixelAt (strip.getX() + 60, strip.getBottom() - 3); // clear of the centred text
    };

    // The first probe; it also leaves the idle render in shown.
    const auto idle = probe ("idle");

    // Its text shows whole: as many text pixels as a strip with room to spare shows (14 pixels
    // lower in a strip 28 taller, so the glyphs land on the same pixel grid).
    AnalysisProgressBar roomy;
    roomy.setSize (strip.getWidth(), strip.getHeight() + 28);
    const auto textPixels = [] (const juce::Image& image, juce::Rectangle<int> area)
    { return countPixelsNear (image, area, juce::Colour (0xff7e7e8e), 50); };
    const int idleText = textPixels (shown, strip);
    EXPECT_GT (idleText, 20) << "\"Ready\"";
    EXPECT_EQ (idleText, textPixels (renderComponent (roomy), roomy.getLocalBounds()));

    // onAnalyse puts the strip into its running state at zero progress.
    velmora_test::panel (editor).onAnalyse();
    const auto empty = probe ("running-0");
    velmora_test::progressBar (editor).setProgress (1.0f);
    const auto full = probe ("running-100");
    velmora_test::progressBar (editor).finish();
    const auto done = probe ("done");
    // The test expects 24 timer ticks after finish to bring the strip back to exactly its idle
    // pixel.
    for (int i = 0; i < 24; ++i)
        velmora_test::progressBar (editor).timerCallback();
    const auto idleAgain = probe ("idle-again");

    // Each state is compared by red channel with a minimum step: idle below 0x30, running at least
    // 0x30 above idle, and full at least 0x30 above empty.
    EXPECT_LT (idle.getRed(), 0x30) << idle.toDisplayString (true);
    EXPECT_GT (empty.getRed(), idle.getRed() + 0x30) << "running outline";
    EXPECT_GT (full.getRed(), empty.getRed() + 0x30) << "fill grows with the progress";
    EXPECT_GT (done.getRed(), empty.getRed() + 0x20) << "finished outline is thicker";
    EXPECT_NE (done, full) << "finished fill is dark";
    EXPECT_EQ (idleAgain, idle);
}

//==============================================================================
struct EditorLookAndFeel : ::testing::Test,
                           velmora_test::OpenEditor
{
};

// Draws button backgrounds and a combo box with the editor's LookAndFeel into small images and
// checks fill, outline and arrow position.
TEST_F (EditorLookAndFeel, ButtonsAndComboBoxes)
{
    auto& laf = editor.getLookAndFeel();

    juce::TextButton button ("x");
    button.setLookAndFeel (&laf);
    button.setSize (60, 20);
    // Fill colours for untoggled and toggled buttons; highlighted and pressed fills are these
    // brightened by 0.08 or 0.2.
    const juce::Colour off (0xff0c0c12), on (0xff993c1d);

    struct Case
    {
        bool toggled, highlighted, down;
        juce::Colour fill;
    };
    const Case cases[] = {
        { false, false, false, off },
        { false, true, false, off.brighter (0.08f) },
        { false, true, true, off.brighter (0.2f) },
        { true, false, false, on },
        { true, false, true, on.brighter (0.2f) },
    };
    for (const auto& c : cases)
    {
        button.setToggleState (c.toggled, juce::dontSendNotification);
        juce::Image image (juce::Image::ARGB, 60, 20, true);
        juce::Graphics g (image);
        // Red is passed as the background colour; the expected fills show the look and feel
        // ignores it.
        laf.drawButtonBackground (g, button, juce::Colours::red, c.highlighted, c.down);
        EXPECT_TRUE (coloursNear (image.getPixelAt (30, 10), c.fill, 1))
            << image.getPixelAt (30, 10).toDisplayString (true);
        // Only an untoggled button has an outline (a hovered fill is as light as the outline).
        if (! c.highlighted)
        {
            const auto edge = image.getPixelAt (30, 0);
            // The top-edge pixel matches the fill only for toggled buttons; for untoggled ones, a
            // mismatch shows an outline is drawn.
            EXPECT_EQ (coloursNear (edge.withAlpha (1.0f), c.fill, 3), c.toggled) << edge.toDisplayString (true);
        }
    }
    button.setLookAndFeel (nullptr);

    juce::ComboBox box;
    box.setLookAndFeel (&laf);
    box.setSize (100, 24);
    box.setColour (juce::ComboBox::backgroundColourId, juce::Colours::red); // the look and feel's own colour wins
    juce::Image image (juce::Image::ARGB, 100, 24, true);
    juce::Graphics g (image);
    // A closed, unhighlighted box is drawn; its centre must be 0xff0a0a0e even though the box's
    // colour was set to red.
    laf.drawComboBox (g, 100, 24, false, 0, 0, 100, 24, box);
    EXPECT_TRUE (coloursNear (image.getPixelAt (50, 12), juce::Colour (0xff0a0a0e), 1));
    // Start values that fail if no arrow pixel is found: arrowLeft stays 100 and fails the check
    // against 79.
    int arrowLeft = 100, arrowRight = -1;
    for (int y = 6; y < 18; ++y)
        for (int x = 60; x < 100; ++x)
            if (coloursNear (image.getPixelAt (x, y), juce::Colour (0xff808094), 40))
            {
                arrowLeft = juce::jmin (arrowLeft, x);
                arrowRight = juce::jmax (arrowRight, x);
            }
    // The arrow's pixels must all lie in columns 77 to 86, with the leftmost no further right than
    // 79.
    EXPECT_GE (arrowLeft, 77);
    EXPECT_LE (arrowRight, 86);
    EXPECT_LE (arrowLeft, 79);
    box.setLookAndFeel (nullptr);
}

// A disabled knob must draw no arc in its accent colour and enough grey pixels instead. A 4x4 draw
// must still produce pointer pixels.
TEST_F (EditorLookAndFeel, DisabledAndTinyKnobs)
{
    auto& slider = velmora_test::knob (editor, "mix"); // full value arc

    // The mix knob is used because its value arc is full, so any leftover accent colour would
    // show.
    slider.setEnabled (false);
    const auto image = renderComponent (slider);
    savePng (image, "editor-knob-disabled");
    EXPECT_EQ (countPixelsNear (image, image.getBounds(), juce::Colour (0xffe0623a), 30), 0);
    EXPECT_GT (countPixelsNear (image, image.getBounds(), juce::Colour (0xff5a6068), 6), 20);

    // A knob smaller than its stroke minimums has no room for body or arcs, yet its pointer
    // still shows: the geometry stayed finite.
    juce::Image tiny (juce::Image::ARGB, 4, 4, true);
    {
        juce::Graphics g (tiny);
        slider.setEnabled (true);
        // The slider position is 0.5, between start and end angles 1.2 pi and 2.8 pi.
        editor.getLookAndFeel().drawRotarySlider (g, 0, 0, 4, 4, 0.5f, 1.2f * juce::MathConstants<float>::pi,
                                                  2.8f * juce::MathConstants<float>::pi, slider);
    }
    const juce::Colour pointer (0xffe0e3e8);
    // Translucent edge pixels are made opaque before comparison; fully transparent ones are
    // skipped.
    EXPECT_GT (velmora_test::countPixels (tiny, tiny.getBounds(),
                                          [pointer] (juce::Colour c)
                                          { return c.getAlpha() > 0 && coloursNear (c.withAlpha (1.0f), pointer, 8); }),
               0);
}
} // namespace
