#pragma once

#include "dsp/ChainDesign.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <thread>

namespace Velmora
{
/** Hands what the chain plays, once per block, from the audio thread to the threads that show
    it, which must never see the values of two blocks mixed.

    A sequence lock with a single writer: it makes the count odd, stores the values and makes
    it even again, never waiting and never locking. The values are atomics stored with release
    and loaded with acquire, so a reader that took a value of a newer write is bound to see the
    count it changed; a reader that saw an odd count, or a count that changed while it read,
    tries again. */
class PlayingChainCell
{
public:
    /** The one writing thread at a time: the audio thread, or whoever prepares while it is
        stopped. Wait-free. */
    void publish (const PlayingChain& p) noexcept
    {
        const auto count = sequence.load (std::memory_order_relaxed);
        sequence.store (count + 1, std::memory_order_relaxed);
        const auto& s = p.settings;
        const std::array<float, numValues> v {
            s.mud,           s.tightness,         s.focus,        s.mix,          s.outputGainDb,
            s.correction.hz, s.correction.gainDb, s.correction.q, p.shelfCornerHz
        };
        for (size_t i = 0; i < numValues; ++i)
            values[i].store (v[i], std::memory_order_release);
        sequence.store (count + 2, std::memory_order_release);
        published.store (true, std::memory_order_release);
    }

    /** Nothing plays any more (the writing thread, with audio stopped). */
    void withdraw() noexcept { published.store (false, std::memory_order_release); }

    /** Any thread but the writer's: the newest whole value, or nothing while none is
        published. Waits out a write in progress. */
    std::optional<PlayingChain> read() const noexcept
    {
        if (! published.load (std::memory_order_acquire))
            return std::nullopt;
        for (;;)
        {
            const auto before = sequence.load (std::memory_order_acquire);
            if ((before & 1u) == 0)
            {
                std::array<float, numValues> v {};
                for (size_t i = 0; i < numValues; ++i)
                    v[i] = values[i].load (std::memory_order_acquire);
                // The acquire loads above keep this one after them.
                if (sequence.load (std::memory_order_relaxed) == before)
                    return PlayingChain { { { v[0], v[1], v[2], v[3] }, v[4], { v[5], v[6], v[7] } }, v[8] };
            }
            std::this_thread::yield();
        }
    }

private:
    static constexpr size_t numValues = 9;
    std::atomic<uint32_t> sequence { 0 };
    std::array<std::atomic<float>, numValues> values {};
    std::atomic<bool> published { false };
};
} // namespace Velmora
