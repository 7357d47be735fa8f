#pragma once

#include "Json.h"
#include "OfflineSession.h"

#include <vector>

namespace VelmoraCli
{
/** What `analyse` found in one file, or why it could not. */
struct FileReport
{
    juce::String path;
    juce::String error; // empty when the file was analysed
    double sampleRate = 0.0;
    int channels = 0;
    juce::int64 lengthInSamples = 0;
    juce::String bitDepth;
    std::vector<AnalysisRecord> analyses;
};

struct DiagnosisCount
{
    Velmora::Diagnosis diagnosis;
    juce::String title;
    int count;
};

/** The analysis a user playing the file would be left looking at (the last one), or null. */
const AnalysisRecord* verdictOf (const std::vector<AnalysisRecord>& analyses);

/** Why that analysis stands as the verdict, as the JSON report words it. */
juce::String verdictReason (const AnalysisRecord& verdict);

/** How often each diagnosis came up, in the order of the enumeration. */
std::vector<DiagnosisCount> countDiagnoses (const std::vector<AnalysisRecord>& analyses);

/** The target names the command line accepts, in TargetMode order. */
juce::StringArray targetNames();
juce::String targetDisplayName (Velmora::TargetMode mode);

/** The human-readable report of one file. */
juce::String formatText (const FileReport& report);

/** The report of one analysis: levels, diagnosis, suggestions, texts, span. */
juce::String formatAnalysisText (const AnalysisRecord& record, double sampleRate, int index);

/** Writes one file's report as a JSON object. */
void writeJson (JsonWriter& json, const FileReport& report);

/** Writes every field of an AnalysisResult under its own name. */
void writeResultFields (JsonWriter& json, const Velmora::AnalysisResult& r);
} // namespace VelmoraCli
