#include "dsp/LowEndDSP.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace Velmora
{
namespace
{
float dbToGain (float db) noexcept
{
    return juce::Decibels::decibelsToGain (db);
}

void retarget (LinearRamp& ramp, float value) noexcept
{
    // A non-finite target would poison the ramp for good; keep heading where we were going.
    if (std::isfinite (value))
        ramp.setTargetValue (value);
}

// The gain factors of an interval's ramp in dB, which moves one way. A power per sample was
// the largest cost of automation; instead the first value's factor (exact) is scaled by
// e^(x) for the rest, x = (dB - first dB) ln 10 / 20, by its series: within 1 dB (|x| < 0.116)
// six terms leave an error below 4e-9, so in floats, four lanes at a time, each factor is the
// power to within a few ulps (-130 dB). A wider span, only at low rates, takes a power per sample.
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

    constexpr float perDb = 0.115129255f; // ln 10 / 20
    for (size_t i = 0; i < length; ++i)
    {
        const float x = (db[i] - first) * perDb;
        const float e =
            1.0f + x * (1.0f + x * (1.0f / 2 + x * (1.0f / 6 + x * (1.0f / 24 + x * (1.0f / 120 + x * (1.0f / 720))))));
        factors[i] = firstFactor * e;
    }
}

} // namespace

//==============================================================================
LowEndDSP::LowEndDSP()
{
    for (size_t s = 0; s < SectionDesigner::numSections; ++s)
        sections.setSection (s, designer.coefficients (s));
}

void LowEndDSP::prepare (double newSampleRate, int newNumChannels, const Settings& current)
{
    sampleRate = newSampleRate;
    numChannels = juce::jlimit (0, 2, newNumChannels);

    // A non-finite value falls back to the neutral setting, as a non-finite target is ignored.
    const Settings neutral;
    const auto start = [this] (LinearRamp& ramp, float value, float fallback)
    {
        ramp.reset (sampleRate, rampSeconds);
        ramp.setCurrentAndTargetValue (std::isfinite (value) ? value : fallback);
    };
    start (mud, current.mud, neutral.mud);
    start (tightness, current.tightness, neutral.tightness);
    start (focus, current.focus, neutral.focus);
    start (mix, current.mix, neutral.mix);
    start (outputGainDb, current.outputGainDb, neutral.outputGainDb);
    correction.prepare (sampleRate, current.correction);

    // Flat until the first block designs from the ramps.
    designer.prepare (sampleRate);
    for (size_t s = 0; s < SectionDesigner::numSections; ++s)
        sections.setSection (s, designer.coefficients (s));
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

void LowEndDSP::reset() noexcept
{
    sections.reset();
}

void LowEndDSP::publishPlaying() noexcept
{
    // Where each ramp has got to at the end of the block.
    const auto c = correction.current();
    playingCell.publish ({ { { mud.getCurrentValue(), tightness.getCurrentValue(), focus.getCurrentValue(),
                               mix.getCurrentValue() },
                             outputGainDb.getCurrentValue(),
                             c.correction },
                           c.shelfCornerHz });
}

void LowEndDSP::retarget (const Settings& target) noexcept
{
    Velmora::retarget (mud, target.mud);
    Velmora::retarget (tightness, target.tightness);
    Velmora::retarget (focus, target.focus);
    Velmora::retarget (mix, target.mix);
    Velmora::retarget (outputGainDb, target.outputGainDb);
    correction.retarget (target.correction);
}

PlayingChain LowEndDSP::next() noexcept
{
    PlayingChain v;
    v.settings.mud = mud.getNextValue();
    v.settings.tightness = tightness.getNextValue();
    v.settings.focus = focus.getNextValue();
    v.settings.mix = mix.getNextValue();
    v.settings.outputGainDb = outputGainDb.getNextValue();
    const auto c = correction.next();
    v.settings.correction = c.correction;
    v.shelfCornerHz = c.shelfCornerHz;
    return v;
}

bool LowEndDSP::moving() const noexcept
{
    return mud.isSmoothing() || tightness.isSmoothing() || focus.isSmoothing() || mix.isSmoothing()
        || outputGainDb.isSmoothing() || correction.isMoving();
}

PlayingChain LowEndDSP::rampTargets() const noexcept
{
    const auto c = correction.rampTargets();
    return { { { mud.getTargetValue(), tightness.getTargetValue(), focus.getTargetValue(), mix.getTargetValue() },
               outputGainDb.getTargetValue(),
               c.correction },
             c.shelfCornerHz };
}

void LowEndDSP::design (const PlayingChain& at) noexcept
{
    const unsigned designed = designer.update (at);
    for (size_t s = 0; s < SectionDesigner::numSections; ++s)
        if ((designed & (1u << s)) != 0)
            sections.setSection (s, designer.coefficients (s));
}

void LowEndDSP::stepLinearRamps (int steps, Interval& mixes, Interval& gainsDb) noexcept
{
    const auto readMixAndGain = [&mixes, &gainsDb] (int i, const LinearRamp::Lanes& values) noexcept
    {
        mixes[(size_t) i] = values[0] * 0.01f;
        gainsDb[(size_t) i] = values[1];
    };
    if (LinearRamp::stepTogether (std::array { &mix, &outputGainDb, &mud, &tightness, &focus }, steps,
                                  readMixAndGain))
        return;

    // A ramp lands within the interval.
    // Stepped as copies: through the members, each step would be reloaded after every store to
    // the arrays, which the compiler cannot tell apart from them.
    auto mixRamp = mix, gainRamp = outputGainDb;
    for (size_t i = 1; i <= (size_t) steps; ++i)
    {
        mixes[i] = mixRamp.getNextValue() * 0.01f;
        gainsDb[i] = gainRamp.getNextValue();
    }
    mix = mixRamp;
    outputGainDb = gainRamp;
    for (auto* ramp : { &mud, &tightness, &focus })
        ramp->advance (steps);
}

void LowEndDSP::clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept
{
    // A section that produced NaN/Inf carries it in its history forever (its feedback keeps
    // it alive); clearing it lets the output recover as soon as the input is finite again.
    for (size_t j = 0; j < lastOutputs.size(); ++j)
        if (! std::isfinite (lastOutputs[j]))
            sections.clearHistory (j, (size_t) channel);
}

void LowEndDSP::process (juce::AudioBuffer<float>& buffer, const Settings& target) noexcept
{
    retarget (target);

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

    StereoBiquad::LastOutputs lastOutputs {};
    // Filled before they are read: clearing them every block showed in profiles of short blocks.
    Interval mixes, gainsDb, gains;

    for (int start = 0; start < n; start += coefficientInterval)
    {
        correction.finishFadeOut();
        if (! moving())
        {
            // Settled: every remaining sample would see the targets, so the coefficients
            // cannot change for the rest of the block.
            const auto v = rampTargets();
            design (v);
            const std::pair<float, float> values { v.settings.mix * 0.01f, gainFactor (v.settings.outputGainDb) };
            sections.run (
                c, data, start, n, [values] (int) noexcept { return values; }, lastOutputs);
            break;
        }

        const int end = juce::jmin (n, start + coefficientInterval);
        const auto length = (size_t) (end - start);
        // The sections are designed from the interval's first values; the mix and the gain are
        // read at every sample.
        const auto v = next();
        design (v);
        mixes[0] = v.settings.mix * 0.01f;
        gainsDb[0] = v.settings.outputGainDb;
        const int steps = (int) length - 1;
        stepLinearRamps (steps, mixes, gainsDb);
        correction.advance (steps);
        gainFactors (gainsDb, gains, length, gainFactor);
        sections.run (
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
