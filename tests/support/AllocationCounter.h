#pragma once

#include <atomic>
#include <cstddef>

namespace velmora_test
{
/** Counts heap allocations made by any thread while at least one guard is alive. */
struct AllocationCounter
{
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

private:
    std::size_t startCount;
};

std::size_t totalAllocations();
} // namespace velmora_test
