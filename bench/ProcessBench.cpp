#include "support/ProcessorFixtures.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

// Per-frame figures: "ns_per_frame" is the time for one stereo frame, "core_pct" the share of
// one core that real time at this rate would take. Both come out of Google Benchmark's own
// iteration count and timer, so they follow --benchmark_repetitions like the main figures.
namespace
{
void addFrameCounters (benchmark::State& state, int blockSize, double sampleRate)
{
    using benchmark::Counter;
    const auto perIteration = Counter::kIsIterationInvariantRate | Counter::kInvert;
    state.counters["ns_per_frame"] = Counter (blockSize * 1.0e-9, perIteration);
    state.counters["core_pct"] = Counter (blockSize / (100.0 * sampleRate), perIteration);
}

juce::AudioBuffer<float> noise (int numSamples)
{
    juce::AudioBuffer<float> buffer (2, numSamples);
    juce::Random random (1);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

/** Moves every parameter a little on each block, as host automation would, so the
    smoothers never settle and the coefficients are redesigned every 32 samples. */
struct Automation
{
    enum class Delivery
    {
        // As the format wrappers pass automation on: setValue, then the parameter's listeners
        // (JUCE's list locks a mutex per parameter).
        juce,
        // Only what reaches the plug-in: the value each parameter holds, set without listeners.
        parameterValues
    };

    explicit Automation (VelmoraProcessor& p, Delivery d = Delivery::juce) : delivery (d)
    {
        for (const auto& info : Velmora::paramSpecs())
            parameters.push_back (&p.getPluginParameters().parameter (info.param));
        // The course of each value, worked out here: a host reads automation from its lanes,
        // and its sines are no part of the plug-in's cost.
        for (size_t n = 0; n < courseLength; ++n)
            for (size_t k = 0; k < parameters.size(); ++k)
            {
                const float phase = (float) n / (float) courseLength + 0.2f * (float) k;
                const float v = 0.5f + 0.45f * std::sin (juce::MathConstants<float>::twoPi * phase);
                course[n][k] = v;
            }
    }

    void step()
    {
        position = (position + 1) % courseLength;
        for (size_t k = 0; k < parameters.size(); ++k)
        {
            const float normalised = course[position][k];
            parameters[k]->setValue (normalised);
            if (delivery == Delivery::juce)
                parameters[k]->sendValueChangedMessageToListeners (normalised);
        }
    }

    static constexpr size_t courseLength = 100;
    Delivery delivery;
    std::vector<juce::RangedAudioParameter*> parameters;
    std::array<std::array<float, Velmora::numParams>, courseLength> course {};
    size_t position = 0;
};

void BM_ProcessBlock (benchmark::State& state)
{
    const double sampleRate = (double) state.range (0);
    const int blockSize = (int) state.range (1);
    // 0: settled; 1: automated through JUCE's delivery; 2: automated, the values written where
    // the plug-in reads them (its own cost alone; see BM_AutomationDelivery).
    const bool moving = state.range (2) != 0;
    const bool editorOpen = state.range (3) != 0;

    auto processor = velmora_test::preparedProcessor (sampleRate, blockSize);
    processor->getEngine().listenToSpectra (editorOpen);
    velmora_test::restoreCorrection (*processor, { 55.0f, -4.0f, Velmora::mapping::neutralCorrection.q });
    Automation automation (*processor,
                           state.range (2) == 2 ? Automation::Delivery::parameterValues : Automation::Delivery::juce);

    const auto input = noise (blockSize);
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    // With an editor open the message thread computes the spectra; here it only empties the
    // queue now and then, untimed, so the audio thread keeps writing as it would.
    const int blocksBetweenDrains = juce::jmax (1, Velmora::SpectrumFeed::capacity / (2 * blockSize));
    int blocks = 0;
    for (auto _ : state)
    {
        if (moving)
            automation.step();
        buffer.makeCopyOf (input, true);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));

        if (editorOpen && ++blocks % blocksBetweenDrains == 0)
        {
            state.PauseTiming();
            processor->getEngine().poll();
            state.ResumeTiming();
        }
    }
    addFrameCounters (state, blockSize, sampleRate);
}

void processorArguments (benchmark::internal::Benchmark* b)
{
    b->ArgNames ({ "rate", "block", "moving", "editor" });
    for (const int rate : { 44100, 48000, 96000 })
        for (const int block : { 32, 64, 128, 512, 2048, 4096 })
            b->Args ({ rate, block, 1, 0 });
    for (const int block : { 256, 1024 })
        b->Args ({ 48000, block, 1, 0 });
    for (const int block : { 64, 128, 256, 512, 1024, 2048, 4096 })
        b->Args ({ 48000, block, 0, 0 });
    for (const int block : { 64, 128, 256, 512, 1024, 2048, 4096 })
        b->Args ({ 48000, block, 2, 0 });
    for (const int block : { 64, 512 })
    {
        b->Args ({ 48000, block, 0, 1 });
        b->Args ({ 48000, block, 1, 1 });
    }
}
BENCHMARK (BM_ProcessBlock)->Apply (processorArguments);

// Automation as it reaches the plug-in, without the plug-in: the format wrapper's setValue and
// listener calls for five parameters per block (JUCE's parameter and tree listener lists lock
// a mutex each). The automated BM_ProcessBlock figures include this; it is not the chain's.
void BM_AutomationDelivery (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);
    auto processor = velmora_test::preparedProcessor (48000.0, blockSize);
    Automation automation (*processor);
    for (auto _ : state)
    {
        automation.step();
        benchmark::ClobberMemory();
    }
    addFrameCounters (state, blockSize, 48000.0);
}
BENCHMARK (BM_AutomationDelivery)->ArgName ("block")->Arg (64)->Arg (512)->Arg (4096);

// The two audio-thread parts on their own, at 48 kHz with 64-sample blocks, to show where
// the processor's time goes.
void BM_ChainOnly (benchmark::State& state)
{
    const bool moving = state.range (0) != 0;
    Velmora::LowEndDSP dsp;
    dsp.prepare (48000.0, 2);
    const auto input = noise (64);
    juce::AudioBuffer<float> buffer (2, 64);
    float phase = 0.0f;
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        phase = moving ? std::fmod (phase + 0.01f, 1.0f) : 0.3f;
        const float v = 50.0f + 45.0f * std::sin (juce::MathConstants<float>::twoPi * phase);
        buffer.makeCopyOf (input, true);
        dsp.process (buffer, { v, 100.0f - v, v, 100.0f - v * 0.2f, v * 0.1f - 5.0f, { 55.0f, -4.0f, 1.4f } });
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    addFrameCounters (state, 64, 48000.0);
}
BENCHMARK (BM_ChainOnly)->ArgName ("moving")->Arg (0)->Arg (1);

void BM_SpectrumOnly (benchmark::State& state)
{
    Velmora::SpectrumAnalyzer analyzer;
    analyzer.prepare (48000.0);
    const auto input = noise (64);
    Velmora::SpectrumAnalyzer::Spectrum spectrum;

    for (auto _ : state)
    {
        analyzer.pushBuffer (input);
        benchmark::DoNotOptimize (analyzer.takeSpectrum (spectrum));
    }
    addFrameCounters (state, 64, 48000.0);
}
BENCHMARK (BM_SpectrumOnly);

void BM_CaptureOnly (benchmark::State& state)
{
    Velmora::LowEndCapture analyzer;
    analyzer.prepare (48000.0);
    const auto input = noise (64);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        analyzer.captureBlock (input);
        // Keep it filling at 0.5 s or less, below the readiness test.
        if (analyzer.capturedSamples() >= 24000)
            analyzer.restart();
        benchmark::ClobberMemory();
    }
    addFrameCounters (state, 64, 48000.0);
}
BENCHMARK (BM_CaptureOnly);
} // namespace
