#pragma once

#include "PluginProcessor.h"

// The internals tests stage directly: states that audio would take seconds to reach, or
// that only a race produces.
struct VelmoraTestAccess
{
    static Velmora::LowEndAnalyzer& capture (VelmoraProcessor& p) { return p.analysis.analyzer; }
    static Velmora::SpectrumAnalyzer& spectrumBefore (VelmoraProcessor& p) { return p.spectrumBefore; }
    static Velmora::SpectrumAnalyzer& spectrumAfter (VelmoraProcessor& p) { return p.spectrumAfter; }
    static const Velmora::SpectrumFeed& spectrumFeed (const VelmoraProcessor& p) { return p.spectrumFeed; }
};
