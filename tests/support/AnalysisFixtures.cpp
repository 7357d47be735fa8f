/*
 * Builds a fixed analysis result and the texts the editor shows for it; each call returns a new
 * value, so a test may overwrite fields without affecting any other test.
 */
#include "AnalysisFixtures.h"

namespace velmora_test
{
Velmora::AnalysisResult analysedResult()
{
    Velmora::AnalysisResult r;
    r.subDb = -12.3f;
    r.mudDb = -9.8f;
    r.midRefDb = -17.0f;
    r.diagnosis = Velmora::Diagnosis::MudAndSub;
    r.suggestion.mud = 62.5f;
    r.suggestion.tightness = 40.0f;
    r.suggestion.focus = 55.0f;
    r.suggestion.mix = 85.0f;
    r.resonanceHz = 58.0f;
    r.resonanceGainDb = -4.5f;
    r.hasResonance = true;
    r.confidence = Velmora::Confidence::High;
    r.valid = true;
    return r;
}

Velmora::ResultTexts analysedTexts()
{
    return { .title = "Low-mid build-up and strong sub",
             .summary = "Cut 250 Hz and tighten the sub",
             .confidenceText = "High confidence" };
}
} // namespace velmora_test
