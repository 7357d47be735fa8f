/*
 * Implements the audio-thread side of the feed. reserve() claims room for a whole block, or flags
 * an overflow and claims nothing. The writes fill the two-part region of both rings with mono
 * mixes, and commit() then publishes that region to the reader.
 */
#include "dsp/SpectrumFeed.h"

namespace Velmora
{
SpectrumFeed::Slot SpectrumFeed::reserve (int numSamples) noexcept
{
    if (numSamples <= 0)
        return {};

    Slot slot;
    fifo.prepareToWrite (numSamples, slot.start1, slot.size1, slot.start2, slot.size2);
    // A block that only partly fits is dropped whole and flagged, and drain() then throws away
    // everything that is queued.
    if (slot.size1 + slot.size2 < numSamples)
    {
        overflowed.store (true, std::memory_order_release);
        return {};
    }
    return slot;
}

void SpectrumFeed::write (const Slot& slot, const juce::AudioBuffer<float>& buffer, Ring& ring) noexcept
{
    if (slot.size1 > 0)
        SpectrumAnalyzer::mixToMono (buffer, slot.from, slot.size1, ring.data() + slot.start1);
    if (slot.size2 > 0)
        SpectrumAnalyzer::mixToMono (buffer, slot.from + slot.size1, slot.size2, ring.data() + slot.start2);
}

void SpectrumFeed::discard (int numSamples) noexcept
{
    int start1, size1, start2, size2;
    fifo.prepareToRead (juce::jmax (0, numSamples), start1, size1, start2, size2);
    fifo.finishedRead (size1 + size2);
}

void SpectrumFeed::commit (const Slot& slot) noexcept
{
    if (! slot.isEmpty())
        fifo.finishedWrite (slot.size1 + slot.size2);
}
} // namespace Velmora
