#include "engine/EngineParameters.h"

namespace Velmora
{
const std::array<ParamSpec, numParams>& paramSpecs() noexcept
{
    static const std::array<ParamSpec, numParams> table { {
        { Param::mud, "mud", "Mud", 0.0f, 100.0f, 0.0f, "%" },
        { Param::tightness, "tightness", "Tightness", 0.0f, 100.0f, 0.0f, "%" },
        { Param::focus, "focus", "Focus", 0.0f, 100.0f, 50.0f, "%" },
        { Param::mix, "mix", "Mix", 0.0f, 100.0f, 100.0f, "%" },
        { Param::outputGain, "outputGain", "Output Gain", -24.0f, 12.0f, 0.0f, "dB" },
    } };
    return table;
}

float valueAfterHostRoundTrip (Param p, float value) noexcept
{
    // The steps a host parameter takes: the caller's value normalised, stored snapped, then
    // read back through its normalised form once more. Each rounds, so all are repeated here.
    const auto range = specOf (p).range();
    const auto fromNormalised = [&range] (float n)
    { return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n))); };
    const float stored = fromNormalised (range.convertTo0to1 (value));
    return fromNormalised (range.convertTo0to1 (range.snapToLegalValue (stored)));
}

StoredParameters::StoredParameters() noexcept
{
    for (const auto& info : paramSpecs())
        values[(size_t) info.param].store (info.defaultValue);
}

void StoredParameters::setNotifyingHost (Param p, float value)
{
    values[(size_t) p].store (valueAfterHostRoundTrip (p, value), std::memory_order_relaxed);
}
} // namespace Velmora
