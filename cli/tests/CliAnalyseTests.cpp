/*
 * Tests the analyse and demo commands end to end. The central check is that every JSON analysis
 * and the whole-file verdict equal, field by field, what editorAnalyses gets from a
 * VelmoraProcessor across rates, bit depths, channel counts and lengths. This includes an Ogg
 * Vorbis file written by sox, which must match its own decoding. Other tests check that the JSON
 * holds every field for each file, and that the text report lists each analysis, the verdict and
 * the agreement. The demo command must write a confident bass-heavy file and refuse to overwrite
 * it without --force. The progress bar must appear only on a terminal and only for longer files.
 */
#include "CliTestSupport.h"

#include <gtest/gtest.h>

using namespace cli_test;

namespace
{
// The keys that every analysis and the verdict must carry, checked in
// JsonHoldsEveryResultFieldForEveryFile.
const char* const resultFields[] = { "fullDb",         "subDb",         "mudDb",          "midRefDb",
                                     "subNorm",        "mudNorm",       "midRefNorm",     "severity",
                                     "diagnosis",      "diagnosisName", "suggestedMud",   "suggestedTightness",
                                     "suggestedFocus", "suggestedMix",  "resonanceHz",    "resonanceGainDb",
                                     "resonanceQ",     "hasResonance",  "title",          "summary",
                                     "confidenceText", "confidence",    "confidenceName", "valid" };

// JSON numbers come back as double; they are narrowed to float so that EXPECT_FLOAT_EQ compares
// them with the float result fields within a few ULPs.
float f (const juce::var& v)
{
    return (float) (double) v;
}

// Compares one JSON analysis object with a reference Analysis: sample bounds, codes and flags
// exactly, measurements as floats, texts as strings.
void expectSameAnalysis (const juce::var& json, const Analysis& ref, const juce::String& where)
{
    SCOPED_TRACE (where.toStdString());
    const auto& r = ref.result;
    EXPECT_EQ ((juce::int64) json["startSample"], ref.startSample);
    EXPECT_EQ ((juce::int64) json["endSample"], ref.endSample);
    EXPECT_FLOAT_EQ (f (json["fullDb"]), r.fullDb);
    EXPECT_FLOAT_EQ (f (json["subDb"]), r.subDb);
    EXPECT_FLOAT_EQ (f (json["mudDb"]), r.mudDb);
    EXPECT_FLOAT_EQ (f (json["midRefDb"]), r.midRefDb);
    EXPECT_FLOAT_EQ (f (json["subNorm"]), r.subNorm);
    EXPECT_FLOAT_EQ (f (json["mudNorm"]), r.mudNorm);
    EXPECT_FLOAT_EQ (f (json["midRefNorm"]), r.midRefNorm);
    EXPECT_FLOAT_EQ (f (json["severity"]), r.severity);
    EXPECT_EQ ((int) json["diagnosis"], (int) r.diagnosis);
    EXPECT_FLOAT_EQ (f (json["suggestedMud"]), r.suggestion.mud);
    EXPECT_FLOAT_EQ (f (json["suggestedTightness"]), r.suggestion.tightness);
    EXPECT_FLOAT_EQ (f (json["suggestedFocus"]), r.suggestion.focus);
    EXPECT_FLOAT_EQ (f (json["suggestedMix"]), r.suggestion.mix);
    EXPECT_FLOAT_EQ (f (json["resonanceHz"]), r.resonanceHz);
    EXPECT_FLOAT_EQ (f (json["resonanceGainDb"]), r.resonanceGainDb);
    EXPECT_FLOAT_EQ (f (json["resonanceQ"]), r.resonanceQ);
    EXPECT_EQ ((bool) json["hasResonance"], r.hasResonance);
    EXPECT_EQ (json["title"].toString(), ref.texts.title);
    EXPECT_EQ (json["summary"].toString(), ref.texts.summary);
    EXPECT_EQ (json["confidenceText"].toString(), ref.texts.confidenceText);
    EXPECT_EQ ((int) json["confidence"], (int) r.confidence);
    EXPECT_EQ ((bool) json["valid"], r.valid);
    EXPECT_EQ (json["explanationText"].toString(), ref.explanationText);
}

// One analyse run: the file to write, whether it is bass-heavy or quiet, and the target given both
// as its CLI name and as the mode the reference processor uses.
struct AnalyseCase
{
    const char* name;
    const char* fileName;
    double sampleRate;
    int bits;
    int channels;
    double seconds;
    // Chooses bassHeavy material when true, and otherwise sines with no listed tones at 0.02.
    bool bassy;
    const char* target;
    Velmora::TargetMode mode;
};

// Rates, formats and lengths that change when analyses fire: clear material every 2 s,
// quiet material only when 8 s are full, a file shorter than 2 s only at its end.
const AnalyseCase analyseCases[] = {
    { "bass-heavy stereo, kick", "bass.wav", 48000.0, 24, 2, 7.3, true, "kick", Velmora::TargetMode::Kick },
    { "mono AIFF, bass", "mono.aiff", 44100.0, 16, 1, 4.5, true, "bass", Velmora::TargetMode::Bass },
    { "quiet noise, 9 s", "quiet.wav", 22050.0, 16, 2, 9.0, false, "mix", Velmora::TargetMode::MixBus },
    { "short float, drums", "short.wav", 96000.0, 32, 2, 0.7, true, "drums", Velmora::TargetMode::DrumBus },
};
} // namespace

TEST (CliAnalyse, JsonReportEqualsTheEditorDrivenProcessor)
{
    const auto dir = freshDir ("analyse-json");
    for (const auto& c : analyseCases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.getChildFile (c.fileName);
        writeAudio (file,
                    c.bassy ? bassHeavy (c.sampleRate, c.seconds, c.channels)
                            : sines (c.sampleRate, c.seconds, {}, c.channels, 0.02),
                    c.sampleRate, c.bits);

        const auto run = runCli ({ "analyse", "--json", "--target", c.target, c.fileName }, dir);
        ASSERT_EQ (run.exitCode, 0) << run.err;
        // stderr is not a terminal here, so it must be empty: no progress bar and no warnings.
        EXPECT_TRUE (run.err.isEmpty()) << run.err;

        juce::var doc;
        ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
        EXPECT_EQ (doc["target"].toString(), c.target);
        const auto& report = doc["files"][0];
        EXPECT_EQ (report["file"].toString(), c.fileName);
        EXPECT_EQ ((int) report["channels"], c.channels);

        // The processor is driven by the caller and also measures the whole input. editorAnalyses
        // returns the windowed analyses and fills `whole` with the one-window verdict the CLI
        // should report.
        VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
        Analysis whole;
        const auto expected = editorAnalyses (processor, file, c.mode, {}, &whole);
        ASSERT_FALSE (expected.empty());
        ASSERT_TRUE (whole.result.valid);

        const auto* analyses = report["analyses"].getArray();
        ASSERT_NE (analyses, nullptr);
        // The CLI must fire exactly as many analyses as the editor path, at the same sample
        // bounds.
        ASSERT_EQ ((size_t) analyses->size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            expectSameAnalysis ((*analyses)[(int) i], expected[i], "analysis " + juce::String ((int) i + 1));

        expectSameAnalysis (report["verdict"], whole, "verdict");
        // The verdict covers the whole file, so it ends at lengthSamples.
        EXPECT_EQ ((juce::int64) report["verdict"]["endSample"], (juce::int64) report["lengthSamples"]);
        // The verdict is not one of the windows, so it carries no index.
        EXPECT_TRUE (report["verdict"]["index"].isVoid()) << "the verdict is none of the analyses";
        EXPECT_EQ (report["verdict"]["reason"].toString(), "whole file: every sample analysed as one window");
        // Agreement is the number of windows whose diagnosis equals the verdict's.
        int agreeing = 0;
        for (const auto& e : expected)
            agreeing += e.result.diagnosis == whole.result.diagnosis ? 1 : 0;
        EXPECT_EQ ((int) report["verdictAgreement"], agreeing);

        // Each diagnosisCounts entry is recounted from the reference. The sum must equal the
        // number of analyses, so no window goes uncounted.
        int counted = 0;
        for (const auto& entry : *report["diagnosisCounts"].getArray())
        {
            int n = 0;
            for (const auto& e : expected)
                n += (int) e.result.diagnosis == (int) entry["diagnosis"] ? 1 : 0;
            EXPECT_EQ ((int) entry["count"], n);
            counted += n;
        }
        EXPECT_EQ (counted, (int) expected.size());
    }
}

TEST (CliAnalyse, OggVorbisFromAnotherEncoderIsAnalysedAsItDecodes)
{
    const auto dir = freshDir ("analyse-ogg");
    const auto wav = dir.getChildFile ("source.wav");
    writeAudio (wav, bassHeavy (44100.0, 4.5), 44100.0, 24);
    const auto ogg = dir.getChildFile ("mix.ogg");
    // sox writes the Ogg Vorbis file, so the CLI decodes a file from an encoder other than its
    // own.
    ASSERT_TRUE (encodeOggVorbis (wav, ogg)) << "sox could not write Ogg Vorbis";

    const auto run = runCli ({ "analyse", "--json", "--target", "bass", "mix.ogg" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk()) << run.out;
    const auto& report = doc["files"][0];
    EXPECT_EQ ((double) report["sampleRate"], 44100.0);
    EXPECT_EQ (report["bitDepth"].toString(), "Ogg Vorbis");
    // The decoded length equals the source: 4.5 s at 44.1 kHz is 198450 samples.
    EXPECT_EQ ((juce::int64) report["lengthSamples"], (juce::int64) std::lround (44100.0 * 4.5));

    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    // The reference decodes the same Ogg file, so the comparison is exact despite the lossy
    // coding.
    const auto expected = editorAnalyses (processor, ogg, Velmora::TargetMode::Bass);
    const auto* analyses = report["analyses"].getArray();
    ASSERT_NE (analyses, nullptr);
    ASSERT_EQ ((size_t) analyses->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        expectSameAnalysis ((*analyses)[(int) i], expected[i], "analysis " + juce::String ((int) i + 1));

    // Lossy, but the low end it diagnoses is the source's.
    const auto source = runCli ({ "analyse", "--json", "--target", "bass", "source.wav" }, dir);
    juce::var sourceDoc;
    ASSERT_TRUE (juce::JSON::parse (source.out, sourceDoc).wasOk());
    EXPECT_EQ ((int) report["verdict"]["diagnosis"], (int) sourceDoc["files"][0]["verdict"]["diagnosis"]);
}

TEST (CliAnalyse, JsonHoldsEveryResultFieldForEveryFile)
{
    const auto dir = freshDir ("analyse-fields");
    writeAudio (dir.getChildFile ("a.wav"), bassHeavy (48000.0, 3.0), 48000.0, 16);
    writeAudio (dir.getChildFile ("b.aif"), sines (44100.0, 2.5, { { 250.0, 0.5 } }), 44100.0, 24);

    // An option placed between file names still applies, and files are reported in command-line
    // order.
    const auto run = runCli ({ "analyse", "a.wav", "--json", "b.aif" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk());
    EXPECT_EQ (doc["target"].toString(), "mix");
    // Without --target the mode is mix, whose code is 0 and whose name is MixBus.
    EXPECT_EQ ((int) doc["targetMode"], 0);
    EXPECT_EQ (doc["targetModeName"].toString(), "MixBus");
    const auto* files = doc["files"].getArray();
    ASSERT_EQ (files->size(), 2);
    EXPECT_EQ ((*files)[0]["file"].toString(), "a.wav");
    EXPECT_EQ ((*files)[1]["file"].toString(), "b.aif");

    for (const auto& report : *files)
    {
        for (const auto* key :
             { "sampleRate", "channels", "bitDepth", "format", "lengthSamples", "durationSeconds", "tags", "loudness",
               "nonFiniteSamples", "analysisCount", "verdictAgreement", "analyses", "verdict", "diagnosisCounts" })
            EXPECT_TRUE (report.hasProperty (key)) << key;
        for (const auto* key : { "integratedLufs", "loudnessRangeLu", "truePeakDbtp", "samplePeakDbfs", "dcOffset" })
            EXPECT_TRUE (report["loudness"].hasProperty (key)) << key;
        EXPECT_EQ ((int) report["analysisCount"], report["analyses"].size());

        // The names stand beside the codes and say the same.
        const char* const diagnoses[] = { "None", "Balanced", "MudBuildup", "StrongSub", "MudAndSub", "Thin", "NoSignal" };
        const char* const confidences[] = { "Low", "Medium", "High" };
        // A copy of the analyses with the verdict added, so all of them go through the same
        // checks.
        auto entries = *report["analyses"].getArray();
        entries.add (report["verdict"]);
        for (const auto& a : entries)
        {
            // Each code indexes its name array; diagnosis 2 must read "MudBuildup" and confidence
            // 2 "High".
            EXPECT_EQ (a["diagnosisName"].toString(), diagnoses[(int) a["diagnosis"]]);
            EXPECT_EQ (a["confidenceName"].toString(), confidences[(int) a["confidence"]]);
            for (const auto* key : resultFields)
                EXPECT_TRUE (a.hasProperty (key)) << key;
            for (const auto* key : { "startSample", "endSample", "startSeconds", "endSeconds", "explanationText" })
                EXPECT_TRUE (a.hasProperty (key)) << key;
        }
    }
}

TEST (CliAnalyse, TextReportShowsEveryAnalysisVerdictAndCount)
{
    const auto dir = freshDir ("analyse-text");
    const auto file = dir.getChildFile ("mix.wav");
    writeAudio (file, bassHeavy (48000.0, 5.0), 48000.0, 24);

    const auto run = runCli ({ "analyse", "mix.wav" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    Analysis whole;
    const auto expected = editorAnalyses (processor, file, Velmora::TargetMode::MixBus, {}, &whole);
    ASSERT_EQ (expected.size(), 2u); // at 2 s and at 4 s; the last second never fills a capture

    const auto lines = juce::StringArray::fromLines (run.out);
    int index = 1;
    for (const auto& a : expected)
    {
        SCOPED_TRACE (index);
        // Window bounds are printed in seconds to two decimals; sample 96000 prints as "2.00 s".
        EXPECT_TRUE (lines.contains ("  Analysis " + juce::String (index++) + "  "
                                     + juce::String ((double) a.startSample / 48000.0, 2) + " s - "
                                     + juce::String ((double) a.endSample / 48000.0, 2) + " s"));
        EXPECT_TRUE (lines.contains ("    Diagnosis    " + a.texts.title));
        EXPECT_TRUE (lines.contains ("    Confidence   " + a.texts.confidenceText));
        EXPECT_TRUE (lines.contains ("    Summary      " + a.texts.summary));
        EXPECT_TRUE (lines.contains ("    Explanation  " + a.explanationText));
    }

    const auto& v = whole.texts;
    // The verdict line spans the whole file, 0.00 s to 5.00 s.
    EXPECT_TRUE (
        lines.contains ("  Verdict      " + v.title + " (" + v.confidenceText + "), the whole file, 0.00 s - 5.00 s"))
        << run.out;
    EXPECT_TRUE (lines.contains ("  Summary      " + v.summary));
    EXPECT_TRUE (lines.contains ("  Explanation  " + whole.explanationText));
    int agreeing = 0;
    for (const auto& e : expected)
        agreeing += e.result.diagnosis == whole.result.diagnosis ? 1 : 0;
    // The denominator is the two analyses asserted above.
    EXPECT_TRUE (lines.contains ("  Agreement    " + juce::String (agreeing) + " of 2 analyses agree with the verdict"))
        << run.out;
    EXPECT_TRUE (run.out.contains ("(2 analyses)"));
    // Without silent windows, stream output or clipping, the report must carry no note.
    EXPECT_FALSE (run.out.contains ("Note")) << run.out;
}

TEST (CliAnalyse, DemoSignalIsAConfidentBassHeavyMix)
{
    const auto dir = freshDir ("demo");
    const auto made = runCli ({ "demo", "demo.wav" }, dir);
    ASSERT_EQ (made.exitCode, 0) << made.err;

    const auto audio = readAudio (dir.getChildFile ("demo.wav"));
    EXPECT_EQ (audio.sampleRate, 48000.0);
    EXPECT_EQ (audio.samples.getNumChannels(), 2);
    // With no --seconds option, the demo is 8 s at 48 kHz, which is 384000 samples.
    EXPECT_EQ (audio.samples.getNumSamples(), 8 * 48000);
    // Its peak stays below full scale, so the file does not clip.
    EXPECT_LT (audio.samples.getMagnitude (0, audio.samples.getNumSamples()), 1.0f);

    const auto run = runCli ({ "analyse", "--json", "demo.wav" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    juce::var doc;
    ASSERT_TRUE (juce::JSON::parse (run.out, doc).wasOk());
    const auto& first = doc["files"][0]["analyses"][0];
    const int d = (int) first["diagnosis"];
    EXPECT_TRUE (d == (int) Velmora::Diagnosis::StrongSub || d == (int) Velmora::Diagnosis::MudAndSub) << d;
    // The first window must diagnose strong sub or mud and sub with High confidence.
    EXPECT_EQ ((int) first["confidence"], (int) Velmora::Confidence::High);

    const auto again = runCli ({ "demo", "demo.wav" }, dir);
    // Without --force, an existing output is refused with exit code 1.
    EXPECT_EQ (again.exitCode, 1);
    EXPECT_TRUE (again.err.contains ("already exists")) << again.err;
    // --force overwrites, and --seconds 2 gives 96000 samples.
    EXPECT_EQ (runCli ({ "demo", "demo.wav", "--force", "--seconds", "2" }, dir).exitCode, 0);
    EXPECT_EQ (readAudio (dir.getChildFile ("demo.wav")).samples.getNumSamples(), 2 * 48000);
}

TEST (CliAnalyse, ProgressBarOnlyOnATerminalAndOnlyForLongFiles)
{
    const auto dir = freshDir ("progress");
    // A 6 s file and a 3 s file at 22050 Hz, on either side of the length at which a bar is drawn.
    writeAudio (dir.getChildFile ("long.wav"), bassHeavy (22050.0, 6.0), 22050.0, 16);
    writeAudio (dir.getChildFile ("short.wav"), bassHeavy (22050.0, 3.0), 22050.0, 16);

    const auto onTerminal = [&dir] (const char* file)
    {
        const auto run = runWithStderrOnTerminal ({ "analyse", file }, dir);
        EXPECT_EQ (run.exitCode, 0);
        return run.err;
    };

    const auto bar = onTerminal ("long.wav");
    // The bar is redrawn in place, each time starting from a carriage return.
    EXPECT_TRUE (bar.contains ("\ranalysing long.wav [")) << bar;
    EXPECT_TRUE (bar.contains ("] 100%")) << bar;
    EXPECT_TRUE (bar.endsWith ("\r\033[K")) << bar; // the line is cleared for what follows

    // The short file draws no bar, even on a terminal.
    EXPECT_TRUE (onTerminal ("short.wav").isEmpty());
    // The long file draws none when stderr is not a terminal.
    EXPECT_TRUE (runCli ({ "analyse", "long.wav" }, dir).err.isEmpty());
}
