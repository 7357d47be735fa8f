#include "ProcessorFixtures.h"

#include <cstring>

namespace velmora_test
{
std::unique_ptr<VelmoraProcessor> preparedProcessor (double sampleRate)
{
    auto p = std::make_unique<VelmoraProcessor>();
    p->prepareToPlay (sampleRate, 512);
    return p;
}

float parameterValue (VelmoraProcessor& p, const juce::ParameterID& id)
{
    return p.getParameterState().getRawParameterValue (id.getParamID())->load();
}

void setParameter (VelmoraProcessor& p, const juce::ParameterID& id, float value)
{
    auto* parameter = p.getParameterState().getParameter (id.getParamID());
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
