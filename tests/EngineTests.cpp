#include "analysis/LowEndCapture.h"
#include "support/MessagePump.h"
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <cmath>
#include <thread>

using namespace Velmora;
using velmora_test::Feeder;
using velmora_test::parameterValue;
using velmora_test::sine;
using velmora_test::sum;

namespace
{
using velmora_test::ParameterEvents;
int indexOf (VelmoraProcessor& p, const juce::ParameterID& id)
{
    return p.getPluginParameters().find (id.getParamID())->getParameterIndex();
}

// A sub with a clear peak in one narrow band: strong sub, with a resonance to cut.
const auto peakySub = sine (LowEndCapture::narrowBandHz (9), 0.5);
} // namespace

TEST (EngineApply, WritesTheSuggestionThroughTheHostAndHandsOverTheResonance)
{
    auto p = velmora_test::preparedProcessor (48000.0);
    Feeder feed { *p, 48000.0 };
    ASSERT_GT (feed.untilAnalysed (peakySub, 400), 0);
    const auto shown = p->getEngine().poll();
    const auto& r = shown.result;
    ASSERT_TRUE (r.hasResonance);

    ParameterEvents host;
    p->addListener (&host);
    // A preview (the tool words an Apply it presses later) touches nothing the host hears.
    const auto preview = p->getEngine().previewApply();
    p->getEngine().apply();
    p->removeListener (&host);

    // Each write is its own gesture, so hosts record it in automation and as an undo step.
    juce::StringArray gestures;
    for (const auto* id : { &ParamIDs::mud, &ParamIDs::tightness, &ParamIDs::focus, &ParamIDs::mix })
        for (const char* step : { "begin ", "set ", "end " })
            gestures.add (step + juce::String (indexOf (*p, *id)));
    EXPECT_EQ (host.events, gestures);

    // Parameters hold their 0.1 steps.
    EXPECT_NEAR (parameterValue (*p, ParamIDs::mud), r.suggestion.mud, 0.05f);
    EXPECT_NEAR (parameterValue (*p, ParamIDs::tightness), r.suggestion.tightness, 0.05f);
    EXPECT_NEAR (parameterValue (*p, ParamIDs::focus), r.suggestion.focus, 0.05f);
    EXPECT_NEAR (parameterValue (*p, ParamIDs::mix), r.suggestion.mix, 0.05f);
    EXPECT_EQ (parameterValue (*p, ParamIDs::outputGain), 0.0f);

    // The summary names every section Apply set, in the chain's own terms: 15 dB of cut at
    // 100 % mud or tightness, the cut it handed over, and the blend.
    const auto named = [&shown] (const juce::String& part)
    { EXPECT_TRUE (shown.texts.summary.contains (part)) << part << " missing from: " << shown.texts.summary; };
    named (juce::String (-0.15f * parameterValue (*p, ParamIDs::mud), 1) + " dB at 250 Hz");
    named (juce::String (-0.15f * parameterValue (*p, ParamIDs::tightness), 1) + " dB shelf at ");
    named (juce::String (r.resonanceGainDb, 1) + " dB cut at " + juce::String (r.resonanceHz, 1) + " Hz");
    named ("mix " + juce::String (parameterValue (*p, ParamIDs::mix), 1) + " %");

    const auto s = p->getEngine().poll();
    EXPECT_EQ (s.correction.hz, r.resonanceHz);
    EXPECT_EQ (s.correction.gainDb, r.resonanceGainDb);
    EXPECT_EQ (s.correction.q, r.resonanceQ);
    EXPECT_EQ (s.appliedChange.kind, AppliedChange::Kind::Changed);
    EXPECT_TRUE (s.appliedChange.text.isNotEmpty());
    EXPECT_EQ (preview.kind, s.appliedChange.kind);
    EXPECT_EQ (preview.text, s.appliedChange.text);

    // What a reloaded project holds.
    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    auto reloaded = velmora_test::preparedProcessor (48000.0);
    reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (reloaded->getEngine().storedCorrection().hz, r.resonanceHz);

    // Again without a new analysis: nothing left to do, and it says so.
    p->getEngine().apply();
    EXPECT_EQ (p->getEngine().poll().appliedChange.kind, AppliedChange::Kind::AlreadySuggested);

    // The next analysis makes the words history.
    feed.untilAnalysed (peakySub, 400);
    EXPECT_EQ (p->getEngine().poll().appliedChange.kind, AppliedChange::Kind::None);
}

TEST (EngineApply, WithoutAResonanceTheCorrectionGoesNeutral)
{
    auto p = velmora_test::preparedProcessor (48000.0);
    velmora_test::restoreCorrection (*p, { 49.0f, -6.0f, 2.5f });
    Feeder feed { *p, 48000.0 };
    ASSERT_GT (feed.untilAnalysed (sine (250.0, 0.5), 400), 0);
    ASSERT_FALSE (p->getEngine().poll().result.hasResonance);

    p->getEngine().apply();

    const auto c = p->getEngine().storedCorrection();
    EXPECT_EQ (c.hz, mapping::neutralCorrection.hz);
    EXPECT_EQ (c.gainDb, mapping::neutralCorrection.gainDb);
    EXPECT_EQ (c.q, mapping::neutralCorrection.q);
}

TEST (EngineApply, BeforeTheFirstAnalysisNothingChanges)
{
    auto p = velmora_test::preparedProcessor (48000.0);
    velmora_test::restoreCorrection (*p, { 49.0f, -6.0f, 2.5f });
    Feeder feed { *p, 48000.0 };
    feed.play (sine (250.0, 0.5), 1.0); // half a window

    ParameterEvents host;
    p->addListener (&host);
    EXPECT_EQ (p->getEngine().previewApply().kind, AppliedChange::Kind::None);
    p->getEngine().apply();
    p->removeListener (&host);

    EXPECT_TRUE (host.events.isEmpty());
    EXPECT_EQ (p->getEngine().storedCorrection().gainDb, -6.0f);
    EXPECT_EQ (p->getEngine().poll().appliedChange.kind, AppliedChange::Kind::None);
}

// A plug-in instance analyses on its own, with no editor open: the engine's timer runs on the
// message thread from prepare to release.
TEST (EngineSchedule, APreparedPlugInAnalysesWithoutAnEditorUntilReleased)
{
    VelmoraProcessor p; // as a host makes it
    p.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::int64 position = 0;
    const auto tone = sum (sine (55.0, 0.4), sine (250.0, 0.3));
    const auto play = [&] (double seconds)
    {
        for (const auto end = position + (juce::int64) (seconds * 48000.0); position < end; position += 512)
        {
            for (int k = 0; k < 512; ++k)
                buffer.setSample (0, k, tone ((double) (position + k) / 48000.0));
            buffer.copyFrom (1, 0, buffer, 0, 0, 512);
            p.processBlock (buffer, midi);
        }
    };
    const auto waitForTimer = [] (const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
        while (! done() && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
            velmora_test::dispatchPendingMessages();
        }
    };

    int analyses = 0;
    p.getEngine().onAnalysis = [&analyses] (const AnalysisWindow&) { ++analyses; };
    play (2.5);
    waitForTimer ([&] { return analyses > 0; });
    EXPECT_EQ (analyses, 1);

    // Released: nothing more is analysed, whatever was still queued, even by a timer tick that
    // was already on its way.
    play (2.5);
    p.releaseResources();
    velmora_test::dispatchPendingMessages();
    p.getEngine().service();
    EXPECT_EQ (analyses, 1);
    p.getEngine().onAnalysis = nullptr;

    // An editor opened now shows the result at once.
    const auto s = p.getEngine().poll();
    EXPECT_TRUE (s.result.valid);
    EXPECT_EQ (s.result.diagnosis, Diagnosis::MudAndSub);
}

TEST (EngineApply, DoesNothingWhenTheInputHadNoSignal)
{
    struct Case
    {
        const char* name;
        velmora_test::Generator signal;
    };
    const Case cases[] = { { "silence", velmora_test::silence },
                           { "not a number", [] (double) { return std::nanf (""); } },
                           { "infinity", [] (double) { return std::numeric_limits<float>::infinity(); } } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto p = velmora_test::preparedProcessor (48000.0);
        // Knobs a user set by hand, which a result with nothing to suggest must leave alone.
        velmora_test::setParameter (*p, ParamIDs::mud, 40.0f);
        velmora_test::setParameter (*p, ParamIDs::mix, 60.0f);
        Feeder feed { *p, 48000.0 };
        ASSERT_GT (feed.untilAnalysed (c.signal, 1000), 0);
        auto& engine = p->getEngine();
        ASSERT_EQ (engine.poll().result.diagnosis, Diagnosis::NoSignal);

        ParameterEvents host;
        p->addListener (&host);
        EXPECT_EQ (engine.previewApply().kind, AppliedChange::Kind::None);
        engine.apply();
        p->removeListener (&host);

        EXPECT_TRUE (host.events.isEmpty()) << host.events.joinIntoString (", ");
        EXPECT_EQ (engine.poll().appliedChange.kind, AppliedChange::Kind::None);
        EXPECT_FLOAT_EQ (parameterValue (*p, ParamIDs::mud), 40.0f);
        EXPECT_FLOAT_EQ (parameterValue (*p, ParamIDs::mix), 60.0f);
    }
}

// An offline host's verdict on a whole file: every sample played, as one window, whatever the
// windows said one by one.
TEST (EngineWholeInput, MeasuresEverySamplePlayedAsOneWindow)
{
    VelmoraProcessor p (VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true });
    p.prepareToPlay (48000.0, 512);
    Feeder feed { p, 48000.0 };

    // Six seconds of low-mids, then a sub outro long enough to close a window of its own.
    feed.play (sine (250.0, 0.5), 6.0);
    feed.play (sine (50.0, 0.5), 2.5);
    ASSERT_GE (feed.analyses.size(), 3u);
    EXPECT_EQ (feed.analyses.back().result.diagnosis, Diagnosis::StrongSub);

    const auto whole = p.getEngine().analyseWholeInput();
    EXPECT_EQ (whole.startSample, 0);
    EXPECT_EQ (whole.endSample, feed.position);
    ASSERT_TRUE (whole.result.valid);
    // Its levels alone would make it a sure verdict; as a song's, it is one step less sure when
    // most of the windows played went another way, and says how they went.
    const auto agreeing = std::count_if (feed.analyses.begin(), feed.analyses.end(), [&] (const auto& w)
                                         { return w.result.diagnosis == whole.result.diagnosis; });
    const bool mostAgree = 2 * (size_t) agreeing > feed.analyses.size();
    EXPECT_EQ (whole.result.confidence, mostAgree ? Confidence::High : Confidence::Medium);
    EXPECT_EQ (whole.texts.confidenceText.contains ("varies"), ! mostAgree) << whole.texts.confidenceText;
    EXPECT_EQ (p.getEngine().poll().result.confidence, whole.result.confidence) << "the stored result is the song's";

    // Both tones at 0.5 peak: the whole file's level is a sine's, -9.03 dBFS. The sub band is a
    // second-order Butterworth band from 30 to 120 Hz: each tone's share of the energy, weighted
    // by its power gain there.
    const auto subPowerGain = [] (double hz)
    { return 1.0 / (1.0 + std::pow (30.0 / hz, 4.0)) / (1.0 + std::pow (hz / 120.0, 4.0)); };
    const double expectedSubDb =
        -9.03 + 10.0 * std::log10 (6.0 / 8.5 * subPowerGain (250.0) + 2.5 / 8.5 * subPowerGain (50.0));
    EXPECT_NEAR (whole.result.fullDb, -9.03f, 0.05f);
    EXPECT_NEAR (whole.result.subDb, expectedSubDb, 0.3);
    EXPECT_EQ (whole.result.diagnosis, Diagnosis::MudAndSub);

    // It is what Apply now hands over, and no analysis window.
    EXPECT_EQ (p.getEngine().poll().result.diagnosis, Diagnosis::MudAndSub);
    EXPECT_EQ (feed.analyses.back().result.diagnosis, Diagnosis::StrongSub);

    // Without asking for it, there is nothing to say.
    auto plain = velmora_test::preparedProcessor (48000.0);
    EXPECT_FALSE (plain->getEngine().analyseWholeInput().result.valid);
}
