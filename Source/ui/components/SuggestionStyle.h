#pragma once

#include "ui/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** The dashed outline that marks a figure as the suggestion, as the dashed curve marks its
    response: what Apply would set, not what plays. */
inline void drawSuggestionOutline (juce::Graphics& g, juce::Rectangle<float> r, float cornerSize = 4.0f)
{
    juce::Path outline;
    outline.addRoundedRectangle (r.reduced (0.5f), cornerSize);
    const float dashes[] = { 5.0f, 4.0f };
    juce::Path dashed;
    juce::PathStrokeType (1.0f).createDashedStroke (dashed, outline, dashes, 2);
    g.setColour (Palette::RESPONSE.withAlpha (0.9f));
    g.fillPath (dashed);
}
} // namespace Velmora
