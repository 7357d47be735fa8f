#pragma once

// JUCE's own message pump: internal, but it links, and the tests have no running message
// loop, so they drain what has been posted with it. JUCE 8 moved it into detail.

#include <juce_events/juce_events.h>

namespace juce
{
#if JUCE_MAJOR_VERSION >= 8
namespace detail
{
#endif
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
#if JUCE_MAJOR_VERSION >= 8
} // namespace detail
#endif
} // namespace juce

namespace velmora_test
{
/** Runs every message posted to the message thread so far; call it on the message thread. */
inline void dispatchPendingMessages()
{
#if JUCE_MAJOR_VERSION >= 8
    while (juce::detail::dispatchNextMessageOnSystemQueue (true))
#else
    while (juce::dispatchNextMessageOnSystemQueue (true))
#endif
    {
    }
}
} // namespace velmora_test
