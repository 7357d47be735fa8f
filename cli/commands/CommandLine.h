#pragma once

#include "Messages.h"
#include "SoundFile.h"
#include "TimeRange.h"
#include "analysis/AnalysisTypes.h"

#include <CLI/CLI.hpp>

#include <functional>
#include <optional>

namespace VelmoraCli
{
/** What `help` says of a command: the usage line after its name, a one-line summary for the
    list of commands and the paragraphs above its options. */
struct CommandInfo
{
    const char* name;
    const char* arguments;
    const char* summary;
    const char* details;
};

/** A time as given on the command line: its seconds, and its text for messages. */
struct TimeArgument
{
    double seconds = 0.0;
    juce::String text;
};

/** --from and --to as given. */
struct SectionOptions
{
    std::optional<TimeArgument> from, to;

    /** The section, checked against itself (--from before --to); against a file's length once
        it is open. */
    TimeRange range() const;
};

/** The parser of the whole command line: one CLI11 subcommand per command, our own help
    layout and our own wording of every usage error. */
class CommandLine
{
public:
    CommandLine();

    /** A new command, listed in `help` in the order added. */
    CLI::App& addCommand (const CommandInfo& info);

    /** The command named first (aliases included); a usage error for an unknown one. */
    CLI::App& command (const juce::String& name);

    /** Parses a whole command line (the command's name first), or throws UsageError. */
    void parse (CLI::App& command, const juce::StringArray& args);

    juce::String usageText() const;
    juce::String helpText (const CLI::App& command) const;

    /** The message a usage error shows when CLI11 finds `a` and `b` given together, or `a`
        without `b`; a function, as some list what else was given. */
    void excludes (CLI::Option* a, CLI::Option* b, std::function<juce::String()> message);
    void needs (CLI::Option* a, CLI::Option* b, std::function<juce::String()> message);

private:
    juce::String usageMessage (const CLI::Error& e, const CLI::App& command) const;

    CLI::App root;
    std::vector<std::pair<CLI::App*, CommandInfo>> infos;
    std::map<std::string, std::function<juce::String()>> pairMessages;
};

// Options the commands share, each bound to a typed field. Values are checked as they are
// parsed; the error names the option and repeats what was given.
CLI::Option* addPositionals (CLI::App& app, juce::StringArray& out);
CLI::Option* addFlag (CLI::App& app, const std::string& names, bool& out, const juce::String& help);
CLI::Option* addText (CLI::App& app, const std::string& names, std::optional<juce::String>& out,
                      const std::string& valueName, const juce::String& help);
CLI::Option* addNumber (CLI::App& app, const std::string& names, std::optional<double>& out, double minimum,
                        double maximum, const std::string& valueName, const juce::String& help);
CLI::Option* addTime (CLI::App& app, const std::string& name, std::optional<TimeArgument>& out,
                      const juce::String& help);
CLI::Option* addTarget (CLI::App& app, Velmora::TargetMode& out);
CLI::Option* addFormat (CLI::App& app, const OutputFormat*& out, const juce::String& help);
CLI::Option* addBits (CLI::App& app, std::optional<Encoding>& out, const juce::String& help);
void addSection (CLI::App& app, SectionOptions& out);
CLI::Option* addReference (CLI::App& app, std::optional<juce::String>& out);

/** The options of a command that works on many files: --files-from LIST adds to them, and -j
    says how many are worked on at once; `verb` ("analyse") and `done` ("analysed") word
    their help for the command. */
CLI::Option* addFileList (CLI::App& app, std::optional<juce::String>& out, const juce::String& verb);
CLI::Option* addJobs (CLI::App& app, std::optional<double>& out, const juce::String& done);

/** --force, which lets an existing OUT be replaced; `help` names the file where OUT is not the
    usual one, made from an input. */
CLI::Option* addForce (CLI::App& app, bool& out,
                       const juce::String& help = "replace OUT if it exists (never the input itself)");

/** What -q does for a command whose output is a file: it still reports problems, not what it wrote. */
constexpr const char* quietWhenWriting = "print nothing but errors and warnings";

/** -q and -v, which contradict each other; their help says what they do for this command. */
void addVerbosity (CommandLine& line, CLI::App& app, bool& quiet, const juce::String& quietHelp = quietWhenWriting,
                   bool* verbose = nullptr, const juce::String& verboseHelp = {});

/** Checks that the words after `command` are exactly `names`, spelt as its usage line spells
    them; the usage error counts what was given. */
void requireFiles (const juce::StringArray& given, const juce::String& command, const juce::StringArray& names);

/** "0 to 100": a range as help and errors give it. */
juce::String rangeText (float minimum, float maximum);

/** wav, aiff, flac, ...: what --format takes. */
juce::String formatNames();

/** The number of cores, -j's default. */
int defaultJobs();

/** Options every command shares may come before the command's name, as in
    `-q analyse ...`: they are moved behind it, where the command's own parser judges them. */
juce::StringArray withGlobalOptionsAfterCommand (const juce::StringArray& given);
} // namespace VelmoraCli
