/*
 * Runs each channel through three biquads in series, a resonance peak cut, a low-mid peak at 250
 * Hz and a low shelf, then blends the result with the dry input and applies output gain. Every
 * control passes through its own smoother; while any smoother is moving, coefficients are
 * redesigned at the start of each coefficientInterval chunk, and once all have settled the rest of
 * the block runs on one design. Each filter's last design inputs are cached, so an unchanged
 * control costs no redesign, and NaN in the cache forces the next one. prepare sets the sample
 * rate, channel count and ramps that process relies on.
 */
#include "LowEndDSP.h"

#include <cmath>
#include <limits>

namespace Velmora
{
namespace
{
using Maker = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr float mudFrequency = 250.0f;
constexpr float shelfQ = 0.707f;
// With unity gain the idle resonance filter is flat whatever its centre; 45 Hz only keeps the
// design valid.
constexpr float idleResonanceFrequency = 45.0f;
constexpr float defaultCorrectionQ = 1.4f;

float dbToGain (float db) noexcept { return juce::Decibels::decibelsToGain (db); }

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
    // NaN compares unequal to everything, itself included, so sameInputs fails and the next
    // updateCoefficients redesigns the filter.
    designedFrom.fill (std::numeric_limits<float>::quiet_NaN());
}

template <size_t N>
bool sameInputs (const std::array<float, N>& designedFrom, const std::array<float, N>& now) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (! (designedFrom[i] == now[i]))
            return false;
    return true;
}
} // namespace

LowEndDSP::LowEndDSP()
{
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
        // A linear gain of 1.0 makes each section pass the signal unchanged; the peak Q of 2.25 is
        // what focus 50 maps to.
        assign (ch.mudFilter, Maker::makePeakFilter (sampleRate, mudFrequency, 2.25f, 1.0f));
        assign (ch.shelfFilter, Maker::makeLowShelf (sampleRate, 80.0f, shelfQ, 1.0f));
        assign (ch.resonanceFilter, Maker::makePeakFilter (sampleRate, idleResonanceFrequency, defaultCorrectionQ, 1.0f));
    }
}

void LowEndDSP::prepare (double newSampleRate, int newNumChannels)
{
    sampleRate = newSampleRate;
    // Clamped to the channel array, so process leaves any extra host channels unprocessed.
    numChannels = juce::jlimit (0, (int) channels.size(), newNumChannels);

    const auto start = [this] (Smoother& s, double seconds, float value)
    {
        // reset sets each ramp length for the new rate and setCurrentAndTargetValue jumps straight
        // to the start value, so nothing ramps from values left by an earlier run.
        s.reset (sampleRate, seconds);
        s.setCurrentAndTargetValue (value);
    };
    start (mudSmoothed, 0.05, 0.0f);
    start (tightnessSmoothed, 0.05, 50.0f);
    start (focusSmoothed, 0.05, 50.0f);
    start (mixSmoothed, 0.05, 100.0f);
    start (outputGainSmoothed, 0.05, 0.0f);
    start (correctionHzSmoothed, 0.10, 0.0f);
    start (correctionGainSmoothed, 0.05, 0.0f);
    start (correctionQSmoothed, 0.05, defaultCorrectionQ);

    setFlatCoefficients();
    markUndesigned (mudDesignedFrom);
    markUndesigned (shelfDesignedFrom);
    markUndesigned (resonanceDesignedFrom);
    // The gain cache is reset as a matching pair: 0 dB is a factor of 1.
    lastGainDb = 0.0f;
    lastGainFactor = 1.0f;

    reset();
}

void LowEndDSP::reset() noexcept
{
    for (int k = 0; k < numChannels; ++k)
    {
        auto& ch = channels[(size_t) k];
        ch.mudFilter.reset();
        ch.shelfFilter.reset();
        ch.resonanceFilter.reset();
    }
}

// Advances each smoother by one sample; process calls it once per sample for all channels
// together, so the ramps take their set time whatever the channel count.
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
    return v;
}

bool LowEndDSP::anySmoothing() const noexcept
{
    return mudSmoothed.isSmoothing() || tightnessSmoothed.isSmoothing() || focusSmoothed.isSmoothing()
        || mixSmoothed.isSmoothing() || outputGainSmoothed.isSmoothing() || correctionHzSmoothed.isSmoothing()
        || correctionGainSmoothed.isSmoothing() || correctionQSmoothed.isSmoothing();
}

LowEndDSP::Smoothed LowEndDSP::currentTargets() const noexcept
{
    // The initialiser order follows the fields nextSmoothed fills: mud, tightness, focus, mix,
    // gain, frequency, correction gain, Q.
    return { mudSmoothed.getTargetValue(),          tightnessSmoothed.getTargetValue(),
             focusSmoothed.getTargetValue(),        mixSmoothed.getTargetValue(),
             outputGainSmoothed.getTargetValue(),   correctionHzSmoothed.getTargetValue(),
             correctionGainSmoothed.getTargetValue(), correctionQSmoothed.getTargetValue() };
}

void LowEndDSP::updateCoefficients (const Smoothed& v) noexcept
{
    // The mud peak depends only on mud and focus; mud 40 with focus 60 cuts 6 dB at Q 2.6.
    const std::array<float, 2> mudInputs { v.mud, v.focus };
    if (! sameInputs (mudDesignedFrom, mudInputs))
    {
        mudDesignedFrom = mudInputs;
        const float q = 0.5f + 3.5f * v.focus / 100.0f;
        const auto values = Maker::makePeakFilter (sampleRate, mudFrequency, q, dbToGain (-15.0f * v.mud / 100.0f));
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].mudFilter, values);
    }

    const std::array<float, 2> shelfInputs { v.tightness, v.hz };
    if (! sameInputs (shelfDesignedFrom, shelfInputs))
    {
        shelfDesignedFrom = shelfInputs;
        // At 10 Hz or below no correction frequency is set and the corner stays at 80 Hz;
        // otherwise the correction frequency is held within 40 to 120 Hz, so 150 Hz gives 120.
        const float corner = juce::jlimit (40.0f, 120.0f, v.hz > 10.0f ? v.hz : 80.0f);
        const auto values = Maker::makeLowShelf (sampleRate, corner, shelfQ, dbToGain (-15.0f * v.tightness / 100.0f));
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].shelfFilter, values);
    }

    const std::array<float, 3> resonanceInputs { v.hz, v.correctionDb, v.q };
    if (! sameInputs (resonanceDesignedFrom, resonanceInputs))
    {
        resonanceDesignedFrom = resonanceInputs;
        // The correction comes from analysis, not from a ranged parameter: keep the design
        // inside what a biquad can represent (below Nyquist, positive Q, a gain above zero).
        const float q = juce::jmax (v.q, 0.1f);
        // The cut engages only above 10 Hz and deeper than -0.01 dB; the centre is capped at 45
        // percent of the rate (21.6 kHz at 48 kHz) and the gain floored at 1e-5, which is -100 dB.
        const bool active = v.hz > 10.0f && v.correctionDb < -0.01f;
        const auto values = active
            ? Maker::makePeakFilter (sampleRate, juce::jmin (v.hz, (float) (sampleRate * 0.45)), q,
                                     juce::jmax (dbToGain (v.correctionDb), 1.0e-5f))
            : Maker::makePeakFilter (sampleRate, idleResonanceFrequency, q, 1.0f);
        for (int k = 0; k < numChannels; ++k)
            assign (channels[(size_t) k].resonanceFilter, values);
    }
}

void LowEndDSP::clearNonFiniteHistories (int channel, const std::array<float, 3>& lastOutputs) noexcept
{
    // A section that produced NaN/Inf carries it in its history forever (its feedback keeps
    // it alive); clearing it lets the output recover as soon as the input is finite again.
    auto& ch = channels[(size_t) channel];
    // The array is ordered as runSample fills it, resonance, mud, then shelf output, and holds
    // only the block's last sample of each.
    if (! std::isfinite (lastOutputs[0]))
        ch.resonanceFilter.reset();
    if (! std::isfinite (lastOutputs[1]))
        ch.mudFilter.reset();
    if (! std::isfinite (lastOutputs[2]))
        ch.shelfFilter.reset();
}

void LowEndDSP::process (juce::AudioBuffer<float>& buffer, float mud, float tightness, float focus, float mix,
                         float outputGainDb, float correctionHz, float correctionGainDb, float correctionQ) noexcept
{
    // Targets are set before the empty-block check, so a zero-length call still moves the ramps'
    // destinations.
    retarget (mudSmoothed, mud);
    retarget (tightnessSmoothed, tightness);
    retarget (focusSmoothed, focus);
    retarget (mixSmoothed, mix);
    retarget (outputGainSmoothed, outputGainDb);
    retarget (correctionHzSmoothed, correctionHz);
    retarget (correctionGainSmoothed, correctionGainDb);
    retarget (correctionQSmoothed, correctionQ);

    const int n = buffer.getNumSamples();
    const int c = juce::jlimit (0, numChannels, buffer.getNumChannels());
    if (n <= 0)
        return;

    std::array<float*, 2> data {};
    for (int k = 0; k < c; ++k)
        data[(size_t) k] = buffer.getWritePointer (k);

    const auto gainFactor = [this] (float db) noexcept
    {
        // Converting dB to gain only when the value changes keeps the exponential out of the
        // steady state.
        if (db != lastGainDb)
        {
            lastGainDb = db;
            lastGainFactor = dbToGain (db);
        }
        return lastGainFactor;
    };

    // The dry value of each sample is read from the buffer right before the wet one
    // overwrites it, so blocks of any length mix against their own unprocessed input.
    std::array<std::array<float, 3>, 2> lastOutputs {};
    // Wet is resonance, then mud, then shelf; mixFraction 0.75 gives dry plus three quarters of
    // the wet-minus-dry difference, 1 is fully wet and 0 leaves the input, and the output gain
    // then scales the blend.
    const auto runSample = [] (ChannelFilters& f, float* io, float mixFraction, float gain,
                               std::array<float, 3>& last) noexcept
    {
        const float dry = *io;
        const float y1 = f.resonanceFilter.processSample (dry);
        const float y2 = f.mudFilter.processSample (y1);
        const float y3 = f.shelfFilter.processSample (y2);
        last = { y1, y2, y3 };
        *io = (dry + (y3 - dry) * mixFraction) * gain;
    };

    // Walks the block in chunks of coefficientInterval samples, leaving early once every smoother
    // has settled.
    for (int start = 0; start < n; start += coefficientInterval)
    {
        if (! anySmoothing())
        {
            // Settled: every remaining sample would see the targets, so the coefficients
            // cannot change for the rest of the block.
            const auto v = currentTargets();
            updateCoefficients (v);
            const float mixFraction = v.mix * 0.01f;
            const float gain = gainFactor (v.gainDb);

            for (int k = 0; k < c; ++k)
            {
                auto& f = channels[(size_t) k];
                auto* io = data[(size_t) k];
                for (int i = start; i < n; ++i)
                    runSample (f, io + i, mixFraction, gain, lastOutputs[(size_t) k]);
            }
            break;
        }

        // Every sample advances the smoothers and takes its own mix and gain, but filter
        // coefficients change only at the first sample of each chunk.
        const int end = juce::jmin (n, start + coefficientInterval);
        for (int i = start; i < end; ++i)
        {
            const auto v = nextSmoothed();
            if (i == start)
                updateCoefficients (v);

            const float mixFraction = v.mix * 0.01f;
            const float gain = gainFactor (v.gainDb);
            for (int k = 0; k < c; ++k)
                runSample (channels[(size_t) k], data[(size_t) k] + i, mixFraction, gain, lastOutputs[(size_t) k]);
        }
    }

    // Runs once per block, so a filter fed a NaN or infinity starts the next block with cleared
    // state.
    for (int k = 0; k < c; ++k)
        clearNonFiniteHistories (k, lastOutputs[(size_t) k]);
}
} // namespace Velmora
