#include "dsp/LowEndDSP.h"

#include "dsp/ChainDesign.h"
#include "dsp/ParameterMapping.h"

#include <cmath>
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

// Writes into the filter's own coefficient object: its storage was sized when the filter
// was made, so this never allocates and never changes the order (no history reallocation).
void assign (juce::dsp::IIR::Filter<float>& filter, const std::array<float, 6>& values) noexcept
{
    *filter.coefficients = values;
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

    void takeCoefficients (const juce::dsp::IIR::Filter<float>& filter) noexcept
    {
        const auto* c = filter.coefficients->getRawCoefficients();
        c0 = c[0];
        c1 = c[1];
        c2 = c[2];
        c3 = c[3];
        c4 = c[4];
    }

    float tick (float x) noexcept
    {
        const float y = (c0 * x) + s1;
        s1 = (c1 * x) - (c3 * y) + s2;
        s2 = (c2 * x) - (c4 * y);
        return y;
    }
};

using ChannelSections = std::array<Section, 3>; // resonance, mud, shelf

// All channels side by side in one loop, so their independent recursions overlap.
template <size_t NumChannels, typename ValuesAt>
void runSections (std::array<ChannelSections, 2>& sections, const std::array<float*, 2>& data, int from, int to,
                  ValuesAt valuesAt, std::array<std::array<float, 3>, 2>& lastOutputs) noexcept
{
    std::array<ChannelSections, NumChannels> local;
    for (size_t k = 0; k < NumChannels; ++k)
        local[k] = sections[k];
    std::array<std::array<float, 3>, NumChannels> last;
    for (size_t k = 0; k < NumChannels; ++k)
        last[k] = lastOutputs[k];

    for (int i = from; i < to; ++i)
    {
        const auto [mixFraction, gain] = valuesAt (i);
        for (size_t k = 0; k < NumChannels; ++k)
        {
            // The dry value is read right before the wet one overwrites it.
            float* io = data[k] + i;
            const float dry = *io;
            const float y1 = local[k][0].tick (dry);
            const float y2 = local[k][1].tick (y1);
            const float y3 = local[k][2].tick (y2);
            last[k] = { y1, y2, y3 };
            *io = (dry + (y3 - dry) * mixFraction) * gain;
        }
    }

    for (size_t k = 0; k < NumChannels; ++k)
    {
        sections[k] = local[k];
        lastOutputs[k] = last[k];
    }
}

template <typename ValuesAt>
void runSections (int numChannels, std::array<ChannelSections, 2>& sections, const std::array<float*, 2>& data,
                  int from, int to, ValuesAt valuesAt, std::array<std::array<float, 3>, 2>& lastOutputs) noexcept
{
    if (numChannels == 2)
        runSections<2> (sections, data, from, to, valuesAt, lastOutputs);
    else if (numChannels == 1)
        runSections<1> (sections, data, from, to, valuesAt, lastOutputs);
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

float LogRamp::getNextValue() noexcept
{
    if (countdown <= 0)
        return target;
    --countdown;
    current = countdown > 0 ? current * ratio : (double) target;
    return (float) current;
}

//==============================================================================
LowEndDSP::LowEndDSP()
{
    const auto& c = correctionTarget;
    correctionHzSmoothed.setCurrentAndTargetValue (c.hz);
    correctionGainSmoothed.setCurrentAndTargetValue (c.gainDb);
    correctionQSmoothed.setCurrentAndTargetValue (c.q);
    shelfCornerSmoothed.setCurrentAndTargetValue (mapping::shelfCornerHz (c.hz));

    // Give every filter second-order coefficients and matching history up front, so the
    // first process() never has to grow a filter's state on the audio thread.
    setFlatCoefficients();
    for (auto& ch : channels)
    {
        ch.mudFilter.reset();
        ch.shelfFilter.reset();
        ch.resonanceFilter.reset();
    }
    markUndesigned (mudDesignedFrom);
    markUndesigned (shelfDesignedFrom);
    markUndesigned (resonanceDesignedFrom);
}

void LowEndDSP::setFlatCoefficients()
{
    for (int k = 0; k < juce::jmax (numChannels, 0); ++k)
    {
        auto& ch = channels[(size_t) k];
        const ChainSettings neutral;
        const auto& c = neutral.correction;
        assign (ch.mudFilter, chain::mudDesign (sampleRate, neutral.mud, neutral.focus));
        assign (ch.shelfFilter, chain::shelfDesign (sampleRate, neutral.tightness, mapping::shelfCornerHz (c.hz)));
        assign (ch.resonanceFilter, chain::resonanceDesign (sampleRate, c.hz, c.gainDb, c.q));
    }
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
    for (int k = 0; k < numChannels; ++k)
    {
        auto& ch = channels[(size_t) k];
        ch.mudFilter.reset();
        ch.shelfFilter.reset();
        ch.resonanceFilter.reset();
        histories[(size_t) k] = {};
    }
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
        const auto values = chain::mudDesign (sampleRate, v.mud, v.focus);
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].mudFilter, values);
    }

    const std::array<float, 2> shelfInputs { v.tightness, v.shelfCornerHz };
    if (! sameInputs (shelfDesignedFrom, shelfInputs))
    {
        shelfDesignedFrom = shelfInputs;
        const auto values = chain::shelfDesign (sampleRate, v.tightness, v.shelfCornerHz);
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].shelfFilter, values);
    }

    const std::array<float, 3> resonanceInputs { v.hz, v.correctionDb, v.q };
    if (! sameInputs (resonanceDesignedFrom, resonanceInputs))
    {
        resonanceDesignedFrom = resonanceInputs;
        const auto values = chain::resonanceDesign (sampleRate, v.hz, v.correctionDb, v.q);
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].resonanceFilter, values);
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

void LowEndDSP::clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept
{
    // A section that produced NaN/Inf carries it in its history forever (its feedback keeps
    // it alive); clearing it lets the output recover as soon as the input is finite again.
    for (size_t j = 0; j < lastOutputs.size(); ++j)
        if (! std::isfinite (lastOutputs[j]))
            histories[(size_t) channel][j] = {};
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

    std::array<ChannelSections, 2> sections;
    for (size_t k = 0; k < (size_t) c; ++k)
        for (size_t j = 0; j < 3; ++j)
        {
            sections[k][j].s1 = histories[k][j][0];
            sections[k][j].s2 = histories[k][j][1];
        }

    const auto takeCoefficients = [this, &sections, c]() noexcept
    {
        for (size_t k = 0; k < (size_t) c; ++k)
        {
            sections[k][0].takeCoefficients (channels[k].resonanceFilter);
            sections[k][1].takeCoefficients (channels[k].mudFilter);
            sections[k][2].takeCoefficients (channels[k].shelfFilter);
        }
    };

    std::array<std::array<float, 3>, 2> lastOutputs {};
    std::array<float, coefficientInterval> mixes {}, gains {};

    for (int start = 0; start < n; start += coefficientInterval)
    {
        finishFadeOut();
        if (! anySmoothing())
        {
            // Settled: every remaining sample would see the targets, so the coefficients
            // cannot change for the rest of the block.
            const auto v = currentTargets();
            updateCoefficients (v);
            takeCoefficients();
            const std::pair<float, float> values { v.mix * 0.01f, gainFactor (v.gainDb) };
            runSections (
                c, sections, data, start, n, [values] (int) noexcept { return values; }, lastOutputs);
            break;
        }

        const int end = juce::jmin (n, start + coefficientInterval);
        for (int i = start; i < end; ++i)
        {
            const auto v = nextSmoothed();
            if (i == start)
                updateCoefficients (v);
            mixes[(size_t) (i - start)] = v.mix * 0.01f;
            gains[(size_t) (i - start)] = gainFactor (v.gainDb);
        }
        takeCoefficients();
        runSections (
            c, sections, data, start, end,
            [&mixes, &gains, start] (int i) noexcept {
                return std::pair<float, float> { mixes[(size_t) (i - start)], gains[(size_t) (i - start)] };
            },
            lastOutputs);
    }

    for (size_t k = 0; k < (size_t) c; ++k)
        for (size_t j = 0; j < 3; ++j)
            histories[k][j] = { sections[k][j].s1, sections[k][j].s2 };

    for (int k = 0; k < c; ++k)
        clearNonFiniteHistories (k, lastOutputs[(size_t) k]);

    publishPlaying();
}
} // namespace Velmora
