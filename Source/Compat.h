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

/** Adds the hosting formats this JUCE build enables to a format manager. JUCE 8.0.11 turned
    the member function into a free one, which argument-dependent lookup finds here. A template,
    so the plug-in's sources that include this header need not see JUCE's hosting classes. */
template <typename FormatManager>
void addDefaultPluginFormats (FormatManager& manager)
{
#if JUCE_MAJOR_VERSION > 8 || (JUCE_MAJOR_VERSION == 8 && (JUCE_MINOR_VERSION > 0 || JUCE_BUILDNUMBER >= 11))
    addDefaultFormatsToManager (manager);
#else
    manager.addDefaultFormats();
#endif
}
} // namespace Velmora::compat
