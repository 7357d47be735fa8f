#include "Json.h"

#include <charconv>
#include <cmath>

namespace VelmoraCli
{
namespace
{
template <typename T>
juce::String shortest (T v)
{
    // JSON has no NaN or infinity; the engine floors its levels, so this is a guard only.
    if (! std::isfinite (v))
        return "null";

    char buffer[64];
    const auto result = std::to_chars (buffer, buffer + sizeof (buffer), v);
    return juce::String (buffer, (size_t) (result.ptr - buffer));
}
} // namespace

juce::String JsonWriter::number (float v)
{
    return shortest (v);
}
juce::String JsonWriter::number (double v)
{
    return shortest (v);
}

juce::String JsonWriter::quote (const juce::String& text)
{
    juce::String result ("\"");
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
            case '"': result << "\\\""; break;
            case '\\': result << "\\\\"; break;
            case '\n': result << "\\n"; break;
            case '\r': result << "\\r"; break;
            case '\t': result << "\\t"; break;
            default:
                if (c < 0x20)
                    result << "\\u" << juce::String::toHexString ((int) c).paddedLeft ('0', 4);
                else
                    result << juce::String::charToString (c);
        }
    }
    return result + "\"";
}

void JsonWriter::newline()
{
    if (compact)
        return;
    out += "\n";
    out.append (2 * stack.size(), ' ');
}

void JsonWriter::beforeValue()
{
    if (afterKey)
    {
        afterKey = false;
        return;
    }

    if (! stack.empty())
    {
        if (stack.back().count++ > 0)
            out += ",";
        newline();
    }
}

void JsonWriter::key (const juce::String& name)
{
    jassert (! stack.empty() && stack.back().isObject);
    if (stack.back().count++ > 0)
        out += ",";
    newline();
    out += quote (name).toRawUTF8();
    out += compact ? ":" : ": ";
    afterKey = true;
}

void JsonWriter::beginObject()
{
    beforeValue();
    out += "{";
    stack.push_back ({ true, 0 });
}

void JsonWriter::beginArray()
{
    beforeValue();
    out += "[";
    stack.push_back ({ false, 0 });
}

void JsonWriter::endObject()
{
    const bool hadMembers = stack.back().count > 0;
    stack.pop_back();
    if (hadMembers)
        newline();
    out += "}";
    if (stack.empty())
        out += "\n";
}

void JsonWriter::endArray()
{
    const bool hadItems = stack.back().count > 0;
    stack.pop_back();
    if (hadItems)
        newline();
    out += "]";
}

void JsonWriter::value (const juce::String& text)
{
    beforeValue();
    out += quote (text).toRawUTF8();
}

void JsonWriter::value (float v)
{
    beforeValue();
    out += number (v).toRawUTF8();
}

void JsonWriter::value (double v)
{
    beforeValue();
    out += number (v).toRawUTF8();
}

void JsonWriter::value (int v)
{
    beforeValue();
    out += std::to_string (v);
}

void JsonWriter::value (juce::int64 v)
{
    beforeValue();
    out += std::to_string (v);
}

void JsonWriter::value (bool flag)
{
    beforeValue();
    out += flag ? "true" : "false";
}

void JsonWriter::null()
{
    beforeValue();
    out += "null";
}
} // namespace VelmoraCli
