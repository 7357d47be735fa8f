/*
 * Drives a plug-in instance through prepare, release and block processing, feeding it generated
 * stereo input, optionally applying automation, and measuring each block into a Tally. The Tally
 * records peaks, the largest sample-to-sample steps, non-finite and subnormal outputs, and how
 * long output stays non-finite once non-finite input ends. prepare must come before run or
 * processBlock, because it sizes the buffers and creates the generator. AudioThread puts one
 * Player on a background thread that processes fixed-size blocks until stopped. It merges each
 * block's Tally under a mutex and counts blocks atomically, so the message thread can wait for
 * progress and read the totals.
 */
#include "StressPlayer.h"

#include "AudioThreadAllocations.h"
#include "HostSupport.h"

#include <chrono>
#include <cmath>

namespace velmora_host
{
void Tally::add (const Tally& o)
{
    // Counts are summed and extremes take the maximum, so merging per-block tallies gives the
    // totals for a whole run.
    blocks += o.blocks;
    samples += o.samples;
    nonFiniteOutputs += o.nonFiniteOutputs;
    subnormalOutputs += o.subnormalOutputs;
    nonFiniteAfterRecovery += o.nonFiniteAfterRecovery;
    recoveryBlocksNeeded = juce::jmax (recoveryBlocksNeeded, o.recoveryBlocksNeeded);
    peakIn = juce::jmax (peakIn, o.peakIn);
    peakOut = juce::jmax (peakOut, o.peakOut);
    maxStepIn = juce::jmax (maxStepIn, o.maxStepIn);
    maxStepOut = juce::jmax (maxStepOut, o.maxStepOut);
}

//==============================================================================
void Player::prepare (double rate, int maximumBlockSize)
{
    // Resources are released only if a previous prepare happened, so every prepare after the first
    // is a full release-and-prepare cycle.
    if (prepared)
        plugin.releaseResources();

    sampleRate = rate;
    maxBlock = maximumBlockSize;
    plugin.setRateAndBufferSizeDetails (rate, maximumBlockSize);
    plugin.prepareToPlay (rate, maximumBlockSize);
    prepared = true;
    input.setSize (2, maximumBlockSize);
    io.setSize (2, maximumBlockSize);
    generator = std::make_unique<Generator> (rate, (int) rate + maximumBlockSize);
    // Continuity is reset here: no step is measured across the boundary into the first new block,
    // and -1 means no burst is pending.
    haveLast = false;
    blocksSinceBurst = -1;
}

void Player::release()
{
    if (prepared)
        plugin.releaseResources();

    prepared = false;
}

Tally Player::run (Input kind, int blockSize, double seconds, bool automate, juce::Random& sizes)
{
    Tally tally;
    // The target is the larger of seconds × rate and three blocks. The loop also requires three
    // blocks, so a call with seconds 0 and blockSize 0 still processes three blocks of changing
    // size.
    const auto wanted = juce::jmax ((int64_t) (seconds * sampleRate), (int64_t) (blockSize > 0 ? 3 * blockSize : 0));

    while (tally.samples < wanted || tally.blocks < 3)
    {
        const auto n = blockSize > 0 ? blockSize : nextChangingSize (sizes);
        processBlock (kind, n, automate, tally);
    }

    return tally;
}

void Player::processBlock (Input kind, int n, bool automate, Tally& tally)
{
    jassert (n <= maxBlock);
    generator->fill (input, n, kind);
    // The buffer is shrunk to n samples without reallocating. The input is kept separately so
    // measure can compare it with the output after in-place processing.
    io.setSize (2, n, false, false, true);

    for (int ch = 0; ch < 2; ++ch)
        io.copyFrom (ch, 0, input, ch, 0, n);

    if (automate)
        automation.apply();

    {
        // The instance's callback lock is held during processing, as a host holds it during its
        // audio callback.
        const juce::ScopedLock callbackLock (plugin.getCallbackLock());
        const AudioCallbackScope scope;
        plugin.processBlock (io, midi);
    }

    trackRecovery (n, measure (n, tally), tally);
    tally.blocks++;
    tally.samples += n;
}

int Player::nextChangingSize (juce::Random& sizes) const
{
    // The split is: 2% zero-length blocks, 33% of 1 to 32 samples, and 40% up to a quarter of
    // maxBlock. The remaining 25% fall near the maximum; with maxBlock 512 that is 448 to 512.
    const auto r = sizes.nextInt (100);

    if (r < 2)
        return 0;
    if (r < 35)
        return 1 + sizes.nextInt (32);
    if (r < 75)
        return 1 + sizes.nextInt (juce::jmax (1, maxBlock / 4));

    return maxBlock - sizes.nextInt (maxBlock / 8 + 1);
}

// Peaks, steps and non-finite or subnormal samples of the block just processed; steps
// across the block boundary count too.
Player::Finite Player::measure (int n, Tally& tally)
{
    Finite finite;

    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* in = input.getReadPointer (ch);
        const auto* out = io.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
        {
            const auto x = in[i], y = out[i];
            // The input flag stays true only if every input sample on both channels is finite.
            finite.input = finite.input && std::isfinite (x);

            if (std::isfinite (x))
                tally.peakIn = juce::jmax (tally.peakIn, std::abs (x));

            if (! std::isfinite (y))
            {
                finite.output = false;
                ++tally.nonFiniteOutputs;
                // A non-finite output sample is counted, and is then left out of the subnormal,
                // peak and step measures.
                continue;
            }

            if (std::fpclassify (y) == FP_SUBNORMAL)
                ++tally.subnormalOutputs;

            tally.peakOut = juce::jmax (tally.peakOut, std::abs (y));

            // At the start of a block, the previous samples are the last ones of the prior block
            // for the same channel. They are used only when haveLast is set.
            const auto previousIn = i > 0 ? in[i - 1] : lastIn[ch];
            const auto previousOut = i > 0 ? out[i - 1] : lastOut[ch];

            if ((i > 0 || haveLast) && std::isfinite (previousIn) && std::isfinite (x) && std::isfinite (previousOut))
            {
                tally.maxStepIn = juce::jmax (tally.maxStepIn, std::abs (x - previousIn));
                tally.maxStepOut = juce::jmax (tally.maxStepOut, std::abs (y - previousOut));
            }
        }

        if (n > 0)
        {
            lastIn[ch] = in[n - 1];
            lastOut[ch] = out[n - 1];
        }
    }

    if (n > 0)
        haveLast = true;

    return finite;
}

// Output may be non-finite only while the input is, and must be finite again by the end
// of the first block after a burst.
void Player::trackRecovery (int n, Finite finite, Tally& tally)
{
    // Non-finite input starts the count at 0, or restarts it. A clean first block after the burst
    // records 0 blocks needed. If that first block is non-finite but the second is clean, 1 is
    // recorded. Non-finite output from the second block on counts as a failure.
    if (! finite.input)
    {
        blocksSinceBurst = 0;
    }
    else if (blocksSinceBurst >= 0 && n > 0)
    {
        ++blocksSinceBurst;

        if (finite.output)
        {
            tally.recoveryBlocksNeeded = juce::jmax (tally.recoveryBlocksNeeded, blocksSinceBurst - 1);
            blocksSinceBurst = -1;
        }
        else if (blocksSinceBurst > 1)
        {
            ++tally.nonFiniteAfterRecovery;
        }
    }
    else if (! finite.output)
    {
        ++tally.nonFiniteAfterRecovery;
    }
}

//==============================================================================
void AudioThread::start (double rate, int blockSize)
{
    player.prepare (rate, blockSize);
    thread = std::thread (
        [this, blockSize]
        {
            while (! stopping.load())
            {
                Tally block;
                // The Player is used from this thread until stop joins it. Each block gets its own
                // Tally, which is merged under the mutex so getTally can read it from another
                // thread.
                player.processBlock (Input::smooth, blockSize, automating, block);
                {
                    const std::lock_guard<std::mutex> lock (tallyMutex);
                    tally.add (block);
                }
                // The count rises only after the merge, so a waiter that sees the new count also
                // sees that block in the tally.
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });
}

void AudioThread::stop()
{
    // The loop finishes its current block before it exits. The Player stays prepared, and release
    // is a separate call.
    stopping = true;

    if (thread.joinable())
        thread.join();
}

bool AudioThread::waitForBlocks (int64_t count, int timeoutMs) const
{
    // The wait is for count more blocks than now. The timeout adds 5 ms per pump, so time spent
    // handling messages is not counted.
    const auto target = blocks.load() + count;

    for (int waited = 0; blocks.load() < target; waited += 5)
    {
        if (waited > timeoutMs)
            return false;

        pumpMessages (5);
    }

    return true;
}

Tally AudioThread::getTally()
{
    const std::lock_guard<std::mutex> lock (tallyMutex);
    return tally;
}
} // namespace velmora_host
