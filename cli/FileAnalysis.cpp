/*
 * Analyses one audio file end to end: opens it and checks the section against the header's
 * promised length, streams the section through a loudness meter and an offline session, then
 * checks again against the frames really read. A problem at either check returns a report holding
 * only the error; otherwise the report gathers format details, loudness, verdict and analyses in
 * file time.
 */
#include "FileAnalysis.h"

#include "Loudness.h"

#include <algorithm>

namespace VelmoraCli
{
// When the header promises a length, an impossible section fails here before any decoding; without
// one only the open's result counts.
juce::String openFor (AudioReader& reader, const juce::String& path, const TimeRange& section)
{
    auto problem = reader.open (path);
    if (problem.isEmpty())
        if (const auto length = reader.promisedLength())
            problem = section.problemWith (*length, reader.sampleRate());
    return problem;
}

// A reader error wins; otherwise the section is checked against the frames actually read, which
// catches a file shorter than its header claimed.
juce::String problemAfterPass (const AudioReader& reader, const TimeRange& section)
{
    auto problem = reader.problem();
    if (problem.isEmpty())
        problem = section.problemWith (reader.framesRead(), reader.sampleRate());
    return problem;
}

FileReport analyseFile (const juce::String& path, Velmora::TargetMode target, const TimeRange& section,
                        std::shared_ptr<const Velmora::ReferenceProfile> reference,
                        const std::function<void (const AudioReader&)>& opened, const ProgressCallback& progress,
                        PassListener* listener)
{
    FileReport report;
    report.path = path;

    AudioReader reader;
    if (const auto problem = openFor (reader, path, section); problem.isNotEmpty())
    {
        report.error = problem;
        return report;
    }
    if (opened)
        opened (reader);

    report.sampleRate = reader.sampleRate();
    report.channels = reader.channels();
    report.bitDepth = reader.encoding().describe();
    report.format = reader.formatName();
    report.metadata = reader.metadata();

    LoudnessMeter meter (reader.channels(), reader.sampleRate());
    OfflineSession session (reader.sampleRate());
    session.engine().setReference (std::move (reference));
    session.setTarget (target);
    auto source = sectionSource (reader, section, &meter);
    // The listener may replace the source with its own wrapper before the pass starts.
    if (listener != nullptr)
        source = listener->watch (session, std::move (source));
    session.analyse (source, report.analyses, progress);

    if (const auto problem = problemAfterPass (reader, section); problem.isNotEmpty())
    {
        report.error = problem;
        // Analyses from a failed pass are dropped so no partial results reach the report.
        report.analyses.clear();
        return report;
    }

    report.lengthInSamples = reader.framesRead();
    report.loudness = meter.figures();
    report.nonFinite = reader.nonFinite();
    report.verdict = session.verdict();
    if (listener != nullptr)
        listener->finished (report.analyses);

    // The session counts from the section's start; reports speak in times of the file.
    if (! section.isWholeFile())
    {
        // Example: a section from 10 s at 48 kHz starts at 480,000, so an analysis over session
        // samples 0-48,000 becomes 480,000-528,000. An open-ended section ends at the last frame
        // read.
        const auto start = section.startSample (reader.sampleRate());
        report.section =
            FileReport::Span { start, section.endSample (reader.sampleRate()).value_or (reader.framesRead()) };
        const auto shift = [start] (AnalysisRecord& a)
        {
            a.startSample += start;
            a.endSample += start;
        };
        std::for_each (report.analyses.begin(), report.analyses.end(), shift);
        if (report.verdict)
            shift (*report.verdict);
    }
    return report;
}
} // namespace VelmoraCli
