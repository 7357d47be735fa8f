/*
 * Runs the processor's audio path end to end and checks it three ways: against ReferenceChain, a
 * plainly written per-sample copy of its law; against itself under different block splits and
 * prepares; and for finite output, no allocation and no subnormals. apply sets the five parameters
 * and the held correction, then returns the values the processor will actually read. randomTargets
 * and fillNoise supply the settings and the noise. Tests that compare two runs feed both the same
 * noise, copied buffer to buffer, so any difference comes from the processing alone.
 */
#include "support/AllocationCounter.h"
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

using Velmora::LowEndDSP;
using velmora_test::parameterValue;
using velmora_test::preparedProcessor;
using velmora_test::restoreCorrection;
using velmora_test::setParameter;

namespace
{
// The five parameter values in their own units (percent, dB), plus the correction's frequency,
// depth in dB and Q. The defaults are a neutral processor: 50 % focus, full mix, no gain and a 0
// dB correction.
struct Targets
{
    float mud = 0.0f, tightness = 0.0f, focus = 50.0f, mix = 100.0f, gainDb = 0.0f;
    float hz = 0.0f, correctionDb = 0.0f, q = 1.4f;
};

/** Sets the processor's parameters and correction, and returns what the audio thread will
    actually read (parameter values snap to their 0.1 steps). */
Targets apply (VelmoraProcessor& p, const Targets& t)
{
    setParameter (p, ParamIDs::mud, t.mud);
    setParameter (p, ParamIDs::tightness, t.tightness);
    setParameter (p, ParamIDs::focus, t.focus);
    setParameter (p, ParamIDs::mix, t.mix);
    setParameter (p, ParamIDs::outputGain, t.gainDb);
    restoreCorrection (p, { t.hz, t.correctionDb, t.q });

    // Reads back the stored parameter values, so the returned targets carry the 0.1-step rounding.
    // The correction fields are returned as given because they are not read back from parameters.
    const auto raw = [&p] (const juce::ParameterID& id) { return parameterValue (p, id); };
    return { raw (ParamIDs::mud),
             raw (ParamIDs::tightness),
             raw (ParamIDs::focus),
             raw (ParamIDs::mix),
             raw (ParamIDs::outputGain),
             t.hz,
             t.correctionDb,
             t.q };
}

Targets randomTargets (juce::Random& random)
{
    // Maps nextFloat's [0, 1) onto [lo, hi). For example, pick (-24, 12) with a draw of 0.5 gives
    // -6 dB.
    const auto pick = [&random] (float lo, float hi) { return lo + (hi - lo) * random.nextFloat(); };
    Targets t;
    t.mud = pick (0, 100);
    t.tightness = pick (0, 100);
    t.focus = pick (0, 100);
    t.mix = pick (0, 100);
    t.gainDb = pick (-24, 12);
    // About half the draws keep the default 0 Hz, 0 dB correction; the others pick one at random
    // within these ranges.
    if (random.nextBool())
    {
        t.hz = pick (0, 150);
        t.correctionDb = pick (-12, 0);
        t.q = pick (0.5f, 8.0f);
    }
    return t;
}

// Uniform noise in [-level, level) on every channel. The default of 0.9 keeps peaks below full
// scale.
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level = 0.9f)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, level * (random.nextFloat() * 2.0f - 1.0f));
}

/** The per-sample law written out plainly for the five parameters, the correction held where
    it was at prepare: new coefficient objects at every 32nd sample of each block, the dry value
    from the block's own input, mix then output gain. How a correction changes is checked by
    its own tests (CorrectionTransitionTests, ApplyTransitionTests). */
class ReferenceChain
{
public:
    // The correction is copied here and never changed afterwards; only its hz, correctionDb and q
    // fields are used.
    ReferenceChain (double rate, const Targets& heldCorrection) : sampleRate (rate), correction (heldCorrection)
    {
        // A processor prepared at the default settings starts there.
        const float start[] = { 0.0f, 0.0f, 50.0f, 100.0f, 0.0f };
        for (size_t k = 0; k < smoothers.size(); ++k)
        {
            // Linear 0.05 s ramps: at 48 kHz a new target takes 2400 samples to reach.
            smoothers[k].reset (sampleRate, 0.05);
            smoothers[k].setCurrentAndTargetValue (start[k]);
        }
    }

    void process (juce::AudioBuffer<float>& buffer, const Targets& t)
    {
        const float targets[] = { t.mud, t.tightness, t.focus, t.mix, t.gainDb };
        for (size_t k = 0; k < std::size (targets); ++k)
            smoothers[k].setTargetValue (targets[k]);

        const int c = juce::jmin (buffer.getNumChannels(), 2);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            float v[5];
            for (size_t k = 0; k < smoothers.size(); ++k)
                v[k] = smoothers[k].getNextValue();
            const float m = v[0], tight = v[1], f = v[2], x = v[3], g = v[4];

            // The sample index counts from the start of this block. A 33-sample block therefore
            // designs at 0 and 32, and the next block designs again at its own sample 0, which is
            // why the block sizes under test straddle 32.
            if (i % 32 == 0)
                for (int k = 0; k < c; ++k)
                {
                    auto& ch = filters[(size_t) k];
                    // The shelf corner follows the correction frequency when that is above 10 Hz
                    // and falls back to 80 Hz otherwise, then is clamped to 40–120 Hz. For
                    // example, 55 → 55, 150 → 120 and 0 → 80.
                    const float hz = correction.hz, cornerHz = juce::jlimit (40.0f, 120.0f, hz > 10.0f ? hz : 80.0f);
                    ch[0].coefficients = Coefficients::makePeakFilter (
                        sampleRate, hz, correction.q, juce::Decibels::decibelsToGain (correction.correctionDb));
                    // Mud is a fixed 250 Hz peak. Focus 0–100 maps to Q 0.5–4.0 and mud 0–100 maps
                    // to a 0 to -15 dB cut; mud 50 with focus 50 gives -7.5 dB at Q 2.25.
                    ch[1].coefficients =
                        Coefficients::makePeakFilter (sampleRate, 250.0f, 0.5f + 3.5f * f / 100.0f,
                                                      juce::Decibels::decibelsToGain (-15.0f * m / 100.0f));
                    // Tightness 0–100 maps to a 0 to -15 dB low shelf at Q 0.707.
                    ch[2].coefficients = Coefficients::makeLowShelf (
                        sampleRate, cornerHz, 0.707f, juce::Decibels::decibelsToGain (-15.0f * tight / 100.0f));
                }

            for (int k = 0; k < c; ++k)
            {
                auto& ch = filters[(size_t) k];
                const float dry = buffer.getSample (k, i);
                // Sections run in the order correction, mud, shelf.
                const float y = ch[2].processSample (ch[1].processSample (ch[0].processSample (dry)));
                // Mix blends linearly and the output gain comes last. With mix 80, dry 0.5 and wet
                // 0.3 the blend is 0.5 + (-0.2 × 0.8) = 0.34, before gain.
                buffer.setSample (k, i, (dry + (y - dry) * (x * 0.01f)) * juce::Decibels::decibelsToGain (g));
            }
        }
    }

private:
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    double sampleRate;
    Targets correction;
    // mud, tightness, focus, mix, output gain
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, 5> smoothers;
    // Two channels of three sections. Their histories persist across process calls, so ramps and
    // filter states carry over block edges.
    std::array<std::array<juce::dsp::IIR::Filter<float>, 3>, 2> filters;
};

//==============================================================================
TEST (AudioPath, ProcessorFollowsThePerSampleLawForEveryBlockSize)
{
    struct Case
    {
        const char* name;
        int channels;
        std::vector<int> blocks;
    };
    // The cases include zero-length blocks, sizes on both sides of 32 and 4096, and long runs of
    // tiny blocks where every ramp spans many calls.
    std::vector<Case> cases {
        { "mixed sizes, stereo", 2, { 0, 1, 31, 32, 33, 4096, 4097, 0, 8192, 16384, 33, 1, 65536, 31 } },
        { "mixed sizes, one channel", 1, { 33, 0, 4097, 1, 16384, 32, 8192 } },
        { "ramps spanning many 33-sample blocks", 2, std::vector<int> (300, 33) },
        { "ramps spanning 1-sample blocks", 2, std::vector<int> (700, 1) },
    };

    // A cut in place from the start (the processor prepared with it), so its section plays too.
    Targets held;
    held.hz = 55.0f;
    held.correctionDb = -4.5f;
    held.q = 2.2f;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The processor is prepared, given the correction, then prepared again, so the correction
        // is in place at prepare, as ReferenceChain assumes.
        auto processor = preparedProcessor (48000.0);
        apply (*processor, held);
        processor->releaseResources();
        processor->prepareToPlay (48000.0, 512);
        ReferenceChain reference (48000.0, held);
        // The same seed in each case gives the same sequence of targets and noise.
        juce::Random random (11);
        juce::MidiBuffer midi;
        float largestError = 0.0f;
        Targets targets;

        for (size_t b = 0; b < c.blocks.size(); ++b)
        {
            // Some blocks keep the previous targets so ramps run on across block edges.
            if (b % 3 != 1)
            {
                auto t = randomTargets (random);
                // The correction is pinned to the held one, so only the five parameters move.
                t.hz = held.hz;
                t.correctionDb = held.correctionDb;
                t.q = held.q;
                // The reference gets the snapped values read back from the processor, not the raw
                // draws.
                targets = apply (*processor, t);
            }

            juce::AudioBuffer<float> buffer (c.channels, c.blocks[b]);
            fillNoise (buffer, random);
            // The expected buffer starts as a copy of the same input.
            juce::AudioBuffer<float> expected (buffer);

            processor->processBlock (buffer, midi);
            reference.process (expected, targets);

            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    largestError =
                        juce::jmax (largestError, std::abs (buffer.getSample (ch, i) - expected.getSample (ch, i)));
        }
        // The largest error over every block and channel must stay under 1e-5, leaving room for
        // float rounding differences between the two implementations.
        EXPECT_LT (largestError, 1.0e-5f);
    }
}

// Hosts prepare when a project opens, at rate and block-size changes and often at transport
// start or before a bounce: none of those may colour the first milliseconds.
TEST (AudioPath, NeutralSettingsPassInputUnchangedFromTheFirstSampleAfterEveryPrepare)
{
    // Rates from 22.05 kHz up to 192 kHz.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = preparedProcessor (rate);
        juce::Random random (3);
        juce::MidiBuffer midi;

        // random keeps advancing across calls, so each check runs on fresh noise. Equality is
        // exact, so neutral settings must be a bit-exact pass-through.
        const auto expectUnchanged = [&] (const char* when)
        {
            juce::AudioBuffer<float> buffer (2, 4096);
            fillNoise (buffer, random);
            const juce::AudioBuffer<float> input (buffer);
            p->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i))
                        << when << ", channel " << ch << ", sample " << i;
        };

        expectUnchanged ("first block");

        // Away and back to neutral, then prepared again as a host does at transport start.
        apply (*p, { 80.0f, 60.0f, 20.0f, 70.0f, -6.0f, 55.0f, -5.0f, 2.0f });
        juce::AudioBuffer<float> moving (2, 2048);
        fillNoise (moving, random);
        // One block at non-neutral settings moves the smoothers and filter histories away from
        // rest before returning to neutral.
        p->processBlock (moving, midi);
        // Targets {} is the neutral default set.
        apply (*p, Targets {});
        p->releaseResources();
        p->prepareToPlay (rate, 512);
        expectUnchanged ("after a second prepare");
    }
}

// A processor prepared with settings already in place sounds exactly like one that has been
// playing at them for a while.
TEST (AudioPath, PrepareStartsAtTheCurrentSettingsAndCorrection)
{
    // The order is mud, tightness, focus, mix, gain dB, then correction hz, dB and Q.
    const Targets settings { 62.3f, 41.0f, 77.0f, 85.0f, -4.5f, 54.1f, -4.5f, 2.2f };

    // fresh never processes audio; its settings are in place before its only prepare.
    VelmoraProcessor fresh;
    apply (fresh, settings);
    fresh.prepareToPlay (48000.0, 512);

    auto settled = preparedProcessor (48000.0);
    apply (*settled, settings);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> silence (2, 512);
    for (int i = 0; i < 40; ++i) // 0.43 s: every ramp has run out
    {
        silence.clear();
        settled->processBlock (silence, midi);
    }
    settled->releaseResources(); // histories back to zero, as after a prepare

    juce::Random random (5);
    juce::AudioBuffer<float> a (2, 2048);
    fillNoise (a, random);
    juce::AudioBuffer<float> b (a);
    // Both start from zero histories, so the comparison below is exact.
    fresh.processBlock (a, midi);
    settled->processBlock (b, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (AudioPath, LongBlockEqualsTheSameAudioIn4096SampleBlocks)
{
    // 4096 is a multiple of 32, so both ways design coefficients at the same samples.
    for (const int longSize : { 16384, 65536 })
    {
        // Two processors with identical settings; one takes each round as a single block, the
        // other in 4096-sample pieces.
        auto whole = preparedProcessor (44100.0), chunked = preparedProcessor (44100.0);
        juce::Random random (5);
        juce::MidiBuffer midi;

        for (int round = 0; round < 3; ++round)
        {
            const auto t = randomTargets (random);
            apply (*whole, t);
            apply (*chunked, t);

            juce::AudioBuffer<float> a (2, longSize);
            fillNoise (a, random);
            juce::AudioBuffer<float> b (a);

            whole->processBlock (a, midi);
            for (int start = 0; start < longSize; start += 4096)
            {
                // The view points into b's own memory at offset start, so processing it writes
                // straight into b. 16384 samples give four pieces.
                juce::AudioBuffer<float> view (b.getArrayOfWritePointers(), 2, start, 4096);
                chunked->processBlock (view, midi);
            }

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < longSize; ++i)
                    ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i))
                        << longSize << ", round " << round << ", " << i;
        }
    }
}

TEST (AudioPath, MixZeroIsDryTimesGainAndKeepsTheFiltersWarm)
{
    // Fields not named keep their defaults: focus 50, mix 100 and no correction.
    const Targets heavy { .mud = 100.0f, .tightness = 100.0f, .gainDb = -6.0f };
    Targets heavyDry = heavy;
    heavyDry.mix = 0.0f;

    // dryFirst starts at mix 0; wetAllAlong stays at full mix throughout.
    auto dryFirst = preparedProcessor (48000.0), wetAllAlong = preparedProcessor (48000.0);
    apply (*dryFirst, heavyDry);
    apply (*wetAllAlong, heavy);
    juce::Random random (9);
    juce::MidiBuffer midi;
    // -6 dB gives a gain of about 0.501.
    const float gain = juce::Decibels::decibelsToGain (-6.0f);

    for (int block = 0; block < 40; ++block)
    {
        juce::AudioBuffer<float> a (2, 1200);
        fillNoise (a, random);
        const juce::AudioBuffer<float> input (a);
        juce::AudioBuffer<float> b (a);
        dryFirst->processBlock (a, midi);
        wetAllAlong->processBlock (b, midi);

        if (block < 2) // still inside the 50 ms mix ramp from its start value of 100 %
            continue;
        // The two skipped blocks are 2 × 1200 = 2400 samples, which is 50 ms at 48 kHz, so the mix
        // has reached 0 and the output must be the input times the gain.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1200; ++i)
                ASSERT_NEAR (a.getSample (ch, i), input.getSample (ch, i) * gain, 1.0e-6f);
    }

    // Raising the mix: once its ramp is done the output is exactly what a chain that was
    // wet all along gives, because the filters kept running on the same input.
    apply (*dryFirst, heavy);
    for (int block = 0; block < 4; ++block)
    {
        juce::AudioBuffer<float> a (2, 1200);
        fillNoise (a, random);
        juce::AudioBuffer<float> b (a);
        dryFirst->processBlock (a, midi);
        wetAllAlong->processBlock (b, midi);
        // The same 2400-sample skip covers the mix ramp up. After it, both processors have run
        // their filters on identical input, so the outputs match bit for bit.
        if (block < 2)
            continue;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 1200; ++i)
                ASSERT_EQ (a.getSample (ch, i), b.getSample (ch, i)) << i;
    }
}

TEST (AudioPath, ProcessBlockNeverAllocates)
{
    for (const double sampleRate : { 44100.0, 96000.0 })
    {
        auto processor = preparedProcessor (sampleRate);
        juce::Random random (2);
        juce::MidiBuffer midi;
        // All buffers are allocated before any counting, so only processBlock is measured.
        std::vector<juce::AudioBuffer<float>> buffers;
        for (int size : { 0, 1, 31, 32, 33, 4096, 4097, 8192, 16384, 65536 })
            for (int channels : { 2, 1 })
            {
                buffers.emplace_back (channels, size);
                fillNoise (buffers.back(), random);
            }

        std::size_t allocations = 0;
        for (int round = 0; round < 3; ++round)
            for (auto& buffer : buffers)
            {
                // Parameter changes are made outside the counter's scope; allocations they cause
                // are not counted.
                apply (*processor, randomTargets (random));
                velmora_test::AllocationCounter counter;
                processor->processBlock (buffer, midi);
                allocations += counter.count();
            }
        EXPECT_EQ (allocations, 0u) << sampleRate;
    }
}

/** Checks a new pair of spectra in the snapshot, if there is one; returns the pairs seen. */
int expectFiniteSpectra (const Velmora::EngineSnapshot& s, int seen)
{
    // A changed spectraCount marks a new pair. Only then are the spectra scanned, and the returned
    // count is passed back in on the next call.
    if (s.spectraCount != seen)
    {
        for (const auto* spectrum : { &s.spectrumBefore, &s.spectrumAfter })
            for (float v : *spectrum)
                EXPECT_TRUE (std::isfinite (v));
    }
    return s.spectraCount;
}

TEST (AudioPath, NonFiniteInputClearsWithinOneBlock)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Targets busy { .mud = 70.0f, .tightness = 60.0f, .mix = 80.0f, .hz = 50.0f, .correctionDb = -6.0f };

    for (const float bad : { nan, inf, -inf })
        for (const int blockSize : { 64, 4096, 16384 })
            for (const int where : { 0, blockSize / 2, blockSize - 1 })
            {
                SCOPED_TRACE (juce::String (bad) + " at " + juce::String (where) + " of " + juce::String (blockSize));
                auto processor = preparedProcessor (48000.0);
                // Turns spectrum capture on, so poll can deliver spectra pairs.
                processor->getEngine().listenToSpectra (true);
                apply (*processor, busy);
                juce::Random random (4);
                juce::MidiBuffer midi;
                juce::AudioBuffer<float> buffer (2, blockSize);
                int spectraSeen = 0;

                for (int block = 0; block < 6; ++block)
                {
                    fillNoise (buffer, random);
                    // The bad value goes into channel 0 of the third block only.
                    if (block == 2)
                        buffer.setSample (0, where, bad);
                    processor->processBlock (buffer, midi);
                    spectraSeen = expectFiniteSpectra (processor->getEngine().poll(), spectraSeen);
                    // Block 2 itself may come out non-finite. Every later block must be finite,
                    // which proves the state recovers within one block.
                    if (block == 2)
                        continue;
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < blockSize; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                                << "block " << block << ", " << ch << ", " << i;
                }

                // Spectra must arrive when the block size is at least the analyzer's fftSize, and
                // not when it is smaller.
                EXPECT_EQ (spectraSeen > 0, blockSize >= Velmora::SpectrumAnalyzer::fftSize);
            }
}

TEST (AudioPath, FiniteInputGivesFiniteOutputAtEverySettingAndRate)
{
    for (const double sampleRate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 })
    {
        auto processor = preparedProcessor (sampleRate);
        juce::Random random (8);
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> buffer (2, 1024);
        // Three corrections: none, a narrow deep cut at 30 Hz, and a broad -24 dB cut at 120 Hz.
        const Targets corrections[] = { {},
                                        { 0, 0, 0, 0, 0, 30.0f, -12.0f, 8.0f },
                                        { 0, 0, 0, 0, 0, 120.0f, -24.0f, 0.5f } };

        for (const auto& correction : corrections)
            for (int corner = 0; corner < 32; ++corner)
            {
                Targets t = correction;
                t.mud = (corner & 1) ? 100.0f : 0.0f;
                t.tightness = (corner & 2) ? 100.0f : 0.0f;
                t.focus = (corner & 4) ? 100.0f : 0.0f;
                t.mix = (corner & 8) ? 100.0f : 0.0f;
                t.gainDb = (corner & 16) ? 12.0f : -24.0f;
                apply (*processor, t);

                for (int block = 0; block < 3; ++block)
                {
                    // Full-scale noise, level 1.0, stresses the largest settings.
                    fillNoise (buffer, random, 1.0f);
                    processor->processBlock (buffer, midi);
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < 1024; ++i)
                            ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)))
                                << sampleRate << " Hz, corner " << corner;
                }
            }
    }
}

TEST (AudioPath, SilenceAfterLoudMaterialSettlesToExactZeroWithoutSubnormals)
{
    auto processor = preparedProcessor (48000.0);
    apply (*processor,
           { .mud = 100.0f, .tightness = 100.0f, .focus = 100.0f, .hz = 40.0f, .correctionDb = -12.0f, .q = 8.0f });

    juce::Random random (6);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> buffer (2, 480);
    // 100 blocks × 480 samples is 1 s of loud material at 48 kHz, with heavy cuts that leave the
    // filter histories full.
    for (int block = 0; block < 100; ++block)
    {
        fillNoise (buffer, random, 1.0f);
        processor->processBlock (buffer, midi);
    }

    int subnormals = 0;
    for (int block = 0; block < 1000; ++block) // 10 s of silence
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 480; ++i)
                subnormals += std::fpclassify (buffer.getSample (ch, i)) == FP_SUBNORMAL ? 1 : 0;
    }
    EXPECT_EQ (subnormals, 0);
    // The last silent block must peak at exactly zero, not merely near it.
    EXPECT_EQ (buffer.getMagnitude (0, 480), 0.0f);
}
} // namespace
