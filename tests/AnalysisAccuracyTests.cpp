/*
 * Checks that the processor's low-end analysis reproduces stored reference results. Synthetic
 * signals are fed in host-sized stereo blocks, and each case must reach its first result at the
 * same block, with the same diagnosis, confidence, wording and resonance band, and the same levels
 * and suggestions within tolerances. Each Case pairs a rate, a target mode and a signal maker with
 * its expected Reference. run() builds a prepared processor, keeps the first valid analysis window
 * through onAnalysis, and feeds blocks until one arrives. A maker, given the rate, returns a
 * per-sample generator whose state lives behind a shared_ptr, so the by-value lambdas can still
 * advance it. The single test walks every case and prints the worst differences seen.
 */
#include "PluginProcessor.h"
#include "support/ProcessorFixtures.h"
#include "analysis/Diagnosis.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>

using namespace Velmora;

namespace
{
constexpr double twoPi = 6.283185307179586;

/** A signal read one sample at a time, in order; noise keeps its state between samples. */
using Source = std::function<float()>;
using SourceMaker = std::function<Source (double rate)>;

// The counter sits behind a shared_ptr because the returned lambda is copied by value and must
// still advance. Each call to the maker starts a new counter at 0, and sample n is
// amplitude·sin(2π·hz·n/rate).
SourceMaker sine (double hz, double amplitude)
{
    return [=] (double rate)
    {
        auto n = std::make_shared<long> (0);
        return [=] { return (float) (amplitude * std::sin (twoPi * hz * (double) (*n)++ / rate)); };
    };
}

// Pink by the usual three-pole approximation of a -3 dB/octave slope, from seeded white noise.
SourceMaker pink (double amplitude, unsigned seed)
{
    // Ignores the rate. A fixed seed gives the same sequence on every run, which the stored
    // reference values depend on.
    return [=] (double)
    {
        struct State
        {
            std::mt19937 rng;
            std::uniform_real_distribution<float> white { -1.0f, 1.0f };
            float b0 = 0, b1 = 0, b2 = 0;
        };
        auto s = std::make_shared<State>();
        s->rng.seed (seed);
        return [=]
        {
            const float w = s->white (s->rng);
            s->b0 = 0.99765f * s->b0 + w * 0.0990460f;
            s->b1 = 0.96300f * s->b1 + w * 0.2965164f;
            s->b2 = 0.57000f * s->b2 + w * 1.0526913f;
            // The three filtered sums plus a little direct white noise are scaled by 0.25 and the
            // amplitude.
            return (float) amplitude * 0.25f * (s->b0 + s->b1 + s->b2 + w * 0.1848f);
        };
    };
}

// Uniform samples in ±amplitude from a generator seeded once per maker call.
SourceMaker white (double amplitude, unsigned seed)
{
    return [=] (double)
    {
        auto rng = std::make_shared<std::mt19937> (seed);
        return [=] { return (float) amplitude * std::uniform_real_distribution<float> (-1.0f, 1.0f) (*rng); };
    };
}

// Each part is built once for the rate, and the parts' samples are summed without scaling. For
// example, two 0.35 sines can peak at 0.7.
SourceMaker mix (std::vector<SourceMaker> parts)
{
    return [=] (double rate)
    {
        auto sources = std::make_shared<std::vector<Source>>();
        for (const auto& p : parts)
            sources->push_back (p (rate));
        return [=]
        {
            float x = 0.0f;
            for (auto& s : *sources)
                x += s();
            return x;
        };
    };
}

// A played bass line: two notes a half second each, eight harmonics, plucked decay.
SourceMaker bassLine (double amplitude)
{
    return [=] (double rate)
    {
        auto n = std::make_shared<long> (0);
        return [=]
        {
            // noteT restarts every half second. The first half of each second plays 41.2 Hz and
            // the second half 55 Hz; harmonic h has weight 1/h, and the exp(-3·noteT) decay
            // reaches about 0.22 at a note's end.
            const double t = (double) (*n)++ / rate;
            const double noteT = std::fmod (t, 0.5);
            const double hz = std::fmod (t, 1.0) < 0.5 ? 41.2 : 55.0;
            double x = 0.0;
            for (int h = 1; h <= 8; ++h)
                x += std::sin (twoPi * hz * h * noteT) / h;
            return (float) (amplitude * std::exp (-3.0 * noteT) * x);
        };
    };
}

// Kick-like: a 50 Hz body that falls in pitch and level four times a second.
SourceMaker kicks (double amplitude)
{
    return [=] (double rate)
    {
        auto n = std::make_shared<long> (0);
        return [=]
        {
            // t restarts every 0.25 s. The phase's rate of change is 50 + 40·exp(-t/0.03) Hz, so
            // each burst starts near 90 Hz and settles toward 50 Hz while its level decays as
            // exp(-t/0.08).
            const double t = std::fmod ((double) (*n)++ / rate, 0.25);
            const double phase = twoPi * (50.0 * t + 40.0 * (1.0 - std::exp (-t / 0.03)) * 0.03);
            return (float) (amplitude * std::exp (-t / 0.08) * std::sin (phase));
        };
    };
}

// Fields appear in the order the table's initialisers list them. readyBlocks is the 1-based block
// after which the first result appeared.
struct Reference
{
    int readyBlocks;
    float fullDb, subDb, mudDb, midRefDb;
    float mud, tightness, focus, mix;
    Diagnosis diagnosis;
    Confidence confidence;
    int resonanceBand; // -1: none
    float resonanceGainDb;
    const char* summary;
    const char* explanation;
};

struct Case
{
    const char* name;
    double rate;
    TargetMode mode;
    SourceMaker signal;
    Reference expected;
};

struct Outcome
{
    // -1 means no valid analysis arrived within the block limit.
    int readyBlocks = -1;
    AnalysisResult result;
    ResultTexts texts;
    juce::String explanation;
};

/** Host-like stereo blocks of 512 (the same material on both sides), the engine polled after
    each as the tool does, until the first analysis. */
Outcome run (const Case& c)
{
    auto p = velmora_test::preparedProcessor (c.rate);
    p->getEngine().setTarget (c.mode);
    auto source = c.signal (c.rate);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    Outcome o;
    // Only the first valid window is kept; later windows leave the outcome unchanged.
    p->getEngine().onAnalysis = [&o] (const AnalysisWindow& w)
    {
        if (! o.result.valid)
        {
            o.result = w.result;
            o.texts = w.texts;
            o.explanation = w.explanation;
        }
    };

    // About nine seconds of 512-sample blocks; at 48000 Hz, that is 843 blocks.
    const int limit = (int) (9.0 * c.rate / 512.0);
    for (int b = 1; b <= limit && o.readyBlocks < 0; ++b)
    {
        for (int k = 0; k < 512; ++k)
        {
            const float x = source();
            buffer.setSample (0, k, x);
            buffer.setSample (1, k, x);
        }
        p->processBlock (buffer, midi);
        // Polling after each block means the block whose poll delivered the result is the one
        // recorded as readyBlocks.
        p->getEngine().poll();
        if (o.result.valid)
            o.readyBlocks = b;
    }
    // Cleared before returning, because the callback refers to the local outcome by reference.
    p->getEngine().onAnalysis = nullptr;
    return o;
}

// Maps a frequency to the narrow band whose centre equals it exactly. Any other value gives -1,
// the same as no resonance, so an off-centre resonance fails the comparison.
int bandOf (float hz)
{
    for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
        if (std::equal_to<float>() (LowEndCapture::narrowBandHz (i), hz))
            return i;
    return -1;
}

// Declared here so the long table can follow the test.
const std::vector<Case>& cases();
} // namespace

// The reference values were taken from a capture that kept every filtered sample at the full
// rate and summed the squares in float. The chunked capture, with its narrow bands at a
// decimated rate, has to reach the same readiness and every decision, and the same numbers
// within what a listener or the wording could ever tell apart.
TEST (AnalysisAccuracy, MatchesTheSampleForSampleCapture)
{
    // Levels must match within 0.05 dB; suggestions within 0.2 % of the expected value.
    constexpr float levelToleranceDb = 0.05f;
    constexpr float suggestionTolerance = 0.002f; // relative

    float worstLevel = 0.0f, worstSuggestion = 0.0f;
    for (const auto& c : cases())
    {
        SCOPED_TRACE (c.name);
        const auto o = run (c);
        const auto& r = o.result;
        const auto& e = c.expected;
        // A fatal failure here returns from the whole test, so the remaining cases are not run.
        ASSERT_TRUE (r.valid);

        EXPECT_EQ (o.readyBlocks, e.readyBlocks);
        EXPECT_EQ (r.diagnosis, e.diagnosis);
        EXPECT_EQ (r.confidence, e.confidence);
        EXPECT_EQ (o.texts.title, diagnosisTitle (e.diagnosis));
        // Every capture here runs to full length.
        EXPECT_EQ (o.texts.confidenceText, confidenceLabel (e.confidence, LowConfidenceCause::QuietSignal));
        EXPECT_EQ (o.explanation, juce::String (e.explanation));
        EXPECT_EQ (o.texts.summary, juce::String (e.summary));
        EXPECT_EQ (r.hasResonance ? bandOf (r.resonanceHz) : -1, e.resonanceBand);
        if (e.resonanceBand >= 0)
        {
            // The resonance cut's gain is checked only for cases that expect one.
            EXPECT_NEAR (r.resonanceGainDb, e.resonanceGainDb, 0.05f);
        }

        const float levels[][2] = {
            { r.fullDb, e.fullDb }, { r.subDb, e.subDb }, { r.mudDb, e.mudDb }, { r.midRefDb, e.midRefDb }
        };
        for (const auto& [got, want] : levels)
        {
            EXPECT_NEAR (got, want, levelToleranceDb);
            worstLevel = std::max (worstLevel, std::abs (got - want));
        }

        const float suggestions[][2] = { { r.suggestion.mud, e.mud },
                                         { r.suggestion.tightness, e.tightness },
                                         { r.suggestion.focus, e.focus },
                                         { r.suggestion.mix, e.mix } };
        for (const auto& [got, want] : suggestions)
        {
            // Relative error for a non-zero expectation, and the plain magnitude when zero is
            // expected. For example, an expected 100 and a result of 100.1 give 0.001, which
            // passes; an expected 0 allows at most ±0.002.
            const float relative = std::equal_to<float>() (want, 0.0f) ? std::abs (got) : std::abs (got - want) / std::abs (want);
            EXPECT_LE (relative, suggestionTolerance) << got << " vs " << want;
            worstSuggestion = std::max (worstSuggestion, relative);
        }
    }
    std::printf ("worst level difference %.5f dB, worst suggestion difference %.4f %%\n", worstLevel,
                 100.0f * worstSuggestion);
}

namespace
{
const std::vector<Case>& cases()
{
    using D = Diagnosis;
    using C = Confidence;
    using T = TargetMode;
    // Built once on first use. In each Reference, readyBlocks × 512 / rate is the audio needed;
    // for example, 188 blocks at 48 kHz is about 2.0 s, and 750 is about 8.0 s.
    static const std::vector<Case>
        table {
            { "silence",
              48000.0,
              T::MixBus,
              [] (double) -> Source { return [] { return 0.0f; }; },
              { 750, -100.00000f, -100.00000f, -100.00000f, -100.00000f, 0.00000f, 0.00000f, 50.00000f, 100.00000f,
                D::NoSignal, C::Low, -1, 0.00000f, "Nothing to measure - no suggestion",
                "The input is silent or below -60 dBFS, too quiet for its low end to be measured. Nothing is suggested." } },
            { "sub sine in band 9",
              48000.0,
              T::MixBus,
              sine (LowEndCapture::narrowBandHz (9), 0.5),
              { 188, -9.03135f, -9.72870f, -28.52164f, -45.48142f, 8.40777f, 66.32321f, 54.12831f, 100.00000f,
                D::StrongSub, C::High, 9, -4.54674f, "-1.3 dB at 250 Hz Q 2.4  +  -9.9 dB shelf at 49.0 Hz  +  -4.5 dB cut at 49.0 Hz Q 1.8  +  mix 100.0 %",
                "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom. Low-mid energy is low. The source has little warmth or body in this range. The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source. Sub control is recommended to improve headroom and punch." } },
            { "250 Hz sine in pink noise",
              48000.0,
              T::MixBus,
              mix ({ sine (250.0, 0.3), pink (0.15, 11) }),
              { 188, -13.08268f, -25.36261f, -14.95422f, -22.05344f, 60.25692f, 35.39452f, 82.19269f, 100.00000f,
                D::MudBuildup, C::High, -1, 0.00000f, "-9.0 dB at 250 Hz Q 3.4  +  -5.3 dB shelf at 80.0 Hz  +  mix 100.0 %",
                "Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end. Low-mid correction is recommended to improve clarity." } },
            { "60 + 240 Hz",
              48000.0,
              T::Bass,
              mix ({ sine (60.0, 0.35), sine (240.0, 0.35) }),
              { 188, -9.11742f, -12.38154f, -13.46957f, -21.55375f, 59.66613f, 47.75665f, 73.47178f, 100.00000f,
                D::MudAndSub, C::High, 11, -4.49903f,
                "-8.9 dB at 250 Hz Q 3.1  +  -7.2 dB shelf at 59.8 Hz  +  -4.5 dB cut at 59.8 Hz Q 1.7  +  mix 100.0 %",
                "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the bass. Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end. Both the sub and low-mid regions would benefit from correction to restore clarity and control." } },
            { "pink noise",
              48000.0,
              T::MixBus,
              pink (0.25, 3),
              { 750, -19.33920f, -27.57544f, -29.31152f, -30.18936f, 4.00000f, 15.00000f, 35.00000f, 75.00000f,
                D::Balanced, C::Medium, -1, 0.00000f, "Light processing: -0.6 dB at 250 Hz Q 1.7  +  -2.3 dB shelf at 80.0 Hz  +  mix 75.0 %",
                "A slight low-mid accumulation is present, though it is not severe. Overall, the low-end of the mix appears well balanced." } },
            { "white noise",
              48000.0,
              T::Kick,
              white (0.3, 5),
              { 750, -15.23749f,
                -39.25086f, -35.51098f, -32.39826f, 0.00000f, 11.00000f, 33.00000f, 25.00000f, D::Thin, C::Medium, -1, 0.00000f, "Low-end content is minimal - heavy processing not recommended", "Sub energy below 120 Hz is minimal. Low-mid energy is low. The source has little warmth or body in this range. The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source. The low-end content is minimal. Applying heavy processing is not recommended." } },
            { "mono bass line, 44.1 kHz",
              44100.0,
              T::Bass,
              bassLine (0.4),
              { 173, -14.06176f, -15.85161f, -23.03417f, -30.98539f, 18.92483f, 55.88234f, 52.76268f, 100.00000f,
                D::StrongSub, C::High, -1, 0.00000f, "-2.8 dB at 250 Hz Q 2.3  +  -8.4 dB shelf at 80.0 Hz  +  mix 100.0 %",
                "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom. A slight low-mid accumulation is present, though it is not severe. Sub control is recommended to improve headroom and punch." } },
            { "quiet sub and pink noise just above -30 dB",
              48000.0,
              T::MixBus,
              mix ({ sine (55.0, 0.035), pink (0.03, 6) }),
              { 750, -31.06882f, -32.47442f, -45.48204f, -48.43485f, 12.46942f, 65.12804f, 53.24300f, 100.00000f,
                D::StrongSub, C::Medium, 10, -4.46238f, "-1.9 dB at 250 Hz Q 2.4  +  -9.8 dB shelf at 54.1 Hz  +  -4.5 dB cut at 54.1 Hz Q 1.7  +  mix 100.0 %",
                "Signal level is relatively low. Consider analysing a louder section for best results. Likely strong sub energy below 120 Hz is carrying more energy than the rest of the low end, which can reduce headroom. Likely sub control is recommended to improve headroom and punch." } },
            { "quiet sub and pink noise just below -30 dB",
              48000.0,
              T::MixBus,
              mix ({ sine (55.0, 0.022), pink (0.02, 6) }),
              { 750, -34.98613f, -36.48266f, -49.19314f, -51.96412f, 12.63439f, 64.97460f, 53.12933f, 100.00000f,
                D::StrongSub, C::Medium, 10, -4.45247f, "-1.9 dB at 250 Hz Q 2.4  +  -9.7 dB shelf at 54.1 Hz  +  -4.5 dB cut at 54.1 Hz Q 1.7  +  mix 100.0 %",
                "Signal level is relatively low. Consider analysing a louder section for best results. Likely strong sub energy below 120 Hz is carrying more energy than the rest of the low end, which can reduce headroom. Likely sub control is recommended to improve headroom and punch." } },
            { "resonant sub peak over pink noise",
              48000.0,
              T::MixBus,
              mix ({ pink (0.2, 7), sine (LowEndCapture::narrowBandHz (13), 0.05) }),
              { 188, -21.03542f, -27.06308f, -30.92834f, -32.04294f, 16.08566f, 57.32832f, 47.46542f, 100.00000f,
                D::StrongSub, C::High, 13, -3.50197f, "-2.4 dB at 250 Hz Q 2.2  +  -8.6 dB shelf at 73.0 Hz  +  -3.5 dB cut at 73.0 Hz Q 1.4  +  mix 100.0 %",
                "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the mix. A slight low-mid accumulation is present, though it is not severe. Sub control is recommended to improve headroom and punch." } },
            { "resonant sub peak over pink noise, 192 kHz",
              192000.0,
              T::DrumBus,
              mix ({ pink (0.2, 8), sine (LowEndCapture::narrowBandHz (4), 0.06) }),
              { 750, -20.56274f,
                -27.37083f, -31.61814f, -32.17595f, 17.99737f, 70.94770f, 46.48988f, 100.00000f, D::StrongSub, C::High, 4, -3.80829f, "-2.7 dB at 250 Hz Q 2.1  +  -10.6 dB shelf at 40.0 Hz  +  -3.8 dB cut at 29.8 Hz Q 1.5  +  mix 100.0 %", "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the drum bus. Sub control is recommended to improve headroom and punch." } },
            { "kick-like bursts, 22.05 kHz",
              22050.0,
              T::Kick,
              kicks (0.6),
              { 87, -15.25738f, -16.04464f, -28.50453f, -44.09535f, 16.75284f, 97.05153f, 59.41751f, 100.00000f,
                D::StrongSub, C::High, -1, 0.00000f, "-2.5 dB at 250 Hz Q 2.6  +  -14.6 dB shelf at 80.0 Hz  +  mix 100.0 %",
                "The sub region below 120 Hz is carrying significantly more energy than the rest of the low end, which can reduce headroom. The mid-range reference band (400-800 Hz) is very quiet, suggesting a heavily filtered or bass-heavy source. Sub control is recommended to improve headroom and punch." } },
            { "sub and low-mid sines",
              48000.0,
              T::MixBus,
              mix ({ sine (LowEndCapture::narrowBandHz (6), 0.35), sine (250.0, 0.35) }),
              { 188, -9.11681f, -13.53038f, -13.64683f, -20.95517f, 52.75197f, 53.37965f, 73.20497f, 100.00000f,
                D::MudAndSub, C::High, 6, -4.51362f,
                "-7.9 dB at 250 Hz Q 3.1  +  -8.0 dB shelf at 40.0 Hz  +  -4.5 dB cut at 36.3 Hz Q 1.7  +  mix 100.0 %",
                "Elevated sub energy relative to the rest of the low end (30-120 Hz). This could affect punch and headroom in the mix. Low-mid energy around 150-350 Hz is high relative to the rest of the mix. This range is commonly associated with reduced clarity and a heavier-sounding low end. Both the sub and low-mid regions would benefit from correction to restore clarity and control." } },
            { "balanced four tones",
              48000.0,
              T::MixBus,
              mix ({ sine (60.0, 0.1), sine (250.0, 0.1), sine (600.0, 0.2), sine (2000.0, 0.3) }),
              { 188, -11.24915f, -23.26988f, -22.41307f, -18.40484f, 4.00000f, 15.00000f, 35.00000f, 75.00000f,
                D::Balanced, C::High, -1, 0.00000f, "Light processing: -0.6 dB at 250 Hz Q 1.7  +  -2.3 dB shelf at 80.0 Hz  +  mix 75.0 %",
                "Overall, the low-end of the mix appears well balanced." } },
        };
    return table;
}
} // namespace
