#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Velmora;

// The audio thread captures while the message thread analyses, restarts the capture and
// applies results, as with an open editor. Meant to be run under ThreadSanitizer too.
TEST (AnalysisThreads, CaptureRunsAgainstAnalysesAndRestarts)
{
    auto p = std::make_unique<VelmoraProcessor>();
    constexpr double rate = 22050.0;
    p->prepareToPlay (rate, 256);
    const int cap = p->getAnalysis().getCapture().capacity.load();

    std::atomic<bool> stop { false };
    std::atomic<long> blocksDone { 0 };
    std::atomic<float> level { 1.0f }; // lowered later so the capture fills, wraps and is read while overwritten

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (! stop.load())
            {
                const float gain = level.load();
                for (int k = 0; k < 256; ++k)
                {
                    phase += 6.283185307179586 * 55.0 / rate;
                    const auto x = gain * (float) (0.4 * std::sin (phase) + 0.3 * std::sin (phase * 250.0 / 55.0));
                    buffer.setSample (0, k, x);
                    buffer.setSample (1, k, x);
                }
                p->processBlock (buffer, midi);
                blocksDone.fetch_add (1);
            }
        });

    int readyAnalyses = 0, forcedAnalyses = 0, forcedSinceReady = 0, validSeen = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int i = 0; readyAnalyses < 6 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        if (p->getAnalysis().getCapture().analysisReady.load())
        {
            p->getAnalysis().triggerAnalysis();
            ++readyAnalyses;
            forcedSinceReady = 0;
            if (readyAnalyses == 3)
                level = 0.01f; // -40 dB: inconclusive, so the next captures run to 8 s
        }
        else if (i % 16 == 0 && forcedSinceReady < 3)
        {
            // Mid-capture: short or partial captures and restarts landing inside a block. A few
            // per round only, so the capture still gets to fill however slow the build is.
            p->getAnalysis().triggerAnalysis();
            ++forcedAnalyses;
            ++forcedSinceReady;
        }

        const auto r = p->getAnalysis().getResult();
        const auto explanation = p->getAnalysis().getExplanation();

        if (r.valid)
        {
            ++validSeen;
            ASSERT_TRUE (std::isfinite (r.fullDb) && std::isfinite (r.severity) && std::isfinite (r.suggestedMud));
            ASSERT_TRUE (explanation.isNotEmpty());
        }
        if (i % 256 == 0)
            p->getAnalysis().applySuggestion();

        const int fill = p->getAnalysis().getCapture().getFillCount();
        ASSERT_TRUE (fill >= 0 && fill <= cap);
        const int pos = p->getAnalysis().getCapture().getWritePos();
        ASSERT_TRUE (pos >= 0 && pos < LowEndAnalyzer::numSlots * p->getAnalysis().getCapture().getChunkLength());
        const int progress = p->getAnalysis().getCapture().capturedSamples.load();
        ASSERT_TRUE (progress >= 0 && progress <= cap);

        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    audio.join();

    EXPECT_EQ (readyAnalyses, 6);
    EXPECT_GT (forcedAnalyses, 0);
    EXPECT_GT (validSeen, 0);
    EXPECT_GT (blocksDone.load(), 0);

    EXPECT_EQ (p->getAnalysis().getResult().diagnosis, Diagnosis::MudAndSub);
}

// A reader must see whole blocks only: a window that took in part of a block landing during
// the read would count samples it does not divide by. A constant input makes any such mix-up
// show as a level above the input's own.
TEST (AnalysisThreads, MeasurementsWhileCapturingSeeWholeBlocks)
{
    LowEndAnalyzer a;
    constexpr double rate = 22050.0;
    a.prepare (rate);
    const float expectedDb = juce::Decibels::gainToDecibels (0.25f);

    std::atomic<bool> stop { false };
    std::atomic<long> blocksDone { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 256);
            while (! stop.load())
            {
                a.captureBlock (buffer);
                blocksDone.fetch_add (1);
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    int reads = 0, fullReads = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    while ((fullReads < 200 || reads < 2000) && std::chrono::steady_clock::now() < deadline)
    {
        const int fill = a.getFillCount();
        if (fill == 0)
            continue;
        const auto levels = a.measureLevels (fill);
        ASSERT_NEAR (levels.fullDb, expectedDb, 1.0e-3f) << "read " << reads << ", fill " << fill;
        ++reads;
        if (fill == a.capacity.load())
            ++fullReads;
        if (reads == 500 || reads == 1000)
            a.restartCapture();
        std::this_thread::sleep_for (std::chrono::microseconds (20));
    }

    stop = true;
    audio.join();
    EXPECT_GE (reads, 2000);
    EXPECT_GE (fullReads, 200);
    EXPECT_GT (blocksDone.load(), 0);
}
