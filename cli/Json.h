#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace VelmoraCli
{
/** Streams one JSON document with keys in the order they are written. Floats print in
    their shortest form that reads back to the same float, so scripts see the values
    the engine computed, not a decimal rounding of them. */
class JsonWriter
{
public:
    /** `compact`: the whole document on one line, as a JSON Lines record. */
    explicit JsonWriter (bool oneLine = false) : compact (oneLine) {}

    void beginObject();
    void endObject();
    void beginArray();
    void endArray();

    /** Starts the member `name` of the current object; the value follows. */
    void key (const juce::String& name);

    void value (const juce::String& text);
    void value (const char* text) { value (juce::String (text)); }
    void value (float number);
    void value (double number);
    void value (int number);
    void value (juce::int64 number);
    void value (bool flag);
    void null();

    template <typename T>
    void member (const juce::String& name, T v)
    {
        key (name);
        value (v);
    }

    /** The document so far, UTF-8. */
    const std::string& text() const noexcept { return out; }

    static juce::String number (float v);
    static juce::String number (double v);

private:
    static void appendQuoted (std::string& to, const juce::String& text);
    void beforeValue();
    void newline();

    std::string out; // grows geometrically: juce::String would copy itself on every append
    struct Level
    {
        bool isObject;
        int count;
    };
    std::vector<Level> stack;
    bool afterKey = false;
    bool compact;
};
} // namespace VelmoraCli
