#pragma once

#include "analysis/AnalysisTypes.h"
#include "ui/components/AnalysisProgressBar.h"
#include "ui/components/SpectrumView.h"

#include "ui/components/Accessible.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace Velmora
{
/** The spectrum with its frame: the band levels of the last analysis above it, the capture's
    progress over its foot, and below it the resonance cut the chain applies now (REDUCTION)
    beside the one a suggestion would add. */
class SpectrumCard : public juce::Component
{
public:
    SpectrumCard();

    /** What the card shows beside the spectrum; it repaints only when that changed. */
    struct Readouts
    {
        float subDb = -60.0f, mudDb = -60.0f, midRefDb = -60.0f;
        mapping::ResonanceCorrection applied = mapping::neutralCorrection;
        std::optional<mapping::ResonanceCorrection> suggested; // while it is not the applied one
    };
    void show (const Readouts& readouts);

    SpectrumView& getView() noexcept { return view; }
    AnalysisProgressBar& getProgressBar() noexcept { return progressBar; }

    /** Places a control at the footer's left, before the reductions in reading order. */
    void setFooterControl (juce::Component& control);

    /** The reduction as a screen reader hears it, suggestion included. */
    juce::String reductionText() const;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Readout : juce::Component
    {
        explicit Readout (SpectrumCard& c) : card (c) {}
        std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;
        SpectrumCard& card;
    };

    juce::Rectangle<int> plotBounds() const noexcept;

    SpectrumView view;
    AnalysisProgressBar progressBar;
    Readout reduction { *this };
    juce::Component* footerControl = nullptr;
    Readouts shown;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return accessible::containerHandler (*this);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumCard)
};
} // namespace Velmora
