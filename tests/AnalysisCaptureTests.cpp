/*
 * Tests for the low-end capture and for the analysis engine driven through the processor. A
 * LowEndCapture is prepared for a sample rate, fed stereo blocks through captureBlock, and hands
 * over closed windows through popWindow; windowsOf runs that loop and collects every window. The
 * end-to-end tests drive VelmoraProcessor through the fixture helpers (preparedProcessor, Feeder)
 * and read the stored result, wording and explanation from the engine's poll() snapshot. Together
 * they check window sizing per rate, how windows tile the stream, independence from block size,
 * the channel mix-down, restarts, hostile sample values and that processBlock does not allocate.
 */
#include "analysis/Diagnosis.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorFixtures.h"
#include "wording/AppliedChange.h"
#include "wording/Wording.h"
#include "wording/Readable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>

using namespace Velmora;
using velmora_test::preparedProcessor;

using velmora_test::Feeder;
using velmora_test::Generator;
using velmora_test::silence;
using velmora_test::sine;
using velmora_test::sum;

namespace
{
// Only the bassAndNoise generator uses this; the sine helpers from the fixtures take frequencies
// directly.
constexpr double twoPi = 6.283185307179586;

// Each of these helpers takes a fresh poll() snapshot and returns one field of it, so two calls
// read two separate snapshots.
AnalysisResult storedResult (VelmoraProcessor& p)
{
    return p.getEngine().poll().result;
}

ResultTexts storedTexts (VelmoraProcessor& p)
{
    return p.getEngine().poll().texts;
}

juce::String explanation (VelmoraProcessor& p)
{
    return p.getEngine().poll().explanation;
}

/** A capture fed a signal in blocks of the given sizes (cycled), with every window it closed. */
std::vector<LowEndCapture::Window> windowsOf (LowEndCapture& a, const Generator& g, double rate, double seconds,
                                               std::vector<int> blockSizes)
{
    std::vector<LowEndCapture::Window> windows;
    // Sample count rounded to nearest, e.g. 1.5 s at 22050 Hz gives 33075 samples.
    const auto total = (juce::int64) std::llround (seconds * rate);
    juce::AudioBuffer<float> buffer (2, 1);
    size_t which = 0;
    for (juce::int64 pos = 0; pos < total;)
    {
        // Block sizes are used in turn and wrap around; the last block is cut to what is left, so
        // the total is exact whatever the split.
        const int n = (int) std::min<juce::int64> (blockSizes[which++ % blockSizes.size()], total - pos);
        // The last argument (avoidReallocating) lets the buffer keep its storage when a smaller
        // block follows a larger one.
        buffer.setSize (2, n, false, false, true);
        for (int k = 0; k < n; ++k)
        {
            // Time comes from the absolute sample position, so the signal runs on without a seam
            // across block boundaries and is identical for every split. Both channels carry the
            // same value.
            const float x = g ((double) (pos + k) / rate);
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, x);
        }
        a.captureBlock (buffer);
        pos += n;
        LowEndCapture::Window w;
        // Drained after every block, because one long block can close more than one window.
        while (a.popWindow (w))
            windows.push_back (w);
    }
    return windows;
}

void expectFinite (const AnalysisResult& r, const ResultTexts& texts)
{
    // Every numeric field that feeds the wording or the suggestion must be finite.
    for (float v :
         { r.fullDb, r.subDb, r.mudDb, r.midRefDb, r.subNorm, r.mudNorm, r.midRefNorm, r.severity, r.suggestion.mud,
           r.suggestion.tightness, r.suggestion.focus, r.suggestion.mix, r.resonanceHz, r.resonanceGainDb, r.resonanceQ })
        EXPECT_TRUE (std::isfinite (v));
    // Texts are searched case-insensitively, so "NaN", "inf" or "Infinity" printed into any text
    // fails the check.
    for (const auto& text : { texts.summary, texts.title, texts.confidenceText })
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"));
}

// Exact equality on the levels, diagnosis, confidence and resonance; the normalised values and the
// suggestion are not compared here.
void expectSameResult (const AnalysisResult& a, const AnalysisResult& b)
{
    EXPECT_EQ (a.fullDb, b.fullDb);
    EXPECT_EQ (a.subDb, b.subDb);
    EXPECT_EQ (a.mudDb, b.mudDb);
    EXPECT_EQ (a.midRefDb, b.midRefDb);
    EXPECT_EQ (a.severity, b.severity);
    EXPECT_EQ (a.diagnosis, b.diagnosis);
    EXPECT_EQ (a.confidence, b.confidence);
    EXPECT_EQ (a.resonanceHz, b.resonanceHz);
    EXPECT_EQ (a.resonanceGainDb, b.resonanceGainDb);
}

// The explanation the engine reports while it holds no valid result.
const juce::String incomplete = "Analysis incomplete. Play audio through the plugin and press Analyse.";
} // namespace

//==============================================================================
TEST (AnalysisCapture, PrepareSizesTheCaptureForTheSampleRate)
{
    struct Case
    {
        double rate;
        int minSamples, capacity;
    };
    // Each case is two seconds minimum and eight seconds capacity, e.g. 48000 Hz gives 96000 and
    // 384000 samples.
    for (auto c : { Case { 22050.0, 44100, 176400 }, Case { 44100.0, 88200, 352800 }, Case { 48000.0, 96000, 384000 },
                    Case { 96000.0, 192000, 768000 }, Case { 192000.0, 384000, 1536000 } })
    {
        LowEndCapture a;
        a.prepare (c.rate);
        EXPECT_EQ (a.minCaptureSamples(), c.minSamples) << c.rate;

        // Material that never becomes conclusive fills the longest window there is.
        const auto windows = windowsOf (a, silence, c.rate, 1.1 * c.capacity / c.rate, { 8192 });
        ASSERT_EQ (windows.size(), 1u) << c.rate;
        EXPECT_EQ (windows[0].count(), c.capacity) << c.rate;
    }

    // Rates the band filters cannot serve leave the analyser unprepared rather than broken.
    for (double rate : { 0.0, -48000.0, std::nan (""), 1000.0, 1.0e9 })
    {
        LowEndCapture a;
        a.prepare (rate);
        // A zero minimum marks the capture as unprepared; captureBlock then stores nothing and the
        // current window stays empty.
        EXPECT_EQ (a.minCaptureSamples(), 0) << rate;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        a.captureBlock (buffer);
        EXPECT_EQ (a.capturedSamples(), 0) << rate;
        EXPECT_EQ (a.currentWindow().count(), 0) << rate;
    }
}

// Windows tile the stream: a conclusive signal closes one every two seconds (at the first
// readiness test at or after them), material that never becomes conclusive one every eight.
TEST (AnalysisCapture, WindowsCloseAtTwoSecondsWhenConclusiveAndAtEightOtherwise)
{
    struct Case
    {
        const char* name;
        Generator signal;
        double rate;
        double windowSeconds;
    };
    const Case cases[] = {
        { "sub at 48 kHz", sine (55.0, 0.5), 48000.0, 2.0 },
        { "sub at 44.1 kHz", sine (55.0, 0.5), 44100.0, 2.0 },
        { "low-mid at 96 kHz", sine (250.0, 0.5), 96000.0, 2.0 },
        { "silence at 48 kHz", silence, 48000.0, 8.0 },
        { "quiet sub at 22.05 kHz", sine (55.0, 0.01), 22050.0, 8.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LowEndCapture a;
        a.prepare (c.rate);
        // Three windows plus half a second, so exactly three close and part of a fourth is
        // pending.
        const auto windows = windowsOf (a, c.signal, c.rate, 3.0 * c.windowSeconds + 0.5, { 512 });
        ASSERT_EQ (windows.size(), 3u);

        const double wanted = c.windowSeconds * c.rate;
        const int step = LowEndCapture::readinessInterval;
        // A two-second window closes at the first readiness test at or after the wanted length, so
        // its length rounds up to a whole number of steps, e.g. 96000 wanted with a step of 512
        // gives 188 steps, 96256 samples. Eight-second windows close exactly at capacity.
        const int longest = c.windowSeconds > 2.0 ? (int) wanted : (int) std::ceil (wanted / step) * step;
        std::int64_t expectedStart = 0;
        for (const auto& w : windows)
        {
            EXPECT_EQ (w.start, expectedStart);
            EXPECT_EQ (w.count(), longest);
            // Each window must start where the previous one ended, with no gap or overlap.
            expectedStart = w.end;
        }
        // The remainder is all that was fed minus the three windows, e.g. silence at 48 kHz:
        // 1176000 - 3 × 384000 = 24000 samples.
        EXPECT_EQ (a.capturedSamples(), (int) (3.0 * c.windowSeconds * c.rate + 0.5 * c.rate) - 3 * longest);
    }
}

// Hosts hand over anything from one sample to very long blocks (offline bounces): the windows
// and what they measure depend on the audio alone.
TEST (AnalysisCapture, EveryBlockSizeGivesTheSameWindows)
{
    const auto music = sum (sum (sine (48.0, 0.3), sine (250.0, 0.2)), sine (700.0, 0.1));
    // A linear fade-in over the first five seconds, so the level changes across the stream and the
    // windows do not all see the same material.
    const auto rampUp = [music] (double t) { return (float) std::min (1.0, t / 5.0) * music (t); };

    LowEndCapture reference;
    reference.prepare (48000.0);
    const auto expected = windowsOf (reference, rampUp, 48000.0, 20.0, { 512 });
    ASSERT_GE (expected.size(), 3u);

    const std::vector<std::vector<int>> splits = {
        { 1, 7, 64, 333 }, { 4096 }, { 16384 }, { 65536 }, { 100000, 3, 8193 }
    };
    for (const auto& split : splits)
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << split.front() << " ...");
        LowEndCapture a;
        a.prepare (48000.0);
        const auto got = windowsOf (a, rampUp, 48000.0, 20.0, split);
        ASSERT_EQ (got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i)
        {
            EXPECT_EQ (got[i].start, expected[i].start);
            EXPECT_EQ (got[i].end, expected[i].end);
            for (size_t s = 0; s < (size_t) LowEndCapture::numSums; ++s)
                EXPECT_NEAR (got[i].sums[s], expected[i].sums[s], 1.0e-5 * expected[i].sums[s] + 1.0e-9)
                    << "window " << i << ", sum " << s;
        }
    }
}

TEST (AnalysisCapture, MonoMixDownCoversEveryChannel)
{
    struct Case
    {
        const char* name;
        std::vector<float> channelLevels;
        float expectedDb;
    };
    // Constant levels, with the mix-down averaging all channels: 1 and 0 average to 0.5, which is
    // 20·log10(0.5) = -6.0206 dB, as is (1 + 1 + 0 + 0) / 4. With no channels the level sits at
    // the -100 dB floor.
    const Case cases[] = {
        { "mono", { 1.0f }, 0.0f },
        { "left only", { 1.0f, 0.0f }, -6.0206f },
        { "four channels, two driven", { 1.0f, 1.0f, 0.0f, 0.0f }, -6.0206f },
        { "no channels", {}, -100.0f },
    };

    for (const auto& c : cases)
    {
        LowEndCapture a;
        a.prepare (48000.0);
        juce::AudioBuffer<float> buffer ((int) c.channelLevels.size(), 1024);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.channelLevels[(size_t) ch], 1024);

        a.captureBlock (buffer);
        // Samples are counted even when the buffer has no channels.
        EXPECT_EQ (a.capturedSamples(), 1024) << c.name;
        EXPECT_NEAR (a.currentWindow().levels().fullDb, c.expectedDb, 1.0e-3f) << c.name;
    }
}

TEST (AnalysisCapture, RestartDropsTheWindowBeingFilled)
{
    LowEndCapture a;
    a.prepare (22050.0);
    const auto tone = sine (250.0, 0.5);
    // 1.5 s at 22050 Hz is below the two-second minimum, so no window closes and the samples stay
    // pending.
    windowsOf (a, tone, 22050.0, 1.5, { 4096 });
    ASSERT_GT (a.capturedSamples(), 0);

    a.restart();
    EXPECT_EQ (a.capturedSamples(), 0);

    // The next window starts with the next block and needs its own two seconds.
    const auto windows = windowsOf (a, tone, 22050.0, 2.5, { 4096 });
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_GE (windows[0].count(), 44100);
    EXPECT_LE (windows[0].count(), 44100 + LowEndCapture::readinessInterval);
}

TEST (AnalysisCapture, UnpreparedProcessorAndReleaseCaptureNothing)
{
    VelmoraProcessor p (VelmoraProcessor::Schedule::byCaller);
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> normal (2, 512);
    normal.clear();

    // Never prepared: nothing is stored, and an analysis has nothing to say.
    for (int i = 0; i < 10; ++i)
        p.processBlock (normal, midi);
    // Nothing was captured, so the analysis yields no valid result and the no-result explanation.
    p.getEngine().analyseNow();
    auto s = p.getEngine().poll();
    EXPECT_EQ (s.capturedSamples, 0);
    EXPECT_FALSE (s.result.valid);
    EXPECT_EQ (s.explanation, incomplete);

    p.prepareToPlay (48000.0, 512);
    for (int i = 0; i < 10; ++i)
        p.processBlock (normal, midi);
    // Ten blocks of 512 after preparing: 5120 samples.
    EXPECT_EQ (p.getEngine().poll().capturedSamples, 5120);

    // Releasing resources empties the capture, and a later analysis again has nothing valid to
    // report.
    p.releaseResources();
    EXPECT_EQ (p.getEngine().poll().capturedSamples, 0);
    p.getEngine().analyseNow();
    EXPECT_FALSE (p.getEngine().poll().result.valid);
}

// What a host sees: the same diagnosis after 3 s of audio whatever its block size.
TEST (AnalysisEndToEnd, LongHostBlocksAreAnalysedLikeShortOnes)
{
    const auto bassAndNoise = [] (double t)
    {
        // One generator per thread, seeded once and shared by every run of the loop below, so each
        // block size hears different noise; that is why the comparisons allow a small tolerance.
        static thread_local juce::Random noise (7);
        return (float) (0.4 * std::sin (twoPi * 52.0 * t) + 0.2 * std::sin (twoPi * 240.0 * t))
             + 0.05f * (noise.nextFloat() - 0.5f);
    };

    std::vector<AnalysisWindow> reference;
    for (const int blockSize : { 512, 16384, 65536 })
    {
        SCOPED_TRACE (blockSize);
        auto p = preparedProcessor (48000.0, blockSize);
        Feeder feed { *p, 48000.0, blockSize };
        feed.play (bassAndNoise, 3.0);

        const auto s = p->getEngine().poll();
        ASSERT_TRUE (s.result.valid);
        EXPECT_EQ (s.result.diagnosis, Diagnosis::MudAndSub);
        EXPECT_GT (s.result.subDb, -20.0f);
        ASSERT_GE (feed.analyses.size(), 1u);

        // The first run (blocks of 512) becomes the reference for the longer block sizes.
        if (reference.empty())
        {
            reference = feed.analyses;
            continue;
        }
        // Only the first analysis of each run is compared: same window bounds, same diagnosis and
        // levels within 0.01 dB.
        const auto& a = feed.analyses[0];
        const auto& b = reference[0];
        EXPECT_EQ (a.startSample, b.startSample);
        EXPECT_EQ (a.endSample, b.endSample);
        EXPECT_EQ (a.result.diagnosis, b.result.diagnosis);
        EXPECT_NEAR (a.result.subDb, b.result.subDb, 0.01f);
        EXPECT_NEAR (a.result.mudDb, b.result.mudDb, 0.01f);
        EXPECT_NEAR (a.result.fullDb, b.result.fullDb, 0.01f);
        EXPECT_NEAR (a.result.resonanceHz, b.result.resonanceHz, 0.01f);
    }
}

//==============================================================================
struct EndToEndCase
{
    const char* name;
    Generator signal;
    TargetMode mode;
    bool clear; // ready after 2 s rather than when 8 s are full
    Diagnosis diagnosis;
    Confidence confidence;
    int resonanceBand; // -1: none expected
};

TEST (AnalysisEndToEnd, SyntheticSignalsThroughTheProcessor)
{
    // Levels are RMS of the sine: amplitude 0.001 is 20·log10(0.001/√2) ≈ -63 dB, 0.002 ≈ -57 dB
    // and 0.014 ≈ -40 dB, which puts the first below the -60 dBFS floor and the others above it.
    const EndToEndCase cases[] = {
        { "sub-heavy with a peak in band 9", sine (LowEndCapture::narrowBandHz (9), 0.5), TargetMode::MixBus, true,
          Diagnosis::StrongSub, Confidence::High, 9 },
        { "low-mid heavy", sine (250.0, 0.5), TargetMode::MixBus, true, Diagnosis::MudBuildup, Confidence::High, -1 },
        { "both", sum (sine (LowEndCapture::narrowBandHz (6), 0.35), sine (250.0, 0.35)), TargetMode::MixBus, true,
          Diagnosis::MudAndSub, Confidence::High, 6 },
        { "balanced", sum (sum (sine (60.0, 0.1), sine (250.0, 0.1)), sum (sine (600.0, 0.2), sine (2000.0, 0.3))),
          TargetMode::MixBus, true, Diagnosis::Balanced, Confidence::High, -1 },
        { "silence", silence, TargetMode::MixBus, false, Diagnosis::NoSignal, Confidence::Low, -1 },
        { "not a number throughout", [] (double) { return std::nanf (""); }, TargetMode::MixBus, false,
          Diagnosis::NoSignal, Confidence::Low, -1 },
        { "sub at -63 dB is below the measuring floor", sine (LowEndCapture::narrowBandHz (9), 0.001),
          TargetMode::Bass, false, Diagnosis::NoSignal, Confidence::Low, -1 },
        { "sub at -57 dB", sine (LowEndCapture::narrowBandHz (9), 0.002), TargetMode::Bass, false,
          Diagnosis::StrongSub, Confidence::Low, 9 },
        { "quiet sub at -40 dB", sine (LowEndCapture::narrowBandHz (9), 0.014), TargetMode::Kick, false,
          Diagnosis::StrongSub, Confidence::Medium, 9 },
    };

    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = preparedProcessor (rate);
        p->getEngine().setTarget (c.mode);
        Feeder feed { *p, rate };

        // Two windows back to back: the second shows that the capture started afresh. A clear
        // signal is ready at the first test after 2 s, at the end of 188 blocks of 512.
        const int expectedSamples = c.clear ? 188 * 512 : 384000;
        // Two windows' worth plus 0.1 s, so exactly two analyses arrive and a third cannot close.
        feed.play (c.signal, 2.0 * expectedSamples / rate + 0.1);
        ASSERT_EQ (feed.analyses.size(), 2u);
        EXPECT_EQ (feed.analyses[0].startSample, 0);
        EXPECT_EQ (feed.analyses[0].endSample, expectedSamples);
        EXPECT_EQ (feed.analyses[1].startSample, expectedSamples);
        EXPECT_EQ (feed.analyses[1].endSample, 2 * expectedSamples);

        const auto r = storedResult (*p);
        const auto texts = storedTexts (*p);
        expectFinite (r, texts);
        EXPECT_TRUE (r.valid);
        EXPECT_EQ (r.diagnosis, c.diagnosis);
        EXPECT_EQ (r.confidence, c.confidence);
        EXPECT_EQ (r.hasResonance, c.resonanceBand >= 0);
        if (c.resonanceBand >= 0)
        {
            // A peak is reported at exactly the centre frequency of the band that holds it, with a
            // cut of more than 2 dB.
            EXPECT_EQ (r.resonanceHz, LowEndCapture::narrowBandHz (c.resonanceBand));
            EXPECT_LT (r.resonanceGainDb, -2.0f);
            EXPECT_TRUE (texts.summary.contains (" dB cut at " + readable::hertz (r.resonanceHz) + " Q "))
                << texts.summary;
        }

        EXPECT_EQ (texts.title, diagnosisTitle (c.diagnosis));
        // Every capture here runs to full length.
        EXPECT_EQ (texts.confidenceText, confidenceLabel (c.confidence, LowConfidenceCause::QuietSignal));
        // The stored texts must equal what the wording functions build from the stored result and
        // target.
        EXPECT_EQ (texts.summary, buildSummary (r));
        EXPECT_EQ (explanation (*p), buildExplanation (r, c.mode));
    }
}

TEST (AnalysisEndToEnd, SilenceReadsAsNoSignalAtEverySampleRate)
{
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = preparedProcessor (rate);
        Feeder feed { *p, rate };
        // A positive return means an analysis arrived within the 4000-block limit.
        ASSERT_GT (feed.untilAnalysed (silence, 4000), 0);
        // Silence never becomes conclusive, so the window runs to eight seconds, e.g. 176400
        // samples at 22050 Hz.
        EXPECT_EQ (feed.analyses.back().endSample, (juce::int64) (8 * rate));

        const auto r = storedResult (*p);
        // Silence reads as the -100 dB floor in every band.
        EXPECT_EQ (r.fullDb, -100.0f);
        EXPECT_EQ (r.subDb, -100.0f);
        EXPECT_EQ (r.diagnosis, Diagnosis::NoSignal);
        const auto texts = storedTexts (*p);
        EXPECT_EQ (texts.title, "No signal");
        EXPECT_EQ (r.confidence, Confidence::Low);
        EXPECT_EQ (texts.summary, "Nothing to measure - no suggestion");
        EXPECT_EQ (explanation (*p), "The input is silent or below -60 dBFS, too quiet for its low end to be "
                                     "measured. Nothing is suggested.");
        EXPECT_FALSE (r.hasResonance);

        // A clear sub at the same rate is ready after 2 s and finds its peak.
        ASSERT_GT (feed.untilAnalysed (sine (LowEndCapture::narrowBandHz (9), 0.5), 4000), 0);
        const auto& w = feed.analyses.back();
        // Under 2.1 s shows the window closed on the two-second path, not at eight seconds.
        EXPECT_LT (w.endSample - w.startSample, (juce::int64) (2.1 * rate));
        const auto sub = storedResult (*p);
        EXPECT_EQ (sub.diagnosis, Diagnosis::StrongSub);
        EXPECT_EQ (sub.confidence, Confidence::High);
        EXPECT_EQ (sub.resonanceHz, LowEndCapture::narrowBandHz (9));
    }
}

TEST (AnalysisEndToEnd, ShortCaptureKeepsTheOldResultAndRewordsIt)
{
    auto p = preparedProcessor (48000.0);
    Feeder feed { *p, 48000.0 };

    // No valid result yet.
    feed.blockSize = 256;
    feed.block (silence);
    auto& engine = p->getEngine();
    engine.analyseNow();
    EXPECT_FALSE (storedResult (*p).valid);
    EXPECT_EQ (explanation (*p), incomplete);
    // The analysis also restarts the capture, so the 256 samples are gone.
    EXPECT_EQ (engine.poll().capturedSamples, 0);

    feed.blockSize = 512;
    ASSERT_GT (feed.untilAnalysed (sine (250.0, 0.5), 1000), 0);
    const auto first = storedResult (*p);
    const auto firstTexts = storedTexts (*p);
    ASSERT_EQ (first.diagnosis, Diagnosis::MudBuildup);

    // Applying the first suggestion records an applied change, which the short capture below must
    // clear.
    engine.apply();
    ASSERT_NE (engine.poll().appliedChange.kind, AppliedChange::Kind::None);

    // 511 samples: the capture restarts, the result stays, the wording follows the new target.
    feed.blockSize = 511;
    feed.block (sine (250.0, 0.5));
    engine.setTarget (TargetMode::Kick);
    engine.analyseNow();

    const auto s = engine.poll();
    expectSameResult (s.result, first);
    EXPECT_EQ (s.texts.summary, firstTexts.summary);
    EXPECT_EQ (s.capturedSamples, 0);
    EXPECT_EQ (s.explanation, buildExplanation (first, TargetMode::Kick));
    EXPECT_EQ (s.appliedChange.kind, AppliedChange::Kind::None);
    EXPECT_TRUE (s.appliedChange.text.isEmpty());
}

TEST (AnalysisEndToEnd, NonFiniteAndHugeInputDoesNotPoisonLaterAnalyses)
{
    // What the capture makes of each bad value: the twin processor is fed that directly.
    struct Case
    {
        float bad, stored;
    };
    // Each bad value is paired with what the capture stores in its place: non-finite samples
    // become 0 and ±1e30 are fed to the twin as ±1e6.
    for (auto c : { Case { std::numeric_limits<float>::quiet_NaN(), 0.0f },
                    Case { std::numeric_limits<float>::infinity(), 0.0f },
                    Case { -std::numeric_limits<float>::infinity(), 0.0f }, Case { 1.0e30f, 1.0e6f },
                    Case { -1.0e30f, -1.0e6f } })
    {
        SCOPED_TRACE (c.bad);
        auto hit = preparedProcessor (48000.0);
        auto twin = preparedProcessor (48000.0);
        Feeder feedHit { *hit, 48000.0 }, feedTwin { *twin, 48000.0 };
        const auto music = sum (sine (55.0, 0.4), sine (250.0, 0.3));

        // Fifty clean blocks, then ten blocks of the bad value in both channels, mirrored on the
        // twin with the stored value.
        for (int i = 0; i < 50; ++i)
        {
            feedHit.block (music);
            feedTwin.block (music);
        }
        for (int i = 0; i < 10; ++i)
        {
            feedHit.block ([&] (double) { return c.bad; });
            feedTwin.block ([&] (double) { return c.stored; });
        }

        // The analysis over the burst, then one over clean material only.
        for (int round = 0; round < 2; ++round)
        {
            const int blocks = feedHit.untilAnalysed (music, 1000);
            ASSERT_GT (blocks, 0);
            // Both processors need the same number of blocks, so their windows close at the same
            // positions.
            ASSERT_EQ (feedTwin.untilAnalysed (music, 1000), blocks);

            const auto r = storedResult (*hit);
            expectFinite (r, storedTexts (*hit));
            expectSameResult (r, storedResult (*twin));
            EXPECT_EQ (storedTexts (*hit).summary, storedTexts (*twin).summary);
            EXPECT_EQ (explanation (*hit), explanation (*twin));
        }
        // Once the burst has passed, the 55 Hz sub and 250 Hz low-mid read as both problems.
        EXPECT_EQ (storedResult (*hit).diagnosis, Diagnosis::MudAndSub);
    }
}

//==============================================================================
TEST (AnalysisReadiness, ProcessBlockAllocatesNothingWhileCapturing)
{
    auto p = preparedProcessor (48000.0);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const auto signal = sum (sine (49.0, 0.4), sine (250.0, 0.2));
    juce::int64 position = 0;
    // Fills the left channel, copies it to the right and advances the position, so the signal runs
    // on across blocks.
    const auto block = [&]
    {
        for (int k = 0; k < 512; ++k)
            buffer.setSample (0, k, signal ((double) (position + k) / 48000.0));
        buffer.copyFrom (1, 0, buffer, 0, 0, 512);
        position += 512;
        p->processBlock (buffer, midi);
    };
    // One block before counting starts, so that any one-time setup is outside the count.
    block(); // warm-up outside the count

    // Filling, closing windows nobody takes until the queue is full, and on.
    const velmora_test::AllocationCounter counter;
    // 8000 blocks of 512 are 4096000 samples, about 85 s at 48 kHz, enough to close many
    // two-second windows while counting.
    for (int i = 0; i < 8000; ++i)
        block();
    EXPECT_EQ (counter.count(), 0u);
    EXPECT_GT (p->getEngine().poll().analysisCount, 0);
}

// Whichever lane of the mix-down a sample lands in (four or one at a time), a frame with
// a non-finite sample counts as silence and a huge one as the bound, in either channel.
TEST (AnalysisCapture, HostileSamplesCountAsSilenceOrTheBoundAtEveryPosition)
{
    constexpr int blockLength = 23; // five groups of four, then three alone
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float hostile, equivalent;
        bool silentFrame;
    };
    // For non-finite values the whole frame counts as silence, so the expected capture gets zero
    // in both channels; for ±1e30 it gets ±4e6 in the same channel while the other channel keeps
    // its sample.
    for (const auto c : { Case { std::nanf (""), 0.0f, true }, Case { inf, 0.0f, true }, Case { -inf, 0.0f, true },
                          Case { 1.0e30f, 4.0e6f, false }, Case { -1.0e30f, -4.0e6f, false } })
        for (int channel = 0; channel < 2; ++channel)
            for (int at = 0; at < blockLength; ++at)
            {
                SCOPED_TRACE (testing::Message() << c.hostile << " in channel " << channel << " at " << at);
                LowEndCapture got, expected;
                // Both captures get the same preparation, and 40 blocks of 23 are 920 frames, far
                // below two seconds, so one unfinished window is compared.
                got.prepare (48000.0, LowEndCapture::Windows::never);
                expected.prepare (48000.0, LowEndCapture::Windows::never);
                juce::AudioBuffer<float> block (2, blockLength);
                for (int b = 0; b < 40; ++b)
                {
                    for (int k = 0; k < blockLength; ++k)
                    {
                        // The left channel carries the sine of the sample index and the right half
                        // of it.
                        const auto x = (float) std::sin (0.05 * (b * blockLength + k));
                        block.setSample (0, k, x);
                        block.setSample (1, k, 0.5f * x);
                    }
                    // Still beyond the bound once the mix-down halves it and adds the other channel.
                    block.setSample (channel, at, c.equivalent);
                    if (c.silentFrame)
                        block.setSample (1 - channel, at, 0.0f);
                    expected.captureBlock (block);
                    // After the expected capture has seen the equivalent, the same block is
                    // rewritten for the other capture: the hostile value in one channel and the
                    // other channel restored to its normal sample, which may have been zeroed
                    // above.
                    block.setSample (channel, at, c.hostile);
                    block.setSample (1 - channel, at, (channel == 0 ? 0.5f : 1.0f) * (float) std::sin (0.05 * (b * blockLength + at)));
                    got.captureBlock (block);
                }
                const auto g = got.currentWindow(), e = expected.currentWindow();
                for (size_t s = 0; s < (size_t) LowEndCapture::numSums; ++s)
                    ASSERT_EQ (g.sums[s], e.sums[s]) << "sum " << s;
            }
}
