/*
 * Hosts the plug-in. Each audio block goes to the engine chain. Under Schedule::ownTimer, a
 * message-thread timer services the measurement engine from prepareToPlay until releaseResources.
 * The parameters, the engine's target, correction and reference, and the editor scale are saved
 * and restored together as one state block. Under byCaller no timer is started, so the caller must
 * poll the engine itself.
 */
#include "PluginProcessor.h"

#include "state/StateBlock.h"
#include "ui/PluginEditor.h"

namespace
{
// About thirty ticks a second; each one calls the engine's service() on the message thread.
constexpr int engineServiceIntervalMs = 33;
}

VelmoraProcessor::VelmoraProcessor (Schedule s, Velmora::MeasurementEngine::Options options)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      chain (parameters, options),
      schedule (s)
{
}

VelmoraProcessor::~VelmoraProcessor()
{
    engineService.stopTimer();
}

const juce::String VelmoraProcessor::getName() const
{
    return "Velmora Tessaly";
}

void VelmoraProcessor::prepareToPlay (double sampleRate, int)
{
    // Capped at two channels; with the stereo-only layouts accepted below, this is always 2.
    chain.prepare (sampleRate, juce::jmin (getTotalNumInputChannels(), 2));
    if (schedule == Schedule::ownTimer)
        engineService.startTimer (engineServiceIntervalMs);
}

void VelmoraProcessor::releaseResources()
{
    // The timer stops before the chain is released, so no tick services the engine after release.
    engineService.stopTimer();
    chain.release();
}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    chain.process (buffer);
}

Velmora::ChainSettings VelmoraProcessor::chainSettings() const
{
    return chain.settings();
}

Velmora::PlayingChain VelmoraProcessor::playingChain() const
{
    return chain.playing();
}

double VelmoraProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool VelmoraProcessor::acceptsMidi() const
{
    return false;
}
bool VelmoraProcessor::producesMidi() const
{
    return false;
}
bool VelmoraProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* VelmoraProcessor::createEditor()
{
    return new VelmoraEditor (*this);
}
bool VelmoraProcessor::hasEditor() const
{
    return true;
}

int VelmoraProcessor::getNumPrograms()
{
    return 1;
}
int VelmoraProcessor::getCurrentProgram()
{
    return 0;
}
void VelmoraProcessor::setCurrentProgram (int) {}
const juce::String VelmoraProcessor::getProgramName (int)
{
    return "Default";
}
void VelmoraProcessor::changeProgramName (int, const juce::String&) {}

void VelmoraProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    auto& engine = getEngine();
    // The reference is read once into a local and passed to write. Write also takes the parameter
    // values as they are now, the target as an int, the stored correction and the editor scale.
    const auto reference = engine.getReference();
    Velmora::state::write (parameters.copyState(), (int) engine.getTarget(), engine.storedCorrection(), destData,
                           getEditorScale(), reference.get());
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // When read returns nothing, the current state is left untouched. Otherwise the parameters,
    // the engine's target and correction, the reference and the scale are restored in that order.
    if (auto tree = Velmora::state::read (data, sizeInBytes, getParameters()))
    {
        parameters.replaceState (*tree);
        getEngine().restore (Velmora::state::targetModeOf (*tree), Velmora::state::correctionOf (*tree));
        getEngine().setReference (Velmora::state::referenceOf (*tree));
        setEditorScale (Velmora::state::editorScaleOf (*tree));

        // Posted even from the message thread: a host restoring a state should not find the
        // plug-in resizing its window in the middle of the call.
        editorScaleRestored.post();
    }
}

void VelmoraProcessor::setEditorScale (float scale) noexcept
{
    // Kept to what a saved state can hold, so a restored scale sizes the window as the saved one did.
    const auto limited = juce::jlimit (Velmora::state::minEditorScale, Velmora::state::maxEditorScale,
                                       std::isfinite (scale) ? scale : Velmora::state::defaultEditorScale);
    // Rounded to thousandths after clamping: for example, 1.23456 becomes 1.235 if it lies within
    // the limits. A NaN or an infinity takes the default before the clamp.
    editorScale.store (std::round (limited * 1000.0f) / 1000.0f);
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    // Only stereo in and stereo out is accepted, so the chain never sees more than two channels.
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Host entry point: the processor is made with its own timer and default engine options.
    return new VelmoraProcessor();
}
