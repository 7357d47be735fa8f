#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
constexpr double rate = 48000.0;
constexpr double musicSeconds = 6.0;

/** A bass line at -12 dBFS for 6 s, then the release of its last note: 2.5 s decaying
    towards silence, as a bounced bass track ends. */
juce::AudioBuffer<float> bassWithReleaseTail()
{
    const double notes[] = { 55.0, 73.42, 65.41, 49.0 };
    const int musicLength = (int) (musicSeconds * rate);
    const int length = musicLength + (int) (2.5 * rate);
    const double level = juce::Decibels::decibelsToGain (-12.0);

    juce::AudioBuffer<float> b (2, length);
    double phase = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const double t = i / rate;
        const int note = (int) (juce::jmin (i, musicLength - 1) / rate / 0.5) % 4;
        const double gain = i < musicLength ? level : level * std::exp (-(t - musicSeconds) * 3.0);
        phase += juce::MathConstants<double>::twoPi * notes[note] / rate;
        const auto v = (float) (gain * (0.8 * std::sin (phase) + 0.2 * std::sin (2.0 * phase)));
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

/** The bass file, and what an open editor shows while it plays. */
class CliVerdict : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = freshDir ("verdict-" + juce::String (::testing::UnitTest::GetInstance()->current_test_info()->name()));
        file = dir.getChildFile ("bass.wav");
        writeAudio (file, bassWithReleaseTail(), rate, 24);

        expected = editorAnalyses (
            processor, file, Velmora::TargetMode::MixBus,
            [this] (VelmoraEditor& editor)
            {
                editor.timerCallback();
                editorImage = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            },
            &whole);
        ASSERT_GE (expected.size(), 3u);
        ASSERT_TRUE (whole.result.valid);

        // What the music itself is diagnosed as, from the analyses that end before the tail.
        for (const auto& a : expected)
            if (a.endSample <= (juce::int64) (musicSeconds * rate))
                music = a;
        ASSERT_TRUE (music.result.valid);
        ASSERT_NE (music.result.diagnosis, Velmora::Diagnosis::Thin);
    }

    juce::File dir, file;
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    std::vector<Analysis> expected;
    Analysis whole;
    juce::Image editorImage;
    Analysis music;
};
} // namespace

TEST_F (CliVerdict, AnalyseNamesTheMusicNotItsReleaseTail)
{
    const auto run = runCli ({ "analyse", "--json", "bass.wav" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    const auto& report = doc["files"][0];
    const auto& verdict = report["verdict"];

    EXPECT_EQ ((int) verdict["diagnosis"], (int) music.result.diagnosis) << verdict["title"].toString();
    EXPECT_EQ (verdict["title"].toString(), whole.texts.title);
    EXPECT_EQ ((juce::int64) verdict["startSample"], 0);
    EXPECT_EQ ((juce::int64) verdict["endSample"], (juce::int64) report["lengthSamples"]);
    EXPECT_EQ (verdict["reason"].toString(), "whole file: every sample analysed as one window");
    EXPECT_EQ (report["analyses"].size(), (int) expected.size());

    const auto text = runCli ({ "analyse", "bass.wav" }, dir).out;
    EXPECT_TRUE (text.contains ("  Verdict      " + music.texts.title + " (" + whole.texts.confidenceText
                                + "), the whole file, 0.00 s - 8.50 s"))
        << text;
    EXPECT_FALSE (text.contains ("Note")) << text;
}

TEST_F (CliVerdict, RenderAppliesTheMusicsSuggestion)
{
    const auto run = runCli ({ "render", "bass.wav", "out.wav", "--apply-suggestion" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto& verdict = whole.result;
    processor.getEngine().apply();
    const auto lines = juce::StringArray::fromLines (run.out);
    EXPECT_TRUE (lines[0].startsWith ("Suggestion   " + music.texts.title + " (")) << run.out;
    EXPECT_TRUE (lines.contains ("Applied      " + processor.getEngine().poll().appliedChange.text)) << run.out;
    EXPECT_TRUE (run.out.contains ("Settings     mud " + juce::String (verdict.suggestion.mud, 1) + " %, tightness "
                                   + juce::String (verdict.suggestion.tightness, 1) + " %"))
        << run.out;
}

TEST_F (CliVerdict, SnapshotShowsTheMusicsAnalysis)
{
    const auto run = runCli ({ "snapshot", "bass.wav", "shot.png" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.trimEnd().endsWith ("showing: " + music.texts.title)) << run.err;

    const auto shot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("shot.png"));
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (differingShare (withoutSpectrum (shot), withoutSpectrum (editorImage)), 0.0);
}

TEST (CliVerdictAtEnd, AFileThatGaveNoAnalysisIsAnalysedWholeAtItsEndAndSaysSo)
{
    struct Case
    {
        const char* name;
        double seconds;
        double noise; // 0: the bass-heavy mix
    };
    // Shorter than the 2 s the capture wants; material too quiet or too even to be called
    // clear, shorter than the 8 s the capture holds.
    const Case cases[] = { { "short", 1.2, 0.0 }, { "quiet", 5.0, 0.02 }, { "even", 5.0, 0.3 } };

    const auto dir = freshDir ("verdict-at-end");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto name = juce::String (c.name) + ".wav";
        const auto file = dir.getChildFile (name);
        writeAudio (file, c.noise > 0.0 ? sines (rate, c.seconds, {}, 2, c.noise) : bassHeavy (rate, c.seconds), rate,
                    24);

        VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
        Analysis whole;
        const auto expected = editorAnalyses (processor, file, Velmora::TargetMode::MixBus, {}, &whole);
        ASSERT_EQ (expected.size(), 1u);

        const auto run = runCli ({ "analyse", "--json", name }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        juce::var doc;
        ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        const auto& verdict = doc["files"][0]["verdict"];
        EXPECT_EQ (verdict["reason"].toString(), "whole file: every sample analysed as one window");
        EXPECT_EQ ((juce::int64) verdict["startSample"], 0);
        EXPECT_EQ ((juce::int64) verdict["endSample"], (juce::int64) std::lround (c.seconds * rate));
        EXPECT_EQ (verdict["title"].toString(), whole.texts.title);
        // The one analysis and the verdict cover the same samples.
        EXPECT_EQ (expected[0].result.diagnosis, whole.result.diagnosis);
        EXPECT_EQ ((int) doc["files"][0]["verdictAgreement"], 1);

        const auto lines = juce::StringArray::fromLines (runCli ({ "analyse", name }, dir).out);
        EXPECT_TRUE (lines.contains ("  Note         Nothing in the file was long or clear enough for the plug-in to "
                                     "analyse during playback; its one analysis is the whole file, analysed at its "
                                     "end."))
            << lines.joinIntoString ("\n");
    }
}

//==============================================================================
namespace
{
struct Tone
{
    double hz, amplitude;
};

/** Adds tones times `gain (seconds)` over [from, to) s to both channels. */
void addTones (
    juce::AudioBuffer<float>& b, double from, double to, const std::vector<Tone>& tones,
    const std::function<double (double)>& gain = [] (double) { return 1.0; })
{
    for (int i = (int) (from * rate); i < (int) (to * rate) && i < b.getNumSamples(); ++i)
    {
        const double t = i / rate;
        double v = 0.0;
        for (const auto& tone : tones)
            v += tone.amplitude * std::sin (juce::MathConstants<double>::twoPi * tone.hz * t + tone.hz);
        const auto s = (float) (v * gain (t));
        b.addSample (0, i, s);
        b.addSample (1, i, s);
    }
}

// A full-band arrangement with a modest bass, a pad around 250 Hz standing out, and a bass
// line on its own.
const std::vector<Tone> fullBand { { 55.0, 0.06 },   { 82.4, 0.04 },   { 220.0, 0.05 },  { 330.0, 0.04 },
                                   { 440.0, 0.12 },  { 660.0, 0.1 },   { 880.0, 0.1 },   { 1320.0, 0.1 },
                                   { 1760.0, 0.08 }, { 2640.0, 0.08 }, { 3520.0, 0.06 }, { 5280.0, 0.05 } };
const std::vector<Tone> pad { { 250.0, 0.2 }, { 300.0, 0.12 }, { 600.0, 0.08 }, { 1200.0, 0.05 } };
const std::vector<Tone> bassLine { { 55.0, 0.25 }, { 82.4, 0.15 } };

juce::AudioBuffer<float> silence (double seconds)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * rate));
    b.clear();
    return b;
}

/** 13 s of bass-heavy song, then its bass stops and the pad fades out over 8 s (6 dB/s). */
juce::AudioBuffer<float> songWithFadeOut()
{
    auto b = silence (21.0);
    addTones (b, 0.0, 13.0, fullBand);
    addTones (b, 0.0, 13.0, bassLine);
    addTones (b, 13.0, 21.0, pad, [] (double t) { return std::pow (10.0, -6.0 * (t - 13.0) / 20.0); });
    return b;
}

/** 18 s of the full band, then 3 s of a 50 Hz tone alone, 5 dB under the band's level: a loud sub outro. */
juce::AudioBuffer<float> songWithSubOutro()
{
    auto b = silence (21.0);
    addTones (b, 0.0, 18.0, fullBand);
    addTones (b, 18.0, 21.0, { { 50.0, 0.17 } });
    return b;
}

/** 6 s of the pad 12 dB down (about -27 dBFS), then 15 s of the full band. */
juce::AudioBuffer<float> quietIntroThenSong()
{
    auto b = silence (21.0);
    addTones (b, 0.0, 6.0, pad, [] (double) { return std::pow (10.0, -0.6); });
    addTones (b, 6.0, 21.0, fullBand);
    return b;
}

/** Band levels measured from the energy of [start, end) in the frequency domain: a
    zero-padded FFT of the whole stretch, each bin weighted by the power response of a
    second-order Butterworth band (high-pass at lo, low-pass at hi). */
struct OracleLevels
{
    double fullDb, subDb, mudDb;

    double norm (double bandDb) const { return juce::jlimit (0.0, 1.0, (bandDb - fullDb + 20.0) / 20.0); }

    /** The mix-bus rule: sub above 0.60 or low-mids above 0.58 of the full level (both
        normalised over a 20 dB span), neither band: balanced, both under 0.2: thin. */
    juce::String diagnosisName() const
    {
        const double s = norm (subDb), m = norm (mudDb);
        if (s < 0.2 && m < 0.2)
            return "Thin";
        if (s > 0.60 && m > 0.58)
            return "MudAndSub";
        return s > 0.60 ? "StrongSub" : (m > 0.58 ? "MudBuildup" : "Balanced");
    }

    /** How far the levels sit from any threshold of that rule. */
    double margin() const
    {
        const double s = norm (subDb), m = norm (mudDb);
        return juce::jmin (std::abs (s - 0.60), std::abs (m - 0.58), juce::jmax (s, m) - 0.2);
    }
};

OracleLevels oracleLevels (const juce::AudioBuffer<float>& b, int start, int end)
{
    const int n = end - start;
    int order = 1;
    while ((1 << order) < n)
        ++order;
    const int size = 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < n; ++i)
        data[(size_t) i] = 0.5f * (b.getSample (0, start + i) + b.getSample (1, start + i));
    fft.performRealOnlyForwardTransform (data.data(), true);

    const auto band = [] (double hz, double lo, double hi)
    { return hz <= 0.0 ? 0.0 : 1.0 / (1.0 + std::pow (lo / hz, 4.0)) / (1.0 + std::pow (hz / hi, 4.0)); };
    double full = 0.0, sub = 0.0, mud = 0.0;
    for (int k = 0; k <= size / 2; ++k)
    {
        const double re = data[(size_t) (2 * k)], im = data[(size_t) (2 * k + 1)];
        const double p = (re * re + im * im) * (k == 0 || k == size / 2 ? 1.0 : 2.0);
        const double hz = k * rate / size;
        full += p;
        sub += p * band (hz, 30.0, 120.0);
        mud += p * band (hz, 150.0, 350.0);
    }
    // Parseval: the mean square of the n samples is the bins' energy over size * n.
    const auto dbOf = [&] (double energy) { return 10.0 * std::log10 (energy / ((double) size * n)); };
    return { dbOf (full), dbOf (sub), dbOf (mud) };
}

juce::var analyseJson (const juce::File& dir, const juce::String& name, const juce::StringArray& extra = {})
{
    juce::StringArray args { "analyse", "--json", name };
    args.addArray (extra);
    const auto run = runCli (args, dir);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    EXPECT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    return doc["files"][0];
}
} // namespace

TEST (CliSongVerdict, FollowsTheWholeFileNotItsLastWindow)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> (*make)();
        bool lastWindowDiffers;
    };
    const Case cases[] = {
        { "fade-out", songWithFadeOut, true },
        { "sub outro", songWithSubOutro, true },
        { "quiet intro", quietIntroThenSong, false },
    };

    const auto dir = freshDir ("song-verdict");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto audio = c.make();
        const auto name = juce::String (c.name).replaceCharacter (' ', '-') + ".wav";
        writeAudio (dir.getChildFile (name), audio, rate, 24);

        const auto whole = oracleLevels (audio, 0, audio.getNumSamples());
        ASSERT_GT (whole.margin(), 0.04) << "the fixture must not sit on a threshold";

        const auto report = analyseJson (dir, name);
        const auto& verdict = report["verdict"];
        EXPECT_EQ (verdict["diagnosisName"].toString(), whole.diagnosisName());
        EXPECT_NEAR ((double) verdict["fullDb"], whole.fullDb, 0.3);
        EXPECT_NEAR ((double) verdict["subDb"], whole.subDb, 0.5);
        EXPECT_NEAR ((double) verdict["mudDb"], whole.mudDb, 0.5);

        // The last window covers what the oracle finds there, which is not the song.
        const auto* windows = report["analyses"].getArray();
        ASSERT_NE (windows, nullptr);
        ASSERT_GE (windows->size(), 3);
        const auto& last = windows->getLast();
        const auto lastLevels = oracleLevels (audio, (int) last["startSample"], (int) last["endSample"]);
        EXPECT_EQ (last["diagnosisName"].toString(), lastLevels.diagnosisName());
        EXPECT_EQ (lastLevels.diagnosisName() != whole.diagnosisName(), c.lastWindowDiffers);

        int agreeing = 0;
        for (const auto& w : *windows)
            agreeing += w["diagnosisName"].toString() == whole.diagnosisName() ? 1 : 0;
        EXPECT_EQ ((int) report["verdictAgreement"], agreeing);
        EXPECT_LT (agreeing, windows->size());

        // --apply-suggestion applies the whole file's suggestion.
        const auto run =
            runCli ({ "render", name, "applied.wav", "--apply-suggestion", "--bits", "32f", "--force" }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        const auto settingsLine = [] (const juce::var& r)
        {
            return "Settings     mud " + juce::String ((double) r["suggestedMud"], 1) + " %, tightness "
                 + juce::String ((double) r["suggestedTightness"], 1) + " %, focus "
                 + juce::String ((double) r["suggestedFocus"], 1) + " %, mix "
                 + juce::String ((double) r["suggestedMix"], 1) + " %";
        };
        const auto lines = juce::StringArray::fromLines (run.out);
        EXPECT_TRUE (lines.contains (settingsLine (verdict))) << run.out;
        if (c.lastWindowDiffers)
        {
            EXPECT_FALSE (lines.contains (settingsLine (last))) << run.out;
        }

        // Without a resonance cut the four settings are all Apply sets: the same render with
        // them given by hand is the same file.
        if (! (bool) verdict["hasResonance"])
        {
            const auto byHand = runCli (
                { "render", name, "by-hand.wav", "--bits", "32f", "--force", "--mud",
                  verdict["suggestedMud"].toString(), "--tightness", verdict["suggestedTightness"].toString(),
                  "--focus", verdict["suggestedFocus"].toString(), "--mix", verdict["suggestedMix"].toString() },
                dir);
            ASSERT_EQ (byHand.exitCode, 0) << byHand.err;
            EXPECT_EQ (fileBytes (dir.getChildFile ("applied.wav")), fileBytes (dir.getChildFile ("by-hand.wav")));
        }
    }
}
