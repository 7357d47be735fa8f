#pragma once

#include "analysis/ReferenceProfile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace VelmoraCli
{
/** One file measured for a profile, or why it cannot be (without the file's name). */
struct ProfileInput
{
    juce::String path, error;
    Velmora::ReferenceMeasurement measurement;
};

/** Measures every file for a profile, `jobs` at once; in the order given. */
std::vector<ProfileInput> measureForProfile (const juce::StringArray& paths, int jobs);

/** A reference from a file: a saved profile (JSON), or an audio file measured into one now.
    Empty on success, else the reason without the file's name; `tookAsProfile` says which the
    file was read as. */
juce::String readReference (const juce::String& arg, std::shared_ptr<const Velmora::ReferenceProfile>& out,
                            bool& tookAsProfile);

/** --reference FILE: a saved profile (JSON), or an audio file measured into one now. Empty on
    success, else one line that names the file and the reason. */
juce::String loadReference (const juce::String& arg, std::shared_ptr<const Velmora::ReferenceProfile>& out);

/** The profile command: measures every file (`jobs` at once), prints what went in and writes
    the profile to outArg ("-": standard output). Writes nothing when a file cannot be read.
    Returns the exit status. */
int makeProfile (const juce::StringArray& paths, const juce::String& outArg, int jobs, bool force, bool quiet);

/** One line on where a profile's songs sit: "sub +10.1 dB (+7.8 to +12.5), low-mid ...". */
juce::String profileBalanceText (const Velmora::ReferenceProfile& p);
} // namespace VelmoraCli
