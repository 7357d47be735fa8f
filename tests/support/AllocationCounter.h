#pragma once

#include <atomic>
#include <cstddef>

namespace velmora_test
{
/** Counts the heap allocations the calling thread makes while the guard is alive. */
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t startCount;
};

/** Allocations the calling thread has made so far. */
std::size_t totalAllocations();
} // namespace velmora_test
