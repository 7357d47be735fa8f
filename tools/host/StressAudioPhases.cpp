// The stress run's phases on the audio itself: every rate and block size, hostile input,
// and many instances at once.

#include "StressPlayer.h"
#include "StressRun.h"

#include <cmath>
#include <cstdio>
#include <ctime>
#include <unistd.h>

namespace velmora_host
{
namespace
{
// Each rate is played with every fixed block size, and then once with changing sizes.
constexpr double sampleRates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
// From a single sample up to 16384, and each size is prepared as its own maximum.
constexpr int fixedBlockSizes[] = { 1, 16, 64, 512, 4096, 8192, 16384 };
// The size prepared for when block sizes change, which the loops below mark with a block size of
// 0.
constexpr int changingBlockMaximum = 8192;

// CLOCK_THREAD_CPUTIME_ID counts only the calling thread, so time spent by the other worker, or
// waiting, is left out.
double threadCpuSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

// The second field of /proc/self/statm is the number of resident pages. An unreadable file gives 0
// MB.
double residentMegabytes()
{
    long pages = 0, resident = 0;

    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (f);
    }

    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

juce::String blockSizeName (int size)
{
    return size > 0 ? juce::String (size) : juce::String ("changing");
}

// Each failed bound becomes one line that names the block size, so a single check can report all
// of them.
juce::StringArray problemsIn (const Tally& tally, const juce::String& where)
{
    juce::StringArray problems;

    if (tally.nonFiniteOutputs > 0)
        problems.add (where + ": " + juce::String (tally.nonFiniteOutputs) + " non-finite samples");
    if (tally.subnormalOutputs > 0)
        problems.add (where + ": " + juce::String (tally.subnormalOutputs) + " subnormal samples");
    if (! tally.clickFree())
        problems.add (where + ": output step " + juce::String (tally.maxStepOut, 5) + " > bound "
                      + juce::String (tally.stepBound(), 5) + " (input step " + juce::String (tally.maxStepIn, 5)
                      + ")");
    if (! tally.levelBounded())
        problems.add (where + ": output peak " + juce::String (tally.peakOut, 3));

    return problems;
}

// Bursts of NaN or Inf may make the output non-finite, but only until one block after them;
// anything else has to stay finite and bounded throughout.
void checkHostileTally (Checker& checker, const juce::String& name, const Tally& tally, bool bursts, float earlierPeak)
{
    if (bursts)
    {
        checker.check (tally.nonFiniteAfterRecovery == 0,
                       name + "output finite again within one block of finite input (blocks needed: "
                           + juce::String (tally.recoveryBlocksNeeded) + "; "
                           + juce::String (tally.nonFiniteAfterRecovery) + " later non-finite blocks, "
                           + juce::String (tally.blocks) + " blocks)");
    }
    else
    {
        // levelBounded is given the previous input's peak, so this bound takes that peak into
        // account as well as the current one.
        checker.check (tally.nonFiniteOutputs == 0 && tally.levelBounded (earlierPeak),
                       name + "output finite and bounded (peak " + juce::String (tally.peakOut, 3) + " for input peak "
                           + juce::String (tally.peakIn, 3) + ", " + juce::String (tally.nonFiniteOutputs)
                           + " non-finite)");
    }

    checker.check (tally.subnormalOutputs == 0,
                   name + "no subnormal output (" + juce::String (tally.subnormalOutputs) + ")");
}

// What a set of instances played together came to.
struct SharedLoad
{
    // The tallies of all instances, merged.
    Tally all;
    double cpuMean = 0.0, cpuMax = 0.0; // seconds of thread CPU time per instance
    double wall = 0.0;
};

// Each thread takes every other instance, block by block, as a host's worker threads
// share the tracks of one audio cycle.
SharedLoad playTogether (std::vector<std::unique_ptr<Player>>& players, int blocksEach, int blockSize, int numThreads)
{
    // cpu and tallies hold one entry per instance, and each instance belongs to exactly one
    // thread, so no two threads write the same element.
    const auto count = (int) players.size();
    std::vector<double> cpu ((size_t) count, 0.0);
    std::vector<Tally> tallies ((size_t) count);
    const auto started = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;

    for (int t = 0; t < numThreads; ++t)
    {
        threads.emplace_back (
            [&, t]
            {
                for (int b = 0; b < blocksEach; ++b)
                {
                    // With 16 instances and 2 threads, thread 0 plays 0, 2, ..., 14 and thread 1
                    // plays 1, 3, ..., 15, each once per block index.
                    for (int i = t; i < count; i += numThreads)
                    {
                        const auto before = threadCpuSeconds();
                        // The flag is true on every 16th block: blocks 0, 16, 32 and so on.
                        players[(size_t) i]->processBlock (Input::smooth, blockSize, b % 16 == 0, tallies[(size_t) i]);
                        cpu[(size_t) i] += threadCpuSeconds() - before;
                    }
                }
            });
    }

    for (auto& thread : threads)
        thread.join();

    SharedLoad load;
    load.wall = secondsSince (started);
    double cpuTotal = 0.0;

    for (int i = 0; i < count; ++i)
    {
        load.all.add (tallies[(size_t) i]);
        cpuTotal += cpu[(size_t) i];
        load.cpuMax = juce::jmax (load.cpuMax, cpu[(size_t) i]);
    }

    // The mean and the largest value are taken over instances, not threads.
    load.cpuMean = cpuTotal / count;
    return load;
}
} // namespace

void StressRun::checkRatesAndBlockSizes (juce::AudioPluginInstance& instance)
{
    Player player (instance, five);
    // A fixed seed keeps the changing block sizes the same from run to run.
    juce::Random sizes (11);
    float worstStepRatio = 0.0f;

    for (auto rate : sampleRates)
    {
        Tally all;
        juce::StringArray problems;

        // Runs one step past the array. The extra index gives a block size of 0, meaning changing
        // sizes up to changingBlockMaximum.
        for (int sizeIndex = 0; sizeIndex <= (int) std::size (fixedBlockSizes); ++sizeIndex)
        {
            const auto blockSize = sizeIndex < (int) std::size (fixedBlockSizes) ? fixedBlockSizes[sizeIndex] : 0;
            player.prepare (rate, blockSize > 0 ? blockSize : changingBlockMaximum);
            const auto tally = player.run (Input::smooth, blockSize, 0.3, true, sizes);
            all.add (tally);
            problems.addArray (problemsIn (tally, blockSizeName (blockSize)));

            // For example, an output step of 0.02 against an input step of 0.01, with a chain gain
            // of 4, gives 0.5. An input with no step leaves the ratio untouched.
            if (tally.maxStepIn > 0.0f)
                worstStepRatio = juce::jmax (worstStepRatio, tally.maxStepOut / (maxChainGain * tally.maxStepIn));
        }

        checker.check (
            problems.isEmpty(),
            juce::String (rate, 0) + " Hz, blocks 1 to 16384 and changing, automated every block: "
                + "finite, no subnormals, no clicks (" + juce::String (all.blocks) + " blocks, largest step "
                + juce::String (all.maxStepOut, 5) + " vs input " + juce::String (all.maxStepIn, 5) + ")"
                + (problems.isEmpty() ? juce::String() : "\n        " + problems.joinIntoString ("\n        ")));
    }

    Checker::note ("largest output step / (full gain x input step): " + juce::String (worstStepRatio, 3) + " (bound "
                   + juce::String (clickStepRatio, 1) + ")");
    player.release();
}

//==============================================================================
void StressRun::checkHostileInput (juce::AudioPluginInstance& instance)
{
    struct Setting
    {
        double rate;
        int blockSize; // 0: changing
        int maxBlock;
    };

    // The second setting changes the block size, up to 2048. The third processes one sample at a
    // time.
    const Setting settings[] = { { 44100.0, 512, 512 }, { 96000.0, 0, 2048 }, { 48000.0, 1, 1 } };
    // Smooth input follows each burst kind, so the check on it shows whether the plug-in came back
    // to finite, bounded output.
    const Input inputs[] = { Input::silence,  Input::square, Input::dc,       Input::loudNoise, Input::denormals,
                             Input::nanBurst, Input::smooth, Input::infBurst, Input::smooth };
    Player player (instance, five);
    juce::Random sizes (5);

    for (const auto& setting : settings)
    {
        player.prepare (setting.rate, setting.maxBlock);
        float earlierPeak = 0.0f;
        const auto where = juce::String (setting.rate, 0) + " Hz, blocks " + blockSizeName (setting.blockSize);

        for (auto input : inputs)
        {
            const auto bursts = input == Input::nanBurst || input == Input::infBurst;
            Tally tally;

            // Bursts alternate with clean blocks so the recovery is seen many times.
            for (int round = 0; round < (bursts ? 8 : 1); ++round)
            {
                // Each burst run is followed by a short smooth run, eight times, and both go into
                // one tally.
                tally.add (player.run (input, setting.blockSize, bursts ? 0.0 : 0.1, true, sizes));

                if (bursts)
                    tally.add (player.run (Input::smooth, setting.blockSize, 0.01, true, sizes));
            }

            checkHostileTally (checker, where + ", " + inputName (input) + ": ", tally, bursts, earlierPeak);
            // The next input is judged against this input's peak.
            earlierPeak = tally.peakIn;
        }
    }

    player.release();
}

//==============================================================================
void StressRun::checkManyInstances()
{
    constexpr int count = 16;
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    constexpr double seconds = 2.0;
    constexpr int numThreads = 2;

    // Runs the message loop for 50 ms before the first memory reading.
    pumpMessages (50);
    const auto rssStart = residentMegabytes();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<std::unique_ptr<Player>> players;

    for (int i = 0; i < count; ++i)
    {
        // Only a failure is reported, so 16 successes add no lines. If one fails, the phase stops
        // and the instances made so far are destroyed with their vectors.
        auto instance = locator.createInstance (rate, blockSize, checker, false);

        if (instance == nullptr)
            return;

        // The Player is built on *instance before the move. Moving the unique_ptr does not move
        // the instance, so the instance stays where the Player found it.
        players.push_back (std::make_unique<Player> (*instance, locator.findParameters (*instance)));
        players.back()->prepare (rate, blockSize);
        instances.push_back (std::move (instance));
    }

    const auto rssPrepared = residentMegabytes();
    // At 48000 Hz with 512-sample blocks, ceil(187.5) gives 188 blocks each: 96256 samples, or
    // about 2.005 s.
    const auto blocksEach = (int) std::ceil (seconds * rate / blockSize);
    const auto load = playTogether (players, blocksEach, blockSize, numThreads);
    const auto rssPlayed = residentMegabytes();
    const auto& all = load.all;

    const auto audioSeconds = blocksEach * blockSize / rate;
    // Also requires every instance to have played every block: 16 times 188 is 3008.
    checker.check (all.nonFiniteOutputs == 0 && all.subnormalOutputs == 0 && all.blocks == (int64_t) count * blocksEach,
                   juce::String (count) + " instances processed " + juce::String (audioSeconds, 2)
                       + " s of audio each on " + juce::String (numThreads) + " threads, finite ("
                       + juce::String (all.blocks) + " blocks)");

    // Growth is measured from the reading taken before any instance was created, and divided
    // evenly among the instances.
    Checker::note ("memory: " + juce::String (rssStart, 1) + " MB before, +"
                   + juce::String ((rssPrepared - rssStart) / count, 1) + " MB resident per instance once prepared, +"
                   + juce::String ((rssPlayed - rssStart) / count, 1) + " MB per instance after playing ("
                   + juce::String (rssPlayed, 1) + " MB in all)");
    // Percent of one core is CPU seconds per second of audio. Nanoseconds per frame divides the
    // same CPU time by 188 × 512 = 96256 frames.
    Checker::note ("CPU per instance at " + juce::String (rate, 0) + " Hz / " + juce::String (blockSize) + ": mean "
                   + juce::String (100.0 * load.cpuMean / audioSeconds, 2) + " % of one core ("
                   + juce::String (1.0e9 * load.cpuMean / (audioSeconds * rate), 0) + " ns per stereo frame), largest "
                   + juce::String (100.0 * load.cpuMax / audioSeconds, 2) + " %; all " + juce::String (count) + " took "
                   + juce::String (load.wall, 2) + " s of wall time for " + juce::String (audioSeconds, 2)
                   + " s of audio");

    for (auto& player : players)
        player->release();

    // Players are destroyed before the instances they were built on. The message loop then runs
    // once more.
    players.clear();
    instances.clear();
    pumpMessages (50);
}
} // namespace velmora_host
