// The stress run: what demanding hosts and plug-in validators do to a plug-in, through
// JUCE's VST3 or LV2 hosting classes, failing on any crash, non-finite or subnormal output,
// click, lost state or heap allocation inside processBlock.
//
//   VelmoraHost stress vst3 <bundle.vst3>
//   VelmoraHost stress lv2  <bundle.lv2> <plug-in URI>
//
// Phases: every sample rate with fixed and changing block sizes under automation; hostile
// input; release/prepare cycles; state save and restore while audio runs; the editor opened
// and closed while audio runs; 16 instances at once (memory and CPU are reported).

#include "StressRun.h"

#include "AllocationReport.h"

#include <algorithm>
#include <cstdio>

namespace velmora_host
{
int StressRun::run (const juce::String& lv2Uri)
{
    const auto started = std::chrono::steady_clock::now();

    if (! locator.find (bundle, lv2Uri, checker))
        return 1;

    auto instance = locator.createInstance (48000.0, 512, checker);

    if (instance == nullptr)
        return 1;

    five = locator.findParameters (*instance);
    checker.check (five.size() == numParameters, "the five parameters are listed");

    if (five.size() != numParameters)
        return 1;

    phase ("allocation counter", [&] { checkAllocationCounter (*instance); });
    phase ("sample rates and block sizes", [&] { checkRatesAndBlockSizes (*instance); });
    phase ("hostile input", [&] { checkHostileInput (*instance); });
    phase ("release/prepare cycles", [&] { checkPrepareCycles (*instance); });
    phase ("state while playing", [&] { checkStateWhilePlaying (*instance); });
    phase ("editor while playing", [&] { checkEditorWhilePlaying (*instance); });
    instance.reset();
    pumpMessages (100);
    phase ("16 instances", [&] { checkManyInstances(); });

    std::printf ("stress %s: %d check(s) failed, %.1f s\n", format == Format::vst3 ? "vst3" : "lv2",
                 checker.getFailures(), secondsSince (started));
    return checker.getFailures() == 0 ? 0 : 1;
}

template <typename Fn>
void StressRun::phase (const char* name, Fn&& fn)
{
    const auto started = std::chrono::steady_clock::now();
    std::printf ("-- %s\n", name);
    resetAudioCallbackAllocations();
    fn();

    if (countingAllocations)
        checkAudioCallbackAllocations (name, checker);

    Checker::note (juce::String (name) + " took " + juce::String (secondsSince (started), 1) + " s");
}

// The counter only proves anything if it sees allocations made inside the plug-in's
// own module: a state save allocates there, so count one. It runs through the plug-in's
// processor, so its stack also shows whether the attribution still knows the plug-in's code.
void StressRun::checkAllocationCounter (juce::AudioPluginInstance& instance)
{
    if (! allocationCountingAvailable())
    {
        Checker::note ("allocation counting is not built into this host (sanitizer build): skipped");
        countingAllocations = false;
        return;
    }

    prepareAllocationStacks();

    instance.prepareToPlay (48000.0, 512);
    juce::MemoryBlock state;
    {
        const AudioCallbackScope scope;
        instance.getStateInformation (state);
    }

    const auto count = audioCallbackAllocations();
    const auto sites = audioCallbackAllocationSites();
    bool seen = false;

    for (const auto& site : sites)
        seen = seen || site.callerModule.contains (bundle.getFileName());

    checker.check (count > 0 && seen, "the allocation counter sees allocations made inside the plug-in's module ("
                                          + juce::String (count) + " counted in a state save)");

    checkFrameAttribution (checker);
    const Symbols symbols (sites);
    checker.check (std::any_of (sites.begin(), sites.end(), [&] (const auto& s) { return symbols.fromPluginCode (s); }),
                   "the allocation attribution finds the plug-in's own code in a state save");

    instance.releaseResources();
    countingAllocations = seen;
    resetAudioCallbackAllocations();
}

int runStress (Format format, const juce::File& bundle, const juce::String& lv2Uri)
{
    Checker checker;
    StressRun run (format, bundle, checker);
    return run.run (lv2Uri);
}
} // namespace velmora_host
