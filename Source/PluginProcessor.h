#pragma once

#include "Parameters.h"
#include "analysis/AnalysisController.h"
#include "dsp/LowEndDSP.h"
#include "dsp/SpectrumAnalyzer.h"
#include "dsp/SpectrumFeed.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VelmoraProcessor : public juce::AudioProcessor
{
public:
    VelmoraProcessor();
    ~VelmoraProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    using AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& getParameterState() noexcept { return parameters; }
    Velmora::AnalysisController& getAnalysis() noexcept { return analysis; }
    const Velmora::LowEndDSP& getChain() const noexcept { return lowEndDsp; }

    /** Any thread: adds (true) or removes (false) a listener. While there is one, the audio
        thread queues what the spectra need (an editor shows them); with none it does no
        spectrum work at all. The first listener starts afresh. */
    void setSpectrumListening (bool shouldListen) noexcept;

    /** Message thread: computes the spectra of everything queued since the last call. */
    void pumpSpectra() noexcept;

    /** Message thread: pumps, then takes the newest finished spectra before and after the
        chain; true only when both were new, so the two curves always come from the same moment. */
    bool takeSpectra (Velmora::SpectrumAnalyzer::Spectrum& before, Velmora::SpectrumAnalyzer::Spectrum& after) noexcept;

    /** Forgets spectra already measured, as after a fresh prepare. */
    void resetSpectra() noexcept;

    /** The editor's window scale for this instance (1 is 880 x 560), kept with the saved
        state rather than as a parameter. Any thread reads it; the editor sets it. */
    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept;

    /** Tells its listeners, on the message thread, that a restored state set the editor scale. */
    juce::ChangeBroadcaster& getEditorScaleRestored() noexcept { return editorScaleRestored; }

private:
    Velmora::LowEndDSP::Settings currentSettings() const noexcept;

    juce::AudioProcessorValueTreeState parameters;
    Velmora::LowEndDSP lowEndDsp;
    Velmora::AnalysisController analysis { parameters };

    // The analysers belong to the message thread; the feed is all the audio thread touches.
    Velmora::SpectrumFeed spectrumFeed;
    Velmora::SpectrumAnalyzer spectrumBefore;
    Velmora::SpectrumAnalyzer spectrumAfter;
    std::atomic<int> spectrumListeners { 0 };
    std::atomic<bool> spectraNeedReset { false };
    std::atomic<int> staleSpectrumSamples { 0 };
    std::atomic<double> preparedSampleRate { 44100.0 };

    // A host may restore the state on any thread; only the posting happens there, and the
    // listener list is read on the message thread alone.
    struct PostedChange : juce::ChangeBroadcaster,
                          private juce::AsyncUpdater
    {
        void post() { triggerAsyncUpdate(); }

    private:
        void handleAsyncUpdate() override { sendSynchronousChangeMessage(); }
    };

    std::atomic<float> editorScale { 1.0f };
    PostedChange editorScaleRestored;

    std::atomic<float>* mudValue = nullptr;
    std::atomic<float>* tightnessValue = nullptr;
    std::atomic<float>* focusValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;

    // Tests reach the spectrum analysers to stage the moments they check.
    friend struct VelmoraTestAccess;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
