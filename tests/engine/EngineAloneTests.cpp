// Built against the engine library alone, with no plug-in and no GUI module: if the engine
// ever needs one, this file stops compiling or linking.
#include "analysis/Diagnosis.h"
#include "engine/EngineChain.h"
#include "wording/Wording.h"

#if JUCE_MODULE_AVAILABLE_juce_gui_basics || JUCE_MODULE_AVAILABLE_juce_graphics || JUCE_MODULE_AVAILABLE_juce_gui_extra \
    || JUCE_MODULE_AVAILABLE_juce_audio_processors
    #error "The engine must build without JUCE's GUI and plug-in modules"
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <vector>

using namespace Velmora;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// A low end with both a sub and a low-mid build-up, so Apply has every setting to change.
struct Player
{
    EngineChain& chain;
    juce::int64 position = 0;
    juce::AudioBuffer<float> buffer { 2, blockSize };

    void play (double seconds)
    {
        for (const auto end = position + (juce::int64) (seconds * rate); position < end; position += blockSize)
        {
            for (int k = 0; k < blockSize; ++k)
            {
                const double t = (double) (position + k) / rate;
                buffer.setSample (0, k,
                                  (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 55.0 * t)
                                           + 0.3 * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t)));
            }
            buffer.copyFrom (1, 0, buffer, 0, 0, blockSize);
            chain.process (buffer);
            chain.engine().service();
        }
    }
};
} // namespace

TEST (EngineAlone, AnalysesJudgesTheWholeInputAndAppliesWithoutAPlugIn)
{
    StoredParameters parameters;
    EngineChain chain (parameters, { .measureWholeInput = true });
    chain.prepare (rate, 2);

    std::vector<AnalysisWindow> windows;
    chain.engine().onAnalysis = [&windows] (const AnalysisWindow& w) { windows.push_back (w); };
    Player player { chain };
    player.play (4.5);
    chain.engine().onAnalysis = nullptr;

    ASSERT_FALSE (windows.empty());
    EXPECT_EQ (windows.front().result.diagnosis, Diagnosis::MudAndSub);

    const auto whole = chain.engine().analyseWholeInput();
    ASSERT_TRUE (whole.result.valid);
    EXPECT_EQ (whole.endSample, player.position);
    EXPECT_EQ (whole.result.diagnosis, Diagnosis::MudAndSub);

    chain.engine().apply();
    const auto& r = whole.result;
    const std::pair<Param, float> expected[] = { { Param::mud, r.suggestion.mud },
                                                 { Param::tightness, r.suggestion.tightness },
                                                 { Param::focus, r.suggestion.focus },
                                                 { Param::mix, r.suggestion.mix } };
    for (const auto& [param, suggested] : expected)
    {
        SCOPED_TRACE (specOf (param).name);
        // Stored on the parameter's 0.1 steps, as a host stores it.
        EXPECT_NEAR (parameters.get (param), suggested, 0.05f + 1e-4f);
        EXPECT_FLOAT_EQ (parameters.get (param), std::round (parameters.get (param) * 10.0f) / 10.0f);
    }
    EXPECT_EQ (parameters.get (Param::outputGain), 0.0f);
    EXPECT_EQ (chain.engine().poll().appliedChange.kind, AppliedChange::Kind::Changed);
}

// An analysis callback may wait for a host thread that prepares or releases the engine: the
// engine holds none of its locks while it calls out, so neither waits for the other.
TEST (EngineAlone, CallsOutWithNoLockHeld)
{
    StoredParameters parameters;
    EngineChain chain (parameters);
    chain.prepare (rate, 2);

    int analyses = 0;
    std::future_status released = std::future_status::deferred;
    chain.engine().onAnalysis = [&] (const AnalysisWindow&)
    {
        if (analyses++ > 0)
            return;
        auto host = std::async (std::launch::async, [&chain] { chain.engine().release(); });
        released = host.wait_for (std::chrono::seconds (10));
        // On a time-out the callback returns, the lock it held goes and the host thread ends:
        // the test fails instead of hanging.
    };
    Player player { chain };
    player.play (2.5);
    chain.engine().onAnalysis = nullptr;

    ASSERT_GE (analyses, 1);
    EXPECT_EQ (released, std::future_status::ready);
}
