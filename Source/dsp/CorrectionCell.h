#pragma once

#include "dsp/ParameterMapping.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Velmora
{
/** Hands a whole resonance correction from the threads that set it (Apply on the message
    thread, a state restore on the host's thread) to the audio thread, which must never see
    the frequency of one write with the gain or Q of another.

    A sequence lock: a writer makes the count odd, stores the values and makes it even again;
    a reader that saw an odd count, or a count that changed while it read, has read a mix.
    The values are atomics stored with release and loaded with acquire, so a reader that took
    a value of a newer write is bound to see the count it changed. Writers queue on a mutex;
    readers never lock, and tryRead never loops. */
class CorrectionCell
{
public:
    explicit CorrectionCell (const mapping::ResonanceCorrection& initial = mapping::neutralCorrection) noexcept
        : hz (initial.hz), gainDb (initial.gainDb), q (initial.q)
    {
    }

    /** Any thread but the audio thread. */
    void write (const mapping::ResonanceCorrection& c)
    {
        const std::lock_guard<std::mutex> lock (writerLock);
        const auto count = sequence.load (std::memory_order_relaxed);
        sequence.store (count + 1, std::memory_order_relaxed);
        hz.store (c.hz, std::memory_order_release);
        gainDb.store (c.gainDb, std::memory_order_release);
        q.store (c.q, std::memory_order_release);
        sequence.store (count + 2, std::memory_order_release);
    }

    /** Wait-free, for the audio thread: the newest whole correction into `out` and true; or,
        while a write is under way, false with `out` untouched, so the caller keeps what it
        read last time and takes the new one at its next call. */
    bool tryRead (mapping::ResonanceCorrection& out) const noexcept
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            return false;
        const mapping::ResonanceCorrection c { hz.load (std::memory_order_acquire),
                                               gainDb.load (std::memory_order_acquire),
                                               q.load (std::memory_order_acquire) };
        // The acquire loads above keep this one after them.
        if (sequence.load (std::memory_order_relaxed) != before)
            return false;
        out = c;
        return true;
    }

    /** Any thread but the audio thread: waits out a write in progress. */
    mapping::ResonanceCorrection read() const noexcept
    {
        mapping::ResonanceCorrection c;
        while (! tryRead (c))
            std::this_thread::yield();
        return c;
    }

private:
    std::atomic<uint32_t> sequence { 0 };
    std::atomic<float> hz, gainDb, q;
    std::mutex writerLock;
};
} // namespace Velmora
