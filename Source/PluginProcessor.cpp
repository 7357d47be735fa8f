#include "PluginProcessor.h"

#include "state/StateBlock.h"
#include "ui/PluginEditor.h"

VelmoraProcessor::VelmoraProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VelmoraTessaly", Velmora::createParameterLayout())
{
    mudValue = parameters.getRawParameterValue (ParameterID::mud.getParamID());
    tightnessValue = parameters.getRawParameterValue (ParameterID::tightness.getParamID());
    focusValue = parameters.getRawParameterValue (ParameterID::focus.getParamID());
    mixValue = parameters.getRawParameterValue (ParameterID::mix.getParamID());
    outputGainValue = parameters.getRawParameterValue (ParameterID::outputGain.getParamID());
}

VelmoraProcessor::~VelmoraProcessor() = default;

const juce::String VelmoraProcessor::getName() const
{
    return "Velmora Tessaly";
}

void VelmoraProcessor::prepareToPlay (double sampleRate, int)
{
    preparedSampleRate.store (sampleRate);
    lowEndDsp.prepare (sampleRate, juce::jmin (getTotalNumInputChannels(), 2), currentSettings());
    analysis.prepare (sampleRate);
    resetSpectra();
}

void VelmoraProcessor::releaseResources()
{
    lowEndDsp.reset();
    analysis.release();
}

void VelmoraProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    analysis.capture (buffer);

    const auto feedSlot = spectrumListeners.load (std::memory_order_relaxed) > 0 && buffer.getNumChannels() > 0
                            ? spectrumFeed.reserve (buffer.getNumSamples())
                            : Velmora::SpectrumFeed::Slot {};
    spectrumFeed.writeBefore (feedSlot, buffer);

    lowEndDsp.process (buffer, currentSettings());

    spectrumFeed.writeAfter (feedSlot, buffer);
    spectrumFeed.commit (feedSlot);
}

Velmora::LowEndDSP::Settings VelmoraProcessor::currentSettings() const noexcept
{
    constexpr auto relaxed = std::memory_order_relaxed;
    return { mudValue->load (relaxed), tightnessValue->load (relaxed),  focusValue->load (relaxed),
             mixValue->load (relaxed), outputGainValue->load (relaxed), analysis.correction() };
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
    Velmora::state::write (parameters.copyState(), (int) analysis.getTargetMode(), analysis.correction(), destData,
                           getEditorScale());
}

void VelmoraProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (auto tree = Velmora::state::read (data, sizeInBytes, getParameters()))
    {
        parameters.replaceState (*tree);
        analysis.setTargetMode (static_cast<Velmora::TargetMode> (Velmora::state::targetModeOf (*tree)));
        analysis.setCorrection (Velmora::state::correctionOf (*tree));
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
    editorScale.store (std::round (limited * 1000.0f) / 1000.0f);
}

bool VelmoraProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo()
        && layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo();
}

void VelmoraProcessor::setSpectrumListening (bool shouldListen) noexcept
{
    // Counted, so an editor closing while another is open (a host replacing one) keeps the
    // spectra running; only the first listener starts afresh.
    if (shouldListen)
    {
        if (spectrumListeners.load() == 0)
            resetSpectra();
        spectrumListeners.fetch_add (1);
    }
    else
    {
        auto n = spectrumListeners.load();
        while (n > 0 && ! spectrumListeners.compare_exchange_weak (n, n - 1))
        {
        }
    }
}

void VelmoraProcessor::pumpSpectra() noexcept
{
    if (spectraNeedReset.exchange (false))
    {
        spectrumFeed.discard (staleSpectrumSamples.load());
        spectrumBefore.prepare (preparedSampleRate.load());
        spectrumAfter.prepare (preparedSampleRate.load());
    }

    const bool complete = spectrumFeed.drain (
        [this] (const float* before, const float* after, int n)
        {
            spectrumBefore.pushMono (before, n);
            spectrumAfter.pushMono (after, n);
        });
    if (! complete)
    {
        spectrumBefore.discardPartialFrame();
        spectrumAfter.discardPartialFrame();
    }
}

bool VelmoraProcessor::takeSpectra (Velmora::SpectrumAnalyzer::Spectrum& before,
                                    Velmora::SpectrumAnalyzer::Spectrum& after) noexcept
{
    pumpSpectra();
    const bool gotBefore = spectrumBefore.takeSpectrum (before);
    const bool gotAfter = spectrumAfter.takeSpectrum (after);
    return gotBefore && gotAfter;
}

void VelmoraProcessor::resetSpectra() noexcept
{
    // What is queued now came before the restart; what the audio thread adds from here on counts.
    staleSpectrumSamples.store (spectrumFeed.numQueued());
    spectraNeedReset.store (true);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VelmoraProcessor();
}
