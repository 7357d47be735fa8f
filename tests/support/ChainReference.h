#pragma once

#include "dsp/ChainDesign.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace velmora_test
{
/** One channel of the chain held at settings, as JUCE's own filters with the chain's designs,
    from silent histories: what the chain should play once its ramps have settled. */
class SettledChainReference
{
public:
    SettledChainReference (double sampleRate, const Velmora::ChainSettings& s) : settings (s)
    {
        namespace chain = Velmora::chain;
        const auto& c = s.correction;
        const chain::Design designs[] = { chain::resonanceDesign (sampleRate, c.hz, c.gainDb, c.q),
                                          chain::mudDesign (sampleRate, s.mud, s.focus),
                                          chain::shelfDesign (sampleRate, s.tightness,
                                                              Velmora::mapping::shelfCornerHz (c.hz)) };
        for (size_t k = 0; k < filters.size(); ++k)
            filters[k].coefficients = new juce::dsp::IIR::Coefficients<float> (designs[k]);
    }

    float process (float dry) noexcept
    {
        float wet = dry;
        for (auto& f : filters)
            wet = f.processSample (wet);
        return (dry + (wet - dry) * (settings.mix * 0.01f)) * juce::Decibels::decibelsToGain (settings.outputGainDb);
    }

private:
    Velmora::ChainSettings settings;
    std::array<juce::dsp::IIR::Filter<float>, 3> filters;
};
} // namespace velmora_test
