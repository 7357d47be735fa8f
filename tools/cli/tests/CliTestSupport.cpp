/*
 * Helpers the CLI tests share. They run a program as a child process with its stdout and stderr
 * captured in files, make fresh scratch directories, and write and read audio through the CLI's
 * own format registry. They also synthesise test signals and replay a file block by block through
 * the plug-in's processor and editor, collecting the analyses an open editor would receive. Pixel
 * and RMS comparisons let tests measure how far two outputs differ.
 */
#include "CliTestSupport.h"

#include "AudioFormats.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>

extern char** environ;

namespace cli_test
{
// VELMORA_CLI_PATH is a compile-time definition naming the CLI executable under test.
Run runCli (const juce::StringArray& args, const juce::File& cwd)
{
    return runProgram (VELMORA_CLI_PATH, args, cwd);
}

Run runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& cwd)
{
    // The captures sit beside cwd and are named after it, so they stay out of the directory the
    // test inspects. Each run from the same cwd overwrites the previous run's captures.
    const auto outFile = cwd.getSiblingFile (cwd.getFileName() + ".stdout");
    const auto errFile = cwd.getSiblingFile (cwd.getFileName() + ".stderr");

    // storage owns the strings so argv's char pointers stay valid through posix_spawnp. argv[0] is
    // the program itself, and the list ends with nullptr as exec requires.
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
    // stdin is /dev/null, so a program that reads input gets end-of-file at once instead of
    // waiting.
    posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);

    // The chdir action changes directory only in the child, so the test process keeps its own
    // working directory.
    posix_spawn_file_actions_addchdir_np (&actions, cwd.getFullPathName().toRawUTF8());

    Run run;
    pid_t pid = 0;
    // posix_spawnp searches PATH for a name without a slash, which is how encodeOggVorbis reaches
    // sox.
    const int spawned = posix_spawnp (&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);

    // If the spawn fails, the Run is returned as constructed, without waiting or reading the
    // capture files.
    if (spawned != 0)
        return run;

    int status = 0;
    waitpid (pid, &status, 0);
    // A child killed by a signal maps to 128 plus the signal number, as shells report it. SIGSEGV
    // (11) gives 139, so a crash never looks like a normal exit code.
    run.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : 128 + WTERMSIG (status);
    run.out = outFile.loadFileAsString();
    run.err = errFile.loadFileAsString();
    return run;
}

juce::File freshDir (const juce::String& name)
{
    const auto dir = juce::File (VELMORA_CLI_TEST_DIR).getChildFile (name);
    // Deleting first makes every test start in an empty directory, whatever an earlier run left
    // behind.
    dir.deleteRecursively();
    dir.createDirectory();
    return dir;
}

void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits)
{
    juce::AudioFormatManager formats;
    VelmoraCli::registerFormats (formats);
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    jassert (format != nullptr);

    // JUCE's FileOutputStream appends to an existing file, so the old file is removed first to get
    // a clean write.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format->createWriterFor (stream.get(), sampleRate, (unsigned int) samples.getNumChannels(), bits, {}, 0));
    jassert (writer != nullptr);
    // createWriterFor takes ownership of the stream on success, so the unique_ptr gives it up. The
    // file is finished when writer is destroyed at the end of this function.
    stream.release();
    writer->writeFromAudioSampleBuffer (samples, 0, samples.getNumSamples());
}

Audio readAudio (const juce::File& file)
{
    juce::AudioFormatManager formats;
    VelmoraCli::registerFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    Audio a;
    // An unreadable file yields an Audio with its default fields and no samples.
    if (reader == nullptr)
        return a;
    a.sampleRate = reader->sampleRate;
    a.bits = (int) reader->bitsPerSample;
    a.isFloat = reader->usesFloatingPointData;
    a.samples.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
    // The reader fills the buffer from sample 0 for the whole length, and the two trues ask for
    // both the left and right channels.
    reader->read (&a.samples, 0, (int) reader->lengthInSamples, 0, true, true);
    return a;
}

bool encodeOggVorbis (const juce::File& source, const juce::File& ogg)
{
    const auto run =
        runProgram ("sox", { source.getFullPathName(), ogg.getFullPathName() }, source.getParentDirectory());
    // Success needs both a zero exit code and an existing output file, so false covers sox failing
    // as well as sox writing nothing.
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
    // The sample count is rounded: 1.2 s at 48000 Hz gives 57600 samples.
    const int n = (int) std::lround (sampleRate * seconds);
    juce::AudioBuffer<float> b (channels, n);
    // The fixed seed 42 makes the noise, and so every generated file, identical from run to run.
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
        // t restarts every 0.5 s, so each kick decays from its 0.3 peak on its own. Just before
        // the next kick the envelope is exp(-4.5), about 0.011.
        const double t = std::fmod (i / sampleRate, 0.5);
        const float kick =
            (float) (0.3 * std::exp (-t * 9.0) * std::sin (juce::MathConstants<double>::twoPi * 60.0 * t));
        for (int ch = 0; ch < channels; ++ch)
            b.addSample (ch, i, kick);
    }
    return b;
}

std::vector<Analysis> editorAnalyses (VelmoraProcessor& processor, const juce::File& file, Velmora::TargetMode mode,
                                      const std::function<void (VelmoraEditor&)>& atEnd)
{
    const auto audio = readAudio (file);
    auto& engine = processor.getEngine();
    engine.setTarget (mode);
    // The target is set before prepareToPlay, and the prepared block size of 512 matches the
    // blocks fed below.
    processor.prepareToPlay (audio.sampleRate, 512);

    VelmoraEditor editor (processor);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    std::vector<Analysis> found;
    // Collects every analysis window the engine reports. found is captured by reference, so the
    // callback is cleared below before found can go out of scope.
    engine.onAnalysis = [&found] (const Velmora::AnalysisWindow& w)
    {
        Analysis a;
        a.startSample = w.startSample;
        a.endSample = w.endSample;
        a.result = w.result;
        a.explanationText = w.explanation;
        found.push_back (a);
    };

    const int length = audio.samples.getNumSamples();
    for (int pos = 0; pos < length; pos += 512)
    {
        const int n = juce::jmin (512, length - pos);
        // The last block may be shorter than 512. avoidReallocating keeps the existing storage, so
        // the shrink does not allocate.
        block.setSize (2, n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, audio.samples, juce::jmin (ch, audio.samples.getNumChannels() - 1), pos, n);

        processor.processBlock (block, midi);
        // Ticking the editor's timer after each block lets it pick up engine state between blocks,
        // as it would during playback.
        editor.timerCallback();
    }
    // endOfInput lets the engine report what it still holds, and that arrives through onAnalysis
    // while the callback is still set.
    engine.endOfInput();
    engine.onAnalysis = nullptr;

    if (atEnd)
        atEnd (editor);
    return found;
}

double differingShare (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            // A pixel counts as differing when any colour channel differs by more than 8 of 255;
            // alpha is ignored, so small rendering differences pass.
            if (std::abs (p.getRed() - q.getRed()) > 8 || std::abs (p.getGreen() - q.getGreen()) > 8
                || std::abs (p.getBlue() - q.getBlue()) > 8)
                ++differing;
        }
    // b must be at least as large as a. The result is the share of a's pixels that differ, 0.0 for
    // matching images.
    return (double) differing / (a.getWidth() * a.getHeight());
}

double rms (const juce::AudioBuffer<float>& b, int channel, int start, int end)
{
    double sum = 0.0;
    for (int i = start; i < end; ++i)
        sum += (double) b.getSample (channel, i) * b.getSample (channel, i);
    // jmax guards an empty range: start == end gives sqrt(0 / 1) = 0 instead of a division by
    // zero.
    return std::sqrt (sum / juce::jmax (1, end - start));
}
} // namespace cli_test
