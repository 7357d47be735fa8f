#pragma once

#include "analysis/AnalysisTypes.h"
#include "wording/Wording.h"

namespace velmora_test
{
/** A valid result as an analysis of a bass-heavy mix leaves it: low-mid build-up and strong
    sub with a resonance, high confidence, every field the editor shows filled in. Tests that
    assert on particular values set those values themselves. */
Velmora::AnalysisResult analysedResult();

/** The texts the editor shows for analysedResult(). */
Velmora::ResultTexts analysedTexts();
} // namespace velmora_test
