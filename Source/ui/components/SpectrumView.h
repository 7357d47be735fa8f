#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/SpectrumScale.h"
#include "ui/Palette.h"

#include <array>

namespace Velmora
{
/** Draws the before/after spectra (20 Hz - 400 Hz, 0 to -80 dB) that the editor's
    timer copies in; shows a hint until the first pair has arrived. */
class SpectrumView : public juce::Component,
                     public juce::Timer
{
public:
    static constexpr int numPoints = spectrumScale::numPoints;
    using Spectrum = std::array<float, numPoints>;

    SpectrumView();
    ~SpectrumView() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    /** Open polyline of one spectrum over the plot area, one vertex per point that
        falls inside 20 Hz - 400 Hz. */
    juce::Path buildCurve (const Spectrum& spectrum, juce::Rectangle<float> plotArea) const;

    /** Plot area for a view of the given size (margins for the axis labels). */
    static juce::Rectangle<float> plotAreaFor (int width, int height) noexcept;
    static float frequencyToX (float hz, juce::Rectangle<float> plotArea) noexcept;
    static float decibelsToY (float db, juce::Rectangle<float> plotArea) noexcept;

    Spectrum before {};
    Spectrum after {};
    bool hasData = false;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintSpectra (juce::Graphics&, juce::Rectangle<float> plot) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace Velmora
