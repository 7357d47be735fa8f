/*
 * Turns normalised band levels into a verdict and a suggestion. A severity comes from the weighted
 * sub and mud norms, and a confidence from capture length, level and spread. A diagnosis comes
 * from the target's thresholds, and settings are scaled by the target's factors and capped by
 * severity. diagnoseLevels runs these steps in order; the caller adds findResonance through
 * applyResonance. Song analysis tallies the per-window diagnoses so weighAgreement can lower the
 * confidence.
 */
#include "analysis/Diagnosis.h"

#include <algorithm>

namespace Velmora
{
TargetTable targetTable (TargetMode mode) noexcept
{
    switch (mode)
    {
        case TargetMode::Bass: return { 0.75f, 0.60f, 0.65f, 0.9f, 1.0f };
        case TargetMode::Kick: return { 0.70f, 0.52f, 1.1f, 1.0f, 1.1f };
        case TargetMode::DrumBus: return { 0.62f, 0.55f, 0.95f, 0.95f, 1.0f };
        case TargetMode::MixBus: break;
    }
    // MixBus and any value outside the enumeration fall through to this row.
    return { 0.60f, 0.58f, 0.75f, 0.8f, 1.0f };
}

float computeSeverity (float subNorm, float mudNorm, float midRefNorm) noexcept
{
    // The mid reference weight lowers severity: sub, mud and midRef norms all at 1 give 1 × 0.6 =
    // 0.6, while midRef 0 gives 1.
    return juce::jlimit (0.0f, 1.0f, (0.45f * subNorm + 0.55f * mudNorm) * (1.0f - 0.4f * midRefNorm));
}

namespace
{
bool isShortCapture (int count, int minCaptureSamples) noexcept
{
    // With a minimum under 2 the divisor is 1, so only a count under 1 is short.
    const float d = minCaptureSamples >= 2 ? (float) minCaptureSamples : 1.0f;
    return std::min (1.0f, (float) count / d) < 1.0f;
}

// Written so that a level that is not a number reads as too quiet.
bool isTooQuiet (float fullDb) noexcept
{
    return ! (fullDb > -50.0f);
}
} // namespace

Confidence computeConfidence (int count, int minCaptureSamples, float fullDb, float spread) noexcept
{
    if (isShortCapture (count, minCaptureSamples))
        return Confidence::Low;
    // Between -50 and -30 dB a full-length capture is at most medium; at or below -50 dB, or NaN,
    // it is low.
    if (fullDb <= -30.0f)
        return isTooQuiet (fullDb) ? Confidence::Low : Confidence::Medium;
    if (spread > 0.2f)
        return Confidence::High;
    return Confidence::Medium;
}

LowConfidenceCause lowConfidenceCause (int count, int minCaptureSamples, float fullDb) noexcept
{
    return isShortCapture (count, minCaptureSamples) && ! isTooQuiet (fullDb) ? LowConfidenceCause::ShortCapture
                                                                              : LowConfidenceCause::QuietSignal;
}

Diagnosis diagnose (float subNorm, float mudNorm, TargetMode mode) noexcept
{
    // Both norms under 0.2 read as thin before any target threshold is consulted.
    if (subNorm < 0.2f && mudNorm < 0.2f)
        return Diagnosis::Thin;

    const auto t = targetTable (mode);
    const bool subHigh = subNorm > t.subThreshold;
    const bool mudHigh = mudNorm > t.mudThreshold;

    if (subHigh && mudHigh)
        return Diagnosis::MudAndSub;
    if (subHigh)
        return Diagnosis::StrongSub;
    if (mudHigh)
        return Diagnosis::MudBuildup;
    return Diagnosis::Balanced;
}

bool wantsResonanceSearch (Diagnosis d) noexcept
{
    return d == Diagnosis::StrongSub || d == Diagnosis::MudAndSub;
}

ShapingParameters suggestSettings (Diagnosis d, TargetMode mode, float subNorm, float mudNorm, float severity) noexcept
{
    // Nothing measured, nothing to change: the knobs' neutral settings.
    if (d == Diagnosis::NoSignal)
        return neutralShaping;

    const float s = subNorm, m = mudNorm;
    ShapingParameters raw;

    switch (d)
    {
        case Diagnosis::MudBuildup: raw = { 30.0f + 50.0f * m, 20.0f + 30.0f * m, 55.0f + 30.0f * m, 100.0f }; break;
        case Diagnosis::StrongSub: raw = { 10.0f + 20.0f * m, 45.0f + 45.0f * s, 30.0f + 25.0f * s, 100.0f }; break;
        case Diagnosis::MudAndSub: raw = { 35.0f + 40.0f * m, 40.0f + 40.0f * s, 50.0f + 30.0f * m, 100.0f }; break;
        case Diagnosis::Thin: raw = { 0.0f, 10.0f, 30.0f, 25.0f }; break;
        case Diagnosis::Balanced:
        case Diagnosis::None:
        case Diagnosis::NoSignal: raw = { 5.0f, 20.0f, 35.0f, 75.0f }; break;
    }

    const auto t = targetTable (mode);
    // Severity caps tightness and mud at 55 under 0.25 and at 75 under 0.5. E.g. MudBuildup with
    // mud norm 1 asks for 80 tightness, and the mix-bus factor 0.75 makes that 60. At severity 0.2
    // it is cut to 55.
    const float cap = severity < 0.25f ? 55.0f : (severity < 0.5f ? 75.0f : 100.0f);

    ShapingParameters out;
    out.tightness = juce::jlimit (0.0f, cap, raw.tightness * t.tightnessFactor);
    out.mud = juce::jlimit (0.0f, cap, raw.mud * t.mudFactor);
    // Focus is capped only at 100, and mix passes through unscaled.
    out.focus = juce::jlimit (0.0f, 100.0f, raw.focus * t.focusFactor);
    out.mix = raw.mix;
    return out;
}

ResonanceFinding findResonance (const std::array<float, LowEndCapture::numNarrowBands>& bandDb, float subDb,
                                float fullDb) noexcept
{
    constexpr int last = LowEndCapture::numNarrowBands - 1;

    int peak = 0;
    for (int i = 1; i <= last; ++i)
        if (bandDb[(size_t) i] > bandDb[(size_t) peak])
            peak = i;

    const float peakDb = bandDb[(size_t) peak];
    const float peakHz = LowEndCapture::narrowBandHz (peak);

    float neighbourSum = 0.0f;
    int neighbours = 0;
    // Up to three bands on each side are taken, clipped at the array ends, so a peak near an end
    // has fewer neighbours than an interior one.
    for (int j = std::max (peak - 3, 0); j <= std::min (peak + 3, last); ++j)
    {
        if (j == peak)
            continue;
        neighbourSum += bandDb[(size_t) j];
        ++neighbours;
    }

    const float prominence = peakDb - neighbourSum / (float) neighbours;

    ResonanceFinding f;
    f.band = peak;
    // A cut needs the sub band within 10 dB of full and a peak standing 2 dB above its neighbours'
    // mean. A prominence of 5 dB gives gain -(4 + 1.5) = -5.5 dB and Q 1.25 + 0.8 = 2.05.
    if (subDb >= fullDb - 10.0f && prominence >= 2.0f && peakHz > 0.0f)
    {
        f.found = true;
        f.hz = peakHz;
        f.gainDb = -juce::jlimit (2.0f, 9.0f, 0.8f * prominence + 1.5f);
        f.q = juce::jlimit (0.8f, 3.0f, 0.25f * prominence + 0.8f);
    }
    return f;
}

AnalysisResult diagnoseLevels (const BandLevels& levels, int count, int minCaptureSamples, TargetMode mode)
{
    AnalysisResult r;
    static_cast<BandLevels&> (r) = levels;

    r.severity = computeSeverity (r.subNorm, r.mudNorm, r.midRefNorm);
    r.confidence = computeConfidence (count, minCaptureSamples, r.fullDb, r.spread);
    r.lowConfidenceCause = lowConfidenceCause (count, minCaptureSamples, r.fullDb);
    r.diagnosis = diagnose (r.subNorm, r.mudNorm, mode);
    // No signal overrides the diagnosis computed above, so suggestSettings returns neutral shaping
    // for it.
    if (isNoSignal (r.fullDb))
    {
        r.diagnosis = Diagnosis::NoSignal;
        r.confidence = Confidence::Low;
        r.lowConfidenceCause = LowConfidenceCause::QuietSignal;
    }

    r.suggestion = suggestSettings (r.diagnosis, mode, r.subNorm, r.mudNorm, r.severity);

    return r;
}

void applyResonance (AnalysisResult& r, const ResonanceFinding& finding) noexcept
{
    if (! finding.found)
        return;

    r.resonanceHz = finding.hz;
    r.resonanceGainDb = finding.gainDb;
    r.resonanceQ = finding.q;
    r.hasResonance = true;
}

WindowAgreement tallyAgreement (Diagnosis verdict, const std::vector<Diagnosis>& windows) noexcept
{
    WindowAgreement a;
    for (const auto d : windows)
    {
        const int i = (int) d;
        // None, NoSignal and values outside the enumeration are skipped, so they neither vote nor
        // index into counts.
        if (d == Diagnosis::NoSignal || d == Diagnosis::None || i < 0 || i > (int) lastDiagnosis)
            continue;
        ++a.withSignal;
        ++a.counts[(size_t) i];
        if (d == verdict)
            ++a.agreeing;
    }
    return a;
}

void weighAgreement (AnalysisResult& verdict, const WindowAgreement& agreement) noexcept
{
    // Low confidence stays low and keeps its cause; only a fall from medium names Varies.
    if (agreement.majority())
        return;
    if (verdict.confidence == Confidence::High)
        verdict.confidence = Confidence::Medium;
    else if (verdict.confidence == Confidence::Medium)
    {
        verdict.confidence = Confidence::Low;
        verdict.lowConfidenceCause = LowConfidenceCause::Varies;
    }
}
} // namespace Velmora
