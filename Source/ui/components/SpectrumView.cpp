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
constexpr float log10Of20f = 1.30103f;
constexpr float leftMargin = 36.0f;
constexpr float topMargin = 10.0f;

struct GridLine
{
    float value;
    const char* label;
};

constexpr GridLine frequencyLines[] = { { 30.0f, "30" },   { 50.0f, "50" },   { 80.0f, "80" },   { 100.0f, "100" },
                                        { 150.0f, "150" }, { 200.0f, "200" }, { 300.0f, "300" }, { 400.0f, "400" } };

// Fractions of the plot height: dB / -80.
constexpr GridLine levelLines[] = { { 0.75f, "-60" }, { 0.6f, "-48" },  { 0.45f, "-36" },
                                    { 0.3f, "-24" },  { 0.15f, "-12" }, { 0.0f, "0" } };

// Exact: the curves are computed again whenever anything they depend on moved at all.
bool same (const ChainSettings& a, const ChainSettings& b) noexcept
{
    const std::equal_to<float> eq;
    return eq (a.mud, b.mud) && eq (a.tightness, b.tightness) && eq (a.focus, b.focus) && eq (a.mix, b.mix)
        && eq (a.outputGainDb, b.outputGainDb) && eq (a.correction.hz, b.correction.hz)
        && eq (a.correction.gainDb, b.correction.gainDb) && eq (a.correction.q, b.correction.q);
}

bool same (const PlayingChain& a, const PlayingChain& b) noexcept
{
    return same (a.settings, b.settings) && std::equal_to<float>() (a.shelfCornerHz, b.shelfCornerHz);
}

bool same (const SpectrumView::Response& a, const SpectrumView::Response& b) noexcept
{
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

    setTitle ("Spectrum");
    setDescription ("The input before the correction (grey) and after it (orange), 20 Hz to 400 Hz, with the "
                    "correction's response on its own scale of 18 dB up and down (cyan; dashed: the suggestion "
                    "before it is applied)");
    startTimer (33);
}

SpectrumView::~SpectrumView() = default;

std::unique_ptr<juce::AccessibilityHandler> SpectrumView::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::image);
}

juce::Rectangle<float> SpectrumView::plotAreaFor (int width, int height) noexcept
{
    return { leftMargin, topMargin, (float) width - 44.0f, (float) height - 38.0f };
}

float SpectrumView::frequencyToX (float hz, juce::Rectangle<float> plotArea) noexcept
{
    return plotArea.getX() + plotArea.getWidth() * (std::log10 (juce::jmax (hz, 20.0f)) - log10Of20f) / log10Of20f;
}

float SpectrumView::decibelsToY (float db, juce::Rectangle<float> plotArea) noexcept
{
    return plotArea.getY() + plotArea.getHeight() * juce::jlimit (0.0f, 1.0f, db / -80.0f);
}

juce::Path SpectrumView::buildCurve (const Spectrum& spectrum, juce::Rectangle<float> plotArea) const
{
    juce::Path curve;
    curve.preallocateSpace (3 * numPoints);

    bool started = false;
    for (int i = 0; i < numPoints; ++i)
    {
        const double hz = spectrumScale::pointHz (i);
        if (hz < spectrumScale::lowestHz || hz > spectrumScale::highestHz)
            continue;

        const float x = frequencyToX ((float) hz, plotArea);
        const float y = decibelsToY (juce::Decibels::gainToDecibels (spectrum[(size_t) i]), plotArea);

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

    g.fillAll (SV::BG);

    g.setColour (SV::CARD);
    g.fillRect (plot);
    g.setColour (SV::BORDER);
    g.drawRect (plot, 0.5f);

    paintGrid (g, plot);

    if (hasData)
    {
        paintSpectra (g, plot);
    }
    else
    {
        g.setFont (compat::font (12.0f));
        g.setColour (SV::LABEL);
        g.drawText ("Play audio to see spectrum", plot, juce::Justification::centred, true);
    }
    referenceCurve::paint (g, *this, plot);

    // The response needs no audio: it is what the chain does. Asked for at every paint, so a
    // picture taken at any moment shows the chain as it plays at that moment.
    if (responseSource != nullptr)
        showResponse (responseSource());
    if (responseShown)
        paintResponse (g, plot);
}

void SpectrumView::paintGrid (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const float pw = plot.getWidth();
    const float ph = plot.getHeight();
    const float right = leftMargin + pw;
    const float bottom = topMargin + ph;

    g.setFont (compat::font (9.0f));

    for (const auto& line : frequencyLines)
    {
        const int xi = (int) frequencyToX (line.value, plot);
        if (ph > 0.0f)
        {
            g.setColour (SV::GRID);
            g.drawVerticalLine (xi, topMargin, bottom);
        }
        g.setColour (SV::LABEL);
        g.drawText (line.label, juce::Rectangle<float> ((float) xi - 14.0f, (float) (int) bottom + 4.0f, 28.0f, 12.0f),
                    juce::Justification::centred, true);
    }

    for (const auto& line : levelLines)
    {
        const int yi = (int) (line.value * ph + topMargin);
        if (pw > 0.0f)
        {
            g.setColour (SV::GRID);
            g.drawHorizontalLine (yi, leftMargin, right);
        }
        g.setColour (SV::LABEL);
        g.drawText (line.label, juce::Rectangle<float> (0.0f, (float) yi - 6.0f, 34.0f, 12.0f),
                    juce::Justification::centredRight, true);
    }
}

void SpectrumView::paintSpectra (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const float right = leftMargin + plot.getWidth();
    const float bottom = topMargin + plot.getHeight();

    const auto drawSpectrum =
        [&] (const Spectrum& spectrum, juce::Colour fillColour, juce::Colour lineColour, float thickness)
    {
        const auto curve = buildCurve (spectrum, plot);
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

    drawSpectrum (before, SV::PRE_F, SV::PRE_C, 1.2f);
    drawSpectrum (after, SV::CORAL_F, SV::CORAL, 1.8f);

    g.setFont (compat::font (10.0f));
    g.setColour (SV::PRE_C);
    g.fillRect (36, 16, 14, 2);
    g.drawText ("Before", juce::Rectangle<float> (54.0f, 10.0f, 60.0f, 14.0f), juce::Justification::centredLeft, true);
    g.setColour (SV::CORAL);
    g.fillRect (108, 16, 14, 2);
    g.drawText ("After", juce::Rectangle<float> (126.0f, 10.0f, 50.0f, 14.0f), juce::Justification::centredLeft, true);
}

void SpectrumView::setReference (std::optional<LongTermSpectrum::Points> spectrum, const juce::String& name)
{
    reference = std::move (spectrum);
    referenceName = reference.has_value() ? name : juce::String();

    // Screen readers hear of the curve as they do of the others.
    const juce::String mark ("; green: the long-term spectrum of the reference");
    auto description = getDescription().upToFirstOccurrenceOf (mark, false, false);
    if (reference.has_value())
        description += mark + ", " + referenceName;
    setDescription (description);
    repaint();
}

void SpectrumView::resized() {}

void SpectrumView::timerCallback()
{
    repaint();
}

//==============================================================================
double SpectrumView::responsePointHz (int index) noexcept
{
    return 20.0 * std::pow (20.0, (double) index / (double) (numResponsePoints - 1));
}

float SpectrumView::responseDbToY (float db, juce::Rectangle<float> plotArea) noexcept
{
    const auto clamped = juce::jlimit (-responseRangeDb, responseRangeDb, std::isfinite (db) ? db : -responseRangeDb);
    return plotArea.getCentreY() - plotArea.getHeight() * 0.5f * clamped / responseRangeDb;
}

void SpectrumView::showResponse (const Response& response)
{
    if (shownResponse.has_value() && same (*shownResponse, response))
        return;
    repaint();

    const auto evaluate = [&response] (const PlayingChain& playing, ResponseCurve& curve)
    {
        for (int i = 0; i < numResponsePoints; ++i)
            curve[(size_t) i] = (float) chain::responseDb (playing, responsePointHz (i), response.sampleRate);
    };

    evaluate (response.current, currentResponse);
    suggestionShown = response.suggestion.has_value();
    if (suggestionShown)
        evaluate (PlayingChain::settledAt (*response.suggestion), suggestedResponse);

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
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

void SpectrumView::paintResponse (juce::Graphics& g, juce::Rectangle<float> plot) const
{
    const auto colour = SV::RESPONSE;
    const float right = plot.getRight();

    // The scale: a faint 0 dB line, and ticks every 6 dB just inside the right edge, each label
    // sitting on its tick so a curve at that level does not strike it through (the top one
    // hangs below it, inside the plot).
    g.setColour (colour.withAlpha (0.3f));
    g.drawHorizontalLine ((int) responseDbToY (0.0f, plot), plot.getX(), right);
    g.setFont (compat::font (9.0f));
    for (int db = -18; db <= 18; db += 6)
    {
        const float y = responseDbToY ((float) db, plot);
        g.setColour (colour.withAlpha (0.6f));
        g.drawHorizontalLine ((int) y, right - 4.0f, right);

        const auto text = db == 0 ? juce::String ("0 dB") : (db > 0 ? "+" : "") + juce::String (db);
        const float top = juce::jmax (plot.getY(), y - 12.0f);
        const juce::Rectangle<float> box (right - 36.0f, top, 30.0f, 12.0f);

        // A backing of the card's colour keeps the label legible where a spectrum runs through it.
        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (g.getCurrentFont(), text, 0.0f, 0.0f);
        const float textWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
        g.setColour (SV::CARD.withAlpha (0.8f));
        g.fillRoundedRectangle (box.withLeft (box.getRight() - textWidth - 4.0f).reduced (0.0f, 1.0f), 2.0f);

        g.setColour (colour.withAlpha (0.85f));
        g.drawText (text, box, juce::Justification::centredRight, false);
    }

    const float dashes[] = { 5.0f, 4.0f };
    if (suggestionShown)
    {
        juce::Path dashed;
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
    g.fillRect (172, 16, 14, 2);
    g.drawText ("Response", juce::Rectangle<float> (190.0f, 10.0f, 60.0f, 14.0f), juce::Justification::centredLeft,
                true);
    if (suggestionShown)
    {
        g.fillRect (256, 16, 5, 2);
        g.fillRect (265, 16, 5, 2);
        g.drawText ("Suggested", juce::Rectangle<float> (274.0f, 10.0f, 70.0f, 14.0f), juce::Justification::centredLeft,
                    true);
    }
}
} // namespace Velmora
