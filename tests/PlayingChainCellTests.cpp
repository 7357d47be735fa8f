#include "dsp/PlayingChainCell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using Velmora::PlayingChain;
using Velmora::PlayingChainCell;

namespace
{
// Every value of one write follows from its count (exact in float), each in its own way, so a
// read that mixes two writes cannot pass for one.
PlayingChain written (int count)
{
    const auto c = (float) count;
    return { { c, c + 0.5f, c + 0.25f, -c, c * 2.0f, { c + 20.0f, -c - 0.5f, c * 0.5f } }, c + 40.0f };
}

// The count of the write a read is, or -1 if no write was ever that.
int identify (const PlayingChain& p)
{
    const int count = (int) p.settings.mud;
    const auto w = written (count);
    const auto& a = w.settings;
    const auto& b = p.settings;
    const std::equal_to<float> same;
    const bool whole = same (a.mud, b.mud) && same (a.tightness, b.tightness) && same (a.focus, b.focus)
                    && same (a.mix, b.mix) && same (a.outputGainDb, b.outputGainDb)
                    && same (a.correction.hz, b.correction.hz) && same (a.correction.gainDb, b.correction.gainDb)
                    && same (a.correction.q, b.correction.q) && same (w.shelfCornerHz, p.shelfCornerHz);
    return whole ? count : -1;
}
} // namespace

TEST (PlayingChainCell, ReaderSeesNothingOrWholeBlocksInOrder)
{
    PlayingChainCell cell;
    EXPECT_FALSE (cell.read().has_value()) << "nothing published yet";

    // The writer publishes as blocks would, until the reader is done (or the counts would
    // outgrow float's exact integers). Under ThreadSanitizer (the tsan preset) this also shows
    // the hand-over is race-free.
    constexpr int mostWrites = 1 << 20;
    cell.publish (written (0));
    std::atomic<bool> readerDone { false }, writerDone { false };
    std::atomic<int> lastWritten { 0 }, pause { 0 };
    std::thread writer (
        [&]
        {
            for (int count = 1; count <= mostWrites && ! readerDone.load(); ++count)
            {
                cell.publish (written (count));
                lastWritten = count;
                // Back-to-back writes would leave the reader hardly a moment between them.
                for (int spin = 0; spin < 100; ++spin)
                    pause.fetch_add (1, std::memory_order_relaxed);
            }
            writerDone = true;
        });

    while (lastWritten.load() == 0)
        std::this_thread::yield();
    int reads = 0, mixed = 0, backwards = 0, newest = 0, distinct = 0;
    for (; (reads < 200000 || distinct < 1000) && ! writerDone.load(); ++reads)
    {
        const auto p = cell.read();
        ASSERT_TRUE (p.has_value());
        const int count = identify (*p);
        if (count < 0)
            ++mixed;
        else if (count < newest)
            ++backwards;
        else if (count > newest)
        {
            ++distinct;
            newest = count;
        }
    }
    readerDone = true;
    writer.join();

    EXPECT_EQ (mixed, 0) << "of " << reads << " reads";
    EXPECT_EQ (backwards, 0);
    EXPECT_GT (distinct, 10) << "the reads overlapped the writes";
    EXPECT_EQ (identify (*cell.read()), lastWritten.load()) << "the last write is what stays";

    cell.withdraw();
    EXPECT_FALSE (cell.read().has_value()) << "withdrawn: nothing plays";
    cell.publish (written (7));
    EXPECT_EQ (identify (*cell.read()), 7);
}
