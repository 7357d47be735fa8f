/*
 * Measures the unprocessed input on the audio thread and turns it into stored findings on the
 * message thread. processInput captures each block for analysis, and for an offline host also into
 * a whole-input capture and a long-term spectrum. It then reserves a spectrum feed slot and fills
 * its before half; processOutput fills the after half and commits it. service pops closed windows
 * under readerLock, analyses each without the lock, and pumps the feed into the two analysers
 * while someone listens. Each analysis judges levels against the reference or the built-in
 * targets, words the verdict and swaps in a new shared Findings pointer under findingsLock.
 */
#include "engine/MeasurementEngine.h"

#include "analysis/Diagnosis.h"
#include "analysis/ReferenceDiagnosis.h"
#include "wording/Wording.h"

namespace Velmora
{
namespace
{
// Spectra need only the most recent frames of a long block; the rest would overflow the feed.
constexpr int maxFedSamples = SpectrumFeed::capacity / 2;
} // namespace

// Default options: no whole-input capture and no long-term spectrum.
MeasurementEngine::MeasurementEngine (EngineParameters& p) : MeasurementEngine (p, Options {}) {}

MeasurementEngine::MeasurementEngine (EngineParameters& p, Options options)
    : parameters (p),
      wholeInput (options.measureWholeInput ? std::make_unique<LowEndCapture>() : nullptr),
      latest (std::make_shared<const Findings> (Findings { {}, {}, incompleteAnalysisText(), {}, 0 }))
{
}

void MeasurementEngine::prepare (double sampleRate)
{
    const std::scoped_lock lock (readerLock);
    capture.prepare (sampleRate);
    if (wholeInput != nullptr)
        wholeInput->prepare (sampleRate, LowEndCapture::Windows::never);
    // Votes from before a restart do not weigh the next verdict.
    windowVotes.clear();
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

    // What is queued now came before the restart; what the audio thread adds from here on counts.
    staleSpectrumSamples.store (spectrumFeed.numQueued());
    spectraNeedReset.store (true);
}

void MeasurementEngine::release()
{
    const std::scoped_lock lock (readerLock);
    capture.reset();
    if (wholeInput != nullptr)
        wholeInput->reset();
    if (wholeSpectrum != nullptr)
        wholeSpectrum->reset();
}

void MeasurementEngine::processInput (const juce::AudioBuffer<float>& buffer) noexcept
{
    capture.captureBlock (buffer);
    if (wholeInput != nullptr)
        wholeInput->captureBlock (buffer);
    if (wholeSpectrum != nullptr) // offline hosts only
        wholeSpectrum->add (buffer);

    // The slot stays empty unless someone listens and the block has channels and samples.
    feedSlot = {};
    const int n = buffer.getNumSamples();
    if (spectrumListeners.load (std::memory_order_relaxed) > 0 && buffer.getNumChannels() > 0 && n > 0)
    {
        // Only the tail of a long block is fed: a block of twice maxFedSamples sets from to
        // maxFedSamples, so its second half is used.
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
    // If no whole value can be read now, audioCorrection keeps the last one read.
    correctionCell.tryRead (audioCorrection);
    return audioCorrection;
}

void MeasurementEngine::publishCorrection (const mapping::ResonanceCorrection& c)
{
    correctionCell.write (c);
}

void MeasurementEngine::service()
{
    for (;;)
    {
        LowEndCapture::Window window;
        int minSamples = 0;
        {
            // The lock covers only the pop, so analyse and onAnalysis run with no engine lock
            // held.
            const std::scoped_lock lock (readerLock);
            if (! capture.popWindow (window))
            {
                // Spectra are pumped only once no closed window is left.
                if (spectrumListeners.load() > 0)
                    pumpSpectra();
                return;
            }
            minSamples = capture.minCaptureSamples();
        }
        analyse (window, minSamples, false);
    }
}

EngineSnapshot MeasurementEngine::poll()
{
    service();

    EngineSnapshot s;
    const auto f = findings();
    s.result = f->result;
    s.texts = f->texts;
    s.explanation = f->explanation;
    s.appliedChange = f->appliedChange;
    s.analysisCount = f->analysisCount;

    {
        const std::scoped_lock lock (readerLock);
        const int minSamples = capture.minCaptureSamples();
        s.capturedSamples = capture.capturedSamples();
        // Progress towards the minimum: with 1000 of 4000 samples captured it is 0.25; it clamps
        // at 1, and it is 0 while the minimum is 0.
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

AnalysisWindow MeasurementEngine::analyse (const LowEndCapture::Window& window, int minCaptureSamples, bool forced,
                                           bool isWindow, const LongTermSpectrum::Points* songSpectrum)
{
    const auto mode = getTarget();
    const int count = window.count();

    // A whole input is judged by the rules of a window: its length counts as a full capture.
    AnalysisResult r;
    // With a reference no built-in rule applies, and the resonance search happens only in the
    // built-in path.
    if (const auto ref = getReference())
    {
        // A song is held against the reference's songs, a window against its windows.
        r = diagnoseAgainstReference (window.levels(), count, minCaptureSamples, mode, *ref,
                                      isWindow ? ReferenceScope::window : ReferenceScope::song, window.narrowBandsDb(),
                                      songSpectrum);
    }
    else
    {
        r = diagnoseLevels (window.levels(), count, minCaptureSamples, mode);
        // The search runs only for diagnoses that ask for it.
        if (wantsResonanceSearch (r.diagnosis))
            applyResonance (r, findResonance (window.narrowBandsDb(), r.subDb, r.fullDb));
    }
    r.valid = true;
    auto texts = wordResult (r);

    auto explanation = r.diagnosis != Diagnosis::None ? buildExplanation (r, mode) : incompleteAnalysisText();
    if (wholeInput != nullptr)
    {
        const std::scoped_lock lock (readerLock);
        // Windows judged by another target or reference say nothing about this verdict.
        if (const auto rules = rulesChanges.load(); rules != votesRules)
        {
            windowVotes.clear();
            votesRules = rules;
        }
        if (isWindow)
        {
            windowVotes.push_back (r.diagnosis);
        }
        else
        {
            // A verdict most of the song disagrees with is less sure than its levels alone say.
            const auto agreement = tallyAgreement (r.diagnosis, windowVotes);
            weighAgreement (r, agreement);
            wordAgreement (r, texts, explanation, agreement, mode);
        }
    }
    // A new result carries no applied change, and the count rises by one.
    const int number = findings()->analysisCount + 1;
    setFindings (std::make_shared<const Findings> (Findings { r, texts, explanation, {}, number }));
    const AnalysisWindow analysed { window.start, window.end, r, texts, explanation, forced };
    // Only windows reach onAnalysis; whole-input analyses return their result without calling it.
    if (isWindow && onAnalysis)
        onAnalysis (analysed);
    return analysed;
}

AnalysisWindow MeasurementEngine::analyseWholeInput()
{
    service();

    LowEndCapture::Window window;
    int minSamples = 0;
    std::optional<LongTermSpectrum::Points> spectrum;
    {
        const std::scoped_lock lock (readerLock);
        if (wholeInput != nullptr)
            window = wholeInput->currentWindow();
        minSamples = capture.minCaptureSamples();
        spectrum = wholeInputSpectrum();
    }
    // Under minAnalysisSamples a default AnalysisWindow is returned and the stored findings stay
    // as they are.
    if (window.count() < minAnalysisSamples)
        return {};
    return analyse (window, minSamples, true, false, spectrum ? &*spectrum : nullptr);
}

std::optional<LongTermSpectrum::Points> MeasurementEngine::wholeInputSpectrum() const
{
    return wholeSpectrum != nullptr ? wholeSpectrum->relativeDb() : std::nullopt;
}

void MeasurementEngine::setReference (std::shared_ptr<const ReferenceProfile> profile)
{
    {
        const std::scoped_lock lock (findingsLock);
        reference = std::move (profile);
    }
    rulesChanges.fetch_add (1);
}

std::shared_ptr<const ReferenceProfile> MeasurementEngine::getReference() const
{
    const std::scoped_lock lock (findingsLock);
    return reference;
}

void MeasurementEngine::analyseNow()
{
    service();

    LowEndCapture::Window window;
    int minSamples = 0;
    {
        const std::scoped_lock lock (readerLock);
        window = capture.currentWindow();
        minSamples = capture.minCaptureSamples();
        // Restarting right after taking the window makes the next window begin here, whether or
        // not this one is analysed.
        capture.restart();
    }

    if (window.count() >= minAnalysisSamples)
    {
        analyse (window, minSamples, true);
        return;
    }

    // Too little to measure: the last result stands, worded for the target as it is now, and
    // the change it reported is history.
    const auto f = findings();
    const auto& r = f->result;
    // The stored result keeps its count and texts; only the explanation follows the current
    // target.
    const auto explanation = r.valid && r.diagnosis != Diagnosis::None ? buildExplanation (r, getTarget())
                                                                        : incompleteAnalysisText();
    setFindings (std::make_shared<const Findings> (Findings { r, f->texts, explanation, {}, f->analysisCount }));
}

void MeasurementEngine::setTarget (TargetMode mode) noexcept
{
    // exchange returns the old mode, so setting the same target again keeps the window votes.
    if (target.exchange ((int) mode) != (int) mode)
        rulesChanges.fetch_add (1);
}

TargetMode MeasurementEngine::getTarget() const noexcept
{
    return targetModeFromInt (target.load());
}

void MeasurementEngine::restore (TargetMode mode, const mapping::ResonanceCorrection& c)
{
    setTarget (mode);
    publishCorrection (c);
    // Only the restore is counted here; the history itself belongs to the message thread.
    restoreCount.fetch_add (1);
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
        // Only the first listener marks what is queued as stale and resets the analysers.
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
        // The count never drops below zero, so an extra removal leaves 0; on failure
        // compare_exchange_weak reloads n and the loop retries.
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
        // Before any prepare the analysers fall back to 44100 Hz.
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
    // After an incomplete drain both analysers drop their partial frame together, so their frames
    // stay aligned.
    if (! complete)
    {
        spectrumBefore.discardPartialFrame();
        spectrumAfter.discardPartialFrame();
    }

    // Before and after must come from the same moment, or the two curves would not match.
    SpectrumAnalyzer::Spectrum before, after;
    const bool gotBefore = spectrumBefore.takeSpectrum (before);
    const bool gotAfter = spectrumAfter.takeSpectrum (after);
    // With only one new spectrum, the previous pair and spectraCount stay as they were.
    if (gotBefore && gotAfter)
    {
        latestBefore = before;
        latestAfter = after;
        ++spectraCount;
    }
}

std::shared_ptr<const MeasurementEngine::Findings> MeasurementEngine::findings() const
{
    // Callers keep their own shared_ptr, so a later setFindings never changes what they read.
    const std::scoped_lock lock (findingsLock);
    return latest;
}

void MeasurementEngine::setFindings (std::shared_ptr<const Findings> f)
{
    const std::scoped_lock lock (findingsLock);
    latest = std::move (f);
}
} // namespace Velmora
