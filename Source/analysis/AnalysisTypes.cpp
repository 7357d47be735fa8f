/*
 * Turns raw measurements into the analysis's common values. Sums of squares become RMS and
 * decibels, and decibels become band levels normalised against the full band. Those levels feed
 * the inconclusive test, and a result becomes the settings Apply writes. Stored target integers
 * are read back here too.
 */
#include "analysis/AnalysisTypes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace Velmora
{
TargetMode targetModeFromInt (int value) noexcept
{
    return value >= 0 && value <= 3 ? static_cast<TargetMode> (value) : TargetMode::MixBus;
}

ShapingSettings suggestedSettings (const AnalysisResult& r) noexcept
{
    return { r.suggestion, r.hasResonance ? mapping::ResonanceCorrection { r.resonanceHz, r.resonanceGainDb, r.resonanceQ }
                                          : mapping::neutralCorrection };
}

bool hasSuggestion (const AnalysisResult& r) noexcept
{
    return r.valid && r.diagnosis != Diagnosis::None && r.diagnosis != Diagnosis::NoSignal;
}

float rmsToDb (float rms) noexcept
{
    return rms > 0.0f ? juce::Decibels::gainToDecibels (rms, levelFloorDb) : levelFloorDb;
}

BandLevels levelsFromDb (float fullDb, float subDb, float mudDb, float midRefDb) noexcept
{
    BandLevels l;
    l.fullDb = fullDb;
    l.subDb = subDb;
    l.mudDb = mudDb;
    l.midRefDb = midRefDb;

    if (! isNoSignal (fullDb))
    {
        // A band 20 dB or more below the full band reads as 0, and one level with or above it
        // reads as 1; e.g. full -20 dB and mud -30 dB give (-30 + 20 + 20) / 20 = 0.5.
        auto norm = [fullDb] (float bandDb) { return juce::jlimit (0.0f, 1.0f, (bandDb - fullDb + 20.0f) / 20.0f); };
        l.subNorm = norm (subDb);
        l.mudNorm = norm (mudDb);
        l.midRefNorm = norm (midRefDb);
    }

    // The spread is the range of the three norms. Without signal all three norms stay 0, so the
    // spread is 0 and isInconclusive holds.
    l.spread = std::max ({ l.subNorm, l.mudNorm, l.midRefNorm }) - std::min ({ l.subNorm, l.mudNorm, l.midRefNorm });
    return l;
}

BandLevels levelsFromSums (float fullSum, float subSum, float mudSum, float midRefSum, int count) noexcept
{
    if (count < 1)
        return {};

    const auto n = (float) count;
    return levelsFromDb (rmsToDb (std::sqrt (fullSum / n)), rmsToDb (std::sqrt (subSum / n)),
                         rmsToDb (std::sqrt (mudSum / n)), rmsToDb (std::sqrt (midRefSum / n)));
}

bool isInconclusive (const BandLevels& levels) noexcept
{
    return levels.spread <= 0.2f || levels.fullDb <= -30.0f;
}
} // namespace Velmora
