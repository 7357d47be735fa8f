/*
 * Tests that save and restore a processor's whole state: round trips, the exact byte layout of a
 * saved block, blocks that must change nothing, values that are clamped, snapped or defaulted, a
 * foreign root tag, the resonance correction, blocks written before the correction existed, and
 * the editor scale. Snapshot gathers the five parameter values, the target mode and the stored
 * correction so that one comparison covers everything a restore sets. makeNonDefault moves every
 * one of them away from its default first, so both a restore that resets a value and one that
 * wrongly leaves it alone show up in the snapshot. Most cases build XML with stateXml and param,
 * wrap it with stateBlockAround, feed it to setStateInformation and compare snapshots.
 */
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <functional>

using velmora_test::stateBlockAround;

namespace
{
// The restorable settings of one processor; the correction defaults to neutral, so a case that
// lists only six values expects no correction to be in force.
struct Snapshot
{
    float mud, tightness, focus, mix, outputGain;
    int targetMode;
    Velmora::mapping::ResonanceCorrection correction = Velmora::mapping::neutralCorrection;

    // Uses plain float equality, so -0.0 equals 0.0 but a NaN in any field makes two snapshots
    // unequal.
    bool operator== (const Snapshot& o) const
    {
        // Exact: a restore must give back the very values that were saved.
        const auto same = [] (float a, float b) { return std::equal_to<float>() (a, b); };
        return same (mud, o.mud) && same (tightness, o.tightness) && same (focus, o.focus) && same (mix, o.mix)
            && same (outputGain, o.outputGain) && targetMode == o.targetMode && same (correction.hz, o.correction.hz)
            && same (correction.gainDb, o.correction.gainDb) && same (correction.q, o.correction.q);
    }
};

// Lets gtest print both snapshots when an EXPECT_EQ on them fails.
std::ostream& operator<< (std::ostream& os, const Snapshot& s)
{
    return os << "{mud " << s.mud << ", tightness " << s.tightness << ", focus " << s.focus << ", mix " << s.mix
              << ", gain " << s.outputGain << ", target " << s.targetMode << ", correction " << s.correction.hz
              << " Hz " << s.correction.gainDb << " dB Q " << s.correction.q << "}";
}

// Reads raw parameter values through the test helper, plus the engine's target cast to int and its
// stored correction; the braced list follows Snapshot's field order, so the two must be kept in
// step.
Snapshot snapshot (VelmoraProcessor& p)
{
    const auto raw = [&p] (const juce::ParameterID& id) { return velmora_test::parameterValue (p, id); };
    return { raw (ParamIDs::mud),      raw (ParamIDs::tightness),  raw (ParamIDs::focus),
             raw (ParamIDs::mix),      raw (ParamIDs::outputGain), (int) p.getEngine().getTarget(),
             p.getEngine().storedCorrection() };
}

/** A processor whose every setting differs from the defaults. */
void makeNonDefault (VelmoraProcessor& p)
{
    using velmora_test::setParameter;
    // Each value lies on a 0.1 step and differs from both the defaults and allParams, so no
    // restore can match it by accident.
    setParameter (p, ParamIDs::mud, 37.5f);
    setParameter (p, ParamIDs::tightness, 12.3f);
    setParameter (p, ParamIDs::focus, 80.0f);
    setParameter (p, ParamIDs::mix, 64.2f);
    setParameter (p, ParamIDs::outputGain, -6.5f);
    // As Apply leaves a found resonance.
    velmora_test::restoreCorrection (p, { 54.1173f, -4.5f, 2.2f }, Velmora::TargetMode::Kick);
    // The frequency is checked exactly because the round-trip and layout tests rely on 54.1173f
    // being stored as given; an ASSERT here ends only this helper, not the calling test.
    ASSERT_EQ (p.getEngine().storedCorrection().hz, 54.1173f);
    ASSERT_EQ (p.getEngine().getTarget(), Velmora::TargetMode::Kick);
}

// The attribute text is appended straight after the root name, so a non-empty targetAttribute must
// begin with a space; the result has the same single-line shape as a saved block's XML.
juce::String stateXml (const juce::String& root, const juce::String& targetAttribute, const juce::String& params)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <" + root + targetAttribute + ">" + params + "</" + root + ">";
}

juce::String param (const char* id, const char* value)
{
    return juce::String ("<PARAM id=\"") + id + "\" value=\"" + value + "\"/>";
}

// Values distinct from the defaults and from makeNonDefault, so a successful restore is visible in
// every field.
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
    // 64.2 has no exact float form; the exact snapshot match above is backed by a check that the
    // value itself is the one set.
    EXPECT_NEAR (snapshot (restored).mix, 64.2f, 1.0e-4f);

    juce::MemoryBlock second;
    restored.getStateInformation (second);
    // Byte equality means restored values are written back with exactly the digits they were read
    // from, so saving repeatedly never drifts.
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
    // The header takes 8 bytes and the trailing zero 1, so at least one byte of XML needs a size
    // above 9.
    ASSERT_GT (size, 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    const auto length = juce::ByteOrder::littleEndianInt (bytes + 4);
    // The stated length counts only the XML: the block size minus 4 magic bytes, 4 length bytes
    // and the final zero.
    EXPECT_EQ (length, size - 9);
    EXPECT_EQ (bytes[size - 1], 0);

    // The XML starts after the 8 header bytes and is read for exactly the stated length.
    const juce::String xml (juce::CharPointer_UTF8 ((const char*) bytes + 8), (size_t) length);
    EXPECT_FALSE (xml.containsChar ('\n'));
    // Floats are written at double precision, so 54.1173f appears as 54.1172981262207; the
    // correction rides on the root element and the PARAM children appear in the order focus, mix,
    // mud, outputGain, tightness.
    EXPECT_EQ (
        xml,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VelmoraTessaly targetMode=\"2\" correctionHz=\"54.1172981262207\""
        " correctionGainDb=\"-4.5\" correctionQ=\"2.200000047683716\">"
        "<PARAM id=\"focus\" value=\"80.0\"/><PARAM id=\"mix\" value=\"64.20000457763672\"/>"
        "<PARAM id=\"mud\" value=\"37.5\"/><PARAM id=\"outputGain\" value=\"-6.5\"/>"
        "<PARAM id=\"tightness\" value=\"12.30000019073486\"/></VelmoraTessaly>");
}

TEST (State, BadBlocksChangeNothing)
{
    // A fixed seed gives the same random blocks on every run, so a failure can be reproduced.
    juce::Random random (1234);
    auto randomBytes = [&random] (int n)
    {
        juce::MemoryBlock b ((size_t) n);
        random.fillBitsRandomly (b.getData(), b.getSize());
        return b;
    };

    // Builds a block with a chosen magic and stated length around any text, so each case can break
    // exactly one part; writeInt stores little-endian, so the magic 0x21324356 lands as the bytes
    // checked in the layout test.
    auto withHeader = [] (juce::uint32 magic, juce::int32 statedLength, const juce::String& text)
    {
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

    // Half of a valid block: the XML is cut off and the trailing zero is gone.
    juce::MemoryBlock truncated = stateBlockAround (goodXml);
    truncated.setSize (truncated.getSize() / 2);

    // Same header layout with a short stated length, but a body that is not valid UTF-8.
    const unsigned char nonUtf8[] = { 0x56, 0x43, 0x32, 0x21, 6, 0, 0, 0, 0xff, 0xfe, 0xc3, 0x28, 0xa0, 0xa1, 0 };

    struct Case
    {
        const char* what;
        juce::MemoryBlock block;
    };
    // Each case breaks one thing: size, header only with no body, magic, stated length, XML
    // completeness, XML syntax, encoding, or everything at random.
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

    // A fresh non-default processor per case, so any field a bad block touched shows as a
    // difference from the snapshot taken just before.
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
    // A null pointer with a zero size must be refused like any other bad block.
    p.setStateInformation (nullptr, 0);
    EXPECT_EQ (snapshot (p), before) << "null";
}

TEST (State, StatedLengthLongerThanTheBlockIsCutToTheBlock)
{
    const auto xml = stateXml ("VelmoraTessaly", " targetMode=\"3\"", allParams);
    auto block = stateBlockAround (xml);
    auto* bytes = static_cast<juce::uint8*> (block.getData());
    // Far larger than the block; written little-endian over the stated length, the restore must
    // still read the XML up to the block's real end.
    const juce::uint32 huge = 0x7fffff00;
    bytes[4] = huge & 0xff;
    bytes[5] = (huge >> 8) & 0xff;
    bytes[6] = (huge >> 16) & 0xff;
    bytes[7] = (huge >> 24) & 0xff;

    VelmoraProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());
    // No correction attributes in this XML, so the Snapshot default of a neutral correction is
    // expected.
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
    // Each row varies only the target attribute or the PARAM children, against values the
    // processor did not already hold.
    const Case cases[] = {
        // A target this plug-in never wrote reads as the mix bus, the default.
        { "targetMode 3 is the drums", " targetMode=\"3\"", allParams, { 10, 20, 30, 40, -5, 3 } },
        { "targetMode 7 gives the mix bus", " targetMode=\"7\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode 4 gives the mix bus", " targetMode=\"4\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode -1 gives the mix bus", " targetMode=\"-1\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode abc gives the mix bus", " targetMode=\"abc\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode 2abc gives the mix bus", " targetMode=\"2abc\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode 1.5 gives the mix bus", " targetMode=\"1.5\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode past the int range gives the mix bus",
          " targetMode=\"4294967298\"",
          allParams,
          { 10, 20, 30, 40, -5, 0 } },
        { "empty targetMode gives the mix bus", " targetMode=\"\"", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "missing targetMode gives the mix bus", "", allParams, { 10, 20, 30, 40, -5, 0 } },
        { "targetMode with spaces around", " targetMode=\" 2 \"", allParams, { 10, 20, 30, 40, -5, 2 } },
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
        { "non-numeric value",
          " targetMode=\"1\"",
          allParams.replace ("\"30.0\"", "\"loud\""),
          { 10, 20, 0, 40, -5, 1 } },
        { "children are matched by id, not position",
          " targetMode=\"2\"",
          param ("outputGain", "-5.0") + param ("mix", "40.0") + param ("focus", "30.0") + param ("mud", "10.0")
              + param ("tightness", "20.0"),
          { 10, 20, 30, 40, -5, 2 } },
    };

    for (const auto& c : cases)
    {
        VelmoraProcessor p;
        // Starting non-default proves that expected defaults, such as focus 50 or mix 100 when a
        // child is missing, come from the restore itself.
        makeNonDefault (p);
        const auto block = stateBlockAround (stateXml ("VelmoraTessaly", c.targetAttribute, c.params));
        p.setStateInformation (block.getData(), (int) block.getSize());
        const auto s = snapshot (p);
        // Near rather than exact, since snapped values such as 37.46 to 37.5 need not match a
        // literal bit for bit.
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
    // Text from past the 8 header bytes up to the block's trailing zero.
    const juce::String text (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8));
    // The next save keeps the root name the block was restored from.
    EXPECT_TRUE (text.contains ("<SomethingElse targetMode=\"1\" ")) << text;
}

TEST (State, ResonanceCorrectionRestoresOnlyWhenWholeAndUsable)
{
    using Velmora::mapping::ResonanceCorrection;
    const auto neutral = Velmora::mapping::neutralCorrection;
    // targetMode 1 plus all three correction attributes, each given as raw text so that malformed
    // numbers can be passed.
    const auto attributes = [] (const char* hz, const char* gainDb, const char* q)
    {
        return juce::String (" targetMode=\"1\" correctionHz=\"") + hz + "\" correctionGainDb=\"" + gainDb
             + "\" correctionQ=\"" + q + "\"";
    };
    const struct
    {
        const char* what;
        juce::String rootAttributes;
        ResonanceCorrection expected;
    } cases[] = {
        { "a found resonance", attributes ("54.1", "-4.5", "2.2"), { 54.1f, -4.5f, 2.2f } },
        { "none saved (an older block)", " targetMode=\"1\"", neutral },
        { "neutral saved", attributes ("0.0", "0.0", "1.4"), { 0.0f, 0.0f, 1.4f } },
        { "one attribute missing", " targetMode=\"1\" correctionHz=\"54.1\" correctionQ=\"2.2\"", neutral },
        { "non-finite frequency", attributes ("inf", "-4.5", "2.2"), neutral },
        { "runaway exponent", attributes ("54.1", "-4.5e9999999999", "2.2"), neutral },
        { "a boost", attributes ("54.1", "3.0", "2.2"), neutral },
        { "cut deeper than 30 dB", attributes ("54.1", "-31", "2.2"), neutral },
        { "Q of zero", attributes ("54.1", "-4.5", "0"), neutral },
        { "above 20 kHz", attributes ("30000", "-4.5", "2.2"), neutral },
    };

    // The parameters and target must restore in every row; only the correction falls back to
    // neutral when it is partial, non-finite, a boost, too deep, of zero Q or out of range.
    for (const auto& c : cases)
    {
        VelmoraProcessor p;
        makeNonDefault (p);
        const auto block = stateBlockAround (stateXml ("VelmoraTessaly", c.rootAttributes, allParams));
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_EQ (snapshot (p), (Snapshot { 10, 20, 30, 40, -5, 1, c.expected })) << c.what;
    }
}

// Blocks saved before the correction was part of the state: same settings as then, no cut, and
// the next save adds only the correction.
TEST (State, BlocksSavedBeforeTheCorrectionRestoreUnchanged)
{
    // Saved blocks included as byte lists at compile time; their exact bytes are the test's input.
    static const unsigned char savedSet[] = {
#include "fixtures/state_saved_before_correction_set.inc"
    };
    static const unsigned char savedRestored[] = {
#include "fixtures/state_saved_before_correction_restored.inc"
    };
    const struct
    {
        const unsigned char* data;
        size_t size;
        Snapshot expected;
    } cases[] = {
        { savedSet, sizeof (savedSet), { 37.3f, 12.0f, 81.9f, 64.0f, -7.5f, 0 } },
        { savedRestored, sizeof (savedRestored), { 55.6f, 0.0f, 100.0f, 100.0f, 0.0f, 2 } },
    };

    for (const auto& c : cases)
    {
        VelmoraProcessor p;
        makeNonDefault (p);
        p.setStateInformation (c.data, (int) c.size);
        const auto s = snapshot (p);
        EXPECT_NEAR (s.mud, c.expected.mud, 1.0e-4f);
        EXPECT_NEAR (s.tightness, c.expected.tightness, 1.0e-4f);
        EXPECT_NEAR (s.focus, c.expected.focus, 1.0e-4f);
        EXPECT_NEAR (s.mix, c.expected.mix, 1.0e-4f);
        EXPECT_NEAR (s.outputGain, c.expected.outputGain, 1.0e-4f);
        EXPECT_EQ (s.targetMode, c.expected.targetMode);
        // Blocks without correction attributes must leave an exactly neutral correction, not the
        // one makeNonDefault set.
        EXPECT_EQ (s.correction.hz, 0.0f);
        EXPECT_EQ (s.correction.gainDb, 0.0f);
        EXPECT_EQ (s.correction.q, Velmora::mapping::neutralCorrection.q);

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // The fixtures are unsigned char, hence the cast before reading their XML after the
        // header.
        const juce::String before (juce::CharPointer_UTF8 (reinterpret_cast<const char*> (c.data) + 8));
        const juce::String after (juce::CharPointer_UTF8 (static_cast<const char*> (saved.getData()) + 8));
        const auto target = "targetMode=\"" + juce::String (c.expected.targetMode) + "\"";
        // The next save must equal the old XML with only the three correction attributes inserted
        // straight after targetMode.
        EXPECT_EQ (
            after,
            before.replace (
                target, target + " correctionHz=\"0.0\" correctionGainDb=\"0.0\" correctionQ=\"1.399999976158142\""));
    }
}

// The editor's window scale rides on the root element; anything but a plain number in range,
// and no attribute at all (blocks written at 100 %, earlier versions, other writers), is 100 %.
TEST (State, EditorScaleRestoresOnlyAsAPlainNumberInRange)
{
    // Scales from 0.75 to 2 are accepted, 0.7 and 9 are not, surrounding spaces are allowed, and
    // 1.2345 is kept as 1.235; any rejected or missing value reads as 1.0, which the next save
    // leaves out.
    const struct
    {
        const char* attribute; // nullptr: none
        float expected;
        const char* savedAs; // nullptr: the next save writes no attribute
    } cases[] = {
        { nullptr, 1.0f, nullptr },
        { "1.5", 1.5f, "1.5" },
        { "abc", 1.0f, nullptr },
        { "9", 1.0f, nullptr },
        { "-1", 1.0f, nullptr },
        { "0.75", 0.75f, "0.75" },
        { "2", 2.0f, "2" },
        { " 1.25 ", 1.25f, "1.25" },
        { "1.5x", 1.0f, nullptr },
        { "1,5", 1.0f, nullptr },
        { "0.7", 1.0f, nullptr },
        { "nan", 1.0f, nullptr },
        { "1e9999999999", 1.0f, nullptr },
        { "1.2345", 1.235f, "1.235" },
        { "1.0", 1.0f, nullptr },
    };

    for (const auto& c : cases)
    {
        // Labels failures with the attribute text, or (none) for a block without it.
        SCOPED_TRACE (c.attribute != nullptr ? c.attribute : "(none)");
        VelmoraProcessor p;
        p.setEditorScale (1.25f); // a restore replaces whatever the instance had
        const auto attribute =
            c.attribute != nullptr ? juce::String (" editorScale=\"") + c.attribute + "\"" : juce::String();
        const auto block = stateBlockAround (stateXml ("VelmoraTessaly", " targetMode=\"1\"" + attribute, allParams));
        p.setStateInformation (block.getData(), (int) block.getSize());
        EXPECT_NEAR (p.getEditorScale(), c.expected, 1.0e-6f);
        EXPECT_EQ (snapshot (p), (Snapshot { 10, 20, 30, 40, -5, 1 })) << "the rest of the state restores as ever";

        juce::MemoryBlock saved;
        p.getStateInformation (saved);
        // Parses the saved block with JUCE's own reader; the ASSERT stops this case if it cannot
        // be parsed.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        // The attribute is written only for an accepted scale other than 1.0, so an explicit "1.0"
        // also saves without one.
        EXPECT_EQ (xml->hasAttribute ("editorScale"), c.savedAs != nullptr);
        if (c.savedAs != nullptr)
        {
            EXPECT_EQ (xml->getStringAttribute ("editorScale"), c.savedAs);
        }

        // A second processor restoring the saved block must land on the same scale, including when
        // the attribute was left out.
        VelmoraProcessor again;
        again.setStateInformation (saved.getData(), (int) saved.getSize());
        EXPECT_NEAR (again.getEditorScale(), c.expected, 1.0e-6f) << "round trip";
    }
}
