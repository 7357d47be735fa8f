#pragma once

#include <juce_core/juce_core.h>

namespace VelmoraCli
{
/** A one-line progress bar on standard error, drawn only when standard error is a
    terminal and the file is long enough for the wait to be noticed. */
class ProgressBar
{
public:
    ProgressBar (const juce::String& label, juce::int64 totalSamples, double sampleRate);

    /** A bar for work of a known size that is always worth showing (a batch of files). */
    ProgressBar (const juce::String& label, juce::int64 totalSteps);
    ~ProgressBar();

    void update (juce::int64 done);

    /** Clears the line so the next output starts clean. */
    void finish();

    static bool stderrIsTerminal();

    /** Files shorter than this play no bar. */
    static constexpr double minSeconds = 5.0;

private:
    juce::String label;
    juce::int64 total;
    bool enabled;
    int lastPercent = -1;
};
} // namespace VelmoraCli
