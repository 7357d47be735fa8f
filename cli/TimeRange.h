#pragma once

#include "AudioReader.h"
#include "Loudness.h"
#include "OfflineSession.h"

#include <optional>

namespace VelmoraCli
{
/** A time on the command line: seconds ("75.5") or minutes and seconds ("1:15.5"). Nothing
    when the text is neither; a negative time parses (the caller says what is wrong with it). */
std::optional<double> parseTime (const juce::String& text);

/** "75.50 s": a moment of a file as the tool prints it. */
juce::String timeText (double seconds);

/** The stretch of a file a command works on, from --from and --to: the whole file when
    neither is given. Positions are sample frames of the file. */
struct TimeRange
{
    double fromSeconds = 0.0;
    std::optional<double> toSeconds;

    bool isWholeFile() const noexcept { return fromSeconds <= 0.0 && ! toSeconds; }
    juce::int64 startSample (double sampleRate) const noexcept;
    std::optional<juce::int64> endSample (double sampleRate) const noexcept;

    /** Why the section cannot be taken from a file of `lengthInSamples`, without the file's
        name; empty when it fits. */
    juce::String problemWith (juce::int64 lengthInSamples, double sampleRate) const;
};

/** The section's frames of a reader, in blocks for the session. What comes before the section
    is read and dropped; what comes after is read to the end and dropped too, so the reader can
    still judge the whole file (problem()) and its length. The loudness meter, if any, sees
    only the section. */
BlockSource sectionSource (AudioReader& reader, const TimeRange& section, LoudnessMeter* meter = nullptr);
} // namespace VelmoraCli
