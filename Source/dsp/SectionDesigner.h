#pragma once

#include "dsp/ChainDesign.h"

#include <array>
#include <cstddef>

namespace Velmora
{
/** The chain's three sections designed from what plays, normalised as the run loops read
    them. A section whose inputs did not move keeps its coefficients (the makers would return
    the same), and each keeps the angle of its last frequency, so a moving gain or Q costs no
    trigonometry. */
class SectionDesigner
{
public:
    static constexpr size_t resonance = 0, mud = 1, shelf = 2, numSections = 3;

    /** Flat sections at 44.1 kHz. */
    SectionDesigner() noexcept;

    /** Flat sections at this rate; the next update() designs all three afresh. */
    void prepare (double sampleRate) noexcept;

    /** Redesigns every section whose inputs moved since it was last designed; returns one bit
        per redesigned section (1 << resonance, ...). */
    unsigned update (const PlayingChain& at) noexcept;

    const chain::Normalised& coefficients (size_t section) const noexcept { return sections[section]; }

private:
    void designFlat() noexcept;

    double sampleRate = 44100.0;
    std::array<chain::Normalised, numSections> sections {};

    // The values each section was last designed from (NaN: never, which matches nothing).
    std::array<float, 3> resonanceFrom {};
    std::array<float, 2> mudFrom {}, shelfFrom {};
    chain::AngleCache mudAngle, shelfAngle, resonanceAngle;
};
} // namespace Velmora
