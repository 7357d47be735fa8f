#pragma once

#include "AudioReader.h"
#include "Json.h"
#include "Loudness.h"
#include "OfflineSession.h"
#include "SoundFile.h"

#include <optional>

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
    juce::String bitDepth; // Encoding::describe()
    juce::String format;   // the container: "WAV", "FLAC", ...
    Metadata metadata;
    std::optional<LoudnessFigures> loudness;
    NonFiniteSamples nonFinite;
    std::vector<AnalysisRecord> analyses; // the timeline: the windows the plug-in analysed

    /** The file (or its section) analysed as one window; nothing when too short. */
    std::optional<AnalysisRecord> verdict;

    /** Where --from/--to put the section, in samples of the file; spans are file times. */
    struct Span
    {
        juce::int64 start = 0, end = 0;
    };
    std::optional<Span> section;
};

struct DiagnosisCount
{
    Velmora::Diagnosis diagnosis;
    juce::String title;
    int count;
};

/** The verdict on the whole file (or section), or null when it was too short to analyse.
    Every report (full, summary line, CSV, JSON) takes the verdict from here. */
const AnalysisRecord* verdictOf (const FileReport& report);

/** How many of the timeline's analyses reached the verdict's diagnosis. */
int agreementWithVerdict (const FileReport& report);

/** How the timeline's windows with signal voted against the verdict (none without one). */
Velmora::WindowAgreement windowAgreement (const FileReport& report);

/** How the windows went ("varies: ...") when most disagree with the verdict; empty otherwise. */
juce::String variationText (const FileReport& report);

/** How many of the analyses reached diagnosis `d`. */
int countOf (const std::vector<AnalysisRecord>& analyses, Velmora::Diagnosis d);

/** Names of the enumerations as the code spells them, for JSON and CSV. */
juce::String diagnosisName (Velmora::Diagnosis d);
juce::String confidenceName (Velmora::Confidence c);
juce::String targetModeName (Velmora::TargetMode t);

/** What the verdict is, as the JSON report words it. */
juce::String verdictReason (const FileReport& report);

/** How often each diagnosis came up, in the order of the enumeration. */
std::vector<DiagnosisCount> countDiagnoses (const std::vector<AnalysisRecord>& analyses);

/** The target names the command line accepts, in TargetMode order. */
juce::StringArray targetNames();
juce::String targetDisplayName (Velmora::TargetMode mode);

/** The human-readable report of one file; `verbose` adds the format and tags. */
juce::String formatText (const FileReport& report, bool verbose = false);

/** One line per file: verdict, confidence, agreement, loudness; or the error. */
juce::String formatSummaryLine (const FileReport& report);

/** The CSV header and one file's row (RFC 4180), each with its line end. */
juce::String csvHeader (bool withReference = false);
juce::String csvRow (const FileReport& report, bool withReference = false);
juce::String csvRowWithoutReference (const FileReport& report);

/** One line on a file's NaN or infinite samples, without the file name; empty if none. */
juce::String nonFiniteWarning (const FileReport& report);

/** The report of one analysis: levels, diagnosis, suggestions, texts, span. */
juce::String formatAnalysisText (const AnalysisRecord& record, double sampleRate, int index);

/** Writes one file's report as a JSON object; without `withAnalyses` the analyses are only
    counted (the verdict and the counts stay). `run` members come first (a JSON line names
    its tool, version and target). */
void writeJson (JsonWriter& json, const FileReport& report, bool withAnalyses = true,
                const std::function<void (JsonWriter&)>& run = {});

/** The members that say which run produced a document or line. */
void writeRunFields (JsonWriter& json, Velmora::TargetMode target);

/** Writes every field of an AnalysisResult under its own name. */
void writeResultFields (JsonWriter& json, const Velmora::AnalysisResult& r, const Velmora::ResultTexts& texts);
} // namespace VelmoraCli
