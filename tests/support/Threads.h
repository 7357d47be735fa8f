#pragma once

#include <atomic>
#include <thread>

namespace velmora_test
{
/** Stops and joins a test's worker thread however the test's scope is left, a failed ASSERT
    included: a thread still joinable at its destruction would end the whole run instead of
    failing one test. */
struct JoinOnExit
{
    std::atomic<bool>& stop;
    std::thread& thread;

    ~JoinOnExit()
    {
        stop = true;
        if (thread.joinable())
            thread.join();
    }
};
} // namespace velmora_test
