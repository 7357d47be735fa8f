#include "AllocationReport.h"

namespace velmora_host
{
namespace
{
juce::String moduleOffset (const juce::String& module, juce::int64 offset)
{
    return juce::File (module).getFileName() + "+0x" + juce::String::toHexString (offset);
}
} // namespace

//==============================================================================
Symbols::Symbols (const std::vector<AllocationSite>& sites)
{
    std::map<juce::String, juce::Array<juce::int64>> wanted;

    for (const auto& site : sites)
        for (int f = 0; f < site.modules.size(); ++f)
            wanted[site.modules[f]].addIfNotAlreadyThere (site.offsets[f]);

    for (const auto& [module, offsets] : wanted)
    {
        juce::StringArray args{"addr2line", "-f", "-C", "-e", module};

        for (auto offset : offsets)
            args.add ("0x" + juce::String::toHexString (offset));

        juce::ChildProcess process;

        if (!process.start (args, juce::ChildProcess::wantStdOut))
        {
            available = false;
            return;
        }

        const auto lines = juce::StringArray::fromLines (process.readAllProcessOutput());

        for (int i = 0; i < offsets.size() && 2 * i < lines.size(); ++i)
            names[{module, offsets[i]}] = lines[2 * i];
    }
}

juce::String Symbols::name (const juce::String& module, juce::int64 offset) const
{
    const auto found = names.find ({module, offset});
    return found != names.end() && found->second != "??" ? found->second.upToFirstOccurrenceOf ("(", false, false)
                                                         : moduleOffset (module, offset);
}

juce::StringArray Symbols::frames (const AllocationSite& site) const
{
    juce::StringArray result;

    for (int f = 0; f < site.modules.size(); ++f)
    {
        const auto n = name (site.modules[f], site.offsets[f]);
        const auto isHook =
            result.isEmpty() && (n.startsWith ("operator new") || n == "malloc" || n == "calloc" || n == "realloc" ||
                                 n.contains ("allocate") || n.contains ("noteAllocation"));

        if (!isHook)
            result.add (n);
    }

    return result;
}

bool Symbols::fromPluginCode (const AllocationSite& site) const
{
    if (!available)
        return true;

    for (const auto& frame : frames (site))
        if (frame.startsWith ("VelmoraProcessor::") || frame.startsWith ("Velmora::") ||
            frame.startsWith ("VelmoraEditor::") || frame.startsWith ("AnalysisProgressBar::"))
            return true;

    return false;
}

//==============================================================================
void checkAudioCallbackAllocations (const juce::String& phase, Checker& checker)
{
    const auto count = audioCallbackAllocations();
    const auto sites = audioCallbackAllocationSites();
    const Symbols symbols (sites);
    long ours = 0;

    for (const auto& site : sites)
        if (symbols.fromPluginCode (site))
            ours += site.count;

    checker.check (ours == 0, phase + ": no heap allocation by the plug-in's code inside processBlock (" +
                                  juce::String (ours) + " counted; " + juce::String (count - ours) +
                                  " in JUCE's wrapper or hosting code)");

    if (!symbols.isAvailable())
        Checker::note ("addr2line not found: every allocation counts as the plug-in's");

    // Module and offset of the allocator's caller, for `addr2line -i -e <module> <offset>`.
    for (const auto& site : sites)
    {
        juce::String caller;

        for (int f = 0; f < site.modules.size(); ++f)
            if (caller.isEmpty() && site.modules[f] == site.callerModule)
                caller = moduleOffset (site.callerModule, site.offsets[f]);

        Checker::note (juce::String (site.count) + " x " + site.kind +
                       (symbols.fromPluginCode (site) ? " [plug-in code]" : "") + " from " + caller + ": " +
                       symbols.frames (site).joinIntoString (" <- ", 0, 6));
    }
}
} // namespace velmora_host
