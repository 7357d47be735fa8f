// What the stress run makes of the allocations counted inside processBlock: names their
// frames and tells the plug-in's own code from JUCE's format wrapper and hosting classes.
#pragma once

#include "AudioThreadAllocations.h"
#include "HostSupport.h"

#include <map>

namespace velmora_host
{
// Whether a demangled frame, as addr2line -C names it, is in the plug-in's own code.
bool isPluginFrame (const juce::String& frame);

// Runs isPluginFrame over frames whose answer is known, so a rule that stopped
// recognising the plug-in's code fails here instead of passing every phase.
void checkFrameAttribution (Checker& checker);

//==============================================================================
// Names the frames of counted allocations with addr2line (binutils).
class Symbols
{
public:
    explicit Symbols (const std::vector<AllocationSite>& sites);

    bool isAvailable() const { return available; }

    juce::String name (const juce::String& module, juce::int64 offset) const;

    // Frames below the counting hooks, innermost first.
    juce::StringArray frames (const AllocationSite& site) const;

    // Whether the plug-in's own code is on the stack (as opposed to JUCE's format
    // wrapper around it, or the host). Without addr2line every site counts as ours.
    bool fromPluginCode (const AllocationSite& site) const;

private:
    std::map<std::pair<juce::String, juce::int64>, juce::String> names;
    bool available = true;
};

// Fails on allocations with the plug-in's own code on the stack; lists the rest, which
// JUCE's format wrapper or hosting classes make around processBlock.
void checkAudioCallbackAllocations (const juce::String& phase, Checker& checker);
} // namespace velmora_host
