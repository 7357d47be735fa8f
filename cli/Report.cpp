/*
 * Turns one file's analysis into text, CSV and JSON. A FileReport holds the per-window analyses
 * from playback, plus an optional verdict covering the whole file or section. Agreement figures
 * compare the windows' diagnoses with the verdict's. formatText and formatSummaryLine produce
 * human-readable output, csvHeader and csvRow produce a table whose columns must stay in step, and
 * writeJson writes one object per file, which a run callback can prefix with run-wide fields.
 * Non-finite levels print as -inf in text, inf or -inf in CSV, and null in JSON.
 */
#include "Report.h"

#include "analysis/Diagnosis.h"
#include "wording/Readable.h"
#include "wording/Wording.h"

#include <algorithm>
#include <cmath>

namespace VelmoraCli
{
namespace
{
juce::String seconds (juce::int64 samples, double sampleRate)
{
    // Two decimals of seconds; for example, 66150 samples at 44100 Hz gives "1.50 s".
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

// db and percent use one decimal and no forced sign, unlike signedDb and signedFixed.
juce::String db (float v)
{
    return juce::String (v, 1) + " dB";
}
juce::String percent (float v)
{
    return juce::String (v, 1) + " %";
}

juce::String wholeName (const FileReport& report)
{
    // Says "section" when --from/--to limited the analysis, and "file" otherwise.
    return report.section ? "section" : "file";
}

juce::String channelText (int channels)
{
    // Any channel count other than 1 is called stereo.
    return channels == 1 ? "mono" : "stereo";
}

/** One decimal, as meters show loudness; "-inf" for silence. */
juce::String level (double v, const char* unit)
{
    // A non-finite value prints as -inf, so text never shows inf or nan.
    return (std::isfinite (v) ? juce::String (v, 1) : juce::String ("-inf")) + " " + unit;
}

juce::String signedFixed (double v, int decimals)
{
    // Adds an explicit + for zero and positive values; for example, 0.0 with six decimals gives
    // +0.000000.
    return (v >= 0.0 ? "+" : "") + juce::String (v, decimals);
}

juce::String loudnessText (const LoudnessFigures& f)
{
    return level (f.integratedLufs, "LUFS") + " integrated, range " + level (f.rangeLu, "LU") + ", true peak "
         + level (f.truePeakDbtp, "dBTP") + ", sample peak " + level (f.samplePeakDbfs, "dBFS");
}

juce::String dcText (const std::vector<double>& dc)
{
    // Mono shows a bare number. Otherwise only the first two channels are labelled L and R, and
    // any further channels are dropped.
    if (dc.size() == 1)
        return signedFixed (dc[0], 6);
    juce::StringArray parts;
    const char* names[] = { "L ", "R " };
    for (size_t ch = 0; ch < dc.size() && ch < 2; ++ch)
        parts.add (juce::String (names[ch]) + signedFixed (dc[ch], 6));
    return parts.joinIntoString (", ");
}

juce::String csvField (const juce::String& text)
{
    // A field containing a comma, quote or line break is wrapped in quotes with inner quotes
    // doubled; for example, a"b becomes "a""b".
    if (! text.containsAnyOf (",\"\r\n"))
        return text;
    return "\"" + text.replace ("\"", "\"\"") + "\"";
}

juce::String csvNumber (double v)
{
    // Infinite values become inf or -inf. NaN also becomes -inf, because it is not greater than 0.
    return std::isfinite (v) ? JsonWriter::number (v) : juce::String (v > 0 ? "inf" : "-inf");
}
void writeSpan (JsonWriter& json, const AnalysisRecord& a, double sampleRate)
{
    // Seconds are derived from the sample positions at the report's rate, so both forms describe
    // the same span.
    json.member ("startSample", a.startSample);
    json.member ("endSample", a.endSample);
    json.member ("startSeconds", (double) a.startSample / sampleRate);
    json.member ("endSeconds", (double) a.endSample / sampleRate);
}

void writeLevel (JsonWriter& json, const char* name, double v)
{
    // JSON has no infinity: the level of digital silence is null.
    json.key (name);
    if (std::isfinite (v))
        json.value (v);
    else
        json.null();
}

void writeAnalysisFields (JsonWriter& json, const AnalysisRecord& a, double sampleRate)
{
    writeSpan (json, a, sampleRate);
    writeResultFields (json, a.result, a.texts);
    json.member ("explanationText", a.explanation);
}
} // namespace

const AnalysisRecord* verdictOf (const FileReport& report)
{
    // Points into the report's optional, so it is valid only while the report lives; null when no
    // verdict was made.
    return report.verdict ? &*report.verdict : nullptr;
}

int agreementWithVerdict (const FileReport& report)
{
    const auto* verdict = verdictOf (report);
    // Counts the windows with exactly the verdict's diagnosis; 0 when there is no verdict.
    return verdict == nullptr ? 0 : countOf (report.analyses, verdict->result.diagnosis);
}

Velmora::WindowAgreement windowAgreement (const FileReport& report)
{
    const auto* verdict = verdictOf (report);
    if (verdict == nullptr)
        return {};
    std::vector<Velmora::Diagnosis> windows;
    for (const auto& a : report.analyses)
        windows.push_back (a.result.diagnosis);
    // Tallies every window's diagnosis against the verdict's; with no verdict, a default
    // WindowAgreement is returned.
    return Velmora::tallyAgreement (verdict->result.diagnosis, windows);
}

juce::String variationText (const FileReport& report)
{
    const auto a = windowAgreement (report);
    // Empty when the tally has a majority; otherwise the wording describes how the windows vary.
    return a.majority() ? juce::String() : Velmora::describeVariation (a);
}

int countOf (const std::vector<AnalysisRecord>& analyses, Velmora::Diagnosis d)
{
    return (int) std::count_if (analyses.begin(), analyses.end(),
                                [d] (const AnalysisRecord& a) { return a.result.diagnosis == d; });
}

juce::String diagnosisName (Velmora::Diagnosis d)
{
    // Names are indexed by the enum's numeric value, so their order must follow Diagnosis;
    // out-of-range values read as None.
    static const char* const names[] = { "None", "Balanced", "MudBuildup", "StrongSub", "MudAndSub", "Thin", "NoSignal" };
    const int i = (int) d;
    return i >= 0 && i <= (int) Velmora::lastDiagnosis ? names[i] : "None";
}

juce::String confidenceName (Velmora::Confidence c)
{
    // Values outside 0 through 2 fall back to Low.
    static const char* const names[] = { "Low", "Medium", "High" };
    const int i = (int) c;
    return i >= 0 && i < 3 ? names[i] : "Low";
}

juce::String targetModeName (Velmora::TargetMode t)
{
    // Order must match TargetMode; unknown modes read as MixBus.
    static const char* const names[] = { "MixBus", "Bass", "Kick", "DrumBus" };
    const int i = (int) t;
    return i >= 0 && i < 4 ? names[i] : "MixBus";
}

juce::String verdictReason (const FileReport& report)
{
    return report.section ? "whole section: every sample from --from to --to analysed as one window"
                          : "whole file: every sample analysed as one window";
}

juce::StringArray targetNames()
{
    // Command-line spellings, indexed by TargetMode value in writeRunFields, so their order must
    // match the enum.
    return { "mix", "bass", "kick", "drums" };
}

juce::String targetDisplayName (Velmora::TargetMode mode)
{
    static const char* const names[] = { "Mix Bus", "Bass", "Kick", "Drums" };
    const int i = (int) mode;
    return i >= 0 && i < 4 ? names[i] : "Mix Bus";
}

std::vector<DiagnosisCount> countDiagnoses (const std::vector<AnalysisRecord>& analyses)
{
    std::vector<DiagnosisCount> counts;
    // Starts at Balanced, so windows diagnosed None are never counted. Each diagnosis with at
    // least one window is listed in enum order, not by frequency.
    for (int d = (int) Velmora::Diagnosis::Balanced; d <= (int) Velmora::lastDiagnosis; ++d)
    {
        int n = 0;
        juce::String title;
        for (const auto& a : analyses)
        {
            if ((int) a.result.diagnosis == d)
            {
                ++n;
                // The title kept is the last matching window's; matching windows are expected to
                // share one title.
                title = a.texts.title;
            }
        }
        if (n > 0)
            counts.push_back ({ (Velmora::Diagnosis) d, title, n });
    }
    return counts;
}

void writeResultFields (JsonWriter& json, const Velmora::AnalysisResult& r, const Velmora::ResultTexts& texts)
{
    // These key names are the JSON output's format, so renaming one changes what readers of the
    // output see.
    json.member ("fullDb", r.fullDb);
    json.member ("subDb", r.subDb);
    json.member ("mudDb", r.mudDb);
    json.member ("midRefDb", r.midRefDb);
    json.member ("subNorm", r.subNorm);
    json.member ("mudNorm", r.mudNorm);
    json.member ("midRefNorm", r.midRefNorm);
    json.member ("severity", r.severity);
    json.member ("diagnosis", (int) r.diagnosis);
    json.member ("diagnosisName", diagnosisName (r.diagnosis));
    json.member ("suggestedMud", r.suggestion.mud);
    json.member ("suggestedTightness", r.suggestion.tightness);
    json.member ("suggestedFocus", r.suggestion.focus);
    json.member ("suggestedMix", r.suggestion.mix);
    json.member ("resonanceHz", r.resonanceHz);
    json.member ("resonanceGainDb", r.resonanceGainDb);
    json.member ("resonanceQ", r.resonanceQ);
    json.member ("hasResonance", r.hasResonance);
    json.member ("title", texts.title);
    json.member ("summary", texts.summary);
    json.member ("confidenceText", texts.confidenceText);
    json.member ("confidence", (int) r.confidence);
    json.member ("confidenceName", confidenceName (r.confidence));
    json.member ("valid", r.valid);
    // The reference object appears only when a reference was active for this result, so readers
    // must treat it as optional.
    if (const auto& c = r.reference; c.active)
    {
        json.key ("reference");
        json.beginObject();
        json.member ("name", c.name);
        json.member ("description", Velmora::describeReference (c));
        json.member ("subDb", c.subDb);
        json.member ("lowMidDb", c.lowMidDb);
        json.member ("midDb", c.midDb);
        json.member ("subUsualFromDb", c.subBelowDb);
        json.member ("subUsualToDb", c.subAboveDb);
        json.member ("lowMidUsualFromDb", c.lowMidBelowDb);
        json.member ("lowMidUsualToDb", c.lowMidAboveDb);
        json.endObject();
    }
}

namespace
{
// The lines an analysis and the verdict both show, each at its own indent.
juce::String signedDb (float v)
{
    // Rounded first, so that a hair under zero reads +0.0, not -0.0.
    const float tenths = std::round (v * 10.0f) / 10.0f + 0.0f;
    return (tenths >= 0.0f ? "+" : "") + juce::String (tenths, 1) + " dB";
}

juce::String levelsLine (const Velmora::AnalysisResult& r, const char* indent)
{
    // Absolute band levels come first. A Reference line follows only when a reference was active,
    // giving signed offsets.
    auto line = juce::String (indent) + "Levels       full " + db (r.fullDb) + ", sub " + db (r.subDb) + ", low-mid "
              + db (r.mudDb) + ", mid ref " + db (r.midRefDb) + "\n";
    if (const auto& c = r.reference; c.active)
        line << indent << "Reference    " << Velmora::describeReference (c) << ": sub " << signedDb (c.subDb)
             << ", low-mid " << signedDb (c.lowMidDb) << ", mid ref " << signedDb (c.midDb) << "\n";
    return line;
}

juce::String suggestionLines (const AnalysisRecord& a, const char* indent)
{
    const auto& r = a.result;
    juce::String s;
    s << indent << "Suggested    mud " << percent (r.suggestion.mud) << ", tightness " << percent (r.suggestion.tightness)
      << ", focus " << percent (r.suggestion.focus) << ", mix " << percent (r.suggestion.mix) << "\n";
    // The resonance line is printed only when one was found.
    if (r.hasResonance)
        s << indent << "Resonance    " << Velmora::readable::hertz (r.resonanceHz) << ", cut "
          << db (r.resonanceGainDb) << ", Q " << Velmora::readable::q (r.resonanceQ) << "\n";
    s << indent << "Summary      " << a.texts.summary << "\n";
    s << indent << "Explanation  " << a.explanation << "\n";
    return s;
}
} // namespace

juce::String formatAnalysisText (const AnalysisRecord& a, double sampleRate, int index)
{
    const auto& r = a.result;
    juce::String s;
    // The index is 1-based, counted by formatText.
    s << "  Analysis " << index << "  " << seconds (a.startSample, sampleRate) << " - "
      << seconds (a.endSample, sampleRate) << "\n";
    s << levelsLine (r, "    ");
    s << "    Diagnosis    " << a.texts.title << "\n";
    s << "    Confidence   " << a.texts.confidenceText << "\n";
    s << suggestionLines (a, "    ");
    return s;
}

juce::String formatText (const FileReport& report, bool verbose)
{
    juce::String s;
    s << report.path << "  (" << juce::String (report.sampleRate, 0) << " Hz, " << channelText (report.channels) << ", "
      << report.bitDepth << ", " << seconds (report.lengthInSamples, report.sampleRate) << ")\n";
    // The section note states that all figures below cover only the range from --from to --to.
    if (report.section)
        s << "  Section      " << seconds (report.section->start, report.sampleRate) << " - "
          << seconds (report.section->end, report.sampleRate) << ": loudness, analyses and verdict cover only this\n";

    if (verbose)
    {
        s << "  Format       " << report.format << "\n";
        // Verbose mode adds the format and every string tag; the bext chunk is only mentioned, not
        // printed.
        for (const auto& [type, value] : report.metadata.strings)
            s << "  Tag          " << Metadata::nameOf (type) << ": " << value << "\n";
        if (! report.metadata.broadcastInfo.empty())
            s << "  Tag          broadcast extension (bext)\n";
    }
    if (report.loudness)
    {
        s << "  Loudness     " << loudnessText (*report.loudness) << "\n";
        s << "  DC offset    " << dcText (report.loudness->dcOffset) << "\n";
    }

    const auto* verdict = verdictOf (report);
    // No verdict means the input was too short to analyse, so the text stops before any analyses
    // are listed.
    if (verdict == nullptr)
    {
        s << "  No analysis: the " << wholeName (report) << " is shorter than 512 samples.\n";
        return s;
    }

    int index = 1;
    for (const auto& a : report.analyses)
        s << formatAnalysisText (a, report.sampleRate, index++);

    const int windows = (int) report.analyses.size();
    s << "  Verdict      " << verdict->texts.title << " (" << verdict->texts.confidenceText << "), the whole "
      << wholeName (report) << ", " << seconds (verdict->startSample, report.sampleRate) << " - "
      << seconds (verdict->endSample, report.sampleRate) << "\n";
    s << levelsLine (verdict->result, "  ");
    s << suggestionLines (*verdict, "  ");
    s << "  Agreement    " << agreementWithVerdict (report) << " of " << windows
      << (windows == 1 ? " analysis agrees" : " analyses agree") << " with the verdict";
    // Counts the windows without signal. For example, 10 windows with 7 having signal prints "3
    // have no signal and did not vote". The note is skipped when the verdict is NoSignal.
    if (const int silent = windows - windowAgreement (report).withSignal;
        silent > 0 && verdict->result.diagnosis != Velmora::Diagnosis::NoSignal)
        s << "; " << silent << (silent == 1 ? " has" : " have") << " no signal and did not vote";
    s << "\n";
    // A single forced window means playback closed no window, and the one analysis was taken at
    // the end of the input.
    if (windows == 1 && report.analyses[0].forced)
        s << "  Note         Nothing in the " << wholeName (report)
          << " was long or clear enough for the plug-in to analyse during playback; its one analysis is the whole "
          << wholeName (report) << ", analysed at its end.\n";

    juce::StringArray counts;
    for (const auto& c : countDiagnoses (report.analyses))
        counts.add (juce::String (c.count) + " x " + c.title);
    // Lists each diagnosis with its count, followed by the total number of analyses. Windows
    // diagnosed None are left out of the list but included in the total.
    s << "  Diagnoses    " << counts.joinIntoString (", ") << " (" << (int) report.analyses.size()
      << (report.analyses.size() == 1 ? " analysis" : " analyses") << ")\n";
    return s;
}

juce::String formatSummaryLine (const FileReport& report)
{
    juce::String s = report.path + "  ";
    // An error line shows only the path and the error.
    if (report.error.isNotEmpty())
        return s + "error: " + report.error;

    if (report.section)
        s << "[" << seconds (report.section->start, report.sampleRate) << " - "
          << seconds (report.section->end, report.sampleRate) << "]  ";
    if (const auto* verdict = verdictOf (report))
        s << verdict->texts.title << " (" << verdict->texts.confidenceText << "), " << agreementWithVerdict (report)
          << "/" << (int) report.analyses.size() << " agree";
    else
        s << "no analysis (shorter than 512 samples)";
    // Reference offsets come from the verdict's result, so they appear only when there is both a
    // verdict and an active reference.
    if (const auto* verdict = verdictOf (report); verdict != nullptr && verdict->result.reference.active)
        s << ", against " << verdict->result.reference.name << ": sub " << signedDb (verdict->result.reference.subDb)
          << ", low-mid " << signedDb (verdict->result.reference.lowMidDb);

    if (report.loudness)
        s << ", " << level (report.loudness->integratedLufs, "LUFS") << ", LRA "
          << level (report.loudness->rangeLu, "LU") << ", " << level (report.loudness->truePeakDbtp, "dBTP");
    return s;
}

juce::String csvHeader (bool withReference)
{
    // Column order must match csvRowWithoutReference, then referenceFields, then agreementFields:
    // 24 base columns, 4 optional reference columns, then 2 agreement columns. The encoding column
    // carries bitDepth, and rows end in CRLF.
    return juce::String (
               "file,status,error,format,encoding,sampleRate,channels,durationSeconds,verdict,diagnosis,"
               "diagnosisName,confidence,confidenceName,agreement,analyses,integratedLufs,loudnessRangeLu,"
               "truePeakDbtp,samplePeakDbfs,dcOffsetLeft,dcOffsetRight,nonFiniteSamples,fromSeconds,toSeconds")
         + (withReference ? ",reference,referenceSubDb,referenceLowMidDb,referenceMidDb" : "")
         + ",analysesWithSignal,varies\r\n";
}

namespace
{
// The columns every row ends with, after the reference's when there are any.
juce::String agreementFields (const FileReport& report)
{
    // An error row leaves both agreement columns empty: the single comma yields two empty fields.
    if (report.error.isNotEmpty())
        return ",";
    // The variation wording can contain commas, so csvField quotes it when needed.
    return juce::String (windowAgreement (report).withSignal) + "," + csvField (variationText (report));
}

juce::String referenceFields (const FileReport& report)
{
    // Reference columns stay blank for error rows even if a verdict exists.
    const auto* verdict = report.error.isEmpty() ? verdictOf (report) : nullptr;
    juce::StringArray f;
    if (verdict != nullptr && verdict->result.reference.active)
    {
        const auto& c = verdict->result.reference;
        f.add (csvField (Velmora::describeReference (c)));
        f.add (csvNumber (c.subDb));
        f.add (csvNumber (c.lowMidDb));
        f.add (csvNumber (c.midDb));
    }
    else
    {
        // Four empty fields keep the column count fixed when no reference is active.
        f.add ({});
        f.add ({});
        f.add ({});
        f.add ({});
    }
    return f.joinIntoString (",");
}
} // namespace

juce::String csvRow (const FileReport& report, bool withReference)
{
    // Drops the base row's CRLF so that the reference and agreement columns can be appended to the
    // same line.
    auto row = csvRowWithoutReference (report).dropLastCharacters (2);
    if (withReference)
        row << "," << referenceFields (report);
    return row + "," + agreementFields (report) + "\r\n";
}

juce::String csvRowWithoutReference (const FileReport& report)
{
    juce::StringArray f;
    f.add (csvField (report.path));
    if (report.error.isNotEmpty())
    {
        f.add ("error");
        f.add (csvField (report.error));
        // Error rows are padded to the 24 base columns so that they line up with successful rows.
        while (f.size() < 24)
            f.add ({});
        return f.joinIntoString (",") + "\r\n";
    }

    f.add ("ok");
    f.add ({});
    f.add (csvField (report.format));
    f.add (csvField (report.bitDepth));
    f.add (JsonWriter::number (report.sampleRate));
    f.add (juce::String (report.channels));
    // Duration in seconds; for example, 441000 samples at 44100 Hz gives 10.
    f.add (JsonWriter::number ((double) report.lengthInSamples / report.sampleRate));

    const auto* verdict = verdictOf (report);
    // Verdict columns are blank when there is no verdict, while agreement still prints 0.
    f.add (verdict != nullptr ? csvField (verdict->texts.title) : juce::String());
    f.add (verdict != nullptr ? juce::String ((int) verdict->result.diagnosis) : juce::String());
    f.add (verdict != nullptr ? diagnosisName (verdict->result.diagnosis) : juce::String());
    f.add (verdict != nullptr ? juce::String ((int) verdict->result.confidence) : juce::String());
    f.add (verdict != nullptr ? confidenceName (verdict->result.confidence) : juce::String());
    f.add (juce::String (agreementWithVerdict (report)));
    f.add (juce::String ((int) report.analyses.size()));

    if (report.loudness)
    {
        const auto& l = *report.loudness;
        f.add (csvNumber (l.integratedLufs));
        f.add (csvNumber (l.rangeLu));
        f.add (csvNumber (l.truePeakDbtp));
        f.add (csvNumber (l.samplePeakDbfs));
        // A DC column is empty when that channel has no stored offset; for example, the right
        // column for mono.
        f.add (l.dcOffset.empty() ? juce::String() : csvNumber (l.dcOffset[0]));
        f.add (l.dcOffset.size() < 2 ? juce::String() : csvNumber (l.dcOffset[1]));
    }
    else
    {
        for (int i = 0; i < 6; ++i)
            f.add ({});
    }
    f.add (juce::String (report.nonFinite.count));
    f.add (report.section ? JsonWriter::number ((double) report.section->start / report.sampleRate) : juce::String());
    f.add (report.section ? JsonWriter::number ((double) report.section->end / report.sampleRate) : juce::String());
    return f.joinIntoString (",") + "\r\n";
}

juce::String nonFiniteWarning (const FileReport& report)
{
    const auto& n = report.nonFinite;
    if (n.count == 0)
        return {};
    // Channels are shown 1-based. For example, firstFrame 22050 at 44100 Hz on channel 0 reads
    // "0.500 s (sample 22050, channel 1)".
    return juce::String (n.count) + (n.count == 1 ? " sample is" : " samples are")
         + " not a finite number (NaN or infinity), the first at "
         + juce::String ((double) n.firstFrame / report.sampleRate, 3) + " s (sample " + juce::String (n.firstFrame)
         + ", channel " + juce::String (n.firstChannel + 1) + "); treated as silence";
}

void writeRunFields (JsonWriter& json, Velmora::TargetMode target)
{
    json.member ("tool", "velmora-tessaly-cli");
    json.member ("version", VELMORA_VERSION_STRING);
    json.member ("command", "analyse");
    // target must be one of the four modes targetNames() lists, because it is used as an index
    // directly.
    json.member ("target", targetNames()[(int) target]);
    json.member ("targetMode", (int) target);
    json.member ("targetModeName", targetModeName (target));
}

void writeJson (JsonWriter& json, const FileReport& report, bool withAnalyses,
                const std::function<void (JsonWriter&)>& run)
{
    json.beginObject();
    // The optional run callback writes run-wide fields, such as those from writeRunFields, first
    // in the object.
    if (run)
        run (json);
    json.member ("file", report.path);

    // A failed file gets only the file and error members.
    if (report.error.isNotEmpty())
    {
        json.member ("error", report.error);
        json.endObject();
        return;
    }

    json.member ("sampleRate", report.sampleRate);
    json.member ("channels", report.channels);
    json.member ("bitDepth", report.bitDepth);
    json.member ("format", report.format);
    json.member ("lengthSamples", report.lengthInSamples);
    json.member ("durationSeconds", (double) report.lengthInSamples / report.sampleRate);

    // The section, loudness and verdict keys are always present and set to null when absent, so
    // readers can rely on them.
    json.key ("section");
    if (report.section)
    {
        json.beginObject();
        json.member ("startSample", report.section->start);
        json.member ("endSample", report.section->end);
        json.member ("startSeconds", (double) report.section->start / report.sampleRate);
        json.member ("endSeconds", (double) report.section->end / report.sampleRate);
        json.endObject();
    }
    else
    {
        json.null();
    }

    json.key ("tags");
    json.beginObject();
    for (const auto& [type, value] : report.metadata.strings)
        json.member (Metadata::nameOf (type), value);
    json.endObject();

    json.key ("loudness");
    if (report.loudness)
    {
        const auto& l = *report.loudness;
        json.beginObject();
        writeLevel (json, "integratedLufs", l.integratedLufs);
        writeLevel (json, "loudnessRangeLu", l.rangeLu);
        writeLevel (json, "truePeakDbtp", l.truePeakDbtp);
        writeLevel (json, "samplePeakDbfs", l.samplePeakDbfs);
        json.key ("dcOffset");
        json.beginArray();
        // One array entry for each stored DC offset, in channel order.
        for (const auto v : l.dcOffset)
            json.value (v);
        json.endArray();
        json.endObject();
    }
    else
    {
        json.null();
    }

    json.key ("nonFiniteSamples");
    json.beginObject();
    json.member ("count", report.nonFinite.count);
    json.member ("firstSample", report.nonFinite.firstFrame);
    // firstChannel is -1 when there were no non-finite samples; firstSample is written as stored.
    json.member ("firstChannel", report.nonFinite.count > 0 ? report.nonFinite.firstChannel : -1);
    json.endObject();

    json.member ("analysisCount", (int) report.analyses.size());
    json.member ("verdictAgreement", agreementWithVerdict (report));
    json.member ("analysesWithSignal", windowAgreement (report).withSignal);
    // windowAgreement is recomputed for each member; it depends only on the report, so the values
    // agree.
    json.member ("verdictVaries", ! windowAgreement (report).majority());
    json.member ("variation", variationText (report));
    // Per-window analyses are written only when requested; the verdict and diagnosis counts are
    // always written.
    if (withAnalyses)
    {
        json.key ("analyses");
        json.beginArray();
        for (const auto& a : report.analyses)
        {
            json.beginObject();
            writeAnalysisFields (json, a, report.sampleRate);
            json.endObject();
        }
        json.endArray();
    }

    json.key ("verdict");
    if (const auto* verdict = verdictOf (report))
    {
        json.beginObject();
        json.key ("index"); // none of the analyses: the verdict is its own
        json.null();
        json.member ("reason", verdictReason (report));
        writeAnalysisFields (json, *verdict, report.sampleRate);
        json.endObject();
    }
    else
    {
        json.null();
    }

    json.key ("diagnosisCounts");
    json.beginArray();
    for (const auto& c : countDiagnoses (report.analyses))
    {
        json.beginObject();
        json.member ("diagnosis", (int) c.diagnosis);
        json.member ("diagnosisName", diagnosisName (c.diagnosis));
        json.member ("title", c.title);
        json.member ("count", c.count);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}
} // namespace VelmoraCli
