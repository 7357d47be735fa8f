/*
 * Draws a percentage bar on standard error, rewriting one line with carriage returns. Construction
 * decides once whether the bar is shown. update redraws only when the whole percentage changes,
 * and finish, also run by the destructor, erases the line.
 */
#include "Progress.h"

#include <cstdio>
#include <unistd.h>

namespace VelmoraCli
{
bool ProgressBar::stderrIsTerminal()
{
    return ::isatty (STDERR_FILENO) == 1;
}

ProgressBar::ProgressBar (const juce::String& l, juce::int64 totalSamples, double sampleRate)
    : label (l), total (totalSamples),
      enabled (stderrIsTerminal() && sampleRate > 0 && (double) totalSamples / sampleRate > minSeconds)
{
}

ProgressBar::ProgressBar (const juce::String& l, juce::int64 totalSteps)
    : label (l), total (totalSteps), enabled (stderrIsTerminal() && totalSteps > 0)
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

void ProgressBar::update (juce::int64 done)
{
    if (! enabled || total <= 0)
        return;

    // Integer percentage clamped to 0 through 100; for example, 1500 of 4000 gives 37. Repeats are
    // skipped to limit writes.
    const int percent = (int) juce::jlimit ((juce::int64) 0, (juce::int64) 100, done * 100 / total);
    if (percent == lastPercent)
        return;
    lastPercent = percent;

    constexpr int width = 30;
    const int filled = percent * width / 100;
    const auto line = "\r" + label + " [" + juce::String::repeatedString ("#", filled)
                    + juce::String::repeatedString ("-", width - filled) + "] "
                    + juce::String (percent).paddedLeft (' ', 3) + "%";
    std::fputs (line.toRawUTF8(), stderr);
    std::fflush (stderr);
}

void ProgressBar::finish()
{
    // Nothing has been drawn since the last finish, so there is no line to erase.
    if (! enabled || lastPercent < 0)
        return;

    // Erase the bar: carriage return, clear to the end of the line.
    std::fputs ("\r\033[K", stderr);
    std::fflush (stderr);
    lastPercent = -1;
}
} // namespace VelmoraCli
