#pragma once

#include "ui/PluginEditor.h"

#include <functional>
#include <vector>

// Helpers for the end-to-end tests: run the built program, write and read fixture
// files, and drive the same processor in-process the way the open editor does.
namespace cli_test
{
struct Run
{
    int exitCode = -1;
    juce::String out, err;
};

/** Runs velmora-tessaly-cli with the arguments in `cwd`; captures both streams. */
Run runCli (const juce::StringArray& args, const juce::File& cwd);

/** Runs velmora-tessaly-cli with standard error on a pseudo-terminal, as in an interactive
    shell, and standard output to nowhere; `err` is what the terminal showed. */
Run runWithStderrOnTerminal (const juce::StringArray& args, const juce::File& cwd);

/** Runs any program (looked up on PATH) the same way. */
Run runProgram (const juce::String& program, const juce::StringArray& args, const juce::File& cwd);

/** A fresh, empty folder for one test. */
juce::File freshDir (const juce::String& name);

struct Audio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
    int bits = 0;
    bool isFloat = false;
};

/** Writes samples as .wav, .aif(f), .flac, .caf, .w64 or .rf64, chosen by the file's
    extension (8, 16 or 24-bit integer, or 32 for float). */
void writeAudio (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate, int bits);

/** Reads a whole file through libsndfile (found from its content). */
Audio readAudio (const juce::File& file);

/** Encodes a file as Ogg Vorbis with sox, an encoder other than the one the tool links. */
bool encodeOggVorbis (const juce::File& source, const juce::File& ogg);

juce::MemoryBlock fileBytes (const juce::File& file);

/** Stereo mix of sines (frequency, amplitude) with a little noise, the same every time. */
juce::AudioBuffer<float> sines (double sampleRate, double seconds, std::vector<std::pair<double, double>> partials,
                                int channels = 2, double noise = 0.0);

/** A bass-heavy test mix: kick pulses, a sub line and low-mid content. */
juce::AudioBuffer<float> bassHeavy (double sampleRate, double seconds, int channels = 2);

struct Analysis
{
    juce::int64 startSample = 0, endSample = 0;
    Velmora::AnalysisResult result;
    Velmora::ResultTexts texts;
    juce::String explanationText;
};

/** The file fed in 512-sample blocks to a prepared processor with its editor open, the
    editor's timer ticking after every block; then, only if the timer found nothing to
    analyse all along, triggerAnalysis() once more if at least 512 samples wait at the end.
    Last, the engine analyses the whole file as one window (into `whole`, if given; invalid
    when shorter than 512 samples) and the processor holds that; `atEnd` sees the editor
    after that. Returns the analyses during playback. */
std::vector<Analysis> editorAnalyses (VelmoraProcessor& processor, const juce::File& file, Velmora::TargetMode mode,
                                      const std::function<void (VelmoraEditor&)>& atEnd = {},
                                      Analysis* whole = nullptr);

/** Share of pixels whose colour differs by more than a small step in any channel. */
double differingShare (const juce::Image& a, const juce::Image& b);

/** A copy of an editor picture at a whole scale with its spectrum blanked: a snapshot's shows
    the whole file, an open editor's the file's end. */
juce::Image withoutSpectrum (const juce::Image& image, int scale = 1);

/** RMS of a channel over [start, end). */
double rms (const juce::AudioBuffer<float>& b, int channel, int start, int end);
} // namespace cli_test
