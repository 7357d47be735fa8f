#include "support/ProcessorFixtures.h"
#include "support/Threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

using namespace Velmora;

namespace
{
constexpr double twoPi = 6.283185307179586;

/** Fills a stereo block with a 55 Hz + 250 Hz mix at the given gain, continuing the phase. */
void fillBass (juce::AudioBuffer<float>& buffer, double& phase, double rate, float gain)
{
    for (int k = 0; k < buffer.getNumSamples(); ++k)
    {
        phase += twoPi * 55.0 / rate;
        const auto x = gain * (float) (0.4 * std::sin (phase) + 0.3 * std::sin (phase * 250.0 / 55.0));
        buffer.setSample (0, k, x);
        buffer.setSample (1, k, x);
    }
}

bool isFinite (const AnalysisResult& r)
{
    for (float v : { r.fullDb, r.subDb, r.mudDb, r.midRefDb, r.severity, r.suggestion.mud, r.suggestion.tightness,
                     r.suggestion.focus, r.suggestion.mix, r.resonanceHz, r.resonanceGainDb, r.resonanceQ })
        if (! std::isfinite (v))
            return false;
    return true;
}
} // namespace

// The audio thread captures while the message thread polls, forces analyses and applies
// results, as with an open editor. Meant to be run under ThreadSanitizer too.
TEST (AnalysisThreads, CaptureRunsAgainstPollsAnalysesAndApply)
{
    auto p = velmora_test::preparedProcessor (22050.0, 256);
    auto& engine = p->getEngine();
    engine.listenToSpectra (true);

    std::atomic<bool> stop { false };
    std::atomic<float> level { 1.0f }; // lowered later so windows run to their full eight seconds
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (! stop.load())
            {
                fillBass (buffer, phase, 22050.0, level.load());
                p->processBlock (buffer, midi);
            }
        });
    const velmora_test::JoinOnExit joinAudio { stop, audio };

    int lastCount = 0, forced = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int i = 0; lastCount < 8 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        const auto s = engine.poll();
        ASSERT_GE (s.captureProgress, 0.0f);
        ASSERT_LE (s.captureProgress, 1.0f);
        if (s.analysisCount != lastCount)
        {
            ASSERT_TRUE (s.result.valid);
            ASSERT_TRUE (isFinite (s.result));
            ASSERT_TRUE (s.explanation.isNotEmpty());
            lastCount = s.analysisCount;
            if (lastCount == 4)
                level = 0.01f;
            if (lastCount % 2 == 1)
                engine.apply();
        }
        else if (i % 64 == 0 && forced < 4)
        {
            engine.analyseNow(); // mid-window: restarts landing inside a block
            ++forced;
        }
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    stop = true;
    audio.join();
    EXPECT_GE (lastCount, 8);
}

// A host may prepare and release on a thread of its own (it is also the one that plays) while
// the editor's timer asks the engine for news.
TEST (AnalysisThreads, PrepareAndReleaseOnAHostThreadWhileTheMessageThreadPolls)
{
    VelmoraProcessor p (VelmoraProcessor::Schedule::byCaller);
    p.getEngine().listenToSpectra (true);

    std::atomic<bool> stop { false };
    std::atomic<int> rounds { 0 };
    std::thread host (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 512);
            juce::MidiBuffer midi;
            double phase = 0.0;
            for (int round = 0; ! stop.load(); ++round)
            {
                const double rate = round % 2 == 0 ? 44100.0 : 22050.0;
                p.prepareToPlay (rate, 512);
                for (int b = 0; b < 100 + 37 * (round % 5); ++b)
                {
                    fillBass (buffer, phase, rate, 1.0f);
                    p.processBlock (buffer, midi);
                }
                p.releaseResources();
                rounds.fetch_add (1);
            }
        });
    const velmora_test::JoinOnExit joinHost { stop, host };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    for (int i = 0; rounds.load() < 30 && std::chrono::steady_clock::now() < deadline; ++i)
    {
        const auto s = p.getEngine().poll();
        ASSERT_TRUE (! s.result.valid || isFinite (s.result));
        if (i % 5 == 0)
            p.getEngine().analyseNow();
    }

    stop = true;
    host.join();
    EXPECT_GE (rounds.load(), 30);
    EXPECT_GT (p.getEngine().poll().analysisCount, 0);
}

// Apply from the message thread and project reloads from a host thread, against the audio
// thread that reads the correction every block.
TEST (AnalysisThreads, ApplyAndRestoreWhileAudioRuns)
{
    auto p = velmora_test::preparedProcessor (22050.0, 128);
    auto& engine = p->getEngine();

    std::atomic<bool> stop { false }, nonFinite { false };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 128);
            juce::MidiBuffer midi;
            double phase = 0.0;
            while (! stop.load())
            {
                fillBass (buffer, phase, 22050.0, 1.0f);
                p->processBlock (buffer, midi);
                for (int ch = 0; ch < 2; ++ch)
                    for (int k = 0; k < 128; ++k)
                        if (! std::isfinite (buffer.getSample (ch, k)))
                            nonFinite = true;
            }
        });
    const velmora_test::JoinOnExit joinAudio { stop, audio };

    // What a project reload hands the engine, on the host's thread.
    std::thread reloads (
        [&]
        {
            for (int i = 0; ! stop.load(); ++i)
            {
                engine.restore (TargetMode::MixBus, { 40.0f + (float) (i % 50), -1.0f - (float) (i % 9), 1.0f });
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });
    const velmora_test::JoinOnExit joinReloads { stop, reloads };

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);
    int applies = 0;
    while (applies < 2000 && std::chrono::steady_clock::now() < deadline)
    {
        if (engine.poll().result.valid)
        {
            engine.apply();
            ++applies;
        }
        else
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    stop = true;
    audio.join();
    reloads.join();
    EXPECT_GE (applies, 2000);
    EXPECT_FALSE (nonFinite.load());
}
