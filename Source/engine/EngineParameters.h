#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

namespace Velmora
{
/** The five automatable parameters, in the order hosts list them. */
enum class Param : int
{
    mud,
    tightness,
    focus,
    mix,
    outputGain
};

inline constexpr int numParams = 5;

/** One parameter as hosts see it, in natural units. */
struct ParamSpec
{
    Param param;
    const char* id; // the host's identifier, never changed once released
    const char* name;
    float minimum, maximum, defaultValue;
    const char* unit;

    /** Steps of 0.1 in natural units, as the host shows and stores them. */
    juce::NormalisableRange<float> range() const noexcept { return { minimum, maximum, 0.1f }; }
};

/** The five parameters in layout order. */
const std::array<ParamSpec, numParams>& paramSpecs() noexcept;

inline const ParamSpec& specOf (Param p) noexcept
{
    return paramSpecs()[(size_t) p];
}

/** The value a parameter holds after a host takes `value` through its normalised 0..1 form:
    clamped to the range and snapped to its steps, with the same rounding a host parameter
    applies, so an offline host plays exactly what a plug-in would. */
float valueAfterHostRoundTrip (Param p, float value) noexcept;

/** Where the engine reads and writes the parameters. A plug-in adapts its parameter tree to
    it; an offline host or a test keeps plain values (StoredParameters). */
class EngineParameters
{
public:
    virtual ~EngineParameters() = default;

    /** Any thread, the audio thread included: must not lock or allocate. */
    virtual float get (Param p) const noexcept = 0;

    /** Message thread: sets a value in natural units as one host gesture (Apply's change is one
        undo step and one touch of automation per parameter). */
    virtual void setNotifyingHost (Param p, float value) = 0;
};

/** Plain values for an offline host or a test, held as a host would hold them. */
class StoredParameters final : public EngineParameters
{
public:
    StoredParameters() noexcept;

    float get (Param p) const noexcept override { return values[(size_t) p].load (std::memory_order_relaxed); }
    void setNotifyingHost (Param p, float value) override;

private:
    std::array<std::atomic<float>, numParams> values;
};
} // namespace Velmora
