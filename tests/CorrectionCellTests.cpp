#include "dsp/CorrectionCell.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using Velmora::CorrectionCell;
using Velmora::mapping::ResonanceCorrection;

namespace
{
// Each write is known by its frequency (writer and count, exact in float); its gain and Q
// follow from the frequency, so a read that mixes two writes cannot pass for one.
ResonanceCorrection written (int writer, int count)
{
    const float hz = 20.0f + (float) count + (writer == 0 ? 0.25f : 0.5f);
    return { hz, -hz / 1024.0f, hz / 4096.0f };
}

struct Seen
{
    int writer = -1, count = -1;
};

// Which write a read value is, or writer -1 if no write was ever that.
Seen identify (const ResonanceCorrection& c)
{
    const std::equal_to<float> same;
    for (int writer = 0; writer < 2; ++writer)
    {
        const int count = (int) (c.hz - 20.0f);
        const auto w = written (writer, count);
        if (same (w.hz, c.hz) && same (w.gainDb, c.gainDb) && same (w.q, c.q))
            return { writer, count };
    }
    return {};
}
} // namespace

TEST (CorrectionCell, ReadersOnlyEverSeeWholeWritesFromTwoWritingThreads)
{
    // Under ThreadSanitizer (the tsan preset) this also shows the hand-over is race-free.
    constexpr int readsEach = 200000, writesAtLeast = 20000;
    CorrectionCell cell (written (0, 0));
    std::atomic<int> started { 0 }, readersDone { 0 }, pause { 0 };
    std::array<std::atomic<int>, 2> lastWritten { 0, 0 };
    const auto startTogether = [&started]
    {
        started.fetch_add (1);
        while (started.load() < 4)
            std::this_thread::yield();
    };
    const auto writersBusy = [&lastWritten]
    { return lastWritten[0].load() < writesAtLeast || lastWritten[1].load() < writesAtLeast; };

    struct Reader
    {
        int mixed = 0, backwards = 0, taken = 0, kept = 0;
        std::array<int, 2> newest { -1, -1 };

        void check (const ResonanceCorrection& c)
        {
            const auto seen = identify (c);
            if (seen.writer < 0)
            {
                ++mixed;
                return;
            }
            // Each writer counts up, so a reader never sees one of its older writes after a newer.
            auto& newestOfWriter = newest[(size_t) seen.writer];
            if (seen.count < newestOfWriter)
                ++backwards;
            newestOfWriter = std::max (newestOfWriter, seen.count);
        }
    };
    Reader audio, other;

    std::vector<std::thread> threads;
    for (int writer = 0; writer < 2; ++writer)
        threads.emplace_back (
            [&, writer]
            {
                startTogether();
                for (int count = 1; readersDone.load() < 2; ++count)
                {
                    cell.write (written (writer, count));
                    lastWritten[(size_t) writer] = count;
                    // Back-to-back writes would leave readers hardly a moment between them.
                    for (int spin = 0; spin < 200; ++spin)
                        pause.fetch_add (1, std::memory_order_relaxed);
                }
            });
    threads.emplace_back (
        [&]
        {
            // As the audio thread reads: never waits, keeps its last value through a write.
            auto last = written (0, 0);
            startTogether();
            for (int i = 0; i < readsEach || writersBusy(); ++i)
            {
                if (cell.tryRead (last))
                    ++audio.taken;
                else
                    ++audio.kept;
                audio.check (last);
            }
            readersDone.fetch_add (1);
        });
    threads.emplace_back (
        [&]
        {
            startTogether();
            for (int i = 0; i < readsEach / 10 || writersBusy(); ++i)
            {
                other.check (cell.read());
                ++other.taken;
            }
            readersDone.fetch_add (1);
        });
    for (auto& t : threads)
        t.join();

    for (const auto* r : { &audio, &other })
    {
        EXPECT_EQ (r->mixed, 0) << "of " << r->taken << " reads";
        EXPECT_EQ (r->backwards, 0);
    }
    // The reads overlapped the writes.
    EXPECT_GT (audio.newest[0] + audio.newest[1], 100) << audio.kept << " reads met a write under way";

    // Once the writers are done, the last write is what every reader gets.
    ResonanceCorrection last;
    ASSERT_TRUE (cell.tryRead (last));
    const auto seen = identify (last);
    ASSERT_GE (seen.writer, 0);
    EXPECT_EQ (seen.count, lastWritten[(size_t) seen.writer].load());
    const auto viaRead = identify (cell.read());
    EXPECT_EQ (viaRead.writer, seen.writer);
    EXPECT_EQ (viaRead.count, seen.count);
}
