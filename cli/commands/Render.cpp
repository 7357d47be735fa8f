/*
 * Implements the render command. runRender first raises usage errors for the format, the bits and
 * --at against the section. It then checks the output path, the reference and the input's rate,
 * and sets up an OfflineSession from the parameters given. With --apply-suggestion it analyses the
 * section, rewinds the reader and reports the suggestion before the render pass. The render pass
 * feeds an AudioWriter whose encoding, dither and metadata follow from the input. Length is
 * checked against the header's promised length before any pass and against the frames actually
 * read after each pass, since a stream's length shows only then.
 */
#include "Render.h"

#include "OfflineSession.h"
#include "OutputFormatPolicy.h"
#include "Reading.h"
#include "Report.h"
#include "Writing.h"

#include <cmath>
#include <map>

namespace VelmoraCli
{
// Each uppercase letter becomes a hyphen and its lowercase, and other characters are copied, so
// "outputGain" gives "--output-gain" and "mud" gives "--mud".
juce::String optionName (const char* parameterId)
{
    juce::String name = "--";
    for (const auto c : juce::String (parameterId))
        name << (juce::CharacterFunctions::isUpperCase (c)
                     ? juce::String ("-") + juce::String::charToString (juce::CharacterFunctions::toLowerCase (c))
                     : juce::String::charToString (c));
    return name;
}

CLI::App& declareRender (CommandLine& line, RenderOptions& o)
{
    auto& app =
        line.addCommand ({ "render",
                           "IN OUT [--mud P] [--tightness P] [--focus P] [--mix P] [--output-gain DB]\n"
                           "                      [--target T] [--apply-suggestion [--at T]] [--from T] [--to T]\n"
                           "                      [--format F] [--bits B] [--force] [--reference FILE] [-q | -v]",
                           "process a file with the plug-in's filter chain",
                           "Processes IN with the plug-in's chain at the settings given (or the suggestion of the\n"
                           "verdict on the whole file, with --apply-suggestion) from its first sample and writes OUT\n"
                           "with IN's rate, channels, tags and broadcast extension. At the default settings OUT holds\n"
                           "IN's samples unchanged. With --at the suggestion takes over at that moment, with the\n"
                           "plug-in's own transition. --from and --to render (and analyse) only that section.\n"
                           "Integer output that would go past full scale is clipped and the clipping reported." });
    addPositionals (app, o.files);

    // what.at throws for an id missing here, so every id paramSpecs lists needs an entry in this
    // map.
    static const std::map<juce::String, juce::String> what {
        { "mud", "cut of the low-mid build-up around 250 Hz" },
        { "tightness", "low shelf that tightens the sub" },
        { "focus", "narrows the mud cut (its Q)" },
        { "mix", "share of the processed signal" },
        { "outputGain", "gain after the chain" },
    };
    std::vector<CLI::Option*> appliedBySuggestion;
    // Each parameter gets one option, stored in the o.parameters slot of its Param index. A unit
    // of "%" shows the value name P and any other unit shows DB.
    for (const auto& info : Velmora::paramSpecs())
    {
        const juce::String unit = info.unit;
        auto* option = addNumber (app, optionName (info.id).toStdString(), o.parameters[(size_t) info.param],
                                  info.minimum, info.maximum, unit == "%" ? "P" : "DB",
                                  what.at (info.id) + ", " + rangeText (info.minimum, info.maximum) + " " + unit
                                      + " (default " + juce::String (info.defaultValue) + ")");
        // Output gain is left out of the exclusion, so it can still be given together with
        // --apply-suggestion.
        if (info.param != Velmora::Param::outputGain)
            appliedBySuggestion.push_back (option);
    }
    addTarget (app, o.target);
    auto* apply = addFlag (app, "--apply-suggestion", o.applySuggestion,
                           "analyse IN first and apply the suggestion of its verdict as the plug-in's Apply does "
                           "(sets mud, tightness, focus and mix: give none of them with it)");
    // Apply writes these four itself; a value given as well would be thrown away.
    for (auto* option : appliedBySuggestion)
        line.excludes (apply, option,
                       [&o]
                       {
                           // Runs only when an exclusion trips. It names every one of the four
                           // that was given, not just the one that clashed, e.g. "drop --mud and
                           // --mix".
                           juce::StringArray given;
                           for (const auto& info : Velmora::paramSpecs())
                               if (info.param != Velmora::Param::outputGain && o.parameters[(size_t) info.param])
                                   given.add (optionName (info.id));
                           return "--apply-suggestion sets mud, tightness, focus and mix itself; drop "
                                + given.joinIntoString (" and ") + ", or drop --apply-suggestion";
                       });
    // --at is a time of IN, not of the section; applySample converts it into a count from the
    // section's start.
    auto* at = addTime (app, "--at", o.at,
                        "with --apply-suggestion: keep the settings given until T (seconds or m:ss, a time of IN), "
                        "then apply the suggestion there as pressing Apply during playback does");
    // The parser refuses --at without --apply-suggestion, with this message.
    line.needs (at, apply,
                []
                { return juce::String ("--at says when to apply the suggestion; give --apply-suggestion with it"); });
    addSection (app, o.section);
    addFormat (app, o.format, "one of " + formatNames() + " (default: from OUT's ending; wav for '-')");
    addBits (app, o.bits,
             "16, 24 or 32f (default: the input's depth where the format holds it, else 24; 32f for a lossy input "
             "where the format holds float); going down to 16 bits adds TPDF dither. Lossy formats (ogg, opus, mp3) "
             "take none");
    addForce (app, o.force);
    addReference (app, o.reference);
    addVerbosity (line, app, o.quiet, quietWhenWriting, &o.verbose,
                  "name the output's format, depth, dither, rate and channels");
    return app;
}

int runRender (const RenderOptions& o)
{
    requireFiles (o.files, "render", { "IN", "OUT" });
    const auto inArg = o.files[0];
    const auto outArg = o.files[1];
    const auto& format = outputFormatFor (o.format, outArg);
    const auto requestedBits = bitsFor (o.bits, format);

    const auto target = o.target;
    const bool apply = o.applySuggestion;
    const auto section = o.section.range();
    const auto applyAt = o.at ? std::optional<double> (o.at->seconds) : std::nullopt;
    if (applyAt)
    {
        // Both checks use absolute times. With --from 10 and --to 20, --at 5 is refused, and so is
        // --at 20, because the section ends there.
        if (*applyAt < section.fromSeconds)
            throw UsageError { "--at must not come before --from (got " + o.at->text + " and " + o.section.from->text
                               + ")" };
        if (section.toSeconds && *applyAt >= *section.toSeconds)
            throw UsageError { "--at must come before --to (got " + o.at->text + " and " + o.section.to->text + ")" };
    }

    // Text goes to standard error when the audio goes to standard output.
    FILE* const text = outArg == "-" ? stderr : stdout;
    // The output path and the reference are checked before the input is opened, so a refused OUT
    // costs no read.
    if (! outputPathIsUsable (inArg, outArg, o.force))
        return inputError;
    std::shared_ptr<const Velmora::ReferenceProfile> reference;
    if (! loadReferenceOption (o.reference, reference))
        return inputError;

    AudioReader reader;
    // The input is opened directly rather than with openSection, because the length check here
    // must also cover --at.
    if (const auto problem = reader.open (inArg, apply); problem.isNotEmpty())
    {
        reportError (displayName (inArg), problem);
        return inputError;
    }

    // Nothing is resampled, so a rate the output format cannot hold stops the command before any
    // pass.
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
        // For --at 12.5 s at 48 kHz with --from 10 s: 600000 - 480000 = 120000 samples into the
        // section.
        return (juce::int64) std::llround (*applyAt * reader.sampleRate()) - section.startSample (reader.sampleRate());
    };
    // What keeps IN's length from holding the section and --at; empty when it does.
    const auto lengthProblem = [&] (juce::int64 length)
    {
        // Section problems come first; --at is only measured against a section that fits.
        if (const auto problem = section.problemWith (length, reader.sampleRate()); problem.isNotEmpty())
            return problem;
        // Without --to, the section runs to the length being checked.
        const auto sectionLength =
            section.endSample (reader.sampleRate()).value_or (length) - section.startSample (reader.sampleRate());
        // A 30 s input at 48 kHz (1440000 samples) with --at 31 s gives 1488000, which is not
        // below the section's length, so it is reported as past the end.
        if (applyAt && *applySample() >= sectionLength)
            return "--at " + timeText (*applyAt) + " is past its end (it lasts "
                 + timeText ((double) length / reader.sampleRate()) + ")";
        return juce::String();
    };
    // Only a length the header promises can be checked now; a stream without one is checked after
    // its pass.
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
    // Applying always counts as a change. A given parameter counts only when it differs from its
    // default, so repeating a default keeps dither off for an unchanged pass.
    bool audioChanged = apply;
    for (const auto& info : Velmora::paramSpecs())
    {
        if (const auto& given = o.parameters[(size_t) info.param])
        {
            const auto value = (float) *given;
            session.setParameter (info.param, value);
            audioChanged = audioChanged || ! juce::approximatelyEqual (value, info.defaultValue);
        }
    }

    if (apply)
    {
        std::vector<AnalysisRecord> analyses;
        // The pass's own result is not used; the reader's problem and the frames it read decide
        // below.
        withProgress (
            "analysing", inArg, reader,
            [&] (const ProgressCallback& p) { return session.analyse (sectionSource (reader, section), analyses, p); },
            section);
        auto problem = reader.problem();
        // The analysis pass is where a stream's length first becomes known, so --from, --to and
        // --at are checked against it here.
        if (problem.isEmpty())
            problem = lengthProblem (reader.framesRead());
        if (problem.isNotEmpty())
        {
            reportError (displayName (inArg), problem);
            return inputError;
        }
        // Without a verdict the section held too few samples, so there is nothing to apply.
        if (! session.verdict())
        {
            reportError (displayName (inArg), juce::String (section.isWholeFile() ? "is" : "--from to --to is")
                                                  + " too short to analyse (needs at least 512 samples)");
            return inputError;
        }
        // The render reads the section again from its start, so a reader that cannot rewind stops
        // the command here.
        if (! reader.rewind())
        {
            reportError (displayName (inArg), "could not be read a second time");
            return inputError;
        }

        // The stored result, which Apply uses, is the verdict's. With --at, Apply is pressed
        // during the render; its wording is the same, as nothing changes the settings before.
        const auto& r = session.verdict()->result;
        const auto& texts = session.verdict()->texts;
        // With --at only the wording is fetched here, and the render gets the moment through
        // applySample. Without --at, applySuggestion is called before the render pass.
        const auto appliedText = applyAt ? session.wordingOfApply() : session.applySuggestion();
        if (! o.quiet)
        {
            juce::String s;
            s << "Suggestion   " << texts.title << " (" << texts.confidenceText << "), target "
              << targetDisplayName (target) << "\n";
            s << "Applied      ";
            if (applyAt)
                s << "at " << timeText (*applyAt) << " (sample "
                  << *applySample() + section.startSample (reader.sampleRate()) << "): ";
            // Without a suggestion the settings line is skipped and only the "nothing" reason is
            // printed.
            if (! Velmora::hasSuggestion (r))
            {
                s << "nothing: there was no signal to measure, so nothing is suggested\n";
            }
            else
            {
                s << appliedText << "\n";
                s << "Settings     mud " << juce::String (r.suggestion.mud, 1) << " %, tightness "
                  << juce::String (r.suggestion.tightness, 1) << " %, focus " << juce::String (r.suggestion.focus, 1)
                  << " %, mix " << juce::String (r.suggestion.mix, 1) << " %\n";
            }
            if (r.hasResonance)
                s << "Resonance    cut " << juce::String (r.resonanceGainDb, 1) << " dB at "
                  << juce::String (r.resonanceHz, 1) << " Hz, Q " << juce::String (r.resonanceQ, 2) << "\n";
            // Written to `text`, which is standard error when the audio goes to standard output,
            // so the audio stream gets no text mixed in.
            std::fputs (s.toRawUTF8(), text);
            std::fflush (text);
        }
    }

    AudioWriter::Settings settings;
    settings.format = &format;
    // The encoding is the request, else the input's depth where the format holds it, else 24 bits.
    // Dither then compares that encoding with the input's and with whether the audio changed.
    settings.encoding = chooseEncoding (format, reader.encoding(), requestedBits);
    settings.sampleRate = reader.sampleRate();
    settings.channels = reader.channels();
    settings.dither = needsDither (settings.encoding, reader.encoding(), audioChanged);
    settings.metadata = reader.metadata();
    // libsndfile keeps one value a tag; the names are lowercased only for the warning.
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
    // openOutput reports its own failure; the return only sets the exit code.
    if (! openOutput (writer, outArg, settings, format, o.quiet))
        return inputError;

    // A mono file was fed as two equal channels; the writer keeps the left.
    const auto sink = [&writer] (const juce::AudioBuffer<float>& b, int n)
    { return writer.write (b.getReadPointer (0), b.getReadPointer (1), n); };
    // applySample() is nullopt without --at, so the settings given stay for the whole render.
    const bool rendered = withProgress (
        "rendering", inArg, reader,
        [&] (const ProgressCallback& p)
        { return session.render (sectionSource (reader, section), sink, p, applySample()); },
        section);

    // The writer's error is checked first, so a failed output is named even when the input also
    // failed.
    if (writer.error().isNotEmpty())
    {
        reportError (displayName (outArg, true), writer.error());
        return inputError;
    }
    auto inputProblem = reader.problem();
    if (inputProblem.isEmpty() && rendered)
        inputProblem = lengthProblem (reader.framesRead()); // a stream's length shows only now
    // A failed render with no input problem still gets a message of its own.
    if (! rendered || inputProblem.isNotEmpty())
    {
        reportError (displayName (inArg),
                     inputProblem.isNotEmpty() ? inputProblem : juce::String ("could not be processed to the end"));
        return inputError;
    }
    // finish can fail on its own; the warnings and the closing line come only after it succeeds.
    if (const auto problem = writer.finish(); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return inputError;
    }

    // Only the rate and the non-finite count are filled, as the warning needs nothing else.
    FileReport forWarning;
    forWarning.sampleRate = reader.sampleRate();
    forWarning.nonFinite = reader.nonFinite();
    if (const auto warning = nonFiniteWarning (forWarning); warning.isNotEmpty())
        reportWarning (displayName (inArg), warning);
    // Clipping is reported once the output is complete, from what the writer counted.
    reportClipping (outArg, writer, format);

    if (! o.quiet)
    {
        juce::String line = "Rendered     " + displayName (outArg, true);
        if (o.verbose)
            line << " (" << encodingSummary (settings) << ")";
        printLine (stderr, line); // what was written, not a result: beside the other messages
    }
    return success;
}
} // namespace VelmoraCli
