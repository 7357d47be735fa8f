// Runs a hosted instance the way a host's audio thread does, and measures what came out.
#pragma once

#include "StressSignals.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace velmora_host
{
// Clicks: with a smooth input, the largest sample-to-sample step of the output may be at
// most this many times the input's largest step at full gain, plus a small margin. The
// filters' impulse responses and their 32-sample coefficient steps can legitimately add to
// a step (measured here: at most 1.0x); a gain or mix change that skipped its 50 ms ramp
// adds a step of up to 3.9x the signal's level, far above this bound.
inline constexpr float clickStepRatio = 3.0f;
inline constexpr float clickMargin = 1.0e-3f;

// Output level: |output| may not exceed this many times the input's peak at full gain
// (a filter going unstable grows without bound long before it reaches Inf).
inline constexpr float levelRatio = 6.0f;

// What one stretch of processing looked like.
struct Tally
{
    int64_t blocks = 0, samples = 0;
    int64_t nonFiniteOutputs = 0, subnormalOutputs = 0;
    int64_t nonFiniteAfterRecovery = 0; // in blocks whose input and previous input were finite
    int recoveryBlocksNeeded = 0;       // most blocks after a burst until output was finite
    float peakIn = 0.0f, peakOut = 0.0f;
    float maxStepIn = 0.0f, maxStepOut = 0.0f;

    void add (const Tally& o);

    float stepBound() const { return clickStepRatio * maxChainGain * maxStepIn + clickMargin; }
    bool clickFree() const { return maxStepOut <= stepBound(); }
    // The filters still ring with what came before, hence the earlier input's peak.
    bool levelBounded (float earlierPeakIn = 0.0f) const
    {
        return peakOut <= levelRatio * maxChainGain * juce::jmax (peakIn, earlierPeakIn) + 1.0e-3f;
    }
};

//==============================================================================
// Drives one instance block by block on the calling thread, keeping the input for the
// checks. Buffers are sized once per prepare, never inside the audio callback.
class Player
{
public:
    Player (juce::AudioPluginInstance& p, juce::Array<juce::AudioProcessorParameter*> params)
        : plugin (p), automation (std::move (params))
    {
    }

    void prepare (double rate, int maximumBlockSize);
    void release();

    // blockSize 0: changing sizes. At least three blocks, however short `seconds` is.
    Tally run (Input kind, int blockSize, double seconds, bool automate, juce::Random& sizes);
    void processBlock (Input kind, int n, bool automate, Tally& tally);

private:
    struct Finite
    {
        bool input = true, output = true;
    };

    int nextChangingSize (juce::Random& sizes) const;
    Finite measure (int n, Tally& tally);
    void trackRecovery (int n, Finite finite, Tally& tally);

    juce::AudioPluginInstance& plugin;
    Automation automation;
    juce::AudioBuffer<float> input, io;
    juce::MidiBuffer midi;
    std::unique_ptr<Generator> generator;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    bool prepared = false, haveLast = false;
    float lastIn[2] {}, lastOut[2] {};
    int blocksSinceBurst = -1;
};

//==============================================================================
// Processes one instance on its own thread until stopped, as a host's audio thread does
// while its message thread opens editors and saves or restores state.
class AudioThread
{
public:
    AudioThread (juce::AudioPluginInstance& p, juce::Array<juce::AudioProcessorParameter*> params, bool automate)
        : player (p, std::move (params)), automating (automate)
    {
    }

    ~AudioThread() { stop(); }

    void start (double rate, int blockSize);
    void stop();

    int64_t getBlocks() const { return blocks.load(); }
    bool waitForBlocks (int64_t count, int timeoutMs = 10000) const;
    Tally getTally();

    void release() { player.release(); }

private:
    Player player;
    bool automating;
    std::thread thread;
    std::atomic<bool> stopping { false };
    std::atomic<int64_t> blocks { 0 };
    std::mutex tallyMutex;
    Tally tally;
};
} // namespace velmora_host
