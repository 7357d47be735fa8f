#include "support/AccessibilitySupport.h"
#include "support/EditorFixtures.h"
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <functional>

// An open editor with nothing to show must not draw: a plug-in window left open on a quiet
// track costs the host's message thread and, with it, the whole session. Repaints are counted
// where they reach the window, so any child that asks for one is caught.
namespace
{
// One tick of every timer the editor runs, as the message loop would deliver them.
void tickAll (juce::Component& c)
{
    if (auto* timer = dynamic_cast<juce::Timer*> (&c); timer != nullptr && timer->isTimerRunning())
        timer->timerCallback();
    for (auto* child : c.getChildren())
        tickAll (*child);
}

struct IdleEditor : velmora_test::EditorInWindow
{
    IdleEditor() { processor.prepareToPlay (48000.0, 512); }

    void tick (int times)
    {
        for (int i = 0; i < times; ++i)
        {
            tickAll (editor);
            velmora_test::referenceControl (editor).refresh(); // its timer is its own business
        }
    }

    /** Repaints over some seconds of ticks once everything that was moving has come to rest. */
    int repaintsWhileIdle()
    {
        tick (6000); // long enough for held peaks, a marquee's passes and the progress strip's hold
        window.resetRepaints();
        tick (300);
        return window.repaintsRequested();
    }
};

const auto bassAndMud = velmora_test::sum (velmora_test::sine (60.0, 0.5), velmora_test::sine (250.0, 0.4));
} // namespace

TEST (EditorIdle, NothingIsRepaintedWhileNothingChanges)
{
    const struct
    {
        const char* what;
        std::function<void (IdleEditor&)> before;
    } cases[] = {
        { "fresh", [] (IdleEditor&) {} },
        { "after an analysis, audio stopped",
          [] (IdleEditor& e)
          {
              velmora_test::Feeder feed { e.processor, 48000.0 };
              ASSERT_GT (feed.untilAnalysed (bassAndMud, 800), 0);
          } },
        { "after Apply, its banner held",
          [] (IdleEditor& e)
          {
              velmora_test::Feeder feed { e.processor, 48000.0 };
              ASSERT_GT (feed.untilAnalysed (bassAndMud, 800), 0);
              e.editor.timerCallback();
              velmora_test::panel (e.editor).onApply();
          } },
        { "Analyse pressed with nothing captured", [] (IdleEditor& e) { velmora_test::panel (e.editor).onAnalyse(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IdleEditor e;
        c.before (e);
        EXPECT_EQ (e.repaintsWhileIdle(), 0) << "area " << e.window.repaintedArea().toString();
    }
}

TEST (EditorIdle, WhatChangesIsRepainted)
{
    const struct
    {
        const char* what;
        std::function<void (IdleEditor&)> change;
        const char* where; // the component whose area must be repainted
    } cases[] = {
        { "a knob moved", [] (IdleEditor& e) { velmora_test::knob (e.editor, "mud").setValue (40.0); }, "mud" },
        { "new spectra",
          [] (IdleEditor& e)
          {
              velmora_test::Feeder feed { e.processor, 48000.0 };
              feed.play (bassAndMud, 0.2);
          },
          "spectrum" },
        { "an analysis",
          [] (IdleEditor& e)
          {
              velmora_test::Feeder feed { e.processor, 48000.0 };
              ASSERT_GT (feed.untilAnalysed (bassAndMud, 800), 0);
          },
          "analysis" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        IdleEditor e;
        EXPECT_EQ (e.repaintsWhileIdle(), 0);
        c.change (e);
        e.tick (30);
        EXPECT_GT (e.window.repaintsRequested(), 0);
        const auto area = velmora_test::boundsIn (e.editor, velmora_test::childById (e.editor, c.where));
        EXPECT_TRUE (e.window.repaintedArea().intersects (area)) << e.window.repaintedArea().toString();
    }
}
