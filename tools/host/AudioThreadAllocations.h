// Counts heap allocations made while a thread is inside a hosted plug-in's audio callback.
//
// The host program replaces the global operator new/delete and malloc/calloc/realloc.
// Definitions in the executable come first in the process's symbol lookup, so they are
// also what the dynamically loaded plug-in (.so) calls, as long as it links the shared
// C and C++ runtimes; the stress run's first phase confirms it by seeing the plug-in's
// own allocations. Only calls made while the calling thread is inside an
// AudioCallbackScope are counted; the rest of the program allocates as it likes.
#pragma once

#include <juce_core/juce_core.h>

namespace velmora_host
{
// False in sanitizer builds, whose runtimes own malloc; the stress run then skips the
// allocation checks and says so.
bool allocationCountingAvailable() noexcept;

// Marks the current thread as being inside the audio callback for its lifetime.
class AudioCallbackScope
{
public:
    AudioCallbackScope() noexcept;
    ~AudioCallbackScope();
    AudioCallbackScope (const AudioCallbackScope&) = delete;
    AudioCallbackScope& operator= (const AudioCallbackScope&) = delete;

private:
    bool previous;
};

long audioCallbackAllocations() noexcept;
void resetAudioCallbackAllocations() noexcept;

// Loads the unwinder once, so capturing a stack inside malloc later allocates nothing.
void prepareAllocationStacks();

// One distinct place that allocated inside the callback, with the stack of its first call.
struct AllocationSite
{
    long count = 0;
    juce::String kind;
    juce::String callerModule;        // the module of the code that called the allocator
    juce::StringArray modules;        // per frame: the module's path
    juce::Array<juce::int64> offsets; // per frame: the address inside that module
};

std::vector<AllocationSite> audioCallbackAllocationSites();
} // namespace velmora_host
