/*
 * Declares the profile command and turns its options into one call to makeProfile, which does the
 * measuring and writing. runProfile gathers the inputs from the FILEs and any --files-from list,
 * then requires -o and refuses to read standard input while writing standard output. These usage
 * errors are raised before any input is opened. The job count falls back to defaultJobs() when -j
 * is absent.
 */
#include "Profile.h"

#include "ProfileCommand.h"
#include "Reading.h"

namespace VelmoraCli
{
CLI::App& declareProfile (CommandLine& line, ProfileOptions& o)
{
    auto& app =
        line.addCommand ({ "profile", "FILE... -o OUT.json [--files-from LIST] [-j N] [--force] [-q]",
                           "measure music you trust into a reference profile",
                           "Measures every analysis window with signal in each FILE, with the plug-in's own capture,\n"
                           "and writes a reference profile: how the sub and low-mid bands sit against the 400-800 Hz\n"
                           "mid reference (median, 10th and 90th percentile of the windows and of the songs), the\n"
                           "long-term spectrum from 20 Hz to 1 kHz, the loudness, and each file's name, length and\n"
                           "number of windows. Several files pool their windows. Give the profile (or an audio file)\n"
                           "to --reference of analyse, render, snapshot and plot. Nothing is written when a file\n"
                           "cannot be read." });
    addPositionals (app, o.files);
    addText (app, "-o,--output", o.output, "OUT.json", "where the profile goes ('-': standard output)");
    addFileList (app, o.filesFrom, "measure");
    addJobs (app, o.jobs, "measured");
    addForce (app, o.force, "replace OUT.json if it exists (never an input)");
    addVerbosity (line, app, o.quiet);
    return app;
}

int runProfile (const ProfileOptions& o)
{
    // inputPaths throws when the combined list is empty, so the checks below run only with at
    // least one input.
    const auto paths = inputPaths (o.files, o.filesFrom, "profile");
    if (! o.output)
        throw UsageError { "profile needs -o OUT.json, where the profile goes" };
    // "-" as an input is allowed on its own; only its pairing with "-o -" is refused.
    if (paths.contains ("-") && *o.output == "-")
        throw UsageError { "standard input and standard output cannot both be used here" };
    // -j arrives as a double and is truncated here; -j 4 gives 4 jobs.
    return makeProfile (paths, *o.output, (int) o.jobs.value_or (defaultJobs()), o.force, o.quiet);
}
} // namespace VelmoraCli
