// velmora-tessaly-cli: analyses and renders audio files with the plug-in's own engine and chain.

#include "AudioFiles.h"
#include "Catalogue.h"
#include "DemoSignal.h"
#include "FileAnalysis.h"
#include "Json.h"
#include "Loudness.h"
#include "OfflineSession.h"
#include "OutputTarget.h"
#include "ProfileCommand.h"
#include "Progress.h"
#include "Report.h"
#include "TimeRange.h"
#include "SoundFile.h"
#include "Timeline.h"
#include "ui/PluginEditor.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace
{
using namespace VelmoraCli;

constexpr const char* programName = "velmora-tessaly-cli";

enum ExitCode
{
    success = 0,
    inputError = 1,
    usageError = 2
};

struct UsageError
{
    juce::String message;
};

void printLine (FILE* stream, const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

void reportError (const juce::String& subject, const juce::String& message)
{
    printLine (stderr, juce::String (programName) + ": " + subject + ": " + message);
}

void reportWarning (const juce::String& subject, const juce::String& message)
{
    reportError (subject, "warning: " + message);
}

/** How a file is named in messages: "standard input" / "standard output" for "-". */
juce::String displayName (const juce::String& arg, bool output = false)
{
    return arg == "-" ? juce::String (output ? "standard output" : "standard input") : arg;
}

//==============================================================================
struct OptionSpec
{
    juce::String name;
    juce::String shortName; // e.g. "-j", or empty
    juce::String valueName; // empty for a flag
    juce::String help;      // range and default included

    bool takesValue() const { return valueName.isNotEmpty(); }
};

struct CommandLine
{
    juce::String command;
    juce::StringArray positional;
    std::map<juce::String, juce::String> values;
    std::set<juce::String> flags;
    juce::StringArray given; // options in the order they were given

    bool has (const juce::String& name) const { return flags.count (name) > 0 || values.count (name) > 0; }
    bool quiet() const { return has ("--quiet"); }
    bool verbose() const { return has ("--verbose"); }
};

struct Command
{
    const char* name;
    const char* arguments; // what follows the command's name
    const char* summary;   // one line
    const char* details;   // paragraphs for `help CMD`
    std::vector<OptionSpec> options;
    int (*run) (const CommandLine&);
};

const std::vector<Command>& commands();

/** --mud for "mud", --output-gain for "outputGain": the host's ids, spelt for a shell. */
juce::String optionName (const char* parameterId)
{
    juce::String name = "--";
    for (const auto c : juce::String (parameterId))
        name << (juce::CharacterFunctions::isUpperCase (c)
                     ? juce::String ("-") + juce::String::charToString (juce::CharacterFunctions::toLowerCase (c))
                     : juce::String::charToString (c));
    return name;
}

juce::String rangeText (float minimum, float maximum)
{
    return juce::String (minimum) + " to " + juce::String (maximum);
}

juce::String formatNames()
{
    juce::StringArray names;
    for (const auto& f : outputFormats())
        names.add (f.name);
    return names.joinIntoString (", ");
}

juce::String usageText()
{
    juce::String s = "Usage:\n";
    for (const auto& c : commands())
        s << "  " << programName << " " << c.name << " " << c.arguments << "\n";

    s << "\n";
    for (const auto& c : commands())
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

juce::String commandHelp (const Command& c)
{
    juce::String s;
    s << "Usage: " << programName << " " << c.name << " " << c.arguments << "\n\n" << c.details << "\n\nOptions:\n";
    for (const auto& o : c.options)
    {
        juce::String left = (o.shortName.isNotEmpty() ? o.shortName + ", " : juce::String ("    ")) + o.name;
        if (o.takesValue())
            left << " " << o.valueName;
        left = "  " + left;
        s << (left.length() < 26 ? left.paddedRight (' ', 26) : left + "\n" + juce::String::repeatedString (" ", 26));

        // Wrap the help text at about 96 columns under its own column.
        juce::String line;
        bool firstLine = true;
        for (const auto& word : juce::StringArray::fromTokens (o.help, " ", ""))
        {
            if (line.isNotEmpty() && line.length() + word.length() > 70)
            {
                s << (firstLine ? "" : juce::String::repeatedString (" ", 26)) << line << "\n";
                firstLine = false;
                line.clear();
            }
            line << (line.isEmpty() ? "" : " ") << word;
        }
        s << (firstLine ? "" : juce::String::repeatedString (" ", 26)) << line << "\n";
    }
    s << "  -h, --help              this text\n";
    return s;
}

const Command* findCommand (const juce::String& name)
{
    const auto wanted = name == "analyze" ? juce::String ("analyse") : name;
    for (const auto& c : commands())
        if (wanted == c.name)
            return &c;
    return nullptr;
}

const Command& requireCommand (const juce::String& name)
{
    if (const auto* c = findCommand (name))
        return *c;
    juce::StringArray names;
    for (const auto& c : commands())
        names.add (c.name);
    throw UsageError { "unknown command '" + name + "' (commands: " + names.joinIntoString (", ") + ")" };
}

CommandLine parse (const Command& command, const juce::StringArray& args)
{
    CommandLine cl;
    cl.command = command.name;
    const auto& specs = command.options;

    const auto findSpec = [&specs] (const juce::String& name) -> const OptionSpec*
    {
        for (const auto& s : specs)
            if (name == s.name || (s.shortName.isNotEmpty() && name == s.shortName))
                return &s;
        return nullptr;
    };

    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i)
    {
        auto arg = args[i];
        if (optionsEnded || ! arg.startsWith ("-") || arg == "-")
        {
            cl.positional.add (arg);
            continue;
        }
        if (arg == "--")
        {
            optionsEnded = true;
            continue;
        }

        juce::String name = arg, value;
        bool hasInlineValue = false;
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }
        else if (! arg.startsWith ("--") && arg.length() > 2 && findSpec (arg.substring (0, 2)) != nullptr
                 && findSpec (arg.substring (0, 2))->takesValue())
        {
            name = arg.substring (0, 2); // -j4
            value = arg.substring (2);
            hasInlineValue = true;
        }

        const auto* option = findSpec (name);
        if (option == nullptr)
        {
            for (const auto& other : commands())
                for (const auto& s : other.options)
                    if (name == s.name || (s.shortName.isNotEmpty() && name == s.shortName))
                        throw UsageError { "option " + s.name + " does not apply to " + cl.command };
            throw UsageError { "unknown option '" + name + "' (see '" + programName + " help " + cl.command + "')" };
        }

        cl.given.add (option->name);
        if (! option->takesValue())
        {
            if (hasInlineValue)
                throw UsageError { "option " + option->name + " takes no value" };
            cl.flags.insert (option->name);
            continue;
        }

        if (! hasInlineValue)
        {
            if (i + 1 >= args.size())
                throw UsageError { "option " + option->name + " needs a value" };
            value = args[++i];
        }
        cl.values[option->name] = value;
    }

    if (cl.quiet() && cl.verbose())
        throw UsageError { "--quiet and --verbose contradict each other; drop one" };
    return cl;
}

/** A moment of a file: seconds, or minutes and seconds; never negative. */
std::optional<double> timeOption (const CommandLine& cl, const juce::String& name)
{
    const auto it = cl.values.find (name);
    if (it == cl.values.end())
        return std::nullopt;
    const auto t = parseTime (it->second);
    if (! t)
        throw UsageError { name + " must be a time in seconds (like 75.5) or minutes and seconds (like 1:15.5) (got '"
                           + it->second + "')" };
    if (*t < 0.0)
        throw UsageError { name + " must be 0 or later (got " + it->second.trim() + ")" };
    return t;
}

double numberOption (const CommandLine& cl, const juce::String& name, double minimum, double maximum, double fallback)
{
    const auto it = cl.values.find (name);
    if (it == cl.values.end())
        return fallback;

    const auto range = rangeText ((float) minimum, (float) maximum);
    const auto text = it->second.trim();
    const char* begin = text.toRawUTF8();
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod (begin, &end);
    if (text.isEmpty() || end == begin || *end != 0 || errno == ERANGE || ! std::isfinite (v))
        throw UsageError { name + " must be a number from " + range + " (got '" + it->second + "')" };
    if (v < minimum || v > maximum)
        throw UsageError { name + " must be " + range + " (got " + text + ")" };
    return v;
}

/** --from and --to, checked against each other; against a file's length once it is open. */
TimeRange sectionOption (const CommandLine& cl)
{
    TimeRange section;
    section.fromSeconds = timeOption (cl, "--from").value_or (0.0);
    section.toSeconds = timeOption (cl, "--to");
    if (section.toSeconds && *section.toSeconds <= section.fromSeconds)
    {
        const auto to = cl.values.at ("--to").trim();
        if (cl.values.count ("--from") == 0)
            throw UsageError { "--to must be later than 0 (got " + to + ")" };
        throw UsageError { "--from must come before --to (got " + cl.values.at ("--from").trim() + " and " + to + ")" };
    }
    return section;
}

Velmora::TargetMode targetOption (const CommandLine& cl)
{
    const auto it = cl.values.find ("--target");
    if (it == cl.values.end())
        return Velmora::TargetMode::MixBus;

    const int index = targetNames().indexOf (it->second);
    if (index < 0)
        throw UsageError { "--target must be mix, bass, kick or drums (got '" + it->second + "')" };
    return (Velmora::TargetMode) index;
}

/** --reference, loaded before any input is read; every session judges against it. */
std::shared_ptr<const Velmora::ReferenceProfile> reference;

/** Loads --reference if given; false (after saying why) when it cannot be used. */
bool referenceOption (const CommandLine& cl)
{
    const auto it = cl.values.find ("--reference");
    if (it == cl.values.end())
        return true;
    if (const auto problem = loadReference (it->second, reference); problem.isNotEmpty())
    {
        printLine (stderr, problem);
        return false;
    }
    return true;
}

void requirePositional (const CommandLine& cl, int count, const char* what)
{
    if (cl.positional.size() != count)
        throw UsageError { cl.command + " needs " + what + " (" + juce::String (cl.positional.size()) + " given)" };
}

juce::File fileArgument (const juce::String& arg)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (arg);
}

/** The output format from --format, else from the name ("-": WAV). */
const OutputFormat& outputFormatOption (const CommandLine& cl, const juce::String& outArg)
{
    if (const auto it = cl.values.find ("--format"); it != cl.values.end())
    {
        if (const auto* f = findOutputFormat (it->second))
            return *f;
        throw UsageError { "--format must be one of " + formatNames() + " (got '" + it->second + "')" };
    }
    if (outArg == "-")
        return *findOutputFormat ("wav");
    if (const auto* f = outputFormatForPath (outArg))
        return *f;

    juce::StringArray endings;
    for (const auto& f : outputFormats())
        endings.addArray (f.extensions);
    throw UsageError { outArg + ": cannot tell the format from the name; end it in " + endings.joinIntoString (", ")
                       + " or give --format" };
}

/** --bits as an encoding, if given; a lossy output takes none. */
std::optional<Encoding> bitsOption (const CommandLine& cl, const OutputFormat& format)
{
    const auto it = cl.values.find ("--bits");
    if (it == cl.values.end())
        return std::nullopt;

    const auto text = it->second.trim().toLowerCase();
    Encoding e;
    if (text == "16" || text == "24")
        e = { text.getIntValue(), false, {} };
    else if (text == "32f" || text == "float")
        e = { 32, true, {} };
    else
        throw UsageError { "--bits must be 16, 24 or 32f (got '" + it->second + "')" };

    if (format.isLossy())
        throw UsageError { "--bits does not apply to " + juce::String (format.displayName)
                           + " output (a lossy format has no bit depth); drop it" };
    if (! format.canHold (e))
        throw UsageError { juce::String (format.displayName) + " cannot hold " + e.describe()
                           + " samples; pick --bits 16 or 24, or a WAV, AIFF, W64, RF64 or CAF output" };
    return e;
}

/** What the output holds: the request, else the input's depth where the format holds it,
    else 24 bits. A lossy input is decoded to float and often peaks past full scale: it is
    written as float where the format holds it, so the default never clips it. */
Encoding chooseEncoding (const OutputFormat& format, const Encoding& input, const std::optional<Encoding>& requested)
{
    if (format.isLossy())
        return { 0, false, format.displayName };
    if (requested)
        return *requested;

    Encoding e = input;
    if (e.isFloat || e.isLossy())
        e = { 32, true, {} }; // the chain works in 32-bit float: a 64-bit file loses nothing more
    if (format.canHold (e))
        return e;
    return { 24, false, {} };
}

/** Once per output: what a stream cannot carry that a file would, as its header is
    finished last. */
void noteStreamLosses (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format)
{
    if (! writer.isStream())
        return;
    const juce::String name = format.name;
    juce::String lost;
    if (name == "mp3")
        lost = "an MP3 stream has no length header (Xing/Info frame), so players estimate its duration from "
               "the bit rate";
    else if (name == "flac")
        lost = "a FLAC stream's header holds neither its length nor its MD5 signature";
    if (lost.isNotEmpty())
        printLine (stderr, juce::String (programName) + ": " + displayName (outArg, true) + ": note: " + lost
                               + "; write a file to keep them");
}

/** TPDF dither goes on when a 16-bit (or 8-bit) output is a reduction: of a deeper input,
    or of audio the chain has changed. */
bool needsDither (const Encoding& out, const Encoding& in, bool audioChanged)
{
    if (out.isLossy() || out.isFloat || out.bits > 16)
        return false;
    return audioChanged || in.isLossy() || in.isFloat || in.bits > out.bits;
}

juce::String outputRateProblem (const OutputFormat& format, double rate)
{
    if (format.rates.empty())
        return {};
    const int hz = (int) std::lround (rate);
    juce::StringArray rates;
    for (const auto r : format.rates)
    {
        if (r == hz)
            return {};
        rates.add (juce::String (r));
    }
    return juce::String (format.displayName) + " holds " + rates.joinIntoString (", ") + " Hz, not " + juce::String (hz)
         + " Hz; resample first or pick another format";
}

/** How many samples a pass over the section will take, as far as the reader can tell. */
juce::int64 passLength (const AudioReader& reader, const TimeRange& section)
{
    const auto length = reader.promisedLength().value_or (0);
    const auto end = juce::jmin (length, section.endSample (reader.sampleRate()).value_or (length));
    return juce::jmax ((juce::int64) 0, end - section.startSample (reader.sampleRate()));
}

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

//==============================================================================
bool outputPathIsUsable (const juce::String& inArg, const juce::String& outArg, bool force);

/** Where and how large a timeline picture is to be drawn. */
struct PlotRequest
{
    juce::String outArg;
    int width = 1600, height = 900;
};

/** --width and --height for a picture written to `outArg`. */
PlotRequest plotRequest (const CommandLine& cl, const juce::String& outArg)
{
    if (fileArgument (outArg).getFileExtension().toLowerCase() != ".png")
        throw UsageError { outArg + ": the picture's name must end in .png" };
    return { outArg, (int) numberOption (cl, "--width", 640, 7680, 1600),
             (int) numberOption (cl, "--height", 360, 4320, 900) };
}

/** The file's name as the picture's heading shows it. */
juce::String plotTitle (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (displayName (path)).getFileName();
}

/** Draws and writes the picture; reports what went wrong. `saved` prints the closing line. */
bool savePlot (const TimelineData& data, const PlotRequest& request, FILE* saved)
{
    if (! data.verdict.valid)
        reportWarning (data.name, "too short for a verdict (needs at least "
                                      + juce::String (Velmora::MeasurementEngine::minAnalysisSamples)
                                      + " samples); the picture shows none");

    // Drawing text takes JUCE's GUI runtime; reading and analysing never start it.
    const juce::ScopedJuceInitialiser_GUI drawing;
    const auto image = drawTimeline (data, request.width, request.height);
    if (const auto problem = writePng (image, fileArgument (request.outArg)); problem.isNotEmpty())
    {
        reportError (request.outArg, problem);
        return false;
    }
    if (saved != nullptr)
        printLine (saved, "Saved        " + request.outArg + " (" + juce::String (image.getWidth()) + " x "
                              + juce::String (image.getHeight()) + ")");
    return true;
}

//==============================================================================
/** One file analysed against --reference; with `timeline`, what the picture draws as well. */
FileReport analyseFile (const juce::String& path, Velmora::TargetMode target, const TimeRange& section,
                        const std::function<void (const AudioReader&)>& opened, const ProgressCallback& progress,
                        std::optional<TimelineData>* timeline = nullptr)
{
    struct Recording final : PassListener
    {
        std::optional<TimelineRecorder> recorder;
        std::optional<TimelineData>& out;
        juce::String title;
        double from;

        Recording (std::optional<TimelineData>& o, juce::String t, double f) : out (o), title (std::move (t)), from (f)
        {
        }
        BlockSource watch (OfflineSession& session, BlockSource source) override
        {
            return recorder.emplace (session).watch (std::move (source));
        }
        void finished (const std::vector<AnalysisRecord>& windows) override
        {
            out = recorder->finish (title, windows, from);
        }
    };

    if (timeline == nullptr)
        return VelmoraCli::analyseFile (path, target, section, reference, opened, progress);
    Recording recording (*timeline, plotTitle (path), section.fromSeconds);
    return VelmoraCli::analyseFile (path, target, section, reference, opened, progress, &recording);
}

juce::StringArray readFileList (const juce::String& listArg)
{
    juce::StringArray lines;
    if (listArg == "-")
    {
        std::string line;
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
    for (const auto& l : lines)
        if (l.trimEnd().isNotEmpty())
            paths.add (l.trimCharactersAtEnd ("\r"));
    return paths;
}

int defaultJobs()
{
    return juce::jmax (1, (int) std::thread::hardware_concurrency());
}

int runAnalyse (const CommandLine& cl)
{
    auto paths = cl.positional;
    if (const auto it = cl.values.find ("--files-from"); it != cl.values.end())
        paths.addArray (readFileList (it->second));
    if (paths.isEmpty())
        throw UsageError { "analyse needs at least one FILE (or --files-from LIST)" };
    if (paths.contains ("-") && cl.values.count ("--files-from") > 0 && cl.values.at ("--files-from") == "-")
        throw UsageError { "standard input cannot hold both the file list and audio" };

    const auto target = targetOption (cl);
    const auto section = sectionOption (cl);
    const int outputs = (cl.has ("--json") ? 1 : 0) + (cl.has ("--jsonl") ? 1 : 0) + (cl.has ("--csv") ? 1 : 0);
    if (outputs > 1)
        throw UsageError { "--json, --jsonl and --csv each choose the output; give one" };
    const bool json = cl.has ("--json"), jsonl = cl.has ("--jsonl"), csv = cl.has ("--csv");
    const int jobs = juce::jmin ((int) numberOption (cl, "--jobs", 1, 1024, defaultJobs()), paths.size());
    const bool several = paths.size() > 1;

    std::optional<PlotRequest> plot;
    if (const auto it = cl.values.find ("--plot"); it != cl.values.end())
    {
        if (several)
            throw UsageError { "--plot draws one file (" + juce::String (paths.size())
                               + " given); use 'plot' for each" };
        plot = plotRequest (cl, it->second);
        if (! outputPathIsUsable (paths[0], plot->outArg, cl.has ("--force")))
            return inputError;
    }
    else
    {
        for (const char* option : { "--width", "--height", "--force" })
            if (cl.has (option))
                throw UsageError { juce::String (option) + " applies only with --plot" };
    }
    if (! referenceOption (cl))
        return inputError;
    std::optional<TimelineData> timeline;

    // A catalogue answers for the files it holds unchanged: they are neither read nor analysed.
    std::unique_ptr<Catalogue> catalogue;
    const CatalogueRun catalogueRun { target, section, reference };
    std::vector<std::optional<CatalogueRow>> stored ((size_t) paths.size());
    std::vector<std::optional<FileStamp>> stamps ((size_t) paths.size());
    std::vector<std::optional<CatalogueRow>> rows ((size_t) paths.size()); // hashed by the workers
    int skipped = 0;
    if (const auto it = cl.values.find ("--db"); it != cl.values.end())
    {
        if (json)
            throw UsageError { "--db exports with --csv or --jsonl, not --json" };
        if (paths.contains ("-"))
            throw UsageError { "--db catalogues files by path; standard input has none" };
        juce::String problem;
        if (catalogue = Catalogue::open (it->second, problem); catalogue == nullptr)
        {
            reportError (it->second, problem);
            return inputError;
        }
        // Stamped before reading: a file changed while it is analysed is redone next time.
        for (int i = 0; i < paths.size(); ++i)
            if ((stored[(size_t) i] = catalogue->done (paths[i], catalogueRun)))
                ++skipped;
            else
                stamps[(size_t) i] = FileStamp::of (paths[i]);
    }

    const bool summaries = ! json && ! jsonl && ! csv && (cl.quiet() || (several && ! cl.verbose()));

    // Workers take the next file; the main thread prints the reports in the order given.
    const int count = paths.size();
    std::vector<std::optional<FileReport>> results ((size_t) count);
    std::vector<std::atomic<float>> fractions ((size_t) count);
    std::mutex lock;
    std::condition_variable finished;
    std::atomic<int> next { 0 };

    std::unique_ptr<ProgressBar> batchBar;
    if (several)
        batchBar =
            std::make_unique<ProgressBar> ("analysing " + juce::String (count) + " files", (juce::int64) count * 1000);

    const auto work = [&]
    {
        for (int i; (i = next.fetch_add (1)) < count;)
        {
            juce::int64 expected = 0;
            const auto opened = [&expected, &section] (const AudioReader& r) { expected = passLength (r, section); };
            const auto progress = [&, i] (juce::int64 done)
            {
                if (expected > 0)
                    fractions[(size_t) i].store ((float) juce::jmin (1.0, (double) done / (double) expected));
            };
            auto report =
                stored[(size_t) i] ? FileReport {} : analyseFile (paths[i], target, section, opened, progress);
            if (catalogue != nullptr && ! stored[(size_t) i])
                rows[(size_t) i] = catalogueRow (report, catalogueRun, stamps[(size_t) i]);
            fractions[(size_t) i].store (1.0f);
            {
                std::lock_guard<std::mutex> g (lock);
                results[(size_t) i] = std::move (report);
            }
            finished.notify_all();
        }
    };

    std::vector<std::thread> workers;
    if (several)
    {
        for (int w = 0; w < jobs; ++w)
            workers.emplace_back (work);
    }

    std::vector<FileReport> kept; // for the one JSON document
    int failures = 0, analysed = 0;
    bool firstText = true;
    if (csv)
        std::fputs (csvHeader (reference != nullptr).toRawUTF8(), stdout);

    for (int i = 0; i < count; ++i)
    {
        FileReport report;
        if (several)
        {
            std::unique_lock<std::mutex> g (lock);
            while (! results[(size_t) i].has_value())
            {
                finished.wait_for (g, std::chrono::milliseconds (100));
                if (batchBar != nullptr)
                {
                    double sum = 0.0;
                    for (const auto& f : fractions)
                        sum += f.load();
                    g.unlock();
                    batchBar->update ((juce::int64) (sum * 1000.0));
                    g.lock();
                }
            }
            report = std::move (*results[(size_t) i]);
            results[(size_t) i].reset();
        }
        else if (! stored[(size_t) i])
        {
            // One file: its own bar, on this thread.
            std::optional<ProgressBar> bar;
            const auto opened = [&] (const AudioReader& r)
            {
                bar.emplace ("analysing "
                                 + juce::File::createFileWithoutCheckingPath (displayName (paths[i])).getFileName(),
                             passLength (r, section), r.sampleRate());
            };
            report = analyseFile (
                paths[i], target, section, opened, [&bar] (juce::int64 done) { bar->update (done); },
                plot ? &timeline : nullptr);
            if (bar)
                bar->finish();
        }

        if (batchBar != nullptr)
            batchBar->finish(); // cleared for the lines below; redrawn on the next wait

        if (const auto& row = stored[(size_t) i])
        {
            // Still a failure of the run: the file is as unreadable as it was.
            if (const auto error = row->error(); error.isNotEmpty())
            {
                reportError (displayName (paths[i]), error);
                ++failures;
            }
            if (csv)
                std::fputs (row->csvLine.toRawUTF8(), stdout);
            else if (jsonl)
                std::fputs ((cl.verbose() ? row->full() : row->record).toRawUTF8(), stdout);
            continue;
        }
        if (catalogue != nullptr)
        {
            if (! rows[(size_t) i])
                rows[(size_t) i] = catalogueRow (report, catalogueRun, stamps[(size_t) i]);
            if (const auto problem = catalogue->write (*rows[(size_t) i]); problem.isNotEmpty())
            {
                reportError (cl.values.at ("--db"), problem);
                ++failures;
            }
            rows[(size_t) i].reset();
        }

        const auto subject = displayName (report.path);
        if (report.error.isNotEmpty())
        {
            reportError (subject, report.error);
            ++failures;
        }
        else
        {
            ++analysed;
            if (const auto warning = nonFiniteWarning (report); warning.isNotEmpty())
                reportWarning (subject, warning);
        }

        if (json)
        {
            kept.push_back (std::move (report));
            continue;
        }
        if (jsonl)
        {
            JsonWriter w (true);
            writeJson (w, report, cl.verbose(), [target] (JsonWriter& j) { writeRunFields (j, target); });
            std::fputs (w.text().c_str(), stdout);
        }
        else if (csv)
        {
            std::fputs (csvRow (report, reference != nullptr).toRawUTF8(), stdout);
        }
        else if (summaries)
        {
            if (report.error.isEmpty() || ! cl.quiet())
                std::fputs ((formatSummaryLine (report) + "\n").toRawUTF8(), stdout);
        }
        else if (report.error.isEmpty())
        {
            if (! firstText)
                std::fputs ("\n", stdout);
            std::fputs (formatText (report, cl.verbose()).toRawUTF8(), stdout);
            firstText = false;
        }
        std::fflush (stdout);
    }

    for (auto& w : workers)
        w.join();
    if (batchBar != nullptr)
        batchBar->finish();

    if (json)
    {
        JsonWriter w;
        w.beginObject();
        writeRunFields (w, target);
        w.key ("files");
        w.beginArray();
        for (const auto& r : kept)
            writeJson (w, r);
        w.endArray();
        w.endObject();
        std::fputs (w.text().c_str(), stdout);
        std::fflush (stdout);
    }
    else if (several && ! jsonl && ! csv && ! cl.quiet())
    {
        juce::String closing;
        closing << count << " files: " << analysed << " analysed";
        if (failures > 0)
            closing << ", " << failures << " could not be read";
        if (skipped > 0)
            closing << ", " << skipped << " skipped";
        printLine (stdout, closing);
    }
    if (skipped > 0 && ! cl.quiet())
        printLine (stderr, juce::String (skipped) + (skipped == 1 ? " file" : " files") + " skipped: already in "
                               + cl.values.at ("--db") + " and unchanged");

    // The picture's line goes to standard error: standard output holds the report alone.
    if (timeline && ! savePlot (*timeline, *plot, cl.quiet() ? nullptr : stderr))
        return inputError;

    return failures > 0 ? inputError : success;
}

//==============================================================================
/** The checks on OUT before anything is read; reports and returns false on a problem. */
bool outputPathIsUsable (const juce::String& inArg, const juce::String& outArg, bool force)
{
    if (outArg == "-")
        return true;
    auto problem = checkOutputPath (inArg == "-" ? juce::File() : fileArgument (inArg), fileArgument (outArg), force);
    if (problem.isEmpty() && inArg == "-" && standardInputIs (fileArgument (outArg)))
        problem = "is the input (standard input reads it); choose another output";
    if (problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return false;
    }
    return true;
}

void reportClipping (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format)
{
    const auto& c = writer.clipping();
    if (c.samples == 0)
        return;
    const auto overDb = juce::Decibels::gainToDecibels (c.peak);
    reportWarning (displayName (outArg, true),
                   "clipped " + juce::String (c.samples) + (c.samples == 1 ? " sample" : " samples")
                       + " (the peak would have been +" + juce::String (juce::jmax (0.0f, overDb), 2)
                       + " dBFS); lower --output-gain by "
                       + juce::String (juce::jmax (0.1f, std::ceil (overDb * 10.0f) / 10.0f), 1)
                       + (format.holdsFloat ? " dB or write --bits 32f"
                                            : " dB or write a format that holds float (wav, aiff, w64, rf64, caf)"));
}

juce::String encodingSummary (const AudioWriter::Settings& s)
{
    return juce::String (s.format->displayName)
         + (s.encoding.isLossy() ? juce::String()
                                 : ", " + s.encoding.describe() + (s.dither ? " with TPDF dither" : ""))
         + ", " + juce::String (s.sampleRate, 0) + " Hz, " + (s.channels == 1 ? "mono" : "stereo");
}

int runRender (const CommandLine& cl)
{
    requirePositional (cl, 2, "IN and OUT");
    const auto inArg = cl.positional[0];
    const auto outArg = cl.positional[1];
    const auto& format = outputFormatOption (cl, outArg);
    const auto requestedBits = bitsOption (cl, format);

    const auto target = targetOption (cl);
    const bool apply = cl.has ("--apply-suggestion");
    const auto section = sectionOption (cl);
    const auto applyAt = timeOption (cl, "--at");
    if (applyAt)
    {
        if (! apply)
            throw UsageError { "--at says when to apply the suggestion; give --apply-suggestion with it" };
        if (*applyAt < section.fromSeconds)
            throw UsageError { "--at must not come before --from (got " + cl.values.at ("--at").trim() + " and "
                               + cl.values.at ("--from").trim() + ")" };
        if (section.toSeconds && *applyAt >= *section.toSeconds)
            throw UsageError { "--at must come before --to (got " + cl.values.at ("--at").trim() + " and "
                               + cl.values.at ("--to").trim() + ")" };
    }
    std::vector<std::pair<const Velmora::ParamSpec*, float>> chosen;
    for (const auto& info : Velmora::paramSpecs())
    {
        const auto option = optionName (info.id);
        if (cl.values.count (option) > 0)
            chosen.push_back ({ &info, (float) numberOption (cl, option, info.minimum, info.maximum, 0.0) });
    }

    if (apply)
    {
        // Apply writes these four itself; a value given as well would be thrown away.
        juce::StringArray overridden;
        for (const auto& [info, value] : chosen)
            if (info->param != Velmora::Param::outputGain)
                overridden.add (optionName (info->id));
        if (! overridden.isEmpty())
            throw UsageError { "--apply-suggestion sets mud, tightness, focus and mix itself; drop "
                               + overridden.joinIntoString (" and ") + ", or drop --apply-suggestion" };
    }

    // Text goes to standard error when the audio goes to standard output.
    FILE* const text = outArg == "-" ? stderr : stdout;
    if (! outputPathIsUsable (inArg, outArg, cl.has ("--force")))
        return inputError;
    if (! referenceOption (cl))
        return inputError;

    AudioReader reader;
    if (const auto problem = reader.open (inArg, apply); problem.isNotEmpty())
    {
        reportError (displayName (inArg), problem);
        return inputError;
    }

    if (const auto problem = outputRateProblem (format, reader.sampleRate()); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }

    // Where Apply lands, counted from the section's start.
    const auto applySample = [&]() -> std::optional<juce::int64>
    {
        if (! applyAt)
            return std::nullopt;
        return (juce::int64) std::llround (*applyAt * reader.sampleRate()) - section.startSample (reader.sampleRate());
    };
    // What keeps IN's length from holding the section and --at; empty when it does.
    const auto lengthProblem = [&] (juce::int64 length)
    {
        if (const auto problem = section.problemWith (length, reader.sampleRate()); problem.isNotEmpty())
            return problem;
        const auto sectionLength =
            section.endSample (reader.sampleRate()).value_or (length) - section.startSample (reader.sampleRate());
        if (applyAt && *applySample() >= sectionLength)
            return "--at " + timeText (*applyAt) + " is past its end (it lasts "
                 + timeText ((double) length / reader.sampleRate()) + ")";
        return juce::String();
    };
    if (const auto length = reader.promisedLength())
    {
        if (const auto problem = lengthProblem (*length); problem.isNotEmpty())
        {
            reportError (displayName (inArg), problem);
            return inputError;
        }
    }

    OfflineSession session (reader.sampleRate());
    session.engine().setReference (reference);
    session.setTarget (target);
    bool audioChanged = apply;
    for (const auto& [info, value] : chosen)
    {
        session.setParameter (info->param, value);
        audioChanged = audioChanged || ! juce::approximatelyEqual (value, info->defaultValue);
    }

    if (apply)
    {
        std::vector<AnalysisRecord> analyses;
        withProgress (
            "analysing", inArg, reader,
            [&] (const ProgressCallback& p) { return session.analyse (sectionSource (reader, section), analyses, p); },
            section);
        auto problem = reader.problem();
        if (problem.isEmpty())
            problem = lengthProblem (reader.framesRead());
        if (problem.isNotEmpty())
        {
            reportError (displayName (inArg), problem);
            return inputError;
        }
        if (! session.verdict())
        {
            reportError (displayName (inArg), juce::String (section.isWholeFile() ? "is" : "--from to --to is")
                                                  + " too short to analyse (needs at least 512 samples)");
            return inputError;
        }
        if (! reader.rewind())
        {
            reportError (displayName (inArg), "could not be read a second time");
            return inputError;
        }

        // The stored result, which Apply uses, is the verdict's. With --at, Apply is pressed
        // during the render; its wording is the same, as nothing changes the settings before.
        const auto& r = session.verdict()->result;
        const auto appliedText = applyAt ? session.wordingOfApply() : session.applySuggestion();
        if (! cl.quiet())
        {
            juce::String s;
            s << "Suggestion   " << r.title << " (" << r.confidenceText << "), target " << targetDisplayName (target)
              << "\n";
            s << "Applied      ";
            if (applyAt)
                s << "at " << timeText (*applyAt) << " (sample "
                  << *applySample() + section.startSample (reader.sampleRate()) << "): ";
            s << appliedText << "\n";
            s << "Settings     mud " << juce::String (r.suggestedMud, 1) << " %, tightness "
              << juce::String (r.suggestedTightness, 1) << " %, focus " << juce::String (r.suggestedFocus, 1)
              << " %, mix " << juce::String (r.suggestedMix, 1) << " %\n";
            if (r.hasResonance)
                s << "Resonance    cut " << juce::String (r.resonanceGainDb, 1) << " dB at "
                  << juce::String (r.resonanceHz, 1) << " Hz, Q " << juce::String (r.resonanceQ, 2) << "\n";
            std::fputs (s.toRawUTF8(), text);
            std::fflush (text);
        }
    }

    AudioWriter::Settings settings;
    settings.format = &format;
    settings.encoding = chooseEncoding (format, reader.encoding(), requestedBits);
    settings.sampleRate = reader.sampleRate();
    settings.channels = reader.channels();
    settings.dither = needsDither (settings.encoding, reader.encoding(), audioChanged);
    settings.metadata = reader.metadata();
    if (const auto& several = reader.tagsWithSeveralValues(); ! several.empty())
    {
        juce::StringArray names;
        for (const auto& n : several)
            names.add (juce::String (n).toLowerCase());
        reportWarning (displayName (inArg), "tags with several values (" + names.joinIntoString (", ")
                                                + ") keep only their first in the output: libsndfile carries one "
                                                  "value a tag");
    }
    // A section starts later on the source's timeline than the file did.
    settings.metadata.shiftTimeReference (section.startSample (reader.sampleRate()));

    AudioWriter writer;
    if (const auto problem = writer.open (outArg, settings); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }
    if (! cl.quiet())
        noteStreamLosses (outArg, writer, format);

    // A mono file was fed as two equal channels; the writer keeps the left.
    const auto sink = [&writer] (const juce::AudioBuffer<float>& b, int n)
    { return writer.write (b.getReadPointer (0), b.getReadPointer (1), n); };
    const bool rendered = withProgress (
        "rendering", inArg, reader,
        [&] (const ProgressCallback& p)
        { return session.render (sectionSource (reader, section), sink, p, applySample()); },
        section);

    if (writer.error().isNotEmpty())
    {
        reportError (displayName (outArg, true), writer.error());
        return inputError;
    }
    auto inputProblem = reader.problem();
    if (inputProblem.isEmpty() && rendered)
        inputProblem = lengthProblem (reader.framesRead()); // a stream's length shows only now
    if (! rendered || inputProblem.isNotEmpty())
    {
        reportError (displayName (inArg),
                     inputProblem.isNotEmpty() ? inputProblem : juce::String ("could not be processed to the end"));
        return inputError;
    }
    if (const auto problem = writer.finish(); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }

    FileReport forWarning;
    forWarning.sampleRate = reader.sampleRate();
    forWarning.nonFinite = reader.nonFinite();
    if (const auto warning = nonFiniteWarning (forWarning); warning.isNotEmpty())
        reportWarning (displayName (inArg), warning);
    reportClipping (outArg, writer, format);

    if (! cl.quiet())
    {
        juce::String line = "Rendered     " + displayName (outArg, true);
        if (cl.verbose())
            line << " (" << encodingSummary (settings) << ")";
        printLine (stderr, line); // what was written, not a result: beside the other messages
    }
    return success;
}

/** Opens a single input and checks that the section fits what its header promises;
    false, with the reason printed, when it cannot be used. */
bool openSection (AudioReader& reader, const juce::String& inArg, const TimeRange& section)
{
    const auto problem = openFor (reader, inArg, section);
    if (problem.isNotEmpty())
        reportError (displayName (inArg), problem);
    return problem.isEmpty();
}

/** After a pass: whether the input read to its end undamaged and held the whole section;
    false, with the reason printed, when not. */
bool sectionWasRead (const AudioReader& reader, const juce::String& inArg, const TimeRange& section)
{
    const auto problem = problemAfterPass (reader, section);
    if (problem.isNotEmpty())
        reportError (displayName (inArg), problem);
    return problem.isEmpty();
}

/** A long-term spectrum on the editor's points and scale, where a full-scale sine reads a
    half, as it does in the live analyser; nothing for an empty input. */
std::optional<Velmora::SpectrumView::Spectrum> spectrumViewLevels (const LongTermSpectrum& longTerm)
{
    std::vector<double> hz;
    for (int i = 0; i < Velmora::SpectrumView::numPoints; ++i)
        hz.push_back (Velmora::spectrumScale::pointHz (i));
    const auto db = longTerm.levelsDb (hz);
    if (db.size() != hz.size())
        return std::nullopt;

    Velmora::SpectrumView::Spectrum levels {};
    for (size_t i = 0; i < levels.size(); ++i)
        levels[i] = 0.5f * juce::Decibels::decibelsToGain (db[i], -200.0f);
    return levels;
}

//==============================================================================
int runSnapshot (const CommandLine& cl)
{
    requirePositional (cl, 2, "FILE and OUT.png");
    const auto inArg = cl.positional[0];
    const auto outArg = cl.positional[1];
    if (fileArgument (outArg).getFileExtension().toLowerCase() != ".png")
        throw UsageError { outArg + ": OUT must end in .png" };
    const auto target = targetOption (cl);
    const auto scale = numberOption (cl, "--scale", 0.75f, 2.0f, 1.0f);
    const auto section = sectionOption (cl);

    if (! outputPathIsUsable (inArg, outArg, cl.has ("--force")))
        return inputError;
    if (! referenceOption (cl))
        return inputError;

    AudioReader reader;
    if (! openSection (reader, inArg, section))
        return inputError;

    // The editor draws a processor, so the file is played through one; both need JUCE's GUI
    // runtime.
    const juce::ScopedJuceInitialiser_GUI editorRuntime;
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    processor.setRateAndBufferSizeDetails (reader.sampleRate(), OfflineSession::blockSize);
    OfflineSession session (reader.sampleRate(), processor.getEngineParameters(), processor.getEngineChain());
    session.engine().setReference (reference);
    session.setTarget (target);
    // The picture judges the whole input, so it shows the whole input's spectrum, not its end.
    LongTermSpectrum longTerm (reader.sampleRate());
    const BlockSource heard =
        [&longTerm, source = sectionSource (reader, section)] (juce::AudioBuffer<float>& buffer, int maxSamples)
    {
        const int n = source (buffer, maxSamples);
        if (n > 0)
            longTerm.add (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
        return n;
    };
    std::vector<AnalysisRecord> analyses;
    withProgress (
        "analysing", inArg, reader, [&] (const ProgressCallback& p) { return session.analyse (heard, analyses, p); },
        section);
    if (! sectionWasRead (reader, inArg, section))
        return inputError;

    juce::Image image;
    {
        // The whole-file analysis is the engine's stored result, so the editor shows the verdict.
        VelmoraEditor editor (processor);
        editor.setEditorScale (scale);
        editor.showLatest();
        editor.spectrumView.longTerm = spectrumViewLevels (longTerm);
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    if (const auto problem = writePng (image, fileArgument (outArg)); problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return inputError;
    }

    if (! cl.quiet())
    {
        juce::String line = "Saved        " + outArg + " (" + juce::String (image.getWidth()) + " x "
                          + juce::String (image.getHeight()) + ")";
        if (const auto& verdict = session.verdict())
            line << ", showing: " << verdict->result.title;
        printLine (stderr, line);
    }
    return success;
}

//==============================================================================
int runPlot (const CommandLine& cl)
{
    requirePositional (cl, 2, "FILE and OUT.png");
    const auto inArg = cl.positional[0];
    const auto request = plotRequest (cl, cl.positional[1]);
    const auto target = targetOption (cl);
    const auto section = sectionOption (cl);

    if (! outputPathIsUsable (inArg, request.outArg, cl.has ("--force")))
        return inputError;
    if (! referenceOption (cl))
        return inputError;

    AudioReader reader;
    if (! openSection (reader, inArg, section))
        return inputError;

    OfflineSession session (reader.sampleRate());
    session.engine().setReference (reference);
    session.setTarget (target);
    TimelineRecorder recorder (session);
    std::vector<AnalysisRecord> analyses;
    withProgress (
        "analysing", inArg, reader,
        [&] (const ProgressCallback& p)
        { return session.analyse (recorder.watch (sectionSource (reader, section)), analyses, p); },
        section);
    if (! sectionWasRead (reader, inArg, section))
        return inputError;

    const auto data = recorder.finish (plotTitle (inArg), std::move (analyses), section.fromSeconds);
    return savePlot (data, request, cl.quiet() ? nullptr : stderr) ? success : inputError;
}

//==============================================================================
int runDemo (const CommandLine& cl)
{
    requirePositional (cl, 1, "OUT");
    const auto outArg = cl.positional[0];
    const auto& format = outputFormatOption (cl, outArg);
    const auto requestedBits = bitsOption (cl, format);
    const double seconds = numberOption (cl, "--seconds", 1.0, 600.0, 8.0);

    if (! outputPathIsUsable ({}, outArg, cl.has ("--force")))
        return inputError;

    constexpr double rate = 48000.0;
    AudioWriter::Settings settings;
    settings.format = &format;
    settings.encoding = chooseEncoding (format, { 24, false, {} }, requestedBits);
    settings.sampleRate = rate;
    settings.channels = 2;
    settings.dither = needsDither (settings.encoding, { 32, true, {} }, true);

    AudioWriter writer;
    if (const auto problem = writer.open (outArg, settings); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }
    if (! cl.quiet())
        noteStreamLosses (outArg, writer, format);

    DemoSignal signal (rate);
    std::vector<float> left (AudioReader::blockFrames), right (AudioReader::blockFrames);
    const auto length = (juce::int64) std::llround (seconds * rate);
    for (juce::int64 pos = 0; pos < length; pos += AudioReader::blockFrames)
    {
        const int n = (int) juce::jmin ((juce::int64) AudioReader::blockFrames, length - pos);
        signal.render (left.data(), right.data(), n);
        if (! writer.write (left.data(), right.data(), n))
        {
            reportError (displayName (outArg, true), writer.error());
            return inputError;
        }
    }
    if (const auto problem = writer.finish(); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }

    if (! cl.quiet())
        printLine (stderr, "Wrote        " + displayName (outArg, true)
                                                        + " (48000 Hz, stereo, " + settings.encoding.describe() + ", "
                                                        + juce::String (seconds, 2) + " s)");
    return success;
}

//==============================================================================
int runProfile (const CommandLine& cl)
{
    auto paths = cl.positional;
    if (const auto it = cl.values.find ("--files-from"); it != cl.values.end())
        paths.addArray (readFileList (it->second));
    if (paths.isEmpty())
        throw UsageError { "profile needs at least one FILE (or --files-from LIST)" };
    const auto out = cl.values.find ("--output");
    if (out == cl.values.end())
        throw UsageError { "profile needs -o OUT.json, where the profile goes" };
    if (paths.contains ("-") && out->second == "-")
        throw UsageError { "standard input and standard output cannot both be used here" };
    const int jobs = (int) numberOption (cl, "--jobs", 1, 1024, defaultJobs());
    return makeProfile (paths, out->second, jobs, cl.has ("--force"), cl.quiet());
}

// Each command's help says what -q and -v do for it; they may also come before the command.
const OptionSpec quietOption { "--quiet", "-q", {}, "print nothing but errors and warnings" };
const OptionSpec analyseQuietOption { "--quiet", "-q", {}, "one summary line per file, as for a batch, and no count" };
const OptionSpec analyseVerboseOption { "--verbose",
                                        "-v",
                                        {},
                                        "more detail: the format and tags; every analysis for each file of a "
                                        "batch (and in --jsonl)" };
const OptionSpec renderVerboseOption { "--verbose",
                                       "-v",
                                       {},
                                       "name the output's format, depth, dither, rate and channels" };
const OptionSpec targetSpec { "--target",
                              {},
                              "T",
                              "what the suggestions are for: mix, bass, kick or drums "
                              "(default mix)" };
const OptionSpec referenceSpec { "--reference",
                                 {},
                                 "FILE",
                                 "judge against a reference: a profile (see 'profile') or an audio file, measured "
                                 "first; reports give the distances from it in dB" };
const OptionSpec forceSpec { "--force", {}, {}, "replace OUT if it exists (never the input itself)" };
const OptionSpec widthSpec { "--width", {}, "W", "the picture's width in pixels, 640 to 7680 (default 1600)" };
const OptionSpec heightSpec { "--height", {}, "H", "the picture's height in pixels, 360 to 4320 (default 900)" };
const OptionSpec fromSpec { "--from",
                            {},
                            "T",
                            "work on the file from T on: seconds (75.5) or minutes and seconds "
                            "(1:15.5) (default: its start)" };
const OptionSpec toSpec { "--to",
                          {},
                          "T",
                          "work on the file up to T (default: its end); analyses, verdict, loudness "
                          "and output then cover only --from to --to" };

juce::String formatHelp (const char* fallback)
{
    return "one of " + formatNames() + " (default: from OUT's ending; " + fallback + ")";
}

const OptionSpec bitsSpec { "--bits",
                            {},
                            "B",
                            "16, 24 or 32f (default: the input's depth where the format holds "
                            "it, else 24; 32f for a lossy input where the format holds float); going "
                            "down to 16 bits adds TPDF dither. Lossy formats (ogg, opus, mp3) take none" };
const OptionSpec demoBitsSpec { "--bits",
                                {},
                                "B",
                                "16, 24 or 32f (default 24); 16 bits adds TPDF dither. Lossy formats "
                                "(ogg, opus, mp3) take none" };

std::vector<OptionSpec> renderOptions()
{
    static const std::map<juce::String, juce::String> what {
        { "mud", "cut of the low-mid build-up around 250 Hz" },
        { "tightness", "low shelf that tightens the sub" },
        { "focus", "narrows the mud cut (its Q)" },
        { "mix", "share of the processed signal" },
        { "outputGain", "gain after the chain" },
    };
    std::vector<OptionSpec> options;
    for (const auto& info : Velmora::paramSpecs())
    {
        const juce::String unit = info.unit;
        options.push_back ({ optionName (info.id),
                             {},
                             unit == "%" ? "P" : "DB",
                             what.at (info.id) + ", " + rangeText (info.minimum, info.maximum) + " " + unit
                                 + " (default " + juce::String (info.defaultValue) + ")" });
    }
    options.push_back (targetSpec);
    options.push_back ({ "--apply-suggestion",
                         {},
                         {},
                         "analyse IN first and apply the suggestion of its verdict as the plug-in's Apply does "
                         "(sets mud, tightness, focus and mix: give none of them with it)" });
    options.push_back ({ "--at",
                         {},
                         "T",
                         "with --apply-suggestion: keep the settings given until T (seconds or m:ss, a time "
                         "of IN), then apply the suggestion there as pressing Apply during playback does" });
    options.push_back (fromSpec);
    options.push_back (toSpec);
    options.push_back ({ "--format", {}, "F", formatHelp ("wav for '-'") });
    options.push_back (bitsSpec);
    options.push_back (forceSpec);
    options.push_back (referenceSpec);
    options.push_back (quietOption);
    options.push_back (renderVerboseOption);
    return options;
}

const std::vector<Command>& commands()
{
    static const std::vector<Command> table {
        { "analyse",
          "FILE... [--files-from LIST] [--target T] [--json | --jsonl | --csv] [--db FILE] [-j N] [-q | -v]\n"
          "                      [--from T] [--to T] [--plot OUT.png [--width W] [--height H] [--force]]\n"
          "                      [--reference FILE]",
          "diagnose the low end and measure loudness, as the plug-in's editor would",
          "Plays each FILE through the plug-in's processor as its open editor would and prints every\n"
          "analysis, the timeline; then the verdict: the whole file analysed as one window, with how\n"
          "many analyses agree with it; and the file's loudness (EBU R 128: integrated, range, true\n"
          "peak), sample peak and DC offset. --from and --to restrict all of it to a section.\n"
          "With several files: one summary line per file and a count.\n"
          "Files run in parallel, the output stays in the order given; a file that cannot be read is\n"
          "reported and the others go on (exit status 1 at the end).",
          { { "--files-from",
              {},
              "LIST",
              "also analyse the files named in LIST, one path a line ('-': standard input)" },
            targetSpec,
            { "--json", {}, {}, "one JSON document for the run (every field is described in the README)" },
            { "--jsonl",
              {},
              {},
              "one JSON object per file and line (JSON Lines), each naming its tool, version and "
              "target; -v adds every analysis" },
            { "--csv", {}, {}, "one CSV row per file under a header row" },
            { "--db",
              {},
              "FILE",
              "record each file in the SQLite catalogue FILE as it completes; files catalogued unchanged "
              "are skipped (their stored rows still go to --csv/--jsonl)" },
            fromSpec,
            toSpec,
            { "--jobs", "-j", "N",
              "files analysed at once, 1 to 1024 (default: the number of cores, here " + juce::String (defaultJobs())
                  + ")" },
            { "--plot", {}, "OUT.png", "also draw the file's timeline picture, as 'plot' does (one FILE only)" },
            widthSpec,
            heightSpec,
            { "--force", {}, {}, "replace the --plot picture if it exists" },
            referenceSpec,
            analyseQuietOption,
            analyseVerboseOption },
          runAnalyse },
        { "render",
          "IN OUT [--mud P] [--tightness P] [--focus P] [--mix P] [--output-gain DB]\n"
          "                      [--target T] [--apply-suggestion [--at T]] [--from T] [--to T]\n"
          "                      [--format F] [--bits B] [--force] [--reference FILE] [-q | -v]",
          "process a file with the plug-in's filter chain",
          "Processes IN with the plug-in's chain at the settings given (or the suggestion of the\n"
          "verdict on the whole file, with --apply-suggestion) from its first sample and writes OUT\n"
          "with IN's rate, channels, tags and broadcast extension. At the default settings OUT holds\n"
          "IN's samples unchanged. With --at the suggestion takes over at that moment, with the\n"
          "plug-in's own transition. --from and --to render (and analyse) only that section.\n"
          "Integer output that would go past full scale is clipped and the clipping reported.",
          renderOptions(), runRender },
        { "snapshot",
          "FILE OUT.png [--target T] [--from T] [--to T] [--scale S] [--force] [--reference FILE] [-q]",
          "picture of the plug-in's editor after playing a file",
          "Plays FILE (or its section) as 'analyse' does and saves the editor window as it then\n"
          "looks, showing the verdict (880 x 560 at scale 1).",
          { targetSpec,
            fromSpec,
            toSpec,
            { "--scale", {}, "S", "the editor's scale, 0.75 to 2 (default 1): 2 gives 1760 x 1120" },
            forceSpec,
            referenceSpec,
            quietOption },
          runSnapshot },
        { "plot",
          "FILE OUT.png [--target T] [--from T] [--to T] [--width W] [--height H] [--force]\n"
          "                      [--reference FILE] [-q]",
          "picture of a file's low end over time",
          "Plays FILE as 'analyse' does and draws, in the editor's colours: the band levels of every\n"
          "analysis window over time, each window's diagnosis as a coloured span, the verdict over\n"
          "the whole file with how many windows agree with it, and the file's long-term spectrum\n"
          "(20 Hz to 1 kHz) with the response of the suggested correction on its own dB scale.\n"
          "A file too short for a verdict is drawn without one, with a warning.",
          { targetSpec, fromSpec, toSpec, widthSpec, heightSpec, forceSpec, referenceSpec, quietOption },
          runPlot },
        { "profile",
          "FILE... -o OUT.json [--files-from LIST] [-j N] [--force] [-q]",
          "measure music you trust into a reference profile",
          "Measures every analysis window with signal in each FILE, with the plug-in's own capture,\n"
          "and writes a reference profile: how the sub and low-mid bands sit against the 400-800 Hz\n"
          "mid reference (median, 10th and 90th percentile of the windows and of the songs), the\n"
          "long-term spectrum from 20 Hz to 1 kHz, the loudness, and each file's name, length and\n"
          "number of windows. Several files pool their windows. Give the profile (or an audio file)\n"
          "to --reference of analyse, render, snapshot and plot. Nothing is written when a file\n"
          "cannot be read.",
          { { "--output", "-o", "OUT.json", "where the profile goes ('-': standard output)" },
            { "--files-from",
              {},
              "LIST",
              "also measure the files named in LIST, one path a line ('-': standard input)" },
            { "--jobs", "-j", "N",
              "files measured at once, 1 to 1024 (default: the number of cores, here " + juce::String (defaultJobs())
                  + ")" },
            { "--force", {}, {}, "replace OUT.json if it exists (never an input)" },
            quietOption },
          runProfile },
        { "demo",
          "OUT [--seconds S] [--format F] [--bits B] [--force] [-q]",
          "write a synthetic bass-heavy mix to try the others on",
          "Writes a bass-heavy stereo mix (48000 Hz, 24-bit unless told otherwise), the same every run.",
          { { "--seconds", {}, "S", "length, 1 to 600 s (default 8)" },
            { "--format", {}, "F", formatHelp ("wav for '-'") },
            demoBitsSpec,
            { "--force", {}, {}, "replace OUT if it exists" },
            quietOption },
          runDemo },
    };
    return table;
}

/** Options every command shares may come before the command's name, as in
    `-q analyse ...`: they are moved behind it, where the command's own parser judges them. */
juce::StringArray withGlobalOptionsAfterCommand (const juce::StringArray& given)
{
    juce::StringArray globals, rest = given;
    while (! rest.isEmpty())
    {
        const auto& a = rest[0];
        const bool flag = a == "-q" || a == "--quiet" || a == "-v" || a == "--verbose";
        const bool valueInline = (a.startsWith ("-j") && a.length() > 2) || a.startsWith ("--jobs=");
        const bool valueNext = a == "-j" || a == "--jobs";
        if (! flag && ! valueInline && ! valueNext)
            break;
        if (valueNext && rest.size() < 2)
            throw UsageError { "option --jobs needs a value" };
        const int taken = valueNext ? 2 : 1;
        for (int i = 0; i < taken; ++i)
            globals.add (rest[i]);
        rest.removeRange (0, taken);
    }
    if (globals.isEmpty() || rest.isEmpty())
        return rest;
    if (rest[0].startsWith ("-"))
        return rest; // --help, --version: they take no options
    juce::StringArray ordered { rest[0] };
    ordered.addArray (globals);
    ordered.addArray (rest, 1);
    return ordered;
}

int run (const juce::StringArray& given)
{
    if (given.isEmpty())
    {
        std::fputs (usageText().toRawUTF8(), stderr);
        return usageError;
    }

    try
    {
        const auto args = withGlobalOptionsAfterCommand (given);
        if (args.isEmpty())
            throw UsageError { "a command must follow the options (see '" + juce::String (programName) + " --help')" };

        if (args[0] == "--help" || args[0] == "-h" || args[0] == "help")
        {
            if (args.size() > 1 && args[0] == "help")
                std::fputs (commandHelp (requireCommand (args[1])).toRawUTF8(), stdout);
            else
                std::fputs (usageText().toRawUTF8(), stdout);
            return success;
        }

        if (args[0] == "--version" || args[0] == "-V")
        {
            printLine (stdout, juce::String (programName) + " " + VELMORA_VERSION_STRING);
            return success;
        }

        const auto& command = requireCommand (args[0]);
        for (int i = 1; i < args.size() && args[i] != "--"; ++i)
        {
            if (args[i] == "--help" || args[i] == "-h")
            {
                std::fputs (commandHelp (command).toRawUTF8(), stdout);
                return success;
            }
        }

        return command.run (parse (command, args));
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
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
