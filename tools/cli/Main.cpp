// velmora-tessaly-cli: analyses and renders audio files with the plug-in's own processor.

#include "AudioFiles.h"
#include "AudioFormats.h"
#include "DemoSignal.h"
#include "Json.h"
#include "OfflineSession.h"
#include "Progress.h"
#include "Report.h"
#include "ui/PluginEditor.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <set>

namespace
{
using namespace VelmoraCli;

// Command-line front end that checks its arguments against a table of commands, then runs the
// chosen command on audio files through the plug-in's processor. parse() turns the arguments into
// a CommandLine, checking each option against that command's OptionSpec list, and run() dispatches
// to the command's run function. Bad usage is thrown as UsageError and ends with status 2. A file
// that cannot be read or written is reported on stderr and gives status 1. analyse prints text or
// JSON reports, render and demo write audio through a temporary file that is read back before it
// is committed, and snapshot saves the editor as a PNG.
constexpr const char* programName = "velmora-tessaly-cli";

// These values are the exit statuses that usageText() lists, so the two must change together.
enum ExitCode
{
    success = 0,
    inputError = 1,
    usageError = 2
};

// Thrown by parse() and by the option and argument checks, and caught only in run(), which prints
// the message and returns usageError.
struct UsageError
{
    juce::String message;
};

// Flushes after every line, so each line appears at once rather than waiting for a later write to
// the same stream.
void printLine (FILE* stream, const juce::String& text)
{
    std::fputs ((text + "\n").toRawUTF8(), stream);
    std::fflush (stream);
}

void reportError (const juce::String& subject, const juce::String& message)
{
    printLine (stderr, juce::String (programName) + ": " + subject + ": " + message);
}

//==============================================================================
struct OptionSpec
{
    juce::String name;
    bool takesValue;
};

// Options that take a value are stored in values and the rest in flags, so has() checks both. A
// value option given twice keeps its last value, and a flag given twice is stored once.
struct CommandLine
{
    juce::String command;
    juce::StringArray positional;
    std::map<juce::String, juce::String> values;
    std::set<juce::String> flags;

    bool has (const juce::String& name) const { return flags.count (name) > 0 || values.count (name) > 0; }
};

// options is the complete list that parse() accepts for this command. run returns the process's
// exit status.
struct Command
{
    const char* name;
    const char* usage; // what follows the program's name, continuation lines indented
    std::vector<OptionSpec> options;
    int (*run) (const CommandLine&);
};

// Declared ahead because parse() and usageText() use the table, while the table itself points at
// run functions defined further down.
const std::vector<Command>& commands();

/** --mud for "mud", --output-gain for "outputGain": the host's ids, spelt for a shell. */
juce::String optionName (const juce::ParameterID& id)
{
    // Each capital becomes a hyphen followed by its lower-case letter and every other character is
    // copied, so "aBC" gives "--a-b-c".
    juce::String name = "--";
    for (const auto c : id.getParamID())
        name << (juce::CharacterFunctions::isUpperCase (c)
                     ? juce::String ("-") + juce::String::charToString (juce::CharacterFunctions::toLowerCase (c))
                     : juce::String::charToString (c));
    return name;
}

juce::String rangeText (float minimum, float maximum)
{
    return juce::String (minimum) + " to " + juce::String (maximum);
}

/** The span covered by the parameters in `unit`, for the help text. */
juce::String rangeOfUnit (const juce::String& unit)
{
    // Starting at the opposite extremes lets the first matching parameter set both bounds. If no
    // parameter has the unit, the text shows these extremes the wrong way round.
    auto minimum = std::numeric_limits<float>::max(), maximum = std::numeric_limits<float>::lowest();
    for (const auto& info : Velmora::parameterTable())
    {
        if (unit == info.unit)
        {
            minimum = juce::jmin (minimum, info.minimum);
            maximum = juce::jmax (maximum, info.maximum);
        }
    }
    return rangeText (minimum, maximum);
}

juce::String usageText()
{
    // The usage lines come from the command table, so a command added there shows up here without
    // other changes.
    juce::String s = "Usage:\n";
    for (const auto& c : commands())
        s << "  " << programName << " " << c.name << " " << c.usage << "\n";

    s << "\n"
      << "Files: WAV, AIFF, FLAC or Ogg Vorbis in; WAV, AIFF or FLAC out (by the name's ending).\n"
      << "Mono or stereo, " << rangeText ((float) minSampleRate, (float) maxSampleRate) << " Hz. Percentages are "
      << rangeOfUnit ("%") << ", the output gain " << rangeOfUnit ("dB") << " dB.\n"
      << "Exit status: 0 done, 1 a file could not be processed, 2 wrong usage.\n";
    return s;
}

const Command* findCommand (const juce::String& name)
{
    for (const auto& c : commands())
        if (name == c.name)
            return &c;
    return nullptr;
}

// The caller guarantees that args is non-empty and that args[0] is the command word. "analyze" is
// accepted as a second spelling of "analyse".
CommandLine parse (const juce::StringArray& args)
{
    CommandLine cl;
    cl.command = args[0] == "analyze" ? juce::String ("analyse") : args[0];

    const auto* command = findCommand (cl.command);
    if (command == nullptr)
    {
        juce::StringArray names;
        for (const auto& c : commands())
            names.add (c.name);
        throw UsageError { "unknown command '" + args[0] + "' (commands: " + names.joinIntoString (", ") + ")" };
    }
    const auto& specs = command->options;

    // After a bare "--", every argument counts as positional, so a file whose name starts with "-"
    // can still be given.
    bool optionsEnded = false;
    for (int i = 1; i < args.size(); ++i)
    {
        auto arg = args[i];
        // A lone "-" and anything not starting with "-" count as positional. An unattached "-3" is
        // read as an unknown option.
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
        // Only long options accept "=value", and the split is made at the first '='. For example,
        // "--mix=50" gives the name "--mix" and the value "50".
        if (arg.startsWith ("--") && arg.containsChar ('='))
        {
            name = arg.upToFirstOccurrenceOf ("=", false, false);
            value = arg.fromFirstOccurrenceOf ("=", false, false);
            hasInlineValue = true;
        }

        const auto* option = [&]() -> const OptionSpec*
        {
            for (const auto& s : specs)
                if (name == s.name)
                    return &s;
            return nullptr;
        }();

        // An option that belongs to a different command gets its own message, so the user is not
        // told that a real option does not exist.
        if (option == nullptr)
        {
            for (const auto& other : commands())
                for (const auto& s : other.options)
                    if (name == s.name)
                        throw UsageError { "option " + name + " does not apply to " + cl.command };
            throw UsageError { "unknown option '" + name + "'" };
        }

        // A flag written with "=", such as "--force=1", is rejected rather than having its value
        // ignored.
        if (! option->takesValue)
        {
            if (hasInlineValue)
                throw UsageError { "option " + name + " takes no value" };
            cl.flags.insert (name);
            continue;
        }

        // The next argument is taken as the value even if it starts with "-". That lets
        // "--output-gain -6" work.
        if (! hasInlineValue)
        {
            if (i + 1 >= args.size())
                throw UsageError { "option " + name + " needs a value" };
            value = args[++i];
        }
        // Assigning overwrites any earlier value, so the last occurrence of an option wins.
        cl.values[name] = value;
    }
    return cl;
}

// An option that is absent returns fallback without checking it against the range. Otherwise the
// whole trimmed text must parse as a finite number, and then it must lie within [minimum, maximum]
// inclusive. For example, "--scale 3" against 0.75 to 2 fails the range check, and "50%" fails
// because the '%' is left unparsed.
float numberOption (const CommandLine& cl, const juce::String& name, float minimum, float maximum, float fallback)
{
    const auto it = cl.values.find (name);
    if (it == cl.values.end())
        return fallback;

    const auto range = rangeText (minimum, maximum);
    const auto text = it->second.trim();
    const char* begin = text.toRawUTF8();
    char* end = nullptr;
    // errno is cleared first so that ERANGE can only come from this strtod call.
    errno = 0;
    const double v = std::strtod (begin, &end);
    if (text.isEmpty() || end == begin || *end != 0 || errno == ERANGE || ! std::isfinite (v))
        throw UsageError { name + " must be a number from " + range + " (got '" + it->second + "')" };
    if (v < minimum || v > maximum)
        throw UsageError { name + " must be " + range + " (got " + text + ")" };
    return (float) v;
}

Velmora::TargetMode targetOption (const CommandLine& cl)
{
    const auto it = cl.values.find ("--target");
    if (it == cl.values.end())
        return Velmora::TargetMode::MixBus;

    // The lookup is case-sensitive, so "Mix" is rejected. The position found in targetNames() is
    // cast straight to TargetMode, so the two orders must stay in step.
    const int index = targetNames().indexOf (it->second);
    if (index < 0)
        throw UsageError { "--target must be mix, bass, kick or drums (got '" + it->second + "')" };
    return (Velmora::TargetMode) index;
}

void requirePositional (const CommandLine& cl, int count, const char* what)
{
    // The count must match exactly, so extra files are an error rather than being ignored.
    if (cl.positional.size() != count)
        throw UsageError { cl.command + " needs " + what + " (" + juce::String (cl.positional.size()) + " given)" };
}

juce::File fileArgument (const juce::String& arg)
{
    // Relative arguments are resolved against the current working directory.
    return juce::File::getCurrentWorkingDirectory().getChildFile (arg);
}

// These entries are lower case, and requireExtension() lowercases the file's extension before
// comparing, so "OUT.WAV" is accepted.
const juce::StringArray writableExtensions { ".wav", ".aif", ".aiff", ".flac" };

void requireExtension (const juce::String& arg, const juce::StringArray& extensions, const juce::String& what)
{
    const auto ext = fileArgument (arg).getFileExtension().toLowerCase();
    if (! extensions.contains (ext))
        throw UsageError { arg + ": " + what + " must end in " + extensions.joinIntoString (", ") };
}

/** Runs a pass over a file with a progress bar labelled with the file's name. */
template <typename Pass>
bool withProgress (const juce::String& verb, const juce::String& name, juce::AudioFormatReader& reader, Pass&& pass)
{
    // The label shows only the file's name, not its directory. The bar's total comes from the
    // reader's length and sample rate.
    ProgressBar bar (verb + " " + juce::File::createFileWithoutCheckingPath (name).getFileName(),
                     reader.lengthInSamples, reader.sampleRate);
    // The pass receives a callback that forwards the count of samples done to the bar. finish()
    // runs whether the pass succeeded or not.
    const bool ok = pass ([&bar] (juce::int64 done) { bar.update (done); });
    bar.finish();
    return ok;
}

//==============================================================================
int runAnalyse (const CommandLine& cl)
{
    // Every file is processed even after one fails. Errors go to stderr in both text and JSON
    // mode.
    if (cl.positional.isEmpty())
        throw UsageError { "analyse needs at least one FILE" };

    const auto target = targetOption (cl);
    const bool json = cl.has ("--json");

    juce::AudioFormatManager formats;
    registerFormats (formats);

    std::vector<FileReport> reports;
    int failures = 0;
    // Used only in text mode, to put a blank line between one file's block and the next.
    bool first = true;

    for (const auto& arg : cl.positional)
    {
        FileReport report;
        report.path = arg;

        auto opened = openInput (formats, fileArgument (arg));
        if (opened.reader != nullptr)
        {
            auto& reader = *opened.reader;
            report.sampleRate = reader.sampleRate;
            report.channels = (int) reader.numChannels;
            report.lengthInSamples = reader.lengthInSamples;
            report.bitDepth = describeBitDepth (reader);

            // A new session for each file means each file starts with fresh engine state, prepared
            // at that file's own sample rate.
            OfflineSession session (reader.sampleRate);
            session.setTarget (target);
            const bool ok =
                withProgress ("analysing", arg, reader,
                              [&] (const ProgressCallback& p) { return session.analyse (reader, report.analyses, p); });
            if (! ok)
                report.error = "could not be read to the end";
        }
        else
        {
            report.error = opened.error;
        }

        // A failed file prints nothing on stdout in text mode.
        if (report.error.isNotEmpty())
        {
            reportError (report.path, report.error);
            ++failures;
        }
        else if (! json)
        {
            if (! first)
                std::fputs ("\n", stdout);
            std::fputs ((formatText (report)).toRawUTF8(), stdout);
            std::fflush (stdout);
            first = false;
        }

        // Failed files are kept too, so that the JSON lists them with their error.
        if (json)
            reports.push_back (std::move (report));
    }

    // JSON is written once, after all files, as a single document. Text mode, by contrast, prints
    // each file as soon as it is done.
    if (json)
    {
        JsonWriter w;
        w.beginObject();
        w.member ("command", "analyse");
        w.member ("target", targetNames()[(int) target]);
        w.key ("files");
        w.beginArray();
        for (const auto& r : reports)
            writeJson (w, r);
        w.endArray();
        w.endObject();
        std::fputs (w.text().toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    // One failed file is enough to make the exit status 1, even though the other reports were
    // printed.
    return failures > 0 ? inputError : success;
}

//==============================================================================
/** Opens the input and checks the output path; reports and returns null on failure. */
std::unique_ptr<juce::AudioFormatReader> openForWriting (juce::AudioFormatManager& formats, const juce::String& inArg,
                                                         const juce::String& outArg, bool force)
{
    // The input is opened before the output path is checked. checkOutputPath also receives the
    // input file.
    auto opened = openInput (formats, fileArgument (inArg));
    if (opened.reader == nullptr)
    {
        reportError (inArg, opened.error);
        return nullptr;
    }

    const auto problem = checkOutputPath (fileArgument (inArg), fileArgument (outArg), force);
    if (problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return nullptr;
    }
    return std::move (opened.reader);
}

/** Writes audio through a temporary file; `fill` writes the blocks. */
template <typename Fill>
bool writeAudio (juce::AudioFormatManager& formats, const juce::String& outArg, double sampleRate, int channels,
                 int bits, juce::int64 expectedLength, Fill&& fill)
{
    // The jasserts only act in debug builds. Callers restrict the extension with
    // requireExtension() and make sure the bit depth is offered before calling this.
    const auto out = fileArgument (outArg);
    auto* format = formats.findFormatForFileExtension (out.getFileExtension());
    jassert (format != nullptr);

    jassert (format->getPossibleBitDepths().contains (bits));

    AtomicOutput output (out);
    {
        auto stream = std::make_unique<juce::FileOutputStream> (output.temporaryFile());
        if (stream->failedToOpen())
        {
            reportError (outArg, "cannot be written (" + stream->getStatus().getErrorMessage() + ")");
            return false;
        }

        // The raw pointer is still needed for the flush and the status check after ownership
        // passes to the writer.
        auto* streamPtr = stream.get();
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format->createWriterFor (streamPtr, sampleRate, (unsigned int) channels, bits, {}, 0));
        if (writer == nullptr)
        {
            reportError (outArg, "cannot be written in this format");
            return false;
        }
        // Ownership is released only once a writer exists. If createWriterFor fails, the
        // unique_ptr still deletes the stream.
        stream.release(); // the writer owns it now

        // fill reports its own errors, so nothing more is printed here.
        if (! fill (*writer))
            return false;

        // Flushing before the status check makes buffered write errors show up in getStatus().
        streamPtr->flush();
        if (streamPtr->getStatus().failed())
        {
            reportError (outArg, "writing failed (" + streamPtr->getStatus().getErrorMessage() + ")");
            return false;
        }
    }

    // Read the result back: a full disk can leave a file that is short but well-formed.
    std::unique_ptr<juce::AudioFormatReader> check (formats.createReaderFor (output.temporaryFile()));
    // The file fails this check if it cannot be reopened, if its length differs from the expected
    // sample count, or if checkCompressedStream returns a non-empty message.
    if (check == nullptr || check->lengthInSamples != expectedLength
        || checkCompressedStream (*check, output.temporaryFile()).isNotEmpty())
    {
        reportError (outArg, "writing failed (the written file is incomplete)");
        return false;
    }

    // The committed move is the last step, so the output name appears only after the temporary
    // file passed the read-back.
    if (! output.commit())
    {
        reportError (outArg, "could not be moved into place");
        return false;
    }
    return true;
}

int runRender (const CommandLine& cl)
{
    // All argument checks come before any file is opened, so usage mistakes give status 2 and no
    // file is touched.
    requirePositional (cl, 2, "IN and OUT");
    const auto inArg = cl.positional[0];
    const auto outArg = cl.positional[1];
    requireExtension (outArg, writableExtensions, "OUT");

    const auto target = targetOption (cl);
    const bool apply = cl.has ("--apply-suggestion");
    // Every parameter option is validated here, before any file is opened. The fallback of 0 is
    // never used, because only options that are present are read.
    std::vector<std::pair<const juce::ParameterID*, float>> chosen;
    for (const auto& info : Velmora::parameterTable())
    {
        const auto option = optionName (info.id);
        if (cl.values.count (option) > 0)
            chosen.push_back ({ &info.id, numberOption (cl, option, info.minimum, info.maximum, 0.0f) });
    }

    juce::AudioFormatManager formats;
    registerFormats (formats);

    auto reader = openForWriting (formats, inArg, outArg, cl.has ("--force"));
    if (reader == nullptr)
        return inputError;

    // The output keeps the input's bit depth, so the format must offer it (AIFF has no float,
    // FLAC only 16 and 24 bits). Decoded Ogg Vorbis has no bit depth of its own.
    const int bits = isLossy (*reader) ? 24 : (int) reader->bitsPerSample;
    auto* outFormat = formats.findFormatForFileExtension (fileArgument (outArg).getFileExtension());
    // outArg's extension has already been restricted to writableExtensions by requireExtension().
    if (! outFormat->getPossibleBitDepths().contains (bits))
    {
        reportError (outArg, describeBitDepth (*reader) + " audio cannot be written as " + outFormat->getFormatName()
                                 + "; choose a .wav output");
        return inputError;
    }

    OfflineSession session (reader->sampleRate);
    session.setTarget (target);
    // The settings are made before any playback, and play() prepares the processor from them, so
    // the whole file is processed with them.
    for (const auto& [id, value] : chosen)
        session.setParameter (*id, value);

    if (apply)
    {
        std::vector<AnalysisRecord> analyses;
        const bool ok =
            withProgress ("analysing", inArg, *reader,
                          [&] (const ProgressCallback& p) { return session.analyse (*reader, analyses, p); });
        // A read that succeeds but yields no analyses means the file was too short.
        if (! ok || analyses.empty())
        {
            reportError (inArg,
                         ok ? "is too short to analyse (needs at least 512 samples)" : "could not be read to the end");
            return inputError;
        }

        // The stored result, which Apply uses, is the verdict's.
        const auto& r = verdictOf (analyses)->result;
        // Applied before writeAudio, so the render that follows uses the applied settings from its
        // first sample.
        const auto appliedText = session.applySuggestion();
        juce::String s;
        s << "Suggestion   " << r.title << " (" << r.confidenceText << "), target " << targetDisplayName (target)
          << "\n";
        s << "Applied      " << appliedText << "\n";
        s << "Settings     mud " << juce::String (r.suggestedMud, 1) << " %, tightness "
          << juce::String (r.suggestedTightness, 1) << " %, focus " << juce::String (r.suggestedFocus, 1) << " %, mix "
          << juce::String (r.suggestedMix, 1) << " %\n";
        if (r.hasResonance)
            s << "Resonance    cut " << juce::String (r.resonanceGainDb, 1) << " dB at "
              << juce::String (r.resonanceHz, 1) << " Hz, Q " << juce::String (r.resonanceQ, 2) << "\n";
        std::fputs (s.toRawUTF8(), stdout);
        std::fflush (stdout);
    }

    // The input's length is passed as the expected length, so the read-back fails unless the
    // render produced exactly that many samples.
    const bool written = writeAudio (
        formats, outArg, reader->sampleRate, (int) reader->numChannels, bits, reader->lengthInSamples,
        [&] (juce::AudioFormatWriter& writer)
        {
            // A mono file was fed as two equal channels; the writer keeps channel 0.
            BlockWriter out (writer);
            // Returning false from the sink stops playback.
            const auto sink = [&out] (const juce::AudioBuffer<float>& b, int n) { return out.write (b, n); };
            const bool ok =
                withProgress ("rendering", inArg, *reader,
                              [&] (const ProgressCallback& p) { return session.render (*reader, sink, p); });
            if (! ok)
                reportError (inArg, "could not be processed to the end");
            return ok;
        });
    if (! written)
        return inputError;

    // Printed only after the file has been committed.
    printLine (stdout, "Rendered     " + outArg);
    return success;
}

//==============================================================================
int runSnapshot (const CommandLine& cl)
{
    requirePositional (cl, 2, "FILE and OUT.png");
    const auto inArg = cl.positional[0];
    const auto outArg = cl.positional[1];
    // Only ".png" is accepted as the output extension.
    requireExtension (outArg, { ".png" }, "OUT");
    const auto target = targetOption (cl);
    // The scale must lie between 0.75 and 2, and defaults to 1.
    const auto scale = numberOption (cl, "--scale", 0.75f, 2.0f, 1.0f);

    juce::AudioFormatManager formats;
    registerFormats (formats);

    auto reader = openForWriting (formats, inArg, outArg, cl.has ("--force"));
    if (reader == nullptr)
        return inputError;

    OfflineSession session (reader->sampleRate);
    session.setTarget (target);
    // Turned on before analysing, so the spectra exist when the editor is drawn.
    session.followSpectra();
    std::vector<AnalysisRecord> analyses;
    if (! withProgress ("analysing", inArg, *reader,
                        [&] (const ProgressCallback& p) { return session.analyse (*reader, analyses, p); }))
    {
        reportError (inArg, "could not be read to the end");
        return inputError;
    }

    // The editor lives only for the snapshot and is destroyed before the image is written.
    juce::Image image;
    {
        // No analysis ran after the verdict, so the processor still holds its result.
        VelmoraEditor editor (session.processor);
        editor.setEditorScale (scale);
        editor.showLatest();
        // The size comes from the editor's bounds after the scale is applied. The third argument,
        // 1.0f, is the snapshot's own scale factor.
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    AtomicOutput output (fileArgument (outArg));
    {
        juce::FileOutputStream stream (output.temporaryFile());
        juce::PNGImageFormat png;
        if (stream.failedToOpen() || ! png.writeImageToStream (image, stream)
            || (stream.flush(), stream.getStatus().failed()))
        {
            reportError (outArg, "cannot be written (" + stream.getStatus().getErrorMessage() + ")");
            return inputError;
        }
    }
    if (! output.commit())
    {
        reportError (outArg, "could not be moved into place");
        return inputError;
    }

    juce::String line = "Saved        " + outArg + " (" + juce::String (image.getWidth()) + " x "
                      + juce::String (image.getHeight()) + ")";
    // The verdict is null when the file produced no analysis, and then the line omits "showing".
    if (const auto* verdict = verdictOf (analyses))
        line << ", showing: " << verdict->result.title;
    printLine (stdout, line);
    return success;
}

//==============================================================================
int runDemo (const CommandLine& cl)
{
    requirePositional (cl, 1, "OUT.wav");
    const auto outArg = cl.positional[0];
    requireExtension (outArg, writableExtensions, "OUT");
    // seconds must lie between 1 and 600, defaulting to 8. At 48000 Hz, 8 seconds is 384000
    // samples per channel.
    const double seconds = numberOption (cl, "--seconds", 1.0f, 600.0f, 8.0f);

    // An empty File is passed because the demo has no input.
    const auto problem = checkOutputPath ({}, fileArgument (outArg), cl.has ("--force"));
    if (problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return inputError;
    }

    constexpr double rate = 48000.0;
    const auto signal = makeDemoSignal (rate, seconds);

    juce::AudioFormatManager formats;
    registerFormats (formats);
    // 24 bits is offered by all three writable formats, according to the note in runRender, so no
    // bit-depth check is needed here.
    if (! writeAudio (formats, outArg, rate, 2, 24, signal.getNumSamples(),
                      [&] (juce::AudioFormatWriter& writer)
                      { return BlockWriter (writer).write (signal, signal.getNumSamples()); }))
        return inputError;

    printLine (stdout, "Wrote        " + outArg + " (48000 Hz, stereo, 24-bit, " + juce::String (seconds, 2) + " s)");
    return success;
}

//==============================================================================
std::vector<OptionSpec> renderOptions()
{
    // There is one value option per parameter, named by optionName(), so render's options follow
    // the parameter table.
    std::vector<OptionSpec> options;
    for (const auto& info : Velmora::parameterTable())
        options.push_back ({ optionName (info.id), true });
    options.insert (options.end(), { { "--target", true }, { "--apply-suggestion", false }, { "--force", false } });
    return options;
}

const std::vector<Command>& commands()
{
    // Built once on the first call. Its order is the order used in the help text and in the list
    // of commands given for an unknown command.
    static const std::vector<Command> table {
        { "analyse",
          "FILE... [--target mix|bass|kick|drums] [--json]",
          { { "--target", true }, { "--json", false } },
          runAnalyse },
        { "render",
          "IN OUT [--mud P] [--tightness P] [--focus P] [--mix P]\n"
          "                      [--output-gain DB] [--target T] [--apply-suggestion] [--force]",
          renderOptions(), runRender },
        { "snapshot",
          "FILE OUT.png [--target T] [--scale S] [--force]",
          { { "--target", true }, { "--scale", true }, { "--force", false } },
          runSnapshot },
        { "demo", "OUT.wav [--seconds S] [--force]", { { "--seconds", true }, { "--force", false } }, runDemo },
    };
    return table;
}

// With no arguments, usage goes to stderr with status 2. "--help" or "-h" anywhere prints usage to
// stdout with status 0, even when it follows a command or "--".
int run (const juce::StringArray& args)
{
    if (args.isEmpty())
    {
        std::fputs (usageText().toRawUTF8(), stderr);
        return usageError;
    }

    if (args.contains ("--help") || args.contains ("-h") || args[0] == "help")
    {
        std::fputs (usageText().toRawUTF8(), stdout);
        return success;
    }

    // "--version" is recognised only as the first argument.
    if (args[0] == "--version")
    {
        printLine (stdout, juce::String (programName) + " " + JucePlugin_VersionString);
        return success;
    }

    try
    {
        const auto cl = parse (args);
        // The result of findCommand is never null here, because parse() has already thrown for any
        // unknown command.
        return findCommand (cl.command)->run (cl);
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
    // The processor's parameter tree and the editor need JUCE's message manager.
    juce::ScopedJuceInitialiser_GUI juceRuntime;

    // argv[0], the program's own path, is skipped, and every argument is decoded as UTF-8.
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    return run (args);
}
