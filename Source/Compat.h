#pragma once

// The one place that knows which JUCE major version we build against. Sources call
// these helpers instead of the JUCE 8 calls directly, so they also build on JUCE 7.

#include <juce_graphics/juce_graphics.h>

namespace Velmora::compat
{
/** The default typeface, plain, at a height in pixels. */
inline juce::Font font (float heightPx)
{
   #if JUCE_MAJOR_VERSION >= 8
    return juce::Font (juce::FontOptions().withHeight (heightPx));
   #else
    return juce::Font (heightPx);
   #endif
}

/** The default typeface, bold, at a height in pixels. */
inline juce::Font boldFont (float heightPx)
{
    return font (heightPx).boldened();
}
} // namespace Velmora::compat
