/*
 * Declares the options that declareSnapshot binds to the command line and runSnapshot then reads;
 * runSnapshot returns the command's int result.
 */
#pragma once

#include "CommandLine.h"

namespace VelmoraCli
{
struct SnapshotOptions
{
    juce::StringArray files; // FILE OUT.png
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    SectionOptions section;
    std::optional<double> scale;
    bool force = false, quiet = false;
    std::optional<juce::String> reference;
};

CLI::App& declareSnapshot (CommandLine& line, SnapshotOptions& o);
int runSnapshot (const SnapshotOptions& o);
} // namespace VelmoraCli
