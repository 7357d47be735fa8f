/*
 * JsonWriter builds one JSON document in a std::string as calls arrive. A stack of Levels records,
 * for each open container, whether it is an object and how many members it has, so beforeValue and
 * key know when to write a comma and how deep to indent. After key, afterKey makes the next value
 * skip both, since key has already placed them. Closing the outermost object ends the document
 * with a newline; compact mode writes no line breaks or indentation inside it.
 */
#include "Json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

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
    // With no format argument, std::to_chars writes the shortest digits that read back to the same
    // value; 64 chars holds any float or double written this way.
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

void JsonWriter::appendQuoted (std::string& to, const juce::String& text)
{
    // Runs that need no escape are copied whole: a report's strings are mostly plain, and
    // bytes of multi-byte UTF-8 characters are never escaped.
    const char* p = text.toRawUTF8();
    to += '"';
    // `run` marks the first byte not yet copied; each byte that needs escaping flushes the run
    // before it, and the terminating NUL flushes the last run and closes the quote.
    for (const char* run = p;; ++p)
    {
        const auto c = (unsigned char) *p;
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;

        to.append (run, (size_t) (p - run));
        run = p + 1;
        switch (c)
        {
            case 0: to += '"'; return;
            case '"': to += "\\\""; break;
            case '\\': to += "\\\\"; break;
            case '\n': to += "\\n"; break;
            case '\r': to += "\\r"; break;
            case '\t': to += "\\t"; break;
            default:
            {
                char escaped[8];
                std::snprintf (escaped, sizeof (escaped), "\\u%04x", (unsigned) c);
                to += escaped;
            }
        }
    }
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
        // A comma goes before every item but the first of its container.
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
    appendQuoted (out, name);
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
    // Popping before the newline puts the closing brace at the parent's indent; an empty object
    // stays "{}" with nothing inside.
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
    appendQuoted (out, text);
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
