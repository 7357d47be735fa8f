#include "OfflineSession.h"

#include "analysis/Diagnosis.h"
#include "wording/Wording.h"

namespace VelmoraCli
{
OfflineSession::OfflineSession (double rate)
    : sampleRate (rate),
      ownParameters (std::make_unique<Velmora::StoredParameters>()),
      ownChain (std::make_unique<Velmora::EngineChain> (*ownParameters,
                                                        Velmora::MeasurementEngine::Options { .measureWholeInput = true })),
      parameters (*ownParameters),
      chain (*ownChain)
{
}

OfflineSession::OfflineSession (double rate, Velmora::EngineParameters& p, Velmora::EngineChain& c)
    : sampleRate (rate), parameters (p), chain (c)
{
}

void OfflineSession::setParameter (Velmora::Param p, float value)
{
    parameters.setNotifyingHost (p, value);
}

void OfflineSession::setTarget (Velmora::TargetMode mode)
{
    engine().setTarget (mode);
}

void OfflineSession::followSpectra()
{
    engine().listenToSpectra (true);
}

bool OfflineSession::play (const BlockSource& source, const AfterBlock& afterBlock, const ProgressCallback& progress,
                           bool analysing, std::optional<juce::int64> applyAt)
{
    // The chain starts at the settings made so far: the file is processed with them from its
    // first sample.
    chain.prepare (sampleRate, 2);
    played = 0;

    for (juce::int64 pos = 0;; pos = played)
    {
        buffer.setSize (2, blockSize, false, false, true);
        const int n = source (buffer, blockSize);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        buffer.setSize (2, n, true, false, true);
        played = pos + n;

        // Apply lands between two samples: the block is processed in two parts around it, as a
        // host whose block happened to end there would.
        const int split = applyAt && *applyAt >= pos && *applyAt < pos + n ? (int) (*applyAt - pos) : -1;
        if (split > 0)
        {
            juce::AudioBuffer<float> before (buffer.getArrayOfWritePointers(), 2, 0, split);
            chain.process (before);
        }
        if (split >= 0)
        {
            engine().apply();
            juce::AudioBuffer<float> after (buffer.getArrayOfWritePointers(), 2, split, n - split);
            chain.process (after);
        }
        else
        {
            chain.process (buffer);
        }

        // The plug-in's schedule, run by hand: windows that closed in this block are analysed.
        if (analysing)
            engine().service();

        if (! afterBlock (n, pos + n))
            return false;

        if (progress)
            progress (pos + n);
    }
}

bool OfflineSession::analyse (const BlockSource& source, std::vector<AnalysisRecord>& analyses,
                              const ProgressCallback& progress)
{
    auto& engine = this->engine();
    wholeInput.reset();
    const auto before = analyses.size();
    engine.onAnalysis = [&analyses] (const Velmora::AnalysisWindow& w)
    { analyses.push_back (w); };

    const bool ok = play (source, [] (int, juce::int64) { return true; }, progress, true);
    if (ok)
    {
        // The input is over: what is left is analysed when no window closed.
        if (analyses.size() == before)
            engine.analyseNow();
        // A song is judged on all of it: a quiet intro or a fade-out is one part among many,
        // not the last word.
        if (const auto w = engine.analyseWholeInput(); w.result.valid)
            wholeInput = AnalysisRecord { w.startSample, w.endSample, w.result, w.texts, w.explanation, false };
    }

    engine.onAnalysis = nullptr;
    return ok;
}

bool OfflineSession::render (const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress,
                             std::optional<juce::int64> applyAt)
{
    // No analyses while rendering: the stored result must stay the one Apply is meant to hand
    // over, and the output does not depend on them.
    const auto handOn = [&] (int n, juce::int64) { return sink (buffer, n); };
    return play (source, handOn, progress, false, applyAt);
}

juce::String OfflineSession::applySuggestion()
{
    engine().apply();
    return engine().poll().appliedChange.text;
}

juce::String OfflineSession::wordingOfApply()
{
    return engine().previewApply().text;
}
} // namespace VelmoraCli
