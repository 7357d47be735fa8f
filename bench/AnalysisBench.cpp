#include "PluginProcessor.h"
#include "support/TestAccess.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
constexpr int blockSize = 512;

juce::AudioBuffer<float> noiseBlock (float amplitude, int samples = blockSize)
{
    juce::AudioBuffer<float> b (2, samples);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> d (-amplitude, amplitude);
    for (int ch = 0; ch < 2; ++ch)
        for (int k = 0; k < samples; ++k)
            b.setSample (ch, k, d (rng));
    return b;
}

juce::AudioBuffer<float> subBlock (double rate, int samples)
{
    juce::AudioBuffer<float> b (2, samples);
    for (int k = 0; k < samples; ++k)
    {
        const double t = k / rate;
        const auto x =
            (float) (0.4 * std::sin (6.283185307179586 * 49.0 * t) + 0.2 * std::sin (6.283185307179586 * 250.0 * t));
        b.setSample (0, k, x);
        b.setSample (1, k, x);
    }
    return b;
}

void feed (VelmoraProcessor& p, juce::AudioBuffer<float>& block, juce::int64 samples)
{
    juce::MidiBuffer midi;
    for (juce::int64 done = 0; done < samples; done += block.getNumSamples())
        p.processBlock (block, midi);
}

// processBlock with the capture holding 0, 2 or 8 seconds. Quiet noise keeps the capture
// inconclusive, so from 2 s on the readiness test runs after every block.
void processBlockAtFill (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    const auto seconds = state.range (0);

    auto p = std::make_unique<VelmoraProcessor>();
    p->prepareToPlay (rate, blockSize);
    auto block = noiseBlock (0.003f);
    feed (*p, block, (juce::int64) (seconds * rate));

    juce::MidiBuffer midi;
    long blocks = 0;
    for (auto _ : state)
    {
        // Holding the "empty" case below 2 s costs three atomic stores every 150 blocks.
        if (seconds == 0 && ++blocks % 150 == 0)
            VelmoraTestAccess::capture (*p).restartCapture();
        p->processBlock (block, midi);
        benchmark::ClobberMemory();
    }

    state.counters["fill_s"] = (double) p->getAnalysis().capturedSamples() / rate;
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share_pct"] = benchmark::Counter ((double) state.iterations() * blockSize / rate * 0.01,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One analysis over a full 8-second capture of sub-heavy material (so the narrow bands are
// measured too: the slowest path).
void triggerAnalysisFull (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    auto p = std::make_unique<VelmoraProcessor>();
    p->prepareToPlay (rate, 8192);
    auto block = subBlock (rate, 8192);

    for (auto _ : state)
    {
        state.PauseTiming();
        feed (*p, block, (juce::int64) (8.0 * rate) + 8192);
        state.ResumeTiming();
        p->getAnalysis().triggerAnalysis();
    }

    state.counters["resonance"] = p->getAnalysis().getResult().hasResonance ? 1.0 : 0.0;
}

// Capture memory per instance: what the capture holds (its object and the chunk sums it
// allocated), and the whole processor object, which contains the capture's object.
void memoryPerInstance (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    auto p = std::make_unique<VelmoraProcessor>();
    for (auto _ : state)
        p->prepareToPlay (rate, blockSize);

    const auto& capture = p->getAnalysis().getCapture();
    const double heldBytes = (double) capture.memoryBytes();
    const double allocatedBytes = heldBytes - (double) sizeof (Velmora::LowEndAnalyzer);
    state.counters["capture_kB"] = heldBytes / 1.0e3;
    state.counters["object_kB"] = (double) sizeof (VelmoraProcessor) / 1.0e3;
    state.counters["total_MB"] = (allocatedBytes + (double) sizeof (VelmoraProcessor)) / 1.0e6;
}

// The capture alone at each rate: the narrow bands' decimation factor follows the rate.
void captureAtRate (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    Velmora::LowEndAnalyzer capture;
    capture.prepare (rate);
    auto block = noiseBlock (0.3f);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        capture.captureBlock (block);
        // Filling, below the readiness test.
        if (capture.getFillCount() >= (int) rate)
            capture.restartCapture();
        benchmark::ClobberMemory();
    }

    state.counters["factor"] = capture.getDecimationFactor();
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK (processBlockAtFill)
    ->Arg (0)
    ->Arg (2)
    ->Arg (8)
    ->Iterations (500)
    ->Repetitions (9)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (triggerAnalysisFull)
    ->Arg (48000)
    ->Arg (96000)
    ->Iterations (10)
    ->Repetitions (3)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (memoryPerInstance)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1);
BENCHMARK (captureAtRate)
    ->Arg (44100)
    ->Arg (48000)
    ->Arg (96000)
    ->Arg (192000)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
