/*
 * Holds the profile command's parsed options: declareProfile binds each field to an option, and
 * runProfile reads them afterwards.
 */
#pragma once

#include "CommandLine.h"

namespace VelmoraCli
{
struct ProfileOptions
{
    juce::StringArray files;
    std::optional<juce::String> output, filesFrom;
    std::optional<double> jobs;
    bool force = false, quiet = false;
};

CLI::App& declareProfile (CommandLine& line, ProfileOptions& o);
int runProfile (const ProfileOptions& o);
} // namespace VelmoraCli
