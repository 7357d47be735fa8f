/*
 * Tests the plugin editor's accessibility. The screen-reader tree must list each control with its
 * role, title, value and description in reading order, and Tab must stop only at enabled controls.
 * Every way of moving a knob (keys, wheel, drag, double-click, typing, screen reader) must give
 * exactly one host gesture, and input that leaves the value alone must give none. The focus ring
 * must appear only for keyboard focus, and the palette's text colours must meet a 4.5 contrast
 * ratio. The helpers at the top build mouse, wheel and typing input and count gestures through a
 * processor listener; each test builds its own editor fixture.
 */
#include "support/AccessibilitySupport.h"
#include "support/AnalysisFixtures.h"
#include "support/EditorFixtures.h"
#include "support/MessagePump.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"
#include "ui/Palette.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

using velmora_test::accessibilityHandler;
using velmora_test::accessibleChildren;
using velmora_test::roleName;

namespace
{
// An editor showing an analysis and its explanation, so every control is enabled and every
// text filled in.
struct ShowingEditor : velmora_test::EditorInWindow
{
    ShowingEditor()
    {
        // Starts from the engine's polled snapshot, so fields not set here keep the engine's
        // values. Then it overwrites the analysis parts and raises analysisCount by one over the
        // polled count.
        auto shown = processor.getEngine().poll();
        shown.result = velmora_test::analysedResult();
        shown.texts = velmora_test::analysedTexts();
        // Built for MixBus, which matches the "Mix Bus" value the tree test expects for the Target
        // combo box.
        shown.explanation = Velmora::buildExplanation (shown.result, Velmora::TargetMode::MixBus);
        ++shown.analysisCount;
        editor.show (shown);
    }
};

// Counts the host gestures each parameter gets, as a host's automation recorder sees them.
struct GestureCounter : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Begins and ends are counted apart, keyed by parameter index, so a test can check that each
    // begun gesture also ended.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override { ++begun[index]; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override { ++ended[index]; }

    // Sums begun gestures over all parameters, so zero means no parameter was touched at all.
    int totalBegun() const
    {
        int n = 0;
        for (const auto& [index, count] : begun)
            n += count;
        return n;
    }

    // A missing index means zero. Reading ended[index] with operator[] inserts a zero entry, so a
    // gesture that never ended shows up as 0 rather than failing the lookup.
    std::map<int, int> begun, ended;
};

// One line per node, "role | title | value | description", with "-" where the node has no value.
// The result serves both as the failure message and as the saved text file.
juce::String dump (const std::vector<velmora_test::AccessibleNode>& nodes)
{
    juce::String text;
    for (const auto& n : nodes)
        text << roleName (n.role) << " | " << n.title << " | " << (n.hasValue ? n.value : "-") << " | " << n.description
             << "\n";
    return text;
}

juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods,
                             juce::Point<float> downPosition, int clicks = 1)
{
    // The static counter lasts across every call in the run, so each event gets a strictly later
    // time than the one before.
    static juce::int64 millis = 1000000;
    const auto now = juce::Time (++millis); // wheel events with the same time count once
    // c is both the event component and the originator, and the down time equals the event time.
    // The last flag marks the event as moved whenever position differs from downPosition: a drag's
    // midpoint (40,25) against its press at (40,30) counts as moved.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             position,
             mods,
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &c,
             &c,
             now,
             downPosition,
             now,
             clicks,
             position != downPosition };
}

// Returns the first Label child, which is the slider's value box, or nullptr if the slider has
// none.
juce::Label* valueBoxOf (juce::Slider& slider)
{
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            return label;
    return nullptr;
}

// Types into the knob's value box as a user does: click, type, Return.
void typeValue (juce::Slider& slider, const juce::String& text)
{
    // An ASSERT in a void helper returns only from typeValue, so the calling test goes on and
    // reports its own checks.
    auto* box = valueBoxOf (slider);
    ASSERT_NE (box, nullptr);
    box->showEditor();
    auto* editor = box->getCurrentTextEditor();
    ASSERT_NE (editor, nullptr);
    // The text goes in without a change notification; it is committed by the next line instead.
    editor->setText (text, false);
    // Passing false keeps the typed text rather than discarding it, so the label applies it as
    // Return would.
    box->hideEditor (false);
}

void wheel (juce::Slider& slider, float notches, juce::ModifierKeys mods = {})
{
    // The wheel event sits at one point with its down position equal to it, so it never counts as
    // a drag.
    const juce::Point<float> centre (20.0f, 20.0f);
    juce::MouseWheelDetails w;
    w.deltaX = 0.0f;
    // Scaling by the knob's own wheelNotch makes notches count whole notches. The cases use 1.0
    // for one notch and 0.5 for half a notch, which must move nothing.
    w.deltaY = notches * Velmora::Knob::wheelNotch;
    w.isReversed = false;
    w.isSmooth = false;
    w.isInertial = false;
    slider.mouseWheelMove (mouseEvent (slider, centre, mods, centre), w);
}

void drag (juce::Slider& slider, float upwards, juce::ModifierKeys mods = {})
{
    // Screen y grows downwards, so moving up means subtracting. For upwards 10: press at (40,30),
    // drag to (40,25), then to (40,20), release at (40,20).
    const juce::Point<float> start (40.0f, 30.0f);
    const auto end = start.translated (0.0f, -upwards);
    // The left-button flag is held for the press and the drags. The release uses plain mods
    // because the button is up by then.
    const auto buttons = mods.withFlags (juce::ModifierKeys::leftButtonModifier);
    slider.mouseDown (mouseEvent (slider, start, buttons, start));
    slider.mouseDrag (mouseEvent (slider, start.translated (0.0f, -upwards / 2.0f), buttons, start));
    slider.mouseDrag (mouseEvent (slider, end, buttons, start));
    slider.mouseUp (mouseEvent (slider, end, mods, start));
}
} // namespace

//==============================================================================
TEST (EditorAccessibility, TreeNamesEveryControlWithItsValueInReadingOrder)
{
    ShowingEditor shown;
    auto& editor = shown.editor;

    // The root node's title is the plugin's name.
    const auto root = velmora_test::describe (editor);
    EXPECT_EQ (root.title, "Velmora Tessaly");

    const auto nodes = accessibleChildren (editor);
    const auto text = dump (nodes);
    // The dump is written before any check, so the file exists even when the checks below fail.
    const juce::File out (juce::String (VELMORA_TEST_OUTPUT_DIR) + "/editor-accessibility.txt");
    out.getParentDirectory().createDirectory();
    out.replaceWithText (root.title + "\n" + text);

    using R = juce::AccessibilityRole;
    const struct
    {
        R role;
        const char* title;
        const char* value; // nullptr: no value; "": any non-empty value
    } expected[] = {
        { R::group, "Reference", nullptr },
        { R::staticText, "Current reference", "None. Built-in targets. Load or drop a profile or an audio file." },
        { R::button, "Load reference", nullptr },
        { R::button, "Window size", nullptr },
        { R::image, "Spectrum", nullptr },
        { R::progressBar, "Analysis progress", "Ready" },
        { R::group, "Apply history", nullptr }, // its buttons are disabled: nothing applied yet
        { R::staticText, "Resonance reduction", "0.0 dB, suggested cut -4.5 dB at 58.0 Hz" },
        { R::group, "Analysis", nullptr },
        { R::comboBox, "Target", "Mix Bus" },
        { R::progressBar, "Sub level", "-12.3 dB" },
        { R::progressBar, "Mud level", "-9.8 dB" },
        { R::progressBar, "Mid reference level", "-17.0 dB" },
        { R::staticText, "Diagnosis", "Low-mid build-up and strong sub" },
        { R::staticText, "Summary", "Cut 250 Hz and tighten the sub     High confidence" },
        { R::staticText, "Suggested mud", "62.5 %" },
        { R::staticText, "Suggested tightness", "40.0 %" },
        { R::staticText, "Suggested focus", "55.0 %" },
        { R::staticText, "Suggested mix", "85.0 %" },
        { R::staticText, "Explanation", "" },
        { R::button, "Analyse", nullptr },
        { R::button, "Apply", nullptr },
        { R::slider, "Mud", "0.0 %" },
        { R::slider, "Tightness", "0.0 %" },
        { R::slider, "Focus", "50.0 %" },
        { R::slider, "Mix", "100.0 %" },
        { R::slider, "Output", "0.0 dB" },
    };

    // Nodes are paired with expected rows by position, so a count mismatch would misalign every
    // later row. ASSERT stops the test here and prints the whole dump.
    ASSERT_EQ (nodes.size(), std::size (expected)) << text;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        const auto& n = nodes[i];
        const auto& e = expected[i];
        // Each failure below names the node's index and title.
        SCOPED_TRACE (juce::String (i) + ": " + n.title);
        EXPECT_EQ (roleName (n.role), roleName (e.role));
        EXPECT_EQ (n.title, e.title);
        EXPECT_TRUE (n.description.isNotEmpty()) << "every element says what it is for";
        // A node must expose a value exactly when its row gives one, empty or not.
        EXPECT_EQ (n.hasValue, e.value != nullptr);
        if (e.value != nullptr)
        {
            EXPECT_TRUE (n.value.isNotEmpty());
            // An empty expected value only demands some text, as for Explanation, whose wording is
            // not pinned here.
            if (juce::String (e.value).isNotEmpty())
            {
                EXPECT_EQ (n.value, e.value);
            }
        }
    }

    // Values follow what the controls show.
    velmora_test::knob (shown.editor, "mud").setValue (37.5, juce::sendNotificationSync);
    auto& target = velmora_test::childById<juce::ComboBox> (shown.editor, "target");
    // Selecting item id 3 must make the accessible value read "Kick", while the title stays
    // "Target".
    target.setSelectedId (3, juce::sendNotificationSync);
    EXPECT_EQ (velmora_test::describe (velmora_test::knob (shown.editor, "mud")).value, "37.5 %");
    EXPECT_EQ (velmora_test::describe (target).value, "Kick");
    EXPECT_EQ (velmora_test::describe (target).title, "Target");
}

TEST (EditorAccessibility, TabStopsAtEachEnabledControlInReadingOrder)
{
    // Walks the editor's own focus traverser from its default component, naming each stop by
    // title, or by name when it has no title. The cap of 30 ends the walk if the traversal ever
    // cycles.
    const auto stops = [] (VelmoraEditor& editor)
    {
        juce::StringArray titles;
        auto traverser = editor.createKeyboardFocusTraverser();
        for (auto* c = traverser->getDefaultComponent (&editor); c != nullptr && titles.size() < 30;
             c = traverser->getNextComponent (c))
            titles.add (c->getTitle().isNotEmpty() ? c->getTitle() : c->getName());
        return titles.joinIntoString (", ");
    };

    velmora_test::OpenEditor fresh; // nothing to apply yet: Apply is disabled and skipped
    EXPECT_EQ (stops (fresh.editor),
               "Load reference, Window size, Target, Explanation, Analyse, Mud, Tightness, Focus, Mix, Output");

    // Once an analysis is shown, Apply is enabled and joins the order between Analyse and Mud.
    ShowingEditor shown;
    EXPECT_EQ (stops (shown.editor),
               "Load reference, Window size, Target, Explanation, Analyse, Apply, Mud, Tightness, Focus, Mix, Output");
}

TEST (EditorAccessibility, EveryWayOfMovingAKnobIsOneHostGesture)
{
    using K = juce::KeyPress;
    // Builds an action that sends one key press with the given modifiers. The bool from keyPressed
    // is dropped, because the case holds a void function.
    const auto key = [] (int code, juce::ModifierKeys mods = {})
    { return [=] (Velmora::Knob& k) { return k.keyPressed (K (code, mods, 0)); }; };
    const auto shift = juce::ModifierKeys::shiftModifier;

    // Each case sets a start value, acts once and expects a value afterwards. Mud moves 1.0 per
    // arrow, 0.1 with shift, and 10 per page key, clamped to 0 to 100, so page down from 4 stops
    // at 0. Output moves 0.5 per arrow and 3 per page key, and Home goes to its -24 minimum. A 10
    // pixel drag adds 4.0, or 0.4 with shift. Double-click returns either knob to 0. Typed 12.25
    // snaps to 12.3, and typed 250 clamps to 100.
    const struct
    {
        const char* what;
        bool outputKnob;
        double start;
        std::function<void (Velmora::Knob&)> act;
        double expected;
    } cases[] = {
        { "up arrow: a fine step", false, 37.5, key (K::upKey), 38.5 },
        { "right arrow", false, 37.5, key (K::rightKey), 38.5 },
        { "down arrow", false, 37.5, key (K::downKey), 36.5 },
        { "shift and up arrow: the smallest step", false, 37.5, key (K::upKey, shift), 37.6 },
        { "page up: a coarse step", false, 37.5, key (K::pageUpKey), 47.5 },
        { "page down", false, 37.5, key (K::pageDownKey), 27.5 },
        { "page down near the bottom stops at it", false, 4.0, key (K::pageDownKey), 0.0 },
        { "home", false, 37.5, key (K::homeKey), 0.0 },
        { "end", false, 37.5, key (K::endKey), 100.0 },
        { "output: up arrow", true, -3.0, key (K::upKey), -2.5 },
        { "output: page down", true, -3.0, key (K::pageDownKey), -6.0 },
        { "output: home", true, -3.0, key (K::homeKey), -24.0 },
        { "wheel, one notch up", false, 37.5, [] (Velmora::Knob& k) { wheel (k, 1.0f); }, 38.5 },
        { "wheel, two notches down", false, 37.5, [] (Velmora::Knob& k) { wheel (k, -2.0f); }, 35.5 },
        { "wheel with shift", false, 37.5, [shift] (Velmora::Knob& k) { wheel (k, 1.0f, shift); }, 37.6 },
        { "drag 10 pixels up", false, 37.5, [] (Velmora::Knob& k) { drag (k, 10.0f); }, 41.5 },
        { "shift-drag 10 pixels up: ten times finer", false, 37.5,
          [shift] (Velmora::Knob& k) { drag (k, 10.0f, shift); }, 37.9 },
        { "double-click: the default", false, 37.5,
          [] (Velmora::Knob& k) {
              k.mouseDoubleClick (mouseEvent (k, { 40.0f, 30.0f }, {}, { 40.0f, 30.0f }, 2));
          },
          0.0 },
        { "output double-click", true, -3.0,
          [] (Velmora::Knob& k) {
              k.mouseDoubleClick (mouseEvent (k, { 40.0f, 30.0f }, {}, { 40.0f, 30.0f }, 2));
          },
          0.0 },
        { "typed 40", false, 37.5, [] (Velmora::Knob& k) { typeValue (k, "40"); }, 40.0 },
        { "typed 40%", false, 37.5, [] (Velmora::Knob& k) { typeValue (k, "40%"); }, 40.0 },
        { "typed 12.25 %, on the step", false, 37.5, [] (Velmora::Knob& k) { typeValue (k, " 12.25 % "); }, 12.3 },
        { "typed 250, limited", false, 37.5, [] (Velmora::Knob& k) { typeValue (k, "250"); }, 100.0 },
        { "output typed -3 dB", true, 0.0, [] (Velmora::Knob& k) { typeValue (k, "-3 dB"); }, -3.0 },
        { "output typed -3dB", true, 0.0, [] (Velmora::Knob& k) { typeValue (k, "-3dB"); }, -3.0 },
        { "output typed +2.5 db", true, 0.0, [] (Velmora::Knob& k) { typeValue (k, "+2.5 db"); }, 2.5 },
        { "screen reader sets 12", false, 37.5,
          [] (Velmora::Knob& k) { accessibilityHandler (k).getValueInterface()->setValue (12.0); }, 12.0 },
        { "screen reader types 55.5 %", false, 37.5,
          [] (Velmora::Knob& k) { accessibilityHandler (k).getValueInterface()->setValueAsString ("55.5 %"); }, 55.5 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A fresh editor per case keeps one case's value or gestures from leaking into the next.
        velmora_test::EditorInWindow open;
        auto& knob =
            c.outputKnob ? velmora_test::knob (open.editor, "output") : velmora_test::knob (open.editor, "mud");
        const auto& id = c.outputKnob ? ParamIDs::outputGain : ParamIDs::mud;
        // The start value is set through the parameter; the ASSERT checks that the knob followed
        // before the action runs.
        velmora_test::setParameter (open.processor, id, (float) c.start);
        ASSERT_NEAR (knob.getValue(), c.start, 1.0e-4);

        // The listener is attached only around the action, so setting the start value is not
        // counted.
        GestureCounter gestures;
        open.processor.addListener (&gestures);
        c.act (knob);
        open.processor.removeListener (&gestures);

        EXPECT_NEAR (velmora_test::parameterValue (open.processor, id), c.expected, 1.0e-4);
        // Exactly one parameter index may appear, and it must have one begin and one end, never a
        // second pair.
        EXPECT_EQ (gestures.begun.size(), 1u) << "one parameter touched";
        for (const auto& [index, count] : gestures.begun)
        {
            EXPECT_EQ (count, 1) << "parameter " << index;
            EXPECT_EQ (gestures.ended[index], 1) << "parameter " << index;
        }
    }
}

TEST (EditorAccessibility, WhatDoesNotMoveAKnobStartsNoGesture)
{
    using K = juce::KeyPress;
    // Typing always goes through the value box, so these actions report the input as taken.
    const auto typed = [] (const char* text)
    {
        return [text] (Velmora::Knob& k)
        {
            typeValue (k, text);
            return true;
        };
    };
    const struct
    {
        const char* what;
        float start;
        // taken is what act must return. Keys the knob does not take (ctrl with an arrow, a
        // letter) return false, so they can reach the host.
        std::function<bool (Velmora::Knob&)> act; // whether the knob took the key
        bool taken;
    } cases[] = {
        { "typed text that is no number", 37.5f, typed ("abc"), true },
        { "typed a number with another unit", 37.5f, typed ("3 dB"), true },
        { "typed a comma decimal", 37.5f, typed ("37,5"), true },
        { "typed nothing", 37.5f, typed (""), true },
        { "half a wheel notch", 37.5f,
          [] (Velmora::Knob& k)
          {
              wheel (k, 0.5f);
              return true;
          },
          true },
        { "end at the top", 100.0f, [] (Velmora::Knob& k) { return k.keyPressed (K (K::endKey)); }, true },
        { "ctrl and up arrow belong to the host", 37.5f,
          [] (Velmora::Knob& k) { return k.keyPressed (K (K::upKey, juce::ModifierKeys::ctrlModifier, 0)); }, false },
        { "a letter", 37.5f, [] (Velmora::Knob& k) { return k.keyPressed (K ('a')); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velmora_test::OpenEditor open;
        auto& knob = velmora_test::knob (open.editor, "mud");
        velmora_test::setParameter (open.processor, ParamIDs::mud, c.start);

        GestureCounter gestures;
        open.processor.addListener (&gestures);
        EXPECT_EQ (c.act (knob), c.taken);
        open.processor.removeListener (&gestures);

        // An exact float compare: rejected input must leave the parameter untouched.
        EXPECT_FLOAT_EQ (velmora_test::parameterValue (open.processor, ParamIDs::mud), c.start);
        EXPECT_EQ (gestures.totalBegun(), 0);
        // The box text is the start value with one decimal and " %": 37.5 gives "37.5 %" and 100
        // gives "100.0 %". Rejected text must be replaced by the current value.
        EXPECT_EQ (valueBoxOf (knob)->getText(), juce::String (c.start, 1) + " %") << "the box shows the value again";
    }
}

TEST (EditorAccessibility, ScreenReadersStepByTheFineStep)
{
    velmora_test::EditorInWindow open;
    const struct
    {
        Velmora::Knob& knob;
        double step;
    } cases[] = { { velmora_test::knob (open.editor, "mud"), 1.0 },
                  { velmora_test::knob (open.editor, "output"), 0.5 } };
    for (const auto& c : cases)
    {
        const auto range = accessibilityHandler (c.knob).getValueInterface()->getRange();
        EXPECT_TRUE (range.isValid());
        EXPECT_DOUBLE_EQ (range.getInterval(), c.step);
        // The range ends match the slider's own bounds.
        EXPECT_DOUBLE_EQ (range.getMinimumValue(), c.knob.getMinimum());
        EXPECT_DOUBLE_EQ (range.getMaximumValue(), c.knob.getMaximum());
    }
}

TEST (EditorAccessibility, AfterTypingAValueTheKeysReturnToTheKnob)
{
    using K = juce::KeyPress;
    const struct
    {
        const char* what;
        K key;
        double expected;
    } cases[] = {
        { "Return takes the value", K (K::returnKey), 40.0 },
        { "Escape leaves it", K (K::escapeKey), 12.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velmora_test::EditorInWindow open;
        // Keys go through the window's peer, so they follow the real focus path instead of being
        // sent to one component.
        auto& peer = *open.window.getPeer();
        auto& knob = velmora_test::knob (open.editor, "mud");
        // The start of 12 differs from the typed 40, so the case shows whether Escape discarded
        // the text or Return took it.
        velmora_test::setParameter (open.processor, ParamIDs::mud, 12.0f);

        knob.grabKeyboardFocus();
        // With focus on the knob, Return opens its value box.
        ASSERT_TRUE (peer.handleKeyPress (K (K::returnKey))) << "Return opens the value box";
        auto* box = valueBoxOf (knob)->getCurrentTextEditor();
        ASSERT_NE (box, nullptr);
        ASSERT_TRUE (box->hasKeyboardFocus (false)) << "typing goes to the box";
        // Select-all first, so the typed text replaces the shown value instead of joining it.
        box->selectAll();
        box->insertTextAtCaret ("40");

        EXPECT_TRUE (peer.handleKeyPress (c.key));
        velmora_test::dispatchPendingMessages(); // the box hears of its keys through a posted message
        EXPECT_EQ (valueBoxOf (knob)->getCurrentTextEditor(), nullptr) << "the box is closed";
        EXPECT_TRUE (knob.hasKeyboardFocus (false)) << "the knob has the keys again";
        EXPECT_NEAR (velmora_test::parameterValue (open.processor, ParamIDs::mud), c.expected, 1.0e-4);

        // And they work there: an arrow moves it, Tab goes on to the next knob.
        EXPECT_TRUE (peer.handleKeyPress (K (K::upKey)));
        // The arrow adds Mud's fine step of 1.0: 40 becomes 41 after Return, and 12 becomes 13
        // after Escape.
        EXPECT_NEAR (velmora_test::parameterValue (open.processor, ParamIDs::mud), c.expected + 1.0, 1.0e-4);
        EXPECT_TRUE (peer.handleKeyPress (K (K::tabKey)));
        // Tightness follows Mud in the tab order, so Tab must land there.
        EXPECT_TRUE (velmora_test::knob (open.editor, "tightness").hasKeyboardFocus (false));
    }
}

//==============================================================================
TEST (EditorAccessibility, FocusRingShowsForKeyboardFocusOnlyAndLeavesNoTrace)
{
    ShowingEditor shown;
    auto& editor = shown.editor;
    auto& panel = velmora_test::panel (editor);
    const juce::Colour ring (0xfff0997b);
    const juce::Colour background (0xff0c0c10);

    // A render with no control focused; each control's checks compare against it.
    const auto picture = velmora_test::renderComponent (editor, background);
    const auto ringPixels = [&] (const juce::Image& image, juce::Component& c)
    {
        // The control's bounds are converted to editor coordinates and grown by 3 pixels on each
        // side, to catch a ring drawn just outside the control.
        const auto area = editor.getLocalArea (&c, c.getLocalBounds()).expanded (3);
        return velmora_test::countPixelsNear (image, area, ring, 24);
    };

    juce::Component* const controls[] = {
        &velmora_test::knob (editor, "mud"),         &velmora_test::knob (editor, "output"),
        &velmora_test::childById (panel, "analyse"), &velmora_test::childById (panel, "apply"),
        &velmora_test::childById (panel, "target"),  &velmora_test::childById (panel, "explanation")
    };
    for (auto* c : controls)
    {
        SCOPED_TRACE (c->getTitle().isNotEmpty() ? c->getTitle() : c->getName());
        // Ring-coloured pixels may already be there without focus, so each check is measured
        // against this count.
        const int before = ringPixels (picture, *c);

        // focusGained is called directly with a cause, which changes what the control draws
        // without moving real keyboard focus.
        c->focusGained (juce::Component::focusChangedByMouseClick);
        EXPECT_EQ (ringPixels (velmora_test::renderComponent (editor, background), *c), before) << "a click shows none";

        c->focusGained (juce::Component::focusChangedByTabKey);
        const auto focused = velmora_test::renderComponent (editor, background);
        // Keyboard focus must add more than 40 ring-coloured pixels.
        EXPECT_GT (ringPixels (focused, *c), before + 40) << "the ring";
        if (c == &velmora_test::knob (editor, "mud"))
            velmora_test::savePng (focused, "editor-focus-ring-knob");

        c->focusLost (juce::Component::focusChangedByTabKey);
        const auto after = velmora_test::renderComponent (editor, background);
        // Every pixel of the render after focus is lost is compared with the original. One
        // differing pixel fails the check.
        int differing = 0;
        for (int y = 0; y < after.getHeight(); ++y)
            for (int x = 0; x < after.getWidth(); ++x)
                differing += after.getPixelAt (x, y) != picture.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (differing, 0) << "gone without a trace";
    }

    // A key on a knob that a click focused shows the ring: the keyboard is in use.
    auto& knob = velmora_test::knob (editor, "mix");
    // Focus comes from a click, so no ring yet; the key press that follows must bring the ring.
    knob.focusGained (juce::Component::focusChangedByMouseClick);
    knob.keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_GT (ringPixels (velmora_test::renderComponent (editor, background), knob), ringPixels (picture, knob) + 40);
    // Clears the focus state the key press left behind.
    knob.focusLost (juce::Component::focusChangedByTabKey);
}

namespace
{
// WCAG 2 relative luminance and contrast ratio, from their published definitions.
double relativeLuminance (juce::Colour c)
{
    const auto linear = [] (juce::uint8 v)
    {
        // Converts an 8-bit sRGB channel to linear light: 0 gives 0, and 255 gives s = 1, so ((1 +
        // 0.055) / 1.055)^2.4 = 1.
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow ((s + 0.055) / 1.055, 2.4);
    };
    // Green weighs most and blue least, so white has luminance 1 and black has 0.
    return 0.2126 * linear (c.getRed()) + 0.7152 * linear (c.getGreen()) + 0.0722 * linear (c.getBlue());
}

double contrast (juce::Colour a, juce::Colour b)
{
    const auto la = relativeLuminance (a), lb = relativeLuminance (b);
    // The lighter luminance always goes on top, so argument order does not matter. The ratio runs
    // from 1, for equal colours, to 21, for white on black (1.05 / 0.05).
    return (juce::jmax (la, lb) + 0.05) / (juce::jmin (la, lb) + 0.05);
}
} // namespace

TEST (EditorContrast, EveryTextColourReadsOnEverySurfaceItIsDrawnOn)
{
    namespace P = Velmora::Palette;
    // The surfaces the text colours are checked against.
    const juce::Colour surfaces[] = { P::HEADER, P::PANEL, P::BG, P::CHIP, P::WELL, P::RECESS, Velmora::SV::CARD };
    const struct
    {
        const char* name;
        juce::Colour colour;
    } texts[] = {
        { "TEXT_BRIGHT", P::TEXT_BRIGHT },
        { "TEXT_BODY", P::TEXT_BODY },
        { "TEXT", P::TEXT },
        { "TEXT_DIM", P::TEXT_DIM },
        { "LABEL", P::LABEL },
        { "TEXT_IDLE", P::TEXT_IDLE },
        { "ACCENT", P::ACCENT },
        { "ACCENT_LIGHT", P::ACCENT_LIGHT },
        { "RESPONSE", P::RESPONSE },
        { "OUTPUT", P::OUTPUT },
        { "PRE_C", Velmora::SV::PRE_C },
        { "BALANCED", P::DIAGNOSIS_BALANCED },
        { "MUD", P::DIAGNOSIS_MUD },
        { "MUD_AND_SUB", P::DIAGNOSIS_MUD_AND_SUB },
        { "THIN", P::DIAGNOSIS_THIN },
    };
    // Each text colour is checked on each surface against the WCAG AA minimum of 4.5 for normal
    // text.
    for (const auto& t : texts)
        for (const auto surface : surfaces)
            EXPECT_GE (contrast (t.colour, surface), 4.5) << t.name << " on " << surface.toDisplayString (false);

    // ACTION_TEXT is checked only on ACTION, the one surface it appears on in these checks.
    EXPECT_GE (contrast (P::ACTION_TEXT, P::ACTION), 4.5) << "Apply's label";
}
