#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Headless rendering for component tests: paint into an image, keep a PNG of it in
// the build tree for a human to look at, and probe its pixels.
namespace velmora_test
{
/** Paints the component and its visible children into an ARGB image of its size,
    over `background` (components that leave parts unpainted show it there). */
juce::Image renderComponent (juce::Component& component, juce::Colour background = juce::Colours::transparentBlack);

/** Writes the image as <VELMORA_TEST_OUTPUT_DIR>/<name>.png; returns the file. */
juce::File savePng (const juce::Image& image, const juce::String& name);

/** Number of pixels in the area whose colour satisfies the predicate. */
int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate);

/** Number of pixels in the area within `tolerance` (per channel) of `colour`. */
int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 2);

/** The smallest rectangle holding every pixel of the area whose colour satisfies the predicate;
    empty when none does. */
juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& predicate);

/** True when the images have the same size and every pixel the same. */
bool sameImages (const juce::Image& a, const juce::Image& b);

/** True when the two colours differ by at most `tolerance` in every channel. */
bool coloursNear (juce::Colour a, juce::Colour b, int tolerance = 2);

/** Pixels in the area that are clearly brighter than the background (text, lines). */
int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                       int minBrightnessStep = 40);
} // namespace velmora_test
