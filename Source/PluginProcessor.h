#pragma once

#include "LowEndAnalyzer.h"
#include "LowEndDSP.h"
#include "ParameterIDs.h"
#include "SpectrumAnalyzer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VelmoraProcessor : public juce::AudioProcessor
{
public:
    VelmoraProcessor();
    ~VelmoraProcessor() override;

    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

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

    /** Message thread: turns the captured audio into a stored result and words it. */
    void triggerAnalysis();

    juce::AudioProcessorValueTreeState parameters;
    Velmora::LowEndDSP lowEndDsp;
    Velmora::LowEndAnalyzer analyzer;
    Velmora::SpectrumAnalyzer spectrumBefore;
    Velmora::SpectrumAnalyzer spectrumAfter;
    std::atomic<int> targetMode { 0 };
    std::atomic<float> correctionHz { 0.0f };
    std::atomic<float> correctionGainDb { 0.0f };
    std::atomic<float> correctionQ { 1.4f };
    juce::ReadWriteLock explanationLock;
    juce::String explanationText;
    juce::String appliedText;

private:
    std::atomic<float>* mudValue = nullptr;
    std::atomic<float>* tightnessValue = nullptr;
    std::atomic<float>* focusValue = nullptr;
    std::atomic<float>* mixValue = nullptr;
    std::atomic<float>* outputGainValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};

namespace Velmora
{
/** The "Apply" action: writes the stored suggestion into the parameters (through the
    host-notifying interface) and the resonance correction, and words the change. */
void applySuggestion (VelmoraProcessor& processor);
} // namespace Velmora
