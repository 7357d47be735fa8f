/*
 * Keeps the coefficients of the chain's three sections and redesigns only those whose inputs
 * changed. prepare() installs flat coefficients and marks every input as NaN, so the next update()
 * designs all three sections. After that, update() compares each section's inputs exactly with the
 * ones it last used, redesigns through that section's cached angle when they differ, and returns
 * one bit per redesigned section.
 */
#include "dsp/SectionDesigner.h"

#include <functional>
#include <limits>

namespace Velmora
{
namespace
{
template <size_t N>
void markUndesigned (std::array<float, N>& designedFrom) noexcept
{
    // NaN compares unequal even to itself, so the next movedFrom on these values reports a move.
    designedFrom.fill (std::numeric_limits<float>::quiet_NaN());
}

// Exact on purpose: any other value is another design; NaN never matches.
template <size_t N>
bool movedFrom (std::array<float, N>& designedFrom, const std::array<float, N>& now) noexcept
{
    for (size_t i = 0; i < N; ++i)
        if (! std::equal_to<float>() (designedFrom[i], now[i]))
        {
            // The new inputs are stored only when they differ, so the next call compares against
            // what the section was actually designed from.
            designedFrom = now;
            return true;
        }
    return false;
}
} // namespace

SectionDesigner::SectionDesigner() noexcept
{
    prepare (sampleRate);
}

void SectionDesigner::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate;
    // The flat coefficients serve any block that runs before the first update.
    designFlat();
    markUndesigned (resonanceFrom);
    markUndesigned (mudFrom);
    markUndesigned (shelfFrom);
}

void SectionDesigner::designFlat() noexcept
{
    const ChainSettings neutral;
    const auto& c = neutral.correction;
    sections[resonance] = chain::normalised (chain::resonanceDesign (sampleRate, c.hz, c.gainDb, c.q));
    sections[mud] = chain::normalised (chain::mudDesign (sampleRate, neutral.mud, neutral.focus));
    sections[shelf] =
        chain::normalised (chain::shelfDesign (sampleRate, neutral.tightness, mapping::shelfCornerHz (c.hz)));
}

unsigned SectionDesigner::update (const PlayingChain& at) noexcept
{
    const auto& s = at.settings;
    const auto& c = s.correction;
    unsigned designed = 0;

    if (movedFrom (mudFrom, { s.mud, s.focus }))
    {
        const auto& angle = mudAngle.at (sampleRate, mapping::mudFrequencyHz);
        sections[mud] = chain::normalised (chain::mudDesign (angle, s.mud, s.focus));
        // If only Mud or Focus moved, the result is 1 << mud = 2; if all three sections moved, it
        // is 7.
        designed |= 1u << mud;
    }

    if (movedFrom (shelfFrom, { s.tightness, at.shelfCornerHz }))
    {
        const auto& angle = shelfAngle.at (sampleRate, at.shelfCornerHz);
        sections[shelf] = chain::normalised (chain::shelfDesign (angle, s.tightness));
        designed |= 1u << shelf;
    }

    if (movedFrom (resonanceFrom, { c.hz, c.gainDb, c.q }))
    {
        const auto& angle = resonanceAngle.at (sampleRate, chain::resonanceDesignHz (sampleRate, c.hz, c.gainDb));
        sections[resonance] = chain::normalised (chain::resonanceDesign (angle, c.hz, c.gainDb, c.q));
        designed |= 1u << resonance;
    }
    return designed;
}
} // namespace Velmora
