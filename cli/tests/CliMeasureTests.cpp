/*
 * Checks the numbers that `analyse` and `render` report against outside references. Loudness is
 * compared with stored FFmpeg readings of sox-made files, with hand-built edge cases alongside: an
 * inter-sample peak, a DC offset, a file only 3 s long, and digital silence. NaN and infinite
 * samples must be reported once and then behave exactly like silence in analysis and rendering.
 * Integer clipping must be counted against a float render of the same job. Every file is made in a
 * fresh directory and inspected only through the CLI's stdout, stderr and exit code.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cli_test;

namespace
{
constexpr double notChecked = std::numeric_limits<double>::quiet_NaN();

// One sox recipe plus the four EBU R128 figures it must reproduce, each within 0.1.
struct LoudnessCase
{
    const char* name;
    const char* sox; // what follows "sox -R -n" and the file name
    // FFmpeg's "ebur128=peak=true+sample" summary for the same file, measured once.
    double integrated, range, samplePeak, truePeak;
};

// Noise, tones and moving mixes, mono and stereo, 44.1 to 96 kHz, 16 and 24 bits.
const LoudnessCase loudnessCases[] = {
    { "pink.wav", "-r 44100 -c 2 -b 24 pink.wav synth 10 pinknoise gain -14", -24.6, 0.1, -14.3, -14.3 },
    { "sine.wav", "-r 48000 -c 1 -b 16 sine.wav synth 8 sine 1000 gain -20", -23.0, 0.0, -20.0, -20.0 },
    { "mix.wav",
      "-r 96000 -c 2 -b 24 mix.wav synth 12 sine 55 sine 220 pinknoise remix 1,2v0.5,3v0.3 2,3v0.4 tremolo 0.15 90 "
      "gain -9",
      -19.1, 10.0, -10.0, -10.0 },
    { "swell.wav", "-r 48000 -c 2 -b 16 swell.wav synth 15 pinknoise tremolo 0.1 95 gain -6", -19.4, 14.3, -7.2, -7.0 },
    { "brown.wav", "-r 44100 -c 1 -b 24 brown.wav synth 10 brownnoise gain -8", -21.0, 0.3, -7.8, -7.8 },
    { "drums.wav",
      "-r 48000 -c 2 -b 24 drums.wav synth 10 square 55 sawtooth 330 pinknoise remix 1v0.5,3v0.3 2v0.4,3v0.3 tremolo 2 "
      "60 gain -3",
      -13.0, 0.0, -5.5, -5.1 },
    { "saw.wav", "-r 44100 -c 2 -b 16 saw.wav synth 6 sawtooth 1234 sawtooth 987 gain -0.5", -0.9, 0.0, 0.0, 1.3 },
};

// Runs `analyse --json` on one file and returns the entry for that file. It uses EXPECT rather
// than ASSERT because gtest's ASSERT macros only work in functions returning void, so a failure
// here is recorded and the caller still gets whatever was parsed.
juce::var analyseJson (const juce::File& dir, const juce::String& name)
{
    const auto run = runCli ({ "analyse", "--json", name }, dir);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    EXPECT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    return doc["files"][0];
}

// The arguments are split on spaces and joined again under `sh -c`, so `2>/dev/null` is read by
// the shell and silences sox's chatter. `-R` makes sox's noise repeatable, so the FFmpeg figures
// measured once stay valid. A missing sox or a bad recipe gives false, which the callers ASSERT
// on.
bool makeWithSox (const juce::File& dir, const juce::String& arguments)
{
    auto args = juce::StringArray::fromTokens ("-R -n " + arguments, " ", "");
    args.add ("2>/dev/null");
    return runProgram ("sh", { "-c", "sox " + args.joinIntoString (" ") }, dir).exitCode == 0;
}
} // namespace

// Each case is created, analysed and compared in turn; SCOPED_TRACE names the failing file, and a
// failed sox run ends the test rather than analysing a stale file.
TEST (CliLoudness, MatchesFFmpegsEbur128Meter)
{
    const auto dir = freshDir ("loudness");
    for (const auto& c : loudnessCases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (makeWithSox (dir, c.sox));
        const auto loudness = analyseJson (dir, c.name)["loudness"];
        EXPECT_NEAR ((double) loudness["integratedLufs"], c.integrated, 0.1);
        EXPECT_NEAR ((double) loudness["loudnessRangeLu"], c.range, 0.1);
        EXPECT_NEAR ((double) loudness["samplePeakDbfs"], c.samplePeak, 0.1);
        EXPECT_NEAR ((double) loudness["truePeakDbtp"], c.truePeak, 0.1);
    }
}

TEST (CliLoudness, TruePeakFindsThePeakBetweenSamplesAndSilenceHasNoLevel)
{
    const auto dir = freshDir ("loudness-edges");

    // A quarter-rate sine sampled 45 degrees off its peaks: every sample sits 3.01 dB under
    // the waveform's peak. (FFmpeg's meter reads 0.47 dB over here.)
    ASSERT_TRUE (makeWithSox (dir, "-r 44100 -c 2 -b 24 peaky.wav synth 5 sine 11025 0 12.5 gain -1"));
    // At 44100 Hz an 11025 Hz sine has four samples per cycle, and a phase of 12.5% puts them at
    // 45°, 135° and so on. Each sample is then sin 45° ≈ 0.7071 of the crest, which is
    // 20·log10(0.7071) ≈ -3.01 dB, so the true peak must sit 3.01 dB above the sample peak.
    const auto peaky = analyseJson (dir, "peaky.wav")["loudness"];
    EXPECT_NEAR ((double) peaky["truePeakDbtp"], (double) peaky["samplePeakDbfs"] + 3.01, 0.05);

    // A constant offset is the DC offset, per channel.
    ASSERT_TRUE (makeWithSox (dir, "-r 48000 -c 2 -b 24 dc.wav synth 4 sine 100 gain -12 dcshift 0.05"));
    // A 100 Hz sine over 4 s is exactly 400 whole cycles and averages to zero, so each channel's
    // mean is just the 0.05 shift.
    const auto dc = analyseJson (dir, "dc.wav")["loudness"]["dcOffset"];
    ASSERT_EQ (dc.size(), 2);
    EXPECT_NEAR ((double) dc[0], 0.05, 1.0e-4);
    EXPECT_NEAR ((double) dc[1], 0.05, 1.0e-4);

    // A file just long enough for one short-term value has no range (FFmpeg says 20 LU).
    ASSERT_TRUE (makeWithSox (dir, "-r 48000 -c 2 -b 16 three.wav synth 3 pinknoise gain -10"));
    EXPECT_EQ ((double) analyseJson (dir, "three.wav")["loudness"]["loudnessRangeLu"], 0.0);

    // Digital silence: no level at all, which JSON can only say with null.
    auto silent = juce::AudioBuffer<float> (1, 48000 * 4);
    silent.clear();
    writeAudio (dir.getChildFile ("silence.wav"), silent, 48000.0, 16);
    // A void var is what juce::JSON::parse yields for a JSON null, so these checks stand for
    // "printed as null".
    const auto none = analyseJson (dir, "silence.wav")["loudness"];
    EXPECT_TRUE (none["integratedLufs"].isVoid()) << juce::JSON::toString (none);
    EXPECT_TRUE (none["truePeakDbtp"].isVoid());
    EXPECT_EQ ((double) none["loudnessRangeLu"], 0.0);
    EXPECT_TRUE (runCli ({ "analyse", "silence.wav" }, dir).out.contains ("-inf LUFS integrated"));
}

TEST (CliBadSamples, NanAndInfinityAreCountedAndPlayedAsSilence)
{
    const auto dir = freshDir ("non-finite");
    auto clean = bassHeavy (48000.0, 5.0);
    // Where the bad samples go: silence in the reference file.
    const std::pair<int, int> bad[] = { { 1, 30000 }, { 0, 30001 }, { 0, 120000 } };
    for (const auto& [ch, i] : bad)
        clean.setSample (ch, i, 0.0f);
    auto dirty = clean;
    dirty.setSample (1, 30000, std::numeric_limits<float>::quiet_NaN());
    dirty.setSample (0, 30001, std::numeric_limits<float>::infinity());
    dirty.setSample (0, 120000, -std::numeric_limits<float>::infinity());
    // Both files are written at 32 bits so that the non-finite values can reach the dirty file
    // intact.
    writeAudio (dir.getChildFile ("clean.wav"), clean, 48000.0, 32);
    writeAudio (dir.getChildFile ("dirty.wav"), dirty, 48000.0, 32);

    const auto run = runCli ({ "analyse", "--json", "dirty.wav" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The first bad sample is chosen by sample index, not by channel: sample 30000 on channel
    // index 1 beats 30001 on index 0. The text prints it 1-based (channel 2) while the JSON keeps
    // 0-based index 1, and 30000 / 48000 gives 0.625 s.
    EXPECT_EQ (run.err, "velmora-tessaly-cli: dirty.wav: warning: 3 samples are not a finite number (NaN or infinity), "
                        "the first at 0.625 s (sample 30000, channel 2); treated as silence\n");

    juce::var dirtyDoc, cleanDoc;
    ASSERT_TRUE (juce::JSON::parse (run.out, dirtyDoc).wasOk());
    ASSERT_TRUE (juce::JSON::parse (runCli ({ "analyse", "--json", "clean.wav" }, dir).out, cleanDoc).wasOk());
    const auto& d = dirtyDoc["files"][0];
    const auto& c = cleanDoc["files"][0];
    EXPECT_EQ ((int) d["nonFiniteSamples"]["count"], 3);
    EXPECT_EQ ((int) d["nonFiniteSamples"]["firstSample"], 30000);
    EXPECT_EQ ((int) d["nonFiniteSamples"]["firstChannel"], 1);

    // Analyses and loudness are those of the file with silence in their place.
    EXPECT_EQ (juce::JSON::toString (d["analyses"]), juce::JSON::toString (c["analyses"]));
    EXPECT_EQ (juce::JSON::toString (d["loudness"]), juce::JSON::toString (c["loudness"]));

    // Rendered through the filters, they reach no other sample: the output is the clean one's.
    const auto render = runCli ({ "render", "dirty.wav", "dirty-out.wav", "--mud", "80", "--tightness", "60" }, dir);
    ASSERT_EQ (render.exitCode, 0) << render.err;
    EXPECT_TRUE (render.err.contains ("dirty.wav: warning: 3 samples are not a finite number")) << render.err;
    ASSERT_EQ (runCli ({ "render", "clean.wav", "clean-out.wav", "--mud", "80", "--tightness", "60" }, dir).exitCode,
               0);
    // Filters spread any NaN or infinity into later samples, so exact equality of every output
    // sample shows the bad values were replaced before filtering.
    const auto dirtyOut = readAudio (dir.getChildFile ("dirty-out.wav")).samples;
    const auto cleanOut = readAudio (dir.getChildFile ("clean-out.wav")).samples;
    ASSERT_EQ (dirtyOut.getNumSamples(), cleanOut.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < dirtyOut.getNumSamples(); ++i)
            ASSERT_EQ (dirtyOut.getSample (ch, i), cleanOut.getSample (ch, i)) << "channel " << ch << ", sample " << i;
}

TEST (CliBadSamples, ClippingAtAnIntegerDepthIsCountedWithThePeakItWouldHaveHad)
{
    const auto dir = freshDir ("clipping");
    // The sines sum to at most 0.9, and +6 dB (×1.995) lifts that to about 1.8, well past full
    // scale.
    writeAudio (dir.getChildFile ("loud.wav"), sines (48000.0, 2.0, { { 200.0, 0.7 }, { 3000.0, 0.2 } }), 48000.0, 24);

    // The same render in float keeps what went past full scale.
    ASSERT_EQ (runCli ({ "render", "loud.wav", "float.wav", "--output-gain", "6", "--bits", "32f" }, dir).exitCode, 0);
    const auto over = readAudio (dir.getChildFile ("float.wav")).samples;
    juce::int64 expected = 0;
    float peak = 0.0f;
    for (int ch = 0; ch < over.getNumChannels(); ++ch)
        for (int i = 0; i < over.getNumSamples(); ++i)
        {
            const float v = over.getSample (ch, i);
            peak = juce::jmax (peak, std::abs (v));
            // The count is made against 24-bit full scale (2^23). A value counts as clipped if
            // rounding it would exceed the largest code: v·8388608 ≥ 8388607.5 rounds above
            // 8388607, and below -8388608.5 rounds under -8388608.
            expected += (v * 8388608.0f >= 8388607.5f || v * 8388608.0f < -8388608.5f) ? 1 : 0;
        }
    // Over 1000 expected clips makes sure the message being checked is the clipping one and not an
    // edge case.
    ASSERT_GT (expected, 1000);

    // This render keeps the default depth; the expected count assumes that for a 24-bit input this
    // is 24 bits.
    const auto run = runCli ({ "render", "loud.wav", "clipped.wav", "--output-gain", "6" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    const auto peakDb = juce::Decibels::gainToDecibels (peak);
    // The suggested cut rounds the overshoot up to one decimal, e.g. a peak of +5.07 dBFS gives
    // ceil(50.7)/10 = 5.1 dB, enough to bring the peak back under full scale.
    EXPECT_EQ (run.err, "velmora-tessaly-cli: clipped.wav: warning: clipped " + juce::String (expected)
                            + " samples (the peak would have been +" + juce::String (peakDb, 2)
                            + " dBFS); lower --output-gain by " + juce::String (std::ceil (peakDb * 10.0f) / 10.0f, 1)
                            + " dB or write --bits 32f\nRendered     clipped.wav\n");

    // Below full scale nothing is said.
    const auto quiet = runCli ({ "render", "loud.wav", "fine.wav", "--output-gain", "-3" }, dir);
    // At -3 dB the 0.9 peak becomes about 0.64, so stderr carries only the progress line.
    EXPECT_EQ (quiet.err, "Rendered     fine.wav\n");
}
