/*
 * Runs the analyse command: declareAnalyse registers its options and the rules between them, and
 * runAnalyse checks the parsed options, analyses each input path and prints one report per file in
 * the order given. With several files a BatchPool works files in parallel while this thread takes
 * each result in turn; with one file the work runs on this thread with its own progress bar and
 * may also collect the timeline data for --plot. With --db, files the catalogue holds unchanged
 * are answered from their stored rows, and new rows are written as reports arrive. The exit status
 * is inputError when any file, catalogue write or picture fails.
 */
#include "Analyse.h"

#include "BatchPool.h"
#include "Catalogue.h"
#include "FileAnalysis.h"
#include "Json.h"
#include "Reading.h"
#include "Report.h"
#include "Writing.h"

namespace VelmoraCli
{
namespace
{
/** One file analysed against `reference`; with `timeline`, what the picture draws as well. */
FileReport analyseOne (const juce::String& path, Velmora::TargetMode target, const TimeRange& section,
                       const std::shared_ptr<const Velmora::ReferenceProfile>& reference,
                       const std::function<void (const AudioReader&)>& opened, const ProgressCallback& progress,
                       std::optional<TimelineData>* timeline = nullptr)
{
    // A PassListener that, when the session starts playing, builds a TimelineRecorder on that
    // session, and when the pass ends writes the picture's data into the caller's optional. watch
    // must be called before finished, since finished dereferences the recorder that watch
    // emplaces.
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
            // emplace replaces any earlier recorder, so each watched pass starts a fresh spectrum
            // and sample count.
            return recorder.emplace (session).watch (std::move (source));
        }
        void finished (const std::vector<AnalysisRecord>& windows) override
        {
            out = recorder->finish (title, windows, from);
        }
    };

    // Without a timeline no listener is passed, and analyseFile runs with its default.
    if (timeline == nullptr)
        return analyseFile (path, target, section, reference, opened, progress);
    // The section's start becomes the timeline's startSeconds, so the picture's time labels count
    // from the start of the file rather than from the start of the section.
    Recording recording (*timeline, plotTitle (path), section.fromSeconds);
    return analyseFile (path, target, section, reference, opened, progress, &recording);
}
} // namespace

CLI::App& declareAnalyse (CommandLine& line, AnalyseOptions& o)
{
    auto& app = line.addCommand (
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
          "reported and the others go on (exit status 1 at the end)." });
    app.alias ("analyze");
    addPositionals (app, o.files);
    addFileList (app, o.filesFrom, "analyse");
    addTarget (app, o.target);
    auto* json =
        addFlag (app, "--json", o.json, "one JSON document for the run (every field is described in the README)");
    auto* jsonl = addFlag (app, "--jsonl", o.jsonl,
                           "one JSON object per file and line (JSON Lines), each naming its tool, version and target; "
                           "-v adds every analysis");
    auto* csv = addFlag (app, "--csv", o.csv, "one CSV row per file under a header row");
    // One message is shared by all three pairwise exclusions, so whichever two are combined, the
    // user sees the same rule.
    const auto oneOutput = [] { return juce::String ("--json, --jsonl and --csv each choose the output; give one"); };
    line.excludes (json, jsonl, oneOutput);
    line.excludes (json, csv, oneOutput);
    line.excludes (jsonl, csv, oneOutput);
    auto* db = addText (app, "--db", o.db, "FILE",
                        "record each file in the SQLite catalogue FILE as it completes; files catalogued unchanged "
                        "are skipped (their stored rows still go to --csv/--jsonl)");
    line.excludes (db, json, [] { return juce::String ("--db exports with --csv or --jsonl, not --json"); });
    addSection (app, o.section);
    addJobs (app, o.jobs, "analysed");
    auto* plot = addText (app, "--plot", o.plot, "OUT.png",
                          "also draw the file's timeline picture, as 'plot' does (one FILE only)");
    addPictureSize (app, o.size);
    auto* force = addForce (app, o.force, "replace the --plot picture if it exists");
    // --width, --height and --force each need --plot; the lambda captures the option's name by
    // value, so the message stays valid after this loop ends.
    for (auto* option : { app.get_option ("--width"), app.get_option ("--height"), force })
        line.needs (option, plot,
                    [name = juce::String (option->get_name())] { return name + " applies only with --plot"; });
    addReference (app, o.reference);
    addVerbosity (line, app, o.quiet, "one summary line per file, as for a batch, and no count", &o.verbose,
                  "more detail: the format and tags; every analysis for each file of a batch (and in --jsonl)");
    return app;
}

int runAnalyse (const AnalyseOptions& o)
{
    const auto paths = inputPaths (o.files, o.filesFrom, "analyse");
    // "-" can name audio on standard input or the file list; both cannot read from the one stream.
    if (paths.contains ("-") && o.filesFrom == juce::String ("-"))
        throw UsageError { "standard input cannot hold both the file list and audio" };

    const auto target = o.target;
    const auto section = o.section.range();
    // The job count is capped at the number of paths: -j 8 with 3 files gives 3 workers.
    const int jobs = juce::jmin ((int) o.jobs.value_or (defaultJobs()), paths.size());
    const bool several = paths.size() > 1;

    std::optional<PlotRequest> plot;
    if (o.plot)
    {
        if (several)
            throw UsageError { "--plot draws one file (" + juce::String (paths.size())
                               + " given); use 'plot' for each" };
        plot = o.size.request (*o.plot);
        // The output path is checked before any analysis, so an unusable one stops the run before
        // work is spent; paths[0] is the only file here.
        if (! outputPathIsUsable (paths[0], plot->outArg, o.force))
            return inputError;
    }
    std::shared_ptr<const Velmora::ReferenceProfile> reference;
    if (! loadReferenceOption (o.reference, reference))
        return inputError;
    std::optional<TimelineData> timeline;

    // A catalogue answers for the files it holds unchanged: they are neither read nor analysed.
    std::unique_ptr<Catalogue> catalogue;
    // The run's settings, which a stored row must match for its file to count as done.
    const CatalogueRun catalogueRun { target, section, reference };
    // stored, stamps and rows are indexed like paths: rows found done in the catalogue, each other
    // file's stamp taken before reading, and the new rows built by workers.
    std::vector<std::optional<CatalogueRow>> stored ((size_t) paths.size());
    std::vector<std::optional<FileStamp>> stamps ((size_t) paths.size());
    std::vector<std::optional<CatalogueRow>> rows ((size_t) paths.size()); // hashed by the workers
    int skipped = 0;
    if (o.db)
    {
        if (paths.contains ("-"))
            throw UsageError { "--db catalogues files by path; standard input has none" };
        juce::String problem;
        if (catalogue = Catalogue::open (*o.db, problem); catalogue == nullptr)
        {
            reportError (*o.db, problem);
            return inputError;
        }
        // Stamped before reading: a file changed while it is analysed is redone next time.
        for (int i = 0; i < paths.size(); ++i)
            if ((stored[(size_t) i] = catalogue->done (paths[i], catalogueRun)))
                ++skipped;
            else
                stamps[(size_t) i] = FileStamp::of (paths[i]);
    }

    // One line per file when no machine format is chosen and either -q is given or a batch runs
    // without -v.
    const bool summaries = ! o.json && ! o.jsonl && ! o.csv && (o.quiet || (several && ! o.verbose));
    const int count = paths.size();

    // Workers take the next file; this thread prints the reports in the order given.
    std::optional<BatchPool<FileReport>> pool;
    if (several)
        pool.emplace (count, jobs, "analysing " + juce::String (count) + " files",
                      [&] (int i, std::atomic<float>& fraction)
                      {
                          // A catalogued file gets an empty report; the printing loop uses its
                          // stored row instead and never reads this one.
                          if (stored[(size_t) i])
                              return FileReport {};
                          juce::int64 expected = 0;
                          // opened runs once the reader is open and sets the pass length, so
                          // progress turns samples done into a fraction: 2,400,000 of 4,800,000
                          // stores 0.5. While expected is 0 no fraction is stored.
                          const auto opened = [&expected, &section] (const AudioReader& r)
                          { expected = passLength (r, section); };
                          const auto progress = [&] (juce::int64 done)
                          {
                              if (expected > 0)
                                  fraction.store ((float) juce::jmin (1.0, (double) done / (double) expected));
                          };
                          // Batch files never collect a timeline, since --plot is refused when
                          // several files are given.
                          auto report = analyseOne (paths[i], target, section, reference, opened, progress);
                          // Building the row on the worker keeps its hashing off the printing
                          // thread; the main loop only writes it.
                          if (catalogue != nullptr)
                              rows[(size_t) i] = catalogueRow (report, catalogueRun, stamps[(size_t) i]);
                          return report;
                      });

    std::vector<FileReport> kept; // for the one JSON document
    int failures = 0, analysed = 0;
    bool firstText = true;
    if (o.csv)
        std::fputs (csvHeader (reference != nullptr).toRawUTF8(), stdout);

    for (int i = 0; i < count; ++i)
    {
        FileReport report;
        if (pool)
        {
            // take blocks until item i is done, so output keeps the given order even when later
            // files finish first.
            report = pool->take (i);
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
            // Only this single-file path can fill the timeline, and only when --plot was given.
            report = analyseOne (
                paths[i], target, section, reference, opened, [&bar] (juce::int64 done) { bar->update (done); },
                plot ? &timeline : nullptr);
            if (bar)
                bar->finish();
        }

        // A catalogued file is reported from its stored row alone: its stored error, if any, and
        // its CSV or JSONL line. Text and JSON modes print nothing for it, and it does not count
        // as analysed.
        if (const auto& row = stored[(size_t) i])
        {
            // Still a failure of the run: the file is as unreadable as it was.
            if (const auto error = row->error(); error.isNotEmpty())
            {
                reportError (displayName (paths[i]), error);
                ++failures;
            }
            if (o.csv)
                std::fputs (row->csvLine.toRawUTF8(), stdout);
            else if (o.jsonl)
                std::fputs ((o.verbose ? row->full() : row->record).toRawUTF8(), stdout);
            continue;
        }
        // Rows the single-file path did not build are built here; after the write the row is
        // released, so a long batch does not hold every row at once.
        if (catalogue != nullptr)
        {
            if (! rows[(size_t) i])
                rows[(size_t) i] = catalogueRow (report, catalogueRun, stamps[(size_t) i]);
            if (const auto problem = catalogue->write (*rows[(size_t) i]); problem.isNotEmpty())
            {
                reportError (*o.db, problem);
                ++failures;
            }
            rows[(size_t) i].reset();
        }

        const auto subject = displayName (report.path);
        // A failed file counts as a failure and its error goes to standard error; a readable one
        // may still draw a warning about non-finite values.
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

        // JSON reports are kept and written after the loop as one document.
        if (o.json)
        {
            kept.push_back (std::move (report));
            continue;
        }
        if (o.jsonl)
        {
            JsonWriter w (true);
            writeJson (w, report, o.verbose, [target] (JsonWriter& j) { writeRunFields (j, target); });
            std::fputs (w.text().c_str(), stdout);
        }
        else if (o.csv)
        {
            std::fputs (csvRow (report, reference != nullptr).toRawUTF8(), stdout);
        }
        else if (summaries)
        {
            // With -q a failed file prints no summary line; its error has already been reported.
            if (report.error.isEmpty() || ! o.quiet)
                std::fputs ((formatSummaryLine (report) + "\n").toRawUTF8(), stdout);
        }
        else if (report.error.isEmpty())
        {
            // Full text reports are separated by a blank line; failed files print none.
            if (! firstText)
                std::fputs ("\n", stdout);
            std::fputs (formatText (report, o.verbose).toRawUTF8(), stdout);
            firstText = false;
        }
        // Flushing after each file makes its output appear as soon as it is done, even when
        // standard output is a pipe.
        std::fflush (stdout);
    }
    // Resetting the pool joins its workers and clears the bar before the closing lines print.
    pool.reset();

    if (o.json)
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
    else if (several && ! o.jsonl && ! o.csv && ! o.quiet)
    {
        // The closing count, e.g. "5 files: 3 analysed, 1 could not be read, 1 skipped"; the
        // failure count also includes catalogue write failures.
        juce::String closing;
        closing << count << " files: " << analysed << " analysed";
        if (failures > 0)
            closing << ", " << failures << " could not be read";
        if (skipped > 0)
            closing << ", " << skipped << " skipped";
        printLine (stdout, closing);
    }
    // skipped is above zero only when --db was given, so *o.db is set here.
    if (skipped > 0 && ! o.quiet)
        printLine (stderr, juce::String (skipped) + (skipped == 1 ? " file" : " files") + " skipped: already in "
                               + *o.db + " and unchanged");

    // The picture's line goes to standard error: standard output holds the report alone.
    if (timeline && ! savePlot (*timeline, *plot, o.quiet ? nullptr : stderr))
        return inputError;

    // Any unreadable file, stored error or catalogue write failure makes the whole run return
    // inputError.
    return failures > 0 ? inputError : success;
}
} // namespace VelmoraCli
