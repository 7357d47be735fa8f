#pragma once

#include "CommandLine.h"
#include "engine/EngineParameters.h"

#include <array>

namespace VelmoraCli
{
struct RenderOptions
{
    juce::StringArray files;                                          // IN OUT
    std::array<std::optional<double>, Velmora::numParams> parameters; // in layout order
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    bool applySuggestion = false;
    std::optional<TimeArgument> at;
    SectionOptions section;
    const OutputFormat* format = nullptr;
    std::optional<Encoding> bits;
    bool force = false, quiet = false, verbose = false;
    std::optional<juce::String> reference;
};

CLI::App& declareRender (CommandLine& line, RenderOptions& o);
int runRender (const RenderOptions& o);

/** --mud for "mud", --output-gain for "outputGain": the host's ids, spelt for a shell. */
juce::String optionName (const char* parameterId);
} // namespace VelmoraCli
