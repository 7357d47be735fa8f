#pragma once

#include "PluginProcessor.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// The entry points libFuzzer calls; each target defines both.
extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace velmora_fuzz
{
/** The processor's parameter tree needs the message manager; one for the whole run,
    never torn down, because libFuzzer may exit from any point. */
inline void initialiseJuce()
{
    static auto* initialiser = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (initialiser);
}

/** A broken invariant is a finding: print it and abort, so libFuzzer saves the input. */
[[noreturn]] inline void fail (const juce::String& what)
{
    std::fprintf (stderr, "\n*** velmora fuzz invariant broken: %s\n", what.toRawUTF8());
    std::fflush (stderr);
    std::abort();
}

/** Every parameter finite and inside its range, both as raw value and as normalised value,
    and the target mode one of the four targets. */
inline void checkSettings (VelmoraProcessor& processor, const char* which)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr)
            fail (juce::String (which) + ": a parameter is not ranged");

        const auto id = ranged->paramID;
        const auto range = ranged->getNormalisableRange();
        const auto* floatParameter = dynamic_cast<const juce::AudioParameterFloat*> (ranged);
        if (floatParameter == nullptr)
            fail (juce::String (which) + ": " + id + " is not a float parameter");
        const float raw = floatParameter->get();
        const float normalised = ranged->getValue();

        if (! (std::isfinite (raw) && raw >= range.start && raw <= range.end))
            fail (juce::String (which) + ": " + id + " raw value " + juce::String (raw, 9) + " outside "
                  + juce::String (range.start) + ".." + juce::String (range.end));
        if (! (std::isfinite (normalised) && normalised >= 0.0f && normalised <= 1.0f))
            fail (juce::String (which) + ": " + id + " normalised value " + juce::String (normalised, 9)
                  + " outside 0..1");
    }

    const int mode = (int) processor.getEngine().getTarget();
    if (! (mode >= 0 && mode <= 3))
        fail (juce::String (which) + ": targetMode " + juce::String (mode) + " outside 0..3");
}
} // namespace velmora_fuzz
