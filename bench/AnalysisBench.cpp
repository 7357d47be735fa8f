#include "analysis/ReferenceProfile.h"
#include "support/ProcessorFixtures.h"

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

    auto p = velmora_test::preparedProcessor (rate, blockSize);
    auto block = noiseBlock (0.003f);
    feed (*p, block, (juce::int64) (seconds * rate));

    juce::MidiBuffer midi;
    long blocks = 0;
    for (auto _ : state)
    {
        // The "empty" case is held below 2 s by dropping the window every 150 blocks.
        if (seconds == 0 && ++blocks % 150 == 0)
        {
            state.PauseTiming();
            p->getEngine().analyseNow();
            state.ResumeTiming();
        }
        p->processBlock (block, midi);
        benchmark::ClobberMemory();
    }

    state.counters["fill_s"] = (double) p->getEngine().poll().capturedSamples / rate;
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["core_share_pct"] = benchmark::Counter ((double) state.iterations() * blockSize / rate * 0.01,
                                                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One analysis of sub-heavy material (so the narrow bands are measured too: the slowest
// path): the poll that finds a closed window, analyses and words it.
void analysisOfAWindow (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    auto p = velmora_test::preparedProcessor (rate, 8192);
    auto block = subBlock (rate, 8192);

    int analyses = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const int before = analyses;
        p->getEngine().onAnalysis = [&analyses] (const Velmora::AnalysisWindow&) { ++analyses; };
        feed (*p, block, (juce::int64) (2.0 * rate) + 8192);
        state.ResumeTiming();
        benchmark::DoNotOptimize (p->getEngine().poll());
        if (analyses == before)
            state.SkipWithError ("no window closed");
    }

    state.counters["resonance"] = p->getEngine().poll().result.hasResonance ? 1.0 : 0.0;
}

// The engine's own timer in a session of many instances with no editor open: the cost of one
// poll when no window has closed (what nearly every tick finds).
void idlePollPerInstance (benchmark::State& state)
{
    const int instances = (int) state.range (0);
    std::vector<std::unique_ptr<VelmoraProcessor>> processors;
    auto block = noiseBlock (0.003f);
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (velmora_test::preparedProcessor (48000.0, blockSize));
        feed (*processors.back(), block, 48000);
    }

    for (auto _ : state)
        for (auto& p : processors)
            benchmark::DoNotOptimize (p->getEngine().poll());

    state.counters["ns_per_instance"] = benchmark::Counter ((double) state.iterations() * instances,
                                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // At 30 polls a second.
    state.counters["message_thread_pct"] =
        benchmark::Counter ((double) state.iterations() / 30.0 * 0.01,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Capture memory per instance: what the capture holds (its object), and the whole processor
// object, which contains the capture's object.
void memoryPerInstance (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    auto p = std::make_unique<VelmoraProcessor>();
    for (auto _ : state)
        p->prepareToPlay (rate, blockSize);

    // The capture allocates nothing: all it holds is inside the processor object.
    Velmora::LowEndCapture capture;
    capture.prepare (rate);
    state.counters["capture_kB"] = (double) sizeof (capture) / 1.0e3;
    state.counters["object_kB"] = (double) sizeof (VelmoraProcessor) / 1.0e3;
}

// The capture alone at each rate: the narrow bands' decimation factor follows the rate.
void captureAtRate (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    Velmora::LowEndCapture capture;
    capture.prepare (rate);
    auto block = noiseBlock (0.3f);
    juce::ScopedNoDenormals noDenormals;

    for (auto _ : state)
    {
        capture.captureBlock (block);
        // Filling, below the readiness test.
        if (capture.capturedSamples() >= (int) rate)
            capture.restart();
        benchmark::ClobberMemory();
    }

    state.counters["factor"] = Velmora::LowEndCapture::decimationAt (rate).narrow;
    state.counters["ns_per_frame"] = benchmark::Counter ((double) state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Building a profile: the capture, the whole-file capture and the long-term spectrum over a
// file's audio in the tool's 4096-frame reads. "realtime" is how many times faster than the
// audio plays, on one core; decoding is the tool's own and not counted.
void buildProfile (benchmark::State& state)
{
    const double rate = (double) state.range (0);
    const int seconds = 10;
    auto block = subBlock (rate, 4096);
    for (auto _ : state)
    {
        Velmora::ReferenceMeasurer measurer (rate);
        for (int done = 0; done < seconds * (int) rate; done += block.getNumSamples())
            measurer.add (block);
        benchmark::DoNotOptimize (measurer.finish ("bench.wav"));
    }
    state.counters["realtime"] =
        benchmark::Counter ((double) state.iterations() * seconds, benchmark::Counter::kIsRate);
}

// Loading a saved profile on the message thread: reading its JSON and handing it to the engine.
void loadProfile (benchmark::State& state)
{
    constexpr double rate = 48000.0;
    Velmora::ReferenceMeasurer measurer (rate);
    auto block = subBlock (rate, 4096);
    for (int done = 0; done < 60 * (int) rate; done += block.getNumSamples())
        measurer.add (block);
    std::vector<Velmora::ReferenceMeasurement> measured (8, measurer.finish ("song.wav"));
    Velmora::ReferenceProfile profile;
    Velmora::ReferenceProfile::pool (measured, profile);
    const auto text = profile.toJson();

    auto p = velmora_test::preparedProcessor (rate, blockSize);
    for (auto _ : state)
    {
        Velmora::ReferenceProfile loaded;
        Velmora::ReferenceProfile::fromJson (text, loaded);
        p->getEngine().setReference (std::make_shared<const Velmora::ReferenceProfile> (std::move (loaded)));
    }
    state.counters["bytes"] = (double) text.getNumBytesAsUTF8();
}
} // namespace

BENCHMARK (buildProfile)
    ->Arg (44100)
    ->Arg (48000)
    ->Arg (96000)
    ->Repetitions (3)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (loadProfile)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockAtFill)
    ->Arg (0)
    ->Arg (2)
    ->Arg (8)
    ->Iterations (500)
    ->Repetitions (9)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (analysisOfAWindow)
    ->Arg (48000)
    ->Arg (96000)
    ->Iterations (10)
    ->Repetitions (3)
    ->ReportAggregatesOnly (true)
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (idlePollPerInstance)->Arg (64)->Repetitions (5)->ReportAggregatesOnly (true)->Unit (benchmark::kMicrosecond);
BENCHMARK (memoryPerInstance)->Arg (44100)->Arg (48000)->Arg (96000)->Arg (192000)->Iterations (1);
BENCHMARK (captureAtRate)
    ->Arg (44100)
    ->Arg (48000)
    ->Arg (96000)
    ->Arg (192000)
    ->Repetitions (5)
    ->ReportAggregatesOnly (true);
