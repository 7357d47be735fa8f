/*
 * Shared input steps for the commands: sizing a pass for the progress bar, opening an input with
 * its section checked, and checking the section again after a pass. It also collects batch paths
 * from FILEs and --files-from lists and loads --reference. The section checks print their own
 * error and return false, so callers only turn false into an exit code; list problems throw
 * UsageError instead.
 */
#include "Reading.h"

#include "ProfileCommand.h"

#include <iostream>

namespace VelmoraCli
{
juce::int64 passLength (const AudioReader& reader, const TimeRange& section)
{
    // A stream whose header promises no length counts as 0 samples, so its bar has no total.
    const auto length = reader.promisedLength().value_or (0);
    // Without --to the section ends at the promised length, and a later --to is clamped to it. At
    // 48 kHz with length 48000 and --from 0.5 s (sample 24000), the pass is 24000 samples.
    const auto end = juce::jmin (length, section.endSample (reader.sampleRate()).value_or (length));
    // A --from past the end would give a negative count, so the count is floored at zero.
    return juce::jmax ((juce::int64) 0, end - section.startSample (reader.sampleRate()));
}

bool openSection (AudioReader& reader, const juce::String& inArg, const TimeRange& section)
{
    const auto problem = openFor (reader, inArg, section);
    if (problem.isNotEmpty())
        reportError (displayName (inArg), problem);
    return problem.isEmpty();
}

bool sectionWasRead (const AudioReader& reader, const juce::String& inArg, const TimeRange& section)
{
    const auto problem = problemAfterPass (reader, section);
    if (problem.isNotEmpty())
        reportError (displayName (inArg), problem);
    return problem.isEmpty();
}

juce::StringArray readFileList (const juce::String& listArg)
{
    juce::StringArray lines;
    if (listArg == "-")
    {
        std::string line;
        // Standard input is read to its end, one path a line, each decoded as UTF-8.
        while (std::getline (std::cin, line))
            lines.add (juce::String::fromUTF8 (line.c_str()));
    }
    else
    {
        const auto list = fileArgument (listArg);
        if (! list.existsAsFile())
            throw UsageError { "--files-from " + listArg + ": no such file" };
        list.readLines (lines);
    }

    juce::StringArray paths;
    // Blank and whitespace-only lines are dropped. Only trailing carriage returns are stripped, so
    // CRLF lists work and other trailing spaces stay part of the path.
    for (const auto& l : lines)
        if (l.trimEnd().isNotEmpty())
            paths.add (l.trimCharactersAtEnd ("\r"));
    return paths;
}

juce::StringArray inputPaths (const juce::StringArray& files, const std::optional<juce::String>& filesFrom,
                              const juce::String& command)
{
    // The FILEs come first, then the list's paths in order; duplicates are kept.
    auto paths = files;
    if (filesFrom)
        paths.addArray (readFileList (*filesFrom));
    if (paths.isEmpty())
        throw UsageError { command + " needs at least one FILE (or --files-from LIST)" };
    return paths;
}

bool loadReferenceOption (const std::optional<juce::String>& arg, std::shared_ptr<const Velmora::ReferenceProfile>& out)
{
    // Without the option, `out` is left untouched and the call succeeds.
    if (! arg)
        return true;
    if (const auto problem = loadReference (*arg, out); problem.isNotEmpty())
    {
        // The problem is printed as is, without the file-name prefix reportError would add.
        printLine (stderr, problem);
        return false;
    }
    return true;
}
} // namespace VelmoraCli
