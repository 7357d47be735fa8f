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

#include "AudioThreadAllocations.h"
#include "HostSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace velmora_host
{
namespace
{
// Loads a plug-in bundle through PluginLocator, runs it through host-like stress phases and
// reports every result through a Checker; the result is 0 only when no check failed. StressRun
// calls the phases in a fixed order. Each phase drives either a Player, block by block on the
// calling thread, or an AudioThread, which runs a Player on its own thread. Generator supplies the
// input and Automation the parameter writes. Each block is measured into a Tally whose merged
// counts, peaks and steps decide the checks. StateBlock finds and edits the plug-in's XML inside
// saved host state, and Symbols names allocation frames so that only the plug-in's own allocations
// fail.
constexpr double sampleRates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
// Each fixed size is also the prepared maximum for its run, so a 16384-sample block is processed
// by a plug-in prepared for exactly 16384.
constexpr int fixedBlockSizes[] = {1, 16, 64, 512, 4096, 8192, 16384};
// Prepared maximum for the runs with changing sizes; nextChangingSize never returns more than the
// prepared maximum.
constexpr int changingBlockMaximum = 8192;

// The chain's largest gain: +12 dB output gain; its filters only cut.
constexpr float maxChainGain = 3.981f;

// Clicks: with a smooth input, the largest sample-to-sample step of the output may be at
// most this many times the input's largest step at full gain, plus a small margin. The
// filters' impulse responses and their 32-sample coefficient steps can legitimately add to
// a step (measured here: at most 1.0x); a gain or mix change that skipped its 50 ms ramp
// adds a step of up to 3.9x the signal's level, far above this bound.
constexpr float clickStepRatio = 3.0f;
constexpr float clickMargin = 1.0e-3f;

// Output level: |output| may not exceed this many times the input's peak at full gain
// (a filter going unstable grows without bound long before it reaches Inf).
constexpr float levelRatio = 6.0f;

// Wall-clock seconds since start, read from the monotonic clock so that changes to the system
// clock cannot distort phase timings.
double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

// CPU time used by the calling thread alone, from the POSIX per-thread clock. The difference of
// two calls made on one thread brackets the work done between them, even while other threads run.
double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1.0e-9;
}

// Resident memory of this process in megabytes: the second field of /proc/self/statm counts
// resident pages, which are multiplied by the page size. A file that is missing or unreadable
// gives 0.
double residentMegabytes()
{
    long pages = 0, resident = 0;

    if (auto* f = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;

        std::fclose (f);
    }

    return (double)resident * (double)sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

// Block size as printed in reports, where 0 marks the runs with changing block sizes.
juce::String blockSizeName (int size)
{
    return size > 0 ? juce::String (size) : juce::String ("changing");
}

//==============================================================================
// The plug-in's own state block ("VC2!" + XML) inside what the host saves: VST3 keeps it
// base64-encoded in the "IComponent" element of JUCE's host XML, followed by JUCE's private
// data; LV2 keeps it base64-encoded in the "...#StateString" property of a Turtle text.
class StateBlock
{
public:
    // Parses everything on construction and keeps what is needed to rebuild the host's block. For
    // VST3 the host block is JUCE binary XML, and the base64 text of its IComponent child is
    // decoded into inner. For LV2 the host block is text, and the base64 sits between the first
    // two double quotes after the first "StateString". If any step fails, xml stays null and
    // isValid returns false.
    StateBlock (Format f, const juce::MemoryBlock& hostState) : format (f), host (hostState)
    {
        if (format == Format::vst3)
        {
            hostXml = juce::AudioProcessor::getXmlFromBinary (host.getData(), (int)host.getSize());

            if (auto* component = hostXml != nullptr ? hostXml->getChildByName ("IComponent") : nullptr)
                if (inner.fromBase64Encoding (component->getAllSubText()))
                    splitInner();
        }
        else
        {
            const auto text = juce::String::fromUTF8 ((const char*)host.getData(), (int)host.getSize());
            const auto key = text.indexOf ("StateString");
            // If no quote follows the key, indexOfChar gives -1 and textStart becomes 0. The next
            // line then sets textEnd to -1, so a missing key and a missing quote both leave the
            // block invalid.
            textStart = key >= 0 ? text.indexOfChar (key, '"') + 1 : 0;
            textEnd = textStart > 0 ? text.indexOfChar (textStart, '"') : -1;

            if (textEnd > textStart && inner.fromBase64Encoding (text.substring (textStart, textEnd)))
                splitInner();
        }
    }

    // True only when the plug-in's XML block was found and parsed; getXml and withTargetMode
    // depend on it.
    bool isValid() const { return xml != nullptr; }
    const juce::XmlElement* getXml() const { return xml.get(); }

    // One-line summary for check messages: the targetMode attribute, then each PARAM child's id
    // and value in document order.
    juce::String describeValues() const
    {
        if (xml == nullptr)
            return "no plug-in state found";

        juce::String s = "targetMode " + xml->getStringAttribute ("targetMode", "(missing)");

        for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
            s << ", " << param->getStringAttribute ("id") << " " << param->getStringAttribute ("value");

        return s;
    }

    // The host's block with the plug-in's "targetMode" replaced; empty when not found.
    juce::MemoryBlock withTargetMode (int mode) const
    {
        if (xml == nullptr)
            return {};

        // Edits a copy so that the parsed state stays as it was saved. The rebuilt inner block is
        // the new XML in JUCE's binary form followed by the unchanged tail, so any data that
        // followed the plug-in's XML is kept.
        auto edited = *xml;
        edited.setAttribute ("targetMode", mode);
        juce::MemoryBlock newInner;
        juce::AudioProcessor::copyXmlToBinary (edited, newInner);
        newInner.append (tail.getData(), tail.getSize());

        juce::MemoryBlock result;

        if (format == Format::vst3)
        {
            // The IComponent child exists here, because xml could only have been parsed from its
            // text. Its text is replaced as a whole by the new base64.
            auto newHost = *hostXml;
            auto* component = newHost.getChildByName ("IComponent");
            component->deleteAllTextElements();
            component->addTextElement (newInner.toBase64Encoding());
            juce::AudioProcessor::copyXmlToBinary (newHost, result);
        }
        else
        {
            const auto text = juce::String::fromUTF8 ((const char*)host.getData(), (int)host.getSize());
            // Splices the new base64 between the same quotes the constructor found. With the
            // opening quote at index 40, textStart is 41, so everything up to and including that
            // quote is kept, and the text from textEnd, the closing quote, follows the new base64.
            const auto newText = text.substring (0, textStart) + newInner.toBase64Encoding() + text.substring (textEnd);
            result.append (newText.toRawUTF8(), newText.getNumBytesAsUTF8());
        }

        return result;
    }

private:
    // Pulls the plug-in's XML out of the decoded bytes. The block must start with the four-byte
    // magic that JUCE's copyXmlToBinary writes, followed by a 32-bit little-endian text length.
    // The XML block spans 8 + length + 1 bytes, the extra byte being the terminating zero. With
    // length 100, 109 bytes are parsed and everything from byte 109 on becomes the tail. Blocks of
    // 8 bytes or fewer, or with another magic, leave xml null.
    void splitInner()
    {
        const auto* bytes = static_cast<const uint8_t*> (inner.getData());

        if (inner.getSize() <= 8 || juce::ByteOrder::littleEndianInt (bytes) != 0x21324356)
            return;

        const auto length = (size_t)juce::ByteOrder::littleEndianInt (bytes + 4);
        // jmin keeps a length field larger than the data from reading past its end; the tail is
        // then empty.
        const auto blockSize = juce::jmin (inner.getSize(), 8 + length + 1);
        xml = juce::AudioProcessor::getXmlFromBinary (bytes, (int)blockSize);
        tail.append (bytes + blockSize, inner.getSize() - blockSize);
    }

    Format format;
    // host is the complete saved block, inner the decoded base64 payload, and tail the bytes of
    // inner after the plug-in's XML.
    juce::MemoryBlock host, inner, tail;
    std::unique_ptr<juce::XmlElement> hostXml, xml;
    // Character positions of the base64 text inside the LV2 state text; only the LV2 branch uses
    // them.
    int textStart = 0, textEnd = -1;
};

//==============================================================================
// Names the frames of counted allocations with addr2line (binutils), so a report says
// which function allocated and the checks can tell the plug-in's own code from JUCE's
// format wrapper and hosting classes around it.
class Symbols
{
public:
    explicit Symbols (const std::vector<AllocationSite>& sites)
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

            // Bounding by the line count guards against output shorter than expected; offsets
            // without a line get no name and fall back in name().
            for (int i = 0; i < offsets.size() && 2 * i < lines.size(); ++i)
                names[{module, offsets[i]}] = lines[2 * i];
        }
    }

    bool isAvailable() const { return available; }

    juce::String name (const juce::String& module, juce::int64 offset) const
    {
        const auto found = names.find ({module, offset});
        return found != names.end() && found->second != "??"
                   ? found->second.upToFirstOccurrenceOf ("(", false, false)
                   : juce::File (module).getFileName() + "+0x" + juce::String::toHexString (offset);
    }

    // Frames below the counting hooks, innermost first.
    juce::StringArray frames (const AllocationSite& site) const
    {
        juce::StringArray result;

        for (int f = 0; f < site.modules.size(); ++f)
        {
            const auto n = name (site.modules[f], site.offsets[f]);
            // A frame counts as part of the counting hooks only while nothing has been kept yet,
            // so only the leading run of allocator frames is dropped. A later frame whose name
            // contains "allocate" is kept.
            const auto isHook =
                result.isEmpty() && (n.startsWith ("operator new") || n == "malloc" || n == "calloc" ||
                                     n == "realloc" || n.contains ("allocate") || n.contains ("noteAllocation"));

            if (!isHook)
                result.add (n);
        }

        return result;
    }

    // Whether the plug-in's own code is on the stack (as opposed to JUCE's format
    // wrapper around it, or the host).
    bool fromPluginCode (const AllocationSite& site) const
    {
        // Without names, frames cannot be told apart, so every site is charged to the plug-in and
        // the allocation check fails on any count.
        if (!available)
            return true;

        // A matching frame anywhere on the kept stack makes the site the plug-in's, even when
        // JUCE's wrapper frames lie between it and the allocator.
        for (const auto& frame : frames (site))
            if (frame.startsWith ("VelmoraProcessor::") || frame.startsWith ("Velmora::") ||
                frame.startsWith ("VelmoraEditor::") || frame.startsWith ("AnalysisProgressBar::"))
                return true;

        return false;
    }

private:
    // Keyed by module path and offset, the same pairs the sites carry.
    std::map<std::pair<juce::String, juce::int64>, juce::String> names;
    bool available = true;
};

//==============================================================================
enum class Input
{
    smooth,
    silence,
    square,
    dc,
    loudNoise,
    denormals,
    nanBurst,
    infBurst
};

// Report text for each input; a value outside the enum gives an empty string.
const char* inputName (Input input)
{
    switch (input)
    {
    case Input::smooth:
        return "smooth low-level tones";
    case Input::silence:
        return "silence";
    case Input::square:
        return "full-scale square waves";
    case Input::dc:
        return "DC at full scale";
    case Input::loudNoise:
        return "white noise at +12 dBFS";
    case Input::denormals:
        return "denormal input";
    case Input::nanBurst:
        return "bursts of NaN";
    case Input::infBurst:
        return "bursts of +/-Inf";
    }

    return "";
}

// Deterministic test input, different on the two channels.
class Generator
{
public:
    // The seed makes runs repeatable: the same rate and seed give the same noise and denormal
    // samples every time.
    Generator (double rate, int seed) : sampleRate (rate), random (seed) {}

    // Writes numSamples frames to both channels, so the buffer must already hold at least that
    // many. position carries over between calls, so consecutive blocks form one continuous signal
    // whatever their sizes, and the tones have no phase jump at block boundaries.
    void fill (juce::AudioBuffer<float>& buffer, int numSamples, Input input)
    {
        for (int i = 0; i < numSamples; ++i, ++position)
        {
            const auto t = (double)position / sampleRate;

            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample (ch, i, sample (input, t, ch, i, numSamples));
        }
    }

    // Smooth, about -15 dBFS: low tones plus a little 1 kHz, so both the low shelf and
    // the 250 Hz cut have something to act on.
    static float smooth (double t, int ch)
    {
        using juce::MathConstants;
        const auto phase = ch == 0 ? 0.0 : 0.7;
        // The three amplitudes add up to a peak of at most 0.1 + 0.05 + 0.02 = 0.17, the input
        // peak the smooth runs are bounded against.
        return (float)(0.1 * std::sin (MathConstants<double>::twoPi * 55.0 * t + phase) +
                       0.05 * std::sin (MathConstants<double>::twoPi * 240.0 * t + 2.0 * phase) +
                       0.02 * std::sin (MathConstants<double>::twoPi * 1000.0 * t));
    }

private:
    // Produces one sample of the chosen input for channel ch at time t. i and n, the index within
    // the block and the block length, only place the bursts.
    float sample (Input input, double t, int ch, int i, int n)
    {
        // The burst covers the middle half of each block, samples 128 to 383 for n = 512. jmax
        // keeps it at least one sample long, so a block of 1 or 2 samples still carries a burst at
        // its first sample.
        const bool inBurst = i >= n / 4 && i < juce::jmax (n / 4 + 1, 3 * n / 4);

        switch (input)
        {
        case Input::smooth:
            return smooth (t, ch);
        case Input::silence:
            return 0.0f;
        case Input::square:
            // Square waves at 50 Hz and 73 Hz: fmod gives the position within the current period,
            // and the wave is high for its first half.
            return std::fmod (t * (ch == 0 ? 50.0 : 73.0), 1.0) < 0.5 ? 1.0f : -1.0f;
        case Input::dc:
            return ch == 0 ? 1.0f : -1.0f;
        case Input::loudNoise:
            // Uniform noise scaled by maxChainGain, so peaks come near ±3.98, the level the chain
            // can reach from a full-scale input.
            return (random.nextFloat() * 2.0f - 1.0f) * maxChainGain;
        case Input::denormals:
            // Values within ±1e-38, below the smallest normal float (about 1.18e-38), so almost
            // every sample is subnormal.
            return (random.nextFloat() - 0.5f) * 2.0e-38f;
        case Input::nanBurst:
            return inBurst ? std::numeric_limits<float>::quiet_NaN() : smooth (t, ch);
        case Input::infBurst:
            // Channel 0 gets +Inf and channel 1 gets -Inf during the burst.
            return inBurst ? (ch == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : smooth (t, ch);
        }

        return 0.0f;
    }

    double sampleRate;
    juce::Random random;
    // Frames generated since construction; Player builds a new Generator on each prepare, which
    // restarts this at 0.
    int64_t position = 0;
};

//==============================================================================
// Host-side automation written before each block, as a host's audio thread does: random
// values, jumps between the extremes, and denormal-sized normalised values.
class Automation
{
public:
    // Takes the parameters to drive. The fixed default seed makes the random values the same from
    // run to run.
    explicit Automation (juce::Array<juce::AudioProcessorParameter*> params, int seed = 7)
        : five (std::move (params)), random (seed)
    {
    }

    // Writes one value to every parameter. A call counter cycles through four patterns: random
    // values, an extreme per parameter, subnormal values, and extremes again. counter is already
    // incremented when an extreme is chosen, so the assignment shifts from cycle to cycle. On the
    // second call (counter 2), parameter 0 gets 0 and parameter 1 gets 1. On the sixth call
    // (counter 6), parameter 0 gets 1.
    void apply()
    {
        const auto pattern = counter++ % 4;

        for (int i = 0; i < five.size(); ++i)
        {
            float value = 0.0f;

            switch (pattern)
            {
            case 0:
                value = random.nextFloat();
                break;
            case 1:
                value = (counter / 4 + i) % 2 == 0 ? 0.0f : 1.0f;
                break;
            case 2:
                // denorm_min is the smallest positive subnormal float, and 1e-39 also lies below
                // the normal range, so the plug-in receives subnormal normalised values.
                value = i % 2 == 0 ? std::numeric_limits<float>::denorm_min() : 1.0e-39f;
                break;
            default:
                value = (counter / 4 + i) % 2 == 0 ? 1.0f : 0.0f;
                break;
            }

            // setValue changes the value without the listener notifications that
            // setValueNotifyingHost sends.
            five[i]->setValue (value);
        }
    }

private:
    juce::Array<juce::AudioProcessorParameter*> five;
    juce::Random random;
    int counter = 0;
};

//==============================================================================
// What one stretch of processing looked like.
struct Tally
{
    // blocks also counts zero-length blocks; samples counts frames per channel.
    int64_t blocks = 0, samples = 0;
    int64_t nonFiniteOutputs = 0, subnormalOutputs = 0;
    int64_t nonFiniteAfterRecovery = 0; // in blocks whose input and previous input were finite
    int recoveryBlocksNeeded = 0;       // most blocks after a burst until output was finite
    // Peaks of finite samples only; non-finite input and output are left out.
    float peakIn = 0.0f, peakOut = 0.0f;
    // Largest absolute difference between neighbouring samples on one channel. It is measured only
    // where both inputs and the previous output are finite.
    float maxStepIn = 0.0f, maxStepOut = 0.0f;

    // Merges another stretch: counts add up, while peaks, steps and recovery blocks take the
    // larger of the two.
    void add (const Tally& o)
    {
        blocks += o.blocks;
        samples += o.samples;
        nonFiniteOutputs += o.nonFiniteOutputs;
        subnormalOutputs += o.subnormalOutputs;
        nonFiniteAfterRecovery += o.nonFiniteAfterRecovery;
        recoveryBlocksNeeded = juce::jmax (recoveryBlocksNeeded, o.recoveryBlocksNeeded);
        peakIn = juce::jmax (peakIn, o.peakIn);
        peakOut = juce::jmax (peakOut, o.peakOut);
        maxStepIn = juce::jmax (maxStepIn, o.maxStepIn);
        maxStepOut = juce::jmax (maxStepOut, o.maxStepOut);
    }

    // An input step of 0.01 allows an output step of 3.0 × 3.981 × 0.01 + 0.001 ≈ 0.1204.
    float stepBound() const { return clickStepRatio * maxChainGain * maxStepIn + clickMargin; }
    bool clickFree() const { return maxStepOut <= stepBound(); }
    // The filters still ring with what came before, hence the earlier input's peak.
    bool levelBounded (float earlierPeakIn = 0.0f) const
    {
        // With an input peak of 0.17, the output may reach 6 × 3.981 × 0.17 + 0.001 ≈ 4.062. A
        // larger earlier peak raises the bound while the filters still ring with it.
        return peakOut <= levelRatio * maxChainGain * juce::jmax (peakIn, earlierPeakIn) + 1.0e-3f;
    }
};

// Drives one instance block by block on the calling thread, keeping the input for the
// checks. Buffers are sized once per prepare, never inside the audio callback.
class Player
{
public:
    // Holds a reference to the instance, which must outlive the Player. prepare must be called
    // before any block is processed.
    Player (juce::AudioPluginInstance& p, juce::Array<juce::AudioProcessorParameter*> params)
        : plugin (p), automation (std::move (params))
    {
    }

    // Mirrors a host's prepare: it releases first if already prepared, so every call is a full
    // release/prepare cycle, then sets rate and maximum block size before prepareToPlay. Both
    // buffers are sized to the maximum here, so processBlock can shrink io without allocating. A
    // fresh Generator seeded with rate plus maximum (48512 for 48 kHz and 512) restarts the input
    // at time 0. The step and burst history is cleared, so nothing from the previous setting is
    // compared with the new one.
    void prepare (double rate, int maximumBlockSize)
    {
        if (prepared)
            plugin.releaseResources();

        sampleRate = rate;
        maxBlock = maximumBlockSize;
        plugin.setRateAndBufferSizeDetails (rate, maximumBlockSize);
        plugin.prepareToPlay (rate, maximumBlockSize);
        prepared = true;
        input.setSize (2, maximumBlockSize);
        io.setSize (2, maximumBlockSize);
        generator = std::make_unique<Generator> (rate, (int)rate + maximumBlockSize);
        haveLast = false;
        blocksSinceBurst = -1;
    }

    // Releases only an instance this Player prepared; a second call does nothing to the plug-in.
    void release()
    {
        if (prepared)
            plugin.releaseResources();

        prepared = false;
    }

    double getSampleRate() const { return sampleRate; }
    int getMaxBlock() const { return maxBlock; }

    // Processes blocks until at least the given seconds of audio and at least three blocks are
    // done; a fixed size also needs three of its blocks. At 48 kHz, 0.3 s is 14400 samples, so
    // 512-sample blocks run 29 times while 16384-sample blocks run three times (49152 samples).
    // blockSize 0 draws each size from sizes, and a draw may be 0.
    Tally run (Input kind, int blockSize, double seconds, bool automate, juce::Random& sizes)
    {
        Tally tally;
        const auto wanted = juce::jmax ((int64_t)(seconds * sampleRate), (int64_t)(blockSize > 0 ? 3 * blockSize : 0));

        while (tally.samples < wanted || tally.blocks < 3)
        {
            const auto n = blockSize > 0 ? blockSize : nextChangingSize (sizes);
            processBlock (kind, n, automate, tally);
        }

        return tally;
    }

    // One host callback: fresh input is copied into the buffer the plug-in processes in place,
    // automation is applied if asked, processBlock runs under the instance's callback lock, and
    // then input and output are checked. n must not exceed the prepared maximum.
    void processBlock (Input kind, int n, bool automate, Tally& tally)
    {
        jassert (n <= maxBlock);
        generator->fill (input, n, kind);
        // With avoidReallocating set, io keeps its prepared storage and only changes its reported
        // length, so nothing is allocated here while n stays within the prepared maximum.
        io.setSize (2, n, false, false, true);

        // The plug-in overwrites io, so input keeps an untouched copy for the peak and step
        // comparisons.
        for (int ch = 0; ch < 2; ++ch)
            io.copyFrom (ch, 0, input, ch, 0, n);

        if (automate)
            automation.apply();

        {
            // Taking the instance's callback lock serialises this block with any other code that
            // takes the same lock.
            const juce::ScopedLock callbackLock (plugin.getCallbackLock());
            // Allocations made while this scope is alive are what audioCallbackAllocations reports
            // later. Only the plug-in's processing is counted, not the input generation or the
            // checks.
            const AudioCallbackScope scope;
            plugin.processBlock (io, midi);
        }

        examine (n, tally);
    }

private:
    // Draws a random block size out of 100 cases: 2 give zero-length blocks, 33 give 1 to 32
    // samples, 40 give up to a quarter of the maximum, and 25 fall within an eighth below the
    // maximum. With a maximum of 8192, the last group spans 7168 to 8192. The jmax keeps the
    // middle range valid for a maximum under 4.
    int nextChangingSize (juce::Random& sizes) const
    {
        const auto r = sizes.nextInt (100);

        if (r < 2)
            return 0;
        if (r < 35)
            return 1 + sizes.nextInt (32);
        if (r < 75)
            return 1 + sizes.nextInt (juce::jmax (1, maxBlock / 4));

        return maxBlock - sizes.nextInt (maxBlock / 8 + 1);
    }

    // Scans both channels of one block. Non-finite outputs are counted and skipped. Finite outputs
    // feed the subnormal count, the output peak and, where the preceding samples are usable, the
    // step measures. The first sample is compared with the previous block's last sample, kept in
    // lastIn and lastOut, so a click at a block boundary is caught too.
    void examine (int n, Tally& tally)
    {
        bool inputFinite = true, outputFinite = true;

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* in = input.getReadPointer (ch);
            const auto* out = io.getReadPointer (ch);

            for (int i = 0; i < n; ++i)
            {
                const auto x = in[i], y = out[i];
                inputFinite = inputFinite && std::isfinite (x);

                if (std::isfinite (x))
                    tally.peakIn = juce::jmax (tally.peakIn, std::abs (x));

                if (!std::isfinite (y))
                {
                    outputFinite = false;
                    ++tally.nonFiniteOutputs;
                    continue;
                }

                if (std::fpclassify (y) == FP_SUBNORMAL)
                    ++tally.subnormalOutputs;

                tally.peakOut = juce::jmax (tally.peakOut, std::abs (y));

                const auto previousIn = i > 0 ? in[i - 1] : lastIn[ch];
                const auto previousOut = i > 0 ? out[i - 1] : lastOut[ch];

                // A step is measured only when a previous sample exists, either inside this block
                // or from an earlier block since the last prepare, and all three values are
                // finite. A step into or out of a NaN burst would otherwise be infinite.
                if ((i > 0 || haveLast) && std::isfinite (previousIn) && std::isfinite (x) &&
                    std::isfinite (previousOut))
                {
                    tally.maxStepIn = juce::jmax (tally.maxStepIn, std::abs (x - previousIn));
                    tally.maxStepOut = juce::jmax (tally.maxStepOut, std::abs (y - previousOut));
                }
            }

            // A zero-length block keeps the previous block's last samples.
            if (n > 0)
            {
                lastIn[ch] = in[n - 1];
                lastOut[ch] = out[n - 1];
            }
        }

        if (n > 0)
            haveLast = true;

        // Output may be non-finite only while the input is, and must be finite again by
        // the end of the first block after a burst.
        if (!inputFinite)
        {
            // Any non-finite input restarts the count, so consecutive burst blocks are treated as
            // one burst.
            blocksSinceBurst = 0;
        }
        else if (blocksSinceBurst >= 0 && n > 0)
        {
            // Trace: a burst block sets 0, and the next block with finite input makes it 1, where
            // non-finite output is still allowed. If that block's output is finite, 0 extra blocks
            // were needed and tracking ends. From 2 on, every block that is still non-finite
            // counts as non-finite after recovery. Zero-length blocks do not advance the count.
            ++blocksSinceBurst;

            if (outputFinite)
            {
                tally.recoveryBlocksNeeded = juce::jmax (tally.recoveryBlocksNeeded, blocksSinceBurst - 1);
                blocksSinceBurst = -1;
            }
            else if (blocksSinceBurst > 1)
            {
                ++tally.nonFiniteAfterRecovery;
            }
        }
        else if (!outputFinite)
        {
            // Non-finite output from finite input, with no burst pending, is counted as a failure
            // on its own.
            ++tally.nonFiniteAfterRecovery;
        }

        tally.blocks++;
        tally.samples += n;
    }

    juce::AudioPluginInstance& plugin;
    Automation automation;
    // input holds the generated samples, and io the same samples that the plug-in processes in
    // place.
    juce::AudioBuffer<float> input, io;
    // Stays empty: only audio is exercised.
    juce::MidiBuffer midi;
    std::unique_ptr<Generator> generator;
    double sampleRate = 48000.0;
    int maxBlock = 512;
    bool prepared = false, haveLast = false;
    // Last sample per channel of the previous block; used only while haveLast is set.
    float lastIn[2]{}, lastOut[2]{};
    // -1 when no burst is pending, otherwise the number of finite-input blocks since the last
    // burst.
    int blocksSinceBurst = -1;
};

//==============================================================================
// Processes one instance on its own thread until stopped, as a host's audio thread does
// while its message thread opens editors and saves or restores state.
class AudioThread
{
public:
    // automate decides whether Automation writes every parameter before each block on the audio
    // thread.
    AudioThread (juce::AudioPluginInstance& p, juce::Array<juce::AudioProcessorParameter*> params, bool automate)
        : player (p, std::move (params)), automating (automate)
    {
    }

    // Joining here makes the thread stop using player before that member is destroyed.
    ~AudioThread() { stop(); }

    // Prepares on the calling thread first, then processes smooth input in blocks of blockSize
    // until stop, pausing 1 ms after each block. Each block's Tally is merged under tallyMutex
    // because getTally reads it from another thread, and blocks is atomic so waitForBlocks can
    // poll it. stopping is never cleared, so a start after stop would exit at once.
    void start (double rate, int blockSize)
    {
        player.prepare (rate, blockSize);
        thread = std::thread (
            [this, blockSize]
            {
                while (!stopping.load())
                {
                    Tally block;
                    player.processBlock (Input::smooth, blockSize, automating, block);
                    {
                        const std::lock_guard<std::mutex> lock (tallyMutex);
                        tally.add (block);
                    }
                    ++blocks;
                    std::this_thread::sleep_for (std::chrono::milliseconds (1));
                }
            });
    }

    // Sets the flag and waits for the current block to finish; later calls only return.
    void stop()
    {
        stopping = true;

        if (thread.joinable())
            thread.join();
    }

    int64_t getBlocks() const { return blocks.load(); }

    // Waits for count more blocks than have run so far, pumping the message loop 5 ms at a time so
    // queued messages are delivered meanwhile. It gives up after about timeoutMs of waiting and
    // returns false.
    bool waitForBlocks (int64_t count, int timeoutMs = 10000) const
    {
        const auto target = blocks.load() + count;

        for (int waited = 0; blocks.load() < target; waited += 5)
        {
            if (waited > timeoutMs)
                return false;

            pumpMessages (5);
        }

        return true;
    }

    // A copy taken under the lock; after stop it covers every block the thread processed.
    Tally getTally()
    {
        const std::lock_guard<std::mutex> lock (tallyMutex);
        return tally;
    }

    // Only after stop, since the thread uses player until it is joined.
    void release() { player.release(); }

private:
    Player player;
    bool automating;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<int64_t> blocks{0};
    std::mutex tallyMutex;
    Tally tally;
};

//==============================================================================
class StressRun
{
public:
    // The Checker is held by reference and must outlive the run.
    StressRun (Format f, const juce::File& b, Checker& c) : format (f), bundle (b), checker (c), locator (f) {}

    // Finds and creates one instance at 48 kHz with 512-sample blocks and reads its parameters.
    // Without exactly numParameters of them no phase can run, so it returns 1. The single-instance
    // phases share this instance in order. It is destroyed and the message loop pumped before the
    // many-instance phase, so that phase's memory baseline excludes it.
    int run (const juce::String& lv2Uri)
    {
        const auto started = std::chrono::steady_clock::now();

        if (!locator.find (bundle, lv2Uri, checker))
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

private:
    // Runs one phase on a fresh allocation count, so each allocation check covers only that
    // phase's processing. A heading is printed before the phase and its duration after.
    template <typename Fn> void phase (const char* name, Fn&& fn)
    {
        const auto started = std::chrono::steady_clock::now();
        std::printf ("-- %s\n", name);
        resetAudioCallbackAllocations();
        fn();

        if (countingAllocations)
            checkAllocations (name);

        Checker::note (juce::String (name) + " took " + juce::String (secondsSince (started), 1) + " s");
    }

    // Fails on allocations with the plug-in's own code on the stack; lists the rest, which
    // JUCE's format wrapper or hosting classes make around processBlock.
    void checkAllocations (const juce::String& name)
    {
        // Both the total and the sites cover everything counted since this phase's reset.
        const auto count = audioCallbackAllocations();
        const auto sites = audioCallbackAllocationSites();
        const Symbols symbols (sites);
        long ours = 0;

        // Adds up the counts of the sites whose stack includes the plug-in's code.
        for (const auto& site : sites)
            if (symbols.fromPluginCode (site))
                ours += site.count;

        checker.check (ours == 0, name + ": no heap allocation by the plug-in's code inside processBlock (" +
                                      juce::String (ours) + " counted; " + juce::String (count - ours) +
                                      " in JUCE's wrapper or hosting code)");

        if (!symbols.isAvailable())
            Checker::note ("addr2line not found: every allocation counts as the plug-in's");

        // Module and offset of the allocator's caller, for `addr2line -i -e <module> <offset>`.
        for (const auto& site : sites)
        {
            // Names the first frame that lies in the allocator caller's module, as file name and
            // offset. It stays empty when no frame lies in that module.
            juce::String caller;

            for (int f = 0; f < site.modules.size(); ++f)
                if (caller.isEmpty() && site.modules[f] == site.callerModule)
                    caller = juce::File (site.callerModule).getFileName() + "+0x" +
                             juce::String::toHexString (site.offsets[f]);

            // Lists every site, not only the plug-in's, with at most six frames each.
            Checker::note (juce::String (site.count) + " x " + site.kind +
                           (symbols.fromPluginCode (site) ? " [plug-in code]" : "") + " from " + caller + ": " +
                           symbols.frames (site).joinIntoString (" <- ", 0, 6));
        }
    }

    //==============================================================================
    // The counter only proves anything if it sees allocations made inside the plug-in's
    // own module: a state save allocates there, so count one.
    void checkAllocationCounter (juce::AudioPluginInstance& instance)
    {
        // Without counting, later phases skip their allocation checks.
        if (!allocationCountingAvailable())
        {
            Checker::note ("allocation counting is not built into this host (sanitizer build): skipped");
            countingAllocations = false;
            return;
        }

        prepareAllocationStacks();

        // The save runs on a prepared instance, which is released again below.
        instance.prepareToPlay (48000.0, 512);
        juce::MemoryBlock state;
        {
            // The scope makes the save's allocations count as audio-callback allocations, which
            // gives the counter a known allocation outside processBlock.
            const AudioCallbackScope scope;
            instance.getStateInformation (state);
        }

        const auto count = audioCallbackAllocations();
        bool seen = false;

        // A site counts as seen when its caller module path contains the bundle's file name.
        for (const auto& site : audioCallbackAllocationSites())
            seen = seen || site.callerModule.contains (bundle.getFileName());

        checker.check (count > 0 && seen, "the allocation counter sees allocations made inside the plug-in's module (" +
                                              juce::String (count) + " counted in a state save)");

        instance.releaseResources();
        // When the plug-in's module is not seen, the check above fails and later phases skip their
        // allocation checks, since a zero count from them would prove nothing.
        countingAllocations = seen;
        resetAudioCallbackAllocations();
    }

    //==============================================================================
    void checkRatesAndBlockSizes (juce::AudioPluginInstance& instance)
    {
        // One Player is prepared anew for every rate and size, so each combination is a full
        // release/prepare cycle on the same instance.
        Player player (instance, five);
        juce::Random sizes (11);
        float worstStepRatio = 0.0f;

        for (auto rate : sampleRates)
        {
            Tally all;
            juce::StringArray problems;

            // The loop runs one past the fixed sizes; the extra index stands for changing sizes,
            // giving eight runs per rate and 48 in all.
            for (int sizeIndex = 0; sizeIndex <= (int)std::size (fixedBlockSizes); ++sizeIndex)
            {
                const auto blockSize = sizeIndex < (int)std::size (fixedBlockSizes) ? fixedBlockSizes[sizeIndex] : 0;
                player.prepare (rate, blockSize > 0 ? blockSize : changingBlockMaximum);
                // 0.3 s per run with automation on every block. sizes is shared across runs, so
                // the changing sizes differ from run to run.
                const auto tally = player.run (Input::smooth, blockSize, 0.3, true, sizes);
                all.add (tally);

                const auto where = blockSizeName (blockSize);

                if (tally.nonFiniteOutputs > 0)
                    problems.add (where + ": " + juce::String (tally.nonFiniteOutputs) + " non-finite samples");
                if (tally.subnormalOutputs > 0)
                    problems.add (where + ": " + juce::String (tally.subnormalOutputs) + " subnormal samples");
                if (!tally.clickFree())
                    problems.add (where + ": output step " + juce::String (tally.maxStepOut, 5) + " > bound " +
                                  juce::String (tally.stepBound(), 5) + " (input step " +
                                  juce::String (tally.maxStepIn, 5) + ")");
                if (!tally.levelBounded())
                    problems.add (where + ": output peak " + juce::String (tally.peakOut, 3));

                // Output step relative to what full gain would allow: an output step of 0.02 on an
                // input step of 0.01 gives 0.02 / 0.03981 ≈ 0.50, against a bound of 3.0.
                if (tally.maxStepIn > 0.0f)
                    worstStepRatio = juce::jmax (worstStepRatio, tally.maxStepOut / (maxChainGain * tally.maxStepIn));
            }

            checker.check (
                problems.isEmpty(),
                juce::String (rate, 0) + " Hz, blocks 1 to 16384 and changing, automated every block: " +
                    "finite, no subnormals, no clicks (" + juce::String (all.blocks) + " blocks, largest step " +
                    juce::String (all.maxStepOut, 5) + " vs input " + juce::String (all.maxStepIn, 5) + ")" +
                    (problems.isEmpty() ? juce::String() : "\n        " + problems.joinIntoString ("\n        ")));
        }

        Checker::note ("largest output step / (full gain x input step): " + juce::String (worstStepRatio, 3) +
                       " (bound " + juce::String (clickStepRatio, 1) + ")");
        player.release();
    }

    //==============================================================================
    void checkHostileInput (juce::AudioPluginInstance& instance)
    {
        struct Setting
        {
            double rate;
            int blockSize; // 0: changing
            int maxBlock;
        };

        // 512-sample blocks at 44.1 kHz, changing sizes up to 2048 at 96 kHz, and single-sample
        // blocks at 48 kHz.
        const Setting settings[] = {{44100.0, 512, 512}, {96000.0, 0, 2048}, {48000.0, 1, 1}};
        // A smooth run follows each burst kind, so the ordinary finite and level checks also cover
        // the signal right after the bursts.
        const Input inputs[] = {Input::silence,  Input::square, Input::dc,       Input::loudNoise, Input::denormals,
                                Input::nanBurst, Input::smooth, Input::infBurst, Input::smooth};
        Player player (instance, five);
        juce::Random sizes (5);

        for (const auto& setting : settings)
        {
            // The prepared state carries through all inputs of a setting, so each input starts
            // with whatever the previous one left in the filters.
            player.prepare (setting.rate, setting.maxBlock);
            float earlierPeak = 0.0f;
            const auto where = juce::String (setting.rate, 0) + " Hz, blocks " + blockSizeName (setting.blockSize);

            for (auto input : inputs)
            {
                const auto bursts = input == Input::nanBurst || input == Input::infBurst;
                Tally tally;

                // Bursts alternate with clean blocks so the recovery is seen many times.
                for (int round = 0; round < (bursts ? 8 : 1); ++round)
                {
                    // A burst run of 0 s still processes three blocks, followed by 0.01 s of
                    // smooth input. At 44.1 kHz in 512-sample blocks that is 441 samples but three
                    // blocks; with single-sample blocks at 48 kHz it is 480 blocks.
                    tally.add (player.run (input, setting.blockSize, bursts ? 0.0 : 0.1, true, sizes));

                    if (bursts)
                        tally.add (player.run (Input::smooth, setting.blockSize, 0.01, true, sizes));
                }

                const auto name = where + ", " + inputName (input) + ": ";

                // Burst runs are judged on recovery only; the level bound applies to the other
                // inputs.
                if (bursts)
                {
                    checker.check (tally.nonFiniteAfterRecovery == 0,
                                   name + "output finite again within one block of finite input (blocks needed: " +
                                       juce::String (tally.recoveryBlocksNeeded) + "; " +
                                       juce::String (tally.nonFiniteAfterRecovery) + " later non-finite blocks, " +
                                       juce::String (tally.blocks) + " blocks)");
                }
                else
                {
                    // After the loud noise, with an input peak near 3.98, the bound for the
                    // denormal run is about 6 × 3.981 × 3.98 + 0.001 ≈ 95.1.
                    checker.check (tally.nonFiniteOutputs == 0 && tally.levelBounded (earlierPeak),
                                   name + "output finite and bounded (peak " + juce::String (tally.peakOut, 3) +
                                       " for input peak " + juce::String (tally.peakIn, 3) + ", " +
                                       juce::String (tally.nonFiniteOutputs) + " non-finite)");
                }

                checker.check (tally.subnormalOutputs == 0,
                               name + "no subnormal output (" + juce::String (tally.subnormalOutputs) + ")");
                // Only the input just before carries over into the next bound.
                earlierPeak = tally.peakIn;
            }
        }

        player.release();
    }

    //==============================================================================
    juce::MemoryBlock save (juce::AudioPluginInstance& instance)
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    void restore (juce::AudioPluginInstance& instance, const juce::MemoryBlock& block)
    {
        instance.setStateInformation (block.getData(), (int)block.getSize());
    }

    // Sets the parameters through the host, then the target mode through a state block
    // (it is not a parameter, so a host can only reach it that way).
    bool setEverything (juce::AudioPluginInstance& instance, const float* normalised, int mode,
                        const std::function<void()>& letAudioRun)
    {
        // Each parameter is set with host notification, then audio runs so that the save below
        // reflects blocks processed with the new values.
        for (int i = 0; i < numParameters; ++i)
            five[i]->setValueNotifyingHost (normalised[i]);

        letAudioRun();
        const StateBlock current (format, save (instance));

        // When the plug-in's block is not found, nothing is restored.
        if (!current.isValid())
            return false;

        // Restores the same state with only targetMode changed, then lets audio run again.
        restore (instance, current.withTargetMode (mode));
        letAudioRun();
        return true;
    }

    // Normalised values as the host side reads them from its parameter objects, in the order of
    // five.
    juce::Array<float> hostValues() const
    {
        juce::Array<float> values;

        for (auto* p : five)
            values.add (p->getValue());

        return values;
    }

    // Normalised values within half a 0.1 step: JUCE's LV2 host keeps a value it set as
    // given until the plug-in reports back the value snapped to its step.
    static bool sameValues (const juce::Array<float>& a, const juce::Array<float>& b)
    {
        // Arrays of different sizes never match; otherwise each pair may differ by at most 1.3e-3.
        if (a.size() != b.size())
            return false;

        for (int i = 0; i < a.size(); ++i)
            if (std::abs (a[i] - b[i]) > 1.3e-3f)
                return false;

        return true;
    }

    // Values to four decimal places, separated by spaces.
    static juce::String describe (const juce::Array<float>& values)
    {
        juce::StringArray s;

        for (auto v : values)
            s.add (juce::String (v, 4));

        return s.joinIntoString (" ");
    }

    // releaseResources/prepareToPlay at changing rates must keep parameters and target mode
    // (JUCE's LV2 host even builds a new plug-in instance for a new rate).
    void checkPrepareCycles (juce::AudioPluginInstance& instance)
    {
        Player player (instance, five);
        juce::Random sizes (9);
        // Prepared before setEverything so that letAudioRun has a prepared instance to process.
        player.prepare (48000.0, 512);
        // Three 512-sample blocks (0 s still gives three), then 20 ms of messages. Automation
        // stays off because it would overwrite the values under test.
        const auto letAudioRun = [&]
        {
            player.run (Input::smooth, 512, 0.0, false, sizes);
            pumpMessages (20);
        };

        const float values[] = {0.373f, 0.81f, 0.125f, 0.6f, 0.9f};

        // Sets the parameters and target mode 3 first. Failure means the plug-in's block could not
        // be found, and nothing later could be compared.
        if (!setEverything (instance, values, 3, letAudioRun))
        {
            checker.check (false, "plug-in state found inside the host's saved state");
            return;
        }

        // The reference for every cycle: the plug-in's XML and the host's values right after
        // setup.
        const StateBlock before (format, save (instance));
        const auto hostBefore = hostValues();
        checker.check (before.isValid() && before.getXml()->getIntAttribute ("targetMode") == 3,
                       "set up for the cycles: " + before.describeValues());

        // Rates and block sizes are paired by index and alternate between low and high, so every
        // cycle changes both.
        const double rates[] = {22050.0, 192000.0, 44100.0, 96000.0, 88200.0, 48000.0};
        const int blocks[] = {64, 4096, 1, 16384, 512, 8192};

        for (int i = 0; i < (int)std::size (rates); ++i)
        {
            // Each prepare releases first, so each pass is one release/prepare cycle.
            player.prepare (rates[i], blocks[i]);
            player.run (Input::smooth, blocks[i], 0.05, false, sizes);
            pumpMessages (20);

            const StateBlock after (format, save (instance));
            // With false, attribute order must also match, besides names, values and children.
            const auto same = after.isValid() && after.getXml()->isEquivalentTo (before.getXml(), false);
            checker.check (same && sameValues (hostValues(), hostBefore),
                           "after release and prepare at " + juce::String (rates[i], 0) + " Hz / " +
                               juce::String (blocks[i]) + ": parameters and target mode kept" +
                               (same ? juce::String() : " (now " + after.describeValues() + ")"));
        }

        player.release();
    }

    //==============================================================================
    void checkStateWhilePlaying (juce::AudioPluginInstance& instance)
    {
        // Audio runs on its own thread at 48 kHz in 256-sample blocks, without automation, since
        // automation would change the very parameters being compared.
        AudioThread audio (instance, five, false);
        audio.start (48000.0, 256);
        // Waits for four more processed blocks, then 20 ms of messages.
        const auto letAudioRun = [&]
        {
            audio.waitForBlocks (4);
            pumpMessages (20);
        };

        struct Round
        {
            float values[numParameters];
            int targetMode;
        };

        // The rounds cover both extremes, a mixed set and a subnormal normalised value, and each
        // round names its own target mode.
        const Round rounds[] = {
            {{1.0f, 1.0f, 1.0f, 1.0f, 1.0f}, 1},
            {{0.0f, 0.0f, 0.0f, 0.0f, 0.0f}, 2},
            {{0.3746f, 0.125f, 0.8f, 0.333f, 0.95f}, 3},
            {{1.0e-39f, 0.999f, 0.5f, 0.001f, 0.2f}, 1},
        };

        for (const auto& round : rounds)
        {
            const auto label = "target mode " + juce::String (round.targetMode) + ", values " +
                               juce::String (round.values[0], 4) + "...: ";

            if (!setEverything (instance, round.values, round.targetMode, letAudioRun))
            {
                checker.check (false, label + "plug-in state found inside the host's saved state");
                break;
            }

            // first is the reference block as raw bytes, and expectedHost the host values read
            // right after it.
            const auto first = save (instance);
            const StateBlock firstBlock (format, first);
            const auto expectedHost = hostValues();
            checker.check (firstBlock.isValid() &&
                               firstBlock.getXml()->getIntAttribute ("targetMode") == round.targetMode,
                           label + "the target mode is in the saved block (" + firstBlock.describeValues() + ")");

            // Move everything elsewhere, then restore the saved block while audio runs.
            float other[numParameters];

            // The complement moves most values elsewhere, such as 0.3746 to 0.6254 and 1.0 to 0.0;
            // the fourth round's 0.5 stays at 0.5.
            for (int i = 0; i < numParameters; ++i)
                other[i] = 1.0f - round.values[i];

            // Its result is not checked here; the checks after the restore report any state that
            // cannot be found.
            setEverything (instance, other, 0, letAudioRun);
            // Restores the raw bytes of the first save while the audio thread keeps processing.
            restore (instance, first);
            letAudioRun();

            const auto second = save (instance);
            const StateBlock secondBlock (format, second);
            checker.check (secondBlock.isValid() &&
                               secondBlock.getXml()->getIntAttribute ("targetMode") == round.targetMode,
                           label + "target mode back after the restore (" + secondBlock.describeValues() + ")");
            checker.check (sameValues (hostValues(), expectedHost),
                           label + "every parameter back as the host sees it (" + describe (hostValues()) + " vs " +
                               describe (expectedHost) + ")");
            // Compares the whole host block, not only the plug-in's XML.
            checker.check (second == first, label + "a save after the restore is byte-identical to the saved block (" +
                                                juce::String ((int)second.getSize()) + " bytes)");
        }

        // Stopped before reading, so the tally covers every block.
        audio.stop();
        const auto tally = audio.getTally();
        checker.check (tally.blocks > 0 && tally.nonFiniteOutputs == 0 && tally.subnormalOutputs == 0,
                       "audio ran through the saves and restores, finite (" + juce::String (tally.blocks) + " blocks)");
        audio.release();
    }

    //==============================================================================
    void checkEditorWhilePlaying (juce::AudioPluginInstance& instance)
    {
        // An instance without an editor counts as a failure, and the phase ends.
        if (!instance.hasEditor())
        {
            checker.check (false, "reports an editor");
            return;
        }

        // Automation runs on every block at 44.1 kHz in 128-sample blocks while editors open and
        // close.
        AudioThread audio (instance, five, true);
        audio.start (44100.0, 128);
        constexpr int rounds = 12;
        int opened = 0, closed = 0;

        for (int round = 0; round < rounds; ++round)
        {
            // The unique_ptr takes ownership of the editor, so reset deletes it.
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

            // Stops at the first editor that cannot be created; opened then falls short of rounds
            // and the check fails.
            if (editor == nullptr)
                break;

            ++opened;
            // A top-level window with no style flags.
            editor->addToDesktop (0);
            editor->setVisible (true);
            // Every third round keeps the editor open for 250 ms and the others for 60 ms.
            pumpMessages (round % 3 == 0 ? 250 : 60);
            editor.reset();
            pumpMessages (20);

            // After deletion and 20 ms of messages, the instance must no longer report an active
            // editor.
            if (instance.getActiveEditor() == nullptr)
                ++closed;
        }

        // Taken after the last editor closed; waiting for four more blocks then shows that audio
        // still runs.
        const auto blocksBefore = audio.getBlocks();
        audio.waitForBlocks (4);
        audio.stop();
        const auto tally = audio.getTally();

        checker.check (opened == rounds && closed == rounds, "editor opened and closed " + juce::String (rounds) +
                                                                 " times while audio ran (" + juce::String (opened) +
                                                                 " opened, " + juce::String (closed) + " closed)");
        checker.check (blocksBefore > 0 && tally.blocks > blocksBefore && tally.nonFiniteOutputs == 0 &&
                           tally.subnormalOutputs == 0,
                       "audio kept running, finite, with automation on every block (" + juce::String (tally.blocks) +
                           " blocks)");
        audio.release();
    }

    //==============================================================================
    void checkManyInstances()
    {
        constexpr int count = 16;
        constexpr double rate = 48000.0;
        constexpr int blockSize = 512;
        constexpr double seconds = 2.0;
        constexpr int numThreads = 2;

        pumpMessages (50);
        // Baseline reading before any of the 16 instances exists.
        const auto rssStart = residentMegabytes();
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        std::vector<std::unique_ptr<Player>> players;

        for (int i = 0; i < count; ++i)
        {
            auto instance = locator.createInstance (rate, blockSize, checker, false);

            // A failed creation ends the phase. Locals are destroyed in reverse order, players
            // before instances, so no Player outlives its instance.
            if (instance == nullptr)
                return;

            // Each Player gets its own instance's parameters, so automation touches only that
            // instance.
            players.push_back (std::make_unique<Player> (*instance, locator.findParameters (*instance)));
            players.back()->prepare (rate, blockSize);
            instances.push_back (std::move (instance));
        }

        const auto rssPrepared = residentMegabytes();
        // ceil(2 × 48000 / 512) = ceil(187.5) = 188 blocks each, or 96256 samples.
        const auto blocksEach = (int)std::ceil (seconds * rate / blockSize);
        // Sized before the threads start. Each index is written only by the thread that owns it (i
        // modulo 2), so no lock is needed.
        std::vector<double> cpu ((size_t)count, 0.0);
        std::vector<Tally> tallies ((size_t)count);
        const auto started = std::chrono::steady_clock::now();

        // Each thread takes every other instance, block by block, as a host's worker
        // threads share the tracks of one audio cycle.
        std::vector<std::thread> threads;

        for (int t = 0; t < numThreads; ++t)
        {
            threads.emplace_back (
                [&, t]
                {
                    for (int b = 0; b < blocksEach; ++b)
                    {
                        // Thread 0 takes instances 0, 2, 4 and so on, thread 1 the odd ones, one
                        // block per instance per pass, so all instances advance together.
                        for (int i = t; i < count; i += numThreads)
                        {
                            const auto before = threadCpuSeconds();
                            // Automation on every 16th block: blocks 0, 16 through 176, 12 of the
                            // 188.
                            players[(size_t)i]->processBlock (Input::smooth, blockSize, b % 16 == 0,
                                                              tallies[(size_t)i]);
                            cpu[(size_t)i] += threadCpuSeconds() - before;
                        }
                    }
                });
        }

        for (auto& thread : threads)
            thread.join();

        const auto wall = secondsSince (started);
        const auto rssPlayed = residentMegabytes();

        Tally all;
        double cpuTotal = 0.0, cpuMax = 0.0;

        for (int i = 0; i < count; ++i)
        {
            all.add (tallies[(size_t)i]);
            cpuTotal += cpu[(size_t)i];
            cpuMax = juce::jmax (cpuMax, cpu[(size_t)i]);
        }

        // 96256 / 48000 ≈ 2.005 s of audio per instance.
        const auto audioSeconds = blocksEach * blockSize / rate;
        const auto cpuMean = cpuTotal / count;
        // Expects exactly 16 × 188 = 3008 blocks in all.
        checker.check (
            all.nonFiniteOutputs == 0 && all.subnormalOutputs == 0 && all.blocks == (int64_t)count * blocksEach,
            juce::String (count) + " instances processed " + juce::String (audioSeconds, 2) + " s of audio each on " +
                juce::String (numThreads) + " threads, finite (" + juce::String (all.blocks) + " blocks)");

        // Memory growth is divided evenly over the instances.
        Checker::note ("memory: " + juce::String (rssStart, 1) + " MB before, +" +
                       juce::String ((rssPrepared - rssStart) / count, 1) +
                       " MB resident per instance once prepared, +" + juce::String ((rssPlayed - rssStart) / count, 1) +
                       " MB per instance after playing (" + juce::String (rssPlayed, 1) + " MB in all)");
        // A mean of 0.02 s of CPU is 0.02 / 2.005 ≈ 1.00 % of one core, and 1e9 × 0.02 / 96256 ≈
        // 208 ns per frame.
        Checker::note ("CPU per instance at " + juce::String (rate, 0) + " Hz / " + juce::String (blockSize) +
                       ": mean " + juce::String (100.0 * cpuMean / audioSeconds, 2) + " % of one core (" +
                       juce::String (1.0e9 * cpuMean / (audioSeconds * rate), 0) + " ns per stereo frame), largest " +
                       juce::String (100.0 * cpuMax / audioSeconds, 2) + " %; all " + juce::String (count) + " took " +
                       juce::String (wall, 2) + " s of wall time for " + juce::String (audioSeconds, 2) +
                       " s of audio");

        // Released before destruction; players are cleared before instances because each Player
        // holds a reference to its instance.
        for (auto& player : players)
            player->release();

        players.clear();
        instances.clear();
        pumpMessages (50);
    }

    Format format;
    juce::File bundle;
    Checker& checker;
    PluginLocator locator;
    // Parameters of the single instance, found once in run and shared by every single-instance
    // phase.
    juce::Array<juce::AudioProcessorParameter*> five;
    // Cleared when the counter is not built in or cannot see the plug-in's module; later phases
    // then skip allocation checks.
    bool countingAllocations = true;
};
} // namespace

// Entry point of the stress command: returns 0 when every check passed, and 1 on any failure or
// when the plug-in could not be loaded.
int runStress (Format format, const juce::File& bundle, const juce::String& lv2Uri)
{
    Checker checker;
    StressRun run (format, bundle, checker);
    return run.run (lv2Uri);
}
} // namespace velmora_host
