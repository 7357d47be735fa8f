/*
 * Checks the editor's window size, where each component sits, and how knobs, their text boxes and
 * parameters follow one another. Every test uses the EditorLayout fixture, which pairs gtest's
 * Test with velmora_test::OpenEditor so that `editor` and `processor` already exist. Its helpers
 * measure positions relative to the layout root, find a slider's value box and read a parameter's
 * value. The parameter tests change one side, either by dialling or typing into a knob or by host
 * automation, and expect the other side to match. One test checks that automation from another
 * thread reaches a knob only through the editor's timer tick.
 */
#include "support/EditorFixtures.h"
#include "support/ProcessorFixtures.h"

#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct EditorLayout : ::testing::Test,
                      velmora_test::OpenEditor
{
    std::vector<velmora_test::LabelledKnob> knobs() { return velmora_test::knobs (editor); }
    // Positions are measured against editor.getLayoutRoot() rather than the editor itself, so the
    // expected rectangles below use that root's coordinates.
    juce::Rectangle<int> inLayout (juce::Component& c) { return velmora_test::boundsIn (editor.getLayoutRoot(), c); }

    // The first Label child is taken as the slider's value box. The result is nullptr when there
    // is none, and callers ASSERT_NE on it before they dereference it.
    static juce::Label* textBoxOf (juce::Slider& slider)
    {
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                return label;
        return nullptr;
    }

    float parameterValue (const juce::ParameterID& id) { return velmora_test::parameterValue (processor, id); }
};

TEST_F (EditorLayout, WindowOpensAt880By560AndResizesOnlyInProportion)
{
    EXPECT_EQ (editor.getWidth(), 880);
    EXPECT_EQ (editor.getHeight(), 560);
    EXPECT_TRUE (editor.isResizable());

    auto* constrainer = editor.getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // The minimum of 660 by 420 is three quarters of the default size and the maximum of 1760 by
    // 1120 is twice it, so both limits keep the fixed 880:560 ratio of about 1.571.
    EXPECT_EQ (constrainer->getMinimumWidth(), 660);
    EXPECT_EQ (constrainer->getMinimumHeight(), 420);
    EXPECT_EQ (constrainer->getMaximumWidth(), 1760);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1120);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 880.0 / 560.0, 1.0e-9);
}

TEST_F (EditorLayout, EveryRectangleMatchesTheLayoutTable)
{
    using R = juce::Rectangle<int>;
    using velmora_test::childById;
    EXPECT_EQ (inLayout (childById (editor, "header")), R (0, 0, 880, 49));
    EXPECT_EQ (inLayout (childById (editor, "spectrumCard")), R (12, 58, 524, 360));
    EXPECT_EQ (inLayout (childById (editor, "knobs")), R (0, 428, 880, 132));

    // Each cell is 169 wide and starts where the previous one ends: 16, 16+169=185, 354, 523, 692.
    // The last cell is 172 wide, so the row ends at 864, which leaves a 16-pixel margin on each
    // side.
    const int cellX[] = { 16, 185, 354, 523, 692 };
    const int cellW[] = { 169, 169, 169, 169, 172 };
    auto all = knobs();
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i));
        // Captions sit at y 436 in a 16-pixel row. Sliders start 2 pixels below, at 454, and run
        // 76 pixels down to 530, inside the knob strip that spans 428 to 560.
        EXPECT_EQ (inLayout (all[i].label), R (cellX[i], 436, cellW[i], 16));
        EXPECT_EQ (inLayout (all[i].slider), R (cellX[i], 454, cellW[i], 76));
    }

    EXPECT_EQ (inLayout (velmora_test::panel (editor)), R (558, 58, 312, 360));
    // The view is inset one pixel into the card at x 12, width 524. The progress strip's bottom
    // edge, 381+12=393, is the view's own bottom edge, 83+310.
    EXPECT_EQ (inLayout (velmora_test::spectrumView (editor)), R (13, 83, 522, 310));
    EXPECT_EQ (inLayout (velmora_test::progressBar (editor)), R (13, 381, 522, 12));
}

TEST_F (EditorLayout, ProgressStripLiesAboveTheSpectrumView)
{
    auto& layout = *velmora_test::spectrumView (editor).getParentComponent();
    const int viewIndex = layout.getIndexOfChildComponent (&velmora_test::spectrumView (editor));
    const int stripIndex = layout.getIndexOfChildComponent (&velmora_test::progressBar (editor));
    ASSERT_GE (viewIndex, 0);
    // In JUCE a child with a higher index is painted in front, so the strip draws over the view
    // rather than under it.
    EXPECT_GT (stripIndex, viewIndex);
    EXPECT_TRUE (velmora_test::panel (editor).isVisible());
    EXPECT_TRUE (velmora_test::spectrumView (editor).isVisible());
    EXPECT_TRUE (velmora_test::progressBar (editor).isVisible());
}

TEST_F (EditorLayout, KnobsShowCaptionsAndParameterTexts)
{
    const char* captions[] = { "MUD", "TIGHTNESS", "FOCUS", "MIX", "OUTPUT" };
    // These are the default values formatted with one decimal and a unit. They agree with the
    // defaults checked in KnobsDriveTheirParameters: 50 for focus, 100 for mix and 0 dB for
    // output.
    const char* texts[] = { "0.0 %", "0.0 %", "50.0 %", "100.0 %", "0.0 dB" };
    auto all = knobs();
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE (captions[i]);
        EXPECT_EQ (all[i].label.getText(), captions[i]);
        EXPECT_EQ (all[i].slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_TRUE (all[i].slider.isVisible());
        auto* box = textBoxOf (all[i].slider);
        ASSERT_NE (box, nullptr);
        EXPECT_EQ (box->getText(), texts[i]);
        EXPECT_TRUE (box->isEditable());
    }
}

TEST_F (EditorLayout, OutputKnobAloneIsBlue)
{
    const juce::Colour orange (0xffe0623a), blue (0xff5a8cc0), white (0xffffffff);
    auto all = knobs();
    for (size_t i = 0; i < 5; ++i)
    {
        SCOPED_TRACE ("knob " + std::to_string (i));
        auto& s = all[i].slider;
        const bool isOutput = i == 4;
        // Colours are compared exactly. Only the fifth knob (index 4) takes the other colour, for
        // its fill and for both text colours of its box. The other boxes use white.
        EXPECT_EQ (s.findColour (juce::Slider::rotarySliderFillColourId), isOutput ? blue : orange);
        auto* box = textBoxOf (s);
        ASSERT_NE (box, nullptr);
        // The text box keeps the slider's colour also while a value is being typed.
        EXPECT_EQ (box->findColour (juce::Label::textColourId), isOutput ? blue : white);
        EXPECT_EQ (box->findColour (juce::TextEditor::textColourId), isOutput ? blue : white);
    }
}

TEST_F (EditorLayout, KnobsDriveTheirParameters)
{
    struct Case
    {
        const char* knob;
        const juce::ParameterID* id;
        double defaultValue;
        double dialled;
        const char* typed;
        // Each case gives three things: a value set by dialling, a text typed into the box with
        // its expected result, and the default value for double-click. Typed texts come with and
        // without the unit suffix.
        float typedValue;
    };
    const Case cases[] = {
        { "mud", &ParamIDs::mud, 0.0, 40.0, "37.5", 37.5f },
        { "tightness", &ParamIDs::tightness, 0.0, 66.0, "12", 12.0f },
        { "focus", &ParamIDs::focus, 50.0, 90.0, "25.0 %", 25.0f },
        { "mix", &ParamIDs::mix, 100.0, 10.0, "75", 75.0f },
        { "output", &ParamIDs::outputGain, 0.0, -6.0, "3.5 dB", 3.5f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id->getParamID().toStdString());
        auto& slider = velmora_test::knob (editor, c.knob);

        // The synchronous notification makes the slider's attachment write the parameter before
        // the next line, with no message loop running.
        slider.setValue (c.dialled, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (*c.id), (float) c.dialled);

        auto* box = textBoxOf (slider);
        ASSERT_NE (box, nullptr);
        // The typed texts "25.0 %" and "3.5 dB" carry a suffix while "12" does not, so the box
        // must parse both forms.
        box->setText (c.typed, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (parameterValue (*c.id), c.typedValue);

        EXPECT_TRUE (slider.isDoubleClickReturnEnabled());
        EXPECT_DOUBLE_EQ (slider.getDoubleClickReturnValue(), c.defaultValue);
    }
}

TEST_F (EditorLayout, HostAutomationMovesTheKnob)
{
    auto* mix = processor.getPluginParameters().find (ParamIDs::mix.getParamID());
    // setValueNotifyingHost takes a normalised value. On mix's 0 to 100 range, 0.25 shows as 25.0
    // on the knob.
    mix->setValueNotifyingHost (0.25f);
    EXPECT_DOUBLE_EQ (velmora_test::knob (editor, "mix").getValue(), 25.0);

    auto* gain = processor.getPluginParameters().find (ParamIDs::outputGain.getParamID());
    // The output range is not 0 to 1, so -12 dB is converted to its normalised value first. The
    // box then has to show it as "-12.0 dB".
    gain->setValueNotifyingHost (gain->convertTo0to1 (-12.0f));
    EXPECT_NEAR (velmora_test::knob (editor, "output").getValue(), -12.0, 1e-4);
    auto* box = textBoxOf (velmora_test::knob (editor, "output"));
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->getText(), "-12.0 dB");
}

// Automation played on the audio thread reaches the knob through the editor's own tick: nothing is
// posted from the audio thread for it, so no message in the queue moves the knob.
TEST_F (EditorLayout, AutomationFromTheAudioThreadShowsOnTheEditorsNextTick)
{
    // Stopping the timer means only the explicit timerCallback below can move the knob. Otherwise
    // a tick could run between the checks.
    editor.stopTimer();
    auto& mud = processor.getPluginParameters().parameter (Velmora::Param::mud);
    std::thread audio ([&mud] { mud.setValueNotifyingHost (0.4f); });
    // The change is made and joined before it is checked. 0.4 normalised reads as 40 on mud's 0 to
    // 100 scale.
    audio.join();
    EXPECT_FLOAT_EQ (parameterValue (ParamIDs::mud), 40.0f);

    // Draining every posted message must leave the knob at its default of 0. The value reaches the
    // knob only by polling on the tick.
    velmora_test::dispatchPendingMessages();
    EXPECT_DOUBLE_EQ (velmora_test::knob (editor, "mud").getValue(), 0.0) << "moved by a posted message";

    editor.timerCallback();
    EXPECT_DOUBLE_EQ (velmora_test::knob (editor, "mud").getValue(), 40.0);
}

TEST_F (EditorLayout, ChildrenInheritTheEditorsLookAndFeel)
{
    auto& laf = editor.getLookAndFeel();
    EXPECT_NE (&laf, &juce::LookAndFeel::getDefaultLookAndFeel());
    EXPECT_EQ (&velmora_test::knob (editor, "mud").getLookAndFeel(), &laf);
    EXPECT_EQ (&velmora_test::childById (editor, "target").getLookAndFeel(), &laf);
    EXPECT_EQ (laf.findColour (juce::ResizableWindow::backgroundColourId), juce::Colour (0xff0c0c10));
    EXPECT_EQ (laf.findColour (juce::PopupMenu::highlightedBackgroundColourId), juce::Colour (0xff712b13));
    EXPECT_TRUE (editor.isTimerRunning());
    // A 33 ms interval gives the editor about 30 ticks a second.
    EXPECT_EQ (editor.getTimerInterval(), 33);
}
} // namespace
