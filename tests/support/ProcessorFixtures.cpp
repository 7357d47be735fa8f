/*
 * Builds and drives processors for tests. preparedProcessor makes a processor whose engine runs
 * only when its caller polls it. Feeder pushes a Generator's samples through that processor one
 * block at a time, polls the engine after each block and keeps every analysis the engine reports.
 * Parameters are read from the values the engine uses and written through the path a host uses.
 * Saved states come either from the real state writer (restoreCorrection) or as hand-built byte
 * blocks around raw XML.
 */
#include "ProcessorFixtures.h"

#include "state/StateBlock.h"

#include <cmath>
#include <cstring>

namespace velmora_test
{
std::unique_ptr<VelmoraProcessor> preparedProcessor (double sampleRate, int maxBlockSize)
{
    // Schedule::byCaller means nothing analyses until someone polls the engine, which
    // Feeder::block does after every processBlock.
    auto p = std::make_unique<VelmoraProcessor> (VelmoraProcessor::Schedule::byCaller);
    p->setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
    p->prepareToPlay (sampleRate, maxBlockSize);
    return p;
}

void restoreCorrection (VelmoraProcessor& p, const Velmora::mapping::ResonanceCorrection& c, Velmora::TargetMode target)
{
    juce::MemoryBlock block;
    // Serialises the current parameter tree together with the target and correction, then loads
    // the result through setStateInformation, the same route a host's project reload takes.
    Velmora::state::write (p.getPluginParameters().copyState(), (int) target, c, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

Generator sine (double hz, double amplitude)
{
    return [=] (double t) { return (float) (amplitude * std::sin (6.283185307179586 * hz * t)); };
}

Generator sum (Generator a, Generator b)
{
    return [=] (double t) { return a (t) + b (t); };
}

const Generator silence = [] (double) { return 0.0f; };

Feeder::Feeder (VelmoraProcessor& p, double rate, int size)
    : processor (p), sampleRate (rate), blockSize (size), buffer (2, size)
{
    // The destructor clears this callback, so the engine never calls into a destroyed Feeder
    // through the captured this.
    processor.getEngine().onAnalysis = [this] (const Velmora::AnalysisWindow& w) { analyses.push_back (w); };
}

Feeder::~Feeder()
{
    processor.getEngine().onAnalysis = nullptr;
}

Velmora::EngineSnapshot Feeder::block (const Generator& g)
{
    buffer.setSize (2, blockSize, false, false, true);
    for (int k = 0; k < blockSize; ++k)
    {
        // Time comes from the absolute sample position, so the signal continues across blocks
        // without a jump: at 48000 Hz with 512-sample blocks, the second block starts at 512/48000
        // ≈ 0.0107 s.
        const float x = g ((double) (position + k) / sampleRate);
        buffer.setSample (0, k, x);
        buffer.setSample (1, k, x);
    }
    position += blockSize;
    processor.processBlock (buffer, midi);
    return processor.getEngine().poll();
}

void Feeder::play (const Generator& g, double seconds)
{
    // Only whole blocks are fed, so the played length rounds up: 1 s at 48000 Hz in 512-sample
    // blocks is 94 blocks, or 48128 samples.
    const auto end = position + (juce::int64) std::llround (seconds * sampleRate);
    while (position < end)
        block (g);
}

int Feeder::untilAnalysed (const Generator& g, int limit)
{
    const auto before = analyses.size();
    for (int blocks = 1; blocks <= limit; ++blocks)
    {
        block (g);
        if (analyses.size() > before)
            return blocks;
    }
    return -1;
}

float parameterValue (VelmoraProcessor& p, const juce::ParameterID& id)
{
    // What the engine reads, not what a host would read back.
    for (const auto& info : Velmora::paramSpecs())
        if (id.getParamID() == info.id)
            return p.getEngineParameters().get (info.param);
    // NaN when the id matches none of the parameter specs.
    return std::nanf ("");
}

void setParameter (VelmoraProcessor& p, const juce::ParameterID& id, float value)
{
    auto* parameter = p.getPluginParameters().find (id.getParamID());
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

juce::MemoryBlock stateBlockAround (const char* xml)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    const auto length = std::strlen (xml);
    out.writeInt (0x21324356);
    out.writeInt ((int) length);
    out.write (xml, length);
    out.writeByte (0);
    out.flush();
    return block;
}

juce::MemoryBlock stateBlockAround (const juce::String& xml)
{
    return stateBlockAround (xml.toRawUTF8());
}
} // namespace velmora_test
