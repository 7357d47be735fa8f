/*
 * Builds reference profiles from audio. Each file is decoded block by block into a loudness meter
 * and a reference measurer, and the measurements are pooled into a profile that is written as
 * JSON. Files are measured on threads that share an atomic index, and each thread fills its own
 * slot, so results keep the order given. A reference argument is read as a saved profile when its
 * first non-blank byte is '{', and is otherwise measured as audio. Errors come back as strings
 * without the file name, and loadReference adds the name.
 */
#include "ProfileCommand.h"

#include "AudioFiles.h"
#include "AudioReader.h"
#include "Loudness.h"
#include "wording/Wording.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace VelmoraCli
{
namespace
{
juce::String shownName (const juce::String& path)
{
    // "-" stands for standard input in every message.
    return path == "-" ? juce::String ("standard input") : path;
}

ProfileInput measure (const juce::String& path)
{
    ProfileInput m;
    m.path = path;
    AudioReader reader;
    if (const auto problem = reader.open (path); problem.isNotEmpty())
    {
        m.error = problem;
        return m;
    }

    Velmora::ReferenceMeasurer measurer (reader.sampleRate());
    LoudnessMeter meter (reader.channels(), reader.sampleRate());
    juce::AudioBuffer<float> buffer (2, AudioReader::blockFrames);
    for (;;)
    {
        // Restored to full length on each pass because the previous pass may have shrunk it to a
        // short final block; avoiding reallocation keeps this cheap.
        buffer.setSize (2, AudioReader::blockFrames, false, false, true);
        const int n = reader.read (buffer.getWritePointer (0), buffer.getWritePointer (1), AudioReader::blockFrames);
        if (n <= 0)
            break;
        // The meter reads the reader's interleaved frames at the file's own channel count, while
        // the measurer gets the two-channel buffer trimmed to the n frames actually read.
        meter.add (reader.lastInterleaved(), n);
        buffer.setSize (2, n, true, false, true);
        measurer.add (buffer);
    }
    // A damaged file would make a profile of part of a song, unannounced.
    if (const auto problem = reader.problem(); problem.isNotEmpty())
    {
        m.error = problem;
        return m;
    }

    const auto lufs = meter.figures().integratedLufs;
    // The measurement is named by the file name without its directories, or "standard input".
    const auto name =
        path == "-" ? juce::String ("standard input") : juce::File::createFileWithoutCheckingPath (path).getFileName();
    // A non-finite integrated loudness is passed on as no value instead of as a number.
    m.measurement = measurer.finish (name, std::isfinite (lufs) ? std::optional<float> ((float) lufs) : std::nullopt);
    return m;
}

juce::String signedDb (float v)
{
    // Adding 0.0f turns a rounded -0.0 into +0.0, so a value just under zero prints as +0.0.
    const float tenths = std::round (v * 10.0f) / 10.0f + 0.0f;
    return (tenths >= 0.0f ? "+" : "") + juce::String (tenths, 1);
}

juce::String rangeText (const Velmora::Distribution& d)
{
    return signedDb (d.median) + " dB (" + signedDb (d.p10) + " to " + signedDb (d.p90) + ")";
}
} // namespace

juce::String profileBalanceText (const Velmora::ReferenceProfile& p)
{
    return "windows against 400-800 Hz: sub " + rangeText (p.windows.sub) + ", low-mid " + rangeText (p.windows.lowMid);
}

juce::String readReference (const juce::String& arg, std::shared_ptr<const Velmora::ReferenceProfile>& out,
                            bool& tookAsProfile)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (arg);
    Velmora::ReferenceProfile profile;

    // A profile is JSON; anything else is audio to measure.
    tookAsProfile = false;
    // Standard input is always measured as audio. A name that is not an existing file falls
    // through to measure, whose reader reports the problem.
    if (arg != "-" && file.existsAsFile())
    {
        juce::FileInputStream in (file);
        char first = 0;
        // Skips leading whitespace; first ends holding the last byte read, or 0 for an empty or
        // unopened file.
        while (in.openedOk() && ! in.isExhausted() && juce::CharacterFunctions::isWhitespace (first = in.readByte()))
        {
        }
        if (first == '{')
        {
            tookAsProfile = true;
            // load() names the file as "<file name>: "; the caller names it its own way.
            if (const auto r = Velmora::ReferenceProfile::load (file, profile); r.failed())
            {
                const auto reason = r.getErrorMessage(), named = file.getFileName() + ": ";
                // Strips load()'s own file-name prefix so that loadReference names the file only
                // once.
                return reason.startsWith (named) ? reason.substring (named.length()) : reason;
            }
            out = std::make_shared<const Velmora::ReferenceProfile> (std::move (profile));
            return {};
        }
    }

    const auto m = measure (arg);
    if (m.error.isNotEmpty())
        return m.error;
    // A single measured file is pooled alone, so an audio reference and a saved profile end up as
    // the same type.
    if (const auto r = Velmora::ReferenceProfile::pool ({ m.measurement }, profile); r.failed())
        return r.getErrorMessage();
    out = std::make_shared<const Velmora::ReferenceProfile> (std::move (profile));
    return {};
}

juce::String loadReference (const juce::String& arg, std::shared_ptr<const Velmora::ReferenceProfile>& out)
{
    bool tookAsProfile = false;
    const auto problem = readReference (arg, out, tookAsProfile);
    if (problem.isEmpty())
        return {};
    // A file read as a profile is named by its file name; audio is named by the argument as given,
    // or "standard input".
    const auto name =
        tookAsProfile ? juce::File::getCurrentWorkingDirectory().getChildFile (arg).getFileName() : shownName (arg);
    return "--reference " + name + ": " + problem;
}

std::vector<ProfileInput> measureForProfile (const juce::StringArray& paths, int jobs)
{
    std::vector<ProfileInput> measured ((size_t) paths.size());
    std::atomic<int> next { 0 };
    const auto work = [&]
    {
        // fetch_add hands each index to exactly one thread, and each thread writes only its own
        // slot, so no lock is needed.
        for (int i; (i = next.fetch_add (1)) < paths.size();)
            measured[(size_t) i] = measure (paths[i]);
    };
    std::vector<std::thread> workers;
    // The thread count is jobs clamped to 1 through the number of paths, and it includes the
    // calling thread. For example, jobs 8 with 3 paths starts 2 workers.
    for (int w = 1; w < juce::jlimit (1, juce::jmax (1, paths.size()), jobs); ++w)
        workers.emplace_back (work);
    work();
    for (auto& t : workers)
        t.join();
    return measured;
}

int makeProfile (const juce::StringArray& paths, const juce::String& outArg, int jobs, bool force, bool quiet)
{
    // Every named input is checked against the output before any measuring. The first complaint
    // aborts with status 1 and nothing is measured.
    if (outArg != "-")
    {
        const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outArg);
        for (const auto& p : paths)
            if (p != "-"
                && checkOutputPath (juce::File::getCurrentWorkingDirectory().getChildFile (p), outFile, force)
                       .isNotEmpty())
            {
                std::fprintf (
                    stderr, "%s: %s\n", outArg.toRawUTF8(),
                    checkOutputPath (juce::File::getCurrentWorkingDirectory().getChildFile (p), outFile, force)
                        .toRawUTF8());
                return 1;
            }
    }

    const auto measured = measureForProfile (paths, jobs);

    // Results on standard output, unless the profile itself goes there.
    FILE* report = outArg == "-" ? stderr : stdout;
    int failures = 0;
    std::vector<Velmora::ReferenceMeasurement> usable;
    for (const auto& m : measured)
    {
        if (m.error.isNotEmpty())
        {
            std::fprintf (stderr, "%s: %s\n", shownName (m.path).toRawUTF8(), m.error.toRawUTF8());
            ++failures;
            continue;
        }
        const auto& f = m.measurement.file;
        juce::String line;
        line << shownName (m.path) << "  " << juce::String (f.durationSeconds, 1) << " s, " << f.windows
             << (f.windows == 1 ? " window" : " windows") << " with signal";
        if (f.integratedLufs)
            line << ", " << juce::String (*f.integratedLufs, 1) << " LUFS";
        // The note is only printed; the measurement still goes to pool below.
        if (m.measurement.windows.empty() || ! m.measurement.wholeHasSignal || ! m.measurement.spectrum)
            line << " (left out: too quiet or too short to measure)";
        if (! quiet)
            std::fprintf (report, "%s\n", line.toRawUTF8());
        usable.push_back (m.measurement);
    }
    // Any unreadable file aborts the whole profile, after every file's error has been printed.
    if (failures > 0)
    {
        std::fprintf (stderr, "no profile written: %d of %d files could not be read\n", failures, paths.size());
        return 1;
    }

    Velmora::ReferenceProfile profile;
    if (const auto r = Velmora::ReferenceProfile::pool (usable, profile); r.failed())
    {
        std::fprintf (stderr, "no profile written: %s\n", r.getErrorMessage().toRawUTF8());
        return 1;
    }

    const auto text = profile.toJson() + "\n";
    if (outArg == "-")
    {
        std::fputs (text.toRawUTF8(), stdout);
        std::fflush (stdout);
    }
    else
    {
        const auto outFile = juce::File::getCurrentWorkingDirectory().getChildFile (outArg);
        AtomicOutput output (outFile);
        // Written to AtomicOutput's temporary file and then committed; if either step fails, the
        // output is reported as not written.
        if (! output.temporaryFile().replaceWithText (text, false, false, "\n") || ! output.commit())
        {
            std::fprintf (stderr, "%s: cannot be written\n", outArg.toRawUTF8());
            return 1;
        }
    }
    if (! quiet)
    {
        std::fprintf (report, "Profile      %s\n", describeReference (profile).toRawUTF8());
        std::fprintf (report, "Balance      %s\n", profileBalanceText (profile).toRawUTF8());
        if (outArg != "-")
            std::fprintf (report, "Saved        %s\n", outArg.toRawUTF8());
    }
    return 0;
}
} // namespace VelmoraCli
