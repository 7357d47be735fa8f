// velmora-tessaly-cli: analyses and renders audio files with the plug-in's own engine and chain.
// This file only dispatches: each command's options and work live in commands/.

#include "commands/Analyse.h"
#include "commands/Demo.h"
#include "commands/Plot.h"
#include "commands/Profile.h"
#include "commands/Render.h"
#include "commands/Snapshot.h"

namespace
{
using namespace VelmoraCli;

int run (const juce::StringArray& given)
{
    CommandLine line;
    AnalyseOptions analyse;
    RenderOptions render;
    SnapshotOptions snapshot;
    PlotOptions plot;
    ProfileOptions profile;
    DemoOptions demo;
    // Each lambda captures its options struct by reference, so it runs with the values parse fills
    // in later; the command is found by comparing App pointers.
    const std::pair<CLI::App*, std::function<int()>> commands[] = {
        { &declareAnalyse (line, analyse), [&] { return runAnalyse (analyse); } },
        { &declareRender (line, render), [&] { return runRender (render); } },
        { &declareSnapshot (line, snapshot), [&] { return runSnapshot (snapshot); } },
        { &declarePlot (line, plot), [&] { return runPlot (plot); } },
        { &declareProfile (line, profile), [&] { return runProfile (profile); } },
        { &declareDemo (line, demo), [&] { return runDemo (demo); } },
    };

    // With no arguments at all, usage goes to stderr as an error, while an explicit help request
    // prints to stdout and succeeds.
    if (given.isEmpty())
    {
        std::fputs (line.usageText().toRawUTF8(), stderr);
        return usageError;
    }

    try
    {
        const auto args = withGlobalOptionsAfterCommand (given);
        // An empty result means no command name was found among the arguments.
        if (args.isEmpty())
            throw UsageError { "a command must follow the options (see '" + juce::String (programName) + " --help')" };

        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        {
            // "help <command>" prints that command's own help; a bare help flag or "help" prints
            // the overall usage.
            if (args.size() > 1 && args[0] == "help")
                std::fputs (line.helpText (line.command (args[1])).toRawUTF8(), stdout);
            else
                std::fputs (line.usageText().toRawUTF8(), stdout);
            return success;
        }
        if (args[0] == "--version" || args[0] == "-V")
        {
            printLine (stdout, juce::String (programName) + " " + VELMORA_VERSION_STRING);
            return success;
        }

        auto& command = line.command (args[0]);
        // Help wins over any mistake beside it, wherever it stands before "--".
        for (int i = 1; i < args.size() && args[i] != "--"; ++i)
        {
            if (args[i] == "--help" || args[i] == "-h")
            {
                std::fputs (line.helpText (command).toRawUTF8(), stdout);
                return success;
            }
        }

        line.parse (command, args);
        for (const auto& [app, runCommand] : commands)
            if (app == &command)
                return runCommand();
        // Reached only if the parsed command has no entry in the table.
        return usageError;
    }
    catch (const UsageError& e)
    {
        printLine (stderr, juce::String (programName) + ": " + e.message);
        return usageError;
    }
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    // argv[0], the program's own name, is skipped, and each argument is decoded as UTF-8.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
