/*
 * Builds the program's command line on CLI11: each command is a subcommand of one root app,
 * registered with addCommand and given options by the add* helpers, which bind each option to a
 * typed field and check its text before conversion. parse first rejects flags given a value, then
 * hands the words to CLI11, and turns any CLI11 error, unknown option or option of another command
 * into a UsageError worded here. Help passes through HelpLayout, which calls back into usageText
 * and helpText. excludes and needs record the messages that usageMessage looks up by option pair.
 * withGlobalOptionsAfterCommand reorders the words before parse sees them.
 */
#include "CommandLine.h"

#include "Report.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace VelmoraCli
{
namespace
{
juce::String fromStd (const std::string& s)
{
    return juce::String::fromUTF8 (s.c_str());
}

/** The usage line of a command and every option with its range and default, laid out as
    flac and metaflac lay theirs out. */
class HelpLayout final : public CLI::FormatterBase
{
public:
    explicit HelpLayout (const CommandLine& l) : line (l) {}

    // CLI11 asks for the root's help when no command is named and for a subcommand's otherwise;
    // the first gets the list of all commands, the second that command's options.
    std::string make_help (const CLI::App* app, std::string, CLI::AppFormatMode) const override
    {
        return (app->get_parent() == nullptr ? line.usageText() : line.helpText (*app)).toStdString();
    }

private:
    // The CommandLine that owns the root app this formatter is installed on.
    const CommandLine& line;
};

/** A validator that may also rewrite the text it accepts, so the typed conversion after it
    reads exactly the value it judged. */
CLI::Validator checked (std::function<juce::String (std::string&)> check)
{
    // CLI11 takes an empty returned string as acceptance and any other string as the error text.
    // The lambda takes the text by reference, so a check can replace it before the option's
    // callback converts it. The empty second argument leaves the validator without a description.
    return CLI::Validator ([check = std::move (check)] (std::string& text) { return check (text).toStdString(); },
                           std::string());
}

std::string exactText (double v)
{
    char buffer[40];
    // %.17g prints enough digits for the double to read back unchanged; e.g. " 2.50" judged as 2.5
    // is passed on as "2.5", and "0x10", which strtod reads, as "16".
    std::snprintf (buffer, sizeof (buffer), "%.17g", v);
    return buffer;
}

std::string pairKey (const std::string& a, const std::string& b)
{
    // Keys the pair in order, so (a, b) and (b, a) are separate entries.
    return a + " " + b;
}
} // namespace

juce::String rangeText (float minimum, float maximum)
{
    return juce::String (minimum) + " to " + juce::String (maximum);
}

void requireFiles (const juce::StringArray& given, const juce::String& command, const juce::StringArray& names)
{
    // Only the count is compared; e.g. names { IN, OUT } with one word given throws "X needs IN
    // and OUT (1 given)".
    if (given.size() != names.size())
        throw UsageError { command + " needs " + names.joinIntoString (" and ") + " (" + juce::String (given.size())
                           + " given)" };
}

juce::String formatNames()
{
    juce::StringArray names;
    for (const auto& f : outputFormats())
        names.add (f.name);
    return names.joinIntoString (", ");
}

int defaultJobs()
{
    // hardware_concurrency may report 0 when it cannot tell; the floor keeps -j's default at 1 or
    // more.
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

TimeRange SectionOptions::range() const
{
    TimeRange section;
    // Without --from the section starts at 0; without --to, toSeconds keeps TimeRange's default.
    section.fromSeconds = from ? from->seconds : 0.0;
    if (to)
        section.toSeconds = to->seconds;
    // An equal --to is rejected too: --from 30 --to 0:30 gives the second message, while --to 0
    // alone gives the first, since the start is then the implicit 0.
    if (to && to->seconds <= section.fromSeconds)
    {
        if (! from)
            throw UsageError { "--to must be later than 0 (got " + to->text + ")" };
        throw UsageError { "--from must come before --to (got " + from->text + " and " + to->text + ")" };
    }
    return section;
}

//==============================================================================
CommandLine::CommandLine()
{
    // Help is asked for before parsing (it wins over any mistake beside it) and the version
    // only on its own, so CLI11 answers neither itself.
    root.set_help_flag();
    // Every help text CLI11 builds goes through HelpLayout, which keeps a reference to this
    // object.
    root.formatter (std::make_shared<HelpLayout> (*this));
    // The last of a repeated option counts.
    root.option_defaults()->multi_option_policy (CLI::MultiOptionPolicy::TakeLast);
    // One command per run; a later word that names another command is a file.
    root.require_subcommand (1);
}

CLI::App& CommandLine::addCommand (const CommandInfo& info)
{
    // The App is owned by root; infos keeps its pointer beside the CommandInfo for help and error
    // lookups.
    auto* app = root.add_subcommand (info.name, info.summary);
    // Unknown options are kept to be named in our words: ones another command takes are told apart.
    app->allow_extras();
    // Commands are listed by usageText in this order.
    infos.push_back ({ app, info });
    return *app;
}

CLI::App& CommandLine::command (const juce::String& name)
{
    // check_name matches the command's name or any alias CLI11 holds for it.
    for (auto& [app, info] : infos)
        if (app->check_name (name.toStdString()))
            return *app;
    juce::StringArray names;
    for (const auto& [app, info] : infos)
        names.add (info.name);
    throw UsageError { "unknown command '" + name + "' (commands: " + names.joinIntoString (", ") + ")" };
}

void CommandLine::excludes (CLI::Option* a, CLI::Option* b, std::function<juce::String()> message)
{
    // CLI11 enforces the exclusion. The message is stored under both orders because its error may
    // name either option first.
    a->excludes (b);
    pairMessages[pairKey (a->get_name(), b->get_name())] = message;
    pairMessages[pairKey (b->get_name(), a->get_name())] = std::move (message);
}

void CommandLine::needs (CLI::Option* a, CLI::Option* b, std::function<juce::String()> message)
{
    a->needs (b);
    // A requirement runs one way: the error names a first and b last, so one key is enough.
    pairMessages[pairKey (a->get_name(), b->get_name())] = std::move (message);
}

void CommandLine::parse (CLI::App& command, const juce::StringArray& args)
{
    // CLI11 lets a flag take "=true"; a flag here takes no value at all.
    for (int i = 1; i < args.size() && args[i] != "--"; ++i)
    {
        if (! args[i].startsWith ("--") || ! args[i].containsChar ('='))
            continue;
        const auto name = args[i].upToFirstOccurrenceOf ("=", false, false);
        // Only this command's options are looked up; an unknown name is left to CLI11 and to the
        // extras check below.
        if (const auto* o = command.get_option_no_throw (name.toStdString());
            o != nullptr && o->get_expected_max() == 0)
            throw UsageError { "option " + name + " takes no value" };
    }

    std::vector<std::string> reversed; // as CLI11 takes them
    // CLI11's vector overload of parse takes the words last first and consumes them from the back.
    for (int i = args.size(); --i >= 0;)
        reversed.push_back (args[i].toStdString());

    try
    {
        // The root parses, so the first word selects the subcommand and its options fill the bound
        // fields through their callbacks.
        root.parse (reversed);
    }
    catch (const CLI::Error& e)
    {
        // Every CLI11 failure, validator messages included, leaves as a UsageError worded by
        // usageMessage.
        throw UsageError { usageMessage (e, command) };
    }

    // allow_extras keeps unmatched words here instead of failing. Only the first word that isn't
    // "--" is judged, since each path below throws.
    for (const auto& extra : command.remaining())
    {
        if (extra == "--")
            continue; // kept by CLI11 as if for another program; what follows it are files
        const auto arg = fromStd (extra);
        // --jobs=4 is --jobs, -j4 is -j with its value.
        const auto longName = arg.upToFirstOccurrenceOf ("=", false, false);
        // Both forms are tried: "--jobs=4" becomes "--jobs" and "-j4" becomes "-j". If another
        // command declares it, the error says it does not apply to this one.
        for (const auto& name : { longName, arg.substring (0, 2) })
            for (const auto& [other, info] : infos)
                if (const auto* o = other->get_option_no_throw (name.toStdString()); o != nullptr && other != &command)
                    throw UsageError { "option " + fromStd (o->get_name()) + " does not apply to "
                                       + command.get_name() };
        // For a long option the "=value" is dropped from the message; a short option or a bare
        // word is shown whole.
        throw UsageError { "unknown option '" + (arg.startsWith ("--") ? longName : arg) + "' (see '" + programName
                           + " help " + command.get_name() + "')" };
    }
}

juce::String CommandLine::usageMessage (const CLI::Error& e, const CLI::App& command) const
{
    const auto what = fromStd (e.what());
    // CLI11 names the option first: "--mud: ...", "--at requires --apply-suggestion".
    const auto firstName = what.upToFirstOccurrenceOf (":", false, false).upToFirstOccurrenceOf (" ", false, false);

    if (dynamic_cast<const CLI::ValidationError*> (&e) != nullptr)
        return firstName + " " + what.fromFirstOccurrenceOf (": ", false, false);
    if (dynamic_cast<const CLI::ExcludesError*> (&e) != nullptr
        || dynamic_cast<const CLI::RequiresError*> (&e) != nullptr)
    {
        // The last word is the other option, and with firstName it forms the key that excludes or
        // needs stored. So "--at requires --apply-suggestion" looks up "--at --apply-suggestion".
        // With no stored message the error falls through to the generic wording.
        const auto other = what.fromLastOccurrenceOf (" ", false, false);
        if (const auto it = pairMessages.find (pairKey (firstName.toStdString(), other.toStdString()));
            it != pairMessages.end())
            return it->second();
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*> (&e) != nullptr)
        return "option " + firstName + " needs a value";
    return what + " (see '" + programName + " help " + command.get_name() + "')";
}

juce::String CommandLine::usageText() const
{
    // Two lists come from infos: every command's usage line, then the names padded to 10 columns
    // beside their summaries, followed by fixed notes on input, output and exit status.
    juce::String s = "Usage:\n";
    for (const auto& [app, c] : infos)
        s << "  " << programName << " " << c.name << " " << c.arguments << "\n";

    s << "\n";
    for (const auto& [app, c] : infos)
        s << "  " << juce::String (c.name).paddedRight (' ', 10) << c.summary << "\n";
    s << "\n"
      << "Reads WAV, RF64, W64, AIFF/AIFC, CAF, FLAC, Ogg Vorbis, Opus and MP3 (found from the content), mono or\n"
      << "stereo, " << rangeText ((float) minSampleRate, (float) maxSampleRate) << " Hz; '-' reads standard input.\n"
      << "Writes " << formatNames() << " (from the name, or --format); '-' writes standard output.\n"
      << "Exit status: 0 done, 1 a file could not be processed, 2 wrong usage.\n"
      << "-q, -v and -j may come before the command too; '" << programName << " --version' (-V) prints the version.\n"
      << "'" << programName << " help COMMAND' or '" << programName << " COMMAND --help' explains every option.\n";
    return s;
}

juce::String CommandLine::helpText (const CLI::App& command) const
{
    // Finds the CommandInfo registered with this App; command must have come from addCommand,
    // which the jassert checks in debug builds.
    const CommandInfo* c = nullptr;
    for (const auto& [app, info] : infos)
        if (app == &command)
            c = &info;
    jassert (c != nullptr);

    juce::String s;
    s << "Usage: " << programName << " " << c->name << " " << c->arguments << "\n\n" << c->details << "\n\nOptions:\n";
    for (const auto* o : command.get_options())
    {
        if (o->get_lnames().empty())
            continue; // the files and other words after the command
        const auto shortName = o->get_snames().empty() ? juce::String() : "-" + fromStd (o->get_snames()[0]);
        juce::String left =
            (shortName.isNotEmpty() ? shortName + ", " : juce::String ("    ")) + "--" + fromStd (o->get_lnames()[0]);
        // Flags expect no value, so only options that take one show their type_name, e.g. "  -j,
        // --jobs N".
        if (o->get_expected_max() != 0)
            left << " " << fromStd (o->get_type_name());
        left = "  " + left;
        // The left column is 26 wide. A longer left part ends its own line, and the description
        // starts on the next line, indented 26.
        s << (left.length() < 26 ? left.paddedRight (' ', 26) : left + "\n" + juce::String::repeatedString (" ", 26));

        // The help text wraps at about 96 columns, under its own column.
        juce::String line;
        bool firstLine = true;
        for (const auto& word : juce::StringArray::fromTokens (fromStd (o->get_description()), " ", ""))
        {
            // A word starts a new line when the line would pass 70 characters (the joining space
            // not counted), which with the 26-column indent keeps lines near 96. A single word
            // longer than 70 still gets a line of its own.
            if (line.isNotEmpty() && line.length() + word.length() > 70)
            {
                // The first line follows the left column directly; later lines get the indent.
                s << (firstLine ? "" : juce::String::repeatedString (" ", 26)) << line << "\n";
                firstLine = false;
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << word;
        }
        // Writes out the last line; an empty description prints just the newline.
        s << (firstLine ? "" : juce::String::repeatedString (" ", 26)) << line << "\n";
    }
    // The help flag was removed in the constructor, so this line is added by hand.
    s << "  -h, --help              this text\n";
    return s;
}

//==============================================================================
CLI::Option* addPositionals (CLI::App& app, juce::StringArray& out)
{
    // An option name without dashes is positional in CLI11, and this one takes every remaining
    // word. The callback appends, so the words build up in out.
    return app.add_option_function<std::vector<std::string>> ("words",
                                                              [&out] (const std::vector<std::string>& words)
                                                              {
                                                                  for (const auto& w : words)
                                                                      out.add (fromStd (w));
                                                              });
}

CLI::Option* addFlag (CLI::App& app, const std::string& names, bool& out, const juce::String& help)
{
    return app.add_flag (names, out, help.toStdString());
}

CLI::Option* addText (CLI::App& app, const std::string& names, std::optional<juce::String>& out,
                      const std::string& valueName, const juce::String& help)
{
    // add_option_function leaves out untouched unless the option is given, so an empty optional
    // means the option was absent. type_name is the value name helpText shows.
    return app
        .add_option_function<std::string> (
            names, [&out] (const std::string& v) { out = fromStd (v); }, help.toStdString())
        ->type_name (valueName);
}

CLI::Option* addNumber (CLI::App& app, const std::string& names, std::optional<double>& out, double minimum,
                        double maximum, const std::string& valueName, const juce::String& help)
{
    // Computed once and captured by value along with the bounds, since the check runs at parse
    // time, after this function has returned.
    const auto range = rangeText ((float) minimum, (float) maximum);
    return app
        .add_option_function<double> (
            names, [&out] (const double& v) { out = v; }, help.toStdString())
        ->type_name (valueName)
        ->check (checked (
            [=] (std::string& given) -> juce::String
            {
                // The text is trimmed, then read with strtod, which must consume all of it. "",
                // "abc", "5x", "1e999" (ERANGE) and "inf" get the first message. A number out of
                // bounds, e.g. 700 for --seconds, gets the second, which names the range.
                const auto text = fromStd (given).trim();
                const char* begin = text.toRawUTF8();
                char* end = nullptr;
                // errno is reset so that an ERANGE left by an earlier call is not read here.
                errno = 0;
                const double v = std::strtod (begin, &end);
                if (text.isEmpty() || end == begin || *end != 0 || errno == ERANGE || ! std::isfinite (v))
                    return "must be a number from " + range + " (got '" + fromStd (given) + "')";
                if (v < minimum || v > maximum)
                    return "must be " + range + " (got " + text + ")";
                // The double conversion reads this rewritten text, not the typed one.
                given = exactText (v);
                return {};
            }));
}

CLI::Option* addTime (CLI::App& app, const std::string& name, std::optional<TimeArgument>& out,
                      const juce::String& help)
{
    return app
        .add_option_function<std::string> (
            name,
            [&out] (const std::string& v) {
                // Runs only on text the check accepted, so parseTime yields a value. The stored
                // text is the trimmed form the check wrote back.
                out = TimeArgument { *parseTime (fromStd (v)), fromStd (v) };
            },
            help.toStdString())
        ->type_name ("T")
        ->check (checked (
            [] (std::string& given) -> juce::String
            {
                const auto t = parseTime (fromStd (given));
                if (! t)
                    return "must be a time in seconds (like 75.5) or minutes and seconds (like 1:15.5) (got '"
                         + fromStd (given) + "')";
                // Trimmed before the sign check, so both the error and TimeArgument's text show it
                // without spaces.
                given = fromStd (given).trim().toStdString();
                if (*t < 0.0)
                    return "must be 0 or later (got " + fromStd (given) + ")";
                return {};
            }));
}

CLI::Option* addTarget (CLI::App& app, Velmora::TargetMode& out)
{
    return app
        .add_option_function<std::string> (
            "--target",
            [&out] (const std::string& v) { out = (Velmora::TargetMode) targetNames().indexOf (fromStd (v)); },
            "what the suggestions are for: mix, bass, kick or drums (default mix)")
        ->type_name ("T")
        ->check (checked (
            [] (std::string& given) -> juce::String
            {
                // Case-sensitive: "Mix" is rejected.
                if (targetNames().contains (fromStd (given)))
                    return {};
                return "must be mix, bass, kick or drums (got '" + fromStd (given) + "')";
            }));
}

CLI::Option* addFormat (CLI::App& app, const OutputFormat*& out, const juce::String& help)
{
    return app
        .add_option_function<std::string> (
            "--format", [&out] (const std::string& v) { out = findOutputFormat (fromStd (v)); }, help.toStdString())
        ->type_name ("F")
        ->check (checked (
            [] (std::string& given) -> juce::String
            {
                if (findOutputFormat (fromStd (given)) != nullptr)
                    return {};
                return "must be one of " + formatNames() + " (got '" + fromStd (given) + "')";
            }));
}

CLI::Option* addBits (CLI::App& app, std::optional<Encoding>& out, const juce::String& help)
{
    return app
        .add_option_function<std::string> (
            "--bits",
            [&out] (const std::string& v)
            {
                const auto text = fromStd (v);
                // The check lowercased the text, so "32F" or "Float" arrive as "32f" or "float"
                // and become 32-bit float; "16" and "24" become integer encodings of that many
                // bits.
                out = text == "32f" || text == "float" ? Encoding { 32, true, {} }
                                                       : Encoding { text.getIntValue(), false, {} };
            },
            help.toStdString())
        ->type_name ("B")
        ->check (checked (
            [] (std::string& given) -> juce::String
            {
                const auto text = fromStd (given).trim().toLowerCase();
                if (text != "16" && text != "24" && text != "32f" && text != "float")
                    return "must be 16, 24 or 32f (got '" + fromStd (given) + "')";
                given = text.toStdString();
                return {};
            }));
}

void addSection (CLI::App& app, SectionOptions& out)
{
    // Only the two times are parsed here; whether --from comes before --to is checked later by
    // SectionOptions::range.
    addTime (app, "--from", out.from,
             "work on the file from T on: seconds (75.5) or minutes and seconds (1:15.5) (default: its start)");
    addTime (app, "--to", out.to,
             "work on the file up to T (default: its end); analyses, verdict, loudness and output then cover only "
             "--from to --to");
}

CLI::Option* addReference (CLI::App& app, std::optional<juce::String>& out)
{
    return addText (app, "--reference", out, "FILE",
                    "judge against a reference: a profile (see 'profile') or an audio file, measured first; reports "
                    "give the distances from it in dB");
}

CLI::Option* addFileList (CLI::App& app, std::optional<juce::String>& out, const juce::String& verb)
{
    return addText (app, "--files-from", out, "LIST",
                    "also " + verb + " the files named in LIST, one path a line ('-': standard input)");
}

CLI::Option* addJobs (CLI::App& app, std::optional<double>& out, const juce::String& done)
{
    // The default shown in help is the core count of the machine that declares the option.
    return addNumber (app, "-j,--jobs", out, 1, 1024, "N",
                      "files " + done + " at once, 1 to 1024 (default: the number of cores, here "
                          + juce::String (defaultJobs()) + ")");
}

CLI::Option* addForce (CLI::App& app, bool& out, const juce::String& help)
{
    return addFlag (app, "--force", out, help);
}

void addVerbosity (CommandLine& line, CLI::App& app, bool& quiet, const juce::String& quietHelp, bool* verbose,
                   const juce::String& verboseHelp)
{
    auto* q = addFlag (app, "-q,--quiet", quiet, quietHelp);
    // A command without -v gets only -q, leaving nothing to exclude.
    if (verbose == nullptr)
        return;
    auto* v = addFlag (app, "-v,--verbose", *verbose, verboseHelp);
    // Registered through the CommandLine so the clash is reported in this wording whichever option
    // CLI11 names first.
    line.excludes (q, v, [] { return juce::String ("--quiet and --verbose contradict each other; drop one"); });
}

juce::StringArray withGlobalOptionsAfterCommand (const juce::StringArray& given)
{
    juce::StringArray globals, rest = given;
    // Peels global options off the front: -q, --quiet, -v, --verbose, -jN, --jobs=N, or -j/--jobs
    // with the next word as its value.
    while (! rest.isEmpty())
    {
        const auto& a = rest[0];
        const bool flag = a == "-q" || a == "--quiet" || a == "-v" || a == "--verbose";
        const bool valueInline = (a.startsWith ("-j") && a.length() > 2) || a.startsWith ("--jobs=");
        const bool valueNext = a == "-j" || a == "--jobs";
        if (! flag && ! valueInline && ! valueNext)
            break;
        // -j as the last word has no value to take.
        if (valueNext && rest.size() < 2)
            throw UsageError { "option --jobs needs a value" };
        const int taken = valueNext ? 2 : 1;
        for (int i = 0; i < taken; ++i)
            globals.add (rest[i]);
        rest.removeRange (0, taken);
    }
    // With no globals the words come back as given.
    if (globals.isEmpty() || rest.isEmpty())
        return rest;
    if (rest[0].startsWith ("-"))
        return rest; // --help, --version: they take no options
    // E.g. "-q -j 4 analyse a.wav" becomes "analyse -q -j 4 a.wav".
    juce::StringArray ordered { rest[0] };
    ordered.addArray (globals);
    ordered.addArray (rest, 1);
    return ordered;
}
} // namespace VelmoraCli
