#pragma once

namespace Velmora
{
/** Mud, Tightness, Focus and Mix in percent: the four shaping parameters, as the chain plays
    them or as an analysis suggests them. As made, neutral: the parameters' own defaults. */
struct ShapingParameters
{
    float mud = 0.0f, tightness = 0.0f, focus = 50.0f, mix = 100.0f;
};

/** The chain at rest: nothing cut, all wet. A suggestion of it changes nothing. */
inline constexpr ShapingParameters neutralShaping {};
} // namespace Velmora
