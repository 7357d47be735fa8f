/*
 * Decides which heap allocations made inside the audio callback belong to the plug-in's own code.
 * Each recorded site carries a stack of module and offset pairs, and Symbols resolves them by
 * running addr2line once per module. A site counts as the plug-in's when any of its frames names a
 * scope in the Velmora namespace or one of the plug-in's global classes; allocator hooks at the
 * top of the stack are dropped first. checkAudioCallbackAllocations totals those sites for the
 * Checker and notes every site with its caller and first frames. checkFrameAttribution tests the
 * name matching on fixed examples.
 */
#include "AllocationReport.h"

namespace velmora_host
{
namespace
{
// The plug-in's code lives in this namespace, apart from a few classes it keeps at global
// scope by design. Keyed on the namespace, a renamed class inside it stays recognised.
constexpr const char* pluginNamespace = "Velmora";
// These names are matched only as the outermost scope, so VelmoraProcessorWrapper does not count
// as VelmoraProcessor.
constexpr const char* globalPluginClasses[] = { "VelmoraProcessor", "VelmoraEditor", "AnalysisProgressBar" };

// The qualified name a frame calls: without its arguments, and without what demangling puts
// in front of it (a template function's return type, "non-virtual thunk to").
juce::String qualifiedName (const juce::String& frame)
{
    // Cutting at the first '(' turns "Velmora::Analyzer::run()::{lambda()#1}..." into
    // "Velmora::Analyzer::run", which still starts with the namespace.
    const auto name = frame.upToFirstOccurrenceOf ("(", false, false);
    int depth = 0, start = 0;

    // Tracking angle-bracket depth skips spaces inside template arguments, such as
    // "<Velmora::Band> >". The name starts after the last top-level space, so "void
    // Velmora::Smoother::advance<float>" yields "Velmora::Smoother::advance<float>", and a
    // "non-virtual thunk to X" yields X.
    for (int i = 0; i < name.length(); ++i)
    {
        if (name[i] == '<')
            ++depth;
        else if (name[i] == '>')
            --depth;
        else if (name[i] == ' ' && depth == 0)
            start = i + 1;
    }

    return name.substring (start);
}

juce::String moduleOffset (const juce::String& module, juce::int64 offset)
{
    return juce::File (module).getFileName() + "+0x" + juce::String::toHexString (offset);
}
} // namespace

bool isPluginFrame (const juce::String& frame)
{
    const auto name = qualifiedName (frame);

    // A name without a scope, such as "operator new" cut to "new", a bare module+offset, or the
    // empty remains of "(anonymous namespace)::helper", is never the plug-in's.
    if (! name.contains ("::"))
        return false;

    // Only the outermost scope counts, so juce::dsp::IIR::Filter<Velmora::Sample> stays JUCE's
    // even though it mentions the namespace.
    const auto outermost = name.upToFirstOccurrenceOf ("::", false, false);

    if (outermost == pluginNamespace)
        return true;

    for (auto* globalClass : globalPluginClasses)
        if (outermost == globalClass)
            return true;

    return false;
}

void checkFrameAttribution (Checker& checker)
{
    struct FrameCase
    {
        const char* frame;
        bool plugin;
    };

    // Each case pairs a demangled frame with whether it must count as plug-in code. The cases
    // cover templates, thunks, lambdas, anonymous namespaces and names that only mention the
    // namespace inside.
    const FrameCase cases[] = {
        { "Velmora::LowEndDSP::process(juce::AudioBuffer<float>&)", true },
        { "Velmora::something::else()", true },
        { "Velmora::LowEndDSP::process", true }, // as the report shows frames
        { "Velmora::(anonymous namespace)::helper(float)", true },
        { "Velmora::Analyzer::run()::{lambda()#1}::operator()() const", true },
        { "void Velmora::Smoother::advance<float>(float*, int)", true },
        { "non-virtual thunk to VelmoraProcessor::processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&)", true },
        { "VelmoraProcessor::getStateInformation(juce::MemoryBlock&)", true },
        { "VelmoraEditor::resized()", true },
        { "AnalysisProgressBar::paint(juce::Graphics&)", true },
        { "juce::AudioBuffer<float>::setSize(int, int, bool, bool, bool)", false },
        { "void juce::JuceVST3Component::processAudio<float>", false },
        { "juce::dsp::IIR::Filter<Velmora::Sample>::process", false },
        { "std::vector<Velmora::Band, std::allocator<Velmora::Band> >::_M_realloc_insert", false },
        { "velmora_host::Player::processBlock", false },
        { "VelmoraProcessorWrapper::process()", false },
        { "VelmoraHost+0x12688b", false },
        { "(anonymous namespace)::helper", false },
        { "operator new(unsigned long)", false },
    };

    juce::StringArray wrong;

    for (const auto& c : cases)
        if (isPluginFrame (c.frame) != c.plugin)
            wrong.add (juce::String (c.plugin ? "missed: " : "wrongly taken: ") + c.frame);

    const auto what = juce::String ("allocation attribution tells the plug-in's frames from JUCE's, the host's and ")
                    + "the runtime's (" + juce::String ((int) std::size (cases)) + " frames)";
    checker.check (wrong.isEmpty(), what + (wrong.isEmpty() ? "" : "\n        " + wrong.joinIntoString ("\n        ")));
}

//==============================================================================
Symbols::Symbols (const std::vector<AllocationSite>& sites)
{
    // Offsets are grouped per module without duplicates, so each module goes to addr2line once
    // with all of its addresses.
    std::map<juce::String, juce::Array<juce::int64>> wanted;

    for (const auto& site : sites)
        for (int f = 0; f < site.modules.size(); ++f)
            wanted[site.modules[f]].addIfNotAlreadyThere (site.offsets[f]);

    for (const auto& [module, offsets] : wanted)
    {
        // -f prints the function name and -C demangles it, so addr2line writes two lines per
        // address: the name, then the file and line.
        juce::StringArray args { "addr2line", "-f", "-C", "-e", module };

        for (auto offset : offsets)
            args.add ("0x" + juce::String::toHexString (offset));

        juce::ChildProcess process;

        if (! process.start (args, juce::ChildProcess::wantStdOut))
        {
            // If addr2line cannot be started, the symbols are marked unavailable and no further
            // modules are resolved. Names found for earlier modules stay.
            available = false;
            return;
        }

        const auto lines = juce::StringArray::fromLines (process.readAllProcessOutput());

        for (int i = 0; i < offsets.size() && 2 * i < lines.size(); ++i)
            names[{ module, offsets[i] }] = lines[2 * i];
    }
}

juce::String Symbols::name (const juce::String& module, juce::int64 offset) const
{
    const auto found = names.find ({ module, offset });
    return found != names.end() && found->second != "??" ? found->second.upToFirstOccurrenceOf ("(", false, false)
                                                         : moduleOffset (module, offset);
}

juce::StringArray Symbols::frames (const AllocationSite& site) const
{
    juce::StringArray result;

    for (int f = 0; f < site.modules.size(); ++f)
    {
        const auto n = name (site.modules[f], site.offsets[f]);
        // Only leading frames are dropped as allocator hooks. Once any frame is kept, result is no
        // longer empty, so a later operator new or allocate frame stays.
        const auto isHook = result.isEmpty()
                         && (n.startsWith ("operator new") || n == "malloc" || n == "calloc" || n == "realloc"
                             || n.contains ("allocate") || n.contains ("noteAllocation"));

        if (! isHook)
            result.add (n);
    }

    return result;
}

bool Symbols::fromPluginCode (const AllocationSite& site) const
{
    // Without symbols no site can be told apart, so every site counts as the plug-in's and the
    // check fails whenever anything allocated.
    if (! available)
        return true;

    for (const auto& frame : frames (site))
        if (isPluginFrame (frame))
            return true;

    return false;
}

//==============================================================================
void checkAudioCallbackAllocations (const juce::String& phase, Checker& checker)
{
    // count is every callback allocation. ours is the part from plug-in sites, and the rest is
    // reported as JUCE's wrapper or hosting code.
    const auto count = audioCallbackAllocations();
    const auto sites = audioCallbackAllocationSites();
    const Symbols symbols (sites);
    long ours = 0;

    for (const auto& site : sites)
        if (symbols.fromPluginCode (site))
            ours += site.count;

    // The check passes only when no allocation is attributed to the plug-in; allocations elsewhere
    // are reported but allowed.
    checker.check (ours == 0, phase + ": no heap allocation by the plug-in's code inside processBlock ("
                                  + juce::String (ours) + " counted; " + juce::String (count - ours)
                                  + " in JUCE's wrapper or hosting code)");

    if (! symbols.isAvailable())
        Checker::note ("addr2line not found: every allocation counts as the plug-in's");

    // Module and offset of the allocator's caller, for `addr2line -i -e <module> <offset>`.
    for (const auto& site : sites)
    {
        juce::String caller;

        // The caller is the first frame in callerModule, printed as module+offset even when a name
        // was resolved, ready to paste into addr2line.
        for (int f = 0; f < site.modules.size(); ++f)
            if (caller.isEmpty() && site.modules[f] == site.callerModule)
                caller = moduleOffset (site.callerModule, site.offsets[f]);

        // Each note gives the site's count and kind, a tag when it is the plug-in's, its caller,
        // and at most six frames after the hooks.
        Checker::note (juce::String (site.count) + " x " + site.kind
                       + (symbols.fromPluginCode (site) ? " [plug-in code]" : "") + " from " + caller + ": "
                       + symbols.frames (site).joinIntoString (" <- ", 0, 6));
    }
}
} // namespace velmora_host
