/*
 * Counts every allocation made through the global operator new forms in this binary, so tests can
 * read how many allocations a stretch of code made. Each form bumps one relaxed atomic tally and
 * then takes memory from malloc or aligned_alloc; every delete form returns it with free. An
 * AllocationCounter records the tally when it is constructed, and count() gives the difference
 * since then.
 */
#include "TestSupport.h"

#include <cstdlib>
#include <new>

// Replacing the global allocation functions counts every operator new in this binary,
// JUCE's included; malloc calls from C code go through the same counter via the
// replaced operators only, which is what our audio code could reach.
namespace
{
// Relaxed ordering suffices, because the value is only a tally read for totals and orders no other
// data.
std::atomic<std::size_t> allocations { 0 };

void* countedAllocate (std::size_t size)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so operator new still returns a distinct non-null
    // pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* countedAllocateAligned (std::size_t size, std::align_val_t alignment)
{
    allocations.fetch_add (1, std::memory_order_relaxed);
    const auto align = static_cast<std::size_t> (alignment);
    // aligned_alloc needs a size that is a multiple of the alignment. For example, 40 bytes at
    // alignment 32 rounds to 64, and 0 becomes one alignment.
    const auto rounded = (size + align - 1) / align * align;
    if (void* p = std::aligned_alloc (align, rounded == 0 ? align : rounded))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return countedAllocate (size); }
void* operator new[] (std::size_t size) { return countedAllocate (size); }
// The nothrow forms still count, and they turn bad_alloc into a null return.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return countedAllocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return countedAllocateAligned (size, a); }
// free releases memory from both malloc and aligned_alloc, so every delete form shares it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace velmora_test
{
std::size_t totalAllocations() { return allocations.load(); }

// Counts only allocations after this point, from any thread.
AllocationCounter::AllocationCounter() : startCount (totalAllocations()) {}
AllocationCounter::~AllocationCounter() = default;
std::size_t AllocationCounter::count() const { return totalAllocations() - startCount; }
} // namespace velmora_test
