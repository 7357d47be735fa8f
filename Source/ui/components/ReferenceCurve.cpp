/*
 * Draws a reference profile's long-term spectrum over the spectrum view. The curve is shifted so
 * that its mean power in an anchor band matches the curve the view draws, leaving only the
 * difference in shape. anchorDb() finds that shift, build() turns the reference into a path with
 * it, and paint() clips the path to the plot and adds a legend line. Nothing is drawn without a
 * reference.
 */
#include "ui/components/ReferenceCurve.h"

#include "Compat.h"

#include <cmath>

namespace Velmora::referenceCurve
{
namespace
{
// A hue none of the other curves uses.
const juce::Colour colour { 0xffb8d86b };
// Where the reference's anchor band sits when there is no audio to meet.
constexpr float levelWithoutAudioDb = -30.0f;

struct Band
{
    double lowHz, highHz;
};

Band anchorBand()
{
    const double low = std::max (400.0, spectrumScale::lowestHz);
    const double high = std::min (800.0, spectrumScale::highestHz);
    // If clipping to the scale leaves less than half an octave (a ratio of about 1.414), the top
    // octave is used instead. For a scale ending at 500 Hz, 400 to 500 Hz gives a ratio of 1.25,
    // so the band becomes 250 to 500 Hz.
    if (high / low >= std::sqrt (2.0))
        return { low, high };
    return { spectrumScale::highestHz / 2.0, spectrumScale::highestHz };
}
} // namespace

float anchorDb (const SpectrumView& view)
{
    if (! view.reference.has_value())
        return levelWithoutAudioDb;
    const auto band = anchorBand();

    double referencePower = 0.0;
    int referenceCount = 0;
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
        if (const double hz = LongTermSpectrum::pointHz (i); hz >= band.lowHz && hz <= band.highHz)
        {
            // Reference values are in dB, so they are averaged as power and converted back.
            referencePower += std::pow (10.0, (*view.reference)[(size_t) i] / 10.0);
            ++referenceCount;
        }
    // The 1e-30 floor keeps log10 finite for all-zero power; no points in the band gives 0 dB.
    const double referenceDb = referenceCount > 0 ? 10.0 * std::log10 (referencePower / referenceCount + 1.0e-30) : 0.0;

    // Level with the curve the view draws: a whole input's long-term spectrum when it shows
    // one, else the live spectrum after the chain.
    const auto* shown = view.longTerm.has_value() ? &*view.longTerm : (view.hasData ? &view.after : nullptr);
    double afterPower = 0.0;
    int afterCount = 0;
    if (shown != nullptr)
        for (int i = 0; i < SpectrumView::numPoints; ++i)
            if (const double hz = spectrumScale::pointHz (i); hz >= band.lowHz && hz <= band.highHz)
            {
                const double v = (*shown)[(size_t) i];
                // The view's values are squared, so they are taken as linear magnitudes, unlike
                // the reference's dB.
                afterPower += v * v;
                ++afterCount;
            }

    // Silence after the chain has no level to meet: the curve waits at a fixed height.
    const double afterDb = afterCount > 0 ? 10.0 * std::log10 (afterPower / afterCount + 1.0e-30) : -200.0;
    // The result is an offset added to every reference point: with the After curve at -20 dB and
    // the reference at -35 dB, the offset is 15, so the reference's band lands at -20.
    if (! std::isfinite (afterDb) || afterDb < -80.0)
        return (float) (levelWithoutAudioDb - referenceDb);
    return (float) (afterDb - referenceDb);
}

juce::Path build (const SpectrumView& view, juce::Rectangle<float> plot)
{
    juce::Path path;
    if (! view.reference.has_value())
        return path;

    const float anchor = anchorDb (view);
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
    {
        const float hz = LongTermSpectrum::pointHz (i);
        const juce::Point<float> p (SpectrumView::frequencyToX (hz, plot),
                                    SpectrumView::decibelsToY (anchor + (*view.reference)[(size_t) i], plot));
        if (i == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
        // The loop keeps one point past the top edge so the line reaches it, and stops there.
        if (hz > spectrumScale::highestHz)
            break; // one past the edge, which the clip cuts
    }
    return path;
}

void paint (juce::Graphics& g, const SpectrumView& view, juce::Rectangle<float> plot)
{
    if (! view.reference.has_value() || plot.isEmpty())
        return;

    {
        juce::Graphics::ScopedSaveState clipped (g);
        // Restricted to this scope so the legend below is not clipped to the plot.
        g.reduceClipRegion (plot.getSmallestIntegerContainer());
        g.setColour (colour);
        g.strokePath (build (view, plot),
                      juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setFont (compat::font (10.0f));
    // The legend row sits 16 px down, under the other curves' entries.
    const float x = plot.getX() + 6.0f, y = plot.getY() + 16.0f;
    g.setColour (colour);
    g.fillRect (x, y + 6.0f, 14.0f, 2.0f);
    g.drawText ("Reference: " + view.referenceName, juce::Rectangle<float> (x + 18.0f, y, 260.0f, 14.0f),
                juce::Justification::centredLeft, true);
}
} // namespace Velmora::referenceCurve
