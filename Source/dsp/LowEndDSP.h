#pragma once

#include "dsp/ChainDesign.h"
#include "dsp/CorrectionTransition.h"
#include "dsp/LinearRamp.h"
#include "dsp/PlayingChainCell.h"
#include "dsp/SectionDesigner.h"
#include "dsp/StereoBiquad.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>

namespace Velmora
{
/** The sound-shaping chain: per channel a resonance cut, a 250 Hz peak cut and a low
    shelf, then the dry/wet mix and the output gain, all smoothed per sample.

    Audio-thread safe once constructed: process() and reset() never allocate, lock or wait. */
class LowEndDSP
{
public:
    using Settings = ChainSettings;

    LowEndDSP();

    /** Starts every smoother at the given settings, so the chain sounds as set from the first
        sample; only later changes ramp. */
    void prepare (double sampleRate, int numChannels, const Settings& current = {});
    /** Ramps towards target (non-finite values are ignored) while processing in place. */
    void process (juce::AudioBuffer<float>& buffer, const Settings& target) noexcept;
    void reset() noexcept;
    /** Audio has stopped: clears the filters and publishes nothing until the next prepare. */
    void release() noexcept;

    /** Any thread: what the chain played at the end of its last block (from prepare on, the
        values it starts from), or nothing before prepare and after release. */
    std::optional<PlayingChain> playing() const noexcept { return playingCell.read(); }

    /** Coefficients are refreshed every this many samples, counted from each block's start. */
    static constexpr int coefficientInterval = 32;
    /** How long a step of Mud, Tightness, Focus, Mix or Output Gain takes to reach the output. */
    static constexpr double rampSeconds = 0.05;

private:
    void retarget (const Settings& target) noexcept;
    PlayingChain next() noexcept;
    bool moving() const noexcept;
    PlayingChain rampTargets() const noexcept;
    void design (const PlayingChain& at) noexcept;
    using Interval = std::array<float, coefficientInterval>;
    /** Steps mix, gain, mud, tightness and focus to an interval's end, keeping mix and gain at
        each sample after the first. Out of line: inlined, it cost the settled run registers. */
    __attribute__ ((noinline)) void stepLinearRamps (int steps, Interval& mixes, Interval& gainsDb) noexcept;
    void clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept;
    void publishPlaying() noexcept;

    double sampleRate = 44100.0;
    int numChannels = 2;

    LinearRamp mud, tightness, focus, mix, outputGainDb;
    CorrectionTransition correction;
    SectionDesigner designer;
    StereoBiquad sections;

    float lastGainDb = 0.0f;
    float lastGainFactor = 1.0f;

    PlayingChainCell playingCell;
};
} // namespace Velmora
