#pragma once

#include "dsp/ParameterMapping.h"
#include "dsp/ShapingParameters.h"

#include <juce_core/juce_core.h>

#include <array>

namespace Velmora
{
enum class TargetMode : int
{
    MixBus = 0,
    Bass = 1,
    Kick = 2,
    DrumBus = 3
};

/** The target an integer names, from a saved state or the analysis's own store. Anything
    outside the four targets reads as the mix bus, the default: a value this plug-in never
    wrote says nothing about the material. */
TargetMode targetModeFromInt (int value) noexcept;

enum class Diagnosis : int
{
    None = 0,
    Balanced = 1,
    MudBuildup = 2,
    StrongSub = 3,
    MudAndSub = 4,
    Thin = 5,
    NoSignal = 6 // too quiet to measure: nothing diagnosed, nothing suggested
};

/** The last diagnosis; saved numbers never change, new ones come after it. */
constexpr Diagnosis lastDiagnosis = Diagnosis::NoSignal;

/** The level silence reads as, and anything too faint to tell from it. */
constexpr float levelFloorDb = -100.0f;

/** At or below this full-band level (or not a number) the band balance means nothing: the
    bands' levels against the full band are not measured there. */
constexpr float noSignalDb = -60.0f;

/** True when a full-band level carries nothing to measure. */
inline bool isNoSignal (float fullDb) noexcept
{
    return ! (fullDb > noSignalDb);
}

enum class Confidence : int
{
    Low = 0,
    Medium = 1,
    High = 2
};

/** What holds a result at low confidence; its label names it. */
enum class LowConfidenceCause : int
{
    QuietSignal = 0,
    ShortCapture = 1,
    Varies = 2 // a song whose windows mostly disagree with its verdict
};

/** How an analysis stands against a loaded reference: distances in dB from the reference's
    median balance (positive: more than the reference), and the edges of its usual range
    around that median. */
struct ReferenceComparison
{
    bool active = false;
    juce::String name;                  // "song.wav", or "3 songs" for a pooled reference
    int songCount = 0, windowCount = 0; // what the reference was measured from
    float subDb = 0.0f, lowMidDb = 0.0f, midDb = 0.0f;
    float subBelowDb = 0.0f, subAboveDb = 0.0f;
    float lowMidBelowDb = 0.0f, lowMidAboveDb = 0.0f;
    int subPosition = 0, lowMidPosition = 0; // -1 under the usual range, 0 inside, 1 above
};

/** Band levels in dB and relative to the full level. */
struct BandLevels
{
    float fullDb = levelFloorDb;
    float subDb = levelFloorDb;
    float mudDb = levelFloorDb;
    float midRefDb = levelFloorDb;
    float subNorm = 0.0f;
    float mudNorm = 0.0f;
    float midRefNorm = 0.0f;
    float spread = 0.0f;
};

/** One analysis, copied whole between threads: the band levels it measured and what was
    decided from them. */
struct AnalysisResult : BandLevels
{
    float severity = 0.0f;
    Diagnosis diagnosis = Diagnosis::None;
    ShapingParameters suggestion = neutralShaping; // what Apply sets; a result that suggests nothing changes nothing
    float resonanceHz = 0.0f;
    float resonanceGainDb = 0.0f;
    float resonanceQ = mapping::neutralCorrection.q;
    bool hasResonance = false;
    Confidence confidence = Confidence::Low;
    LowConfidenceCause lowConfidenceCause = LowConfidenceCause::QuietSignal;
    bool valid = false;
    ReferenceComparison reference; // inactive when judged by the built-in targets
};

/** The settings Apply writes: the four parameters, and the resonance cut it hands to the chain. */
struct ShapingSettings : ShapingParameters
{
    mapping::ResonanceCorrection correction = mapping::neutralCorrection;
};

/** What applying r sets: its suggestion, and its detected peak as the resonance cut (no cut
    when it found none). The peak itself stays in r as measured. */
ShapingSettings suggestedSettings (const AnalysisResult& r) noexcept;

/** True when r suggests something Apply can hand over: a valid result with signal. */
bool hasSuggestion (const AnalysisResult& r) noexcept;

/** How the analysis windows of a song (or a section) stand against its verdict. Windows
    with no signal do not vote. */
struct WindowAgreement
{
    int withSignal = 0; // windows that vote
    int agreeing = 0;   // of those, the ones that reached the verdict's diagnosis
    std::array<int, (size_t) lastDiagnosis + 1> counts {}; // votes per diagnosis

    /** More than half of the votes agree; with no votes nothing disagrees. */
    bool majority() const noexcept { return withSignal == 0 || 2 * agreeing > withSignal; }
};


/** Decibels of an RMS as the analysis reads them, never below levelFloorDb: digital
    silence reads as the floor, never louder than a faint signal. */
float rmsToDb (float rms) noexcept;

/** Normalised values and spread for four band levels in dB. */
BandLevels levelsFromDb (float fullDb, float subDb, float mudDb, float midRefDb) noexcept;

/** Levels from the four sums of squares over count samples (count >= 1). */
BandLevels levelsFromSums (float fullSum, float subSum, float mudSum, float midRefSum, int count) noexcept;

/** True when the material is too flat or too quiet to be worth analysing early. */
bool isInconclusive (const BandLevels& levels) noexcept;
} // namespace Velmora
