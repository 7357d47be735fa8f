#pragma once

#include "engine/EngineChain.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace VelmoraCli
{
/** One analysis as the plug-in's engine ran it, with the stretch of the file it covered
    (samples [startSample, endSample)); `forced` marks the one analysed once playback was
    over, since no window had closed. */
using AnalysisRecord = Velmora::AnalysisWindow;

/** Called with the number of samples done so far. */
using ProgressCallback = std::function<void (juce::int64)>;

/** Where the audio comes from: fills both channels of the buffer from its start with up to
    `maxSamples` samples and returns how many, 0 at the end of the input, -1 when it failed. */
using BlockSource = std::function<int (juce::AudioBuffer<float>& buffer, int maxSamples)>;

/** The plug-in's chain and engine in an offline host: prepared at the file's sample rate, fed
    in host blocks, the engine serviced after each block, so its windows are the plug-in's. */
class OfflineSession
{
public:
    static constexpr int blockSize = 512;

    /** A chain and parameters of its own, measuring the whole input for a verdict. */
    explicit OfflineSession (double sampleRate);

    /** Plays someone else's chain, e.g. a plug-in processor's whose editor is to be drawn
        afterwards; it must measure the whole input for verdict() to hold anything. */
    OfflineSession (double sampleRate, Velmora::EngineParameters& parameters, Velmora::EngineChain& chain);

    /** Sets a parameter as a host would, in its natural units. */
    void setParameter (Velmora::Param p, float value);
    void setTarget (Velmora::TargetMode mode);

    /** Feeds the whole input through processBlock and collects the engine's analyses, then
        tells the engine the input is over (which analyses what is left when no window
        closed) and analyses the whole input as one window: that analysis is the verdict and
        the stored result Apply hands over. Returns the analyses in order; false if the input
        failed. */
    bool analyse (const BlockSource& source, std::vector<AnalysisRecord>& analyses,
                  const ProgressCallback& progress = {});

    /** The last analyse()'s whole input as one window; nothing when it was shorter than the
        engine's minimum or failed. */
    const std::optional<AnalysisRecord>& verdict() const noexcept { return wholeInput; }

    /** Receives each processed block (two channels, `numSamples` long); false stops. */
    using BlockSink = std::function<bool (const juce::AudioBuffer<float>&, int numSamples)>;

    /** Processes the input with the current settings and hands every block to `sink`;
        false when the input failed or the sink refused a block. With `applyAt`, presses
        Apply on the stored result just before that sample, splitting its block there, as a
        user pressing it during playback would. */
    bool render (const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress = {},
                 std::optional<juce::int64> applyAt = {});

    /** The "Apply" action on the stored result; returns the applied-change text. */
    juce::String applySuggestion();

    /** The text Apply would give now, leaving the settings and the correction as they are. */
    juce::String wordingOfApply();

    /** Computes the spectra while playing, as an open editor would, so a picture taken
        afterwards shows them. Off by default: analysing and rendering need no spectra. */
    void followSpectra();

    Velmora::MeasurementEngine& engine() noexcept { return chain.engine(); }

    const double sampleRate;

private:
    std::unique_ptr<Velmora::StoredParameters> ownParameters;
    std::unique_ptr<Velmora::EngineChain> ownChain;
    Velmora::EngineParameters& parameters;
    Velmora::EngineChain& chain;

    /** Called after each processed block with its length and the samples done so far;
        false stops playback. */
    using AfterBlock = std::function<bool (int numSamples, juce::int64 done)>;

    /** Feeds the input through processBlock from a fresh start; false when the input failed
        or `afterBlock` stopped it. `analysing` polls the engine after each block; `applyAt`
        presses Apply just before that sample. */
    bool play (const BlockSource& source, const AfterBlock& afterBlock, const ProgressCallback& progress,
               bool analysing, std::optional<juce::int64> applyAt = {});

    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::int64 played = 0;
    std::optional<AnalysisRecord> wholeInput;
};
} // namespace VelmoraCli
