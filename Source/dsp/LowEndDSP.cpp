#include "dsp/LowEndDSP.h"

#include "dsp/ChainDesign.h"
#include "dsp/ParameterMapping.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>

namespace Velmora
{
namespace
{
float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

bool isFinite (const mapping::ResonanceCorrection& c) noexcept
{
    return std::isfinite (c.hz) && std::isfinite (c.gainDb) && std::isfinite (c.q);
}

bool same (const mapping::ResonanceCorrection& a, const mapping::ResonanceCorrection& b) noexcept
{
    const std::equal_to<float> equal; // exact on purpose: any new value is a new correction
    return equal (a.hz, b.hz) && equal (a.gainDb, b.gainDb) && equal (a.q, b.q);
}

void retarget (LowEndDSP::Smoother& smoother, float value) noexcept
{
    // A non-finite target would poison the ramp for good; keep heading where we were going.
    if (std::isfinite (value))
        smoother.setTargetValue (value);
}

// Writes into the filter's own coefficient object, which the constructor made second order:
// this never allocates and never changes the order (no history reallocation).
void hold (juce::dsp::IIR::Filter<float>& filter, const chain::Normalised& values) noexcept
{
    auto& held = filter.coefficients->coefficients;
    jassert ((size_t) held.size() == values.size());
    std::copy (values.begin(), values.end(), held.begin());
}

template <size_t N>
void markUndesigned (std::array<float, N>& designedFrom) noexcept
{
    designedFrom.fill (std::numeric_limits<float>::quiet_NaN());
}

// One second-order section in locals, computed with the operations of
// juce::dsp::IIR::Filter<float>::processSample in the same order (bit-identical output).
struct Section
{
    float c0 = 0, c1 = 0, c2 = 0, c3 = 0, c4 = 0, s1 = 0, s2 = 0;

    float tick (float x) noexcept
    {
        const float y = (c0 * x) + s1;
        s1 = (c1 * x) - (c3 * y) + s2;
        s2 = (c2 * x) - (c4 * y);
        return y;
    }
};

// GCC (12 on) and Clang vector extensions; elsewhere both channels take the scalar path.
#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define VELMORA_CHANNEL_LANES 1
#endif
#endif
#ifndef VELMORA_CHANNEL_LANES
#define VELMORA_CHANNEL_LANES 0
#endif

#if VELMORA_CHANNEL_LANES
// Both channels' sections in the lanes of vectors: lane by lane the same operations in the same
// order as Section::tick and the mix, so the output is the same bit for bit, in about a third of
// the instructions of two scalar channels.
using Lanes = float __attribute__ ((vector_size (16)));

Lanes load (const std::array<float, 4>& values) noexcept
{
    Lanes v;
    std::memcpy (&v, values.data(), sizeof (v));
    return v;
}

void store (Lanes v, std::array<float, 4>& values) noexcept
{
    std::memcpy (values.data(), &v, sizeof (v));
}

using LaneMask = int __attribute__ ((vector_size (16)));

struct LaneSection
{
    Lanes c0, c1, c2, c3, c4, s1, s2;

    Lanes tick (Lanes x) noexcept
    {
        const Lanes y = (c0 * x) + s1;
        s1 = (c1 * x) - (c3 * y) + s2;
        s2 = (c2 * x) - (c4 * y);
        return y;
    }

    // Only the lanes whose mask is all ones take the step; the others keep their histories.
    Lanes tick (Lanes x, LaneMask advance) noexcept
    {
        const Lanes y = (c0 * x) + s1;
        const Lanes next1 = (c1 * x) - (c3 * y) + s2;
        const Lanes next2 = (c2 * x) - (c4 * y);
        s1 = (Lanes) (((LaneMask) next1 & advance) | ((LaneMask) s1 & ~advance));
        s2 = (Lanes) (((LaneMask) next2 & advance) | ((LaneMask) s2 & ~advance));
        return y;
    }
};
#endif

// The gain factors of an interval's ramp in dB, which moves one way. A power per sample was
// the largest cost of automation; instead the first value's factor (exact) is scaled by
// e^(x) for the rest, x = (dB - first dB) ln 10 / 20, by its series: within 1 dB (|x| < 0.116)
// six terms are good to 1e-10, far finer than the float result, so each factor is the power
// to within an ulp or two. A wider span, only at low rates, takes a power per sample.
template <size_t N, typename Factor>
void gainFactors (const std::array<float, N>& db, std::array<float, N>& factors, size_t length,
                  Factor& factorOf) noexcept
{
    const float first = db[0];
    const float firstFactor = factorOf (first);
    const float span = std::abs (db[length - 1] - first);
    if (! (span > 0.0f))
    {
        std::fill_n (factors.begin(), length, firstFactor);
        return;
    }
    if (span > 1.0f)
    {
        for (size_t i = 0; i < length; ++i)
            factors[i] = factorOf (db[i]);
        return;
    }

    constexpr double perDb = 0.11512925464970228; // ln 10 / 20
    for (size_t i = 0; i < length; ++i)
    {
        const double x = ((double) db[i] - (double) first) * perDb;
        const double e = 1.0 + x * (1.0 + x * (1.0 / 2 + x * (1.0 / 6 + x * (1.0 / 24 + x * (1.0 / 120 + x / 720)))));
        factors[i] = (float) (firstFactor * e);
    }
}

template <size_t N>
bool sameInputs (const std::array<float, N>& designedFrom, const std::array<float, N>& now) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (! std::equal_to<float>() (designedFrom[i], now[i])) // exact on purpose; NaN never matches
            return false;
    return true;
}
} // namespace

void LogRamp::setCurrentAndTargetValue (float value) noexcept
{
    current = value;
    target = value;
    countdown = 0;
}

void LogRamp::setTargetValue (float value, int numSteps) noexcept
{
    if (std::equal_to<float>() (value, target))
        return;
    if (numSteps <= 0 || ! (current > 0.0) || ! (value > 0.0f))
    {
        setCurrentAndTargetValue (value);
        return;
    }
    target = value;
    countdown = numSteps;
    ratio = std::exp ((std::log ((double) value) - std::log (current)) / numSteps);
}

//==============================================================================
LowEndDSP::LowEndDSP()
{
    const auto& c = correctionTarget;
    correctionHzSmoothed.setCurrentAndTargetValue (c.hz);
    correctionGainSmoothed.setCurrentAndTargetValue (c.gainDb);
    correctionQSmoothed.setCurrentAndTargetValue (c.q);
    shelfCornerSmoothed.setCurrentAndTargetValue (mapping::shelfCornerHz (c.hz));

    // Give every filter second-order coefficients up front, so a design change only ever
    // overwrites values in place.
    for (auto& channel : channels)
        for (auto* filter : { &channel.resonanceFilter, &channel.mudFilter, &channel.shelfFilter })
            *filter->coefficients = chain::Design { 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f };
    setFlatCoefficients();
    markUndesigned (mudDesignedFrom);
    markUndesigned (shelfDesignedFrom);
    markUndesigned (resonanceDesignedFrom);
}

void LowEndDSP::setFlatCoefficients()
{
    const ChainSettings neutral;
    const auto& c = neutral.correction;
    setDesign (resonanceSection, chain::resonanceDesign (sampleRate, c.hz, c.gainDb, c.q));
    setDesign (mudSection, chain::mudDesign (sampleRate, neutral.mud, neutral.focus));
    setDesign (shelfSection, chain::shelfDesign (sampleRate, neutral.tightness, mapping::shelfCornerHz (c.hz)));
}

void LowEndDSP::prepare (double newSampleRate, int newNumChannels, const Settings& current)
{
    sampleRate = newSampleRate;
    numChannels = juce::jlimit (0, (int) channels.size(), newNumChannels);

    // A non-finite value falls back to the neutral setting, as a non-finite target is ignored.
    const auto start = [this] (Smoother& s, double seconds, float value, float fallback)
    {
        s.reset (sampleRate, seconds);
        s.setCurrentAndTargetValue (std::isfinite (value) ? value : fallback);
    };
    const Settings neutral;
    start (mudSmoothed, 0.05, current.mud, neutral.mud);
    start (tightnessSmoothed, 0.05, current.tightness, neutral.tightness);
    start (focusSmoothed, 0.05, current.focus, neutral.focus);
    start (mixSmoothed, 0.05, current.mix, neutral.mix);
    start (outputGainSmoothed, 0.05, current.outputGainDb, neutral.outputGainDb);

    // The correction is taken whole or not at all: parts of two corrections are not one.
    const auto c = isFinite (current.correction) ? current.correction : neutral.correction;
    start (correctionGainSmoothed, 0.05, c.gainDb, neutral.correction.gainDb);
    start (correctionQSmoothed, 0.05, c.q, neutral.correction.q);
    correctionHzSmoothed.setCurrentAndTargetValue (c.hz);
    shelfCornerSmoothed.setCurrentAndTargetValue (mapping::shelfCornerHz (c.hz));
    correctionTarget = c;
    fadingOut = false;
    frequencyRampSteps = (int) std::floor (0.10 * sampleRate);
    gainRampSteps = (int) std::floor (0.05 * sampleRate);

    setFlatCoefficients();
    markUndesigned (mudDesignedFrom);
    markUndesigned (shelfDesignedFrom);
    markUndesigned (resonanceDesignedFrom);
    lastGainDb = 0.0f;
    lastGainFactor = 1.0f;

    reset();
    publishPlaying();
}

void LowEndDSP::release() noexcept
{
    reset();
    playingCell.withdraw();
}

void LowEndDSP::publishPlaying() noexcept
{
    // Where each ramp has got to at the end of the block.
    playingCell.publish ({ { mudSmoothed.getCurrentValue(),
                             tightnessSmoothed.getCurrentValue(),
                             focusSmoothed.getCurrentValue(),
                             mixSmoothed.getCurrentValue(),
                             outputGainSmoothed.getCurrentValue(),
                             { correctionHzSmoothed.getCurrentValue(), correctionGainSmoothed.getCurrentValue(),
                               correctionQSmoothed.getCurrentValue() } },
                           shelfCornerSmoothed.getCurrentValue() });
}

void LowEndDSP::reset() noexcept
{
    for (size_t k = 0; k < (size_t) juce::jmax (numChannels, 0); ++k)
        for (size_t j = 0; j < 3; ++j)
            clearHistory (j, k);
}

void LowEndDSP::clearHistory (size_t section, size_t channel) noexcept
{
    const auto [g, lane] = laneOf (section, channel);
    for (auto& delay : groups[g].history)
        delay[lane] = 0.0f;
}

LowEndDSP::Smoothed LowEndDSP::nextSmoothed() noexcept
{
    Smoothed v;
    v.mud = mudSmoothed.getNextValue();
    v.tightness = tightnessSmoothed.getNextValue();
    v.focus = focusSmoothed.getNextValue();
    v.mix = mixSmoothed.getNextValue();
    v.gainDb = outputGainSmoothed.getNextValue();
    v.hz = correctionHzSmoothed.getNextValue();
    v.correctionDb = correctionGainSmoothed.getNextValue();
    v.q = correctionQSmoothed.getNextValue();
    v.shelfCornerHz = shelfCornerSmoothed.getNextValue();
    return v;
}

bool LowEndDSP::anySmoothing() const noexcept
{
    return mudSmoothed.isSmoothing() || tightnessSmoothed.isSmoothing() || focusSmoothed.isSmoothing()
        || mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing() || correctionHzSmoothed.isSmoothing()
        || correctionGainSmoothed.isSmoothing() || correctionQSmoothed.isSmoothing()
        || shelfCornerSmoothed.isSmoothing();
}

LowEndDSP::Smoothed LowEndDSP::currentTargets() const noexcept
{
    return { mudSmoothed.getTargetValue(),
             tightnessSmoothed.getTargetValue(),
             focusSmoothed.getTargetValue(),
             mixSmoothed.getTargetValue(),
             outputGainSmoothed.getTargetValue(),
             correctionHzSmoothed.getTargetValue(),
             correctionGainSmoothed.getTargetValue(),
             correctionQSmoothed.getTargetValue(),
             shelfCornerSmoothed.getTargetValue() };
}

void LowEndDSP::updateCoefficients (const Smoothed& v) noexcept
{
    const std::array<float, 2> mudInputs { v.mud, v.focus };
    if (! sameInputs (mudDesignedFrom, mudInputs))
    {
        mudDesignedFrom = mudInputs;
        const auto& angle = mudAngle.at (sampleRate, mapping::mudFrequencyHz);
        setDesign (mudSection, chain::mudDesign (angle, v.mud, v.focus));
    }

    const std::array<float, 2> shelfInputs { v.tightness, v.shelfCornerHz };
    if (! sameInputs (shelfDesignedFrom, shelfInputs))
    {
        shelfDesignedFrom = shelfInputs;
        const auto& angle = shelfAngle.at (sampleRate, v.shelfCornerHz);
        setDesign (shelfSection, chain::shelfDesign (angle, v.tightness));
    }

    const std::array<float, 3> resonanceInputs { v.hz, v.correctionDb, v.q };
    if (! sameInputs (resonanceDesignedFrom, resonanceInputs))
    {
        resonanceDesignedFrom = resonanceInputs;
        const auto& angle = resonanceAngle.at (sampleRate, chain::resonanceDesignHz (sampleRate, v.hz, v.correctionDb));
        setDesign (resonanceSection, chain::resonanceDesign (angle, v.hz, v.correctionDb, v.q));
    }
}

void LowEndDSP::retargetCorrection (const mapping::ResonanceCorrection& c) noexcept
{
    // A non-finite value would poison the ramps for good; keep heading where we were going.
    if (! isFinite (c) || same (c, correctionTarget))
        return;
    correctionTarget = c;

    const float hzNow = correctionHzSmoothed.getCurrentValue();
    const bool cutting = mapping::cuts (hzNow, correctionGainSmoothed.getCurrentValue())
                      || mapping::cuts (hzNow, correctionGainSmoothed.getTargetValue());
    const bool willCut = mapping::cuts (c);
    const float corner = mapping::shelfCornerHz (c.hz);

    if (willCut && cutting)
    {
        // From one cut to another, from wherever the ramps are now (also halfway out).
        fadingOut = false;
        correctionHzSmoothed.setTargetValue (c.hz, frequencyRampSteps);
        correctionGainSmoothed.setTargetValue (c.gainDb);
        correctionQSmoothed.setTargetValue (c.q);
        shelfCornerSmoothed.setTargetValue (corner, frequencyRampSteps);
    }
    else if (willCut)
    {
        // At 0 dB the section is flat wherever it sits: put it in place, then fade the cut in.
        fadingOut = false;
        correctionHzSmoothed.setCurrentAndTargetValue (c.hz);
        correctionQSmoothed.setCurrentAndTargetValue (c.q);
        correctionGainSmoothed.setCurrentAndTargetValue (0.0f);
        correctionGainSmoothed.setTargetValue (c.gainDb);
        shelfCornerSmoothed.setTargetValue (corner, gainRampSteps);
    }
    else if (cutting)
    {
        // Fade out where it is; finishFadeOut() moves frequency and Q once it is flat.
        fadingOut = true;
        correctionHzSmoothed.setCurrentAndTargetValue (hzNow);
        correctionQSmoothed.setCurrentAndTargetValue (correctionQSmoothed.getCurrentValue());
        correctionGainSmoothed.setTargetValue (0.0f);
        shelfCornerSmoothed.setTargetValue (corner, gainRampSteps);
    }
    else
    {
        // Flat before and after: only the shelf corner can be heard moving.
        fadingOut = false;
        correctionHzSmoothed.setCurrentAndTargetValue (c.hz);
        correctionGainSmoothed.setCurrentAndTargetValue (c.gainDb);
        correctionQSmoothed.setCurrentAndTargetValue (c.q);
        shelfCornerSmoothed.setTargetValue (corner, frequencyRampSteps);
    }
}

void LowEndDSP::finishFadeOut() noexcept
{
    if (! fadingOut || correctionGainSmoothed.isSmoothing())
        return;
    fadingOut = false;
    correctionHzSmoothed.setCurrentAndTargetValue (correctionTarget.hz);
    correctionGainSmoothed.setCurrentAndTargetValue (correctionTarget.gainDb);
    correctionQSmoothed.setCurrentAndTargetValue (correctionTarget.q);
}

template <typename ValuesAt>
void LowEndDSP::run (int numChannelsToRun, const std::array<float*, 2>& data, int from, int to, ValuesAt valuesAt,
                     std::array<std::array<float, 3>, 2>& lastOutputs) noexcept
{
    if (from >= to)
        return;

#if VELMORA_CHANNEL_LANES
    if (numChannelsToRun == 2)
    {
        // A skewed pipeline: at step t the resonance section takes sample t, the mud section
        // sample t - 1 and the shelf sample t - 2, so the three sections of both channels run in
        // two vectors. The run starts and ends with the pipeline empty; the two steps at each
        // end leave the lanes without a sample as they are.
        const auto groupOf = [] (const LaneGroup& g)
        {
            return LaneSection { load (g.coefficients[0]), load (g.coefficients[1]), load (g.coefficients[2]),
                                 load (g.coefficients[3]), load (g.coefficients[4]), load (g.history[0]),
                                 load (g.history[1]) };
        };
        auto resonanceAndMud = groupOf (groups[0]);
        auto shelf = groupOf (groups[1]);

        float* left = data[0];
        float* right = data[1];
        Lanes first {}; // the last step's resonance (lanes 0, 1) and mud (lanes 2, 3) outputs
        std::array<Lanes, 3> last {};

        const auto mix = [&] (int sample, Lanes wet)
        {
            const auto [mixFraction, gain] = valuesAt (sample);
            const Lanes dry { left[sample], right[sample], 0, 0 };
            const Lanes out = (dry + (wet - dry) * mixFraction) * gain;
            left[sample] = out[0];
            right[sample] = out[1];
        };

        // Sample t for the resonance lanes, the last step's resonance outputs for the mud lanes.
        const auto firstIn = [&] (Lanes pair) { return __builtin_shufflevector (pair, first, 0, 1, 4, 5); };
        // The last step's mud outputs for the shelf.
        const auto shelfIn = [&] { return __builtin_shufflevector (first, Lanes {}, 2, 3, 4, 5); };

        const auto edgeStep = [&] (int t)
        {
            const bool resonance = t < to;
            const bool mud = t > from && t <= to;
            const bool shelfToo = t >= from + 2;
            const Lanes pair { resonance ? left[t] : 0.0f, resonance ? right[t] : 0.0f, 0, 0 };
            const Lanes toShelf = shelfIn();
            const int r = resonance ? -1 : 0, m = mud ? -1 : 0, s = shelfToo ? -1 : 0;
            first = resonanceAndMud.tick (firstIn (pair), LaneMask { r, r, m, m });
            const Lanes wet = shelf.tick (toShelf, LaneMask { s, s, s, s });
            if (t == to - 1)
                last[0] = first;
            if (t == to)
                last[1] = first;
            if (shelfToo)
            {
                mix (t - 2, wet);
                if (t == to + 1)
                    last[2] = wet;
            }
        };

        int t = from;
        for (; t < from + 2; ++t)
            edgeStep (t);
        for (; t < to; ++t)
        {
            const Lanes toShelf = shelfIn();
            first = resonanceAndMud.tick (firstIn (Lanes { left[t], right[t], 0, 0 }));
            mix (t - 2, shelf.tick (toShelf));
            last[0] = first;
        }
        for (; t < to + 2; ++t)
            edgeStep (t);

        for (size_t g = 0; g < 2; ++g)
        {
            const auto& section = g == 0 ? resonanceAndMud : shelf;
            store (section.s1, groups[g].history[0]);
            store (section.s2, groups[g].history[1]);
        }
        for (size_t k = 0; k < 2; ++k)
            lastOutputs[k] = { last[0][k], last[1][k + 2], last[2][k] };
        return;
    }
#endif

    // Channel by channel, in locals.
    for (size_t k = 0; k < (size_t) numChannelsToRun; ++k)
    {
        std::array<Section, 3> sections;
        for (size_t j = 0; j < 3; ++j)
        {
            const auto [g, lane] = laneOf (j, k);
            const auto& values = groups[g];
            sections[j] = { values.coefficients[0][lane], values.coefficients[1][lane], values.coefficients[2][lane],
                            values.coefficients[3][lane], values.coefficients[4][lane], values.history[0][lane],
                            values.history[1][lane] };
        }

        float* io = data[k];
        float y1 = 0, y2 = 0, y3 = 0;
        for (int i = from; i < to; ++i)
        {
            const auto [mixFraction, gain] = valuesAt (i);
            const float dry = io[i];
            y1 = sections[0].tick (dry);
            y2 = sections[1].tick (y1);
            y3 = sections[2].tick (y2);
            io[i] = (dry + (y3 - dry) * mixFraction) * gain;
        }

        for (size_t j = 0; j < 3; ++j)
        {
            const auto [g, lane] = laneOf (j, k);
            groups[g].history[0][lane] = sections[j].s1;
            groups[g].history[1][lane] = sections[j].s2;
        }
        lastOutputs[k] = { y1, y2, y3 };
    }
}

void LowEndDSP::setDesign (size_t section, const chain::Design& values) noexcept
{
    using Filter = juce::dsp::IIR::Filter<float>;
    static constexpr std::array<Filter ChannelFilters::*, 3> filters { &ChannelFilters::resonanceFilter,
                                                                       &ChannelFilters::mudFilter,
                                                                       &ChannelFilters::shelfFilter };
    // Normalised once for both channels, as the filters' assignment would for each.
    const auto c = chain::normalised (values);
    for (size_t k = 0; k < (size_t) juce::jmax (numChannels, 0); ++k)
    {
        hold (channels[k].*filters[section], c);
        const auto [g, lane] = laneOf (section, k);
        for (size_t m = 0; m < 5; ++m)
            groups[g].coefficients[m][lane] = c[m];
    }
}

void LowEndDSP::clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept
{
    // A section that produced NaN/Inf carries it in its history forever (its feedback keeps
    // it alive); clearing it lets the output recover as soon as the input is finite again.
    for (size_t j = 0; j < lastOutputs.size(); ++j)
        if (! std::isfinite (lastOutputs[j]))
            clearHistory (j, (size_t) channel);
}

void LowEndDSP::process (juce::AudioBuffer<float>& buffer, const Settings& target) noexcept
{
    retarget (mudSmoothed, target.mud);
    retarget (tightnessSmoothed, target.tightness);
    retarget (focusSmoothed, target.focus);
    retarget (mixSmoothed, target.mix);
    retarget (outputGainSmoothed, target.outputGainDb);
    retargetCorrection (target.correction);

    const int n = buffer.getNumSamples();
    const int c = juce::jlimit (0, numChannels, buffer.getNumChannels());
    if (n <= 0)
        return;

    std::array<float*, 2> data {};
    for (int k = 0; k < c; ++k)
        data[(size_t) k] = buffer.getWritePointer (k);

    const auto gainFactor = [this] (float db) noexcept
    {
        if (! std::equal_to<float>() (db, lastGainDb))
        {
            lastGainDb = db;
            lastGainFactor = dbToGain (db);
        }
        return lastGainFactor;
    };

    std::array<std::array<float, 3>, 2> lastOutputs {};
    // Filled before they are read: clearing them every block showed in profiles of short blocks.
    std::array<float, coefficientInterval> mixes, gainsDb, gains;

    for (int start = 0; start < n; start += coefficientInterval)
    {
        finishFadeOut();
        if (! anySmoothing())
        {
            // Settled: every remaining sample would see the targets, so the coefficients
            // cannot change for the rest of the block.
            const auto v = currentTargets();
            updateCoefficients (v);
            const std::pair<float, float> values { v.mix * 0.01f, gainFactor (v.gainDb) };
            run (
                c, data, start, n, [values] (int) noexcept { return values; }, lastOutputs);
            break;
        }

        const int end = juce::jmin (n, start + coefficientInterval);
        const auto length = (size_t) (end - start);
        // The sections are designed from the interval's first values; the mix and the gain are
        // read at every sample.
        const auto v = nextSmoothed();
        updateCoefficients (v);
        mixes[0] = v.mix * 0.01f;
        gainsDb[0] = v.gainDb;
        {
            // Stepped as copies: through the members, each step would be reloaded after every
            // store to the arrays, which the compiler cannot tell apart from them.
            auto mix = mixSmoothed, gain = outputGainSmoothed;
            for (size_t i = 1; i < length; ++i)
            {
                mixes[i] = mix.getNextValue() * 0.01f;
                gainsDb[i] = gain.getNextValue();
            }
            mixSmoothed = mix;
            outputGainSmoothed = gain;
        }
        const int steps = (int) length - 1;
        for (auto* ramp : { &mudSmoothed, &tightnessSmoothed, &focusSmoothed, &correctionGainSmoothed,
                            &correctionQSmoothed })
            ramp->advance (steps);
        correctionHzSmoothed.advance (steps);
        shelfCornerSmoothed.advance (steps);
        gainFactors (gainsDb, gains, length, gainFactor);
        run (
            c, data, start, end,
            [&mixes, &gains, start] (int i) noexcept {
                const auto k = (size_t) (i - start);
                return std::pair<float, float> { mixes[k], gains[k] };
            },
            lastOutputs);
    }

    for (int k = 0; k < c; ++k)
        clearNonFiniteHistories (k, lastOutputs[(size_t) k]);

    publishPlaying();
}
} // namespace Velmora
