/*
 * Tests judging audio against a reference profile built from other songs. A seeded synthetic song
 * is measured in 512-sample blocks, and the measurements are pooled into a ReferenceProfile. judge
 * then plays audio through a processor whose engine holds that profile, collecting each window's
 * result and a whole-input verdict. EQ-altered copies check that a raised sub or low-mid band is
 * found, that changes under one decibel and overall loudness are not, and that Apply brings the
 * band back. Song 1 and its profile are built once in shared() and only read by every test. The
 * last tests cover the profile's JSON round trip, refusal of unusable profiles, and a reference
 * saved and restored in the processor state.
 */
#include "Parameters.h"
#include "analysis/ReferenceDiagnosis.h"
#include "analysis/ReferenceProfile.h"
#include "support/ProcessorFixtures.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmora;

namespace
{
// One rate for synthesis, filtering, measuring and the processor, so frequencies in Hz mean the
// same everywhere.
constexpr double rate = 48000.0;

// A short piece of music in the low end: a kick on every beat, a bass line with harmonics,
// a chord pad through the mids and noise on top; every bar changes its notes and levels, so
// the windows of one song differ as they do in real music.
juce::AudioBuffer<float> song (int seed, double seconds = 48.0)
{
    // A seeded generator makes each seed give the same song every run; it drives both the note
    // choices and the noise.
    juce::Random random (seed);
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> out (2, n);
    // A beat of 0.5 s and a bar of 2 s, so the default 48 s song has 24 bars, each with fresh
    // notes and levels.
    const double beat = 0.5, bar = 4 * beat;
    const double bassNotes[] = { 41.2, 49.0, 55.0, 61.7, 73.4 };
    const double padNotes[] = { 130.8, 146.8, 164.8, 174.6, 196.0, 220.0, 246.9, 261.6, 293.7 };
    const double leadNotes[] = { 523.3, 587.3, 659.3, 784.0, 880.0, 1046.5 };

    double bassHz = 55.0, kickGain = 0.5, bassGain = 0.2, padGain = 0.05;
    double pad[3] = { 130.8, 164.8, 196.0 };
    double leadHz = 523.3, leadPhase = 0.0;
    int currentBar = -1;
    double bassPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // A new bar is noticed when the bar index changes; currentBar starts at -1, so the first
        // sample also picks notes.
        if (const int b = (int) (t / bar); b != currentBar)
        {
            currentBar = b;
            bassHz = bassNotes[random.nextInt (5)];
            for (auto& p : pad)
                p = padNotes[random.nextInt (9)];
            leadHz = leadNotes[random.nextInt (6)];
            // Returns a gain factor spread evenly within ±range dB: a draw of 0.75 gives +1.5 dB
            // for a range of 3, a factor of about 1.19.
            const auto db = [&random] (double range)
            { return std::pow (10.0, (random.nextDouble() * 2.0 - 1.0) * range / 20.0); };
            kickGain = 0.5 * db (3.0);
            bassGain = 0.2 * db (3.0);
            padGain = 0.05 * db (3.0);
        }
        const double inBeat = std::fmod (t, beat);
        // A decaying kick whose phase integrates a frequency of 50 + 40·exp(-30t) Hz: it starts at
        // 90 Hz and falls toward 50 Hz within the beat.
        const double kick = kickGain * std::exp (-inBeat * 12.0)
                          * std::sin (juce::MathConstants<double>::twoPi
                                      * (50.0 * inBeat + 40.0 * (1.0 - std::exp (-inBeat * 30.0)) / 30.0));
        // Bass and lead accumulate phase, so a note change at a bar joins the waveform without a
        // jump; the pad uses p·t directly.
        bassPhase += bassHz / rate;
        double bass = 0.0;
        // Eight harmonics at 1/h, so the lowest bass note of 41.2 Hz reaches up to 329.6 Hz.
        for (int h = 1; h <= 8; ++h)
            bass += std::sin (juce::MathConstants<double>::twoPi * h * bassPhase) / h;
        double chord = 0.0;
        for (auto p : pad)
            chord += std::sin (juce::MathConstants<double>::twoPi * p * t);
        leadPhase += leadHz / rate;
        double lead = 0.0;
        for (int h = 1; h <= 6; ++h)
            lead += std::sin (juce::MathConstants<double>::twoPi * h * leadPhase) / (h * h);
        const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.02;
        // Both channels get the same sample, so the song is mono carried in stereo.
        const auto x = (float) (kick + bassGain * bass + padGain * chord + 0.04 * lead + noise);
        out.setSample (0, i, x);
        out.setSample (1, i, x);
    }
    return out;
}

// Chooses the band to change: a low shelf at 80 Hz reaches the sub, a peak at 250 Hz reaches the
// low-mids.
enum class Eq
{
    lowShelf80,
    peak250
};

juce::AudioBuffer<float> equalised (const juce::AudioBuffer<float>& in, Eq eq, float gainDb, float levelDb = 0.0f)
{
    using C = juce::dsp::IIR::Coefficients<float>;
    // The EQ gain is a linear factor, so for example 6 dB becomes about 2.0.
    const auto gain = juce::Decibels::decibelsToGain (gainDb);
    const auto c =
        eq == Eq::lowShelf80 ? C::makeLowShelf (rate, 80.0, 0.707f, gain) : C::makePeakFilter (rate, 250.0, 1.0f, gain);
    auto out = in;
    for (int ch = 0; ch < out.getNumChannels(); ++ch)
    {
        // A fresh filter per channel keeps one channel's filter state from running into the other.
        juce::dsp::IIR::Filter<float> f (c);
        for (int i = 0; i < out.getNumSamples(); ++i)
            out.setSample (ch, i, f.processSample (out.getSample (ch, i)));
    }
    // A broadband level change moves loudness without changing the balance between bands.
    out.applyGain (juce::Decibels::decibelsToGain (levelDb));
    return out;
}

ReferenceMeasurement measure (const juce::AudioBuffer<float>& audio, const juce::String& name)
{
    ReferenceMeasurer m (rate);
    // Feeds the measurer 512-sample views into the buffer; the last one is shorter when the length
    // is not a multiple of 512.
    for (int from = 0; from < audio.getNumSamples(); from += 512)
    {
        const int len = std::min (512, audio.getNumSamples() - from);
        // The referencing constructor takes non-const channel pointers, hence the const_cast; two
        // channels are assumed.
        juce::AudioBuffer<float> block (const_cast<float* const*> (audio.getArrayOfReadPointers()), 2, from, len);
        m.add (block);
    }
    return m.finish (name);
}

ReferenceProfile profileOf (std::initializer_list<const juce::AudioBuffer<float>*> songs)
{
    std::vector<ReferenceMeasurement> measured;
    int i = 0;
    for (auto* s : songs)
        measured.push_back (measure (*s, "song" + juce::String (++i) + ".wav"));
    ReferenceProfile p;
    // A failed pool is recorded as a test failure, but the profile is returned anyway.
    EXPECT_TRUE (ReferenceProfile::pool (measured, p).wasOk());
    return p;
}

// Holds the whole-input verdict and its texts, the result of each window, and owns the processor
// so applied can run Apply on the same engine afterwards.
struct Judgement
{
    AnalysisResult verdict;
    ResultTexts verdictTexts;
    std::vector<AnalysisResult> windows;
    std::unique_ptr<VelmoraProcessor> processor;
};

void play (VelmoraProcessor& p, juce::AudioBuffer<float>& audio, bool poll)
{
    juce::MidiBuffer midi;
    // Processes in place in 512-sample blocks, matching the block size given to prepareToPlay;
    // poll runs after each block only while judging.
    for (int from = 0; from < audio.getNumSamples(); from += 512)
    {
        const int len = std::min (512, audio.getNumSamples() - from);
        juce::AudioBuffer<float> block (audio.getArrayOfWritePointers(), 2, from, len);
        p.processBlock (block, midi);
        if (poll)
            p.getEngine().poll();
    }
}

Judgement judge (const juce::AudioBuffer<float>& audio, std::shared_ptr<const ReferenceProfile> reference)
{
    Judgement j;
    // The options ask the engine to measure the whole input, which analyseWholeInput below depends
    // on.
    j.processor = std::make_unique<VelmoraProcessor> (VelmoraProcessor::Schedule::byCaller,
                                                      MeasurementEngine::Options { .measureWholeInput = true });
    auto& engine = j.processor->getEngine();
    engine.setReference (reference);
    j.processor->prepareToPlay (rate, 512);
    // The callback captures j by reference; it is cleared below before j is returned, so it never
    // outlives this frame.
    engine.onAnalysis = [&j] (const AnalysisWindow& w) { j.windows.push_back (w.result); };
    // play works in place and audio is const, so a copy is played.
    auto copy = audio;
    play (*j.processor, copy, true);
    // When playback delivered no window, analyseNow is asked for one before the whole-input
    // verdict.
    if (j.windows.empty())
        engine.analyseNow();
    const auto whole = engine.analyseWholeInput();
    j.verdict = whole.result;
    j.verdictTexts = whole.texts;
    engine.onAnalysis = nullptr;
    return j;
}

// The audio after Apply on the verdict, from a fresh start.
juce::AudioBuffer<float> applied (Judgement& j, const juce::AudioBuffer<float>& audio)
{
    // Apply comes first, then prepareToPlay starts over, so the output reflects the applied
    // correction from a fresh state.
    j.processor->getEngine().apply();
    j.processor->prepareToPlay (rate, 512);
    auto out = audio;
    play (*j.processor, out, false);
    return out;
}

// Long-term power in a band, by an averaged periodogram of its own (not the profile's spectrum),
// leaving out the first second while the chain settles.
double bandDb (const juce::AudioBuffer<float>& audio, double lowHz, double highHz)
{
    // Frames of 16384 samples with a hop of 8192 and a Hann window; the bin spacing is
    // 48000/16384, about 2.93 Hz.
    constexpr int order = 14, size = 1 << order;
    juce::dsp::FFT fft (order);
    // Twice the size, because the frequency-only transform works in place over a 2·size array.
    std::vector<float> frame (2 * size);
    double sum = 0.0;
    // Starts at one second in, to leave out the chain settling; only channel 0 is read.
    for (int from = (int) rate; from + size <= audio.getNumSamples(); from += size / 2)
    {
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int k = 0; k < size; ++k)
            frame[(size_t) k] =
                audio.getSample (0, from + k) * (0.5f - 0.5f * std::cos (6.2831853f * (float) k / size));
        fft.performFrequencyOnlyForwardTransform (frame.data());
        // Bins lie inside the band: for 40–80 Hz, 40·16384/48000 = 13.65 rounds up to 14 and
        // 80·16384/48000 = 27.3 truncates to 27.
        for (int b = (int) std::ceil (lowHz * size / rate); b <= (int) (highHz * size / rate); ++b)
            sum += (double) frame[(size_t) b] * frame[(size_t) b];
    }
    // The absolute level is arbitrary; only differences between buffers measured the same way
    // matter.
    return 10.0 * std::log10 (sum);
}

bool isSub (Diagnosis d)
{
    // MudAndSub counts as a sub finding and, in isLowMid, also as a low-mid one.
    return d == Diagnosis::StrongSub || d == Diagnosis::MudAndSub;
}

bool isLowMid (Diagnosis d)
{
    return d == Diagnosis::MudBuildup || d == Diagnosis::MudAndSub;
}

struct Shared
{
    juce::AudioBuffer<float> original = song (1);
    std::shared_ptr<const ReferenceProfile> profile =
        std::make_shared<const ReferenceProfile> (profileOf ({ &original }));
};

const Shared& shared()
{
    // Built on the first call and reused read-only by every later test, so the 48 s song is made
    // and measured once.
    static const Shared s;
    return s;
}
} // namespace

TEST (Reference, ASongAgainstItselfIsBalancedInNearlyEveryWindow)
{
    const auto& s = shared();
    EXPECT_EQ (s.profile->songCount(), 1);
    EXPECT_GT (s.profile->windowCount, 10);

    const auto j = judge (s.original, s.profile);
    EXPECT_EQ (j.verdict.diagnosis, Diagnosis::Balanced);
    EXPECT_NEAR (j.verdict.reference.subDb, 0.0f, 0.05f);
    ASSERT_FALSE (j.windows.empty());
    const auto balanced = std::count_if (j.windows.begin(), j.windows.end(),
                                         [] (const auto& r) { return r.diagnosis == Diagnosis::Balanced; });
    // At least 90% of windows must read Balanced, leaving room for windows that differ from the
    // song's median.
    EXPECT_GE ((double) balanced, 0.9 * (double) j.windows.size());
}

TEST (Reference, ChangesOfThreeDecibelsAreFoundAndUnderOneAreNot)
{
    struct Case
    {
        Eq eq;
        float gainDb;
        bool (*expected) (Diagnosis);
    };
    // A 6 or 3 dB raise must be found in its own band, a 6 dB cut of the shelf must read Thin, and
    // ±0.9 dB in either band must read Balanced.
    const Case cases[] = {
        { Eq::lowShelf80, 6.0f, isSub },
        { Eq::lowShelf80, 3.0f, isSub },
        { Eq::peak250, 6.0f, isLowMid },
        { Eq::peak250, 3.0f, isLowMid },
        { Eq::lowShelf80, -6.0f, [] (Diagnosis d) { return d == Diagnosis::Thin; } },
        { Eq::lowShelf80, 0.9f, [] (Diagnosis d) { return d == Diagnosis::Balanced; } },
        { Eq::lowShelf80, -0.9f, [] (Diagnosis d) { return d == Diagnosis::Balanced; } },
        { Eq::peak250, 0.9f, [] (Diagnosis d) { return d == Diagnosis::Balanced; } },
        { Eq::peak250, -0.9f, [] (Diagnosis d) { return d == Diagnosis::Balanced; } },
    };
    const auto& s = shared();
    for (const auto& c : cases)
    {
        const auto j = judge (equalised (s.original, c.eq, c.gainDb), s.profile);
        EXPECT_TRUE (c.expected (j.verdict.diagnosis))
            << (c.eq == Eq::lowShelf80 ? "shelf at 80 Hz " : "peak at 250 Hz ") << c.gainDb
            << " dB: " << j.verdictTexts.title << " (sub " << j.verdict.reference.subDb << " dB, low-mid "
            << j.verdict.reference.lowMidDb << " dB)";
    }
}

TEST (Reference, ApplyBringsTheRaisedBandBackToTheOriginal)
{
    struct Case
    {
        Eq eq;
        double lowHz, highHz;
    };
    const auto& s = shared();
    // After Apply, power in 40–80 Hz for the shelf or 200–300 Hz for the peak must be within 1.5
    // dB of the unaltered song.
    for (const auto& c : { Case { Eq::lowShelf80, 40.0, 80.0 }, Case { Eq::peak250, 200.0, 300.0 } })
    {
        const auto raised = equalised (s.original, c.eq, 6.0f);
        auto j = judge (raised, s.profile);
        const auto after = applied (j, raised);
        EXPECT_NEAR (bandDb (after, c.lowHz, c.highHz), bandDb (s.original, c.lowHz, c.highHz), 1.5)
            << c.lowHz << "-" << c.highHz << " Hz; raised by "
            << bandDb (raised, c.lowHz, c.highHz) - bandDb (s.original, c.lowHz, c.highHz) << " dB; suggestion "
            << j.verdictTexts.summary;
    }
}

TEST (Reference, TheAnswerDoesNotDependOnLoudness)
{
    const auto& s = shared();
    for (const float shelf : { 0.0f, 6.0f, -6.0f })
    {
        // Judges the song with the given shelf at a chosen level; at ±10 dB the diagnosis and both
        // distances must match the unmoved judgement within 0.1 dB.
        const auto at = [&] (float levelDb)
        { return judge (equalised (s.original, Eq::lowShelf80, shelf, levelDb), s.profile).verdict; };
        const auto plain = at (0.0f);
        for (const float level : { -10.0f, 10.0f })
        {
            const auto moved = at (level);
            EXPECT_EQ (moved.diagnosis, plain.diagnosis) << shelf << " dB shelf at " << level << " dB";
            EXPECT_NEAR (moved.reference.subDb, plain.reference.subDb, 0.1f);
            EXPECT_NEAR (moved.reference.lowMidDb, plain.reference.lowMidDb, 0.1f);
        }
    }
}

TEST (Reference, SeveralSongsPoolTheirWindows)
{
    const auto& s = shared();
    const auto second = song (2, 30.0), third = song (3, 36.0);
    const auto pooled = std::make_shared<const ReferenceProfile> (profileOf ({ &s.original, &second, &third }));
    const auto one = profileOf ({ &second });
    const auto other = profileOf ({ &third });
    EXPECT_EQ (pooled->songCount(), 3);
    // Pooling keeps every window of every song, so the count is the sum of what each song gives
    // alone.
    EXPECT_EQ (pooled->windowCount, s.profile->windowCount + one.windowCount + other.windowCount);
    EXPECT_EQ (describeReference (*pooled), "3 songs, " + juce::String (pooled->windowCount) + " windows");

    const auto onPooled = judge (second, pooled);
    EXPECT_EQ (onPooled.verdict.diagnosis, Diagnosis::Balanced);
    // The reports name the reference a verdict was held against as its profile names itself.
    EXPECT_EQ (describeReference (onPooled.verdict.reference), describeReference (*pooled));
    // Against the pooled profile, a 6 dB shelf on one of its own songs still reads as a sub
    // finding.
    EXPECT_TRUE (isSub (judge (equalised (second, Eq::lowShelf80, 6.0f), pooled).verdict.diagnosis));
}

TEST (Reference, TextsNameTheReferenceAndTheDistance)
{
    const auto& s = shared();
    const auto j = judge (equalised (s.original, Eq::lowShelf80, 6.0f), s.profile);
    const auto explanation = buildExplanation (j.verdict, TargetMode::MixBus);
    EXPECT_EQ (describeReference (j.verdict.reference), describeReference (*s.profile));
    // The explanation must give the sub distance to one decimal and name the reference as
    // song1.wav, 1 song.
    EXPECT_TRUE (explanation.contains ("The sub region (30-120 Hz) sits " + juce::String (j.verdict.reference.subDb, 1)
                                       + " dB above your reference (song1.wav, 1 song, "))
        << explanation;
}

TEST (Reference, ClearingTheReferenceReturnsToTheBuiltInTargets)
{
    const auto& s = shared();
    const auto plain = judge (s.original, nullptr);
    const auto& before = plain.verdict;
    const auto with = judge (s.original, s.profile).verdict;
    EXPECT_TRUE (with.reference.active);

    auto j = judge (s.original, s.profile);
    // The reference is removed from an engine that judged with it; re-analysing must give the same
    // diagnosis, summary and explanation as an engine that never had one.
    j.processor->getEngine().setReference (nullptr);
    const auto afterWindow = j.processor->getEngine().analyseWholeInput();
    const auto& after = afterWindow.result;
    EXPECT_FALSE (after.reference.active);
    EXPECT_EQ (after.diagnosis, before.diagnosis);
    EXPECT_EQ (afterWindow.texts.summary, plain.verdictTexts.summary);
    EXPECT_EQ (j.processor->getEngine().poll().explanation, buildExplanation (before, TargetMode::MixBus));
}

TEST (ReferenceProfile, SavesAndReadsBack)
{
    const auto& s = shared();
    ReferenceProfile read;
    ASSERT_TRUE (ReferenceProfile::fromJson (s.profile->toJson(), read).wasOk());
    EXPECT_EQ (read.toJson(), s.profile->toJson());
    EXPECT_EQ (describeReference (read), describeReference (*s.profile));
    // Values are saved in hundredths, so rounding can move them by up to 0.005.
    EXPECT_NEAR (read.windows.sub.median, s.profile->windows.sub.median, 0.006f); // saved in hundredths
}

TEST (ReferenceProfile, RefusesWhatIsNotAUsableProfile)
{
    const auto good = shared().profile->toJson();
    struct Case
    {
        const char* what;
        juce::String text;
        const char* reason;
    };
    // Each case breaks one rule of a valid profile by editing its JSON text.
    const Case cases[] = {
        { "broken", good.dropLastCharacters (10), "not a JSON object" },
        { "not a profile", "{\"format\": \"other\", \"version\": 1}", "not a reference profile" },
        { "future", good.replace ("\"version\": 1", "\"version\": 2"), "newer version" },
        { "no windows",
          good.replace (", \"windows\": " + juce::String (shared().profile->windowCount) + ",", ", \"windows\": 0,"),
          "is empty" },
        { "no files", good.replace ("\"files\": [", "\"files\": [], \"x\": ["), "is empty" },
        { "not finite", good.replace ("\"p10\": ", "\"p10\": 1e999, \"y\": "), "not a finite number" },
        { "short spectrum", good.replace ("\"db\": [", "\"db\": [0, "), "numbers" },
    };
    for (const auto& c : cases)
    {
        // Ensures the edit found its target; an unchanged text would test nothing.
        ASSERT_NE (c.text, good) << c.what;
        ReferenceProfile kept;
        // A marker value: a refused profile must leave the target exactly as it was.
        kept.windowCount = 7;
        const auto result = ReferenceProfile::fromJson (c.text, kept);
        EXPECT_TRUE (result.failed()) << c.what;
        EXPECT_TRUE (result.getErrorMessage().contains (c.reason)) << c.what << ": " << result.getErrorMessage();
        EXPECT_EQ (kept.windowCount, 7) << c.what;
    }

    const auto file = juce::File::createTempFile (".json");
    file.replaceWithText ("{}");
    ReferenceProfile p;
    const auto result = ReferenceProfile::load (file, p);
    // Loading from a file prefixes the message with the file name.
    EXPECT_TRUE (result.getErrorMessage().startsWith (file.getFileName() + ": not a reference profile"));
    file.deleteFile();
}

TEST (ReferenceProfile, SilenceGivesNoProfile)
{
    // Ten seconds of silence must give no profile: the pool fails and no files are recorded.
    juce::AudioBuffer<float> quiet (2, (int) rate * 10);
    quiet.clear();
    ReferenceProfile p;
    const auto result = ReferenceProfile::pool ({ measure (quiet, "silence.wav") }, p);
    EXPECT_TRUE (result.failed());
    EXPECT_TRUE (p.files.empty());
}

TEST (ReferenceState, AProjectReopensWithItsReference)
{
    const auto& s = shared();
    auto saving = velmora_test::preparedProcessor (rate);
    saving->getEngine().setReference (s.profile);
    juce::MemoryBlock block;
    saving->getStateInformation (block);

    auto reopened = velmora_test::preparedProcessor (rate);
    reopened->setStateInformation (block.getData(), (int) block.getSize());
    const auto restored = reopened->getEngine().getReference();
    ASSERT_NE (restored, nullptr);
    // The restored profile is compared by its JSON, and saving again must give the identical
    // block.
    EXPECT_EQ (restored->toJson(), ReferenceProfile (*s.profile).toJson());
    juce::MemoryBlock again;
    reopened->getStateInformation (again);
    EXPECT_EQ (again, block);

    // A project saved without a reference clears the one loaded before.
    auto plain = velmora_test::preparedProcessor (rate);
    // A state saved by a processor that never had a reference.
    juce::MemoryBlock without;
    plain->getStateInformation (without);
    reopened->setStateInformation (without.getData(), (int) without.getSize());
    EXPECT_EQ (reopened->getEngine().getReference(), nullptr);
}

TEST (ReferenceState, ElementsItCannotUseAreIgnored)
{
    // What a later version might add, and a reference this one cannot read: the rest of the
    // state loads as it would without them, as the previous release loads our references.
    const auto block = velmora_test::stateBlockAround (
        "<PARAMETERS targetMode=\"2\"><PARAM id=\"mud\" value=\"40\"/><FUTURE id=\"\" what=\"x\"/>"
        "<REFERENCE profile=\"{&quot;format&quot;: &quot;velmora-tessaly-reference&quot;, &quot;version&quot;: 7}\"/>"
        "</PARAMETERS>");
    // The processor starts with a reference, so the test shows that an unreadable version-7
    // reference clears it; targetMode 2 is expected to read as Kick, and Mud 40 must still load
    // despite the unknown element.
    auto p = velmora_test::preparedProcessor (rate);
    p->getEngine().setReference (shared().profile);
    p->setStateInformation (block.getData(), (int) block.getSize());
    EXPECT_EQ (p->getEngine().getReference(), nullptr);
    EXPECT_EQ (p->getEngine().getTarget(), TargetMode::Kick);
    EXPECT_FLOAT_EQ (velmora_test::parameterValue (*p, ParamIDs::mud), 40.0f);
}
