// Side-by-side block host: runs our LV2 and a few general-purpose peer EQs on the same
// noise, interleaved, and reports median ns per stereo frame plus per-instance memory.
//
//   VelmoraPeerBench [--bundle DIR] [--reps N] [--seconds S] [--instances N] [--blocks N,N,...]
//
// The host itself is in LilvHost.h.

#include "LilvHost.h"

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
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef VELMORA_PEER_BENCH_DEFAULT_BUNDLE
// When left empty, Host::load adds no extra bundle, so our plug-in must then come from the search
// path or from --bundle.
#define VELMORA_PEER_BENCH_DEFAULT_BUNDLE ""
#endif

namespace
{
// Picks the failure hint in runBenchmark and is the first set-up's URI; ratio rows divide by row
// 0, so that set-up must stay first.
constexpr const char* ourUri = "https://velmora.audio/plugins/tessaly";

using namespace peers;

// The gain factor for -6 dB, 10^(-6/20), for the set-ups below whose level controls take a linear
// factor rather than dB.
constexpr float minus6dB = 0.5011872f;

// Three active cut sections where the plug-in has them.
std::vector<PluginSetup> pluginSetups()
{
    // Our plug-in is set through patch:Set atom parameters keyed by property URI, and the others
    // through control ports keyed by symbol.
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
struct Noise
{
    // The seed is fixed, so the timing run and every memory child process the same signal.
    Noise (size_t frames) : left (frames), right (frames)
    {
        // Deterministic, decorrelated channels at about -12 dBFS RMS.
        uint64_t state = 0x9E3779B97F4A7C15ull;
        auto next = [&state]
        {
            // An xorshift step. The top 53 bits over 2^53 give a value in [0, 1), which the return
            // maps to [-1, 1).
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            return (float) ((double) (state >> 11) / (double) (1ull << 53)) * 2.0f - 1.0f;
        };
        for (size_t i = 0; i < frames; ++i)
        {
            // Left and right take alternate draws. A uniform value in [-1, 1) has RMS 1/sqrt(3),
            // so scaling by 0.43 gives about 0.248, roughly -12 dBFS.
            left[i] = 0.43f * next();
            right[i] = 0.43f * next();
        }
    }

    std::vector<float> left, right;
};

// Sorts a copy. An even count averages the two middle values, so {3, 1, 4, 2} gives 2.5. Callers
// always pass at least one value, since reps is at least 1.
double medianOf (std::vector<double> v)
{
    std::sort (v.begin(), v.end());
    const auto n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// CPU time used by the calling thread alone, so time spent descheduled is left out.
double threadCpuNs()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec * 1e9 + (double) ts.tv_nsec;
}

// Columns are block sizes and rows are set-ups; times[b][p] holds one per-frame figure per
// repetition. Each ratio row divides ours by a peer in each column, so 20 ns against 25 ns prints
// 0.80.
void printTable (const char* title, const std::vector<PluginSetup>& setups, const std::vector<int>& blocks,
                 const std::vector<std::vector<std::vector<double>>>& times, bool withSpread)
{
    // Cells are wider when each one shows "median (min-max)".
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
    // Starts at 1 so ours is not compared with itself.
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
    // VmHWM is the process's peak resident set in kB; strtol skips the spaces after the tag. The
    // function returns -1 when the line is absent.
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
    // Uses the same floating-point mode as the timing run.
    setNoDenormals();
    Host host;
    host.load (bundle);
    const auto setups = pluginSetups();
    const auto setup = std::find_if (setups.begin(), setups.end(),
                                     [uri] (const PluginSetup& s) { return std::strcmp (s.uri, uri) == 0; });
    if (setup == setups.end())
        fail (std::string ("no set-up for ") + uri);
    const LilvPlugin* plugin = host.find (uri, "memory run");

    // A fixed 1024-frame block whatever --blocks says, as the report's heading states.
    constexpr int block = 1024;
    const Noise noise ((size_t) block);
    std::vector<float> outL ((size_t) block), outR ((size_t) block);
    std::vector<std::unique_ptr<Instance>> instances;
    // Each instance runs one block right after it is made, so memory a plug-in first touches in
    // run() counts toward the peak.
    for (int i = 0; i < count; ++i)
    {
        instances.push_back (std::make_unique<Instance> (host, plugin, *setup, sampleRate, block));
        instances.back()->process (noise.left.data(), noise.right.data(), outL.data(), outR.data(), (size_t) block);
    }

    std::printf ("%ld\n", readVmHwmKb());
    // Flushed by hand, because _Exit below skips stdio's flushing at exit and the parent would
    // read nothing.
    std::fflush (stdout);
    std::_Exit (0); // the peak is taken; tearing down would only cost time
}

// Forks, then execv re-runs this executable with --memory-child. The child's peak RSS therefore
// starts from a fresh image, not from the parent's already-grown heap, and its one stdout line
// comes back through a pipe.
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
        // The child's stdout becomes the pipe's write end; both original descriptors are then
        // closed.
        dup2 (fds[1], STDOUT_FILENO);
        close (fds[0]);
        close (fds[1]);
        const std::string rateText = std::to_string ((int) rate), countText = std::to_string (count);
        const char* args[] = { self.c_str(), "--memory-child", uri,    rateText.c_str(), countText.c_str(),
                               "--bundle",   bundle.c_str(),   nullptr };
        execv (self.c_str(), const_cast<char* const*> (args));
        // _exit rather than exit after a failed execv, so the forked copy does not flush the
        // parent's stdio buffers; status 127 fails the parent's check.
        _exit (127);
    }

    // The parent closes its write end so read() sees end-of-file once the child exits.
    close (fds[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read (fds[0], buffer, sizeof (buffer))) > 0)
        text.append (buffer, (size_t) got);
    close (fds[0]);

    int status = 0;
    waitpid (pid, &status, 0);
    // A signal, a nonzero status (including 2 from fail in the child) or empty output all end the
    // run.
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0 || text.empty())
        fail (std::string ("memory run failed for ") + uri);
    return std::strtol (text.c_str(), nullptr, 10);
}

std::string selfPath()
{
    char path[4096];
    // readlink does not add a terminator, so one byte is kept free for it.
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
    // At least 2 after parsing, since the memory figure divides by instances - 1.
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

    // For example, 4 s at 48 kHz gives 192000 frames per pass.
    const size_t frames = (size_t) (opt.seconds * sampleRate);
    const Noise noise (frames);
    std::vector<float> outL (frames), outR (frames);

    // instances[b][p]: every one alive for the whole run, so interleaving is only a matter of order.
    std::vector<std::vector<std::unique_ptr<Instance>>> instances (blocks.size());
    std::vector<std::vector<double>> levelChangeDb (blocks.size());
    for (size_t b = 0; b < blocks.size(); ++b)
        for (size_t p = 0; p < setups.size(); ++p)
        {
            // Built block-major, so instances[b][p] lines up with setups[p] and with the times
            // indexed the same way.
            instances[b].push_back (std::make_unique<Instance> (host, plugins[p], setups[p], sampleRate, blocks[b]));

            // Same warm-up for all: two passes, the second also checks the cuts are active.
            auto& inst = *instances[b].back();
            // The first warm-up pass discards its output.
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
            // Residual energy over input energy in dB; a residual one tenth of the input prints
            // -10 dB. The 1e-30 floor keeps log10 finite when output equals input.
            levelChangeDb[b].push_back (10.0 * std::log10 (std::max (diff, 1e-30) / ref));
        }

    // [b][p][rep] in ns per stereo frame. The thread's CPU time leaves out the time other
    // processes held the core, which on a shared machine dwarfs the differences measured.
    using Times = std::vector<std::vector<std::vector<double>>>;
    Times cpuTimes (blocks.size(), std::vector<std::vector<double>> (setups.size())), wallTimes = cpuTimes;
    // Repetitions form the outer loop, so every block size and set-up is timed once before any is
    // timed again, and slow drift in the machine falls on all of them alike.
    for (int rep = 0; rep < opt.reps; ++rep)
        for (size_t b = 0; b < blocks.size(); ++b)
            for (size_t p = 0; p < setups.size(); ++p)
            {
                const double cpuStart = threadCpuNs();
                const auto wallStart = std::chrono::steady_clock::now();
                instances[b][p]->process (noise.left.data(), noise.right.data(), outL.data(), outR.data(), frames);
                const auto wall = std::chrono::steady_clock::now() - wallStart;
                // Each pass's total nanoseconds divided by its frames.
                cpuTimes[b][p].push_back ((threadCpuNs() - cpuStart) / (double) frames);
                wallTimes[b][p].push_back ((double) std::chrono::duration_cast<std::chrono::nanoseconds> (wall).count()
                                           / (double) frames);
            }
    // All instances are released here; the rest of the report needs only the stored times and
    // levels.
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
            // Subtracting the one-instance peak removes the host's own cost. For example, 10240
            // KiB for 1 instance and 25600 KiB for 16 gives (25600 - 10240) / 15 = 1024 KiB per
            // instance.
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
        // Consumes the next argument as this flag's value and ends the run if none is left.
        auto value = [&]() -> const char*
        {
            if (i + 1 >= argc)
                fail ("missing value after " + arg);
            return argv[++i];
        };

        // This internal mode is how runMemoryChild calls back in. It reads three positional
        // values, then looks for a --bundle pair among the remaining arguments, and returns at
        // once, so no other flag applies.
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
