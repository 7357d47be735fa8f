#pragma once

#include "Parameters.h"
#include "engine/EngineChain.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

class VelmoraProcessor : public juce::AudioProcessor
{
public:
    enum class Schedule
    {
        ownTimer, // a plug-in: the engine is serviced on the message thread from prepare to release
        byCaller  // a test that feeds the audio itself and calls the engine's poll() after each block
    };

    explicit VelmoraProcessor (Schedule schedule = Schedule::ownTimer, Velmora::MeasurementEngine::Options options = {});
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

    Velmora::PluginParameters& getPluginParameters() noexcept { return parameters; }
    Velmora::MeasurementEngine& getEngine() noexcept { return chain.engine(); }
    Velmora::EngineChain& getEngineChain() noexcept { return chain; }
    Velmora::EngineParameters& getEngineParameters() noexcept { return parameters; }

    /** Message thread: what the chain plays now, its ramps where the last block left them; while
        no audio runs (before prepareToPlay, after releaseResources) the settings, which the
        next prepareToPlay starts from. */
    Velmora::PlayingChain playingChain() const;

    /** Message thread: the settings as the parameters and the stored correction hold them now. */
    Velmora::ChainSettings chainSettings() const;

    /** The editor's window scale for this instance (1 is 880 x 560), kept with the saved
        state rather than as a parameter. Any thread reads it; the editor sets it. */
    float getEditorScale() const noexcept { return editorScale.load(); }
    void setEditorScale (float scale) noexcept;

    /** Tells its listeners, on the message thread, that a restored state set the editor scale. */
    juce::ChangeBroadcaster& getEditorScaleRestored() noexcept { return editorScaleRestored; }

private:
    // Analyses run on the message thread, so a plug-in analyses with no editor open.
    struct EngineService : juce::Timer
    {
        explicit EngineService (Velmora::MeasurementEngine& e) : engine (e) {}
        void timerCallback() override { engine.service(); }
        Velmora::MeasurementEngine& engine;
    };

    Velmora::PluginParameters parameters { *this };
    Velmora::EngineChain chain;
    const Schedule schedule;
    EngineService engineService { chain.engine() };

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

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmoraProcessor)
};
