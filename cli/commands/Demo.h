/*
 * Options of the demo command, filled through the parser that declareDemo sets up and read by
 * runDemo.
 */
#pragma once

#include "CommandLine.h"

namespace VelmoraCli
{
struct DemoOptions
{
    juce::StringArray files; // OUT
    std::optional<double> seconds;
    const OutputFormat* format = nullptr;
    std::optional<Encoding> bits;
    bool force = false, quiet = false;
};

CLI::App& declareDemo (CommandLine& line, DemoOptions& o);
int runDemo (const DemoOptions& o);
} // namespace VelmoraCli
