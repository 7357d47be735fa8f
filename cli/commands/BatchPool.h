#pragma once

#include "Progress.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace VelmoraCli
{
/** The -j workers of a batch: each takes the next item and works it into a Result; the caller
    takes the results in the order given, as soon as each is ready, while one progress bar on
    standard error covers the batch. */
template <typename Result>
class BatchPool
{
public:
    /** Works item `index`, storing how far it is (0 to 1) in `fraction` now and then. */
    using Work = std::function<Result (int index, std::atomic<float>& fraction)>;

    BatchPool (int count, int jobs, const juce::String& label, Work w)
        : work (std::move (w)), results ((size_t) count), fractions ((size_t) count),
          bar (label, (juce::int64) count * 1000)
    {
        for (int i = 0; i < juce::jmin (jobs, count); ++i)
            workers.emplace_back ([this] { runWorker(); });
    }

    ~BatchPool()
    {
        next = (int) results.size(); // no new items; the ones under way finish
        for (auto& w : workers)
            w.join();
        bar.finish();
    }

    /** Item `index`'s result, once it is ready; the bar is cleared for what the caller prints. */
    Result take (int index)
    {
        std::unique_lock<std::mutex> g (lock);
        while (! results[(size_t) index].has_value())
        {
            finished.wait_for (g, std::chrono::milliseconds (100));
            double sum = 0.0;
            for (const auto& f : fractions)
                sum += f.load();
            g.unlock();
            bar.update ((juce::int64) (sum * 1000.0));
            g.lock();
        }
        Result r = std::move (*results[(size_t) index]);
        results[(size_t) index].reset();
        g.unlock();
        bar.finish();
        return r;
    }

private:
    void runWorker()
    {
        for (int i; (i = next.fetch_add (1)) < (int) results.size();)
        {
            auto r = work (i, fractions[(size_t) i]);
            fractions[(size_t) i].store (1.0f);
            {
                std::lock_guard<std::mutex> g (lock);
                results[(size_t) i] = std::move (r);
            }
            finished.notify_all();
        }
    }

    Work work;
    std::vector<std::optional<Result>> results;
    std::vector<std::atomic<float>> fractions;
    ProgressBar bar;
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;
};
} // namespace VelmoraCli
