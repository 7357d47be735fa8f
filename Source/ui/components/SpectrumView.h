#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "dsp/SpectrumScale.h"

#include <array>

namespace Velmora
{
namespace SV
{
inline const juce::Colour BG { 0xff0c0c10 };
inline const juce::Colour CARD { 0xff111118 };
inline const juce::Colour BORDER { 0xff1e1e2a };
inline const juce::Colour GRID { 0xff1a1a24 };
inline const juce::Colour LABEL { 0xff555568 };
inline const juce::Colour PRE_C { 0xffa0a0b8 };
inline const juce::Colour PRE_F { 0x18a0a0b8 };
inline const juce::Colour CORAL { 0xffd85a30 };
inline const juce::Colour CORAL_F { 0x22d85a30 };
} // namespace SV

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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace Velmora
