#pragma once

#include "analysis/Diagnosis.h"
#include "analysis/ReferenceProfile.h"

namespace Velmora
{
/** A window is judged against the reference's windows, a whole song against its songs. */
enum class ReferenceScope
{
    window,
    song
};

/** Beyond the reference's 10th to 90th percentile by more than this is outside its usual
    range (a window's margin also grows with the spread of the reference's windows): a single
    song has no spread of its own, and a change of about 1 dB is within what one mix differs
    from its own master. */
inline constexpr float referenceMarginDb = 1.5f;

/** The analysis of band levels against a reference instead of the built-in thresholds: the
    same five diagnoses and confidence rules, suggestions sized to bring the balance to the
    reference's median (the plug-in only cuts, so a thin low end gets none), the resonance
    search as without a reference. songSpectrum, when known, sets the focus of the low-mid cut
    from the width of the excess and weights the low-mid band. */
AnalysisResult diagnoseAgainstReference (const BandLevels& levels, int count, int minCaptureSamples, TargetMode mode,
                                         const ReferenceProfile& reference, ReferenceScope scope,
                                         const std::array<float, LowEndCapture::numNarrowBands>& narrowBandsDb,
                                         const LongTermSpectrum::Points* songSpectrum = nullptr);

/** Focus (percent) of a 250 Hz cut as wide as the low-mid excess of song over reference, both
    long-term spectra against their mid reference; nothing when no excess stands out. */
std::optional<float> focusFromExcess (const LongTermSpectrum::Points& song, const LongTermSpectrum::Points& reference);
} // namespace Velmora
