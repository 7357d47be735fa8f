#pragma once

#include "PluginProcessor.h"

#include <functional>
#include <memory>
#include <vector>

// Processor set-up and parameter access shared by the processor, state and editor tests.
namespace velmora_test
{
// What a host hears of parameter changes, in order: "begin 0", "set 0", "end 0", ...
struct ParameterEvents : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("set " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    juce::StringArray events;
};

/** A processor prepared for 512-sample blocks at the given rate. Its engine is polled by
    whoever feeds it (as in the command-line tool), so a test decides when analyses run. */
std::unique_ptr<VelmoraProcessor> preparedProcessor (double sampleRate, int maxBlockSize = 512);

/** The value the audio thread reads, in the parameter's own units (after snapping). */
float parameterValue (VelmoraProcessor& p, const juce::ParameterID& id);

/** Sets a parameter in its own units through the host path, so listeners hear of it. */
void setParameter (VelmoraProcessor& p, const juce::ParameterID& id, float value);

/** A saved-state block (magic, length, text, zero byte) around raw text, byte for byte,
    so malformed XML reaches the parser as it is. */
juce::MemoryBlock stateBlockAround (const char* xml);
juce::MemoryBlock stateBlockAround (const juce::String& xml);
/** Restores a saved state that holds this correction and target (and the parameters as they
    are), as a host reloading a project would. */
void restoreCorrection (VelmoraProcessor& p, const Velmora::mapping::ResonanceCorrection& c,
                        Velmora::TargetMode target = Velmora::TargetMode::MixBus);

/** A signal as a function of time in seconds. */
using Generator = std::function<float (double t)>;
Generator sine (double hz, double amplitude);
Generator sum (Generator a, Generator b);
extern const Generator silence;

/** Feeds a processor stereo blocks of a signal the way a host does, and polls its engine after
    each block the way the command-line tool does; collects every analysis. */
struct Feeder
{
    Feeder (VelmoraProcessor& p, double sampleRate, int blockSize = 512);
    ~Feeder();

    VelmoraProcessor& processor;
    double sampleRate;
    int blockSize;
    juce::int64 position = 0;
    std::vector<Velmora::AnalysisWindow> analyses;

    /** One block of g (the same on both channels); returns the engine's state after it. */
    Velmora::EngineSnapshot block (const Generator& g);

    /** Blocks of g for about this long. */
    void play (const Generator& g, double seconds);

    /** Blocks fed until an analysis ran (-1 when none within limit blocks). */
    int untilAnalysed (const Generator& g, int limit);

    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace velmora_test
