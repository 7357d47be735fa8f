/*
 * Holds the analyse command's parsed options, bound by declareAnalyse and read by runAnalyse; an
 * empty optional means that option was not given.
 */
#pragma once

#include "CommandLine.h"
#include "Plot.h"

namespace VelmoraCli
{
struct AnalyseOptions
{
    juce::StringArray files;
    std::optional<juce::String> filesFrom, db, plot, reference;
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    bool json = false, jsonl = false, csv = false;
    SectionOptions section;
    std::optional<double> jobs;
    PictureSize size;
    bool force = false, quiet = false, verbose = false;
};

CLI::App& declareAnalyse (CommandLine& line, AnalyseOptions& o);
int runAnalyse (const AnalyseOptions& o);
} // namespace VelmoraCli
