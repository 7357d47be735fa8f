/*
 * Drives the whole LowEndDSP chain from the outside and checks what comes out: steady-sine gains
 * against reference biquads and against chain::responseDb, the timing and shape of the parameter
 * ramps and correction transitions, that block sizes and channel count do not change the result,
 * and that odd input neither allocates nor produces non-finite output. Settings holds the knob
 * values in a flat form, chainSettings packs them into ChainSettings, and run and runFor feed
 * buffers to process(). Each test builds and prepares its own LowEndDSP, and measuredGainDb builds
 * a fresh one per call, so no test state carries from one test to the next.
 */
#include "dsp/LowEndDSP.h"
#include "support/AllocationCounter.h"
#include "support/ChainReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
using Velmora::LowEndDSP;

struct Settings
{
    // These defaults are what DefaultsPassAudioUnchanged expects to leave audio alone, and they
    // match the start values the smoother cases expect right after prepare.
    float mud = 0.0f, tightness = 0.0f, focus = 50.0f, mix = 100.0f, gainDb = 0.0f;
    // Correction frequency, depth and Q; hz also sets the shelf corner, as the corner rows below
    // show (150 Hz gives 120, 30 Hz gives 40, 10 Hz keeps 80).
    float hz = 0.0f, correctionDb = 0.0f, q = 1.4f;
};

// Brace order follows ChainSettings: the four knobs, then output gain, then the correction, so a
// change to that layout must be matched here.
Velmora::ChainSettings chainSettings (const Settings& s)
{
    return { { s.mud, s.tightness, s.focus, s.mix }, s.gainDb, { s.hz, s.correctionDb, s.q } };
}

void run (LowEndDSP& dsp, juce::AudioBuffer<float>& buffer, const Settings& s)
{
    dsp.process (buffer, chainSettings (s));
}

void runFor (LowEndDSP& dsp, int numSamples, const Settings& s, float dc = 0.0f)
{
    // Allocated once at 512 samples; only the last, shorter block shrinks it, with
    // avoidReallocating set.
    juce::AudioBuffer<float> buffer (2, 512);
    for (int done = 0; done < numSamples; done += 512)
    {
        // Example: 1100 samples run as blocks of 512, 512 and 76; zero samples runs no block at
        // all.
        buffer.setSize (2, juce::jmin (512, numSamples - done), false, false, true);
        // Refilled every block because process() works in place and leaves the previous output in
        // the buffer.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), dc, buffer.getNumSamples());
        run (dsp, buffer, s);
    }
}

double toDb (double gain)
{
    // Amplitude ratio to dB: a ratio of 0.5 gives about -6.02 dB.
    return 20.0 * std::log10 (gain);
}

/** Gain in dB of the chain for a steady sine, measured by a least-squares fit over the
    second half of two seconds, long after every ramp and transient has settled. */
double measuredGainDb (double sampleRate, const Settings& s, double frequency)
{
    // Prepared without settings, so the chain starts from its defaults and the given settings ramp
    // in during the first second, which the fit ignores.
    LowEndDSP dsp;
    dsp.prepare (sampleRate, 2);

    // With 480-sample blocks the last block can run past two seconds (88200 samples at 44.1 kHz is
    // 183.75 blocks); that only adds samples to the fit.
    const int total = (int) (2.0 * sampleRate);
    const int blockSize = 480;
    juce::AudioBuffer<float> buffer (2, blockSize);
    // Running sums for a least-squares fit of the output to a sin + b cos at the test frequency:
    // the products of sin and cos with each other and with the output y.
    double sss = 0, scc = 0, ssc = 0, sys = 0, syc = 0;

    for (int start = 0; start < total; start += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto x =
                (float) (0.5 * std::sin (juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate));
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        run (dsp, buffer, s);

        // Only the second second enters the fit, after ramps and filter transients have settled.
        if (start < total / 2)
            continue;
        for (int i = 0; i < blockSize; ++i)
        {
            const double phase = juce::MathConstants<double>::twoPi * frequency * (start + i) / sampleRate;
            // Only channel 0 is measured; both channels carry the same sine.
            const double sn = std::sin (phase), cs = std::cos (phase), y = buffer.getSample (0, i);
            sss += sn * sn;
            scc += cs * cs;
            ssc += sn * cs;
            sys += y * sn;
            syc += y * cs;
        }
    }

    // Solves the normal equations [sss ssc; ssc scc][a b] = [sys syc] by Cramer's rule; the
    // amplitude of a sin + b cos is sqrt(a² + b²), divided by the 0.5 input amplitude to give the
    // gain.
    const double det = sss * scc - ssc * ssc;
    const double a = (sys * scc - syc * ssc) / det;
    const double b = (syc * sss - sys * ssc) / det;
    return toDb (std::sqrt (a * a + b * b) / 0.5);
}

double analyticDb (const std::array<float, 6>& design, double frequency, double sampleRate)
{
    // Builds JUCE coefficients from the six values ArrayCoefficients returns and reads their
    // magnitude at this frequency and rate.
    juce::dsp::IIR::Coefficients<float> c (design);
    return toDb (c.getMagnitudeForFrequency (frequency, sampleRate));
}

using Maker = juce::dsp::IIR::ArrayCoefficients<float>;
// -15 dB as a linear gain (about 0.178), the form the peak and shelf makers take; the mud and
// tightness rows at 100 % are compared against designs at this depth.
const float cut15 = juce::Decibels::decibelsToGain (-15.0f);

struct ResponseCase
{
    const char* what;
    Settings settings;
    double frequency;
    // Either a fixed figure in dB, or the response of a reference design at this rate.
    double expectedDb;
    // When set, expectedDb is ignored (its 0 is only a filler) and the reference design is
    // evaluated at each tested sample rate.
    std::function<std::array<float, 6> (double sampleRate)> reference;
    // Fixed figures at a centre or corner allow 0.2 dB, reference curves 0.05 dB, the near-zero
    // correction 0.01 dB.
    double toleranceDb;
};

std::vector<ResponseCase> responseCases()
{
    // Mud at 100 % with focus at 50 % (the default), 100 % and 0 %, which set the peak's Q as the
    // row names state.
    Settings mudFull;
    mudFull.mud = 100.0f;
    Settings mudNarrow = mudFull;
    mudNarrow.focus = 100.0f;
    Settings mudWide = mudFull;
    mudWide.focus = 0.0f;
    Settings shelfFull;
    shelfFull.tightness = 100.0f;
    // Shelf at full tightness with a correction frequency but 0 dB depth, so only the corner
    // moves; -7.5 dB at the expected corner is half the 15 dB shelf.
    Settings corner120 = shelfFull;
    corner120.hz = 150.0f;
    Settings corner40 = shelfFull;
    corner40.hz = 30.0f;
    Settings corner80 = shelfFull;
    corner80.hz = 10.0f;
    // A cut of -0.005 dB at Q 8 must leave 60 Hz within 0.01 dB of unity.
    Settings barelyCut;
    barelyCut.hz = 60.0f;
    barelyCut.correctionDb = -0.005f;
    barelyCut.q = 8.0f;
    Settings resonance;
    resonance.hz = 60.0f;
    resonance.correctionDb = -9.0f;
    resonance.q = 4.0f;

    // Each maker returns a function of the sample rate, so the reference is designed afresh at
    // 44.1, 48 and 96 kHz.
    const auto peak = [] (float f, float q, float g)
    { return [=] (double sr) { return Maker::makePeakFilter (sr, f, q, g); }; };
    // The reference shelf uses Q 0.707 and the full 15 dB cut; only its corner varies.
    const auto shelf = [] (float f) { return [=] (double sr) { return Maker::makeLowShelf (sr, f, 0.707f, cut15); }; };

    return {
        { "mud 100 % cuts 15 dB at 250 Hz", mudFull, 250.0, -15.0, {}, 0.2 },
        { "focus 50 % is Q 2.25 (half an octave down)", mudFull, 125.0, 0, peak (250.0f, 2.25f, cut15), 0.05 },
        { "focus 0 % is Q 0.5", mudWide, 125.0, 0, peak (250.0f, 0.5f, cut15), 0.05 },
        { "focus 100 % is Q 4", mudNarrow, 125.0, 0, peak (250.0f, 4.0f, cut15), 0.05 },
        { "focus 100 % still cuts 15 dB at the centre", mudNarrow, 250.0, -15.0, {}, 0.2 },
        { "tightness 100 % cuts well below the corner", shelfFull, 20.0, 0, shelf (80.0f), 0.05 },
        { "tightness 100 %, default corner 80 Hz", shelfFull, 80.0, -7.5, {}, 0.2 },
        { "tightness 100 % leaves 400 Hz nearly alone", shelfFull, 400.0, 0, shelf (80.0f), 0.05 },
        { "correction 150 Hz moves the corner to 120 Hz", corner120, 120.0, -7.5, {}, 0.2 },
        { "correction 30 Hz moves the corner to 40 Hz", corner40, 40.0, -7.5, {}, 0.2 },
        { "correction 10 Hz keeps the corner at 80 Hz", corner80, 80.0, -7.5, {}, 0.2 },
        { "correction -0.005 dB keeps the resonance stage flat", barelyCut, 60.0, 0.0, {}, 0.01 },
        { "correction -9 dB at 60 Hz cuts 9 dB there", resonance, 60.0, -9.0, {}, 0.2 },
    };
}

TEST (LowEndDSPResponse, SteadySinesMatchTheDesignedResponse)
{
    for (const double sampleRate : { 44100.0, 48000.0, 96000.0 })
        for (const auto& c : responseCases())
        {
            SCOPED_TRACE (juce::String (c.what) + " at " + juce::String (sampleRate) + " Hz");
            // Example: "focus 0 % is Q 0.5" at 48 kHz compares the measured gain at 125 Hz with a
            // Q 0.5, -15 dB peak at 250 Hz designed for 48 kHz.
            const double expected =
                c.reference ? analyticDb (c.reference (sampleRate), c.frequency, sampleRate) : c.expectedDb;
            EXPECT_NEAR (measuredGainDb (sampleRate, c.settings, c.frequency), expected, c.toleranceDb);
        }
}

TEST (LowEndDSPResponse, TheComputedChainResponseIsWhatPlays)
{
    // The curve an editor draws comes from chain::responseDb; it must match the audio,
    // including a partial mix, where the wet path's phase matters.
    Settings everything;
    everything.mud = 70.0f;
    everything.tightness = 60.0f;
    everything.focus = 20.0f;
    everything.mix = 60.0f;
    everything.gainDb = -3.0f;
    everything.hz = 55.0f;
    everything.correctionDb = -8.0f;
    everything.q = 3.0f;
    // The same settings at full mix, where only the wet path is heard.
    Settings full = everything;
    full.mix = 100.0f;

    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const auto& s : { everything, full })
            for (const double frequency : { 30.0, 55.0, 90.0, 180.0, 250.0, 600.0 })
            {
                // Six frequencies from below the correction to above the mud centre, at partial
                // mix, where wet and dry add with phase, and at full mix.
                EXPECT_NEAR (Velmora::chain::responseDb (chainSettings (s), frequency, sampleRate),
                             measuredGainDb (sampleRate, s, frequency), 0.05)
                    << frequency << " Hz, mix " << s.mix << " at " << sampleRate;
            }
}

TEST (LowEndDSPResponse, CornerMoveIsVisibleAgainstTheDefaultCorner)
{
    // Guards the table above against a corner that silently stays at 80 Hz: there the
    // response at 120 Hz and 40 Hz would be several dB away from -7.5.
    Settings shelfFull;
    shelfFull.tightness = 100.0f;
    EXPECT_GT (measuredGainDb (48000.0, shelfFull, 120.0), -5.0);
    EXPECT_LT (measuredGainDb (48000.0, shelfFull, 40.0), -10.0);
}

TEST (LowEndDSPResponse, DefaultsPassAudioUnchanged)
{
    LowEndDSP dsp;
    dsp.prepare (48000.0, 2);
    const Settings defaults;

    juce::Random random (7);
    juce::AudioBuffer<float> buffer (2, 4096), input (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            input.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
    buffer.makeCopyOf (input);
    run (dsp, buffer, defaults);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4096; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), input.getSample (ch, i), 1.0e-5f) << ch << ", " << i;
}

//==============================================================================
struct SmootherCase
{
    const char* name;
    float Velmora::ChainSettings::*value;
    float startValue;
    double rampSeconds;
    float target;
    Settings settings;
};

std::vector<SmootherCase> smootherCases()
{
    const auto with = [] (auto setter)
    {
        Settings s;
        setter (s);
        return s;
    };
    using Velmora::ChainSettings;
    return {
        { "mud", &ChainSettings::mud, 0.0f, 0.05, 80.0f, with ([] (Settings& s) { s.mud = 80.0f; }) },
        { "tightness", &ChainSettings::tightness, 0.0f, 0.05, 10.0f, with ([] (Settings& s) { s.tightness = 10.0f; }) },
        { "focus", &ChainSettings::focus, 50.0f, 0.05, 100.0f, with ([] (Settings& s) { s.focus = 100.0f; }) },
        { "mix", &ChainSettings::mix, 100.0f, 0.05, 20.0f, with ([] (Settings& s) { s.mix = 20.0f; }) },
        { "outputGain", &ChainSettings::outputGainDb, 0.0f, 0.05, -24.0f,
          with ([] (Settings& s) { s.gainDb = -24.0f; }) },
    };
}

TEST (LowEndDSPSmoothing, EachValueStartsRightAndRampsLinearlyOverItsLength)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
        for (const auto& c : smootherCases())
        {
            SCOPED_TRACE (juce::String (c.name) + " at " + juce::String (sampleRate));
            LowEndDSP dsp;
            dsp.prepare (sampleRate, 2);
            // Reads the smoothed value the chain is playing through the member pointer, so each
            // case checks just its own field.
            const auto playing = [&] { return dsp.playing()->settings.*c.value; };
            EXPECT_FLOAT_EQ (playing(), c.startValue);
            // A hundred samples at the defaults must leave the value where prepare put it.
            runFor (dsp, 100, Settings());
            EXPECT_FLOAT_EQ (playing(), c.startValue) << "moved without a change";

            // At 44.1 kHz a 0.05 s ramp is 2205 samples; at 96 kHz it is 4800.
            const int rampLength = (int) std::floor (c.rampSeconds * sampleRate);
            runFor (dsp, rampLength / 2, c.settings);
            // The ramp is linear: after 1102 of 2205 samples mud is 80 × 1102 / 2205, about 39.98.
            const float halfWay =
                c.startValue + (c.target - c.startValue) * (float) (rampLength / 2) / (float) rampLength;
            EXPECT_NEAR (playing(), halfWay, 1.0e-3f * std::abs (c.target - c.startValue));

            // Brings the total to one sample short of the ramp length, where the value must not
            // yet be the target; the next sample must land on it exactly, not within a tolerance.
            runFor (dsp, rampLength - rampLength / 2 - 1, c.settings);
            EXPECT_NE (playing(), c.target) << "ramp ended early";
            runFor (dsp, 1, c.settings);
            EXPECT_EQ (playing(), c.target);
        }
}

TEST (LowEndDSPSmoothing, ACorrectionFadesInAndOutInPlaceAndMovesInLogFrequency)
{
    // Checkpoints in ms after the change at 48 kHz: the resonance frequency, gain and Q, and
    // the shelf corner. A cut fades in and out over 50 ms at its own frequency; a move between
    // cuts ramps the frequency over 100 ms in equal ratios (half way is the geometric mean),
    // and the corner takes as long as the change it follows, also in equal ratios.
    struct Checkpoint
    {
        int ms;
        float hz, gainDb, q, cornerHz;
    };
    struct Step
    {
        int atMs;
        float hz, gainDb, q;
    };
    struct Case
    {
        const char* name;
        Step from;
        std::vector<Step> changes;
        std::vector<Checkpoint> checkpoints;
    };
    // Zero hz with 0 dB is the neutral correction; neutralQ matches the Settings default.
    const float none = 0.0f, neutralQ = 1.4f;
    const auto geometric = [] (double a, double b, double fraction)
    { return (float) (a * std::pow (b / a, fraction)); };
    // Example, "off, reversed after 20 ms": at 20 ms the fade-out has run 20 of its 50 ms, so the
    // depth is -6 × 30 / 50 = -3.6 dB and the corner has gone 0.4 of the way, in ratio, from 54 Hz
    // toward 80 Hz.
    const Case cases[] = {
        { "on",
          { 0, none, 0.0f, neutralQ },
          { { 0, 54.0f, -6.0f, 2.0f } },
          { { 1, 54.0f, -6.0f / 50.0f, 2.0f, geometric (80, 54, 1.0 / 50) },
            { 25, 54.0f, -3.0f, 2.0f, geometric (80, 54, 0.5) },
            { 60, 54.0f, -6.0f, 2.0f, 54.0f } } },
        { "off",
          { 0, 54.0f, -6.0f, 2.0f },
          { { 0, none, 0.0f, neutralQ } },
          { { 25, 54.0f, -3.0f, 2.0f, geometric (54, 80, 0.5) },
            { 49, 54.0f, -6.0f / 50.0f, 2.0f, geometric (54, 80, 49.0 / 50) },
            { 60, none, 0.0f, neutralQ, 80.0f } } },
        { "move",
          { 0, 54.0f, -6.0f, 2.0f },
          { { 0, 90.0f, -4.0f, 3.0f } },
          { { 25, geometric (54, 90, 0.25), -5.0f, 2.5f, geometric (54, 90, 0.25) },
            { 50, geometric (54, 90, 0.5), -4.0f, 3.0f, geometric (54, 90, 0.5) },
            { 110, 90.0f, -4.0f, 3.0f, 90.0f } } },
        { "off, reversed after 20 ms",
          { 0, 54.0f, -6.0f, 2.0f },
          { { 0, none, 0.0f, neutralQ }, { 20, 54.0f, -6.0f, 2.0f } },
          { { 20, 54.0f, -6.0f * 30.0f / 50.0f, 2.0f, geometric (54, 80, 0.4) },
            { 45, 54.0f, -6.0f * 0.8f, 2.0f, geometric (geometric (54, 80, 0.4), 54, 0.25) },
            { 130, 54.0f, -6.0f, 2.0f, 54.0f } } },
        { "off, then elsewhere after 20 ms",
          { 0, 54.0f, -6.0f, 2.0f },
          { { 0, none, 0.0f, neutralQ }, { 20, 90.0f, -4.0f, 3.0f } },
          { { 70, geometric (54, 90, 0.5), -4.0f, 3.0f, geometric (geometric (54, 80, 0.4), 90, 0.5) },
            { 130, 90.0f, -4.0f, 3.0f, 90.0f } } },
        { "flat to flat moves only the corner",
          { 0, 30.0f, 0.0f, neutralQ },
          { { 0, 150.0f, 0.0f, neutralQ } },
          { { 1, 150.0f, 0.0f, neutralQ, geometric (40, 120, 1.0 / 100) },
            { 50, 150.0f, 0.0f, neutralQ, geometric (40, 120, 0.5) } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Settings s;
        // Tightness is set so the shelf is active while its corner, read below as shelfCornerHz,
        // follows the correction.
        s.tightness = 40.0f;
        s.hz = c.from.hz;
        s.correctionDb = c.from.gainDb;
        s.q = c.from.q;
        LowEndDSP dsp;
        // Prepared at the starting correction, so each case begins settled rather than ramping in
        // from the defaults.
        dsp.prepare (48000.0, 2, chainSettings (s));

        size_t nextChange = 0, nextCheck = 0;
        // Checkpoints must be in rising ms order, each at least 1, or nextCheck never advances and
        // the loop never ends.
        for (int ms = 0; nextCheck < c.checkpoints.size(); ++ms)
        {
            // Changes take effect at the start of their millisecond, before its 48 samples run.
            for (; nextChange < c.changes.size() && c.changes[nextChange].atMs == ms; ++nextChange)
            {
                s.hz = c.changes[nextChange].hz;
                s.correctionDb = c.changes[nextChange].gainDb;
                s.q = c.changes[nextChange].q;
            }
            // 48 samples is 1 ms at 48 kHz.
            runFor (dsp, 48, s);
            // A checkpoint at n ms is read after n ms of samples, that is after the block for ms =
            // n - 1.
            if (c.checkpoints[nextCheck].ms != ms + 1)
                continue;
            const auto& expected = c.checkpoints[nextCheck++];
            const auto playing = *dsp.playing();
            const auto& correction = playing.settings.correction;
            EXPECT_NEAR (correction.hz, expected.hz, 0.01f) << expected.ms << " ms";
            EXPECT_NEAR (correction.gainDb, expected.gainDb, 1.0e-3f) << expected.ms << " ms";
            EXPECT_NEAR (correction.q, expected.q, 1.0e-3f) << expected.ms << " ms";
            EXPECT_NEAR (playing.shelfCornerHz, expected.cornerHz, 0.01f) << expected.ms << " ms";
        }
    }
}

TEST (LowEndDSPSmoothing, OutputGainStepReachesTheOutputAsA50msRampInDecibels)
{
    LowEndDSP dsp;
    dsp.prepare (48000.0, 2);
    juce::AudioBuffer<float> buffer (2, 3000);
    const auto fillDc = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 1.0f, 3000);
    };

    // Settle first; float biquads leave DC a hair off unity, so the ramp is read relative to it.
    for (int block = 0; block < 16; ++block)
    {
        fillDc();
        run (dsp, buffer, Settings());
    }
    // Last sample of the sixteenth block, one second in at 48 kHz.
    const double settled = buffer.getSample (0, 2999);
    ASSERT_NEAR (settled, 1.0, 1.0e-3);

    Settings s;
    s.gainDb = -12.0f;
    fillDc();
    // One 3000-sample block with the new gain: the 2400-sample ramp and 600 samples after it.
    run (dsp, buffer, s);

    const int rampLength = 2400;
    for (int i = 0; i < 3000; ++i)
    {
        // The ramp is linear in dB and its first step already reaches sample 0: sample 0 is
        // -12/2400 dB, sample 1199 is -6 dB, and from sample 2399 on it is -12 dB.
        const double expectedDb = -12.0 * juce::jmin (i + 1, rampLength) / rampLength;
        ASSERT_NEAR (toDb (buffer.getSample (0, i) / settled), expectedDb, 5.0e-4) << i;
    }
}

TEST (LowEndDSPSmoothing, PreparedAtSettingsItPlaysThemFromTheFirstSample)
{
    // It used to ease in from 7.5 dB of shelf.
    Settings shelfOnly, everything;
    everything.mud = 62.0f;
    everything.focus = 80.0f;
    everything.mix = 70.0f;
    everything.gainDb = -4.5f;
    everything.hz = 54.0f;
    everything.correctionDb = -6.0f;
    everything.q = 2.0f;
    // Tightness 0, 50 and 100, each with only the shelf and with every control set.
    for (const float tightness : { 0.0f, 50.0f, 100.0f })
        for (auto s : { shelfOnly, everything })
        {
            s.tightness = tightness;
            SCOPED_TRACE (juce::String (tightness) + (s.mud > 0.0f ? ", everything set" : ""));
            LowEndDSP dsp;
            dsp.prepare (44100.0, 2, chainSettings (s));
            // A reference built straight at the settled settings; the chain must match it within
            // 1e-6 from the first sample.
            velmora_test::SettledChainReference reference (44100.0, chainSettings (s));

            juce::Random random (4);
            juce::AudioBuffer<float> buffer (2, 4096);
            std::vector<float> expected;
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                // The same noise on both channels, in [-0.5, 0.5).
                const float x = random.nextFloat() - 0.5f;
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
                expected.push_back (reference.process (x));
            }
            run (dsp, buffer, s);
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_NEAR (buffer.getSample (0, i), expected[(size_t) i], 1.0e-6f) << "sample " << i;
        }
}

TEST (LowEndDSPSmoothing, CoefficientsFollowTheValueAtEvery32ndSampleOfEachBlock)
{
    // While mud ramps from 0 to 100 % over 2205 samples, an impulse on silent histories at the
    // last block's last design comes out as the product of the sections' b0: the mud section's
    // (at Q 0.5, where depth shows most in it) tells after how many ramp steps it was designed.
    struct Case
    {
        std::vector<int> blocks;
        int stepsAtLastDesign;
    };
    // Example: one 65-sample block designs at samples 0, 32 and 64, and sample 64 is the 65th ramp
    // step; a block of 31 or 32 has its last design at sample 0, one step in.
    const Case cases[] = {
        { { 1 }, 1 },       { { 31 }, 1 },  { { 32 }, 1 },      { { 33 }, 33 },
        { { 64 }, 33 },     { { 65 }, 65 }, { { 33, 33 }, 66 }, // the second block starts its own count: designs at its
                                                                // samples 0 and 32
        { { 40, 10 }, 41 },                                     // a 10-sample block still designs at its first sample
    };

    namespace chain = Velmora::chain;
    // On silent history a biquad's first output is b0 times its input, so a cascade's first output
    // for a unit impulse is the product of its sections' normalised b0.
    const auto b0 = [] (const chain::Design& d) { return (double) chain::normalised (d)[0]; };
    const auto impulseOut = [&] (int steps)
    {
        // Mud as it stands after the given number of steps of the 0 to 100 % ramp over 2205
        // samples, with the other knobs at zero and a default correction.
        const Velmora::ChainSettings s { { 100.0f * (float) steps / 2205.0f, 0.0f, 0.0f } };
        const auto& c = s.correction;
        return b0 (chain::resonanceDesign (44100.0, c.hz, c.gainDb, c.q)) * b0 (chain::mudDesign (44100.0, s.mud, 0.0f))
             * b0 (chain::shelfDesign (44100.0, 0.0f, Velmora::mapping::shelfCornerHz (c.hz)));
    };
    // What one ramp step changes in the impulse output; a quarter of it as tolerance tells
    // neighbouring step counts apart.
    const double oneStep = std::abs (impulseOut (2) - impulseOut (1));

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("blocks " + juce::String (c.blocks.size()) + ", first " + juce::String (c.blocks[0]));
        Settings s;
        // Focus 0 is Q 0.5, where the mud depth shows most in b0.
        s.focus = 0.0f;
        LowEndDSP dsp;
        // Prepared at mud 0, then set to 100, so the first processed sample starts the ramp.
        dsp.prepare (44100.0, 2, chainSettings (s));
        s.mud = 100.0f;
        // Every block before the last runs on silence, leaving the filter histories at zero.
        for (size_t b = 0; b + 1 < c.blocks.size(); ++b)
            runFor (dsp, c.blocks[b], s);

        const int n = c.blocks.back();
        // The last multiple of 32 inside the block, where its last design falls: n = 10 gives 0, n
        // = 65 gives 64.
        const int lastDesign = (n - 1) / 32 * 32;
        juce::AudioBuffer<float> buffer (2, n);
        buffer.clear();
        buffer.setSample (0, lastDesign, 1.0f);
        run (dsp, buffer, s);
        EXPECT_NEAR (buffer.getSample (0, lastDesign), impulseOut (c.stepsAtLastDesign), oneStep / 4);
    }
}

TEST (LowEndDSPSmoothing, FullRangeStepsMakeNoZipperOnDc)
{
    struct Case
    {
        const char* name;
        Settings from, to;
    };
    Settings tightOff, tightOn;
    tightOn.tightness = 100.0f;
    Settings dry = tightOn, wet = tightOn;
    dry.mix = 0.0f;
    Settings quiet, loud;
    quiet.gainDb = -24.0f;
    loud.gainDb = 12.0f;
    Settings cornerLow = tightOn, cornerHigh = tightOn;
    cornerLow.hz = 30.0f;
    cornerHigh.hz = 150.0f;
    const Case cases[] = {
        { "tightness 0 -> 100", tightOff, tightOn },
        { "tightness 100 -> 0", tightOn, tightOff },
        { "mix 0 -> 100", dry, wet },
        { "output gain -24 -> +12 dB", quiet, loud },
        { "correction 30 -> 150 Hz", cornerLow, cornerHigh },
    };

    for (const auto& c : cases)
    {
        LowEndDSP dsp;
        dsp.prepare (48000.0, 2);
        // One second at DC 0.25 with the starting settings, so every ramp has finished and the
        // filters have settled on the DC level.
        runFor (dsp, 48000, c.from, 0.25f);

        juce::AudioBuffer<float> buffer (2, 9600);
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 9600);
        // One more settled sample, so the jump into the first sample after the switch is measured
        // too.
        float previous = 0.0f;
        {
            juce::AudioBuffer<float> one (2, 1);
            one.clear();
            one.setSample (0, 0, 0.25f);
            one.setSample (1, 0, 0.25f);
            run (dsp, one, c.from);
            previous = one.getSample (0, 0);
        }
        for (int start = 0; start < 9600; start += 64)
        {
            // A view over the same channel memory, 64 samples from start, so processing it writes
            // into buffer in place.
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, start, 64);
            run (dsp, view, c.to);
        }

        // Largest sample-to-sample change over the 200 ms after the switch.
        float largestJump = std::abs (buffer.getSample (0, 0) - previous);
        for (int i = 1; i < 9600; ++i)
            largestJump = juce::jmax (largestJump, std::abs (buffer.getSample (0, i) - buffer.getSample (0, i - 1)));
        // An unsmoothed step would jump by 0.1 to 0.9 here.
        EXPECT_LT (largestJump, 2.0e-3f) << c.name;
    }
}

TEST (LowEndDSPResponse, EachStereoChannelSoundsBitForBitAsIfAlone)
{
    // Stereo runs the channels together (in vector lanes, skewed by section); a one-channel chain
    // runs sample by sample. Blocks of every length, ramps across them, a correction switching.
    const std::vector<int> blocks { 1, 2, 3, 4, 5, 31, 32, 33, 64, 1, 100, 2, 512, 3, 4096, 7 };
    LowEndDSP stereo;
    std::array<LowEndDSP, 2> alone;
    stereo.prepare (48000.0, 2);
    for (auto& dsp : alone)
        dsp.prepare (48000.0, 1);

    juce::Random random (21);
    // Forty-eight blocks, the list three times, each with fresh random settings so the smoothers
    // ramp across block boundaries.
    for (size_t b = 0; b < blocks.size() * 3; ++b)
    {
        Settings s;
        s.mud = random.nextFloat() * 100.0f;
        s.tightness = random.nextFloat() * 100.0f;
        s.focus = random.nextFloat() * 100.0f;
        s.mix = random.nextFloat() * 100.0f;
        s.gainDb = random.nextFloat() * 12.0f - 6.0f;
        // Every fourth block has no correction, so it switches off and back on.
        if (b % 4 != 0)
        {
            s.hz = 40.0f + random.nextFloat() * 60.0f;
            s.correctionDb = -random.nextFloat() * 9.0f;
            s.q = 1.0f + random.nextFloat() * 3.0f;
        }

        const int n = blocks[b % blocks.size()];
        juce::AudioBuffer<float> both (2, n);
        std::array<juce::AudioBuffer<float>, 2> single { juce::AudioBuffer<float> (1, n),
                                                         juce::AudioBuffer<float> (1, n) };
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
            {
                // Each channel gets its own noise, and the one-channel chain for that channel gets
                // the same samples.
                const float x = random.nextFloat() * 2.0f - 1.0f;
                both.setSample (ch, i, x);
                single[(size_t) ch].setSample (0, i, x);
            }
        run (stereo, both, s);
        for (size_t ch = 0; ch < 2; ++ch)
            run (alone[ch], single[ch], s);

        // Exact float equality: the stereo path must give bit for bit what each one-channel chain
        // gives.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (both.getSample (ch, i), single[(size_t) ch].getSample (0, i))
                    << "block " << b << " of " << n << ", channel " << ch << ", sample " << i;
    }
}

//==============================================================================
TEST (LowEndDSPRobustness, DesignChangesResetsAndNonFiniteInputNeverAllocate)
{
    for (const bool prepared : { false, true })
    {
        LowEndDSP dsp; // unprepared: runs at the assumed 44.1 kHz, smoothers jump at once
        if (prepared)
            dsp.prepare (96000.0, 2);

        juce::Random random (12);
        juce::AudioBuffer<float> buffer (2, 333);
        // The buffer and generator are made before the counter, so the zero expected below is for
        // the work inside the loop.
        velmora_test::AllocationCounter counter;
        for (int block = 0; block < 30; ++block)
        {
            Settings s;
            s.mud = random.nextFloat() * 100.0f;
            s.tightness = random.nextFloat() * 100.0f;
            s.focus = random.nextFloat() * 100.0f;
            // Random correction frequencies up to 150 Hz and depths to -12 dB change the designs
            // nearly every block.
            s.hz = random.nextFloat() * 150.0f;
            s.correctionDb = -random.nextFloat() * 12.0f;
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 333; ++i)
                    buffer.setSample (ch, i,
                                      block == 10 && i == 5 ? std::numeric_limits<float>::quiet_NaN()
                                                            : random.nextFloat() - 0.5f);
            run (dsp, buffer, s);
            if (block == 20)
                dsp.reset();
        }
        EXPECT_EQ (counter.count(), 0u) << "prepared " << prepared;
    }
}

TEST (LowEndDSPRobustness, OddCorrectionValuesKeepTheOutputFinite)
{
    struct Case
    {
        float hz, db, q;
    };
    // A depth far beyond range, zero and negative Q, a frequency above Nyquist at 22.05 and 44.1
    // kHz, a huge Q, non-finite frequency and depth, and a negative frequency.
    const Case cases[] = {
        { 60.0f, -200.0f, 1.4f },
        { 60.0f, -6.0f, 0.0f },
        { 60.0f, -6.0f, -3.0f },
        { 30000.0f, -6.0f, 1.4f },
        { 60.0f, -6.0f, 200.0f },
        { std::numeric_limits<float>::quiet_NaN(), -6.0f, 1.4f },
        { 60.0f, std::numeric_limits<float>::infinity(), 1.4f },
        { -50.0f, -6.0f, 1.4f },
    };

    for (const double sampleRate : { 22050.0, 44100.0, 192000.0 })
        for (const auto& c : cases)
        {
            LowEndDSP dsp;
            dsp.prepare (sampleRate, 2);
            Settings s;
            // Mud and tightness at full, so the mud and shelf stages run alongside the odd
            // correction.
            s.mud = 100.0f;
            s.tightness = 100.0f;
            s.hz = c.hz;
            s.correctionDb = c.db;
            s.q = c.q;

            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, 1024);
            // Forty blocks make 40960 samples, over 0.2 s even at 192 kHz, longer than the 50 and
            // 100 ms transitions seen above.
            for (int block = 0; block < 40; ++block)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 1024; ++i)
                        buffer.setSample (ch, i, random.nextFloat() * 2.0f - 1.0f);
                run (dsp, buffer, s);
                // Every sample of every block is checked, so a blow-up is caught in the first
                // block it reaches.
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < 1024; ++i)
                        ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                            << c.hz << " Hz, " << c.db << " dB, Q " << c.q << " at " << sampleRate;
            }
        }
}
} // namespace
