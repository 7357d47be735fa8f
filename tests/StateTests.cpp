#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

using velmora_test::stateBlockAround;

namespace
{
struct Snapshot
{
    float mud, tightness, focus, mix, outputGain;
    int targetMode;

    bool operator== (const Snapshot& o) const
    {
        return mud == o.mud && tightness == o.tightness && focus == o.focus && mix == o.mix
            && outputGain == o.outputGain && targetMode == o.targetMode;
    }
};

std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    return os << "{mud " << s.mud << ", tightness " << s.tightness << ", focus " << s.focus << ", mix " << s.mix
              << ", gain " << s.outputGain << ", target " << s.targetMode << "}";
}

Snapshot snapshot (VelmoraProcessor& p)
{
    const auto raw = [&p] (const juce::ParameterID& id) { return velmora_test::parameterValue (p, id); };
    return { raw (ParameterID::mud), raw (ParameterID::tightness), raw (ParameterID::focus),
             raw (ParameterID::mix), raw (ParameterID::outputGain), (int) p.getAnalysis().getTargetMode() };
}

/** A processor whose every setting differs from the defaults. */
void makeNonDefault (VelmoraProcessor& p)
{
    using velmora_test::setParameter;
    setParameter (p, ParameterID::mud, 37.5f);
    setParameter (p, ParameterID::tightness, 12.3f);
    setParameter (p, ParameterID::focus, 80.0f);
    setParameter (p, ParameterID::mix, 64.2f);
    setParameter (p, ParameterID::outputGain, -6.5f);
    p.getAnalysis().setTargetMode (Velmora::TargetMode::Kick);
}

juce::String stateXml (const juce::String& root, const juce::String& targetAttribute, const juce::String& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + targetAttribute + ">" + params + "</" + root + ">";
}

juce::String param (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

const juce::String allParams = param ("mud", "10.0") + param ("tightness", "20.0") + param ("focus", "30.0")
                             + param ("mix", "40.0") + param ("outputGain", "-5.0");
} // namespace

TEST (State, RoundTripRestoresParametersAndTarget)
{
    VelmoraProcessor source;
    makeNonDefault (source);
    juce::MemoryBlock block;
    source.getStateInformation (block);

    VelmoraProcessor restored;
    restored.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (restored), snapshot (source));
    EXPECT_NEAR (snapshot (restored).mix, 64.2f, 1.0e-4f);

    juce::MemoryBlock second;
    restored.getStateInformation (second);
    EXPECT_EQ (second, block) << "a save after a restore must be byte-identical";
}

TEST (State, BlockLayoutIsMagicLengthSingleLineXmlAndZero)
{
    VelmoraProcessor p;
    makeNonDefault (p);
    juce::MemoryBlock block;
    p.getStateInformation (block);

    const auto* bytes = static_cast<const juce::uint8*> (block.getData());
    const auto size = block.getSize();
    ASSERT_GT (size, 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    const juce::String xml (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_FALSE (xml.containsChar ('\n'));
    EXPECT_EQ (xml,
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VelmoraTessaly targetMode=\"2\">"
               "<PARAM id=\"focus\" value=\"80.0\"/><PARAM id=\"mix\" value=\"64.20000457763672\"/>"
               "<PARAM id=\"mud\" value=\"37.5\"/><PARAM id=\"outputGain\" value=\"-6.5\"/>"
               "<PARAM id=\"tightness\" value=\"12.30000019073486\"/></VelmoraTessaly>");
}

TEST (State, BadBlocksChangeNothing)
{
    juce::Random random (1234);
    auto randomBytes = [&random] (int n) {
        juce::MemoryBlock b ((size_t) n);
        random.fillBitsRandomly (b.getData(), b.getSize());
        return b;
    };

    auto withHeader = [] (juce::uint32 magic, juce::int32 statedLength, const juce::String& text) {
        juce::MemoryBlock b;
        juce::MemoryOutputStream out (b, false);
        out.writeInt ((int) magic);
        out.writeInt (statedLength);
        out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
        out.writeByte (0);
        out.flush();
        return b;
    };

    const auto goodXml = stateXml ("VelmoraTessaly", " targetMode=\"1\"", allParams);
    const auto goodLength = (juce::int32) goodXml.getNumBytesAsUTF8();

    juce::MemoryBlock truncated = stateBlockAround (goodXml);
    truncated.setSize (truncated.getSize() / 2);

    const unsigned char nonUtf8[] = { 0x56, 0x43, 0x32, 0x21, 6, 0, 0, 0, 0xff, 0xfe, 0xc3, 0x28, 0xa0, 0xa1, 0 };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    std::vector<Case> cases = {
        { "empty", {} },
        { "1 byte", randomBytes (1) },
        { "8 bytes", juce::MemoryBlock (withHeader (0x21324356, 0, {}).getData(), 8) },
        { "wrong magic", withHeader (0x21324357, goodLength, goodXml) },
        { "stated length 0", withHeader (0x21324356, 0, goodXml) },
        { "negative length", withHeader (0x21324356, -5, goodXml) },
        { "truncated xml", truncated },
        { "text that is not xml", withHeader (0x21324356, 12, "hello world!") },
        { "non-utf8 bytes", juce::MemoryBlock (nonUtf8, sizeof (nonUtf8)) },
        { "random 64", randomBytes (64) },
        { "random 4096", randomBytes (4096) },
    };

    for (auto& c : cases)
    {
        VelmoraProcessor p;
        makeNonDefault (p);
        const auto before = snapshot (p);
        p.setStateInformation (c.block.getData(), (int) c.block.getSize());
        EXPECT_EQ (snapshot (p), before) << c.what;
    }

    VelmoraProcessor p;
    makeNonDefault (p);
    const auto before = snapshot (p);
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (snapshot (p), before) << "null";
}

TEST (State, StatedLengthLongerThanTheBlockIsCutToTheBlock)
{
    const auto xml = stateXml ("VelmoraTessaly", " targetMode=\"3\"", allParams);
    auto block = stateBlockAround (xml);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    const juce::uint32 huge = 0x7fffff00;
    bytes[4] = huge & 0xff;
    bytes[5] = (huge >> 8) & 0xff;
    bytes[6] = (huge >> 16) & 0xff;
    bytes[7] = (huge >> 24) & 0xff;

    VelmoraProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (p), (Snapshot { 10.0f, 20.0f, 30.0f, 40.0f, -5.0f, 3 }));
}

TEST (State, StoredValuesAreClampedSnappedOrDefaulted)
{
    struct Case
    {
        const char* what;
        juce::String targetAttribute;
        juce::String params;
        Snapshot expected;
    };
    const Case cases[] = {
        { "targetMode 7 gives 3", " targetMode=\"7\"", allParams, { 10, 20, 30, 40, -5, 3 } },
        { "targetMode -1 gives 0", " targetMode=\"-1\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode abc gives 0", " targetMode=\"abc\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "missing targetMode gives 0", "", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "out of range values are limited",
          " targetMode=\"1\"",
          param ("mud", "250") + param ("tightness", "-3") + param ("focus", "30.0") + param ("mix", "40.0")
              + param ("outputGain", "99"),
          { 100, 0, 30, 40, 12, 1 } },
        { "values snap to 0.1",
          " targetMode=\"1\"",
          param ("mud", "37.46") + param ("tightness", "20.0") + param ("focus", "30.0") + param ("mix", "40.0")
              + param ("outputGain", "-5.04"),
          { 37.5f, 20, 30, 40, -5.0f, 1 } },
        { "missing PARAM children return to defaults",
          " targetMode=\"1\"",
          param ("mud", "10.0"),
          { 10, 0, 50, 100, 0, 1 } },
        { "a PARAM without value returns to its default",
          " targetMode=\"1\"",
          allParams.replace (param ("focus", "30.0"), "<PARAM id=\"focus\"/>"),
          { 10, 20, 50, 40, -5, 1 } },
        { "non-numeric value", " targetMode=\"1\"", allParams.replace ("\"30.0\"", "\"loud\""), { 10, 20, 0, 40, -5, 1 } },
        { "children are matched by id, not position",
          " targetMode=\"2\"",
          param ("outputGain", "-5.0") + param ("mix", "40.0") + param ("focus", "30.0") + param ("mud", "10.0")
              + param ("tightness", "20.0"),
          { 10, 20, 30, 40, -5, 2 } },
    };

    for (const auto& c : cases)
    {
        VelmoraProcessor p;
        makeNonDefault (p);
        const auto block = stateBlockAround (stateXml ("VelmoraTessaly", c.targetAttribute, c.params));
        p.setStateInformation (block.getData(), (int) block.getSize());
        const auto s = snapshot (p);
        EXPECT_NEAR (s.mud, c.expected.mud, 1.0e-4f) << c.what;
        EXPECT_NEAR (s.tightness, c.expected.tightness, 1.0e-4f) << c.what;
        EXPECT_NEAR (s.focus, c.expected.focus, 1.0e-4f) << c.what;
        EXPECT_NEAR (s.mix, c.expected.mix, 1.0e-4f) << c.what;
        EXPECT_NEAR (s.outputGain, c.expected.outputGain, 1.0e-4f) << c.what;
        EXPECT_EQ (s.targetMode, c.expected.targetMode) << c.what;
    }
}

TEST (State, AnotherRootTagStillRestoresAndIsKept)
{
    VelmoraProcessor p;
    const auto block = stateBlockAround (stateXml ("SomethingElse", " targetMode=\"1\"", allParams));
    p.setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (snapshot (p), (Snapshot { 10, 20, 30, 40, -5, 1 }));

    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8));
    EXPECT_TRUE (text.contains ("<SomethingElse targetMode=\"1\">")) << text;
}
