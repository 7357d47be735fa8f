/*
 * Turns a filled capture into a diagnosis, suggested settings and an explanation, and applies the
 * suggestion on request. triggerAnalysis measures levels, diagnoses them and searches for a
 * resonance when the diagnosis calls for it. It stores the result under resultLock and the text
 * under textLock, then restarts the capture. applySuggestion writes four suggested values to the
 * host parameters and the detected peak into correctionCell, which the audio thread reads through
 * correctionForAudio. The target mode is kept as an atomic int and checked on every read.
 */
#include "analysis/AnalysisController.h"

#include "Parameters.h"
#include "analysis/Diagnosis.h"
#include "wording/ExplainabilityEngine.h"

namespace Velmora
{
namespace
{
TargetMode targetFromInt (int value) noexcept
{
    // Values 0 to 3 map straight to the enum; anything else, such as 7 or -1, falls back to
    // MixBus.
    return value >= 0 && value <= 3 ? static_cast<TargetMode> (value) : TargetMode::MixBus;
}
} // namespace

AnalysisController::AnalysisController (juce::AudioProcessorValueTreeState& p) : parameters (p) {}

void AnalysisController::prepare (double sampleRate)
{
    analyzer.prepare (sampleRate);
}

void AnalysisController::release()
{
    analyzer.reset();
}

mapping::ResonanceCorrection AnalysisController::correctionForAudio() noexcept
{
    // Returns the member audioCorrection after tryRead, so a call in which tryRead does not write
    // it returns the value from an earlier call.
    correctionCell.tryRead (audioCorrection);
    return audioCorrection;
}

mapping::ResonanceCorrection AnalysisController::correction() const noexcept
{
    return correctionCell.read();
}

bool AnalysisController::analyseIfReady()
{
    // Nothing is analysed until the analyzer raises its ready flag.
    if (! analyzer.analysisReady.load())
        return false;

    triggerAnalysis();
    return true;
}

void AnalysisController::triggerAnalysis()
{
    {
        const juce::ScopedWriteLock lock (textLock);
        // Cleared first, because the previous applied change describes settings taken from an
        // older result.
        appliedChange = {};
    }

    const auto mode = getTargetMode();
    analyzer.analysisReady.store (false);

    const int count = analyzer.getFillCount();
    // With fewer than minAnalysisSamples, the stored result is left as it was, so the explanation
    // below comes from the previous result.
    if (count >= minAnalysisSamples)
    {
        const int minCapture = analyzer.minCaptureSamples.load();
        auto r = diagnoseLevels (analyzer.measureLevels (count), count, minCapture, mode);

        // The narrow-band search runs only for diagnoses that ask for it, and its finding is
        // judged against the sub and full-band levels.
        if (wantsResonanceSearch (r.diagnosis))
            applyResonance (r, findResonance (analyzer.measureNarrowBands (count), r.subDb, r.fullDb));

        wordResult (r);
        // Marked valid only after wording, then stored in one locked write, so readers never see a
        // half-filled result.
        r.valid = true;

        const juce::ScopedWriteLock lock (resultLock);
        result = r;
    }

    // Also lowers the flag again: blocks that arrived while the analysis ran may have
    // raised it for the capture that is now discarded.
    analyzer.restartCapture();

    // Read back from the store, so a short capture explains the earlier result; an invalid result
    // or a None diagnosis gets the fixed prompt.
    const auto stored = getResult();
    const auto explanation = stored.valid && stored.diagnosis != Diagnosis::None
                               ? buildExplanation (stored, mode)
                               : juce::String ("Analysis incomplete. Play audio through the plugin and press Analyse.");

    const juce::ScopedWriteLock lock (textLock);
    explanationText = explanation;
}

void AnalysisController::applySuggestion()
{
    const auto r = getResult();
    // Nothing is applied until an analysis has produced a valid result.
    if (! r.valid)
        return;

    // The old mud and tightness are read before the writes, so the applied-change text can compare
    // before and after.
    const float mudBefore = parameters.getRawParameterValue (ParameterID::mud.getParamID())->load();
    const float tightnessBefore = parameters.getRawParameterValue (ParameterID::tightness.getParamID())->load();

    setParameterNotifyingHost (parameters, ParameterID::mud, r.suggestedMud);
    setParameterNotifyingHost (parameters, ParameterID::tightness, r.suggestedTightness);
    setParameterNotifyingHost (parameters, ParameterID::focus, r.suggestedFocus);
    setParameterNotifyingHost (parameters, ParameterID::mix, r.suggestedMix);

    // The detected peak is handed to the chain's resonance cut; without one it goes flat.
    setCorrection (r.hasResonance ? mapping::ResonanceCorrection { r.resonanceHz, r.resonanceGainDb, r.resonanceQ }
                                  : mapping::neutralCorrection);

    const auto change = describeAppliedChange (mudBefore, tightnessBefore, r);

    const juce::ScopedWriteLock lock (textLock);
    appliedChange = change;
}

AnalysisResult AnalysisController::getResult() const
{
    // A shared read lock: many readers may copy the result at once, while triggerAnalysis and
    // setResult write exclusively.
    const juce::ScopedReadLock lock (resultLock);
    return result;
}

void AnalysisController::setResult (const AnalysisResult& r)
{
    const juce::ScopedWriteLock lock (resultLock);
    result = r;
}

juce::String AnalysisController::getExplanation() const
{
    const juce::ScopedReadLock lock (textLock);
    return explanationText;
}

AppliedChange AnalysisController::getAppliedChange() const
{
    const juce::ScopedReadLock lock (textLock);
    return appliedChange;
}

TargetMode AnalysisController::getTargetMode() const noexcept
{
    return targetFromInt (targetMode.load());
}

void AnalysisController::setTargetMode (TargetMode mode) noexcept
{
    targetMode.store ((int) mode);
}

void AnalysisController::setCorrection (const mapping::ResonanceCorrection& c) noexcept
{
    correctionCell.write (c);
}

float AnalysisController::captureProgress() const noexcept
{
    const int minSamples = analyzer.minCaptureSamples.load();

    // An unprepared capture has no minimum yet: report no progress rather than divide.
    if (analyzer.capacity.load() <= 0 || minSamples <= 0)
        return 0.0f;

    // For example, 24000 captured samples against a minimum of 48000 gives 0.5; anything past the
    // minimum reports 1.
    return juce::jlimit (0.0f, 1.0f, (float) analyzer.capturedSamples.load() / (float) minSamples);
}
} // namespace Velmora
