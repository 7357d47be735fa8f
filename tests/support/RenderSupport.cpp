/*
 * Renders components to images off screen and inspects the pixels. renderComponent paints over a
 * chosen background, and savePng keeps a copy for a person to look at. The pixel helpers first
 * clip the search area to the image, then count, bound or compare pixels by colour.
 * countPixelsNear and countBrightPixels are predicates passed to countPixels.
 */
#include "RenderSupport.h"

#include <cstdlib>

namespace velmora_test
{
juce::Image renderComponent (juce::Component& component, juce::Colour background)
{
    // Each side is at least 1, so a component that has no bounds yet still yields a drawable
    // image.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true);
    juce::Graphics g (image);
    g.fillAll (background);
    component.paintEntireComponent (g, true);
    return image;
}

juce::File savePng (const juce::Image& image, const juce::String& name)
{
    const juce::File dir (VELMORA_TEST_OUTPUT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile (name + ".png");
    // A JUCE FileOutputStream opened on an existing file writes from its end, so the old PNG is
    // removed first to keep the new image from being appended to it.
    file.deleteFile();

    juce::FileOutputStream out (file);
    if (out.openedOk())
    {
        juce::PNGImageFormat png;
        png.writeImageToStream (image, out);
    }
    return file;
}

bool coloursNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs ((int) a.getRed() - (int) b.getRed()) <= tolerance
        && std::abs ((int) a.getGreen() - (int) b.getGreen()) <= tolerance
        && std::abs ((int) a.getBlue() - (int) b.getBlue()) <= tolerance
        && std::abs ((int) a.getAlpha() - (int) b.getAlpha()) <= tolerance;
}

int countPixels (const juce::Image& image, juce::Rectangle<int> area,
                 const std::function<bool (juce::Colour)>& predicate)
{
    // Clipping first keeps every getPixelColour call inside the image; an area lying wholly
    // outside it counts 0.
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (data.getPixelColour (x, y)))
                ++n;
    return n;
}

juce::Rectangle<int> boundsOfPixels (const juce::Image& image, juce::Rectangle<int> area,
                                     const std::function<bool (juce::Colour)>& predicate)
{
    area = area.getIntersection (image.getBounds());
    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    // Starts empty, which is also the result when no pixel matches.
    juce::Rectangle<int> found;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (predicate (data.getPixelColour (x, y)))
                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                        : found.getUnion (juce::Rectangle<int> (x, y, 1, 1));
    return found;
}

bool sameImages (const juce::Image& a, const juce::Image& b)
{
    // Both images start at 0,0, so comparing bounds compares their sizes.
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData da (a, juce::Image::BitmapData::readOnly), db (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (da.getPixelColour (x, y) != db.getPixelColour (x, y))
                return false;
    return true;
}

int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    return countPixels (image, area, [&] (juce::Colour c) { return coloursNear (c, colour, tolerance); });
}

int countBrightPixels (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                       int minBrightnessStep)
{
    // Compares channel sums rather than separate channels: a background of (20,20,20) sums to 60,
    // so with a step of 40 a pixel needs a sum of at least 180, such as (60,60,60) or (150,20,10).
    const int bgSum = background.getRed() + background.getGreen() + background.getBlue();
    return countPixels (image, area,
                        [&] (juce::Colour c)
                        { return (int) c.getRed() + c.getGreen() + c.getBlue() - bgSum >= 3 * minBrightnessStep; });
}
} // namespace velmora_test
