#pragma once

#include "dsp/ChainDesign.h"
#include "dsp/LinearRamp.h"
#include "dsp/ParameterMapping.h"
#include "dsp/PlayingChainCell.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace Velmora
{
/** Ramps in equal ratios per sample, so a frequency moves straight in log frequency; the
    length is given with each new target. A value that is not positive is taken at once. */
class LogRamp
{
public:
    void setCurrentAndTargetValue (float value) noexcept;
    void setTargetValue (float value, int numSteps) noexcept;
    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;
        --countdown;
        current = countdown > 0 ? current * ratio : (double) target;
        return (float) current;
    }

    /** The same as numSteps calls of getNextValue(). */
    void advance (int numSteps) noexcept
    {
        const int multiplying = std::max (0, std::min (numSteps, countdown - 1));
        double value = current;
        for (int i = 0; i < multiplying; ++i)
            value *= ratio;
        current = value;
        countdown -= multiplying;
        if (numSteps > multiplying && countdown > 0)
            setCurrentAndTargetValue (target);
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return (float) current; }
    float getTargetValue() const noexcept { return target; }

private:
    // Double, so the product of a few thousand steps still lands on the target.
    double current = 0.0, ratio = 1.0;
    float target = 0.0f;
    int countdown = 0;
};

/** The sound-shaping chain: per channel a resonance cut, a 250 Hz peak cut and a low
    shelf, then the dry/wet mix and the output gain, all smoothed per sample.

    Audio-thread safe once constructed: process() and reset() never allocate, lock or wait. */
class LowEndDSP
{
public:
    /** Each section's design; the sections run from the lanes below, not from these. */
    struct ChannelFilters
    {
        juce::dsp::IIR::Filter<float> mudFilter, shelfFilter, resonanceFilter;
    };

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

    std::array<ChannelFilters, 2> channels;

    using Smoother = LinearRamp;
    Smoother mudSmoothed, tightnessSmoothed, focusSmoothed, mixSmoothed, outputGainSmoothed, correctionGainSmoothed,
        correctionQSmoothed;

    // A correction never sweeps: it fades in at its own frequency and Q, fades out before they
    // go back to neutral, and only a move between two cuts ramps the frequency (in log
    // frequency, 100 ms). The shelf corner that follows it has its own ramp, in log frequency
    // too, as long as the change it follows.
    LogRamp correctionHzSmoothed, shelfCornerSmoothed;

    double sampleRate = 44100.0;
    int numChannels = 2;

private:
    struct Smoothed
    {
        float mud, tightness, focus, mix, gainDb, hz, correctionDb, q, shelfCornerHz;
    };

    void retargetCorrection (const mapping::ResonanceCorrection& target) noexcept;
    void finishFadeOut() noexcept;

    Smoothed nextSmoothed() noexcept;
    bool anySmoothing() const noexcept;
    Smoothed currentTargets() const noexcept;
    void updateCoefficients (const Smoothed& v) noexcept;
    void setFlatCoefficients();
    void clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept;
    void clearHistory (size_t section, size_t channel) noexcept;
    void publishPlaying() noexcept;

    // The smoothed values each section's coefficients were last designed from; a section
    // whose inputs did not move keeps its coefficients (the makers would return the same).
    std::array<float, 2> mudDesignedFrom {};
    std::array<float, 2> shelfDesignedFrom {};
    std::array<float, 3> resonanceDesignedFrom {};
    chain::AngleCache mudAngle, shelfAngle, resonanceAngle;

    // The correction the ramps are heading for; while fadingOut, its frequency and Q wait until
    // the gain has reached 0 dB.
    mapping::ResonanceCorrection correctionTarget = mapping::neutralCorrection;
    bool fadingOut = false;
    int frequencyRampSteps = 0, gainRampSteps = 0;

    float lastGainDb = 0.0f;
    float lastGainFactor = 1.0f;

    // What the run loops read: the normalised coefficients the filters above hold and the
    // sections' histories, laid out for the stereo loop, which runs the resonance and mud
    // sections in the four lanes of one vector (resonance left, right, mud left, right) and
    // the shelf in the first two lanes of another. laneOf() says where a value lives.
    struct alignas (16) LaneGroup
    {
        std::array<std::array<float, 4>, 5> coefficients {};
        std::array<std::array<float, 4>, 2> history {};
    };
    std::array<LaneGroup, 2> groups {};

    static constexpr size_t resonanceSection = 0, mudSection = 1, shelfSection = 2;
    static std::pair<size_t, size_t> laneOf (size_t section, size_t channel) noexcept
    {
        return { section == shelfSection ? 1u : 0u, (section == mudSection ? 2u : 0u) + channel };
    }

    void setDesign (size_t section, const chain::Design& values) noexcept;
    template <typename ValuesAt>
    void run (int numChannelsToRun, const std::array<float*, 2>& data, int from, int to, ValuesAt valuesAt,
              std::array<std::array<float, 3>, 2>& lastOutputs) noexcept;

    PlayingChainCell playingCell;
};
} // namespace Velmora
