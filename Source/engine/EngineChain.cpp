/*
 * Joins the parameters, the low-end chain and the measurement engine into one block processor.
 * prepare and release pass to the chain and then to the measurement engine. Each block is captured
 * as input before the chain changes it in place, processed at the live settings, and then captured
 * again as output, so the spectra see before and after.
 */
#include "engine/EngineChain.h"

namespace Velmora
{
EngineChain::EngineChain (EngineParameters& p, MeasurementEngine::Options options)
    : parameters (p), measurement (p, options)
{
}

void EngineChain::prepare (double sampleRate, int numChannels)
{
    // No audio runs now, so the audio thread's reading of the settings is ours to take.
    chain.prepare (sampleRate, numChannels, liveSettings());
    measurement.prepare (sampleRate);
}

void EngineChain::release()
{
    chain.release();
    measurement.release();
}

void EngineChain::process (juce::AudioBuffer<float>& buffer) noexcept
{
    juce::ScopedNoDenormals noDenormals;

    // Capture has to come first, because the chain overwrites the buffer; processOutput completes
    // the feed slot that processInput opened.
    measurement.processInput (buffer);
    chain.process (buffer, liveSettings());
    measurement.processOutput (buffer);
}

ChainSettings EngineChain::liveSettings() noexcept
{
    // The correction comes through the audio-thread path, which keeps the last whole value read;
    // settings() uses the stored copy instead, for callers off the audio thread.
    return { { parameters.get (Param::mud), parameters.get (Param::tightness), parameters.get (Param::focus),
               parameters.get (Param::mix) },
             parameters.get (Param::outputGain),
             measurement.correction() };
}

ChainSettings EngineChain::settings() const
{
    return { { parameters.get (Param::mud), parameters.get (Param::tightness), parameters.get (Param::focus),
               parameters.get (Param::mix) },
             parameters.get (Param::outputGain),
             measurement.storedCorrection() };
}

PlayingChain EngineChain::playing() const
{
    // While the chain reports nothing playing, the result is the settled settings.
    if (const auto p = chain.playing())
        return *p;
    return PlayingChain::settledAt (settings());
}
} // namespace Velmora
