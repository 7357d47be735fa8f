/*
 * Implements the test helpers: programs are started with posix_spawn and waited for, with standard
 * output and error captured in files or standard error read through a pseudo-terminal. Fixture
 * audio is written and read with libsndfile, and test signals are synthesised the same way each
 * time. editorAnalyses drives a processor and its open editor in-process, block by block, and
 * gathers each analysis the engine reports. The image and RMS helpers compare what those runs
 * produce.
 */
#include "CliTestSupport.h"

#include <sndfile.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

// Passed to every spawned child so it inherits the test's environment unchanged.
extern char** environ;

namespace cli_test
{
Run runCli (const juce::StringArray& args, const juce::File& cwd)
{
    return runProgram (VELMORA_CLI_PATH, args, cwd);
}

Run runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& cwd)
{
    // The capture files sit beside the working folder, not inside it, so they never show up among
    // the files the program writes. They are truncated on each run, so a later call with the same
    // folder replaces them.
    const auto outFile = cwd.getSiblingFile (cwd.getFileName() + ".stdout");
    const auto errFile = cwd.getSiblingFile (cwd.getFileName() + ".stderr");

    // The strings own the bytes that argv points into, so they must outlive the spawn call;
    // argv[0] is the program name and the list ends with a null pointer.
    std::vector<std::string> storage { program.toStdString() };
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& s : storage)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, 1, outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    posix_spawn_file_actions_addopen (&actions, 2, errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC,
                                      0644);
    // Standard input is /dev/null, so a program that reads it gets end of file at once instead of
    // waiting on the test's own input.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    // The child changes into cwd, so relative file names in the arguments resolve there.
    posix_spawn_file_actions_addchdir_np (&actions, cwd.getFullPathName().toRawUTF8());

    Run run;
    pid_t pid = 0;
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    // A failed spawn returns exitCode -1 with both streams empty.
    if (spawned != 0)
        return run;

    int status = 0;
    waitpid (pid, &status, 0);
    // Death by a signal is reported as 128 plus the signal number, as shells do: a SIGKILL (9)
    // gives 137.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    return run;
}

Run runWithStderrOnTerminal (const juce::StringArray& args, const juce::File& cwd)
{
    Run run;
    // O_NOCTTY keeps the new terminal from becoming the test process's controlling terminal.
    const int master = posix_openpt (O_RDWR | O_NOCTTY);
    if (master < 0)
        return run;
    grantpt (master);
    unlockpt (master);
    const std::string slave = ptsname (master);
    // Non-blocking, so the read loop below returns once the terminal has nothing more to give
    // instead of stalling.
    fcntl (master, F_SETFL, O_NONBLOCK);

    std::vector<std::string> storage { VELMORA_CLI_PATH };
    for (const auto& a : args)
        storage.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : storage)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const std::string dir = cwd.getFullPathName().toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addchdir_np (&actions, dir.c_str());
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen (&actions, 2, slave.c_str(), O_RDWR | O_NOCTTY, 0);
    pid_t pid = 0;
    // The program is run by its full path, not looked up on PATH.
    const int spawned = posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    if (spawned != 0)
    {
        close (master);
        return run;
    }

    std::string seen;
    char chunk[4096];
    int status = 0;
    // Each pass first checks for exit, then drains everything the terminal holds, so output
    // written just before exit is still read on the final pass; between passes it waits 5 ms.
    for (bool done = false; ! done;)
    {
        done = waitpid (pid, &status, WNOHANG) == pid;
        for (ssize_t got; (got = read (master, chunk, sizeof (chunk))) > 0;)
            seen.append (chunk, (size_t) got);
        if (! done)
            juce::Thread::sleep (5);
    }
    close (master);
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.err = juce::String (seen);
    return run;
}

juce::File freshDir (const juce::String& name)
{
    // Anything left from an earlier run under that name is deleted first, so each test starts from
    // an empty folder.
    const auto dir = juce::File (VELMORA_CLI_TEST_DIR).getChildFile (name);
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

namespace
{
// Fixtures are written and read with libsndfile itself, not through the tool's own classes.
int majorFormatFor (const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".aif" || ext == ".aiff")
        return SF_FORMAT_AIFF;
    if (ext == ".flac")
        return SF_FORMAT_FLAC;
    if (ext == ".caf")
        return SF_FORMAT_CAF;
    if (ext == ".w64")
        return SF_FORMAT_W64;
    if (ext == ".rf64")
        return SF_FORMAT_RF64;
    return SF_FORMAT_WAV;
}
} // namespace

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    const int major = majorFormatFor (file);
    SF_INFO info {};
    info.samplerate = (int) sampleRate;
    info.channels = samples.getNumChannels();
    // A bit depth of 32 means float; 8 means unsigned for WAV and signed for the other formats; 16
    // means 16-bit; any other value falls back to 24-bit.
    info.format = major
                | (bits == 32   ? SF_FORMAT_FLOAT
                   : bits == 8  ? (major == SF_FORMAT_WAV ? SF_FORMAT_PCM_U8 : SF_FORMAT_PCM_S8)
                   : bits == 16 ? SF_FORMAT_PCM_16
                                : SF_FORMAT_PCM_24);

    file.deleteFile();
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    jassert (f != nullptr);
    if (f == nullptr)
        return;
    // Clipping makes float values beyond full scale saturate when converted to integers. No PEAK
    // chunk is added, so the file holds only what the test wrote.
    sf_command (f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    sf_command (f, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);

    // libsndfile takes frames interleaved: sample i of channel ch goes to index i * channels + ch.
    std::vector<float> interleaved ((size_t) samples.getNumSamples() * (size_t) info.channels);
    for (int i = 0; i < samples.getNumSamples(); ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            interleaved[(size_t) (i * info.channels + ch)] = samples.getSample (ch, i);
    sf_writef_float (f, interleaved.data(), samples.getNumSamples());
    sf_close (f);
}

Audio readAudio (const juce::File& file)
{
    Audio a;
    SF_INFO info {};
    SNDFILE* f = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (f == nullptr)
        return a;

    a.sampleRate = info.samplerate;
    // Only these subtypes set bits; any other encoding leaves bits at 0 and isFloat false.
    switch (info.format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8: a.bits = 8; break;
        case SF_FORMAT_PCM_16: a.bits = 16; break;
        case SF_FORMAT_PCM_24: a.bits = 24; break;
        case SF_FORMAT_PCM_32: a.bits = 32; break;
        case SF_FORMAT_FLOAT:
            a.bits = 32;
            a.isFloat = true;
            break;
        default: break;
    }

    std::vector<float> all, block (4096 * (size_t) info.channels);
    // n counts frames, so each pass appends n * channels values; the loop stops at end of file or
    // on a read error.
    for (sf_count_t n; (n = sf_readf_float (f, block.data(), 4096)) > 0;)
        all.insert (all.end(), block.begin(), block.begin() + n * info.channels);
    sf_close (f);

    const int frames = (int) (all.size() / (size_t) info.channels);
    a.samples.setSize (info.channels, frames);
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < info.channels; ++ch)
            a.samples.setSample (ch, i, all[(size_t) (i * info.channels + ch)]);
    return a;
}

bool encodeOggVorbis (const juce::File& source, const juce::File& ogg)
{
    const auto run =
        runProgram ("sox", { source.getFullPathName(), ogg.getFullPathName() }, source.getParentDirectory());
    return run.exitCode == 0 && ogg.existsAsFile();
}

juce::MemoryBlock fileBytes (const juce::File& file)
{
    juce::MemoryBlock m;
    file.loadFileAsData (m);
    return m;
}

juce::AudioBuffer<float> sines (double sampleRate, double seconds, std::vector<std::pair<double, double>> partials,
                                int channels, double noise)
{
    // The length is rounded, so 1.2 s at 48 kHz gives exactly 57600 samples.
    const int n = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> b (channels, n);
    // A fixed seed makes the noise identical on every call.
    juce::Random random (42);
    for (int i = 0; i < n; ++i)
    {
        double v = 0.0;
        for (const auto& [hz, amp] : partials)
            v += amp * std::sin (juce::MathConstants<double>::twoPi * hz * i / sampleRate);
        for (int ch = 0; ch < channels; ++ch)
            b.setSample (ch, i, (float) (v * (ch == 0 ? 1.0 : 0.9) + noise * (random.nextDouble() * 2.0 - 1.0)));
    }
    return b;
}

juce::AudioBuffer<float> bassHeavy (double sampleRate, double seconds, int channels)
{
    auto b = sines (sampleRate, seconds, { { 52.0, 0.35 }, { 104.0, 0.12 }, { 230.0, 0.1 }, { 600.0, 0.01 } }, channels,
                    0.01);
    // Kick-like pulses twice a second.
    for (int i = 0; i < b.getNumSamples(); ++i)
    {
        // t is the time since the latest half-second mark, so each kick restarts there. At t =
        // 0.25 s the envelope 0.3 * exp(-9t) has fallen to about 0.032.
        const double t = std::fmod (i / sampleRate, 0.5);
        const float kick =
            (float) (0.3 * std::exp (-t * 9.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t));
        for (int ch = 0; ch < channels; ++ch)
            b.addSample (ch, i, kick);
    }
    return b;
}

std::vector<Analysis> editorAnalyses (VelmoraProcessor& processor, const juce::File& file, Velmora::TargetMode mode,
                                      const std::function<void (VelmoraEditor&)>& atEnd, Analysis* whole)
{
    const auto audio = readAudio (file);
    auto& engine = processor.getEngine();
    engine.setTarget (mode);
    processor.prepareToPlay (audio.sampleRate, 512);

    VelmoraEditor editor (processor);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    std::vector<Analysis> found;
    engine.onAnalysis = [&found] (const Velmora::AnalysisWindow& w)
    {
        Analysis a;
        a.startSample = w.startSample;
        a.endSample = w.endSample;
        a.result = w.result;
        a.texts = w.texts;
        a.explanationText = w.explanation;
        found.push_back (a);
    };

    const int length = audio.samples.getNumSamples();
    // The last block holds what remains: 57600 samples give 112 full blocks and then one of 256.
    for (int pos = 0; pos < length; pos += 512)
    {
        const int n = juce::jmin (512, length - pos);
        // The buffer is resized in place, without reallocating, so a short final block needs no
        // new memory.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, audio.samples, juce::jmin (ch, audio.samples.getNumChannels() - 1), pos, n);

        processor.processBlock (block, midi);
        editor.timerCallback();
    }
    // The input is over: what is left is analysed when no window closed.
    if (found.empty())
        engine.analyseNow();
    // The callback is cleared before the whole-input analysis, so nothing later reaches the
    // lambda, which refers to this function's local vector.
    engine.onAnalysis = nullptr;

    const auto w = engine.analyseWholeInput();
    // whole gets the whole-file window's fields in Analysis order: start, end, result, texts,
    // explanation.
    if (whole != nullptr)
        *whole = { w.startSample, w.endSample, w.result, w.texts, w.explanation };

    if (atEnd)
        atEnd (editor);
    return found;
}

juce::Image withoutSpectrum (const juce::Image& image, int scale)
{
    auto copy = image.createCopy();
    // Fills the rectangle at (13, 83), size 522 by 310, scaled by scale, with the default Graphics
    // colour. Both images get the same fill, so that area never counts as differing.
    juce::Graphics (copy).fillRect (13 * scale, 83 * scale, 522 * scale, 310 * scale);
    return copy;
}

double differingShare (const juce::Image& a, const juce::Image& b)
{
    // Both images are taken to be the same size. Alpha is ignored, and a pixel counts only when
    // red, green or blue differs by more than 8.
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            if (std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
                ++differing;
        }
    return (double) differing / (a.getWidth() * a.getHeight());
}

double rms (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    // The divisor is at least 1, so an empty range (start equal to end) returns 0 instead of
    // dividing by zero.
    return std::sqrt (sum / juce::jmax (1, end - start));
}
} // namespace cli_test
