/*
 * Turns a command line into a timeline picture. runPlot checks the arguments and loads any
 * reference, then opens the input section. It plays the section through an OfflineSession while a
 * TimelineRecorder watches the same blocks, and hands the recorded data to savePlot.
 * PictureSize::request fixes the output name and size before any input is read, so a wrong name
 * fails as a usage error first. savePlot starts JUCE's GUI runtime only for drawing and writing
 * the PNG, and still saves a picture when the input is too short for a verdict.
 */
#include "Plot.h"

#include "OfflineSession.h"
#include "Reading.h"
#include "Writing.h"
#include "engine/MeasurementEngine.h"

#include <juce_events/juce_events.h>

namespace VelmoraCli
{
PlotRequest PictureSize::request (const juce::String& outArg) const
{
    // The ending is compared lowercased, so "OUT.PNG" passes; "-" or any other ending throws
    // before anything is read or written.
    if (fileArgument (outArg).getFileExtension().toLowerCase() != ".png")
        throw UsageError { outArg + ": the picture's name must end in .png" };
    // Unset sizes fall back to 1600 x 900. Given sizes were bounded by addPictureSize, and the
    // cast truncates a fraction, so 1600.7 becomes 1600.
    return { outArg, (int) width.value_or (1600), (int) height.value_or (900) };
}

void addPictureSize (CLI::App& app, PictureSize& out)
{
    addNumber (app, "--width", out.width, 640, 7680, "W", "the picture's width in pixels, 640 to 7680 (default 1600)");
    addNumber (app, "--height", out.height, 360, 4320, "H",
               "the picture's height in pixels, 360 to 4320 (default 900)");
}

juce::String plotTitle (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (displayName (path)).getFileName();
}

bool savePlot (const TimelineData& data, const PlotRequest& request, FILE* saved)
{
    // A missing verdict is only a warning: drawing goes ahead, and the return value depends only
    // on writing the PNG.
    if (! data.verdict.valid)
        reportWarning (data.name, "too short for a verdict (needs at least "
                                      + juce::String (Velmora::MeasurementEngine::minAnalysisSamples)
                                      + " samples); the picture shows none");

    // Drawing text takes JUCE's GUI runtime; reading and analysing never start it.
    const juce::ScopedJuceInitialiser_GUI drawing;
    const auto image = drawTimeline (data, request.width, request.height);
    // A failed write is reported against the name as typed and makes the save fail, so nothing is
    // printed to `saved`.
    if (const auto problem = writePng (image, fileArgument (request.outArg)); problem.isNotEmpty())
    {
        reportError (request.outArg, problem);
        return false;
    }
    // The size printed is read from the drawn image, not from the request; a null `saved` (from
    // -q) prints nothing.
    if (saved != nullptr)
        printLine (saved, "Saved        " + request.outArg + " (" + juce::String (image.getWidth()) + " x "
                              + juce::String (image.getHeight()) + ")");
    return true;
}

CLI::App& declarePlot (CommandLine& line, PlotOptions& o)
{
    auto& app =
        line.addCommand ({ "plot",
                           "FILE OUT.png [--target T] [--from T] [--to T] [--width W] [--height H] [--force]\n"
                           "                      [--reference FILE] [-q]",
                           "picture of a file's low end over time",
                           "Plays FILE as 'analyse' does and draws, in the editor's colours: the band levels of every\n"
                           "analysis window over time, each window's diagnosis as a coloured span, the verdict over\n"
                           "the whole file with how many windows agree with it, and the file's long-term spectrum\n"
                           "(20 Hz to 1 kHz) with the response of the suggested correction on its own dB scale.\n"
                           "A file too short for a verdict is drawn without one, with a warning." });
    addPositionals (app, o.files);
    addTarget (app, o.target);
    addSection (app, o.section);
    addPictureSize (app, o.size);
    addForce (app, o.force);
    addReference (app, o.reference);
    addVerbosity (line, app, o.quiet);
    return app;
}

int runPlot (const PlotOptions& o)
{
    requireFiles (o.files, "plot", { "FILE", "OUT.png" });
    const auto inArg = o.files[0];
    // The output name is checked before the output path or the input is touched, so a wrong ending
    // is a usage error even when FILE is missing.
    const auto request = o.size.request (o.files[1]);
    const auto section = o.section.range();

    // The output path and the reference are checked before the input is opened, so a bad option
    // costs no analysis pass.
    if (! outputPathIsUsable (inArg, request.outArg, o.force))
        return inputError;
    std::shared_ptr<const Velmora::ReferenceProfile> reference;
    if (! loadReferenceOption (o.reference, reference))
        return inputError;

    AudioReader reader;
    if (! openSection (reader, inArg, section))
        return inputError;

    OfflineSession session (reader.sampleRate());
    session.engine().setReference (reference);
    session.setTarget (o.target);
    // watch wraps the section source, so the recorder sees exactly the blocks the session
    // analyses, in one pass.
    TimelineRecorder recorder (session);
    std::vector<AnalysisRecord> analyses;
    // The pass's own result is not used; a damaged or short read is caught by sectionWasRead just
    // below.
    withProgress (
        "analysing", inArg, reader,
        [&] (const ProgressCallback& p)
        { return session.analyse (recorder.watch (sectionSource (reader, section)), analyses, p); },
        section);
    if (! sectionWasRead (reader, inArg, section))
        return inputError;

    // The analyses are moved into finish along with the title and the section's start, and are not
    // touched again.
    const auto data = recorder.finish (plotTitle (inArg), std::move (analyses), section.fromSeconds);
    // A write failure maps to the same exit code as a failed read; -q passes nullptr so no closing
    // line is printed.
    return savePlot (data, request, o.quiet ? nullptr : stderr) ? success : inputError;
}
} // namespace VelmoraCli
