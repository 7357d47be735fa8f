#pragma once

#include "PluginProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <vector>

namespace VelmoraCli
{
/** One analysis as the plug-in's engine ran it, with the stretch of the file it covered
    (samples [startSample, endSample)). */
struct AnalysisRecord
{
    juce::int64 startSample = 0;
    juce::int64 endSample = 0;
    Velmora::AnalysisResult result;
    juce::String explanationText;
    bool atEndOfFile = false; // forced once playback was over, since no window had closed
};

/** Called with the number of samples done so far. */
using ProgressCallback = std::function<void (juce::int64)>;

/** The plug-in's processor in an offline host: prepared at the file's sample rate, fed in
    host blocks, its engine polled after each block, so its windows are the plug-in's. */
class OfflineSession
{
public:
    static constexpr int blockSize = 512;

    explicit OfflineSession (double sampleRate);

    /** Sets a parameter through the host interface, in its natural units. */
    void setParameter (const juce::ParameterID& id, float value);
    void setTarget (Velmora::TargetMode mode);

    /** Feeds the whole file through processBlock and collects the engine's analyses, then
        tells the engine the input is over (which analyses what is left when no window
        closed). Returns the analyses in order; false if the file could not be read. */
    bool analyse (juce::AudioFormatReader& reader, std::vector<AnalysisRecord>& analyses,
                  const ProgressCallback& progress = {});

    /** Receives each processed block (two channels, `numSamples` long); false stops. */
    using BlockSink = std::function<bool (const juce::AudioBuffer<float>&, int numSamples)>;

    /** Processes the file with the current settings and hands every block to `sink`;
        false when reading failed or the sink refused a block. */
    bool render (juce::AudioFormatReader& reader, const BlockSink& sink, const ProgressCallback& progress = {});

    /** The "Apply" action on the stored result; returns the applied-change text. */
    juce::String applySuggestion();

    /** Computes the spectra while playing, as an open editor would, so a picture taken
        afterwards shows them. Off by default: analysing and rendering need no spectra. */
    void followSpectra();

    VelmoraProcessor processor;
    const double sampleRate;

private:
    /** Called after each processed block with its length and the samples done so far;
        false stops playback. */
    using AfterBlock = std::function<bool (int numSamples, juce::int64 done)>;

    /** Feeds the file through processBlock from a fresh start; false when reading failed
        or `afterBlock` stopped it. */
    bool play (juce::AudioFormatReader& reader, const AfterBlock& afterBlock, const ProgressCallback& progress);

    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
};
} // namespace VelmoraCli
