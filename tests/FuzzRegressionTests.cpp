// Inputs the fuzz targets in fuzz/ once broke, replayed through the same checks in the
// normal suite. Each fixture is the input as the fuzzer saved it.

#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <array>

using velmora_test::stateBlockAround;

namespace
{
const unsigned char duplicateAttributesBlock[] = {
#include "fixtures/state_duplicate_attributes.inc"
};

const unsigned char repeatedParameterIdBlock[] = {
#include "fixtures/state_repeated_parameter_id.inc"
};

const unsigned char instructionInContentBlock[] = {
#include "fixtures/state_instruction_in_content.inc"
};

const unsigned char overlongUtf8Block[] = {
#include "fixtures/state_overlong_utf8.inc"
};

const unsigned char longExponentBlock[] = {
#include "fixtures/state_long_exponent.inc"
};

const unsigned char invalidUtf8Block[] = {
#include "fixtures/state_invalid_utf8.inc"
};

struct Settings
{
    std::array<float, 5> values;
    int targetMode;

    bool operator== (const Settings& o) const { return values == o.values && targetMode == o.targetMode; }
};

std::ostream& operator<< (std::ostream& os, const Settings& s)
{
    for (auto v : s.values)
        os << v << ' ';
    return os << "target " << s.targetMode;
}

Settings settingsOf (VelmoraProcessor& p)
{
    const juce::ParameterID* ids[] = { &ParamIDs::mud, &ParamIDs::tightness, &ParamIDs::focus,
                                       &ParamIDs::mix, &ParamIDs::outputGain };
    Settings s {};
    for (size_t i = 0; i < s.values.size(); ++i)
        s.values[i] = velmora_test::parameterValue (p, *ids[i]);
    s.targetMode = (int) p.getEngine().getTarget();
    return s;
}

juce::MemoryBlock bytes (const unsigned char* data, size_t size)
{
    return juce::MemoryBlock (data, size);
}

juce::String asText (const juce::MemoryBlock& block)
{
    return block.getSize() > 9 ? juce::String::fromUTF8 ((const char*) block.getData() + 8, (int) block.getSize() - 9)
                               : juce::String();
}

/** What fuzz/state_fuzzer checks: restore the input, save, restore that save into a fresh
    processor; the settings must agree and the second save must equal the first. */
void expectStableRoundTrip (const void* data, size_t size, const Settings& expected)
{
    VelmoraProcessor first;
    first.setStateInformation (data, (int) size);
    EXPECT_EQ (settingsOf (first), expected);

    juce::MemoryBlock firstSave;
    first.getStateInformation (firstSave);

    VelmoraProcessor second;
    second.setStateInformation (firstSave.getData(), (int) firstSave.getSize());
    EXPECT_EQ (settingsOf (second), expected) << asText (firstSave);

    juce::MemoryBlock secondSave;
    second.getStateInformation (secondSave);
    EXPECT_EQ (asText (secondSave), asText (firstSave));
    EXPECT_TRUE (secondSave == firstSave);
}

const std::array<float, 5> defaults { 0.0f, 0.0f, 50.0f, 100.0f, 0.0f };
} // namespace

TEST (FuzzRegression, FuzzerFoundStateWithRepeatedTargetModeRoundTrips)
{
    // "x" is the first targetMode and reads as 0; the block has no PARAM children.
    expectStableRoundTrip (duplicateAttributesBlock, sizeof (duplicateAttributesBlock), { defaults, 0 });
}

TEST (FuzzRegression, RepeatedAttributesKeepTheFirstValueThroughSaveAndRestore)
{
    struct Case
    {
        const char* name;
        const char* xml;
        Settings expected;
    };

    const Case cases[] = {
        { "target mode given twice", R"(<VelmoraTessaly targetMode="1" targetMode="2"/>)", { defaults, 1 } },
        { "parameter value given twice",
          R"(<VelmoraTessaly targetMode="3"><PARAM id="mud" value="10.0" value="20.0"/></VelmoraTessaly>)",
          { { 10.0f, 0.0f, 50.0f, 100.0f, 0.0f }, 3 } },
        { "parameter id given twice",
          R"(<VelmoraTessaly><PARAM id="mix" id="mud" value="30.0"/></VelmoraTessaly>)",
          { { 0.0f, 0.0f, 50.0f, 30.0f, 0.0f }, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto block = stateBlockAround (c.xml);
        expectStableRoundTrip (block.getData(), block.getSize(), c.expected);
    }
}

TEST (FuzzRegression, EveryChildCarryingAParameterIdIsMended)
{
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
        Settings expected;
    };

    const Case cases[] = {
        // Tags play no part; the first focus child has no value, the second holds "nan".
        { "fuzzer-found block", bytes (repeatedParameterIdBlock, sizeof (repeatedParameterIdBlock)), { defaults, 0 } },
        { "a later child with the same id wins",
          stateBlockAround (
              R"(<VelmoraTessaly><PARAM id="mud" value="20.0"/><PARAM id="mud" value="40.0"/></VelmoraTessaly>)"),
          { { 40.0f, 0.0f, 50.0f, 100.0f, 0.0f }, 0 } },
        { "a later child without a value falls back to the default",
          stateBlockAround (R"(<VelmoraTessaly><PARAM id="mix" value="20.0"/><OTHER id="mix"/></VelmoraTessaly>)"),
          { defaults, 0 } },
        { "a later child with an infinite value falls back to the default",
          stateBlockAround (
              R"(<VelmoraTessaly><PARAM id="outputGain" value="-3.0"/><PARAM id="outputGain" value="-inf"/></VelmoraTessaly>)"),
          { defaults, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        expectStableRoundTrip (c.block.getData(), c.block.getSize(), c.expected);
    }
}

TEST (FuzzRegression, ValuesWithRunawayExponentsReadAsZeroOrUnusable)
{
    // JUCE's parser overflowed an int on these exponents (UBSan: signed integer overflow);
    // read correctly they are infinite (the default then applies) or zero.
    struct Case
    {
        const char* value;
        float expectedFocus;
    };

    const Case cases[] = {
        { "1e3000000000", 50.0f },
        { "-2.5E+00003000000000", 50.0f },
        { "1e-3000000000", 0.0f },
        { "80e0000000000000002", 100.0f }, // leading zeros do not count: 8000, limited to the range
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.value);
        const auto xml =
            juce::String (R"(<VelmoraTessaly><PARAM id="focus" value=")") + c.value + R"("/></VelmoraTessaly>)";
        const auto block = stateBlockAround (xml);
        expectStableRoundTrip (block.getData(), block.getSize(), { { 0.0f, 0.0f, c.expectedFocus, 100.0f, 0.0f }, 0 });
    }

    // The fuzzer's block: its focus sits in a child tagged "PAMAM", tightness is the runaway.
    expectStableRoundTrip (longExponentBlock, sizeof (longExponentBlock),
                           { { 37.5f, 0.0f, 79.0f, 64.20000457763672f, -6.5f }, 2 });
}

TEST (FuzzRegression, TextTheXmlParserCannotTakeChangesNothing)
{
    // Without the check the instruction cases never return, an ASan build reports the
    // over-read of the 0xff case, and the other malformed UTF-8 restored and saved back
    // different text.
    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    const Case cases[] = {
        { "fuzzer-found block", bytes (invalidUtf8Block, sizeof (invalidUtf8Block)) },
        { "sequence cut off by the end of the text", stateBlockAround ("<VelmoraTessaly targetMode=\"1\"/>\xf0\x9f") },
        { "fuzzer-found overlong sequence", bytes (overlongUtf8Block, sizeof (overlongUtf8Block)) },
        { "overlong sequence in an attribute", stateBlockAround ("<VelmoraTessaly targetMode=\"1\" x=\"\xc1\x86\"/>") },
        { "encoded surrogate", stateBlockAround ("<VelmoraTessaly targetMode=\"1\" x=\"\xed\xa0\x80\"/>") },
        { "fuzzer-found instruction", bytes (instructionInContentBlock, sizeof (instructionInContentBlock)) },
        { "instruction then text inside the root",
          stateBlockAround ("<VelmoraTessaly targetMode=\"1\"><?x?>text</VelmoraTessaly>") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VelmoraProcessor p;
        p.getPluginParameters().find (ParamIDs::mud.getParamID())->setValueNotifyingHost (0.25f);
        p.getEngine().setTarget (Velmora::TargetMode::Kick);
        const auto before = settingsOf (p);

        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (settingsOf (p), before);
    }
}
