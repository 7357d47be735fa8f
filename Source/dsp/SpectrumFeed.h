#pragma once

#include "dsp/SpectrumAnalyzer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

namespace Velmora
{
/** Carries the mono mixes of each block before and after the chain from the audio thread to
    the message thread, where the spectra are computed. A bounded single-producer,
    single-consumer queue: the audio thread never waits and never allocates; a block that does
    not fit is dropped and flagged, and the reader then drops what it holds, so a stalled
    reader costs frames, never memory or time. */
class SpectrumFeed
{
public:
    /** Eight frames: about 0.34 s at 48 kHz of slack for the reader. */
    static constexpr int capacity = 8 * SpectrumAnalyzer::fftSize;

    /** Where one block goes in the queue; empty when the block is not written. */
    struct Slot
    {
        int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
        int from = 0; // the block's first sample that is written
        bool isEmpty() const noexcept { return size1 + size2 == 0; }
    };

    // Audio thread.
    Slot reserve (int numSamples) noexcept;
    void writeBefore (const Slot& slot, const juce::AudioBuffer<float>& buffer) noexcept
    {
        write (slot, buffer, before);
    }
    void writeAfter (const Slot& slot, const juce::AudioBuffer<float>& buffer) noexcept { write (slot, buffer, after); }
    void commit (const Slot& slot) noexcept;

    // Message thread.
    /** Hands every queued pair of runs to sink (before, after, count), oldest first. Returns
        false, having dropped everything queued, when blocks were lost since the last call. */
    template <typename Sink>
    bool drain (Sink&& sink)
    {
        const bool complete = ! overflowed.exchange (false, std::memory_order_acq_rel);
        int start1, size1, start2, size2;
        fifo.prepareToRead (fifo.getNumReady(), start1, size1, start2, size2);
        if (complete)
        {
            if (size1 > 0)
                sink (before.data() + start1, after.data() + start1, size1);
            if (size2 > 0)
                sink (before.data() + start2, after.data() + start2, size2);
        }
        fifo.finishedRead (size1 + size2);
        return complete;
    }

    /** Samples waiting for the reader. */
    int numQueued() const noexcept { return fifo.getNumReady(); }

    /** Drops the oldest numSamples queued (those from before a restart). */
    void discard (int numSamples) noexcept;

private:
    using Ring = std::array<float, (size_t) capacity + 1>;
    void write (const Slot& slot, const juce::AudioBuffer<float>& buffer, Ring& ring) noexcept;

    juce::AbstractFifo fifo { capacity + 1 }; // one entry always stays free
    Ring before {}, after {};
    std::atomic<bool> overflowed { false };
};
} // namespace Velmora
