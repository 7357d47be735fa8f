#pragma once

#include "analysis/AnalysisTypes.h"
#include "analysis/LowEndAnalyzer.h"
#include "dsp/CorrectionCell.h"
#include "dsp/ParameterMapping.h"
#include "wording/AppliedChange.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

struct VelmoraTestAccess;

namespace Velmora
{
/** Owns the analysis from capture to Apply: the capture of the unprocessed input, when an
    analysis runs, the stored result with its explanation, the target, and the resonance
    correction that Apply hands to the chain.

    The audio thread only calls capture() and correctionForAudio(); everything else belongs to
    the message thread, except the getters, which return copies and may be called from anywhere. */
class AnalysisController
{
public:
    /** Shorter captures are not worth analysing, even when forced. */
    static constexpr int minAnalysisSamples = 512;

    explicit AnalysisController (juce::AudioProcessorValueTreeState& parameters);

    void prepare (double sampleRate);
    void release();

    /** Audio thread. */
    void capture (const juce::AudioBuffer<float>& buffer) noexcept { analyzer.captureBlock (buffer); }
    /** The newest whole correction; while one is being written, the one this returned last. */
    mapping::ResonanceCorrection correctionForAudio() noexcept;

    /** Any other thread: the newest whole correction. */
    mapping::ResonanceCorrection correction() const noexcept;

    /** Runs an analysis when the capture says its material is ready; true if one ran. */
    bool analyseIfReady();

    /** Analyses whatever has been captured (if at least minAnalysisSamples), stores and words
        the result, clears the last applied change and starts the capture afresh. */
    void triggerAnalysis();

    /** Writes the stored suggestion into the parameters as the host sees them, sets the
        resonance correction and words the change. Does nothing before the first result. */
    void applySuggestion();

    AnalysisResult getResult() const;
    juce::String getExplanation() const;
    AppliedChange getAppliedChange() const;

    TargetMode getTargetMode() const noexcept;
    void setTargetMode (TargetMode mode) noexcept;
    void setCorrection (const mapping::ResonanceCorrection& c) noexcept;

    /** Capture progress towards the minimum length, 0 to 1; 0 while unprepared. */
    float captureProgress() const noexcept;
    int capturedSamples() const noexcept { return analyzer.getFillCount(); }
    bool isReady() const noexcept { return analyzer.analysisReady.load(); }

    /** The capture itself, for measurements in tests and benchmarks. */
    const LowEndAnalyzer& getCapture() const noexcept { return analyzer; }

    /** Replaces the stored result, as an analysis would (tests and the editor's previews). */
    void setResult (const AnalysisResult& r);

private:
    juce::AudioProcessorValueTreeState& parameters;
    LowEndAnalyzer analyzer;

    std::atomic<int> targetMode { 0 };
    CorrectionCell correctionCell;
    mapping::ResonanceCorrection audioCorrection = mapping::neutralCorrection; // audio thread only

    // Never held together, never taken by the audio thread, held only for a copy.
    mutable juce::ReadWriteLock resultLock;
    AnalysisResult result;
    mutable juce::ReadWriteLock textLock;
    juce::String explanationText;
    AppliedChange appliedChange;

    // Tests stage capture states (counters, a raised ready flag) that audio takes seconds to reach.
    friend struct ::VelmoraTestAccess;

    JUCE_DECLARE_NON_COPYABLE (AnalysisController)
};
} // namespace Velmora
