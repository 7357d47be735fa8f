/*
 * Exercises the engine's Apply history. Each Apply records what it moved, undo puts those values
 * back, redo sets them again, and compare switches between the settings before and after the
 * latest Apply. The Analysed fixture sets every knob, output gain and a resonance cut away from
 * what the analysis of a peaky sub suggests, so an Apply moves them all; heard snapshots those
 * values for exact comparison. Further tests cover the history's capacity, tweaks kept per compare
 * side, saved state, smooth audio and no audio-thread allocations across the steps, the undo
 * wording, and the editor's buttons and keys.
 */
#include "analysis/LowEndCapture.h"
#include "support/AllocationCounter.h"
#include "support/EditorFixtures.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"
#include "wording/AppliedChange.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace Velmora;
using velmora_test::Feeder;
using velmora_test::parameterValue;
using velmora_test::setParameter;

namespace
{
using velmora_test::ParameterEvents;
// Everything a listener hears that Apply, undo, redo or compare may touch, output gain included.
using Heard = std::array<float, 8>;

// Reads the four knobs and output gain through the processor's parameters and the cut through the
// engine's stored correction. Arrays compare exactly, so any stray rounding shows.
Heard heard (VelmoraProcessor& p)
{
    const auto c = p.getEngine().storedCorrection();
    return { parameterValue (p, ParamIDs::mud),
             parameterValue (p, ParamIDs::tightness),
             parameterValue (p, ParamIDs::focus),
             parameterValue (p, ParamIDs::mix),
             parameterValue (p, ParamIDs::outputGain),
             c.hz,
             c.gainDb,
             c.q };
}

// Positions of mud, focus and output gain within Heard, matching the order heard fills it.
constexpr size_t mudAt = 0, focusAt = 2, outputAt = 4;

// A sub with a clear peak in one narrow band: Apply sets every knob and a resonance cut.
const auto peakySub = velmora_test::sine (LowEndCapture::narrowBandHz (9), 0.5);

/** A processor whose settings (a cut among them) all differ from what its analysis suggests. */
struct Analysed
{
    // Every setting and the cut (70 Hz, -3 dB, Q 1) are set before analysing, so none already
    // matches the suggestion. The analysis must find a resonance, or Apply would set no cut.
    Analysed()
    {
        setParameter (*p, ParamIDs::mud, 33.3f);
        setParameter (*p, ParamIDs::tightness, 7.7f);
        setParameter (*p, ParamIDs::focus, 88.8f);
        setParameter (*p, ParamIDs::mix, 55.5f);
        setParameter (*p, ParamIDs::outputGain, -3.0f);
        velmora_test::restoreCorrection (*p, { 70.0f, -3.0f, 1.0f });
        EXPECT_GT (feed.untilAnalysed (peakySub, 400), 0);
        EXPECT_TRUE (engine().poll().result.hasResonance);
    }

    MeasurementEngine& engine() { return p->getEngine(); }
    ApplyHistoryState state() { return engine().applyHistory(); }

    // p must stay declared before feed: members are initialised in declaration order, and feed
    // binds to *p.
    std::unique_ptr<VelmoraProcessor> p = velmora_test::preparedProcessor (48000.0);
    Feeder feed { *p, 48000.0 };
};

void expectState (const ApplyHistoryState& s, bool canUndo, bool canRedo, CompareSide compare)
{
    EXPECT_EQ (s.canUndo, canUndo);
    EXPECT_EQ (s.canRedo, canRedo);
    EXPECT_EQ (s.compare, compare);
}
} // namespace

TEST (ApplyHistory, UndoPutsBackEverySettingAndTheCutAndRedoReapplies)
{
    Analysed a;
    auto& engine = a.engine();
    const auto before = heard (*a.p);
    expectState (a.state(), false, false, CompareSide::none);

    ParameterEvents host;
    a.p->addListener (&host);
    // With nothing recorded, undo and redo must return false, send the host no parameter events
    // and change nothing heard.
    EXPECT_FALSE (engine.undoApply()) << "nothing to undo";
    EXPECT_FALSE (engine.redoApply()) << "nothing to redo";
    EXPECT_TRUE (host.events.isEmpty());
    EXPECT_EQ (heard (*a.p), before);

    engine.apply();
    const auto applied = heard (*a.p);
    for (size_t i = 0; i < applied.size(); ++i)
    {
        // Output gain is the user's own and stays put through Apply.
        if (i != outputAt)
        {
            ASSERT_NE (applied[i], before[i]) << "setting " << i << ": Apply must move it for this test to mean much";
        }
    }
    // After an Apply, undo is possible and compare starts on the after side.
    expectState (a.state(), true, false, CompareSide::after);

    host.events.clear();
    ASSERT_TRUE (engine.undoApply());
    EXPECT_EQ (heard (*a.p), before);
    // Undo ends the comparison and opens redo.
    expectState (a.state(), false, true, CompareSide::none);
    EXPECT_TRUE (engine.poll().appliedChange.text.startsWith ("Apply undone"));

    // One gesture per parameter, so a host records the undo as it records Apply.
    juce::StringArray gestures;
    // Builds "begin 0", "set 0", "end 0" through "end 3" in that order, so gestures must neither
    // overlap nor interleave.
    for (int index = 0; index < 4; ++index)
        for (const char* step : { "begin ", "set ", "end " })
            gestures.add (step + juce::String (index));
    EXPECT_EQ (host.events, gestures);

    ASSERT_TRUE (engine.redoApply());
    EXPECT_EQ (heard (*a.p), applied);
    expectState (a.state(), true, false, CompareSide::after);
    EXPECT_TRUE (engine.poll().appliedChange.text.startsWith ("Apply redone. "));

    ASSERT_TRUE (engine.undoApply());
    host.events.clear();
    EXPECT_FALSE (engine.undoApply()) << "only one Apply to undo";
    // A failed undo must not notify the host.
    EXPECT_TRUE (host.events.isEmpty());
    EXPECT_EQ (heard (*a.p), before);
    a.p->removeListener (&host);
}

// The rule: undo puts back what Apply moved, whatever happened to it since; what Apply left
// alone keeps the user's later changes.
TEST (ApplyHistory, UndoAfterTweaksPutsBackOnlyWhatApplyMoved)
{
    // Focus is set to the suggested value first so Apply leaves it alone. After the tweaks, undo
    // puts mud, tightness, mix and the cut back to before, while focus keeps 12 and output gain
    // -9.
    Analysed a;
    auto& engine = a.engine();
    const auto r = engine.poll().result;
    setParameter (*a.p, ParamIDs::focus, r.suggestion.focus); // Apply will leave focus alone
    const auto before = heard (*a.p);

    engine.apply();
    // Confirms Apply really left focus alone, which the rest of the test relies on.
    ASSERT_EQ (heard (*a.p)[focusAt], before[focusAt]);
    setParameter (*a.p, ParamIDs::mud, 90.0f);        // moved by Apply
    setParameter (*a.p, ParamIDs::focus, 12.0f);      // left alone by Apply
    setParameter (*a.p, ParamIDs::outputGain, -9.0f); // never Apply's

    ASSERT_TRUE (engine.undoApply());
    auto expected = before;
    expected[focusAt] = 12.0f;
    expected[outputAt] = -9.0f;
    EXPECT_EQ (heard (*a.p), expected);
}

TEST (ApplyHistory, KeepsTheNewest32AppliesAndANewApplyForgetsRedo)
{
    Analysed a;
    auto& engine = a.engine();
    // Mud away from the suggestion before each Apply, a different value each time.
    const float suggested = engine.poll().result.suggestion.mud;
    // Moves mud 1 + i away from the suggestion, on the side toward 50, so every Apply has
    // something to move and each value differs. Each value passes through the host round trip so
    // it reads back exactly.
    const auto awayFromSuggestion = [suggested] (int i)
    {
        const float v = suggested < 50.0f ? suggested + 1.0f + (float) i : suggested - 1.0f - (float) i;
        return valueAfterHostRoundTrip (Param::mud, v);
    };
    // Eight more Applies than the history holds, so the oldest eight entries must drop out.
    constexpr int applies = (int) ApplyHistory::capacity + 8;
    for (int i = 0; i < applies; ++i)
    {
        setParameter (*a.p, ParamIDs::mud, awayFromSuggestion (i));
        engine.apply();
    }

    int undone = 0;
    // Undo until it fails; it should stop after exactly capacity steps.
    while (engine.undoApply())
        ++undone;
    EXPECT_EQ (undone, (int) ApplyHistory::capacity);
    // The last undo restores the mud set before the oldest kept Apply. With capacity 32 there are
    // 40 Applies, and that is the one at index 8, set by awayFromSuggestion (8).
    EXPECT_EQ (heard (*a.p)[mudAt], awayFromSuggestion (applies - (int) ApplyHistory::capacity))
        << "back to before the oldest Apply kept";

    // Pressing Apply again with nothing to move records nothing.
    ASSERT_TRUE (engine.redoApply());
    // After one redo every setting matches the suggestion, so this Apply moves nothing and the
    // remaining redo steps survive.
    engine.apply();
    expectState (a.state(), true, true, CompareSide::after);

    // An analysis leaves redo alone: it redoes what that Apply set, not the new suggestion.
    ASSERT_GT (a.feed.untilAnalysed (peakySub, 400), 0);
    EXPECT_TRUE (a.state().canRedo);

    // Moving mud off the suggestion makes the next Apply a real change, and that clears redo.
    setParameter (*a.p, ParamIDs::mud, awayFromSuggestion (0));
    engine.apply();
    expectState (a.state(), true, false, CompareSide::after);
}

TEST (ApplyHistory, CompareSwitchesSidesAndEachSideKeepsItsTweaks)
{
    Analysed a;
    auto& engine = a.engine();
    EXPECT_FALSE (engine.toggleCompare()) << "nothing to compare before an Apply";
    const auto before = heard (*a.p);
    engine.apply();
    const auto after = heard (*a.p);

    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (a.state().compare, CompareSide::before);
    // The before side restores all eight heard values, the cut included.
    EXPECT_EQ (heard (*a.p), before);
    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (a.state().compare, CompareSide::after);
    EXPECT_EQ (heard (*a.p), after);

    // Tweaks on B, then on A; output gain is the user's own and stays across both.
    setParameter (*a.p, ParamIDs::mud, 64.0f);
    setParameter (*a.p, ParamIDs::outputGain, -6.0f);
    const auto tweakedB = heard (*a.p);
    ASSERT_TRUE (engine.toggleCompare());
    auto expectedA = before;
    expectedA[outputAt] = -6.0f;
    // Switching to A leaves out the mud tweak made on B but carries output gain -6 over, since
    // output gain belongs to neither side.
    EXPECT_EQ (heard (*a.p), expectedA);
    setParameter (*a.p, ParamIDs::focus, 21.0f);
    const auto tweakedA = heard (*a.p);

    // Each side comes back with the tweaks made on it.
    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (heard (*a.p), tweakedB);
    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (heard (*a.p), tweakedA);

    // Undo ends the comparison; a redo compares again, from what played before it.
    ASSERT_TRUE (engine.undoApply());
    expectState (a.state(), false, true, CompareSide::none);
    EXPECT_FALSE (engine.toggleCompare());
    // Snapshot after the undo; comparing after the redo must return to exactly this.
    const auto undone = heard (*a.p);
    ASSERT_TRUE (engine.redoApply());
    const auto redone = heard (*a.p);
    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (heard (*a.p), undone);
    ASSERT_TRUE (engine.toggleCompare());
    EXPECT_EQ (heard (*a.p), redone);
}

// A saved project keeps what was heard; the comparison and history stay with the session.
TEST (ApplyHistory, StateSavedWhileComparingRestoresWhatWasHeard)
{
    // Runs once saving on side A and once on side B.
    for (const auto side : { CompareSide::before, CompareSide::after })
    {
        SCOPED_TRACE (side == CompareSide::before ? "A" : "B");
        Analysed a;
        a.engine().apply();
        if (side == CompareSide::before)
            a.engine().toggleCompare();
        ASSERT_EQ (a.state().compare, side);
        const auto wasHeard = heard (*a.p);

        juce::MemoryBlock saved;
        a.p->getStateInformation (saved);
        auto reloaded = velmora_test::preparedProcessor (48000.0);
        // A fresh instance loads the heard values but starts with no history and no comparison.
        reloaded->setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_EQ (heard (*reloaded), wasHeard);
        expectState (reloaded->getEngine().applyHistory(), false, false, CompareSide::none);

        // Restored into the same instance (a host's preset or its own undo), the history
        // would refer to settings that are no longer there: it starts afresh.
        a.p->setStateInformation (saved.getData(), (int) saved.getSize());
        expectState (a.state(), false, false, CompareSide::none);
        EXPECT_EQ (heard (*a.p), wasHeard);
    }
}

// Steady tones play through Apply, undo, redo and both compare switches: every change glides.
TEST (ApplyHistory, NothingClicksAcrossUndoRedoAndCompare)
{
    // Four steady tones from 50 to 325 Hz play through every step. Each step must shift the level
    // of the last 0.1 s by more than 0.5 dB, so the smoothness check cannot pass on an unchanged
    // signal.
    Analysed a;
    auto& engine = a.engine();
    constexpr double rate = 48000.0, highestHz = 325.0;
    const auto tones = [] (double t)
    {
        const auto tone = [t] (double hz, double amplitude, double phase)
        { return amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * t + phase); };
        return (float) (tone (50.0, 0.12, 0.3) + tone (100.0, 0.1, 4.0) + tone (250.0, 0.08, 0.9)
                        + tone (highestHz, 0.06, 5.1));
    };
    a.feed.play (tones, 1.0);

    std::vector<float> out;
    std::vector<size_t> changesAt;
    const auto play = [&] (double seconds)
    {
        // Whole blocks are appended, so a stretch may run past its length by part of a block; only
        // channel 0 is kept.
        for (const auto end = out.size() + (size_t) (seconds * rate); out.size() < end;)
        {
            a.feed.block (tones);
            out.insert (out.end(), a.feed.buffer.getReadPointer (0),
                        a.feed.buffer.getReadPointer (0) + a.feed.blockSize);
        }
    };
    const auto rmsDbBefore = [&out] (size_t end)
    {
        double sum = 0.0;
        // 4800 samples is 0.1 s at 48 kHz; at least half a second is always recorded before this
        // is read.
        const size_t n = 4800;
        for (size_t i = end - n; i < end; ++i)
            sum += (double) out[i] * out[i];
        return 10.0 * std::log10 (sum / n);
    };

    play (0.5);
    const std::pair<const char*, std::function<bool()>> steps[] = {
        { "apply",
          [&engine]
          {
              engine.apply();
              return true;
          } },
        { "undo", [&engine] { return engine.undoApply(); } },
        { "redo", [&engine] { return engine.redoApply(); } },
        { "A", [&engine] { return engine.toggleCompare(); } },
        { "B", [&engine] { return engine.toggleCompare(); } },
    };
    for (const auto& [name, step] : steps)
    {
        const double levelBefore = rmsDbBefore (out.size());
        changesAt.push_back (out.size());
        ASSERT_TRUE (step()) << name;
        play (0.5);
        EXPECT_GT (std::abs (rmsDbBefore (out.size()) - levelBefore), 0.5) << name << " changed what plays";
    }

    // A steady sum of sines up to f moves by at most 2 pi f / fs times its peak per sample.
    float peak = 0.0f, largestStep = 0.0f;
    size_t largestAt = 0;
    for (size_t i = 1; i < out.size(); ++i)
    {
        peak = std::max (peak, std::abs (out[i]));
        const float step = std::abs (out[i] - out[i - 1]);
        if (step > largestStep)
        {
            largestStep = step;
            largestAt = i;
        }
    }
    // 2π × 325 / 48000 ≈ 0.0425, so with the 1.2 margin the largest sample step may be about 0.051
    // times the peak; an unsmoothed jump in gain or filter would exceed it.
    const auto allowed = 1.2f * (float) (juce::MathConstants<double>::twoPi * highestHz / rate) * peak;
    EXPECT_LT (largestStep, allowed) << "at sample " << largestAt << " of " << out.size();
}

TEST (ApplyHistory, TheAudioThreadAllocatesNothingAcrossUndoRedoAndCompare)
{
    Analysed a;
    auto& engine = a.engine();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    const std::function<bool()> steps[] = { [&engine]
                                            {
                                                engine.apply();
                                                return true;
                                            },
                                            [&engine] { return engine.toggleCompare(); },
                                            [&engine] { return engine.toggleCompare(); },
                                            [&engine] { return engine.undoApply(); },
                                            [&engine] { return engine.redoApply(); } };
    std::size_t allocations = 0;
    for (const auto& step : steps)
    {
        ASSERT_TRUE (step());
        for (int block = 0; block < 20; ++block)
        {
            for (int k = 0; k < buffer.getNumSamples(); ++k)
                buffer.setSample (0, k, peakySub ((double) (block * 512 + k) / 48000.0));
            buffer.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
            // The counter is alive only around processBlock, so allocations made by the steps on
            // this thread are not counted.
            const velmora_test::AllocationCounter counter;
            a.p->processBlock (buffer, midi);
            allocations += counter.count();
        }
    }
    EXPECT_EQ (allocations, 0u);
}

TEST (ApplyHistoryWording, NamesWhatAnUndoPutBack)
{
    // The undo wording names, in the order Mud, Tightness, Focus, Mix, each knob whose before and
    // after differ, then the resonance cut. It uses "is ... was" for one item and "are ... were"
    // for more.
    const ShapingSettings before { 10.0f, 20.0f, 50.0f, 100.0f, mapping::neutralCorrection };
    struct Case
    {
        ShapingSettings after;
        const char* expected;
    };
    const Case cases[] = {
        { { 10.0f, 20.0f, 50.0f, 80.0f, mapping::neutralCorrection }, "Apply undone: Mix is back where it was." },
        { { 30.0f, 20.0f, 50.0f, 100.0f, { 49.0f, -6.0f, 2.0f } },
          "Apply undone: Mud and the resonance cut are back where they were." },
        { { 30.0f, 40.0f, 60.0f, 80.0f, { 49.0f, -6.0f, 2.0f } },
          "Apply undone: Mud, Tightness, Focus, Mix and the resonance cut are back where they were." },
    };
    for (const auto& c : cases)
    {
        const auto change = describeUndoneApply (before, c.after);
        EXPECT_EQ (change.kind, AppliedChange::Kind::Changed);
        EXPECT_EQ (change.text, c.expected);
    }
}

// The editor's controls follow the engine's history, and take the usual keys.
TEST (EditorApplyHistory, ButtonsAndKeysFollowTheHistory)
{
    velmora_test::OpenEditor open;
    auto& p = open.processor;
    auto& controls = velmora_test::applyHistory (open.editor);
    p.prepareToPlay (48000.0, 512);
    Feeder feed (p, 48000.0);
    // Mix is 40 before Apply, so side A and undo can each be checked by that one value.
    setParameter (p, ParamIDs::mix, 40.0f);

    const auto expectEnabled = [&controls] (bool undo, bool redo, CompareSide compare)
    {
        controls.refresh();
        EXPECT_EQ (velmora_test::undoButton (controls).isEnabled(), undo);
        EXPECT_EQ (velmora_test::redoButton (controls).isEnabled(), redo);
        EXPECT_EQ (velmora_test::compareButton (controls).isEnabled(), compare != CompareSide::none);
        EXPECT_EQ (velmora_test::compareButton (controls).shownSide(), compare);
    };
    expectEnabled (false, false, CompareSide::none);
    for (juce::Button* b : std::initializer_list<juce::Button*> { &velmora_test::undoButton (controls),
                                                                  &velmora_test::compareButton (controls) })
        EXPECT_TRUE (b->getTitle().isNotEmpty() && b->getTooltip().isNotEmpty()) << b->getName();
    // The history controls must sit inside their parent and clear of the reduction component.
    const auto& reduction = velmora_test::childById<juce::Component> (open.editor, "reduction");
    EXPECT_TRUE (controls.getParentComponent()->getLocalBounds().contains (controls.getBoundsInParent()));
    EXPECT_FALSE (controls.getBoundsInParent().intersects (reduction.getBoundsInParent()));

    ASSERT_GT (feed.untilAnalysed (peakySub, 400), 0);
    open.editor.showLatest();
    velmora_test::panel (open.editor).onApply();
    expectEnabled (true, false, CompareSide::after);
    const auto applied = heard (p);

    velmora_test::compareButton (controls).onClick();
    expectEnabled (true, false, CompareSide::before);
    EXPECT_EQ (parameterValue (p, ParamIDs::mix), 40.0f);
    // Saves a PNG of the editor while side A plays.
    velmora_test::savePng (velmora_test::renderComponent (open.editor), "editor-apply-history-hearing-a");
    velmora_test::compareButton (controls).onClick();
    expectEnabled (true, false, CompareSide::after);

    velmora_test::undoButton (controls).onClick();
    expectEnabled (false, true, CompareSide::none);
    EXPECT_EQ (parameterValue (p, ParamIDs::mix), 40.0f);

    using juce::ModifierKeys;
    const auto press = [&] (int key, int mods)
    { return controls.keyPressed (juce::KeyPress (key, mods, 0), &open.editor); };
    EXPECT_FALSE (press ('z', 0)) << "a plain z is someone else's";
    // Command-Shift-Z redoes, Command-Z undoes and Command-Y also redoes; each returns true only
    // when it acted.
    EXPECT_TRUE (press ('z', ModifierKeys::commandModifier | ModifierKeys::shiftModifier));
    expectEnabled (true, false, CompareSide::after);
    EXPECT_EQ (heard (p), applied);
    EXPECT_TRUE (press ('z', ModifierKeys::commandModifier));
    expectEnabled (false, true, CompareSide::none);
    EXPECT_TRUE (press ('y', ModifierKeys::commandModifier));
    expectEnabled (true, false, CompareSide::after);
    EXPECT_FALSE (press ('y', ModifierKeys::commandModifier)) << "nothing to redo: the host's to take";
}
