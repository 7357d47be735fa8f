/*
 * Draws the input's spectra and the chain's response on one log-frequency plot and keeps them
 * current. paint lays down background, grid and bands, then either the live before/after pair, the
 * long-term spectrum or a hint, then the reference curve, and the response last so it sits on top.
 * The response is pulled through responseSource at every paint and every 33 ms timer tick.
 * showResponse evaluates the curves again only when the settings differ exactly from the ones
 * shown, and repaints only then. Each legend entry starts where the one before it ended, so the
 * response's legend runs on from the spectra's.
 */
#include "ui/components/SpectrumView.h"

#include "dsp/SpectrumScale.h"
#include "ui/components/ReferenceCurve.h"

#include "Compat.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <functional>

namespace Velmora
{
namespace
{
// log10 of 20 Hz, the bottom of the axis, subtracted so that 20 Hz maps to the plot's left edge.
constexpr float log10Of20f = 1.30103f;
constexpr float decadesf = (float) spectrumScale::decades;
// The grid, band and spectrum code uses these two directly as the plot's left and top, so they
// must stay equal to the x and y that plotAreaFor returns.
constexpr float leftMargin = 36.0f;
constexpr float topMargin = 10.0f;

struct GridLine
{
    float value;
    const char* label;
};

// Vertical grid lines with their axis labels; only values from 20 Hz to the axis top land inside
// the plot.
constexpr GridLine frequencyLines[] = { { 30.0f, "30" },   { 50.0f, "50" },   { 100.0f, "100" }, { 150.0f, "150" },
                                        { 200.0f, "200" }, { 300.0f, "300" }, { 500.0f, "500" }, { 1000.0f, "1k" } };

// Fractions of the plot height: dB / -80.
constexpr GridLine levelLines[] = { { 0.9f, "-72" }, { 0.75f, "-60" }, { 0.6f, "-48" }, { 0.45f, "-36" },
                                    { 0.3f, "-24" }, { 0.15f, "-12" }, { 0.0f, "0 dB" } };

// The bands the meters measure, as the capture filters them.
struct Band
{
    // Band edges in Hz, shaded between frequencyToX of each edge.
    float lowHz, highHz;
    const char* name;
};
constexpr Band bands[] = { { 30.0f, 120.0f, "SUB" }, { 150.0f, 350.0f, "MUD" }, { 400.0f, 800.0f, "REF" } };

// A legend entry: a short line (dashed for the suggestion) and its name, or with a transparent
// colour a note in the current one; returns where the next entry starts.
float drawLegendEntry (juce::Graphics& g, float x, juce::Colour colour, bool dashed, const juce::String& name)
{
    // With a transparent colour the caller's current colour stays in force, so a note can follow
    // in the colour of the entries before it.
    if (! colour.isTransparent())
        g.setColour (colour);
    if (dashed)
    {
        g.fillRect (x, 16.0f, 5.0f, 2.0f);
        g.fillRect (x + 9.0f, 16.0f, 5.0f, 2.0f);
    }
    else if (! colour.isTransparent())
    {
        g.fillRect (x, 16.0f, 14.0f, 2.0f);
    }
    // A note has no sample line, so its text starts at x itself rather than past the 14 px line
    // and a 4 px gap.
    const float textX = colour.isTransparent() ? x : x + 18.0f;
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (g.getCurrentFont(), name, 0.0f, 0.0f);
    // Measured from the glyphs in the current font, rounded up and padded by 2 px, so the label is
    // never clipped and the next entry never overlaps it.
    const float width = std::ceil (glyphs.getBoundingBox (0, -1, true).getWidth()) + 2.0f;
    g.drawText (name, juce::Rectangle<float> (textX, 10.0f, width, 14.0f), juce::Justification::centredLeft, false);
    // Leaves a 10 px gap before the next entry.
    return textX + width + 10.0f;
}

// Exact: the curves are computed again whenever anything they depend on moved at all.
bool same (const ChainSettings& a, const ChainSettings& b) noexcept
{
    // Every field that changes the response is compared bit for bit, so even a tiny move during a
    // ramp counts as a change and the curve follows it.
    const std::equal_to<float> eq;
    return eq (a.mud, b.mud) && eq (a.tightness, b.tightness) && eq (a.focus, b.focus) && eq (a.mix, b.mix)
        && eq (a.outputGainDb, b.outputGainDb) && eq (a.correction.hz, b.correction.hz)
        && eq (a.correction.gainDb, b.correction.gainDb) && eq (a.correction.q, b.correction.q);
}

bool same (const PlayingChain& a, const PlayingChain& b) noexcept
{
    // The shelf corner is part of the playing state, so it is compared along with the settings.
    return same (a.settings, b.settings) && std::equal_to<float>() (a.shelfCornerHz, b.shelfCornerHz);
}

bool same (const SpectrumView::Response& a, const SpectrumView::Response& b) noexcept
{
    // Two responses match only if both have a suggestion or neither does, the suggestions match
    // when present, and the sample rate is the same, since the curves depend on it.
    return same (a.current, b.current) && a.suggestion.has_value() == b.suggestion.has_value()
        && (! a.suggestion.has_value() || same (*a.suggestion, *b.suggestion))
        && std::equal_to<double>() (a.sampleRate, b.sampleRate);
}
} // namespace

SpectrumView::SpectrumView()
{
    // It paints every pixel, so neither a full paint nor its own repaints every tick need
    // what lies beneath it drawn first.
    setOpaque (true);

    // The title and description are what a screen reader reports for this image-role component;
    // setReference later appends a clause about the reference curve.
    setTitle ("Spectrum");
    setDescription ("The input before the correction (grey) and after it (orange), 20 Hz to 1 kHz, in dB on "
                    "the left scale, with the sub, mud and reference bands marked, and the correction's response "
                    "in dB on the right scale, 18 dB up and down (cyan; dashed: the suggestion before it is "
                    "applied)");
    // About 30 checks a second, so a gliding chain's response follows smoothly; a tick that finds
    // nothing changed draws nothing.
    startTimer (33);
}

SpectrumView::~SpectrumView() = default;

std::unique_ptr<juce::AccessibilityHandler> SpectrumView::createAccessibilityHandler()
{
    // Reported as an image: it has a title and description but no actions.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

juce::Rectangle<float> SpectrumView::plotAreaFor (int width, int height) noexcept
{
    // 36 px left for the level labels, 10 px above, 8 px right and 28 px below for the frequency
    // labels. For a 400 x 200 view the plot is 36, 10, 356, 162. A small view gives a negative
    // width or height, which paintGrid and paintBands check for.
    return { leftMargin, topMargin, (float) width - 44.0f, (float) height - 38.0f };
}

float SpectrumView::frequencyToX (float hz, juce::Rectangle<float> plotArea) noexcept
{
    // Frequencies below 20 Hz clamp to the left edge. Above 20 Hz, x grows with (log10 hz - log10
    // 20) / decades, so 200 Hz lands one decade's width to the right of 20 Hz.
    return plotArea.getX() + plotArea.getWidth() * (std::log10 (juce::jmax (hz, 20.0f)) - log10Of20f) / decadesf;
}

float SpectrumView::decibelsToY (float db, juce::Rectangle<float> plotArea) noexcept
{
    // 0 dB is at the top and -80 dB at the bottom; -40 dB is halfway down. Louder than 0 dB clamps
    // to the top, and quieter than -80 dB clamps to the bottom.
    return plotArea.getY() + plotArea.getHeight() * juce::jlimit (0.0f, 1.0f, db / -80.0f);
}

juce::Path SpectrumView::buildCurve (const Spectrum& spectrum, juce::Rectangle<float> plotArea) const
{
    juce::Path curve;
    // Room for one line-to per point, each stored as a type marker and two coordinates.
    curve.preallocateSpace (3 * numPoints);

    bool started = false;
    for (int i = 0; i < numPoints; ++i)
    {
        const double hz = spectrumScale::pointHz (i);
        // Points outside the displayed range are skipped rather than clamped, so nothing piles up
        // at the edges.
        if (hz < spectrumScale::lowestHz || hz > spectrumScale::highestHz)
            continue;

        const float x = frequencyToX ((float) hz, plotArea);
        // A silent bin's gain converts to JUCE's floor of -100 dB, which decibelsToY clamps to the
        // plot's bottom.
        const float y = decibelsToY (juce::Decibels::gainToDecibels (spectrum[(size_t) i]), plotArea);

        // The first point kept opens the path, whatever its index. With no point in range the path
        // stays empty.
        if (started)
        {
            curve.lineTo (x, y);
        }
        else
        {
            curve.startNewSubPath (x, y);
            started = true;
        }
    }
    return curve;
}

void SpectrumView::paint (juce::Graphics& g)
{
    const auto plot = plotAreaFor (getWidth(), getHeight());

    // The whole component is filled first, as the opaque flag set in the constructor requires.
    g.fillAll (SV::BG);

    g.setColour (SV::CARD);
    g.fillRect (plot);
    g.setColour (SV::BORDER);
    g.drawRect (plot, 0.5f);

    paintGrid (g, plot);
    paintBands (g, plot);

    float legendEnd = leftMargin + 6.0f;
    // A long-term spectrum is drawn even before any live pair has arrived.
    if (hasData || longTerm.has_value())
    {
        legendEnd = paintSpectra (g, plot);
    }
    else
    {
        g.setFont (compat::font (12.0f));
        // Above the response's 0 dB line, which would strike it through.
        g.setColour (Palette::TEXT_DIM);
        g.drawText ("Waiting for audio: play some to see its spectrum",
                    plot.withHeight (plot.getHeight() * 0.5f - 12.0f), juce::Justification::centred, true);
    }
    // The reference curve is drawn over the spectra but under the response.
    referenceCurve::paint (g, *this, plot);

    // The response needs no audio: it is what the chain does. Asked for at every paint, so a
    // picture taken at any moment shows the chain as it plays at that moment.
    if (responseSource != nullptr)
        showResponse (responseSource());
    // Only after a source has supplied a first response; until then no scale or curve is drawn.
    if (responseShown)
        paintResponse (g, plot, legendEnd);
}

void SpectrumView::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const float pw = plot.getWidth();
    const float ph = plot.getHeight();
    // leftMargin and topMargin stand in for plot.getX and getY here, which holds only for a plot
    // from plotAreaFor.
    const float right = leftMargin + pw;
    const float bottom = topMargin + ph;

    g.setFont (compat::font (9.0f));

    for (const auto& line : frequencyLines)
    {
        // Truncated to whole pixels so the single-pixel lines stay crisp; the labels centre on the
        // same pixel.
        const int xi = (int) frequencyToX (line.value, plot);
        // Lines are skipped on a plot with no height, but the labels below still draw.
        if (ph > 0.0f)
        {
            g.setColour (SV::GRID);
            g.drawVerticalLine (xi, topMargin, bottom);
        }
        g.setColour (Palette::TEXT_DIM);
        g.drawText (line.label, juce::Rectangle<float> ((float) xi - 14.0f, (float) (int) bottom + 4.0f, 28.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    for (const auto& line : levelLines)
    {
        // levelLines holds height fractions, so -36 dB at 0.45 on a 162 px plot lands at y = 0.45
        // x 162 + 10, which truncates to 82.
        const int yi = (int) (line.value * ph + topMargin);
        if (pw > 0.0f)
        {
            g.setColour (SV::GRID);
            g.drawHorizontalLine (yi, leftMargin, right);
        }
        // The spectra's scale, in their grey; the top label carries the unit.
        g.setColour (SV::PRE_C);
        // Each label centres on its line, but the top one hangs below it so it stays inside the
        // view.
        const float top = line.value == 0.0f ? (float) yi : (float) yi - 6.0f;
        g.drawText (line.label, juce::Rectangle<float> (0.0f, top, 34.0f, 12.0f), juce::Justification::centredRight,
                    false);
    }
}

void SpectrumView::paintBands (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    // A plot with no height draws no bands and no labels.
    if (plot.getHeight() <= 0.0f)
        return;

    g.setFont (compat::font (9.0f));
    for (const auto& band : bands)
    {
        const float left = frequencyToX (band.lowHz, plot);
        const float right = frequencyToX (band.highHz, plot);
        g.setColour (juce::Colours::white.withAlpha (0.03f));
        // The faint fill spans each band's full height; the edges are drawn brighter on whole
        // pixels.
        g.fillRect (juce::Rectangle<float>::leftTopRightBottom (left, plot.getY(), right, plot.getBottom()));
        g.setColour (juce::Colours::white.withAlpha (0.12f));
        g.drawVerticalLine ((int) left, plot.getY(), plot.getBottom());
        g.drawVerticalLine ((int) right, plot.getY(), plot.getBottom());
        g.setColour (Palette::TEXT_DIM);
        g.drawText (band.name, juce::Rectangle<float> (left, plot.getBottom() - 14.0f, right - left, 12.0f),
                    juce::Justification::centred, true);
    }
}

float SpectrumView::paintSpectra (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const float right = leftMargin + plot.getWidth();
    const float bottom = topMargin + plot.getHeight();

    const auto drawSpectrum =
        [&] (const Spectrum& spectrum, juce::Colour fillColour, juce::Colour lineColour, float thickness)
    {
        const auto curve = buildCurve (spectrum, plot);
        // The fill is the stroked curve closed down to the plot's bottom corners, which assumes
        // the curve runs left to right.
        auto fillShape = curve;
        fillShape.lineTo (right, bottom);
        fillShape.lineTo (leftMargin, bottom);
        fillShape.closeSubPath();

        g.setColour (fillColour);
        g.fillPath (fillShape);
        g.setColour (lineColour);
        g.strokePath (curve,
                      juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    };

    g.setFont (compat::font (10.0f));
    // The long-term spectrum replaces the live pair and its legend, and gets a thicker line
    // because it is drawn alone.
    if (longTerm.has_value())
    {
        drawSpectrum (*longTerm, SV::PRE_F, SV::PRE_C, 1.6f);
        const auto x = drawLegendEntry (g, leftMargin + 6.0f, SV::PRE_C, false, "Whole input, long-term");
        return drawLegendEntry (g, x, juce::Colours::transparentBlack, false, "(dB, left)");
    }

    // Before is drawn first so the thicker after curve stays on top where they overlap.
    drawSpectrum (before, SV::PRE_F, SV::PRE_C, 1.2f);
    drawSpectrum (after, SV::CORAL_F, SV::CORAL, 1.8f);

    // Returns the x where the response legend should continue.
    auto x = drawLegendEntry (g, leftMargin + 6.0f, SV::PRE_C, false, "Before");
    x = drawLegendEntry (g, x, SV::CORAL, false, "After");
    g.setColour (SV::PRE_C);
    return drawLegendEntry (g, x, juce::Colours::transparentBlack, false, "(dB, left)");
}

void SpectrumView::setReference (std::optional<LongTermSpectrum::Points> spectrum, const juce::String& name)
{
    reference = std::move (spectrum);
    // A name without a curve is dropped, so the name and the curve are shown together or not at
    // all.
    referenceName = reference.has_value() ? name : juce::String();

    // Screen readers hear of the curve as they do of the others.
    const juce::String mark ("; green: the long-term spectrum of the reference");
    // The description is cut back to its text before any earlier reference clause, so repeated
    // calls replace the clause instead of adding one after another.
    auto description = getDescription().upToFirstOccurrenceOf (mark, false, false);
    if (reference.has_value())
        description += mark + ", " + referenceName;
    setDescription (description);
    repaint();
}

void SpectrumView::resized() {}

// The chain glides after a change; its curves are drawn again only while they move.
void SpectrumView::timerCallback()
{
    // Without a source nothing happens; with one, showResponse repaints only when the response
    // changed.
    if (responseSource != nullptr)
        showResponse (responseSource());
}

void SpectrumView::showSpectra (const Spectrum& newBefore, const Spectrum& newAfter)
{
    // The arrays are copied, so the caller's buffers can be reused right after the call.
    before = newBefore;
    after = newAfter;
    hasData = true;
    repaint();
}

//==============================================================================
double SpectrumView::responsePointHz (int index) noexcept
{
    // The points form a geometric series from 20 Hz (index 0) to 1000 Hz (index 239); the middle
    // index, 119.5, would be 20 x sqrt 50, about 141 Hz.
    return 20.0 * std::pow (50.0, (double) index / (double) (numResponsePoints - 1));
}

float SpectrumView::responseDbToY (float db, juce::Rectangle<float> plotArea) noexcept
{
    // A non-finite dB value is treated as the deepest cut and drawn at the bottom. Everything is
    // clamped to ±18 dB.
    const auto clamped = juce::jlimit (-responseRangeDb, responseRangeDb, std::isfinite (db) ? db : -responseRangeDb);
    // 0 dB sits on the centre line. On a 162 px plot, +9 dB is 162 x 0.5 x 9 / 18 = 40.5 px above
    // it.
    return plotArea.getCentreY() - plotArea.getHeight() * 0.5f * clamped / responseRangeDb;
}

void SpectrumView::showResponse (const Response& response)
{
    // This early return is why the 33 ms timer costs nothing while the chain holds still.
    if (shownResponse.has_value() && same (*shownResponse, response))
        return;
    repaint();

    const auto evaluate = [&response] (const PlayingChain& playing, ResponseCurve& curve)
    {
        for (int i = 0; i < numResponsePoints; ++i)
            curve[(size_t) i] = (float) chain::responseDb (playing, responsePointHz (i), response.sampleRate);
    };

    evaluate (response.current, currentResponse);
    // Without a suggestion the old suggested curve stays in the array but is not drawn, because
    // suggestionShown is false.
    suggestionShown = response.suggestion.has_value();
    if (suggestionShown)
        evaluate (PlayingChain::settledAt (*response.suggestion), suggestedResponse);

    // The copy kept here is what the next call is compared against.
    shownResponse = response;
    responseShown = true;
}

juce::Path SpectrumView::buildResponseCurve (const ResponseCurve& curve, juce::Rectangle<float> plot) const
{
    juce::Path path;
    path.preallocateSpace (3 * numResponsePoints);
    for (int i = 0; i < numResponsePoints; ++i)
    {
        const juce::Point<float> p (frequencyToX ((float) responsePointHz (i), plot),
                                    responseDbToY (curve[(size_t) i], plot));
        // Every response point lies inside 20 Hz to 1 kHz, so unlike buildCurve the path always
        // starts at index 0.
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void SpectrumView::paintResponse (juce::Graphics& g, juce::Rectangle<float> plot, float legendStart) const
{
    const auto colour = SV::RESPONSE;
    const float right = plot.getRight();

    // The scale: a faint 0 dB line, and ticks every 6 dB just inside the right edge, each label
    // sitting on its tick so a curve at that level does not strike it through (the top one
    // hangs below it, inside the plot).
    g.setColour (colour.withAlpha (0.3f));
    // The 0 dB reference of the right-hand scale, on the plot's centre line.
    g.drawHorizontalLine ((int) responseDbToY (0.0f, plot), plot.getX(), right);
    g.setFont (compat::font (9.0f));
    // Seven ticks, from -18 dB to +18 dB every 6 dB.
    for (int db = -18; db <= 18; db += 6)
    {
        const float y = responseDbToY ((float) db, plot);
        g.setColour (colour.withAlpha (0.6f));
        g.drawHorizontalLine ((int) y, right - 4.0f, right);

        const auto text = db == 0 ? juce::String ("0 dB") : (db > 0 ? "+" : "") + juce::String (db);
        // Each label sits just above its tick, except the +18 tick, which lies on the plot's top
        // edge; that label is clamped to hang below it.
        const float top = juce::jmax (plot.getY(), y - 12.0f);
        const juce::Rectangle<float> box (right - 36.0f, top, 30.0f, 12.0f);

        // A backing of the card's colour keeps the label legible where a spectrum runs through it.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f);
        const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
        g.setColour (SV::CARD.withAlpha (0.8f));
        // The backing hugs the measured text, right-aligned in the box, so it covers only the
        // label and not the full 30 px box.
        g.fillRoundedRectangle (box.withLeft (box.getRight() - textWidth - 4.0f).reduced (0.0f, 1.0f), 2.0f);

        g.setColour (colour.withAlpha (0.85f));
        g.drawText (text, box, juce::Justification::centredRight, false);
    }

    const float dashes[] = { 5.0f, 4.0f };
    if (suggestionShown)
    {
        juce::Path dashed;
        // The suggestion is dashed 5 px on and 4 px off, the same pattern drawSuggestionOutline
        // uses, and it is drawn under the solid current curve.
        juce::PathStrokeType (1.5f).createDashedStroke (dashed, buildResponseCurve (suggestedResponse, plot), dashes,
                                                        2);
        g.setColour (colour.withAlpha (0.9f));
        g.fillPath (dashed);
    }

    g.setColour (colour);
    g.strokePath (buildResponseCurve (currentResponse, plot),
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    // Legend, after the spectra's: a line for the response, a dashed one for the suggestion.
    g.setFont (compat::font (10.0f));
    // The response legend continues on the spectra's row, starting where their legend ended.
    auto x = drawLegendEntry (g, legendStart, colour, false, "Response");
    if (suggestionShown)
        x = drawLegendEntry (g, x, colour, true, "Suggested");
    g.setColour (colour);
    // Ends with a note naming the right-hand scale.
    drawLegendEntry (g, x, juce::Colours::transparentBlack, false, "(dB, right)");
}
} // namespace Velmora
