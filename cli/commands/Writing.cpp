/*
 * Output-side helpers for the commands that write files. Before any input is read,
 * outputPathIsUsable vets OUT. openOutput then opens an AudioWriter and, unless quiet, notes what
 * a stream cannot carry. After rendering, reportClipping turns the writer's clipping count into a
 * warning with a suggested gain cut. writePng writes an image straight through to a device or
 * pipe, or to a temporary file that is committed in place of the target. encodingSummary formats
 * the writer settings as one line.
 */
#include "Writing.h"

#include "AudioFiles.h"
#include "Messages.h"
#include "OutputTarget.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>

namespace VelmoraCli
{
bool outputPathIsUsable (const juce::String& inArg, const juce::String& outArg, bool force)
{
    // "-" is standard output, so there is no path to check.
    if (outArg == "-")
        return true;
    // When reading standard input, an empty File is passed as the input, because there is no input
    // path to compare OUT with.
    auto problem = checkOutputPath (inArg == "-" ? juce::File() : fileArgument (inArg), fileArgument (outArg), force);
    // With standard input redirected from the same file as OUT, writing OUT would overwrite the
    // data still being read.
    if (problem.isEmpty() && inArg == "-" && standardInputIs (fileArgument (outArg)))
        problem = "is the input (standard input reads it); choose another output";
    if (problem.isNotEmpty())
    {
        reportError (outArg, problem);
        return false;
    }
    return true;
}

bool openOutput (AudioWriter& writer, const juce::String& outArg, const AudioWriter::Settings& settings,
                 const OutputFormat& format, bool quiet)
{
    // writer.open returns an empty string on success and the reason otherwise.
    if (const auto problem = writer.open (outArg, settings); problem.isNotEmpty())
    {
        reportError (displayName (outArg, true), problem);
        return false;
    }
    if (! quiet)
        noteStreamLosses (outArg, writer, format);
    return true;
}

void noteStreamLosses (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format)
{
    // A plain file has its header finished at the end, so nothing is lost and nothing is printed.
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

void reportClipping (const juce::String& outArg, const AudioWriter& writer, const OutputFormat& format)
{
    const auto& c = writer.clipping();
    // With no clipped samples, nothing is printed.
    if (c.samples == 0)
        return;
    // The gain of the highest clipped peak, in dB; a peak of 1.26 gives about +2.0 dB.
    const auto overDb = juce::Decibels::gainToDecibels (c.peak);
    // The suggested cut rounds up to the next 0.1 dB and is never below 0.1: overDb 2.03 gives
    // ceil(20.3)/10 = 2.1 dB.
    reportWarning (displayName (outArg, true),
                   "clipped " + juce::String (c.samples) + (c.samples == 1 ? " sample" : " samples")
                       + " (the peak would have been +" + juce::String (juce::jmax (0.0f, overDb), 2)
                       + " dBFS); lower --output-gain by "
                       + juce::String (juce::jmax (0.1f, std::ceil (overDb * 10.0f) / 10.0f), 1)
                       + (format.holdsFloat ? " dB or write --bits 32f"
                                            : " dB or write a format that holds float (wav, aiff, w64, rf64, caf)"));
}

juce::String writePng (const juce::Image& image, const juce::File& file)
{
    if (outputKindOf (file) == OutputKind::stream)
    {
        // A device or named pipe is written through, never replaced.
        juce::MemoryOutputStream png;
        // The PNG is encoded into memory first, so the bytes can be pushed through the descriptor
        // in a write loop.
        juce::PNGImageFormat().writeImageToStream (image, png);
        const int fd = openOutputStream (file);
        if (fd < 0)
            return "cannot be written (" + juce::String (std::strerror (errno)) + ")";
        const auto* bytes = static_cast<const char*> (png.getData());
        for (size_t off = 0; off < png.getDataSize();)
        {
            // write may write fewer bytes than asked for. The loop resumes from off, retries after
            // EINTR, and treats a zero-byte write as EIO so the loop cannot spin.
            const auto n = ::write (fd, bytes + off, png.getDataSize() - off);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                // errno is read before close, which could change it.
                const auto reason = juce::String (std::strerror (n < 0 ? errno : EIO));
                ::close (fd);
                return "cannot be written (" + reason + ")";
            }
            off += (size_t) n;
        }
        // A failing close is reported too, since buffered data may fail to land only at that
        // point.
        return ::close (fd) == 0 ? juce::String() : "cannot be written (" + juce::String (std::strerror (errno)) + ")";
    }

    AtomicOutput output (file);
    {
        // The stream lives in this inner scope, so it is closed before commit moves the temporary
        // file into place.
        juce::FileOutputStream stream (output.temporaryFile());
        juce::PNGImageFormat png;
        if (stream.failedToOpen())
            return "cannot be written (" + stream.getStatus().getErrorMessage() + ")";
        // flush runs before the status check, so write errors still held in the buffer are caught.
        if (! png.writeImageToStream (image, stream) || (stream.flush(), stream.getStatus().failed()))
            return "cannot be written (" + stream.getStatus().getErrorMessage() + ")";
    }
    if (! output.commit())
        return "could not be moved into place";
    return {};
}

juce::String encodingSummary (const AudioWriter::Settings& s)
{
    // Lossy encodings omit the bit-depth part. Any channel count other than 1 prints as stereo.
    return juce::String (s.format->displayName)
         + (s.encoding.isLossy() ? juce::String()
                                 : ", " + s.encoding.describe() + (s.dither ? " with TPDF dither" : ""))
         + ", " + juce::String (s.sampleRate, 0) + " Hz, " + (s.channels == 1 ? "mono" : "stereo");
}
} // namespace VelmoraCli
