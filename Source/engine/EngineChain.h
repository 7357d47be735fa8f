#pragma once

#include "dsp/LowEndDSP.h"
#include "engine/EngineParameters.h"
#include "engine/MeasurementEngine.h"

namespace Velmora
{
/** The chain with the engine around it, as one block processor: what a plug-in and an offline
    host both run, so a file rendered offline sounds as the plug-in would play it.

    Threads as MeasurementEngine's: prepare() and release() on a host thread while no audio
    runs, process() on the audio thread, the rest on the message thread. */
class EngineChain
{
public:
    EngineChain (EngineParameters& parameters, MeasurementEngine::Options options = {});

    void prepare (double sampleRate, int numChannels);
    void release();

    /** Captures the input, plays it through the chain at the parameters' current values and
        hands the result to the spectra. */
    void process (juce::AudioBuffer<float>& buffer) noexcept;

    /** The settings as the parameters and the stored correction hold them now. */
    ChainSettings settings() const;

    /** What the chain plays now, its ramps where the last block left them; while no audio
        runs (before prepare, after release) the settings, which the next prepare starts from. */
    PlayingChain playing() const;

    MeasurementEngine& engine() noexcept { return measurement; }
    const MeasurementEngine& engine() const noexcept { return measurement; }

private:
    ChainSettings liveSettings() noexcept;

    EngineParameters& parameters;
    LowEndDSP chain;
    MeasurementEngine measurement;
};
} // namespace Velmora
