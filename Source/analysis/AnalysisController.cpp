#include "analysis/AnalysisController.h"

#include "Parameters.h"
#include "analysis/Diagnosis.h"
#include "wording/ExplainabilityEngine.h"

namespace Velmora
{
AnalysisController::AnalysisController (juce::AudioProcessorValueTreeState& p) : parameters (p) {}

void AnalysisController::prepare (double sampleRate)
{
    analyzer.prepare (sampleRate);
}

void AnalysisController::release()
{
    analyzer.reset();
}

mapping::ResonanceCorrection AnalysisController::correction() const noexcept
{
    return { correctionHz.load (std::memory_order_relaxed), correctionGainDb.load (std::memory_order_relaxed),
             correctionQ.load (std::memory_order_relaxed) };
}

bool AnalysisController::analyseIfReady()
{
    if (! analyzer.analysisReady.load())
        return false;

    triggerAnalysis();
    return true;
}

void AnalysisController::triggerAnalysis()
{
    {
        const juce::ScopedWriteLock lock (textLock);
        appliedChange = {};
    }

    const auto mode = getTargetMode();
    analyzer.analysisReady.store (false);

    const int count = analyzer.getFillCount();
    if (count >= minAnalysisSamples)
    {
        const int minCapture = analyzer.minCaptureSamples.load();
        auto r = diagnoseLevels (analyzer.measureLevels (count), count, minCapture, mode);

        if (wantsResonanceSearch (r.diagnosis))
            applyResonance (r, findResonance (analyzer.measureNarrowBands (count), r.subDb, r.fullDb));

        wordResult (r);
        r.valid = true;

        const juce::ScopedWriteLock lock (resultLock);
        result = r;
    }

    // Also lowers the flag again: blocks that arrived while the analysis ran may have
    // raised it for the capture that is now discarded.
    analyzer.restartCapture();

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
    if (! r.valid)
        return;

    const auto current = [this] (const juce::ParameterID& id)
    { return parameters.getRawParameterValue (id.getParamID())->load(); };
    const ShapingSettings before { current (ParameterID::mud), current (ParameterID::tightness),
                                   current (ParameterID::focus), current (ParameterID::mix), correction() };
    const auto after = suggestedSettings (r);

    setParameterNotifyingHost (parameters, ParameterID::mud, after.mud);
    setParameterNotifyingHost (parameters, ParameterID::tightness, after.tightness);
    setParameterNotifyingHost (parameters, ParameterID::focus, after.focus);
    setParameterNotifyingHost (parameters, ParameterID::mix, after.mix);

    // The detected peak is handed to the chain's resonance cut; without one it goes flat.
    setCorrection (after.correction);

    const auto change = describeAppliedChange (before, after);

    const juce::ScopedWriteLock lock (textLock);
    appliedChange = change;
}

AnalysisResult AnalysisController::getResult() const
{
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
    return targetModeFromInt (targetMode.load());
}

void AnalysisController::setTargetMode (TargetMode mode) noexcept
{
    targetMode.store ((int) mode);
}

void AnalysisController::setCorrection (const mapping::ResonanceCorrection& c) noexcept
{
    correctionHz.store (c.hz);
    correctionGainDb.store (c.gainDb);
    correctionQ.store (c.q);
}

float AnalysisController::captureProgress() const noexcept
{
    const int minSamples = analyzer.minCaptureSamples.load();

    // An unprepared capture has no minimum yet: report no progress rather than divide.
    if (analyzer.capacity.load() <= 0 || minSamples <= 0)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (float) analyzer.capturedSamples.load() / (float) minSamples);
}
} // namespace Velmora
