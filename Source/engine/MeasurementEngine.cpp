#include "engine/MeasurementEngine.h"

#include "Parameters.h"
#include "analysis/Diagnosis.h"
#include "analysis/ReferenceDiagnosis.h"
#include "wording/ExplainabilityEngine.h"

namespace Velmora
{
namespace
{
constexpr int pollIntervalMs = 33;

// Spectra need only the most recent frames of a long block; the rest would overflow the feed.
constexpr int maxFedSamples = SpectrumFeed::capacity / 2;

const juce::String incompleteText = "Analysis incomplete. Play audio through the plugin and press Analyse.";
} // namespace

MeasurementEngine::MeasurementEngine (juce::AudioProcessorValueTreeState& p, Schedule s)
    : parameters (p), schedule (s), latest (std::make_shared<const Findings> (Findings { {}, incompleteText, {}, 0 }))
{
}

MeasurementEngine::~MeasurementEngine()
{
    stopTimer();
}

void MeasurementEngine::prepare (double sampleRate)
{
    {
        const std::scoped_lock lock (readerLock);
        capture.prepare (sampleRate);
        if (wholeInput != nullptr)
            wholeInput->prepare (sampleRate, LowEndAnalyzer::Windows::never);
        // The long-term spectrum serves only a comparison with a reference: without one the
        // offline analysis does not pay for it.
        if (wholeInput != nullptr && getReference() != nullptr)
        {
            if (wholeSpectrum == nullptr)
                wholeSpectrum = std::make_unique<LongTermSpectrum>();
            wholeSpectrum->prepare (sampleRate);
        }
        else
        {
            wholeSpectrum.reset();
        }
        preparedRate.store (sampleRate);
        analysesSincePrepare = 0;

        // What is queued now came before the restart; what the audio thread adds from here on counts.
        staleSpectrumSamples.store (spectrumFeed.numQueued());
        spectraNeedReset.store (true);
    }

    if (schedule == Schedule::ownTimer)
        startTimer (pollIntervalMs);
}

void MeasurementEngine::release()
{
    stopTimer();
    const std::scoped_lock lock (readerLock);
    capture.reset();
    if (wholeInput != nullptr)
        wholeInput->reset();
    if (wholeSpectrum != nullptr)
        wholeSpectrum->reset();
}

void MeasurementEngine::measureWholeInput()
{
    if (wholeInput == nullptr)
        wholeInput = std::make_unique<LowEndAnalyzer>();
}

void MeasurementEngine::processInput (const juce::AudioBuffer<float>& buffer) noexcept
{
    capture.captureBlock (buffer);
    if (wholeInput != nullptr)
        wholeInput->captureBlock (buffer);
    if (wholeSpectrum != nullptr) // offline hosts only
        wholeSpectrum->add (buffer);

    feedSlot = {};
    const int n = buffer.getNumSamples();
    if (spectrumListeners.load (std::memory_order_relaxed) > 0 && buffer.getNumChannels() > 0 && n > 0)
    {
        const int fed = juce::jmin (n, maxFedSamples);
        feedSlot = spectrumFeed.reserve (fed);
        feedSlot.from = n - fed;
    }
    spectrumFeed.writeBefore (feedSlot, buffer);
}

void MeasurementEngine::processOutput (const juce::AudioBuffer<float>& buffer) noexcept
{
    spectrumFeed.writeAfter (feedSlot, buffer);
    spectrumFeed.commit (feedSlot);
    feedSlot = {};
}

mapping::ResonanceCorrection MeasurementEngine::correction() noexcept
{
    correctionCell.tryRead (audioCorrection);
    return audioCorrection;
}

void MeasurementEngine::publishCorrection (const mapping::ResonanceCorrection& c)
{
    correctionCell.write (c);
}

void MeasurementEngine::timerCallback()
{
    service();
}

void MeasurementEngine::service()
{
    const std::scoped_lock lock (readerLock);
    LowEndAnalyzer::Window window;
    while (capture.popWindow (window))
        analyse (window, false);

    if (spectrumListeners.load() > 0)
        pumpSpectra();
}

EngineSnapshot MeasurementEngine::poll()
{
    service();

    EngineSnapshot s;
    const auto f = findings();
    s.result = f->result;
    s.explanation = f->explanation;
    s.appliedChange = f->appliedChange;
    s.analysisCount = f->analysisCount;

    {
        const std::scoped_lock lock (readerLock);
        const int minSamples = capture.minCaptureSamples();
        s.capturedSamples = capture.capturedSamples();
        s.captureProgress = minSamples > 0 ? juce::jlimit (0.0f, 1.0f, (float) s.capturedSamples / (float) minSamples)
                                           : 0.0f;
        s.spectraCount = spectraCount;
        s.spectrumBefore = latestBefore;
        s.spectrumAfter = latestAfter;
    }

    s.target = getTarget();
    s.correction = storedCorrection();
    return s;
}

AnalysisWindow MeasurementEngine::analyse (const LowEndAnalyzer::Window& window, bool forced, bool isWindow)
{
    const auto mode = getTarget();
    const int count = window.count();

    // A whole input is judged by the rules of a window: its length counts as a full capture.
    AnalysisResult r;
    if (const auto ref = getReference())
    {
        // A song is held against the reference's songs, a window against its windows.
        const auto spectrum = isWindow ? std::nullopt : wholeInputSpectrum();
        r = diagnoseAgainstReference (window.levels(), count, capture.minCaptureSamples(), mode, *ref,
                                      isWindow ? ReferenceScope::window : ReferenceScope::song, window.narrowBandsDb(),
                                      spectrum ? &*spectrum : nullptr);
    }
    else
    {
        r = diagnoseLevels (window.levels(), count, capture.minCaptureSamples(), mode);
        if (wantsResonanceSearch (r.diagnosis))
            applyResonance (r, findResonance (window.narrowBandsDb(), r.subDb, r.fullDb));
    }
    wordResult (r);
    r.valid = true;

    const auto explanation = r.diagnosis != Diagnosis::None ? buildExplanation (r, mode) : incompleteText;
    const int number = findings()->analysisCount + 1;
    setFindings (std::make_shared<const Findings> (Findings { r, explanation, {}, number }));
    const AnalysisWindow analysed { window.start, window.end, r, explanation, forced };
    if (isWindow)
    {
        ++analysesSincePrepare;
        if (onAnalysis)
            onAnalysis (analysed);
    }
    return analysed;
}

AnalysisWindow MeasurementEngine::analyseWholeInput()
{
    const std::scoped_lock lock (readerLock);
    service();
    const auto window = wholeInput != nullptr ? wholeInput->currentWindow() : LowEndAnalyzer::Window {};
    if (window.count() < minAnalysisSamples)
        return {};
    return analyse (window, true, false);
}

std::optional<LongTermSpectrum::Points> MeasurementEngine::wholeInputSpectrum() const
{
    return wholeSpectrum != nullptr ? wholeSpectrum->relativeDb() : std::nullopt;
}

void MeasurementEngine::setReference (std::shared_ptr<const ReferenceProfile> profile)
{
    const std::scoped_lock lock (findingsLock);
    reference = std::move (profile);
}

std::shared_ptr<const ReferenceProfile> MeasurementEngine::getReference() const
{
    const std::scoped_lock lock (findingsLock);
    return reference;
}

void MeasurementEngine::analyseNow()
{
    const std::scoped_lock lock (readerLock);
    service();

    const auto window = capture.currentWindow();
    if (window.count() >= minAnalysisSamples)
    {
        analyse (window, true);
    }
    else
    {
        // Too little to measure: the last result stands, worded for the target as it is now,
        // and the change it reported is history.
        const auto f = findings();
        const auto& r = f->result;
        const auto explanation = r.valid && r.diagnosis != Diagnosis::None ? buildExplanation (r, getTarget())
                                                                            : incompleteText;
        setFindings (std::make_shared<const Findings> (Findings { r, explanation, {}, f->analysisCount }));
    }
    capture.restart();
}

void MeasurementEngine::endOfInput()
{
    const std::scoped_lock lock (readerLock);
    service();
    if (analysesSincePrepare == 0)
        analyseNow();
}

void MeasurementEngine::apply()
{
    const auto f = findings();
    const auto& r = f->result;
    if (! r.valid)
        return;

    const auto before = currentShaping();
    const auto after = suggestedSettings (r);

    setParameterNotifyingHost (parameters, ParameterID::mud, after.mud);
    setParameterNotifyingHost (parameters, ParameterID::tightness, after.tightness);
    setParameterNotifyingHost (parameters, ParameterID::focus, after.focus);
    setParameterNotifyingHost (parameters, ParameterID::mix, after.mix);

    // The detected peak is handed to the chain's resonance cut; without one it goes flat.
    publishCorrection (after.correction);

    const auto change = describeAppliedChange (before, after);
    setFindings (std::make_shared<const Findings> (Findings { r, f->explanation, change, f->analysisCount }));
}

AppliedChange MeasurementEngine::previewApply() const
{
    const auto f = findings();
    if (! f->result.valid)
        return {};
    return describeAppliedChange (currentShaping(), suggestedSettings (f->result));
}

ShapingSettings MeasurementEngine::currentShaping() const
{
    const auto current = [this] (const juce::ParameterID& id)
    { return parameters.getRawParameterValue (id.getParamID())->load(); };
    return { current (ParameterID::mud), current (ParameterID::tightness), current (ParameterID::focus),
             current (ParameterID::mix), storedCorrection() };
}

void MeasurementEngine::setTarget (TargetMode mode) noexcept
{
    target.store ((int) mode);
}

TargetMode MeasurementEngine::getTarget() const noexcept
{
    return targetModeFromInt (target.load());
}

void MeasurementEngine::restore (TargetMode mode, const mapping::ResonanceCorrection& c)
{
    setTarget (mode);
    publishCorrection (c);
}

mapping::ResonanceCorrection MeasurementEngine::storedCorrection() const noexcept
{
    return correctionCell.read();
}

void MeasurementEngine::listenToSpectra (bool shouldListen) noexcept
{
    // Counted, so an editor closing while another is open (a host replacing one) keeps the
    // spectra running; only the first listener starts afresh.
    if (shouldListen)
    {
        if (spectrumListeners.load() == 0)
        {
            staleSpectrumSamples.store (spectrumFeed.numQueued());
            spectraNeedReset.store (true);
        }
        spectrumListeners.fetch_add (1);
    }
    else
    {
        auto n = spectrumListeners.load();
        while (n > 0 && ! spectrumListeners.compare_exchange_weak (n, n - 1))
        {
        }
    }
}

void MeasurementEngine::pumpSpectra()
{
    if (spectraNeedReset.exchange (false))
    {
        spectrumFeed.discard (staleSpectrumSamples.load());
        const double rate = preparedRate.load() > 0.0 ? preparedRate.load() : 44100.0;
        spectrumBefore.prepare (rate);
        spectrumAfter.prepare (rate);
    }

    const bool complete = spectrumFeed.drain (
        [this] (const float* before, const float* after, int n)
        {
            spectrumBefore.pushMono (before, n);
            spectrumAfter.pushMono (after, n);
        });
    if (! complete)
    {
        spectrumBefore.discardPartialFrame();
        spectrumAfter.discardPartialFrame();
    }

    // Before and after must come from the same moment, or the two curves would not match.
    SpectrumAnalyzer::Spectrum before, after;
    const bool gotBefore = spectrumBefore.takeSpectrum (before);
    const bool gotAfter = spectrumAfter.takeSpectrum (after);
    if (gotBefore && gotAfter)
    {
        latestBefore = before;
        latestAfter = after;
        ++spectraCount;
    }
}

std::shared_ptr<const MeasurementEngine::Findings> MeasurementEngine::findings() const
{
    const std::scoped_lock lock (findingsLock);
    return latest;
}

void MeasurementEngine::setFindings (std::shared_ptr<const Findings> f)
{
    const std::scoped_lock lock (findingsLock);
    latest = std::move (f);
}
} // namespace Velmora
