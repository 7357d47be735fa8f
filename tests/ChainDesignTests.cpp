/*
 * Checks the chain design functions against JUCE's coefficient makers bit for bit, with floats
 * compared by their bit patterns so that even a near match fails. It then runs LowEndDSP through
 * ramps and a rate change, and requires it to play exactly what sections freshly designed at the
 * current settings and rate play.
 */
#include "dsp/ChainDesign.h"
#include "dsp/LowEndDSP.h"
#include "support/ChainReference.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <vector>

namespace
{
using Velmora::chain::Design;
using Maker = juce::dsp::IIR::ArrayCoefficients<float>;
namespace mapping = Velmora::mapping;
namespace chain = Velmora::chain;

// Floats compared as bits: a design that is only nearly JUCE's still moves every golden sum.
template <typename Values>
std::vector<std::uint32_t> bits (const Values& values)
{
    std::vector<std::uint32_t> out;
    for (const float v : values)
        out.push_back (std::bit_cast<std::uint32_t> (v));
    return out;
}

// Overload for a raw array: copies count floats and compares them as bits.
std::vector<std::uint32_t> bits (const float* values, size_t count)
{
    return bits (std::vector<float> (values, values + count));
}

float gainOf (float db)
{
    return juce::Decibels::decibelsToGain (db);
}

TEST (ChainDesign, SectionsAreJuceDesignsBitForBit)
{
    struct Case
    {
        double rate;
        float mud, focus, tightness, cornerHz, hz, db, q;
    };
    // The cases cover neutral settings, extremes, a correction far above the audio band, Q below
    // 0.1, a corner below 2 Hz and a correction frequency below 10 Hz.
    const Case cases[] = {
        { 44100.0, 0.0f, 50.0f, 0.0f, 80.0f, 0.0f, 0.0f, 1.4f }, // neutral: idle resonance
        { 48000.0, 37.3f, 81.9f, 12.0f, 40.0f, 55.0f, -4.0f, 1.4f },
        { 96000.0, 100.0f, 0.0f, 100.0f, 120.0f, 120.0f, -30.0f, 10.0f },
        { 44100.0, 0.001f, 100.0f, 99.9f, 45.5f, 30000.0f, -6.0f, 0.05f }, // above 0.45 fs, Q below 0.1
        { 22050.0, 55.55f, 1.0f, 50.0f, 1.0f, 9.0f, -6.0f, 1.0f },         // corner below 2 Hz, idle below 10
        { 192000.0, 80.0f, 10.0f, 60.0f, 61.7f, 61.7f, -0.02f, 3.3f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.rate) + " Hz, mud " + juce::String (c.mud) + ", correction " + juce::String (c.hz)
                      + " Hz " + juce::String (c.db) + " dB");

        const auto mud = Maker::makePeakFilter (c.rate, mapping::mudFrequencyHz, mapping::focusQ (c.focus),
                                                gainOf (mapping::mudCutDb (c.mud)));
        const auto shelf =
            Maker::makeLowShelf (c.rate, c.cornerHz, mapping::shelfQ, gainOf (mapping::shelfCutDb (c.tightness)));
        // The expected resonance uses the chain's own frequency rule, clamps Q to at least 0.1
        // (0.05 becomes 0.1) and uses unity gain when the correction is inactive.
        const auto resonance =
            Maker::makePeakFilter (c.rate, chain::resonanceDesignHz (c.rate, c.hz, c.db), std::max (c.q, 0.1f),
                                   chain::resonanceIsActive (c.hz, c.db) ? gainOf (c.db) : 1.0f);

        EXPECT_EQ (bits (chain::mudDesign (c.rate, c.mud, c.focus)), bits (mud));
        EXPECT_EQ (bits (chain::shelfDesign (c.rate, c.tightness, c.cornerHz)), bits (shelf));
        EXPECT_EQ (bits (chain::resonanceDesign (c.rate, c.hz, c.db, c.q)), bits (resonance));

        for (const auto& design : { mud, shelf, resonance })
        {
            // chain::normalised must give the same five values that JUCE's Coefficients hold after
            // construction.
            const juce::dsp::IIR::Coefficients<float> held (design);
            EXPECT_EQ (bits (chain::normalised (design)), bits (held.getRawCoefficients(), 5));
        }
    }
}

TEST (ChainDesign, TheChainDesignsAtTheRateAndFrequenciesItPlaysAt)
{
    // The chain keeps each section's angle between designs; after ramps that move the shelf
    // corner and the correction, and after a new rate, what it plays must be designed afresh.
    const Velmora::ChainSettings settings[] = {
        { { 60.0f, 30.0f, 70.0f, 100.0f }, 0.0f, { 55.0f, -4.0f, 2.0f } },
        { { 20.0f, 90.0f, 10.0f, 100.0f }, 0.0f, { 95.0f, -9.0f, 4.0f } },
        { { 60.0f, 30.0f, 70.0f, 100.0f }, 0.0f, { 55.0f, -4.0f, 2.0f } },
    };
    // The third entry switches to 96 kHz, which makes the loop prepare again.
    const double rates[] = { 44100.0, 44100.0, 96000.0 };

    Velmora::LowEndDSP dsp;
    dsp.prepare (rates[0], 2);
    juce::AudioBuffer<float> buffer (2, 100);
    for (size_t k = 0; k < std::size (settings); ++k)
    {
        SCOPED_TRACE (k);
        const auto& s = settings[k];
        // Exact double comparison, so the chain is prepared again only when the rate really
        // changes.
        if (k > 0 && ! std::equal_to<double>() (rates[k], rates[k - 1]))
            dsp.prepare (rates[k], 2, settings[k - 1]);
        // About 0.2 s of silent 100-sample blocks; at 44.1 kHz that is 8820 / 100 = 88 blocks,
        // enough for the ramps to finish.
        for (int block = 0; block < (int) (0.2 * rates[k]) / 100; ++block)
        {
            buffer.clear();
            dsp.process (buffer, s);
        }

        // From silent histories, what it plays is what the designs at this rate play.
        dsp.reset();
        velmora_test::SettledChainReference reference (rates[k], s);
        juce::Random random (3);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // The same sample goes to both channels, so one reference output serves both.
            const float x = random.nextFloat() - 0.5f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        std::vector<float> expected;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            expected.push_back (reference.process (buffer.getSample (0, i)));
        dsp.process (buffer, s);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_EQ (buffer.getSample (ch, i), expected[(size_t) i]) << "channel " << ch << ", sample " << i;
    }
}
} // namespace
