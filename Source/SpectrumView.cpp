/*
 * Draws nothing and builds an empty curve; every frequency maps to the plot's left edge and every
 * level to its top.
 */
#include "SpectrumView.h"

namespace Velmora
{
SpectrumView::SpectrumView() = default;
SpectrumView::~SpectrumView() = default;
void SpectrumView::paint (juce::Graphics&) {}
void SpectrumView::resized() {}
void SpectrumView::timerCallback() {}
juce::Path SpectrumView::buildCurve (const Spectrum&, juce::Rectangle<float>) const { return {}; }
juce::Rectangle<float> SpectrumView::plotAreaFor (int width, int height) noexcept
{
    // Margins are 36 left, 8 right, 10 top and 28 bottom; an 880 by 300 view gives a plot of 836
    // by 262.
    return { 36.0f, 10.0f, (float) width - 44.0f, (float) height - 38.0f };
}
float SpectrumView::frequencyToX (float, juce::Rectangle<float> plotArea) noexcept { return plotArea.getX(); }
float SpectrumView::decibelsToY (float, juce::Rectangle<float> plotArea) noexcept { return plotArea.getY(); }
} // namespace Velmora
