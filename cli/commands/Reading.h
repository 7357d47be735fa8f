#pragma once

#include "AudioReader.h"
#include "FileAnalysis.h"
#include "Messages.h"
#include "Progress.h"
#include "TimeRange.h"
#include "analysis/ReferenceProfile.h"

#include <memory>
#include <optional>

namespace VelmoraCli
{
/** How many samples a pass over the section will take, as far as the reader can tell. */
juce::int64 passLength (const AudioReader& reader, const TimeRange& section);

/** Runs a pass over an input with a progress bar labelled with its name. */
template <typename Pass>
bool withProgress (const juce::String& verb, const juce::String& name, const AudioReader& reader, Pass&& pass,
                   const TimeRange& section = {})
{
    ProgressBar bar (verb + " " + juce::File::createFileWithoutCheckingPath (displayName (name)).getFileName(),
                     passLength (reader, section), reader.sampleRate());
    const bool ok = pass ([&bar] (juce::int64 done) { bar.update (done); });
    bar.finish();
    return ok;
}

/** Opens a single input and checks that the section fits what its header promises;
    false, with the reason printed, when it cannot be used. */
bool openSection (AudioReader& reader, const juce::String& inArg, const TimeRange& section);

/** After a pass: whether the input read to its end undamaged and held the whole section;
    false, with the reason printed, when not. */
bool sectionWasRead (const AudioReader& reader, const juce::String& inArg, const TimeRange& section);

/** The paths in a --files-from list, one a line ("-": standard input). */
juce::StringArray readFileList (const juce::String& listArg);

/** A batch's inputs: the FILEs given, then those --files-from names; a usage error when
    there are none. */
juce::StringArray inputPaths (const juce::StringArray& files, const std::optional<juce::String>& filesFrom,
                              const juce::String& command);

/** --reference, loaded before any input is read; nothing without the option. False, after
    saying why, when it cannot be used. */
bool loadReferenceOption (const std::optional<juce::String>& arg,
                          std::shared_ptr<const Velmora::ReferenceProfile>& out);
} // namespace VelmoraCli
