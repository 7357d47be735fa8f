// The stress run's phases over one loaded bundle; runStress() in HostSupport.h starts it.
#pragma once

#include "HostSupport.h"

#include <chrono>

namespace velmora_host
{
inline double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

class StressRun
{
public:
    StressRun (Format f, const juce::File& b, Checker& c) : format (f), bundle (b), checker (c), locator (f) {}

    int run (const juce::String& lv2Uri);

private:
    template <typename Fn>
    void phase (const char* name, Fn&& fn);

    void checkAllocationCounter (juce::AudioPluginInstance& instance);

    // The audio itself (StressAudioPhases.cpp).
    void checkRatesAndBlockSizes (juce::AudioPluginInstance& instance);
    void checkHostileInput (juce::AudioPluginInstance& instance);
    void checkManyInstances();

    // What a host does around the audio (StressHostPhases.cpp).
    void checkPrepareCycles (juce::AudioPluginInstance& instance);
    void checkStateWhilePlaying (juce::AudioPluginInstance& instance);
    void checkEditorWhilePlaying (juce::AudioPluginInstance& instance);

    Format format;
    juce::File bundle;
    Checker& checker;
    PluginLocator locator;
    juce::Array<juce::AudioProcessorParameter*> five;
    bool countingAllocations = true;
};
} // namespace velmora_host
