#include "analysis/Diagnosis.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorFixtures.h"
#include "wording/AppliedChange.h"
#include "wording/ExplainabilityEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

using namespace Velmora;
using velmora_test::preparedProcessor;

namespace
{
constexpr double twoPi = 6.283185307179586;
using Generator = std::function<float (double t)>;

Generator sine (double hz, double amplitude)
{
    return [=] (double t) { return (float) (amplitude * std::sin (twoPi * hz * t)); };
}

Generator sum (Generator a, Generator b)
{
    return [=] (double t) { return a (t) + b (t); };
}

const Generator silence = [] (double) { return 0.0f; };

/** Feeds a processor stereo blocks the way a host does. */
struct Feeder
{
    VelmoraProcessor& processor;
    double sampleRate;
    int blockSize = 512;
    juce::int64 position = 0;
    juce::AudioBuffer<float> buffer = juce::AudioBuffer<float> (2, 512);
    juce::MidiBuffer midi = {};

    void block (const Generator& g)
    {
        buffer.setSize (2, blockSize, false, false, true);
        for (int k = 0; k < blockSize; ++k)
        {
            const float x = g ((double) (position + k) / sampleRate);
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, x);
        }
        position += blockSize;
        processor.processBlock (buffer, midi);
    }

    /** Blocks fed until the capture reports ready (or limit blocks). */
    int untilReady (const Generator& g, int limit)
    {
        for (int blocks = 1; blocks <= limit; ++blocks)
        {
            block (g);
            if (processor.getAnalysis().getCapture().analysisReady.load())
                return blocks;
        }
        return -1;
    }
};

AnalysisResult storedResult (VelmoraProcessor& p)
{
    return p.getAnalysis().getResult();
}

juce::String explanation (VelmoraProcessor& p)
{
    return p.getAnalysis().getExplanation();
}

int blocksFor (int samples, int blockSize)
{
    return (samples + blockSize - 1) / blockSize;
}

void expectFinite (const AnalysisResult& r)
{
    for (float v :
         { r.fullDb, r.subDb, r.mudDb, r.midRefDb, r.subNorm, r.mudNorm, r.midRefNorm, r.severity, r.suggestedMud,
           r.suggestedTightness, r.suggestedFocus, r.suggestedMix, r.resonanceHz, r.resonanceGainDb, r.resonanceQ })
        EXPECT_TRUE (std::isfinite (v));
    for (const auto& text : { r.summary, r.title, r.confidenceText })
        EXPECT_FALSE (text.containsIgnoreCase ("nan") || text.containsIgnoreCase ("inf"));
}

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
    EXPECT_EQ (a.summary, b.summary);
}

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
    for (auto c : { Case { 22050.0, 44100, 176400 }, Case { 44100.0, 88200, 352800 }, Case { 48000.0, 96000, 384000 },
                    Case { 96000.0, 192000, 768000 }, Case { 192000.0, 384000, 1536000 } })
    {
        LowEndAnalyzer a;
        a.prepare (c.rate);
        EXPECT_EQ (a.minCaptureSamples.load(), c.minSamples) << c.rate;
        EXPECT_EQ (a.capacity.load(), c.capacity) << c.rate;
    }

    // Rates the band filters cannot serve leave the analyser unprepared rather than broken.
    for (double rate : { 0.0, -48000.0, std::nan (""), 1000.0, 1.0e9 })
    {
        LowEndAnalyzer a;
        a.prepare (rate);
        EXPECT_EQ (a.minCaptureSamples.load(), 0) << rate;
        EXPECT_EQ (a.capacity.load(), 0) << rate;
        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        a.captureBlock (buffer);
        EXPECT_EQ (a.capturedSamples.load(), 0) << rate;
    }
}

TEST (AnalysisCapture, MemoryIsTheSameAtEverySampleRateAndUnderAMegabyte)
{
    LowEndAnalyzer reference;
    reference.prepare (44100.0);
    const auto bytes = reference.memoryBytes();
    EXPECT_LT (bytes, (size_t) 1000000);

    for (double rate : { 2000.0, 22050.0, 48000.0, 96000.0, 192000.0, 384000.0, 1.0e6 })
    {
        LowEndAnalyzer a;
        a.prepare (rate);
        EXPECT_EQ (a.memoryBytes(), bytes) << rate;
        EXPECT_LE (a.capacity.load(), LowEndAnalyzer::targetChunks * a.getChunkLength()) << rate;
    }
}

// Once full, the capture measures the most recent 8 seconds to within one chunk: material
// that old is gone, newer material is all there. A constant level followed by silence makes
// the window's length readable from the level.
TEST (AnalysisCapture, FullCaptureCoversTheMostRecentEightSeconds)
{
    struct Case
    {
        double rate;
        double loudSeconds, quietSeconds;
    };
    for (const auto c : { Case { 44100.0, 20.0, 2.0 }, Case { 48000.0, 9.0, 4.0 }, Case { 96000.0, 8.5, 7.9 },
                          Case { 22050.0, 3.0, 0.0 }, Case { 48000.0, 10.0, 0.013 } })
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.loudSeconds << " s then " << c.quietSeconds << " s");
        LowEndAnalyzer a;
        a.prepare (c.rate);
        const int chunk = a.getChunkLength();
        const int cap = a.capacity.load();

        juce::AudioBuffer<float> block (1, 1000);
        auto feed = [&] (float level, double seconds)
        {
            for (auto left = (long) std::llround (seconds * c.rate); left > 0; left -= 1000)
            {
                const int n = (int) std::min (left, 1000L);
                block.setSize (1, n, false, false, true);
                juce::FloatVectorOperations::fill (block.getWritePointer (0), level, n);
                a.captureBlock (block);
            }
        };
        feed (0.5f, c.loudSeconds);
        feed (0.0f, c.quietSeconds);

        // The window holds between cap - chunk and cap samples, the quiet ones all among them.
        const double quiet = std::round (c.quietSeconds * c.rate);
        const double total = std::round ((c.loudSeconds + c.quietSeconds) * c.rate);
        const double longest = std::min (total, (double) cap);
        const double shortest = std::min (total, (double) (cap - chunk + 1));
        auto db = [&] (double window) { return 10.0 * std::log10 (0.25 * (window - quiet) / window); };

        const float got = a.measureLevels (a.getFillCount()).fullDb;
        EXPECT_EQ (a.getFillCount(), (int) longest);
        EXPECT_GE (got, std::min (db (shortest), db (longest)) - 1.0e-4);
        EXPECT_LE (got, std::max (db (shortest), db (longest)) + 1.0e-4);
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
    const Case cases[] = {
        { "mono", { 1.0f }, 0.0f },
        { "left only", { 1.0f, 0.0f }, -6.0206f },
        { "four channels, two driven", { 1.0f, 1.0f, 0.0f, 0.0f }, -6.0206f },
        { "no channels", {}, -60.0f },
    };

    for (const auto& c : cases)
    {
        LowEndAnalyzer a;
        a.prepare (48000.0);
        juce::AudioBuffer<float> buffer ((int) c.channelLevels.size(), 1024);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), c.channelLevels[(size_t) ch], 1024);

        a.captureBlock (buffer);
        EXPECT_EQ (a.capturedSamples.load(), 1024) << c.name;
        EXPECT_NEAR (a.measureLevels (1024).fullDb, c.expectedDb, 1.0e-3f) << c.name;
    }
}

TEST (AnalysisCapture, BlockSizeLimitUnpreparedAndRelease)
{
    auto p = std::make_unique<VelmoraProcessor>();
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> big (2, 8193);
    big.clear();

    // Never prepared: nothing is stored, nothing is flagged, and an analysis has nothing to say.
    p->processBlock (big, midi);
    juce::AudioBuffer<float> normal (2, 512);
    normal.clear();
    for (int i = 0; i < 10; ++i)
        p->processBlock (normal, midi);
    EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 0);
    EXPECT_FALSE (p->getAnalysis().getCapture().analysisReady.load());
    p->getAnalysis().triggerAnalysis();
    EXPECT_FALSE (storedResult (*p).valid);
    EXPECT_EQ (explanation (*p), incomplete);

    p->prepareToPlay (48000.0, 512);
    p->processBlock (big, midi);
    EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 0);

    juce::AudioBuffer<float> largest (2, 8192);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (largest.getWritePointer (ch), 0.25f, 8192);
    p->processBlock (largest, midi);
    EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 8192);
    EXPECT_EQ (p->getAnalysis().getCapture().getWritePos(), 8192);

    p->releaseResources();
    EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 0);
    EXPECT_EQ (p->getAnalysis().getCapture().getFillCount(), 0);
    EXPECT_EQ (p->getAnalysis().getCapture().capacity.load(), 384000);
    EXPECT_EQ (p->getAnalysis().getCapture().minCaptureSamples.load(), 96000);
    EXPECT_EQ (p->getAnalysis().getCapture().measureLevels (8192).fullDb, -60.0f); // sums cleared
}

TEST (AnalysisCapture, RestartLowersAFlagRaisedWhileTheAnalysisRan)
{
    LowEndAnalyzer a;
    a.prepare (22050.0);
    juce::AudioBuffer<float> block (2, 4096);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < 4096; ++k)
            block.setSample (ch, k, 0.5f * std::sin (0.02f * (float) k));

    while (! a.analysisReady.load())
        a.captureBlock (block);

    // The analysis lowers the flag as it starts; blocks arriving meanwhile raise it again
    // for the capture the analysis is about to discard.
    a.analysisReady = false;
    a.captureBlock (block);
    ASSERT_TRUE (a.analysisReady.load());

    a.restartCapture();
    EXPECT_FALSE (a.analysisReady.load());
    EXPECT_EQ (a.getFillCount(), 0);
    EXPECT_EQ (a.getWritePos(), 0);
    EXPECT_EQ (a.capturedSamples.load(), 0);

    // Fresh material has to reach the minimum again.
    int blocks = 0;
    while (! a.analysisReady.load())
    {
        a.captureBlock (block);
        ++blocks;
    }
    EXPECT_EQ (blocks, blocksFor (44100, 4096));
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
    const EndToEndCase cases[] = {
        { "sub-heavy with a peak in band 9", sine (LowEndAnalyzer::narrowBandHz (9), 0.5), TargetMode::MixBus, true,
          Diagnosis::StrongSub, Confidence::High, 9 },
        { "low-mid heavy", sine (250.0, 0.5), TargetMode::MixBus, true, Diagnosis::MudBuildup, Confidence::High, -1 },
        { "both", sum (sine (LowEndAnalyzer::narrowBandHz (6), 0.35), sine (250.0, 0.35)), TargetMode::MixBus, true,
          Diagnosis::MudAndSub, Confidence::High, 6 },
        { "balanced", sum (sum (sine (60.0, 0.1), sine (250.0, 0.1)), sum (sine (600.0, 0.2), sine (2000.0, 0.3))),
          TargetMode::MixBus, true, Diagnosis::Balanced, Confidence::High, -1 },
        { "silence", silence, TargetMode::MixBus, false, Diagnosis::Thin, Confidence::Low, -1 },
        { "sub at -63 dB reads as no content", sine (LowEndAnalyzer::narrowBandHz (9), 0.001), TargetMode::Bass, false,
          Diagnosis::Thin, Confidence::Low, -1 },
        { "sub at -57 dB", sine (LowEndAnalyzer::narrowBandHz (9), 0.002), TargetMode::Bass, false,
          Diagnosis::StrongSub, Confidence::Low, 9 },
        { "quiet sub at -40 dB", sine (LowEndAnalyzer::narrowBandHz (9), 0.014), TargetMode::Kick, false,
          Diagnosis::StrongSub, Confidence::Medium, 9 },
    };

    constexpr double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = preparedProcessor (rate);
        p->getAnalysis().setTargetMode (c.mode);
        Feeder feed { *p, rate };

        const int expectedBlocks = blocksFor (c.clear ? 96000 : 384000, feed.blockSize);
        for (int round = 0; round < 2; ++round) // the second round checks that the capture restarted
        {
            ASSERT_EQ (feed.untilReady (c.signal, 1000), expectedBlocks);

            p->getAnalysis().triggerAnalysis();
            EXPECT_FALSE (p->getAnalysis().getCapture().analysisReady.load());
            EXPECT_EQ (p->getAnalysis().getCapture().getFillCount(), 0);
            EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 0);
        }

        const auto r = storedResult (*p);
        expectFinite (r);
        EXPECT_TRUE (r.valid);
        EXPECT_EQ (r.diagnosis, c.diagnosis);
        EXPECT_EQ (r.confidence, c.confidence);
        EXPECT_EQ (r.hasResonance, c.resonanceBand >= 0);
        if (c.resonanceBand >= 0)
        {
            EXPECT_EQ (r.resonanceHz, LowEndAnalyzer::narrowBandHz (c.resonanceBand));
            EXPECT_LT (r.resonanceGainDb, -2.0f);
            EXPECT_TRUE (r.summary.endsWith (" dB cut at " + juce::String (r.resonanceHz) + " Hz")) << r.summary;
        }

        EXPECT_EQ (r.title, diagnosisTitle (c.diagnosis));
        // Every capture here runs to full length.
        EXPECT_EQ (r.confidenceText, confidenceLabel (c.confidence, LowConfidenceCause::QuietSignal));
        EXPECT_EQ (r.summary, buildSummary (r));
        EXPECT_EQ (explanation (*p), buildExplanation (r, c.mode));
    }
}

TEST (AnalysisEndToEnd, SilenceReadsAsThinAtEverySampleRate)
{
    for (double rate : { 22050.0, 44100.0, 96000.0, 192000.0 })
    {
        SCOPED_TRACE (rate);
        auto p = preparedProcessor (rate);
        Feeder feed { *p, rate };
        ASSERT_EQ (feed.untilReady (silence, 4000), blocksFor ((int) (8 * rate), feed.blockSize));
        p->getAnalysis().triggerAnalysis();

        const auto r = storedResult (*p);
        EXPECT_EQ (r.fullDb, -60.0f);
        EXPECT_EQ (r.subDb, -60.0f);
        EXPECT_EQ (r.diagnosis, Diagnosis::Thin);
        EXPECT_EQ (r.confidence, Confidence::Low);
        EXPECT_EQ (r.summary, "Low-end content is minimal - heavy processing not recommended");
        EXPECT_EQ (explanation (*p),
                   "Signal level is very low. Results are likely unreliable. Sub energy below 120 Hz is minimal. "
                   "Low-mid energy is low. The source has little warmth or body in this range. "
                   "The low-end content is minimal. Applying heavy processing is not recommended.");

        // A clear sub at the same rate is ready after 2 s and finds its peak.
        ASSERT_EQ (feed.untilReady (sine (LowEndAnalyzer::narrowBandHz (9), 0.5), 4000),
                   blocksFor ((int) (2 * rate), feed.blockSize));
        p->getAnalysis().triggerAnalysis();
        const auto sub = storedResult (*p);
        EXPECT_EQ (sub.diagnosis, Diagnosis::StrongSub);
        EXPECT_EQ (sub.confidence, Confidence::High);
        EXPECT_EQ (sub.resonanceHz, LowEndAnalyzer::narrowBandHz (9));
    }
}

TEST (AnalysisEndToEnd, ShortCaptureKeepsTheOldResultAndRewordsIt)
{
    auto p = preparedProcessor (48000.0);
    Feeder feed { *p, 48000.0 };

    // No valid result yet.
    feed.blockSize = 256;
    feed.block (silence);
    p->getAnalysis().triggerAnalysis();
    EXPECT_FALSE (storedResult (*p).valid);
    EXPECT_EQ (explanation (*p), incomplete);
    EXPECT_EQ (p->getAnalysis().getCapture().getFillCount(), 0);

    feed.blockSize = 512;
    ASSERT_GT (feed.untilReady (sine (250.0, 0.5), 1000), 0);
    p->getAnalysis().triggerAnalysis();
    const auto first = storedResult (*p);
    ASSERT_EQ (first.diagnosis, Diagnosis::MudBuildup);

    p->getAnalysis().applySuggestion();
    ASSERT_NE (p->getAnalysis().getAppliedChange().kind, AppliedChange::Kind::None);

    // 511 samples: the counters restart, the result stays, the wording follows the new target.
    feed.blockSize = 511;
    feed.block (sine (250.0, 0.5));
    p->getAnalysis().setTargetMode (TargetMode::Kick);
    p->getAnalysis().triggerAnalysis();

    expectSameResult (storedResult (*p), first);
    EXPECT_EQ (p->getAnalysis().getCapture().getFillCount(), 0);
    EXPECT_EQ (p->getAnalysis().getCapture().capturedSamples.load(), 0);
    EXPECT_EQ (explanation (*p), buildExplanation (first, TargetMode::Kick));
    EXPECT_EQ (p->getAnalysis().getAppliedChange().kind, AppliedChange::Kind::None);
    EXPECT_TRUE (p->getAnalysis().getAppliedChange().text.isEmpty());
}

TEST (AnalysisEndToEnd, NonFiniteAndHugeInputDoesNotPoisonLaterAnalyses)
{
    // What the capture makes of each bad value: the twin processor is fed that directly.
    struct Case
    {
        float bad, stored;
    };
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
            const int blocks = feedHit.untilReady (music, 1000);
            ASSERT_GT (blocks, 0);
            ASSERT_EQ (feedTwin.untilReady (music, 1000), blocks);
            hit->getAnalysis().triggerAnalysis();
            twin->getAnalysis().triggerAnalysis();

            const auto r = storedResult (*hit);
            expectFinite (r);
            expectSameResult (r, storedResult (*twin));
            EXPECT_EQ (explanation (*hit), explanation (*twin));
        }
        EXPECT_EQ (storedResult (*hit).diagnosis, Diagnosis::MudAndSub);
    }
}

//==============================================================================
TEST (AnalysisReadiness, RunningSumsDecideExactlyAsAFullMeasurement)
{
    LowEndAnalyzer a;
    a.prepare (22050.0);
    const int cap = a.capacity.load();
    const int minSamples = a.minCaptureSamples.load();

    std::mt19937 rng (1234);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    juce::AudioBuffer<float> buffer (2, 4096);

    int conclusiveWhileFilling = 0, inconclusiveWhileFilling = 0, checkedBlocks = 0;
    double phase[3] = { 0, 0, 0 };
    float amplitude[4] = {};
    float hz[3] = {};

    for (int block = 0; block < 1400; ++block)
    {
        if (block % 17 == 0) // new material: random levels (about -90 to 0 dB) of three tones and noise
        {
            for (auto& amp : amplitude)
                amp = unit (rng) < 0.25f ? 0.0f : std::pow (10.0f, -4.5f * unit (rng));
            hz[0] = 25.0f + 100.0f * unit (rng);
            hz[1] = 150.0f + 250.0f * unit (rng);
            hz[2] = 400.0f + 2000.0f * unit (rng);
        }
        if (block == 600 || block == 1000)
            a.restartCapture();

        const int n = 1 + (int) (unit (rng) * 2047.0f);
        buffer.setSize (2, n, false, false, true);
        for (int k = 0; k < n; ++k)
        {
            float x = amplitude[3] * (2.0f * unit (rng) - 1.0f);
            for (int t = 0; t < 3; ++t)
            {
                phase[t] += twoPi * hz[t] / 22050.0;
                x += amplitude[t] * (float) std::sin (phase[t]);
            }
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, unit (rng) < 0.001f ? x * 3.0f : x);
        }

        a.analysisReady = false; // as an analysis would, so every block decides afresh
        a.captureBlock (buffer);

        const int fill = a.getFillCount();
        const auto measured = a.measureLevels (fill);
        const bool expected = fill >= minSamples && (fill >= cap || ! isInconclusive (measured));
        ASSERT_EQ (a.analysisReady.load(), expected) << "block " << block << ", fill " << fill;

        if (fill < cap && fill > 0)
        {
            const auto running = a.runningLevels();
            ASSERT_EQ (running.fullDb, measured.fullDb) << block;
            ASSERT_EQ (running.subDb, measured.subDb) << block;
            ASSERT_EQ (running.mudDb, measured.mudDb) << block;
            ASSERT_EQ (running.midRefDb, measured.midRefDb) << block;
            ASSERT_EQ (running.spread, measured.spread) << block;
            ++checkedBlocks;
            if (fill >= minSamples)
                ++(expected ? conclusiveWhileFilling : inconclusiveWhileFilling);
        }
    }

    // The material must have exercised both outcomes of the test while filling.
    EXPECT_GT (conclusiveWhileFilling, 10);
    EXPECT_GT (inconclusiveWhileFilling, 10);
    EXPECT_GT (checkedBlocks, 500);
}

TEST (AnalysisReadiness, ProcessBlockAllocatesNothingWhileCapturing)
{
    auto p = preparedProcessor (48000.0);
    Feeder feed { *p, 48000.0 };
    const auto signal = sum (sine (49.0, 0.4), sine (250.0, 0.2));
    feed.block (signal); // warm-up outside the count

    const velmora_test::AllocationCounter counter;
    for (int i = 0; i < 200; ++i) // filling, then testing readiness
        feed.block (signal);
    EXPECT_TRUE (p->getAnalysis().getCapture().analysisReady.load());
    for (int i = 0; i < 700; ++i) // full and wrapping
        feed.block (signal);
    EXPECT_EQ (p->getAnalysis().getCapture().getFillCount(), p->getAnalysis().getCapture().capacity.load());
    EXPECT_EQ (counter.count(), 0u);
}
