#pragma once

#include "ui/components/SpectrumView.h"

namespace Velmora::referenceCurve
{
/** Where the reference's own 0 dB (its 400-800 Hz level) sits on the view's dB scale: level with
    the After curve over that band, or over the view's top octave when the view stops short of
    it, so the two differ in shape alone; a fixed level until audio has come. */
float anchorDb (const SpectrumView& view);

/** The reference's long-term spectrum over the plot, one vertex per point; the caller clips. */
juce::Path build (const SpectrumView& view, juce::Rectangle<float> plot);

/** The curve and its legend entry, on a row of its own under the other entries. */
void paint (juce::Graphics& g, const SpectrumView& view, juce::Rectangle<float> plot);
} // namespace Velmora::referenceCurve
