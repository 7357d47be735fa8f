/*
 * Checks the analysis decision chain on fixed numbers. Band levels in dB become 0..1 norms against
 * the full level, and those norms with the target mode pick a diagnosis. Capture length, level and
 * spread then set a confidence, and diagnosis, mode, norms and severity give the suggested knob
 * settings. Further tables pin the narrow-band resonance search and its copy into an
 * AnalysisResult, the narrow-band centre frequencies, and how agreement across song windows lowers
 * confidence and adds a variation note. Most cases sit exactly on a threshold and a hair past it,
 * so each table also fixes whether a comparison is strict.
 */
#include "analysis/Diagnosis.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace Velmora;

namespace
{
// Capture length in samples that counts as complete; cases pass counts just below, at and above it
// to reach the short-capture rule.
constexpr int minCapture = 96000;

// Checks all four suggested knob values with gtest's float equality, which allows a few units in
// the last place, so figures such as 58.4 need not be exact in binary.
void expectSuggested (const AnalysisResult& r, const ShapingParameters& expected)
{
    EXPECT_FLOAT_EQ (r.suggestion.mud, expected.mud);
    EXPECT_FLOAT_EQ (r.suggestion.tightness, expected.tightness);
    EXPECT_FLOAT_EQ (r.suggestion.focus, expected.focus);
    EXPECT_FLOAT_EQ (r.suggestion.mix, expected.mix);
}
} // namespace

// Full -14 dB with sub -16.5, low-mid -15 and mid -30 dB: being 2.5, 1 and 16 dB under full gives
// norms 1 - 2.5/20 = 0.875, 0.95 and 0.2. Sub and mud both pass the mix-bus thresholds of 0.6 and
// 0.58, so the verdict is MudAndSub. A count one over the minimum, a loud level and a wide spread
// give High.
TEST (AnalysisDecision, WorkedMixBusExampleIsMudAndSubWithHighConfidence)
{
    auto r =
        diagnoseLevels (levelsFromDb (-14.0f, -16.5f, -15.0f, -30.0f), minCapture + 1, minCapture, TargetMode::MixBus);
    auto texts = wordResult (r);

    EXPECT_FLOAT_EQ (r.subNorm, 0.875f);
    EXPECT_FLOAT_EQ (r.mudNorm, 0.95f);
    EXPECT_FLOAT_EQ (r.midRefNorm, 0.2f);
    EXPECT_NEAR (r.severity, 0.843f, 0.0005f);
    EXPECT_EQ (r.confidence, Confidence::High);
    EXPECT_EQ (r.diagnosis, Diagnosis::MudAndSub);
    expectSuggested (r, { .mud = 58.4f, .tightness = 56.25f, .focus = 78.5f, .mix = 100.0f });
    EXPECT_EQ (texts.title, "Mud and sub both elevated");
    EXPECT_EQ (texts.confidenceText, "High confidence");
    // Only four band levels go in, with no narrow bands to search, so no resonance can be reported
    // here.
    EXPECT_FALSE (r.hasResonance);
}

// Sub norm 1 and mud norm 0 give StrongSub under the kick thresholds. Severity lands on 0.45,
// below 0.5, so the kick tightness cap still holds; the suggestion table shows it lifting at
// exactly 0.5.
TEST (AnalysisDecision, KickExampleIsHeldToTheSeverityCap)
{
    // sub as loud as the full signal, low-mid and mid 30 dB down: norms 1, 0, 0.
    const auto r =
        diagnoseLevels (levelsFromDb (-10.0f, -10.0f, -40.0f, -40.0f), minCapture, minCapture, TargetMode::Kick);

    EXPECT_EQ (r.diagnosis, Diagnosis::StrongSub);
    EXPECT_FLOAT_EQ (r.severity, 0.45f);
    // Tightness raw 90 x 1.1 = 99, cap 75.
    expectSuggested (r, { .mud = 10.0f, .tightness = 75.0f, .focus = 60.5f, .mix = 100.0f });
}

// The measuring floor is -60 dB. A full level at or below it, or NaN, becomes NoSignal with no
// suggestion, while -59.99 dB is diagnosed as usual. Every band moves with the full level, so the
// level alone decides.
TEST (AnalysisDecision, NothingAtOrBelowTheMeasuringFloorIsDiagnosedOrSuggested)
{
    struct Case
    {
        const char* name;
        float fullDb;
        bool noSignal;
    };
    // Each case gives a label, the full level in dB and whether NoSignal is expected.
    const Case cases[] = {
        { "silence", -100.0f, true },
        { "not a number", std::nanf (""), true },
        { "at the floor", -60.0f, true },
        { "a hair above the floor", -59.99f, false },
        { "quiet but measured", -55.0f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A band balance that would otherwise be a sub-heavy diagnosis with a cut to suggest.
        auto r = diagnoseLevels (levelsFromDb (c.fullDb, c.fullDb, c.fullDb - 30.0f, c.fullDb - 30.0f), 8 * 48000,
                                 2 * 48000, TargetMode::MixBus);
        // Forced valid so the wording and hasSuggestion see a completed result, leaving the level
        // as the only thing that can rule out a suggestion.
        r.valid = true;
        auto texts = wordResult (r);

        EXPECT_EQ (r.diagnosis == Diagnosis::NoSignal, c.noSignal);
        EXPECT_EQ (hasSuggestion (r), ! c.noSignal);
        // 8 × 48000 samples clears the 2 × 48000 minimum, so Low here comes from level alone:
        // every case is at or below -50 dB, where computeConfidence gives Low.
        EXPECT_EQ (r.confidence, Confidence::Low);
        if (! c.noSignal)
            continue;

        EXPECT_EQ (texts.title, "No signal");
        EXPECT_EQ (texts.confidenceText, "Low confidence - signal too quiet");
        // The knobs' defaults and no resonance cut: applying it would change nothing.
        const auto s = suggestedSettings (r);
        EXPECT_EQ (s.mud, 0.0f);
        EXPECT_EQ (s.tightness, 0.0f);
        EXPECT_EQ (s.focus, 50.0f);
        EXPECT_EQ (s.mix, 100.0f);
        EXPECT_FALSE (mapping::cuts (s.correction));
        // Checked in any letter case, so no wording of the explanation may recommend anything for
        // silence.
        EXPECT_FALSE (buildExplanation (r, TargetMode::MixBus).containsIgnoreCase ("recommended"));
    }
}

// rmsToDb is 20·log10(rms) floored at -100 dB. 0.5 gives -6.0206 and 2e-5 gives -93.98, while 1e-8
// would be -160 and so reads -100, as 0 and NaN do.
TEST (AnalysisDecision, LevelsFromRmsFollowTheSilenceAndFloorRules)
{
    // Silence reads at the floor, never louder than a faint signal.
    EXPECT_EQ (rmsToDb (0.0f), -100.0f);
    EXPECT_EQ (rmsToDb (1.0e-8f), -100.0f);
    EXPECT_EQ (rmsToDb (std::nanf ("")), -100.0f);
    EXPECT_LE (rmsToDb (0.0f), rmsToDb (2.0e-5f));
    EXPECT_NEAR (rmsToDb (2.0e-5f), -93.98f, 0.01f);
    EXPECT_FLOAT_EQ (rmsToDb (0.5f), -6.0206f);

    // A band 20 dB or more below the full level scores 0, as loud scores 1.
    const auto l = levelsFromDb (-10.0f, -30.0f, -10.0f, -20.0f);
    EXPECT_EQ (l.subNorm, 0.0f);
    EXPECT_EQ (l.mudNorm, 1.0f);
    EXPECT_FLOAT_EQ (l.midRefNorm, 0.5f);
    EXPECT_FLOAT_EQ (l.spread, 1.0f);
}

struct DiagnoseCase
{
    const char* name;
    float subNorm, mudNorm;
    TargetMode mode;
    Diagnosis expected;
};

TEST (AnalysisDecision, DiagnosisThresholdsAreStrictAndThinOverrides)
{
    const DiagnoseCase cases[] = {
        { "mix sub at threshold", 0.60f, 0.3f, TargetMode::MixBus, Diagnosis::Balanced },
        { "mix sub above threshold", 0.6001f, 0.3f, TargetMode::MixBus, Diagnosis::StrongSub },
        { "mix mud at threshold", 0.3f, 0.58f, TargetMode::MixBus, Diagnosis::Balanced },
        { "mix mud above threshold", 0.3f, 0.5801f, TargetMode::MixBus, Diagnosis::MudBuildup },
        { "mix both above", 0.61f, 0.59f, TargetMode::MixBus, Diagnosis::MudAndSub },
        { "bass at both thresholds", 0.75f, 0.60f, TargetMode::Bass, Diagnosis::Balanced },
        { "bass both above", 0.7501f, 0.6001f, TargetMode::Bass, Diagnosis::MudAndSub },
        { "bass sub that is high for the mix bus", 0.7f, 0.3f, TargetMode::Bass, Diagnosis::Balanced },
        { "kick at both thresholds", 0.70f, 0.52f, TargetMode::Kick, Diagnosis::Balanced },
        { "kick mud above", 0.3f, 0.5201f, TargetMode::Kick, Diagnosis::MudBuildup },
        { "drums at both thresholds", 0.62f, 0.55f, TargetMode::DrumBus, Diagnosis::Balanced },
        { "drums sub above", 0.6201f, 0.0f, TargetMode::DrumBus, Diagnosis::StrongSub },
        { "thin", 0.19f, 0.19f, TargetMode::MixBus, Diagnosis::Thin },
        { "silence is thin", 0.0f, 0.0f, TargetMode::Kick, Diagnosis::Thin },
        { "mud at 0.2 is not thin", 0.19f, 0.2f, TargetMode::MixBus, Diagnosis::Balanced },
        { "sub at 0.2 is not thin", 0.2f, 0.19f, TargetMode::MixBus, Diagnosis::Balanced },
        { "out-of-range target reads as mix bus", 0.6001f, 0.3f, static_cast<TargetMode> (7), Diagnosis::StrongSub },
    };

    for (const auto& c : cases)
        EXPECT_EQ (diagnose (c.subNorm, c.mudNorm, c.mode), c.expected) << c.name;
}

struct ConfidenceCase
{
    const char* name;
    int count, minCapture;
    float fullDb, spread;
    Confidence expected;
};

// A count below minCapture gives Low. Otherwise a full level at or below -50 dB gives Low, at or
// below -30 dB Medium, and a spread at or below 0.2 Medium; anything else is High. A minimum of 0
// or 1 makes 600 samples complete, but an empty capture stays Low even with no minimum.
TEST (AnalysisDecision, ConfidenceRules)
{
    const ConfidenceCase cases[] = {
        { "short capture", minCapture - 1, minCapture, -10.0f, 0.9f, Confidence::Low },
        { "full capture, loud, clear", minCapture, minCapture, -10.0f, 0.9f, Confidence::High },
        { "at -30 dB", minCapture, minCapture, -30.0f, 0.9f, Confidence::Medium },
        { "just above -30 dB", minCapture, minCapture, -29.99f, 0.9f, Confidence::High },
        { "at -50 dB", minCapture, minCapture, -50.0f, 0.9f, Confidence::Low },
        { "just above -50 dB", minCapture, minCapture, -49.99f, 0.9f, Confidence::Medium },
        { "spread at 0.2", minCapture, minCapture, -10.0f, 0.2f, Confidence::Medium },
        { "spread above 0.2", minCapture, minCapture, -10.0f, 0.2001f, Confidence::High },
        { "no minimum: any capture is complete", 600, 0, -10.0f, 0.9f, Confidence::High },
        { "minimum of one", 600, 1, -10.0f, 0.9f, Confidence::High },
        { "empty capture without a minimum", 0, 0, -10.0f, 0.9f, Confidence::Low },
    };

    for (const auto& c : cases)
        EXPECT_EQ (computeConfidence (c.count, c.minCapture, c.fullDb, c.spread), c.expected) << c.name;
}

// A Low result names one cause. A short capture is named unless the level is also at or below -50
// dB, where "signal too quiet" wins. The short -40 dB case would be Medium at full length, yet
// being short still makes it Low.
TEST (AnalysisDecision, LowConfidenceLabelNamesItsCause)
{
    const struct
    {
        const char* name;
        float fullDb;
        int count;
        Confidence confidence;
        const char* label;
    } cases[] = {
        { "loud but short", -14.0f, minCapture - 1, Confidence::Low, "Low confidence - short capture" },
        { "half-way through a loud capture", -14.0f, minCapture / 2, Confidence::Low,
          "Low confidence - short capture" },
        { "short, quiet enough only for medium", -40.0f, minCapture - 1, Confidence::Low,
          "Low confidence - short capture" },
        { "short and just above -50 dB", -49.99f, minCapture - 1, Confidence::Low, "Low confidence - short capture" },
        { "short and at -50 dB: quiet wins", -50.0f, minCapture - 1, Confidence::Low,
          "Low confidence - signal too quiet" },
        { "short and very quiet", -58.0f, 600, Confidence::Low, "Low confidence - signal too quiet" },
        { "full length, too quiet", -55.0f, minCapture, Confidence::Low, "Low confidence - signal too quiet" },
        { "full length, quiet", -40.0f, minCapture, Confidence::Medium, "Medium confidence" },
        { "full length, loud", -14.0f, minCapture, Confidence::High, "High confidence" },
    };

    for (const auto& c : cases)
    {
        // Bands keep their distance to the full level, so only level and length vary.
        auto r = diagnoseLevels (levelsFromDb (c.fullDb, c.fullDb - 2.5f, c.fullDb - 1.0f, c.fullDb - 16.0f), c.count,
                                 minCapture, TargetMode::MixBus);
        auto texts = wordResult (r);
        EXPECT_EQ (r.confidence, c.confidence) << c.name;
        EXPECT_EQ (texts.confidenceText, juce::String (c.label)) << c.name;
    }
}

// Expected values run tightness first, then mud, focus and mix, which is not the order
// ShapingParameters uses elsewhere in these tests.
struct SuggestionCase
{
    const char* name;
    Diagnosis diagnosis;
    TargetMode mode;
    float subNorm, mudNorm, severity;
    float tightness, mud, focus, mix;
};

// suggestSettings takes the diagnosis directly, so norms and severity can be chosen apart from
// what would produce them. The kick's tightness of 99 is held at 75 until severity reaches 0.5,
// just as the mud caps below work by severity.
TEST (AnalysisDecision, SuggestionsFollowTargetFactorsAndCaps)
{
    const SuggestionCase cases[] = {
        { "balanced mix bus", Diagnosis::Balanced, TargetMode::MixBus, 0.5f, 0.5f, 0.5f, 15.0f, 4.0f, 35.0f, 75.0f },
        { "thin mix bus", Diagnosis::Thin, TargetMode::MixBus, 0.0f, 0.0f, 0.0f, 7.5f, 0.0f, 30.0f, 25.0f },
        { "thin kick", Diagnosis::Thin, TargetMode::Kick, 0.0f, 0.0f, 0.0f, 11.0f, 0.0f, 33.0f, 25.0f },
        // mud raw 80 x 0.8 = 64: held to 55 below severity 0.25, to 75 below 0.5, free from 0.5.
        { "cap 55", Diagnosis::MudBuildup, TargetMode::MixBus, 0.0f, 1.0f, 0.2499f, 37.5f, 55.0f, 85.0f, 100.0f },
        { "cap 75 from 0.25", Diagnosis::MudBuildup, TargetMode::MixBus, 0.0f, 1.0f, 0.25f, 37.5f, 64.0f, 85.0f,
          100.0f },
        { "kick sub capped at 75", Diagnosis::StrongSub, TargetMode::Kick, 1.0f, 0.0f, 0.4999f, 75.0f, 10.0f, 60.5f,
          100.0f },
        { "kick sub free from 0.5", Diagnosis::StrongSub, TargetMode::Kick, 1.0f, 0.0f, 0.5f, 99.0f, 10.0f, 60.5f,
          100.0f },
        { "bass mud and sub", Diagnosis::MudAndSub, TargetMode::Bass, 1.0f, 1.0f, 1.0f, 52.0f, 67.5f, 80.0f, 100.0f },
        { "drums strong sub", Diagnosis::StrongSub, TargetMode::DrumBus, 0.8f, 0.4f, 0.6f, 76.95f, 17.1f, 50.0f,
          100.0f },
    };

    for (const auto& c : cases)
    {
        const auto s = suggestSettings (c.diagnosis, c.mode, c.subNorm, c.mudNorm, c.severity);
        EXPECT_FLOAT_EQ (s.tightness, c.tightness) << c.name;
        EXPECT_FLOAT_EQ (s.mud, c.mud) << c.name;
        EXPECT_FLOAT_EQ (s.focus, c.focus) << c.name;
        EXPECT_FLOAT_EQ (s.mix, c.mix) << c.name;
    }
}

namespace
{
using Bands = std::array<float, LowEndCapture::numNarrowBands>;

// Builds a narrow-band spectrum with every band at floorDb, then sets each listed index to its
// level; a later pair for the same index overwrites an earlier one.
Bands bandsWith (float floorDb, std::initializer_list<std::pair<int, float>> levels)
{
    Bands b;
    b.fill (floorDb);
    for (auto [index, db] : levels)
        b[(size_t) index] = db;
    return b;
}
} // namespace

struct ResonanceCase
{
    const char* name;
    Bands bands;
    float subDb, fullDb;
    int peak;
    bool found;
    float gainDb, q;
};

// findResonance takes the loudest narrow band and compares it with the mean of up to three bands
// on each side, only one side at either end; the difference is the prominence. A cut is found only
// when prominence is at least 2 dB and sub is no more than 10 dB under full. The table fits gain =
// -(1.5 + 0.8 × prominence), held at -9 dB, and Q = 0.8 + 0.25 × prominence, held at 3. Prominence
// 5 thus gives -5.5 dB and Q 2.05.
TEST (AnalysisDecision, ResonanceSearch)
{
    // The floor differs from the neighbour level so a window of the wrong width shows.
    const ResonanceCase cases[] = {
        { "band 9 averages 6-8 and 10-12",
          bandsWith (-60.0f, { { 6, -30.0f },
                               { 7, -30.0f },
                               { 8, -30.0f },
                               { 9, -25.0f },
                               { 10, -30.0f },
                               { 11, -30.0f },
                               { 12, -30.0f } }),
          -12.0f, -10.0f, 9, true, -5.5f, 2.05f },
        { "band 0 averages 1-3, prominence 10",
          bandsWith (-60.0f, { { 0, -20.0f }, { 1, -30.0f }, { 2, -30.0f }, { 3, -30.0f } }), -12.0f, -10.0f, 0, true,
          -9.0f, 3.0f },
        { "band 18 averages 15-17, prominence 2",
          bandsWith (-60.0f, { { 18, -20.0f }, { 15, -22.0f }, { 16, -22.0f }, { 17, -22.0f } }), -12.0f, -10.0f, 18,
          true, -3.1f, 1.3f },
        { "prominence just under 2",
          bandsWith (-60.0f, { { 18, -20.01f }, { 15, -22.0f }, { 16, -22.0f }, { 17, -22.0f } }), -12.0f, -10.0f, 18,
          false, 0.0f, 1.4f },
        { "prominence 30 is held to -9 dB and Q 3", bandsWith (-60.0f, { { 5, -30.0f } }), -12.0f, -10.0f, 5, true,
          -9.0f, 3.0f },
        { "tie goes to the lower band", bandsWith (-40.0f, { { 12, -20.0f }, { 4, -20.0f } }), -12.0f, -10.0f, 4, true,
          -9.0f, 3.0f },
        { "sub exactly 10 dB under full passes the gate", bandsWith (-60.0f, { { 5, -30.0f } }), -20.0f, -10.0f, 5,
          true, -9.0f, 3.0f },
        { "sub more than 10 dB under full fails the gate", bandsWith (-60.0f, { { 5, -30.0f } }), -20.01f, -10.0f, 5,
          false, 0.0f, 1.4f },
        { "flat bands", bandsWith (-30.0f, {}), -12.0f, -10.0f, 0, false, 0.0f, 1.4f },
    };

    for (const auto& c : cases)
    {
        const auto f = findResonance (c.bands, c.subDb, c.fullDb);
        // When nothing is found, gain is 0 and Q 1.4, yet band still names the loudest band
        // checked; flat bands report band 0.
        EXPECT_EQ (f.band, c.peak) << c.name;
        EXPECT_EQ (f.found, c.found) << c.name;
        EXPECT_FLOAT_EQ (f.gainDb, c.gainDb) << c.name;
        EXPECT_FLOAT_EQ (f.q, c.q) << c.name;
        EXPECT_EQ (f.hz, c.found ? LowEndCapture::narrowBandHz (c.peak) : 0.0f) << c.name;

        // A default AnalysisResult takes the search result field by field, whether or not a cut
        // was found.
        AnalysisResult r;
        applyResonance (r, f);
        EXPECT_EQ (r.hasResonance, c.found) << c.name;
        EXPECT_EQ (r.resonanceHz, f.hz) << c.name;
        EXPECT_EQ (r.resonanceGainDb, f.gainDb) << c.name;
        EXPECT_EQ (r.resonanceQ, f.q) << c.name;
    }
}

// Centres are spaced geometrically as 20 Hz × 6^(band/18): band 9 is 20 × √6 ≈ 48.99 Hz, band 6 is
// 20 × 6^(1/3) ≈ 36.34 Hz and band 18 is 120 Hz.
TEST (AnalysisDecision, NarrowBandCentres)
{
    EXPECT_NEAR (LowEndCapture::narrowBandHz (0), 20.0f, 1.0e-4f);
    EXPECT_NEAR (LowEndCapture::narrowBandHz (9), 48.99f, 0.01f);
    EXPECT_NEAR (LowEndCapture::narrowBandHz (14), 80.6f, 0.05f);
    EXPECT_NEAR (LowEndCapture::narrowBandHz (18), 120.0f, 1.0e-3f);

    // The end centres must be exactly 20 and 120 as floats, or their strings would show the
    // rounding.
    EXPECT_EQ (juce::String (LowEndCapture::narrowBandHz (0)), "20");
    EXPECT_EQ (juce::String (LowEndCapture::narrowBandHz (6)), "36.3424");
    EXPECT_EQ (juce::String (LowEndCapture::narrowBandHz (18)), "120");
}

//==============================================================================
TEST (SongAgreement, AVerdictMostWindowsDisagreeWithIsLessSureAndSaysHow)
{
    using D = Diagnosis;
    struct Case
    {
        const char* name;
        D verdict;
        std::vector<D> windows;
        Confidence before, after;
        const char* variation; // empty: the verdict stands as it was
    };
    // Only non-silent windows vote, and the verdict stands when more than half of them agree with
    // it. Otherwise confidence drops one step, High to Medium or Medium to Low, and a note lists
    // each diagnosis with its count, most votes first, out of the voting windows. With no voting
    // windows the verdict stands.
    const Case cases[] = {
        { "all agree", D::MudBuildup, { D::MudBuildup, D::MudBuildup, D::MudBuildup }, Confidence::High,
          Confidence::High, "" },
        { "a bare majority", D::Balanced, { D::Balanced, D::Balanced, D::Thin }, Confidence::High, Confidence::High,
          "" },
        { "half is not most", D::Balanced, { D::Balanced, D::MudBuildup }, Confidence::High, Confidence::Medium,
          "varies: balanced in 1, low-mid in 1 of 2 windows" },
        { "a fade-out's silent windows do not vote", D::StrongSub,
          { D::StrongSub, D::StrongSub, D::NoSignal, D::NoSignal, D::NoSignal }, Confidence::High, Confidence::High,
          "" },
        { "silent windows do not vote for the others either", D::StrongSub,
          { D::StrongSub, D::MudBuildup, D::MudBuildup, D::NoSignal }, Confidence::High, Confidence::Medium,
          "varies: low-mid in 2, strong sub in 1 of 3 windows" },
        { "none agree, most votes first", D::MudAndSub,
          { D::StrongSub, D::MudBuildup, D::StrongSub, D::Thin, D::StrongSub }, Confidence::Medium, Confidence::Low,
          "varies: strong sub in 3, low-mid in 1, thin in 1 of 5 windows" },
        { "all silence", D::NoSignal, { D::NoSignal, D::NoSignal }, Confidence::Low, Confidence::Low, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Any valid result serves as a base; its verdict, confidence and validity are then set by
        // hand from each case.
        auto r = diagnoseLevels (levelsFromDb (-14.0f, -16.5f, -15.0f, -30.0f), minCapture, minCapture,
                                 TargetMode::MixBus);
        r.diagnosis = c.verdict;
        r.confidence = c.before;
        r.valid = true;
        auto texts = wordResult (r);
        const auto wordedBefore = texts.confidenceText;
        juce::String explanation = "As measured.";

        // The steps run in order: count windows against the verdict, lower confidence, then word
        // the change. The wording comes after the weighing, and the texts it writes start with the
        // lowered level.
        const auto agreement = tallyAgreement (c.verdict, c.windows);
        weighAgreement (r, agreement);
        wordAgreement (r, texts, explanation, agreement, TargetMode::MixBus);

        EXPECT_EQ (r.confidence, c.after);
        EXPECT_EQ (describeVariation (agreement) == c.variation, juce::String (c.variation).isNotEmpty());
        if (juce::String (c.variation).isEmpty())
        {
            EXPECT_EQ (texts.confidenceText, wordedBefore);
            EXPECT_EQ (explanation, "As measured.");
            continue;
        }
        // The lowered confidence text starts with the new level and ends with " - " followed by
        // the variation note.
        EXPECT_TRUE (texts.confidenceText.endsWith (" - " + juce::String (c.variation))) << texts.confidenceText;
        EXPECT_TRUE (
            texts.confidenceText.startsWith (c.after == Confidence::Low ? "Low confidence" : "Medium confidence"))
            << texts.confidenceText;
        // The explanation ends with the note minus its "varies: " prefix plus " with signal.", for
        // example "low-mid in 2, strong sub in 1 of 3 windows with signal."
        EXPECT_TRUE (explanation.endsWith (juce::String (c.variation).fromFirstOccurrenceOf ("varies: ", false, false)
                                           + " with signal."))
            << explanation;
    }
}
