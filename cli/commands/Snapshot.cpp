/*
 * Plays an input through a real VelmoraProcessor and photographs its editor. runSnapshot checks
 * the output name, the path and the reference, then opens the section. It builds the processor and
 * an OfflineSession that shares its parameters and chain, so the analysis lands in the processor
 * the editor draws. A wrapping block source adds every block to a LongTermSpectrum as the session
 * analyses it, and spectrumViewLevels puts that on the editor's points. The editor is created,
 * scaled and captured in its own scope, then the PNG is written.
 */
#include "Snapshot.h"

#include "FileSpectrum.h"
#include "OfflineSession.h"
#include "Reading.h"
#include "Writing.h"
#include "ui/PluginEditor.h"

#include <juce_events/juce_events.h>

namespace VelmoraCli
{
namespace
{
/** A long-term spectrum on the editor's points and scale, where a full-scale sine reads a
    half, as it does in the live analyser; nothing for an empty input. */
std::optional<Velmora::SpectrumView::Spectrum> spectrumViewLevels (const LongTermSpectrum& longTerm)
{
    // One frequency for each editor point. levelsDb returns a different count for an empty input,
    // and that gives nothing.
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
} // namespace

CLI::App& declareSnapshot (CommandLine& line, SnapshotOptions& o)
{
    auto& app = line.addCommand (
        { "snapshot", "FILE OUT.png [--target T] [--from T] [--to T] [--scale S] [--force] [--reference FILE] [-q]",
          "picture of the plug-in's editor after playing a file",
          "Plays FILE (or its section) as 'analyse' does and saves the editor window as it then\n"
          "looks, showing the verdict (880 x 560 at scale 1)." });
    addPositionals (app, o.files);
    addTarget (app, o.target);
    addSection (app, o.section);
    // The scale is kept as a double here and cast to float before use.
    addNumber (app, "--scale", o.scale, 0.75, 2.0, "S",
               "the editor's scale, 0.75 to 2 (default 1): 2 gives 1760 x 1120");
    addForce (app, o.force);
    addReference (app, o.reference);
    addVerbosity (line, app, o.quiet);
    return app;
}

int runSnapshot (const SnapshotOptions& o)
{
    requireFiles (o.files, "snapshot", { "FILE", "OUT.png" });
    const auto inArg = o.files[0];
    const auto outArg = o.files[1];
    // The same .png rule as plot, checked before any file is touched.
    if (fileArgument (outArg).getFileExtension().toLowerCase() != ".png")
        throw UsageError { outArg + ": OUT must end in .png" };
    // Scale 1 gives 880 x 560 and scale 2 gives 1760 x 1120.
    const auto scale = (float) o.scale.value_or (1.0);
    const auto section = o.section.range();

    if (! outputPathIsUsable (inArg, outArg, o.force))
        return inputError;
    std::shared_ptr<const Velmora::ReferenceProfile> reference;
    if (! loadReferenceOption (o.reference, reference))
        return inputError;

    AudioReader reader;
    if (! openSection (reader, inArg, section))
        return inputError;

    // The editor draws a processor, so the file is played through one; both need JUCE's GUI
    // runtime.
    const juce::ScopedJuceInitialiser_GUI editorRuntime;
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    // The processor gets the reader's rate and the session's block size before the session takes
    // its parameters and chain.
    processor.setRateAndBufferSizeDetails (reader.sampleRate(), OfflineSession::blockSize);
    OfflineSession session (reader.sampleRate(), processor.getEngineParameters(), processor.getEngineChain());
    session.engine().setReference (reference);
    session.setTarget (o.target);
    // The picture judges the whole input, so it shows the whole input's spectrum, not its end.
    LongTermSpectrum longTerm (reader.sampleRate());
    // The section source is captured by value. Each block the session pulls is also added to
    // longTerm from channels 0 and 1.
    const BlockSource heard =
        [&longTerm, source = sectionSource (reader, section)] (juce::AudioBuffer<float>& buffer, int maxSamples)
    {
        const int n = source (buffer, maxSamples);
        // A count of 0 ends the input, and nothing is added then.
        if (n > 0)
            longTerm.add (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
        return n;
    };
    std::vector<AnalysisRecord> analyses;
    // The pass's own result is not used; sectionWasRead decides below.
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
        editor.showWholeInput (spectrumViewLevels (longTerm));
        // A snapshot scale of 1 keeps the image at the editor's bounds, which setEditorScale has
        // already sized.
        image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
    }

    if (const auto problem = writePng (image, fileArgument (outArg)); problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return inputError;
    }

    if (! o.quiet)
    {
        juce::String line = "Saved        " + outArg + " (" + juce::String (image.getWidth()) + " x "
                          + juce::String (image.getHeight()) + ")";
        // A section too short for a verdict has none, and the title is then left out.
        if (const auto& verdict = session.verdict())
            line << ", showing: " << verdict->texts.title;
        printLine (stderr, line);
    }
    return success;
}
} // namespace VelmoraCli
