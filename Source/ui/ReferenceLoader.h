#pragma once

#include "analysis/ReferenceProfile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace Velmora
{
/** Turns a file the user chose into a reference profile. A profile (JSON) is read at once; an
    audio file is measured on a thread of its own, so neither the host's audio nor the editor
    waits for it. Everything but the worker's own loop runs on the message thread. */
class ReferenceLoader
{
public:
    struct Outcome
    {
        juce::Result result = juce::Result::ok();
        std::shared_ptr<const ReferenceProfile> profile; // set when result is ok
    };

    ReferenceLoader();
    ~ReferenceLoader(); // cancels a measurement and waits for its thread

    /** A profile rather than audio: named .json, or text opening with '{' as the tool decides. */
    static bool isProfileFile (const juce::File& file);

    /** Reads a profile file; a refusal names the file. */
    static Outcome loadProfile (const juce::File& file);

    /** Measures an audio file from start to end; a refusal is "<file name>: <reason>". Stops
        early, failing, when shouldStop says so. progress (0-1) may be null. */
    static Outcome measureAudio (const juce::File& file, juce::AudioFormatManager& formats,
                                 const std::function<bool()>& shouldStop, std::atomic<float>* progress);

    /** Starts measuring an audio file in the background, cancelling one under way. */
    void startMeasuring (const juce::File& file);

    /** Stops a measurement under way and waits for its thread; its outcome is dropped. */
    void cancel();

    bool isMeasuring() const noexcept { return worker != nullptr; }
    juce::File measuredFile() const;
    float progress() const noexcept;

    /** The finished measurement's outcome, once; nothing while it runs or when none ran. */
    std::optional<Outcome> takeOutcome();

    /** "WAV, AIFF": the formats this build decodes. */
    juce::String formatNames();
    /** The file chooser's patterns: the audio formats and *.json. */
    juce::String filePatterns() const;

private:
    class Worker;
    juce::AudioFormatManager formats;
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_NON_COPYABLE (ReferenceLoader)
};
} // namespace Velmora
