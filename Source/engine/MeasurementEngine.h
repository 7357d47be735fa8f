#pragma once

#include "analysis/AnalysisTypes.h"
#include "analysis/LowEndCapture.h"
#include "analysis/ReferenceProfile.h"
#include "dsp/CorrectionCell.h"
#include "dsp/ParameterMapping.h"
#include "dsp/SpectrumAnalyzer.h"
#include "dsp/SpectrumFeed.h"
#include "engine/ApplyHistory.h"
#include "engine/EngineParameters.h"
#include "wording/AppliedChange.h"
#include "wording/Wording.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace Velmora
{
/** Everything the engine has measured and decided, as of one poll. */
struct EngineSnapshot
{
    AnalysisResult result; // valid once an analysis has run
    ResultTexts texts;     // the result's, as the editor shows them
    juce::String explanation;
    AppliedChange appliedChange;
    int analysisCount = 0; // analyses since the instance was made

    float captureProgress = 0.0f; // of the window being filled, towards its minimum length
    int capturedSamples = 0;

    TargetMode target = TargetMode::MixBus;
    mapping::ResonanceCorrection correction = mapping::neutralCorrection;

    // The newest pair of spectra before and after the chain, from the same moment; spectraCount
    // grows with every new pair (0: none yet).
    int spectraCount = 0;
    SpectrumAnalyzer::Spectrum spectrumBefore {}, spectrumAfter {};
};

/** One analysis and the stretch of input it covered, in samples since prepare. */
struct AnalysisWindow
{
    juce::int64 startSample = 0, endSample = 0;
    AnalysisResult result;
    ResultTexts texts;
    juce::String explanation;
    bool forced = false; // analysed on request before its window closed
};

/** The one owner of what is measured: the capture of the unprocessed input, the spectra,
    when analyses run, the stored result with its texts, the target and Apply.

    Threads:
    - Audio thread: processInput(), processOutput(), correction(). Lock-free and allocation-free.
    - Host threads, never while audio runs: prepare(), release().
    - Message thread (one thread at a time; an offline host's own thread counts as it): service(),
      poll(), analyseNow(), analyseWholeInput(), apply(), previewApply(), undoApply(), redoApply(),
      toggleCompare(), applyHistory(), listenToSpectra(), setReference().
      onAnalysis is called from service() and analyseNow() on that thread, with no lock of the
      engine held, so it may call back into the engine.
    - An offline host's own thread, between the blocks it feeds: wholeInputSpectrum().
    - Any thread: setTarget(), getTarget(), restore(), storedCorrection(), getReference().

    Nothing schedules analyses by itself: a plug-in calls service() from a message-thread timer
    while prepared, an offline host after each block it feeds. */
class MeasurementEngine
{
public:
    /** Shorter captures are not worth analysing, even on request. */
    static constexpr int minAnalysisSamples = 512;

    struct Options
    {
        /** Also measure everything played from prepare on as one window, for a verdict on a
            whole file (analyseWholeInput). Offline hosts; a plug-in has no end of input. */
        bool measureWholeInput = false;
    };

    explicit MeasurementEngine (EngineParameters& parameters);
    MeasurementEngine (EngineParameters& parameters, Options options);

    void prepare (double sampleRate);
    void release();

    void processInput (const juce::AudioBuffer<float>& buffer) noexcept;
    void processOutput (const juce::AudioBuffer<float>& buffer) noexcept;
    mapping::ResonanceCorrection correction() noexcept;

    /** Analyses every window that closed since the last call and takes new spectra while
        someone listens. */
    void service();

    /** service(), then the state as of now. */
    EngineSnapshot poll();

    /** Called on the message thread for every analysis, in order. */
    std::function<void (const AnalysisWindow&)> onAnalysis;

    /** Writes the stored suggestion into the parameters as the host sees them, sets the
        resonance correction and words the change. Does nothing before the first result or when
        it found no signal (nothing is suggested then). */
    void apply();

    /** What apply() would change now, and its wording, changing nothing; Kind::None before
        the first result and for a result with no signal. */
    AppliedChange previewApply() const;

    /** Takes back the newest Apply that moved anything (up to ApplyHistory::capacity of
        them): each setting it moved (mud, tightness, focus, mix, the resonance cut) returns
        to its value from just before it, whatever was done to it since; settings it left
        alone stay as they are. Ends a comparison. False when there is nothing to undo.

        Every change here and in redoApply() and toggleCompare() is written as apply()
        writes: one host gesture per parameter, the cut handed to the chain, which glides to
        the new settings as it does for any change. */
    bool undoApply();

    /** Puts the newest undone Apply back: each setting it moved gets the value it gave it,
        and the settings before and after the redo become the pair to compare. A new Apply
        forgets what could be redone; an analysis does not. False when there is nothing to
        redo. */
    bool redoApply();

    /** Switches between the settings before (A) and after (B) the last Apply or redo, keeping
        what is heard now (later tweaks included) as that side. False when there is nothing
        to compare. */
    bool toggleCompare();

    /** What can be undone, redone and compared now. A restored state starts a fresh history:
        it changed the settings the history refers to. */
    ApplyHistoryState applyHistory();

    void setTarget (TargetMode mode) noexcept;
    TargetMode getTarget() const noexcept;

    /** A saved state's target and correction. Forgets the Apply history. */
    void restore (TargetMode mode, const mapping::ResonanceCorrection& correction);
    mapping::ResonanceCorrection storedCorrection() const noexcept;

    /** Adds (true) or removes (false) a listener to the spectra. While there is one, the audio
        thread queues what the spectra need; with none it does no spectrum work at all. The
        first listener starts afresh. */
    void listenToSpectra (bool shouldListen) noexcept;

    /** The one way to force an analysis: analyses the window being filled now (if at least
        minAnalysisSamples long) and starts the next one. With less, the last result stands,
        worded for the target as it is now. */
    void analyseNow();

    /** Analyses everything played since prepare as one window and makes it the stored result,
        which apply() then hands over. Not an analysis window: onAnalysis is not called. Its
        confidence also weighs how the windows analysed since prepare voted, as a song's
        verdict does (those judged before the target or reference last changed do not vote).
        Returns an invalid result for less than minAnalysisSamples, and always without
        Options::measureWholeInput. */
    AnalysisWindow analyseWholeInput();

    /** The long-term spectrum of everything played since prepare, against its own mid
        reference; kept only when measureWholeInput is on and a reference was loaded before
        prepare. Nothing before enough was played. */
    std::optional<LongTermSpectrum::Points> wholeInputSpectrum() const;

    /** Message thread: every analysis from the next on is judged against this reference;
        nullptr returns to the built-in targets. The audio thread never sees it. */
    void setReference (std::shared_ptr<const ReferenceProfile> profile);
    std::shared_ptr<const ReferenceProfile> getReference() const;

private:
    struct Findings
    {
        AnalysisResult result;
        ResultTexts texts;
        juce::String explanation;
        AppliedChange appliedChange;
        int analysisCount = 0;
    };

    AnalysisWindow analyse (const LowEndCapture::Window& window, int minCaptureSamples, bool forced,
                            bool isWindow = true, const LongTermSpectrum::Points* songSpectrum = nullptr);
    void pumpSpectra();
    std::shared_ptr<const Findings> findings() const;
    void setFindings (std::shared_ptr<const Findings> f);
    void publishCorrection (const mapping::ResonanceCorrection& c);
    ShapingSettings currentShaping() const;
    void writeShaping (const ShapingSettings& to, const ShapingChange& which);
    void wordChange (const AppliedChange& change);
    void forgetHistoryAfterRestore();

    EngineParameters& parameters;

    // Held by whoever reads the capture or the spectra off the audio thread, and by prepare
    // and release, so a host preparing on its own thread never rebuilds what is being read.
    // Never held while analysing or calling out.
    std::mutex readerLock;
    LowEndCapture capture;
    const std::unique_ptr<LowEndCapture> wholeInput; // made only for an offline host that asks
    std::unique_ptr<LongTermSpectrum> wholeSpectrum; // with wholeInput, while a reference is loaded
    // With wholeInput, under readerLock: each window's diagnosis since prepare, as long as the
    // target and reference stay what they were.
    std::vector<Diagnosis> windowVotes;
    std::uint32_t votesRules = 0;
    std::atomic<double> preparedRate { 0.0 };

    // The feed is all the audio thread touches of the spectra; the analysers are the reader's.
    SpectrumFeed spectrumFeed;
    SpectrumFeed::Slot feedSlot; // audio thread, between processInput and processOutput
    SpectrumAnalyzer spectrumBefore, spectrumAfter;
    std::atomic<int> spectrumListeners { 0 };
    std::atomic<bool> spectraNeedReset { false };
    std::atomic<int> staleSpectrumSamples { 0 };
    int spectraCount = 0;
    SpectrumAnalyzer::Spectrum latestBefore {}, latestAfter {};

    std::atomic<int> target { 0 };
    std::atomic<std::uint32_t> rulesChanges { 0 }; // each new target or reference counts one
    // Published whole; the audio thread keeps the last whole one it read.
    CorrectionCell correctionCell;
    mapping::ResonanceCorrection audioCorrection = mapping::neutralCorrection;

    // Message thread alone; a restore on another thread only counts itself, and the message
    // thread forgets the history when it next sees the count move.
    ApplyHistory history;
    std::atomic<std::uint32_t> restoreCount { 0 };
    std::uint32_t restoresSeen = 0;

    mutable std::mutex findingsLock; // held only to copy a pointer
    std::shared_ptr<const Findings> latest;
    std::shared_ptr<const ReferenceProfile> reference; // under findingsLock

    JUCE_DECLARE_NON_COPYABLE (MeasurementEngine)
};
} // namespace Velmora
