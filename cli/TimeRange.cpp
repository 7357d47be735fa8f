/*
 * Turns --from and --to text into seconds, seconds into sample frames of a file, and a reader into
 * a block source that yields only the frames in that range. parseTime hands plain seconds to
 * parseNumber and reads m:ss itself. TimeRange converts seconds to frames by rounding seconds
 * times the sample rate, and problemWith checks those frames against the file's length before
 * sectionSource is used. The source holds the reader by reference and takes its framesRead() as
 * the position in the file, so the reader must outlive the source and must not be read elsewhere
 * in between.
 */
#include "TimeRange.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace VelmoraCli
{
namespace
{
// Accepts an optional sign, digits, a point and an exponent, as in "75.5" or "-3e1"; whitespace
// around the text is trimmed first.
std::optional<double> parseNumber (const juce::String& text)
{
    const auto t = text.trim();
    const char* begin = t.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (begin, &end);
    // strtod also takes hexadecimal, "inf" and "nan": a time is plain decimal digits.
    if (t.isEmpty() || end == begin || *end != 0 || errno == ERANGE || ! std::isfinite (v)
        || ! t.containsOnly ("+-0123456789.eE"))
        return std::nullopt;
    return v;
}
} // namespace

// Example: "1:15.5" splits into "1" and "15.5", giving 60 + 15.5 = 75.5; "-1:15" gives -75.
std::optional<double> parseTime (const juce::String& text)
{
    const auto t = text.trim();
    if (! t.containsChar (':'))
        return parseNumber (t);

    // m:ss(.fff): whole minutes, then seconds below 60.
    const auto minutesText = t.upToFirstOccurrenceOf (":", false, false);
    const auto secondsText = t.fromFirstOccurrenceOf (":", false, false);
    const bool negative = minutesText.startsWithChar ('-');
    const auto digits = negative ? minutesText.substring (1) : minutesText;
    // The seconds need two leading digits and may hold only digits and points, so "1:5", "1:+5"
    // and a second colon as in "1:2:3" are all rejected.
    if (digits.isEmpty() || ! digits.containsOnly ("0123456789") || secondsText.length() < 2
        || ! juce::CharacterFunctions::isDigit (secondsText[0]) || ! juce::CharacterFunctions::isDigit (secondsText[1])
        || ! secondsText.containsOnly ("0123456789."))
        return std::nullopt;
    const auto seconds = parseNumber (secondsText);
    // Sixty or more belongs in the minutes, so "1:60" is rejected rather than read as 2:00.
    if (! seconds || *seconds >= 60.0)
        return std::nullopt;
    const double v = digits.getLargeIntValue() * 60.0 + *seconds;
    return negative ? -v : v;
}

juce::String timeText (double seconds)
{
    return juce::String (seconds, 2) + " s";
}

juce::int64 TimeRange::startSample (double sampleRate) const noexcept
{
    // Rounds to the nearest frame: 1.5 s at 44100 Hz is frame 66150.
    return (juce::int64) std::llround (fromSeconds * sampleRate);
}

std::optional<juce::int64> TimeRange::endSample (double sampleRate) const noexcept
{
    // With no --to, the range runs to the end of the file, whatever its length.
    if (! toSeconds)
        return std::nullopt;
    return (juce::int64) std::llround (*toSeconds * sampleRate);
}

juce::String TimeRange::problemWith (juce::int64 lengthInSamples, double sampleRate) const
{
    const auto length = timeText ((double) lengthInSamples / sampleRate);
    // A start of zero always fits, even in an empty file. The end may equal the length, because
    // the frame at endSample is the first one not taken.
    if (fromSeconds > 0.0 && startSample (sampleRate) >= lengthInSamples)
        return "--from " + timeText (fromSeconds) + " is past its end (it lasts " + length + ")";
    if (const auto end = endSample (sampleRate); end && *end > lengthInSamples)
        return "--to " + timeText (*toSeconds) + " is past its end (it lasts " + length + ")";
    return {};
}

BlockSource sectionSource (AudioReader& reader, const TimeRange& section, LoudnessMeter* meter)
{
    const auto start = section.startSample (reader.sampleRate());
    const auto end = section.endSample (reader.sampleRate()).value_or (std::numeric_limits<juce::int64>::max());

    // Blocks are filled whole, so the section is cut into the same blocks as a file that
    // begins where it does, and plays identically.
    return [&reader, meter, start, end] (juce::AudioBuffer<float>& buffer, int maxSamples)
    {
        float* const left = buffer.getWritePointer (0);
        float* const right = buffer.getWritePointer (1);
        int filled = 0;
        while (filled < maxSamples)
        {
            const auto at = reader.framesRead();
            // Stops at the section's end only once the block holds something. With an empty block
            // it reads on, dropping each read, until the reader runs dry; the 0 it then returns
            // ends the section.
            if (at >= end && filled > 0)
                break;
            const int n = reader.read (left + filled, right + filled, maxSamples - filled);
            if (n <= 0)
                break;

            // Example: start 1000 and a read of 512 frames at 900 give from 1000 and to 1412, so
            // the first 100 frames are skipped and 412 are kept.
            const auto from = juce::jmax (at, start);
            const auto to = juce::jmin (at + n, end);
            if (from >= to)
                continue; // before the section, or after it: read on to the end

            const int skip = (int) (from - at);
            const int count = (int) (to - from);
            if (skip > 0)
            {
                // Moves the kept frames down over the skipped ones so the block stays contiguous.
                // It uses memmove because the two stretches can overlap.
                std::memmove (left + filled, left + filled + skip, sizeof (float) * (size_t) count);
                std::memmove (right + filled, right + filled + skip, sizeof (float) * (size_t) count);
            }
            if (meter != nullptr)
                meter->add (reader.lastInterleaved() + (size_t) skip * (size_t) reader.channels(), count);
            filled += count;
        }
        return filled;
    };
}
} // namespace VelmoraCli
