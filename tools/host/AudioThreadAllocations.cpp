/*
 * Counts and records heap allocations made on threads marked as inside the audio callback, by
 * intercepting malloc, calloc, realloc and every form of operator new, then turns the records into
 * module paths and offsets that can be named later. Each hook calls noteAllocation, which bumps
 * one global count and groups calls by their return address into a fixed table of sites. A
 * backtrace is captured only on a site's first call. AudioCallbackScope sets the thread-local flag
 * the hooks test, resetAudioCallbackAllocations empties the table between phases, and
 * audioCallbackAllocationSites reads it once processing has stopped.
 */
#include "AudioThreadAllocations.h"

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <execinfo.h>
#include <new>

namespace
{
// Plain thread-local words of the executable: reading them never allocates, even from
// inside malloc.
thread_local bool inAudioCallback = false;
// Set while backtrace runs, so any allocation it makes is neither counted nor recursed into.
thread_local bool capturingStack = false;

// Every counted call, including calls from sites that no longer fit in the table.
std::atomic<long> counted { 0 };

constexpr int maxSites = 64;
constexpr int maxFrames = 14;

struct Site
{
    std::atomic<const void*> caller { nullptr };
    std::atomic<long> count { 0 };
    std::atomic<int> numFrames { 0 };
    const char* kind = "";
    void* frames[maxFrames] {};
};

// Slots fill in order of first appearance. numSites counts claims and may run past maxSites.
Site siteTable[maxSites];
std::atomic<int> numSites { 0 };

[[maybe_unused]] inline void noteAllocation (const void* caller, const char* kind) noexcept
{
    // Returns before touching any shared state, so threads outside a callback pay only for two
    // thread-local reads.
    if (! inAudioCallback || capturingStack)
        return;

    counted.fetch_add (1, std::memory_order_relaxed);
    // numSites keeps growing after the table is full, so it is clamped: with 70 claims, only the
    // first 64 slots are searched.
    const auto used = juce::jmin (numSites.load (std::memory_order_acquire), maxSites);

    for (int i = 0; i < used; ++i)
    {
        // A slot claimed by another thread but not yet published still reads nullptr here, so the
        // same caller can briefly get a second slot.
        if (siteTable[i].caller.load (std::memory_order_acquire) == caller)
        {
            siteTable[i].count.fetch_add (1, std::memory_order_relaxed);
            return;
        }
    }

    // fetch_add gives each new caller its own slot without a lock. Past the end the call is still
    // counted, but its site is dropped.
    const auto slot = numSites.fetch_add (1, std::memory_order_acq_rel);

    if (slot >= maxSites)
        return;

    auto& site = siteTable[slot];
    site.kind = kind;
    capturingStack = true;
    const auto frames = backtrace (site.frames, maxFrames);
    capturingStack = false;
    site.numFrames.store (frames, std::memory_order_relaxed);
    site.count.store (1, std::memory_order_relaxed);
    // caller is stored last with release, so a reader that sees it also sees kind, frames and
    // count.
    site.caller.store (caller, std::memory_order_release);
}
} // namespace

namespace velmora_host
{
// Saving the old flag lets scopes nest: an inner scope's destructor leaves the thread marked while
// the outer scope is still alive.
AudioCallbackScope::AudioCallbackScope() noexcept : previous (inAudioCallback)
{
    inAudioCallback = true;
}
AudioCallbackScope::~AudioCallbackScope()
{
    inAudioCallback = previous;
}

long audioCallbackAllocations() noexcept
{
    return counted.load();
}

// Clears every slot and both counters, so each phase starts from an empty table and a count of
// zero.
void resetAudioCallbackAllocations() noexcept
{
    for (auto& site : siteTable)
    {
        site.caller = nullptr;
        site.count = 0;
        site.numFrames = 0;
    }

    counted = 0;
    numSites = 0;
}

void prepareAllocationStacks()
{
    void* frames[4];
    backtrace (frames, 4);
}

std::vector<AllocationSite> audioCallbackAllocationSites()
{
    std::vector<AllocationSite> result;
    const auto used = juce::jmin (numSites.load(), maxSites);

    for (int i = 0; i < used; ++i)
    {
        const auto& site = siteTable[i];

        // Skips a slot that was claimed but whose caller was never published.
        if (site.caller.load() == nullptr)
            continue;

        AllocationSite s;
        s.count = site.count.load();
        s.kind = site.kind;

        Dl_info callerInfo {};

        // dladdr maps the hook's return address to the shared object that contains it. An address
        // outside any loaded module leaves callerModule empty.
        if (dladdr (site.caller.load(), &callerInfo) != 0 && callerInfo.dli_fname != nullptr)
            s.callerModule = juce::String::fromUTF8 (callerInfo.dli_fname);

        // Frame 0 is the counting hook itself.
        for (int f = 1; f < site.numFrames.load(); ++f)
        {
            Dl_info info {};

            if (dladdr (site.frames[f], &info) == 0 || info.dli_fname == nullptr)
                continue;

            // A return address points after the call; one byte back stays inside it.
            s.modules.add (juce::String::fromUTF8 (info.dli_fname));
            // For example, a frame at base + 0x1234 is stored as offset 0x1233, which addr2line
            // resolves to the calling instruction.
            s.offsets.add ((juce::int64) ((const char*) site.frames[f] - (const char*) info.dli_fbase) - 1);
        }

        result.push_back (s);
    }

    return result;
}
} // namespace velmora_host

#if VELMORA_HOST_COUNT_ALLOCATIONS

// glibc's internal entry points let the replacements reach the real allocator without calling
// themselves.
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
    void __libc_free (void*);

    // glibc supports replacing these four; the rest of its allocator family stays
    // consistent because everything still ends in glibc's own heap.
    void* malloc (size_t size)
    {
        // The address of the code that called malloc becomes the site's key in the table.
        noteAllocation (__builtin_return_address (0), "malloc");
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation (__builtin_return_address (0), "calloc");
        return __libc_calloc (count, size);
    }

    void* realloc (void* block, size_t size)
    {
        noteAllocation (__builtin_return_address (0), "realloc");
        return __libc_realloc (block, size);
    }

    // Frees are not counted; only acquiring memory is.
    void free (void* block)
    {
        __libc_free (block);
    }
}

namespace
{
// A request for zero bytes still gets a distinct, non-null block, as operator new must return one.
void* allocateOrThrow (size_t size, const void* caller, const char* kind)
{
    noteAllocation (caller, kind);

    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (size_t size, std::align_val_t alignment, const void* caller)
{
    noteAllocation (caller, "operator new (aligned)");

    if (auto* p = __libc_memalign ((size_t) alignment, size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}
} // namespace

// noinline keeps __builtin_return_address pointing at the real caller.
[[gnu::noinline]] void* operator new (size_t size)
{
    return allocateOrThrow (size, __builtin_return_address (0), "operator new");
}
[[gnu::noinline]] void* operator new[] (size_t size)
{
    return allocateOrThrow (size, __builtin_return_address (0), "operator new[]");
}

// On failure this returns null instead of throwing, as the nothrow forms require.
[[gnu::noinline]] void* operator new (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (__builtin_return_address (0), "operator new (nothrow)");
    return __libc_malloc (size == 0 ? 1 : size);
}

[[gnu::noinline]] void* operator new[] (size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation (__builtin_return_address (0), "operator new[] (nothrow)");
    return __libc_malloc (size == 0 ? 1 : size);
}

[[gnu::noinline]] void* operator new (size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, __builtin_return_address (0));
}

[[gnu::noinline]] void* operator new[] (size_t size, std::align_val_t alignment)
{
    return allocateAlignedOrThrow (size, alignment, __builtin_return_address (0));
}

// Every replaced allocator takes its memory from glibc's heap, so each delete form, sized or
// aligned, hands the block to __libc_free.
void operator delete (void* p) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, size_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, size_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete (void* p, size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}
void operator delete[] (void* p, size_t, std::align_val_t) noexcept
{
    __libc_free (p);
}

namespace velmora_host
{
// True only when the hooks above are compiled in.
bool allocationCountingAvailable() noexcept
{
    return true;
}
} // namespace velmora_host

#else

namespace velmora_host
{
bool allocationCountingAvailable() noexcept
{
    return false;
}
} // namespace velmora_host

#endif
