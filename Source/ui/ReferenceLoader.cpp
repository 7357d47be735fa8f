/*
 * Turns a file the user chose into a shared reference profile. JSON profiles are parsed at once;
 * audio is checked against the tool's limits, fed block by block to a ReferenceMeasurer, then
 * pooled into one profile. startMeasuring runs measureAudio on a Worker thread while the message
 * thread polls progress and collects the result once through takeOutcome. cancel, which the
 * destructor and every new start also call, waits for the thread, so at most one worker exists at
 * a time.
 */
#include "ui/ReferenceLoader.h"

#include <cmath>

namespace Velmora
{
namespace
{
// Samples per read; cancellation and progress are checked once per block.
constexpr int blockSamples = 4096;

// The least a file of that format spends besides the samples, for telling a cut-off file
// from a whole one: JUCE's readers quietly pad a cut-off file with silence.
juce::int64 leastHeaderBytes (const juce::String& formatName)
{
    if (formatName.containsIgnoreCase ("WAV"))
        return 44; // RIFF, the shortest fmt chunk, the data chunk's header
    if (formatName.containsIgnoreCase ("AIFF"))
        return 54; // FORM, COMM, the SSND chunk's header
    // A negative size tells measureAudio to skip the cut-off check.
    return -1;     // compressed: no size to expect
}

// Looks only at the first numSamples of each channel, so stale samples past a short last block are
// ignored; one NaN or infinity refuses the whole file.
bool allFinite (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto* s = buffer.getReadPointer (c);
        for (int i = 0; i < numSamples; ++i)
            if (! std::isfinite (s[i]))
                return false;
    }
    return true;
}

juce::String namesOf (juce::AudioFormatManager& formats)
{
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName().upToFirstOccurrenceOf (" ", false, false));
    return names.joinIntoString (", ");
}

ReferenceLoader::Outcome refuse (const juce::File& file, const juce::String& reason)
{
    return { juce::Result::fail (file.getFileName() + ": " + reason), {} };
}
} // namespace

class ReferenceLoader::Worker : public juce::Thread
{
public:
    // formats refers to the loader's own manager, declared before worker, so it outlives the
    // thread.
    Worker (const juce::File& f, juce::AudioFormatManager& m) : Thread ("Reference measurement"), file (f), formats (m)
    {
    }

    void run() override
    {
        outcome = measureAudio (
            file, formats, [this] { return threadShouldExit(); }, &progress);
        // The release store publishes outcome; takeOutcome's acquire load sees it complete.
        finished.store (true, std::memory_order_release);
    }

    const juce::File file;
    juce::AudioFormatManager& formats;
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> finished { false };
    Outcome outcome; // the worker's until finished is set, the message thread's after
};

ReferenceLoader::ReferenceLoader()
{
    formats.registerBasicFormats();
}

ReferenceLoader::~ReferenceLoader()
{
    cancel();
}

bool ReferenceLoader::isProfileFile (const juce::File& file)
{
    if (file.hasFileExtension ("json"))
        return true;
    juce::FileInputStream in (file);
    char first = 0;
    // Skips leading whitespace; an unopenable or empty file leaves first at 0, and an
    // all-whitespace file ends on a whitespace byte, so both give false.
    while (in.openedOk() && ! in.isExhausted() && juce::CharacterFunctions::isWhitespace (first = in.readByte()))
    {
    }
    return first == '{';
}

ReferenceLoader::Outcome ReferenceLoader::loadProfile (const juce::File& file)
{
    ReferenceProfile profile;
    if (const auto r = ReferenceProfile::load (file, profile); r.failed())
        return { r, {} };
    return { juce::Result::ok(), std::make_shared<const ReferenceProfile> (std::move (profile)) };
}

ReferenceLoader::Outcome ReferenceLoader::measureAudio (const juce::File& file, juce::AudioFormatManager& formats,
                                                        const std::function<bool()>& shouldStop,
                                                        std::atomic<float>* progress)
{
    if (! file.existsAsFile())
        return refuse (file, "no such file");

    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        return refuse (file, "not audio the plug-in reads (" + namesOf (formats)
                                 + ") nor a reference profile; the command-line tool makes a profile of other formats");

    const auto length = reader->lengthInSamples;
    const auto channels = (int) reader->numChannels;
    // Written as a negated comparison so a NaN sample rate is refused too.
    if (length <= 0 || channels <= 0 || ! (reader->sampleRate > 0.0))
        return refuse (file, "holds no audio");
    // The tool's limits, so that a file gives the same profile in both or in neither.
    if (channels > 2)
        return refuse (file,
                       "has " + juce::String (channels) + " channels; only mono and stereo files can be measured");
    if (! (reader->sampleRate >= 22050.0 && reader->sampleRate <= 192000.0))
        return refuse (file, "sample rate " + juce::String (reader->sampleRate, 0)
                                 + " Hz is outside the supported 22050 to 192000 Hz");

    if (const auto header = leastHeaderBytes (reader->getFormatName()); header >= 0)
    {
        // Bytes per sample round up, e.g. 24 bits give 3; 48000 stereo frames need 288000 data
        // bytes, so a WAV must be at least 288044 bytes long.
        const auto dataBytes = length * channels * (juce::int64) ((reader->bitsPerSample + 7) / 8);
        if (file.getSize() < header + dataBytes)
            return refuse (file, "cut off: the file is shorter than the audio its header announces");
    }

    ReferenceMeasurer measurer (reader->sampleRate);
    // Two channels whatever the file holds, so the measurer always receives stereo.
    juce::AudioBuffer<float> buffer (2, blockSamples);
    juce::AudioBuffer<float> block;
    for (juce::int64 position = 0; position < length; position += blockSamples)
    {
        if (shouldStop != nullptr && shouldStop())
            return { juce::Result::fail (file.getFileName() + ": cancelled"), {} };

        const int n = (int) juce::jmin ((juce::int64) blockSamples, length - position);
        // Mono plays on both sides, as in the tool.
        if (! reader->read (&buffer, 0, n, position, true, true))
            return refuse (file, "could not be read to its end");
        if (! allFinite (buffer, n))
            return refuse (file, "holds samples that are not finite numbers");

        // Refers to the first n samples without copying, so a short last block passes only what
        // was read.
        block.setDataToReferTo (buffer.getArrayOfWritePointers(), 2, n);
        measurer.add (block);
        if (progress != nullptr)
            progress->store ((float) ((double) (position + n) / (double) length), std::memory_order_relaxed);
    }

    ReferenceProfile profile;
    // Pooling a single measurement turns it into a profile; a pooling error becomes a refusal
    // naming the file.
    if (const auto r = ReferenceProfile::pool ({ measurer.finish (file.getFileName()) }, profile); r.failed())
        return refuse (file, r.getErrorMessage());
    return { juce::Result::ok(), std::make_shared<const ReferenceProfile> (std::move (profile)) };
}

void ReferenceLoader::startMeasuring (const juce::File& file)
{
    // Any earlier measurement is stopped and joined before the new worker takes its place.
    cancel();
    worker = std::make_unique<Worker> (file, formats);
    worker->startThread();
}

void ReferenceLoader::cancel()
{
    if (worker == nullptr)
        return;
    // The loop looks at the flag between blocks of a few milliseconds: waiting is short, and
    // never forced, since a killed thread would leave the reader and its file open.
    worker->stopThread (-1);
    worker.reset();
}

juce::File ReferenceLoader::measuredFile() const
{
    // An empty File when no measurement is under way or its outcome has been taken.
    return worker != nullptr ? worker->file : juce::File();
}

float ReferenceLoader::progress() const noexcept
{
    return worker != nullptr ? worker->progress.load (std::memory_order_relaxed) : 0.0f;
}

std::optional<ReferenceLoader::Outcome> ReferenceLoader::takeOutcome()
{
    // Returns nothing until the worker has left run(); because the worker is reset below, each
    // outcome is handed over only once.
    if (worker == nullptr || ! worker->finished.load (std::memory_order_acquire))
        return std::nullopt;
    worker->stopThread (-1); // it has left run(): this only joins
    auto outcome = std::move (worker->outcome);
    worker.reset();
    return outcome;
}

juce::String ReferenceLoader::formatNames()
{
    return namesOf (formats);
}

juce::String ReferenceLoader::filePatterns() const
{
    // Appends the profile pattern so the chooser offers JSON files alongside every registered
    // audio format.
    return formats.getWildcardForAllFormats() + ";*.json";
}
} // namespace Velmora
