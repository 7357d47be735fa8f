/*
 * Implements the demo command: declareDemo registers it and binds its options to a DemoOptions,
 * and runDemo, called after parsing, writes DemoSignal's stereo output at 48000 Hz to OUT. runDemo
 * settles the format and bits first, so usage errors throw before any file is touched. It then
 * checks OUT, opens the writer, renders block by block and finishes the file. A failure at any of
 * these stages is reported and returns inputError.
 */
#include "Demo.h"

#include "AudioReader.h"
#include "DemoSignal.h"
#include "OutputFormatPolicy.h"
#include "Writing.h"

#include <cmath>

namespace VelmoraCli
{
CLI::App& declareDemo (CommandLine& line, DemoOptions& o)
{
    auto& app = line.addCommand (
        { "demo", "OUT [--seconds S] [--format F] [--bits B] [--force] [-q]",
          "write a synthetic bass-heavy mix to try the others on",
          "Writes a bass-heavy stereo mix (48000 Hz, 24-bit unless told otherwise), the same every run." });
    addPositionals (app, o.files);
    addNumber (app, "--seconds", o.seconds, 1.0, 600.0, "S", "length, 1 to 600 s (default 8)");
    addFormat (app, o.format, "one of " + formatNames() + " (default: from OUT's ending; wav for '-')");
    addBits (app, o.bits,
             "16, 24 or 32f (default 24); 16 bits adds TPDF dither. Lossy formats (ogg, opus, mp3) take none");
    addForce (app, o.force, "replace OUT if it exists");
    addVerbosity (line, app, o.quiet);
    return app;
}

int runDemo (const DemoOptions& o)
{
    requireFiles (o.files, "demo", { "OUT" });
    const auto outArg = o.files[0];
    const auto& format = outputFormatFor (o.format, outArg);
    const auto requestedBits = bitsFor (o.bits, format);
    const double seconds = o.seconds.value_or (8.0);

    if (! outputPathIsUsable ({}, outArg, o.force))
        return inputError;

    constexpr double rate = 48000.0;
    AudioWriter::Settings settings;
    settings.format = &format;
    // 24-bit integer unless --bits asks otherwise; a lossy format gets its own lossy encoding.
    settings.encoding = chooseEncoding (format, { 24, false, {} }, requestedBits);
    settings.sampleRate = rate;
    settings.channels = 2;
    // The source counts as 32-bit float and changed, so dither is on exactly when the output is
    // integer at 16 bits or fewer.
    settings.dither = needsDither (settings.encoding, { 32, true, {} }, true);

    AudioWriter writer;
    if (! openOutput (writer, outArg, settings, format, o.quiet))
        return inputError;

    DemoSignal signal (rate);
    std::vector<float> left (AudioReader::blockFrames), right (AudioReader::blockFrames);
    // E.g. the default 8 s is 384000 frames; the last block is cut to what remains.
    const auto length = (juce::int64) std::llround (seconds * rate);
    for (juce::int64 pos = 0; pos < length; pos += AudioReader::blockFrames)
    {
        const int n = (int) juce::jmin ((juce::int64) AudioReader::blockFrames, length - pos);
        signal.render (left.data(), right.data(), n);
        // The first failed write ends the run, and finish is never reached.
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

    if (! o.quiet)
        printLine (stderr, "Wrote        " + displayName (outArg, true) + " (48000 Hz, stereo, "
                               + settings.encoding.describe() + ", " + juce::String (seconds, 2) + " s)");
    return success;
}
} // namespace VelmoraCli
