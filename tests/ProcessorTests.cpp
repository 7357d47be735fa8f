/*
 * Checks what a host sees of the processor: the five parameters with their ranges, defaults and
 * text, the snapping of values to tenths, the name, MIDI and program answers, the accepted bus
 * layouts, pass-through before preparing, the editor size, and that plain stored parameters match
 * the parameter tree. Each test builds its own processor, so no state carries from one test to the
 * next. The anonymous namespace holds the expected facts for each parameter and a lookup by ID
 * that the snapping test uses to set values the way a host does, through normalised 0..1 values.
 */
#include "PluginProcessor.h"
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

namespace
{
// One row of expectations per parameter; defaultText is exactly what getCurrentValueAsText shows
// at the default, with one decimal and the unit after a space.
struct ParameterFacts
{
    const juce::ParameterID* id;
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit;
    const char* defaultText;
};

// Row order is the order the host must list the parameters, since the first test compares
// params[i] with parameterTable[i].
const ParameterFacts parameterTable[] = {
    { &ParamIDs::mud, "Mud", 0.0f, 100.0f, 0.0f, "%", "0.0 %" },
    { &ParamIDs::tightness, "Tightness", 0.0f, 100.0f, 0.0f, "%", "0.0 %" },
    { &ParamIDs::focus, "Focus", 0.0f, 100.0f, 50.0f, "%", "50.0 %" },
    { &ParamIDs::mix, "Mix", 0.0f, 100.0f, 100.0f, "%", "100.0 %" },
    { &ParamIDs::outputGain, "Output Gain", -24.0f, 12.0f, 0.0f, "dB", "0.0 dB" },
};

// Finds a parameter by the string inside its ParameterID, so tests can set it through the
// normalised calls a host would use.
juce::RangedAudioParameter& parameter (VelmoraProcessor& p, const juce::ParameterID& id)
{
    auto* param = p.getPluginParameters().find (id.getParamID());
    EXPECT_NE (param, nullptr);
    return *param;
}
} // namespace

TEST (Parameters, HostSeesFiveParametersInOrderWithTheirFacts)
{
    VelmoraProcessor p;
    const auto& params = p.getParameters();
    // Stops here on a wrong count, so the loop below can index five entries.
    ASSERT_EQ (params.size(), 5);

    for (int i = 0; i < 5; ++i)
    {
        const auto& facts = parameterTable[i];
        SCOPED_TRACE (facts.name);
        // The host list holds plain AudioProcessorParameter pointers; only the ranged type exposes
        // the ID, the range and the conversions checked below.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->paramID, facts.id->getParamID());
        EXPECT_EQ (facts.id->getVersionHint(), 1);
        // Asking for up to 100 characters gets the full name rather than a host-shortened one.
        EXPECT_EQ (ranged->getName (100), facts.name);
        EXPECT_EQ (ranged->getLabel(), facts.unit);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, facts.minimum);
        EXPECT_FLOAT_EQ (range.end, facts.maximum);
        // An interval of 0.1 is what the snapping test relies on, and a skew of 1 keeps the
        // mapping to 0..1 linear.
        EXPECT_FLOAT_EQ (range.interval, 0.1f);
        EXPECT_FLOAT_EQ (range.skew, 1.0f);

        // The default is held normalised, so it is converted back to plain units; the fixture's
        // own reading of the value must agree with it.
        EXPECT_FLOAT_EQ (ranged->convertFrom0to1 (ranged->getDefaultValue()), facts.defaultValue);
        EXPECT_FLOAT_EQ (velmora_test::parameterValue (p, *facts.id), facts.defaultValue);
        EXPECT_EQ (ranged->getCurrentValueAsText(), facts.defaultText);
        EXPECT_TRUE (ranged->isAutomatable());
    }
}

TEST (Parameters, ValuesSnapToTenthsAndShowOneDecimal)
{
    struct Case
    {
        const juce::ParameterID* id;
        float requested;
        float held;
        const char* text;
    };
    // Worked cases: Mud 37.46 is held as 37.5, Mix 0.04 as 0.0, Output Gain -3.26 as -3.3; -24 and
    // 12 are the range ends and stay exact.
    const Case cases[] = {
        { &ParamIDs::mud, 37.46f, 37.5f, "37.5 %" },        { &ParamIDs::focus, 80.0f, 80.0f, "80.0 %" },
        { &ParamIDs::mix, 0.04f, 0.0f, "0.0 %" },           { &ParamIDs::outputGain, -24.0f, -24.0f, "-24.0 dB" },
        { &ParamIDs::outputGain, 12.0f, 12.0f, "12.0 dB" }, { &ParamIDs::outputGain, -3.26f, -3.3f, "-3.3 dB" },
    };

    VelmoraProcessor p;
    for (const auto& c : cases)
    {
        auto& param = parameter (p, *c.id);
        // setValueNotifyingHost takes a normalised value, so the plain request is converted first.
        param.setValueNotifyingHost (param.convertTo0to1 (c.requested));
        // A tolerance of 1e-4 is needed because tenths such as -3.3 have no exact float.
        EXPECT_NEAR (velmora_test::parameterValue (p, *c.id), c.held, 1.0e-4f) << c.text;
        EXPECT_EQ (param.getCurrentValueAsText(), c.text);
    }
}

TEST (Processor, HostFacingFacts)
{
    VelmoraProcessor p;
    EXPECT_EQ (p.getName(), "Velmora Tessaly");
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    // Hosts and validators expect the one program to carry a name.
    EXPECT_EQ (p.getProgramName (0), "Default");
    // Selecting program 3 and renaming program 0 are both expected to change nothing: the current
    // program stays 0 and its name stays "Default".
    p.setCurrentProgram (3);
    p.changeProgramName (0, "renamed");
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");

    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");

    // A fresh engine is expected at target 0 with a stored correction of 0 Hz, 0 dB and q 1.4.
    EXPECT_EQ ((int) p.getEngine().getTarget(), 0);
    EXPECT_FLOAT_EQ (p.getEngine().storedCorrection().hz, 0.0f);
    EXPECT_FLOAT_EQ (p.getEngine().storedCorrection().gainDb, 0.0f);
    EXPECT_FLOAT_EQ (p.getEngine().storedCorrection().q, 1.4f);
}

TEST (Processor, AcceptsOnlyStereoInToStereoOut)
{
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::disabled(), Set::stereo(), false },
        { Set::stereo(), Set::disabled(), false },
        { Set::create5point1(), Set::create5point1(), false },
    };

    VelmoraProcessor p;
    for (const auto& c : cases)
    {
        // Each case is a layout of one input bus and one output bus; only stereo to stereo is
        // accepted, and 5.1 on both sides is refused too.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }

    // A layout with no buses at all is refused as well.
    juce::AudioProcessor::BusesLayout noBuses;
    EXPECT_FALSE (p.checkBusesLayoutSupported (noBuses));
}

TEST (Processor, UnpreparedProcessorPassesAudioAndCapturesNothing)
{
    VelmoraProcessor p;
    juce::AudioBuffer<float> buffer (2, 256);
    // Right is the left signal one sample ahead, so a swap or a copy of channels would fail the
    // comparison.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            buffer.setSample (ch, i, 0.25f * std::sin (0.05f * (float) (i + ch)));
    juce::AudioBuffer<float> original (buffer);
    juce::MidiBuffer midi;

    // No prepareToPlay call precedes this block.
    p.processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 256; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), original.getSample (ch, i), 1.0e-6f);
    const auto s = p.getEngine().poll();
    EXPECT_EQ (s.capturedSamples, 0);
    EXPECT_EQ (s.analysisCount, 0);
}

TEST (Processor, CreatesAnEditorOfTheFixedSize)
{
    VelmoraProcessor p;
    // createEditor hands over ownership; since the unique_ptr is declared after p, the editor is
    // destroyed before its processor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 880);
    EXPECT_EQ (editor->getHeight(), 560);
}

// An offline host keeps the parameters as plain values; what it stores must be what the
// plug-in's parameter tree holds for the same value, bit for bit, or a render would differ
// from the plug-in playing the same settings.
TEST (Parameters, PlainValuesHoldWhatThePlugInsParameterTreeHolds)
{
    VelmoraProcessor p;
    Velmora::StoredParameters plain;
    // Values reach beyond the range (-30, 250), sit on its ends, and sit on halfway points between
    // tenths such as 0.05 and 99.95, where rounding could go either way.
    const float values[] = { -30.0f, -24.0f, -23.96f, -0.05f,    0.0f,   0.04f,  0.05f,  0.15f,  1.0f / 3.0f, 12.345f,
                             33.35f, 49.95f, 50.0f,   66.66666f, 87.25f, 99.94f, 99.95f, 100.0f, 250.0f };
    for (const auto& info : Velmora::paramSpecs())
    {
        for (const float v : values)
        {
            SCOPED_TRACE (juce::String (info.id) + " = " + juce::String (v, 5));
            // The same plain value goes to the processor's engine parameters and to a standalone
            // StoredParameters.
            p.getEngineParameters().setNotifyingHost (info.param, v);
            plain.setNotifyingHost (info.param, v);
            const auto& hosted = p.getPluginParameters().parameter (info.param);
            // The tree's value is read as normalised and converted back, so the comparison covers
            // the round trip through 0..1.
            const float inTree = hosted.convertFrom0to1 (hosted.getValue());
            // EXPECT_EQ compares floats exactly, which makes the bit-for-bit claim the test names.
            EXPECT_EQ (plain.get (info.param), inTree);
            EXPECT_EQ (p.getEngineParameters().get (info.param), inTree);
        }
    }
}
