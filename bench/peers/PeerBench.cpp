// Side-by-side block host: runs our LV2 and a few general-purpose peer EQs on the same
// noise, interleaved, and reports median ns per stereo frame plus per-instance memory.
//
//   VelmoraPeerBench [--bundle DIR] [--reps N] [--seconds S] [--instances N] [--blocks N,N,...]
//
// A small lilv host rather than lv2bench: JUCE's LV2 wrapper takes its parameters as
// patch:Set messages on an atom port and refuses to instantiate without urid:map, options
// (with maxBlockLength) and buf-size:boundedBlockLength.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/resize-port/resize-port.h>
#include <lv2/urid/urid.h>

#include <pmmintrin.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xmmintrin.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

#ifndef VELMORA_PEER_BENCH_DEFAULT_BUNDLE
#define VELMORA_PEER_BENCH_DEFAULT_BUNDLE ""
#endif

namespace
{
constexpr const char* ourUri = "https://velmora.audio/plugins/tessaly";

[[noreturn]] void fail (const std::string& message)
{
    std::fprintf (stderr, "VelmoraPeerBench: %s\n", message.c_str());
    std::exit (2);
}

//==============================================================================
// What each plug-in is set to: three active cut sections where the plug-in has them.
struct PluginSetup
{
    const char* uri;
    const char* label;
    std::vector<std::pair<const char*, float>> controls;  // control ports, by symbol
    std::vector<std::pair<const char*, float>> patchSets; // atom parameters, by property URI
    const char* note;
};

constexpr float minus6dB = 0.5011872f;

std::vector<PluginSetup> pluginSetups()
{
    return {
        { ourUri,
          "Velmora Tessaly",
          {},
          { { "https://velmora.audio/plugins/tessaly:mud", 60.0f },
            { "https://velmora.audio/plugins/tessaly:tightness", 40.0f } },
          "mud 60 %, tightness 40 %, focus/mix at defaults; its third section (resonance cut) "
          "runs but is flat until a correction is applied" },
        { "http://gareus.org/oss/lv2/fil4#stereo",
          "x42-eq (fil4)",
          { { "sec1", 1 },
            { "freq1", 60 },
            { "gain1", -6 },
            { "sec2", 1 },
            { "freq2", 250 },
            { "gain2", -6 },
            { "sec3", 1 },
            { "freq3", 500 },
            { "gain3", -6 },
            { "sec4", 0 },
            { "LSsec", 0 },
            { "HSsec", 0 },
            { "HighPass", 0 },
            { "LowPass", 0 } },
          {},
          "sections 1-3 at 60/250/500 Hz, -6 dB; shelves, section 4 and HP/LP off" },
        { "http://calf.sourceforge.net/plugins/Equalizer5Band",
          "Calf Equalizer 5 Band",
          { { "p1_active", 1 },
            { "p1_freq", 60 },
            { "p1_level", minus6dB },
            { "p1_q", 1 },
            { "p2_active", 1 },
            { "p2_freq", 250 },
            { "p2_level", minus6dB },
            { "p2_q", 1 },
            { "p3_active", 1 },
            { "p3_freq", 500 },
            { "p3_level", minus6dB },
            { "p3_q", 1 },
            { "ls_active", 0 },
            { "hs_active", 0 },
            { "analyzer", 0 } },
          {},
          "peaks 1-3 at 60/250/500 Hz, -6 dB, Q 1; shelves and analyser off" },
        { "http://lsp-plug.in/plugins/lv2/para_equalizer_x16_stereo",
          "LSP Para EQ x16 Stereo",
          { { "mode", 0 },
            { "fft", 0 },
            { "ft_0", 1 },
            { "f_0", 60 },
            { "g_0", minus6dB },
            { "q_0", 1 },
            { "ft_1", 1 },
            { "f_1", 250 },
            { "g_1", minus6dB },
            { "q_1", 1 },
            { "ft_2", 1 },
            { "f_2", 500 },
            { "g_2", minus6dB },
            { "q_2", 1 } },
          {},
          "IIR mode, bells 0-2 at 60/250/500 Hz, -6 dB, Q 1; other 13 bands off, FFT off" },
    };
}

//==============================================================================
class UridMap
{
public:
    LV2_URID map (const char* uri)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = ids.find (uri);
        if (it != ids.end())
            return it->second;
        uris.emplace_back (uri);
        const auto id = (LV2_URID) uris.size();
        ids.emplace (uris.back(), id);
        return id;
    }

    const char* unmap (LV2_URID id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex mutex;
    std::deque<std::string> uris; // a deque, so unmap()'s pointers stay valid as it grows
    std::unordered_map<std::string, LV2_URID> ids;
};

UridMap& urids()
{
    static UridMap instance;
    return instance;
}

//==============================================================================
struct Nodes
{
    explicit Nodes (LilvWorld* w)
        : audio (lilv_new_uri (w, LV2_CORE__AudioPort)), control (lilv_new_uri (w, LV2_CORE__ControlPort)),
          atom (lilv_new_uri (w, LV2_ATOM__AtomPort)), cv (lilv_new_uri (w, LV2_CORE__CVPort)),
          input (lilv_new_uri (w, LV2_CORE__InputPort)), output (lilv_new_uri (w, LV2_CORE__OutputPort)),
          optional (lilv_new_uri (w, LV2_CORE__connectionOptional)),
          minimumSize (lilv_new_uri (w, LV2_RESIZE_PORT__minimumSize))
    {
    }

    ~Nodes()
    {
        for (auto* n : { audio, control, atom, cv, input, output, optional, minimumSize })
            lilv_node_free (n);
    }

    LilvNode *audio, *control, *atom, *cv, *input, *output, *optional, *minimumSize;
};

struct Host
{
    Host() { world = lilv_world_new(); }

    ~Host()
    {
        nodes.reset();
        lilv_world_free (world);
    }

    void load (const std::string& ourBundle)
    {
        lilv_world_load_all (world);

        if (! ourBundle.empty())
        {
            auto path = ourBundle;
            if (path.back() != '/')
                path += '/';
            LilvNode* uri = lilv_new_file_uri (world, nullptr, path.c_str());
            lilv_world_load_bundle (world, uri);
            lilv_node_free (uri);
        }

        nodes = std::make_unique<Nodes> (world);
    }

    const LilvPlugin* find (const char* uri, const std::string& hint) const
    {
        LilvNode* node = lilv_new_uri (world, uri);
        const LilvPlugin* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        if (plugin == nullptr)
            fail (std::string ("LV2 plug-in not found: ") + uri + " (" + hint + ")");
        return plugin;
    }

    LilvWorld* world = nullptr;
    std::unique_ptr<Nodes> nodes;
};

//==============================================================================
// Features are built per instance because the options carry the block length.
struct Features
{
    Features (double sampleRate, int blockLength)
        : rate ((float) sampleRate), block (blockLength), sequenceSize (atomCapacity)
    {
        auto& m = urids();
        const LV2_URID atomInt = m.map (LV2_ATOM__Int), atomFloat = m.map (LV2_ATOM__Float);
        options = {
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        features = {
            { LV2_URID__map, &m.mapFeature },
            { LV2_URID__unmap, &m.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            // Every run() of an instance gets the same power-of-two length, so these hold too.
            { LV2_BUF_SIZE__fixedBlockLength, nullptr },
            { LV2_BUF_SIZE__powerOf2BlockLength, nullptr },
        };
        for (auto& f : features)
            pointers.push_back (&f);
        pointers.push_back (nullptr);
    }

    static constexpr int32_t atomCapacity = 65536;

    float rate;
    int32_t block, sequenceSize;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> pointers;
};

void requireFeatures (const LilvPlugin* plugin, const Features& provided)
{
    LilvNodes* required = lilv_plugin_get_required_features (plugin);
    std::string missing;
    LILV_FOREACH (nodes, i, required)
    {
        const char* uri = lilv_node_as_uri (lilv_nodes_get (required, i));
        const bool have = std::any_of (provided.features.begin(), provided.features.end(),
                                       [uri] (const LV2_Feature& f) { return std::strcmp (f.URI, uri) == 0; });
        if (! have)
            missing += std::string (missing.empty() ? "" : ", ") + uri;
    }
    lilv_nodes_free (required);

    if (! missing.empty())
        fail (std::string (lilv_node_as_uri (lilv_plugin_get_uri (plugin)))
              + " requires features this host does not provide: " + missing);
}

//==============================================================================
struct AlignedFree
{
    void operator() (void* p) const { std::free (p); }
};

using AtomBuffer = std::unique_ptr<uint8_t, AlignedFree>;

AtomBuffer makeAtomBuffer (size_t bytes)
{
    void* p = nullptr;
    if (posix_memalign (&p, 64, bytes) != 0)
        fail ("out of memory");
    std::memset (p, 0, bytes);
    return AtomBuffer (static_cast<uint8_t*> (p));
}

class Instance
{
public:
    Instance (const Host& host, const LilvPlugin* plugin, const PluginSetup& setup, double sampleRate, int blockLength)
        : features (sampleRate, blockLength), block (blockLength)
    {
        requireFeatures (plugin, features);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.pointers.data());
        if (instance == nullptr)
            fail (std::string ("instantiation failed: ") + setup.uri);

        for (auto& ch : in)
            ch.assign ((size_t) blockLength, 0.0f);
        for (auto& ch : out)
            ch.assign ((size_t) blockLength, 0.0f);

        connectPorts (host, plugin, setup);
        forgeParameters (setup);
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Processes numFrames frames of in[] into out[] (either may be null) in blocks.
    void process (const float* inL, const float* inR, float* outL, float* outR, size_t numFrames)
    {
        for (size_t done = 0; done < numFrames; done += (size_t) block)
        {
            const auto n = std::min ((size_t) block, numFrames - done);
            std::memcpy (in[0].data(), inL + done, n * sizeof (float));
            std::memcpy (in[1].data(), inR + done, n * sizeof (float));
            runBlock ((uint32_t) n);
            if (outL != nullptr)
            {
                std::memcpy (outL + done, out[0].data(), n * sizeof (float));
                std::memcpy (outR + done, out[1].data(), n * sizeof (float));
            }
        }
    }

private:
    struct AtomPort
    {
        AtomBuffer buffer;
        size_t capacity;
        bool isInput;
    };

    void runBlock (uint32_t n)
    {
        for (auto& port : atomPorts)
        {
            auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (port.buffer.get());
            if (! port.isInput)
            {
                // Output sequences are handed over as an empty chunk of the full capacity.
                seq->atom.type = urids().map (LV2_ATOM__Chunk);
                seq->atom.size = (uint32_t) (port.capacity - sizeof (LV2_Atom));
            }
        }

        lilv_instance_run (instance, n);

        if (pendingParameters)
        {
            // The patch:Set messages went in with the first block; later blocks see none.
            pendingParameters = false;
            for (auto& port : atomPorts)
                if (port.isInput)
                    writeEmptySequence (port);
        }
    }

    static void writeEmptySequence (AtomPort& port)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (port.buffer.get());
        seq->atom.type = urids().map (LV2_ATOM__Sequence);
        seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    void connectPorts (const Host& host, const LilvPlugin* plugin, const PluginSetup& setup)
    {
        const auto& n = *host.nodes;
        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> mins (numPorts), maxs (numPorts), defs (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
        controls.assign (numPorts, 0.0f);

        int audioIns = 0, audioOuts = 0;
        for (uint32_t i = 0; i < numPorts; ++i)
        {
            const LilvPort* port = lilv_plugin_get_port_by_index (plugin, i);
            const bool isInput = lilv_port_is_a (plugin, port, n.input);
            const std::string symbol = lilv_node_as_string (lilv_port_get_symbol (plugin, port));

            if (lilv_port_is_a (plugin, port, n.audio))
            {
                int& count = isInput ? audioIns : audioOuts;
                if (count >= 2)
                    fail (std::string (setup.uri) + " has more than two audio " + (isInput ? "inputs" : "outputs"));
                float* data = (isInput ? in : out)[(size_t) count++].data();
                lilv_instance_connect_port (instance, i, data);
            }
            else if (lilv_port_is_a (plugin, port, n.control))
            {
                float value = std::isnan (defs[i]) ? (std::isnan (mins[i]) ? 0.0f : mins[i]) : defs[i];
                controls[i] = value;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, n.atom))
            {
                size_t capacity = (size_t) Features::atomCapacity;
                if (LilvNode* min = lilv_port_get (plugin, port, n.minimumSize))
                {
                    capacity = std::max (capacity, (size_t) lilv_node_as_int (min));
                    lilv_node_free (min);
                }
                atomPorts.push_back ({ makeAtomBuffer (capacity), capacity, isInput });
                if (isInput)
                    writeEmptySequence (atomPorts.back());
                lilv_instance_connect_port (instance, i, atomPorts.back().buffer.get());
            }
            else if (lilv_port_has_property (plugin, port, n.optional))
            {
                lilv_instance_connect_port (instance, i, nullptr);
            }
            else
            {
                fail (std::string (setup.uri) + ": port '" + symbol + "' is of a kind this host cannot connect");
            }
        }

        if (audioIns != 2 || audioOuts != 2)
            fail (std::string (setup.uri) + " is not a stereo-in, stereo-out plug-in");

        for (const auto& [symbol, value] : setup.controls)
        {
            LilvNode* sym = lilv_new_string (host.world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, sym);
            lilv_node_free (sym);
            if (port == nullptr || ! lilv_port_is_a (plugin, port, n.control)
                || ! lilv_port_is_a (plugin, port, n.input))
                fail (std::string (setup.uri) + " has no control input '" + symbol + "'");
            controls[lilv_port_get_index (plugin, port)] = value;
        }
    }

    void forgeParameters (const PluginSetup& setup)
    {
        if (setup.patchSets.empty())
            return;

        auto it = std::find_if (atomPorts.begin(), atomPorts.end(), [] (const AtomPort& p) { return p.isInput; });
        if (it == atomPorts.end())
            fail (std::string (setup.uri) + " takes atom parameters but has no atom input");

        auto& m = urids();
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &m.mapFeature);
        lv2_atom_forge_set_buffer (&forge, it->buffer.get(), it->capacity);

        LV2_Atom_Forge_Frame sequence;
        lv2_atom_forge_sequence_head (&forge, &sequence, 0);
        for (const auto& [property, value] : setup.patchSets)
        {
            LV2_Atom_Forge_Frame object;
            lv2_atom_forge_frame_time (&forge, 0);
            lv2_atom_forge_object (&forge, &object, 0, m.map (LV2_PATCH__Set));
            lv2_atom_forge_key (&forge, m.map (LV2_PATCH__property));
            lv2_atom_forge_urid (&forge, m.map (property));
            lv2_atom_forge_key (&forge, m.map (LV2_PATCH__value));
            lv2_atom_forge_float (&forge, value);
            lv2_atom_forge_pop (&forge, &object);
        }
        lv2_atom_forge_pop (&forge, &sequence);
        pendingParameters = true;
    }

    Features features;
    int block;
    LilvInstance* instance = nullptr;
    std::vector<float> in[2], out[2];
    std::vector<float> controls;
    std::vector<AtomPort> atomPorts;
    bool pendingParameters = false;
};

//==============================================================================
struct Noise
{
    Noise (size_t frames) : left (frames), right (frames)
    {
        // Deterministic, decorrelated channels at about -12 dBFS RMS.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state]
        {
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return (float) ((double) (state >> 11) / (double) (1ull << 53)) * 2.0f - 1.0f;
        };
        for (size_t i = 0; i < frames; ++i)
        {
            left[i] = 0.43f * next();
            right[i] = 0.43f * next();
        }
    }

    std::vector<float> left, right;
};

double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double threadCpuNs()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1e9 + (double) ts.tv_nsec;
}

void printTable (const char* title, const std::vector<PluginSetup>& setups, const std::vector<int>& blocks,
                 const std::vector<std::vector<std::vector<double>>>& times, bool withSpread)
{
    const int width = withSpread ? 24 : 12;
    std::printf ("\n%s\n%-30s", title, "plug-in");
    for (int b : blocks)
        std::printf ("  %*s", width, (std::to_string (b) + " frames").c_str());
    std::printf ("\n");

    std::vector<std::vector<double>> medians (blocks.size());
    for (size_t p = 0; p < setups.size(); ++p)
    {
        std::printf ("%-30s", setups[p].label);
        for (size_t b = 0; b < blocks.size(); ++b)
        {
            const auto& t = times[b][p];
            medians[b].push_back (medianOf (t));
            char cell[64];
            if (withSpread)
                std::snprintf (cell, sizeof (cell), "%.1f (%.1f-%.1f)", medians[b].back(),
                               *std::min_element (t.begin(), t.end()), *std::max_element (t.begin(), t.end()));
            else
                std::snprintf (cell, sizeof (cell), "%.1f", medians[b].back());
            std::printf ("  %*s", width, cell);
        }
        std::printf ("\n");
    }
    for (size_t p = 1; p < setups.size(); ++p)
    {
        std::printf ("%-30s", (std::string ("ours / ") + setups[p].label).c_str());
        for (size_t b = 0; b < blocks.size(); ++b)
            std::printf ("  %*.2f", width, medians[b][0] / medians[b][p]);
        std::printf ("\n");
    }
}

void setNoDenormals()
{
    // What audio hosts do on their processing thread; keeps every plug-in on equal terms.
    _MM_SET_FLUSH_ZERO_MODE (_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE (_MM_DENORMALS_ZERO_ON);
}

//==============================================================================
long readVmHwmKb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::strtol (line.c_str() + 6, nullptr, 10);
    return -1;
}

// Child side of the memory figure: its own process, so one run's peak cannot hide another's.
int memoryChild (const std::string& bundle, const char* uri, double sampleRate, int count)
{
    setNoDenormals();
    Host host;
    host.load (bundle);
    const auto setups = pluginSetups();
    const auto setup = std::find_if (setups.begin(), setups.end(),
                                     [uri] (const PluginSetup& s) { return std::strcmp (s.uri, uri) == 0; });
    if (setup == setups.end())
        fail (std::string ("no set-up for ") + uri);
    const LilvPlugin* plugin = host.find (uri, "memory run");

    constexpr int block = 1024;
    const Noise noise ((size_t) block);
    std::vector<float> outL ((size_t) block), outR ((size_t) block);
    std::vector<std::unique_ptr<Instance>> instances;
    for (int i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<Instance> (host, plugin, *setup, sampleRate, block));
        instances.back()->process (noise.left.data(), noise.right.data(), outL.data(), outR.data(), (size_t) block);
    }

    std::printf ("%ld\n", readVmHwmKb());
    std::fflush (stdout);
    std::_Exit (0); // the peak is taken; tearing down would only cost time
}

long runMemoryChild (const std::string& self, const std::string& bundle, const char* uri, double rate, int count)
{
    int fds[2];
    if (pipe (fds) != 0)
        fail ("pipe failed");

    const pid_t pid = fork();
    if (pid < 0)
        fail ("fork failed");
    if (pid == 0)
    {
        dup2 (fds[1], STDOUT_FILENO);
        close (fds[0]);
        close (fds[1]);
        const std::string rateText = std::to_string ((int) rate), countText = std::to_string (count);
        const char* args[] = { self.c_str(), "--memory-child", uri,    rateText.c_str(), countText.c_str(),
                               "--bundle",   bundle.c_str(),   nullptr };
        execv (self.c_str(), const_cast<char* const*> (args));
        _exit (127);
    }

    close (fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read (fds[0], buffer, sizeof (buffer))) > 0)
        text.append (buffer, (size_t) got);
    close (fds[0]);

    int status = 0;
    waitpid (pid, &status, 0);
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0 || text.empty())
        fail (std::string ("memory run failed for ") + uri);
    return std::strtol (text.c_str(), nullptr, 10);
}

std::string selfPath()
{
    char path[4096];
    const ssize_t n = readlink ("/proc/self/exe", path, sizeof (path) - 1);
    if (n <= 0)
        fail ("cannot find own executable");
    path[n] = '\0';
    return path;
}

//==============================================================================
struct Options
{
    std::string bundle = VELMORA_PEER_BENCH_DEFAULT_BUNDLE;
    int reps = 5;
    double seconds = 4.0;
    int instances = 16;
    std::vector<int> blocks { 64, 256, 1024, 4096 };
};

void usage()
{
    std::puts ("usage: VelmoraPeerBench [--bundle DIR] [--reps N] [--seconds S] [--instances N] [--blocks N,N,...]");
}

int runBenchmark (const Options& opt)
{
    setNoDenormals();
    constexpr double sampleRate = 48000.0;
    const auto& blocks = opt.blocks;
    const auto setups = pluginSetups();

    Host host;
    host.load (opt.bundle);
    std::vector<const LilvPlugin*> plugins;
    for (const auto& s : setups)
        plugins.push_back (host.find (s.uri, s.uri == std::string (ourUri)
                                                 ? "pass --bundle with the built Velmora Tessaly.lv2"
                                                 : "install the Debian package that ships it"));

    const size_t frames = (size_t) (opt.seconds * sampleRate);
    const Noise noise (frames);
    std::vector<float> outL (frames), outR (frames);

    // instances[b][p]: every one alive for the whole run, so interleaving is only a matter of order.
    std::vector<std::vector<std::unique_ptr<Instance>>> instances (blocks.size());
    std::vector<std::vector<double>> levelChangeDb (blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t p = 0; p < setups.size(); ++p)
        {
            instances[b].push_back (std::make_unique<Instance> (host, plugins[p], setups[p], sampleRate, blocks[b]));

            // Same warm-up for all: two passes, the second also checks the cuts are active.
            auto& inst = *instances[b].back();
            inst.process (noise.left.data(), noise.right.data(), nullptr, nullptr, frames);
            inst.process (noise.left.data(), noise.right.data(), outL.data(), outR.data(), frames);
            double diff = 0.0, ref = 0.0;
            bool finite = true;
            for (size_t i = 0; i < frames; ++i)
            {
                finite = finite && std::isfinite (outL[i]) && std::isfinite (outR[i]);
                const double dl = outL[i] - noise.left[i], dr = outR[i] - noise.right[i];
                diff += dl * dl + dr * dr;
                ref += (double) noise.left[i] * noise.left[i] + (double) noise.right[i] * noise.right[i];
            }
            if (! finite)
                fail (std::string (setups[p].uri) + " produced non-finite output");
            levelChangeDb[b].push_back (10.0 * std::log10 (std::max (diff, 1e-30) / ref));
        }

    // [b][p][rep] in ns per stereo frame. The thread's CPU time leaves out the time other
    // processes held the core, which on a shared machine dwarfs the differences measured.
    using Times = std::vector<std::vector<std::vector<double>>>;
    Times cpuTimes (blocks.size(), std::vector<std::vector<double>> (setups.size())), wallTimes = cpuTimes;
    for (int rep = 0; rep < opt.reps; ++rep)
        for (size_t b = 0; b < blocks.size(); ++b)
            for (size_t p = 0; p < setups.size(); ++p)
            {
                const double cpuStart = threadCpuNs();
                const auto wallStart = std::chrono::steady_clock::now();
                instances[b][p]->process (noise.left.data(), noise.right.data(), outL.data(), outR.data(), frames);
                const auto wall = std::chrono::steady_clock::now() - wallStart;
                cpuTimes[b][p].push_back ((threadCpuNs() - cpuStart) / (double) frames);
                wallTimes[b][p].push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (wall).count()
                                           / (double) frames);
            }
    instances.clear();

    std::printf ("Peer benchmark: %.0f Hz stereo, %.1f s of noise, 2 warm-up passes, %d interleaved repetitions\n",
                 sampleRate, opt.seconds, opt.reps);
    // The output-minus-input level shows each set-up really cuts (a flat one would sit near -90 dB).
    std::printf ("Set-ups (output minus input, dB re input):\n");
    for (size_t p = 0; p < setups.size(); ++p)
        std::printf ("  %-24s %6.1f dB  %s\n", setups[p].label, levelChangeDb.back()[p], setups[p].note);
    printTable ("Median ns per stereo frame, processing thread's CPU time (min-max over repetitions)", setups, blocks,
                cpuTimes, true);
    printTable ("Median ns per stereo frame, wall clock", setups, blocks, wallTimes, false);

    // Memory: ours and every peer, 1 and N instances, 48 and 192 kHz, each in its own process.
    const std::string self = selfPath();
    std::printf ("\nPeak RSS added per instance, (RSS%d - RSS1) / %d, each count in its own process; "
                 "instances instantiated, activated, one 1024-frame block run\n",
                 opt.instances, opt.instances - 1);
    std::printf ("%-30s  %16s  %16s\n", "plug-in", "48000 Hz", "192000 Hz");
    for (const auto& s : setups)
    {
        std::printf ("%-30s", s.label);
        for (double rate : { 48000.0, 192000.0 })
        {
            const long one = runMemoryChild (self, opt.bundle, s.uri, rate, 1);
            const long many = runMemoryChild (self, opt.bundle, s.uri, rate, opt.instances);
            std::printf ("  %13.1f KiB", (double) (many - one) / (double) (opt.instances - 1));
        }
        std::printf ("\n");
    }
    std::printf (
        "\nRatios are ours / peer (below 1: ours is cheaper). On a shared machine the wall clock also counts\n"
        "other processes' time on the core; compare CPU-time medians and read the min-max spread as the noise.\n");
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    Options opt;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        auto value = [&]() -> const char*
        {
            if (i + 1 >= argc)
                fail ("missing value after " + arg);
            return argv[++i];
        };

        if (arg == "--memory-child")
        {
            const char* uri = value();
            const double rate = std::atof (value());
            const int count = std::atoi (value());
            for (int j = i + 1; j + 1 < argc; ++j)
                if (std::string (argv[j]) == "--bundle")
                    opt.bundle = argv[j + 1];
            return memoryChild (opt.bundle, uri, rate, count);
        }
        if (arg == "--bundle")
            opt.bundle = value();
        else if (arg == "--reps")
            opt.reps = std::max (1, std::atoi (value()));
        else if (arg == "--seconds")
            opt.seconds = std::max (0.1, std::atof (value()));
        else if (arg == "--instances")
            opt.instances = std::max (2, std::atoi (value()));
        else if (arg == "--blocks")
        {
            // One size alone is what an instruction count under callgrind needs.
            opt.blocks.clear();
            std::stringstream list (value());
            for (std::string item; std::getline (list, item, ',');)
                if (const int size = std::atoi (item.c_str()); size > 0 && size <= 16384)
                    opt.blocks.push_back (size);
                else
                    fail ("--blocks takes sizes from 1 to 16384, not '" + item + "'");
            if (opt.blocks.empty())
                fail ("--blocks needs at least one size");
        }
        else if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        else
        {
            usage();
            fail ("unknown argument " + arg);
        }
    }

    return runBenchmark (opt);
}
