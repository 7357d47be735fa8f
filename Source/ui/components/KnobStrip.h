#pragma once

#include "ui/components/Knob.h"

#include "ui/components/Accessible.h"
#include "ui/components/KnobLink.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace Velmora
{
class PluginParameters;

/** The strip of knobs along the bottom, each with its caption above and attached to its
    parameter: the four that shape the tone, then the output. */
class KnobStrip : public juce::Component
{
public:
    static constexpr int height = 132;

    explicit KnobStrip (PluginParameters& parameters);
    ~KnobStrip() override;

    /** The knobs from left to right: mud, tightness, focus, mix, output. */
    static constexpr int numKnobs = 5;
    Knob& knob (int index) noexcept { return cells[(size_t) index].slider; }

    /** Message thread: shows values the host has set from other threads since the last call. */
    void refresh();

    void resized() override;

private:
    // The background does not change with what the editor shows, so it is drawn once per window
    // size into an image at the screen's resolution and copied from there.
    struct Background : juce::Component
    {
        Background();
        void paint (juce::Graphics&) override;
        std::array<juce::Rectangle<int>, numKnobs> cellBounds;
    };

    struct Cell
    {
        Knob slider;
        juce::Label label { {}, {} };
        // Declared after the slider: a link must die before the slider it drives.
        std::unique_ptr<KnobLink> link;
    };

    Background background;
    std::array<Cell, numKnobs> cells;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return accessible::containerHandler (*this);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KnobStrip)
};
} // namespace Velmora
