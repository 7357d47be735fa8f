/*
 * Turns analysis records and file reports into the human-readable text and the JSON that analyse
 * prints. Both forms take the verdict from verdictOf(), which returns the last analysis, and the
 * per-diagnosis tallies from countDiagnoses(), so text and JSON agree. JSON output goes through
 * JsonWriter member and key calls in order, so each object's fields appear in the order they are
 * written here.
 */
#include "Report.h"

namespace VelmoraCli
{
namespace
{
juce::String seconds (juce::int64 samples, double sampleRate)
{
    // For example, 96000 samples at 48000 Hz gives "2.00 s".
    return juce::String ((double) samples / sampleRate, 2) + " s";
}

juce::String db (float v)
{
    return juce::String (v, 1) + " dB";
}
juce::String percent (float v)
{
    return juce::String (v, 1) + " %";
}

juce::String channelText (int channels)
{
    // Any count other than 1 reads as "stereo".
    return channels == 1 ? "mono" : "stereo";
}

void writeSpan (JsonWriter& json, const AnalysisRecord& a, double sampleRate)
{
    json.member ("startSample", a.startSample);
    json.member ("endSample", a.endSample);
    json.member ("startSeconds", (double) a.startSample / sampleRate);
    json.member ("endSeconds", (double) a.endSample / sampleRate);
}

void writeAnalysisFields (JsonWriter& json, const AnalysisRecord& a, double sampleRate)
{
    writeSpan (json, a, sampleRate);
    writeResultFields (json, a.result);
    json.member ("explanationText", a.explanationText);
}
} // namespace

const AnalysisRecord* verdictOf (const std::vector<AnalysisRecord>& analyses)
{
    // The verdict is the last analysis, and the result is null only when there are no analyses.
    return analyses.empty() ? nullptr : &analyses.back();
}

juce::String verdictReason (const AnalysisRecord& verdict)
{
    return verdict.atEndOfFile ? "end of file: no analysis during playback" : "last analysis during playback";
}

juce::StringArray targetNames()
{
    // Position matters here, because targetOption() casts an index in this list to TargetMode.
    return { "mix", "bass", "kick", "drums" };
}

juce::String targetDisplayName (Velmora::TargetMode mode)
{
    static const char* const names[] = { "Mix Bus", "Bass", "Kick", "Drums" };
    const int i = (int) mode;
    // Values outside 0 to 3 fall back to "Mix Bus".
    return i >= 0 && i < 4 ? names[i] : "Mix Bus";
}

std::vector<DiagnosisCount> countDiagnoses (const std::vector<AnalysisRecord>& analyses)
{
    std::vector<DiagnosisCount> counts;
    // The loop covers every integer from Balanced to Thin inclusive and lists diagnoses in that
    // order, not in order of first appearance. Each entry's title is taken from the last matching
    // analysis.
    for (int d = (int) Velmora::Diagnosis::Balanced; d <= (int) Velmora::Diagnosis::Thin; ++d)
    {
        int n = 0;
        juce::String title;
        for (const auto& a : analyses)
        {
            if ((int) a.result.diagnosis == d)
            {
                ++n;
                title = a.result.title;
            }
        }
        if (n > 0)
            counts.push_back ({ (Velmora::Diagnosis) d, title, n });
    }
    return counts;
}

void writeResultFields (JsonWriter& json, const Velmora::AnalysisResult& r)
{
    json.member ("fullDb", r.fullDb);
    json.member ("subDb", r.subDb);
    json.member ("mudDb", r.mudDb);
    json.member ("midRefDb", r.midRefDb);
    json.member ("subNorm", r.subNorm);
    json.member ("mudNorm", r.mudNorm);
    json.member ("midRefNorm", r.midRefNorm);
    json.member ("severity", r.severity);
    // The diagnosis is written as its integer value, and the title alongside it carries the name.
    json.member ("diagnosis", (int) r.diagnosis);
    json.member ("suggestedMud", r.suggestedMud);
    json.member ("suggestedTightness", r.suggestedTightness);
    json.member ("suggestedFocus", r.suggestedFocus);
    json.member ("suggestedMix", r.suggestedMix);
    json.member ("resonanceHz", r.resonanceHz);
    json.member ("resonanceGainDb", r.resonanceGainDb);
    json.member ("resonanceQ", r.resonanceQ);
    json.member ("hasResonance", r.hasResonance);
    json.member ("title", r.title);
    json.member ("summary", r.summary);
    json.member ("confidenceText", r.confidenceText);
    json.member ("confidence", (int) r.confidence);
    json.member ("valid", r.valid);
}

juce::String formatAnalysisText (const AnalysisRecord& a, double sampleRate, int index)
{
    const auto& r = a.result;
    juce::String s;
    // For example, index 2 from 48000 to 96000 at 48000 Hz reads "Analysis 2  1.00 s - 2.00 s".
    s << "  Analysis " << index << "  " << seconds (a.startSample, sampleRate) << " - "
      << seconds (a.endSample, sampleRate) << "\n";
    s << "    Levels       full " << db (r.fullDb) << ", sub " << db (r.subDb) << ", low-mid " << db (r.mudDb)
      << ", mid ref " << db (r.midRefDb) << "\n";
    s << "    Diagnosis    " << r.title << "\n";
    s << "    Confidence   " << r.confidenceText << "\n";
    s << "    Suggested    mud " << percent (r.suggestedMud) << ", tightness " << percent (r.suggestedTightness)
      << ", focus " << percent (r.suggestedFocus) << ", mix " << percent (r.suggestedMix) << "\n";
    if (r.hasResonance)
        s << "    Resonance    " << juce::String (r.resonanceHz, 1) << " Hz, cut " << db (r.resonanceGainDb) << ", Q "
          << juce::String (r.resonanceQ, 2) << "\n";
    s << "    Summary      " << r.summary << "\n";
    s << "    Explanation  " << a.explanationText << "\n";
    return s;
}

juce::String formatText (const FileReport& report)
{
    juce::String s;
    // The sample rate is shown with no decimals.
    s << report.path << "  (" << juce::String (report.sampleRate, 0) << " Hz, " << channelText (report.channels) << ", "
      << report.bitDepth << ", " << seconds (report.lengthInSamples, report.sampleRate) << ")\n";

    // The early return is needed because the verdict used below does not exist when there are no
    // analyses.
    if (report.analyses.empty())
    {
        s << "  No analysis: the file is shorter than 512 samples.\n";
        return s;
    }

    int index = 1;
    for (const auto& a : report.analyses)
        s << formatAnalysisText (a, report.sampleRate, index++);

    const auto& verdict = *verdictOf (report.analyses);
    // The analysis number is 1-based, taken from the verdict's position in the vector. The JSON
    // "index" below is 0-based for the same analysis.
    s << "  Verdict      " << verdict.result.title << " (" << verdict.result.confidenceText << "), analysis "
      << (int) (&verdict - report.analyses.data()) + 1 << ", " << seconds (verdict.startSample, report.sampleRate)
      << " - " << seconds (verdict.endSample, report.sampleRate) << "\n";
    if (verdict.atEndOfFile)
        s << "  Note         Nothing in the file was long or clear enough for the plug-in to analyse during"
             " playback; this verdict is the whole file, analysed at its end.\n";

    juce::StringArray counts;
    for (const auto& c : countDiagnoses (report.analyses))
        counts.add (juce::String (c.count) + " x " + c.title);
    // "analysis" is singular only for a count of exactly one.
    s << "  Diagnoses    " << counts.joinIntoString (", ") << " (" << (int) report.analyses.size()
      << (report.analyses.size() == 1 ? " analysis" : " analyses") << ")\n";
    return s;
}

void writeJson (JsonWriter& json, const FileReport& report)
{
    json.beginObject();
    json.member ("file", report.path);

    // A failed file carries only its path and error message.
    if (report.error.isNotEmpty())
    {
        json.member ("error", report.error);
        json.endObject();
        return;
    }

    json.member ("sampleRate", report.sampleRate);
    json.member ("channels", report.channels);
    json.member ("bitDepth", report.bitDepth);
    json.member ("lengthSamples", report.lengthInSamples);
    json.member ("durationSeconds", (double) report.lengthInSamples / report.sampleRate);

    json.key ("analyses");
    json.beginArray();
    for (const auto& a : report.analyses)
    {
        json.beginObject();
        writeAnalysisFields (json, a, report.sampleRate);
        json.endObject();
    }
    json.endArray();

    json.key ("verdict");
    if (const auto* verdict = verdictOf (report.analyses))
    {
        json.beginObject();
        json.member ("index", (int) (verdict - report.analyses.data()));
        json.member ("reason", verdictReason (*verdict));
        writeAnalysisFields (json, *verdict, report.sampleRate);
        json.endObject();
    }
    else
    {
        // A file with no analyses gets a verdict of null rather than an empty object.
        json.null();
    }

    json.key ("diagnosisCounts");
    json.beginArray();
    for (const auto& c : countDiagnoses (report.analyses))
    {
        json.beginObject();
        json.member ("diagnosis", (int) c.diagnosis);
        json.member ("title", c.title);
        json.member ("count", c.count);
        json.endObject();
    }
    json.endArray();
    json.endObject();
}
} // namespace VelmoraCli
