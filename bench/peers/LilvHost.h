/*
 * Hosts LV2 plug-ins through lilv so the peer benchmark can time them. Host loads the installed
 * plug-ins plus an optional extra bundle and finds plug-ins by URI. Instance then checks that the
 * plug-in's required features are offered, instantiates it, and connects its stereo audio, control
 * and atom ports to buffers it owns. It then forges any patch:Set parameters into the first atom
 * input and activates the plug-in. Features builds the option and feature arrays for each instance
 * from its rate and block length, and every URID comes from the single UridMap that urids()
 * returns. Host::load must run before an Instance is built, because connectPorts reads host.nodes;
 * each failure the code checks ends the process through fail.
 */
#pragma once

// A small lilv host for the peer benchmark, rather than lv2bench: JUCE's LV2 wrapper takes its
// parameters as patch:Set messages on an atom port and refuses to instantiate without urid:map,
// options (with maxBlockLength) and buf-size:boundedBlockLength. Each instance runs one plug-in
// at one fixed block length, with its controls and atom parameters set once.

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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace peers
{
/** Ends the run: a benchmark that cannot host a plug-in has nothing to report. */
[[noreturn]] inline void fail (const std::string& message)
{
    // The message goes to stderr, so a memory child's stdout carries only its number, and exit
    // status 2 makes the parent's status check fail.
    std::fprintf (stderr, "VelmoraPeerBench: %s\n", message.c_str());
    std::exit (2);
}

//==============================================================================
// What a plug-in is set to before it runs, and what the report calls it.
struct PluginSetup
{
    // All strings are borrowed C pointers; pluginSetups fills them with literals, so they outlive
    // every Instance that reads them.
    const char* uri;
    const char* label;
    std::vector<std::pair<const char*, float>> controls;  // control ports, by symbol
    std::vector<std::pair<const char*, float>> patchSets; // atom parameters, by property URI
    // Free text that the report prints beside each set-up's level-change figure.
    const char* note;
};

//==============================================================================
class UridMap
{
public:
    // IDs are handed out as 1, 2, 3 in first-seen order, each one past its deque index, so 0 is
    // never issued. For example, mapping A then B gives 1 and 2, and mapping A again returns 1
    // from ids. The mutex serialises lookup and insert, so calls arriving through the feature from
    // any thread see one table.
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
        // Reverses map's index-plus-one rule; 0 or an ID past the table gives nullptr.
        return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
    }

    // These are the C callbacks for urid:map and urid:unmap. The captureless lambdas convert to
    // function pointers and get this object back through the handle, so the UridMap must stay at
    // one address while plug-ins hold them.
    LV2_URID_Map mapFeature { this, [] (LV2_URID_Map_Handle h, const char* uri)
                              { return static_cast<UridMap*> (h)->map (uri); } };
    LV2_URID_Unmap unmapFeature { this, [] (LV2_URID_Unmap_Handle h, LV2_URID id)
                                  { return static_cast<UridMap*> (h)->unmap (id); } };

private:
    std::mutex mutex;
    std::deque<std::string> uris; // a deque, so unmap()'s pointers stay valid as it grows
    std::unordered_map<std::string, LV2_URID> ids;
};

// A function-local static, built on first use, gives one table for the process, so Features,
// runBlock and forgeParameters all agree on every URID.
inline UridMap& urids()
{
    static UridMap instance;
    return instance;
}

//==============================================================================
struct Nodes
{
    // These are interned URI nodes for the port-class tests in connectPorts. They belong to the
    // world they were made in, so they must be freed before that world.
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

    // nodes is reset first because its nodes belong to world, which lilv_world_free releases.
    ~Host()
    {
        nodes.reset();
        lilv_world_free (world);
    }

    void load (const std::string& ourBundle)
    {
        // Loads every bundle on the LV2 search path first, so find() sees installed plug-ins and
        // the extra bundle alike.
        lilv_world_load_all (world);

        if (! ourBundle.empty())
        {
            // A bundle URI names a directory and so ends in a slash; for example, "out/x.lv2"
            // becomes "out/x.lv2/".
            auto path = ourBundle;
            if (path.back() != '/')
                path += '/';
            LilvNode* uri = lilv_new_file_uri (world, nullptr, path.c_str());
            lilv_world_load_bundle (world, uri);
            lilv_node_free (uri);
        }

        // Made only after loading; Instance::connectPorts dereferences nodes, so load() is a
        // precondition for building any Instance.
        nodes = std::make_unique<Nodes> (world);
    }

    // The hint only shapes the failure message. A miss ends the run, so a returned plugin is never
    // null.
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
    // One block value stands for the minimum, maximum and nominal block length. The options hold
    // pointers to this object's own rate, block and sequenceSize members, so a Features must not
    // move while its plug-in lives.
    Features (double sampleRate, int blockLength)
        : rate ((float) sampleRate), block (blockLength), sequenceSize (atomCapacity)
    {
        auto& m = urids();
        const LV2_URID atomInt = m.map (LV2_ATOM__Int), atomFloat = m.map (LV2_ATOM__Float);
        // The last entry, with key 0 and a null value, ends the list as the options interface
        // requires.
        options = {
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__minBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__nominalBlockLength), sizeof (int32_t), atomInt, &block },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_BUF_SIZE__sequenceSize), sizeof (int32_t), atomInt, &sequenceSize },
            { LV2_OPTIONS_INSTANCE, 0, m.map (LV2_PARAMETERS__sampleRate), sizeof (float), atomFloat, &rate },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr },
        };

        // The three buf-size entries carry no data; offering them is the whole message.
        features = {
            { LV2_URID__map, &m.mapFeature },
            { LV2_URID__unmap, &m.unmapFeature },
            { LV2_OPTIONS__options, options.data() },
            { LV2_BUF_SIZE__boundedBlockLength, nullptr },
            // Every run() of an instance gets the same power-of-two length, so these hold too.
            { LV2_BUF_SIZE__fixedBlockLength, nullptr },
            { LV2_BUF_SIZE__powerOf2BlockLength, nullptr },
        };
        // lilv_plugin_instantiate takes a null-terminated array of pointers. They point into
        // features, which is not resized after this, so they stay valid.
        for (auto& f : features)
            pointers.push_back (&f);
        pointers.push_back (nullptr);
    }

    // Bytes given to each atom port unless its minimumSize asks for more; the same figure is
    // offered as sequenceSize.
    static constexpr int32_t atomCapacity = 65536;

    float rate;
    int32_t block, sequenceSize;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> pointers;
};

// Collects every absent required feature into one comma-separated list, so a single failure names
// them all instead of leaving lilv_plugin_instantiate to return null.
inline void requireFeatures (const LilvPlugin* plugin, const Features& provided)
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
    // Memory from posix_memalign is released with free, not delete.
    void operator() (void* p) const { std::free (p); }
};

using AtomBuffer = std::unique_ptr<uint8_t, AlignedFree>;

// Returns a 64-byte-aligned block zeroed throughout, so an output port's header starts defined
// before runBlock first writes it.
inline AtomBuffer makeAtomBuffer (size_t bytes)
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
    // The order of these steps matters. Features are checked before instantiation, and the audio
    // buffers reach their final size before connectPorts hands their addresses out. Parameters are
    // forged into the atom buffer that connectPorts created, and activation comes last.
    Instance (const Host& host, const LilvPlugin* plugin, const PluginSetup& setup, double sampleRate, int blockLength)
        : features (sampleRate, blockLength), block (blockLength)
    {
        requireFeatures (plugin, features);

        instance = lilv_plugin_instantiate (plugin, sampleRate, features.pointers.data());
        if (instance == nullptr)
            fail (std::string ("instantiation failed: ") + setup.uri);

        // These vectors are never resized after this, which keeps the pointers connected to the
        // plug-in valid.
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
        // Deactivation comes before free, the reverse of construction.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    // Processes numFrames frames of in[] into out[] (either may be null) in blocks.
    void process (const float* inL, const float* inR, float* outL, float* outR, size_t numFrames)
    {
        // The input is sliced into runs of the instance's block length. For example, block 1024
        // with 2500 frames runs 1024, 1024 and then 452, passing each n to run().
        for (size_t done = 0; done < numFrames; done += (size_t) block)
        {
            const auto n = std::min ((size_t) block, numFrames - done);
            std::memcpy (in[0].data(), inL + done, n * sizeof (float));
            std::memcpy (in[1].data(), inR + done, n * sizeof (float));
            runBlock ((uint32_t) n);
            // A null outL skips copying out, as in the first warm-up pass; outR is assumed
            // non-null whenever outL is.
            if (outL != nullptr)
            {
                std::memcpy (outL + done, out[0].data(), n * sizeof (float));
                std::memcpy (outR + done, out[1].data(), n * sizeof (float));
            }
        }
    }

private:
    // capacity is the whole buffer in bytes, header included.
    struct AtomPort
    {
        AtomBuffer buffer;
        size_t capacity;
        bool isInput;
    };

    // Output sequences are reset before every run, because the plug-in overwrites their type and
    // size with its own events. The forged input sequence lasts exactly one run() before it is
    // replaced by an empty one.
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

    // The size counts only the body's unit and pad fields, so the sequence holds no events; unit 0
    // means event times are in frames.
    static void writeEmptySequence (AtomPort& port)
    {
        auto* seq = reinterpret_cast<LV2_Atom_Sequence*> (port.buffer.get());
        seq->atom.type = urids().map (LV2_ATOM__Sequence);
        seq->atom.size = sizeof (LV2_Atom_Sequence_Body);
        seq->body.unit = 0;
        seq->body.pad = 0;
    }

    // Connects ports in index order by class. The first two audio inputs and outputs go to in[]
    // and out[], each control port to its own slot in controls, and atom ports to fresh buffers.
    // connectionOptional ports are connected to null, and any other port ends the run.
    // setup.controls then overrides slots by symbol.
    void connectPorts (const Host& host, const LilvPlugin* plugin, const PluginSetup& setup)
    {
        const auto& n = *host.nodes;
        const uint32_t numPorts = lilv_plugin_get_num_ports (plugin);
        std::vector<float> mins (numPorts), maxs (numPorts), defs (numPorts);
        lilv_plugin_get_port_ranges_float (plugin, mins.data(), maxs.data(), defs.data());
        // Sized once to numPorts, so &controls[i] stays valid; the slots of ports that are not
        // controls go unused.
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
                // For example, the second audio input goes to in[1] and count becomes 2, so a
                // third one fails the test above.
                float* data = (isInput ? in : out)[(size_t) count++].data();
                lilv_instance_connect_port (instance, i, data);
            }
            else if (lilv_port_is_a (plugin, port, n.control))
            {
                // lilv reports a missing default or minimum as NaN. A NaN default with minimum -24
                // starts the control at -24, and with both missing it starts at 0.
                float value = std::isnan (defs[i]) ? (std::isnan (mins[i]) ? 0.0f : mins[i]) : defs[i];
                controls[i] = value;
                lilv_instance_connect_port (instance, i, &controls[i]);
            }
            else if (lilv_port_is_a (plugin, port, n.atom))
            {
                size_t capacity = (size_t) Features::atomCapacity;
                if (LilvNode* min = lilv_port_get (plugin, port, n.minimumSize))
                {
                    // minimumSize can only raise the buffer above atomCapacity, never lower it.
                    capacity = std::max (capacity, (size_t) lilv_node_as_int (min));
                    lilv_node_free (min);
                }
                // push_back may move the AtomPort records, but the heap block that AtomBuffer owns
                // stays put, so the address connected below remains valid.
                atomPorts.push_back ({ makeAtomBuffer (capacity), capacity, isInput });
                // Each input port holds a well-formed empty sequence before the first run.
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

        // Checked after the loop, so having fewer than two inputs or outputs also fails.
        if (audioIns != 2 || audioOuts != 2)
            fail (std::string (setup.uri) + " is not a stereo-in, stereo-out plug-in");

        for (const auto& [symbol, value] : setup.controls)
        {
            LilvNode* sym = lilv_new_string (host.world, symbol);
            const LilvPort* port = lilv_plugin_get_port_by_symbol (plugin, sym);
            lilv_node_free (sym);
            // Only input control ports may be set; an output or an unknown symbol ends the run
            // rather than being ignored.
            if (port == nullptr || ! lilv_port_is_a (plugin, port, n.control)
                || ! lilv_port_is_a (plugin, port, n.input))
                fail (std::string (setup.uri) + " has no control input '" + symbol + "'");
            controls[lilv_port_get_index (plugin, port)] = value;
        }
    }

    // Writes one sequence, over the empty one in the first atom input, with a patch:Set object for
    // each entry at frame 0. Each object carries the property as a URID and the value as a float;
    // runBlock delivers it with the first run only.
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
        // Forging is bounded by the port's capacity, header included.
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
        // Popping the sequence frame writes the sequence's final size into its header.
        lv2_atom_forge_pop (&forge, &sequence);
        pendingParameters = true;
    }

    // Declared first, so it is built before the plug-in that receives pointers into it.
    Features features;
    int block;
    LilvInstance* instance = nullptr;
    // Fixed two-channel scratch buffers that the plug-in's audio ports point into.
    std::vector<float> in[2], out[2];
    std::vector<float> controls;
    std::vector<AtomPort> atomPorts;
    bool pendingParameters = false;
};
} // namespace peers
