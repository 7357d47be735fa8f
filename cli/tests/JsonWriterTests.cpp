/*
 * Tests JsonWriter's escaping: each text is written as the one value of an array, compared byte
 * for byte with its expected JSON literal, then parsed back with juce::JSON to confirm the round
 * trip returns the same text.
 */
#include "../Json.h"

#include <gtest/gtest.h>

using VelmoraCli::JsonWriter;

// File names and texts reach the reports as JSON strings: each must come out as exactly this
// literal and read back as the text it was.
TEST (JsonWriter, StringsAreEscapedAndReadBack)
{
    const struct
    {
        juce::String text;
        std::string literal;
    } cases[] = {
        { "", R"("")" },
        { "song.wav", R"("song.wav")" },
        { "say \"hi\"", R"("say \"hi\"")" },
        { "C:\\mix\\bus.wav", R"("C:\\mix\\bus.wav")" },
        { "a\nb\rc\td", R"("a\nb\rc\td")" },
        { juce::String::charToString (1) + "x" + juce::String::charToString (0x1f), R"("\u0001x\u001f")" },
        { juce::CharPointer_UTF8 ("B\xc3\xa4sse \xe2\x99\xaa \xf0\x9f\x8e\xb5.flac"), "\"B\xc3\xa4sse \xe2\x99\xaa \xf0\x9f\x8e\xb5.flac\"" },
        { "end\\", R"("end\\")" },
    };

    for (const auto& c : cases)
    {
        JsonWriter w (true);
        w.beginArray();
        w.value (c.text);
        w.endArray();
        EXPECT_EQ (w.text(), "[" + c.literal + "]") << c.text;

        // Read with its explicit byte length as UTF-8, so the multibyte case compares as the same
        // characters.
        const auto parsed = juce::JSON::parse (juce::String::fromUTF8 (w.text().data(), (int) w.text().size()));
        ASSERT_TRUE (parsed.isArray()) << w.text();
        EXPECT_EQ (parsed[0].toString(), c.text);
    }
}

TEST (JsonWriter, KeysAreEscapedLikeValues)
{
    JsonWriter w (true);
    w.beginObject();
    // A quote inside the key must get the same backslash escape a value would.
    w.member ("a\"b", juce::String ("v"));
    w.endObject();
    EXPECT_EQ (w.text(), "{\"a\\\"b\":\"v\"}\n");
}
