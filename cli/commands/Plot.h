#pragma once

#include "CommandLine.h"
#include "Timeline.h"

namespace VelmoraCli
{
/** Where and how large a timeline picture is to be drawn. */
struct PlotRequest
{
    juce::String outArg;
    int width = 1600, height = 900;
};

/** --width and --height, as plot and analyse --plot take them. */
struct PictureSize
{
    std::optional<double> width, height;

    /** The request for a picture written to `outArg`; a usage error unless it ends in .png. */
    PlotRequest request (const juce::String& outArg) const;
};

/** Declares --width and --height. */
void addPictureSize (CLI::App& app, PictureSize& out);

/** The file's name as the picture's heading shows it. */
juce::String plotTitle (const juce::String& path);

/** Draws and writes the picture; reports what went wrong. `saved` prints the closing line. */
bool savePlot (const TimelineData& data, const PlotRequest& request, FILE* saved);

struct PlotOptions
{
    juce::StringArray files; // FILE OUT.png
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    SectionOptions section;
    PictureSize size;
    bool force = false, quiet = false;
    std::optional<juce::String> reference;
};

CLI::App& declarePlot (CommandLine& line, PlotOptions& o);
int runPlot (const PlotOptions& o);
} // namespace VelmoraCli
