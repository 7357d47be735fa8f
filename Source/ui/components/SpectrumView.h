#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "analysis/ReferenceProfile.h"
#include "dsp/ChainDesign.h"
#include "dsp/SpectrumScale.h"
#include "ui/Palette.h"

#include <array>
#include <functional>
#include <optional>

namespace Velmora
{
/** Draws the before/after spectra (20 Hz - 1 kHz, 0 to -80 dB, labelled at the left edge)
    that the editor's timer copies in, or a whole input's long-term spectrum; shows a hint until
    the first pair has arrived. The three measured bands are marked. Over them, on a scale of
    its own (+-18 dB about a 0 dB line, labelled at the right edge), the chain's response as
    it plays now, and dashed the response a suggestion would give until it is applied. */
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

    /** Plot area for a view of the given size (margins for the axis labels). */
    static juce::Rectangle<float> plotAreaFor (int width, int height) noexcept;
    static float frequencyToX (float hz, juce::Rectangle<float> plotArea) noexcept;
    static float decibelsToY (float db, juce::Rectangle<float> plotArea) noexcept;

    /** A new pair of spectra, before and after the chain. */
    void showSpectra (const Spectrum& newBefore, const Spectrum& newAfter);

    Spectrum before {};
    Spectrum after {};
    bool hasData = false;

    /** When set, drawn instead of the live pair: the long-term spectrum of a whole input, for a
        picture of a verdict on all of it. */
    std::optional<Spectrum> longTerm;

    /** The reference's long-term spectrum and name, drawn beside the pair; nothing without one. */
    void setReference (std::optional<LongTermSpectrum::Points> spectrum, const juce::String& name);
    std::optional<LongTermSpectrum::Points> reference;
    juce::String referenceName;

    //==============================================================================
    /** The chain settings whose responses are drawn. */
    struct Response
    {
        PlayingChain current;                    // as it plays, ramps and all
        std::optional<ChainSettings> suggestion; // while it differs from the current settings
        double sampleRate = 48000.0;
    };

    /** Asked at every tick and paint, on the message thread; the curves are computed and drawn
        again only when the answer changed. Without it no response is drawn. */
    std::function<Response()> responseSource;

    /** Computes the curves for these settings unless they are the ones shown. */
    void showResponse (const Response& response);

    static constexpr int numResponsePoints = 240;
    static constexpr float responseRangeDb = 18.0f;
    using ResponseCurve = std::array<float, numResponsePoints>; // dB at responsePointHz (i)

    /** Where the curves are evaluated: 20 Hz to 1 kHz in equal ratios. */
    static double responsePointHz (int index) noexcept;
    static float responseDbToY (float db, juce::Rectangle<float> plotArea) noexcept;

    bool showsResponse() const noexcept { return responseShown; }
    bool showsSuggestion() const noexcept { return suggestionShown; }
    const ResponseCurve& getCurrentResponse() const noexcept { return currentResponse; }
    const ResponseCurve& getSuggestedResponse() const noexcept { return suggestedResponse; }

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Open polyline of one spectrum over the plot area, one vertex per point that
        falls inside 20 Hz - 1 kHz. */
    juce::Path buildCurve (const Spectrum& spectrum, juce::Rectangle<float> plotArea) const;
    void paintGrid (juce::Graphics&, juce::Rectangle<float> plot) const;
    void paintBands (juce::Graphics&, juce::Rectangle<float> plot) const;
    float paintSpectra (juce::Graphics&, juce::Rectangle<float> plot) const; // returns where its legend ends
    void paintResponse (juce::Graphics&, juce::Rectangle<float> plot, float legendStart) const;
    juce::Path buildResponseCurve (const ResponseCurve&, juce::Rectangle<float> plot) const;

    std::optional<Response> shownResponse;
    bool responseShown = false, suggestionShown = false;
    ResponseCurve currentResponse {}, suggestedResponse {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumView)
};
} // namespace Velmora
