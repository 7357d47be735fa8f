#pragma once

#include "analysis/LowEndCapture.h"

#include <array>
#include <vector>

namespace Velmora
{
/** Per-target thresholds for the diagnosis and factors for the suggestions. */
struct TargetTable
{
    float subThreshold, mudThreshold;
    float tightnessFactor, mudFactor, focusFactor;
};

/** The row of a target; values outside the enumeration read as the mix bus. */
TargetTable targetTable (TargetMode mode) noexcept;

float computeSeverity (float subNorm, float mudNorm, float midRefNorm) noexcept;

/** count: samples the analysis covered; minCaptureSamples: what a full-length analysis needs. */
Confidence computeConfidence (int count, int minCaptureSamples, float fullDb, float spread) noexcept;

/** Why a low confidence is low: a capture shorter than minCaptureSamples, or quiet material.
    Quiet material would be low on a capture of any length, so when both hold it is the cause. */
LowConfidenceCause lowConfidenceCause (int count, int minCaptureSamples, float fullDb) noexcept;

Diagnosis diagnose (float subNorm, float mudNorm, TargetMode mode) noexcept;

/** Only the sub diagnoses look for a resonant peak. */
bool wantsResonanceSearch (Diagnosis d) noexcept;

/** The four settings for a diagnosis; the resonance cut is left to the caller. */
ShapingParameters suggestSettings (Diagnosis d, TargetMode mode, float subNorm, float mudNorm, float severity) noexcept;

struct ResonanceFinding
{
    bool found = false;
    int band = -1;
    float hz = 0.0f, gainDb = 0.0f, q = 1.4f;
};

/** Picks the loudest narrow band (the lower one on a tie) and proposes a cut when it
    stands out from its neighbours and the sub band carries real weight. */
ResonanceFinding findResonance (const std::array<float, LowEndCapture::numNarrowBands>& bandDb, float subDb,
                                float fullDb) noexcept;

/** Everything an analysis decides from the band levels alone: levels, severity, confidence,
    diagnosis and suggestions. Resonance is left to the caller, which has the narrow bands,
    and the words to the wording. */
AnalysisResult diagnoseLevels (const BandLevels& levels, int count, int minCaptureSamples, TargetMode mode);

WindowAgreement tallyAgreement (Diagnosis verdict, const std::vector<Diagnosis>& windows) noexcept;

/** A verdict most of whose windows disagree is one confidence step less sure (and, falling
    to low, says so through its cause); otherwise it is left as it is. */
void weighAgreement (AnalysisResult& verdict, const WindowAgreement& agreement) noexcept;

/** Copies a resonance finding into a result (fields untouched when nothing was found). */
void applyResonance (AnalysisResult& r, const ResonanceFinding& finding) noexcept;
} // namespace Velmora
