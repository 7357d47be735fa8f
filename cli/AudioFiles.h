#pragma once

#include <juce_core/juce_core.h>

namespace VelmoraCli
{
/** The checks every command makes before it writes `out`: never the input itself (also
    not through a link), no directory, socket or block device, a folder that exists, and
    nothing existing (a device or named pipe included) unless `force`. Empty when writing
    may go ahead. */
juce::String checkOutputPath (const juce::File& input, const juce::File& out, bool force);

/** The system's words for an errno value, as messages give them in brackets. */
juce::String systemReason (int error);

/** Writes a file next to its target under a hidden temporary name and renames it into
    place only when complete, so an interrupted run never leaves a half-written target.
    An interrupt or termination signal removes the temporary file. */
class AtomicOutput
{
public:
    explicit AtomicOutput (const juce::File& target);
    ~AtomicOutput();

    const juce::File& temporaryFile() const noexcept { return temp; }

    /** Renames the finished temporary file over the target; false when that failed. */
    bool commit();

private:
    juce::File target, temp;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (AtomicOutput)
};

} // namespace VelmoraCli
