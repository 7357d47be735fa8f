/*
 * Runs the plug-in's processor as an offline host would. play() prepares the processor, then pulls
 * blocks from a source and polls the engine after each processBlock, because analyses run only
 * when the caller polls. analyse() collects each analysis through the engine's onAnalysis callback
 * and signals end of input. render() hands every processed block to a sink instead.
 * applySuggestion() triggers Apply and polls once to fetch the text describing the change.
 */
#include "OfflineSession.h"

namespace VelmoraCli
{
OfflineSession::OfflineSession (double rate)
    : processor (Velmora::MeasurementEngine::Schedule::byCaller), sampleRate (rate)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
}

void OfflineSession::setParameter (const juce::ParameterID& id, float value)
{
    Velmora::setParameterNotifyingHost (processor.getParameterState(), id, value);
}

void OfflineSession::setTarget (Velmora::TargetMode mode)
{
    processor.getEngine().setTarget (mode);
}

void OfflineSession::followSpectra()
{
    processor.getEngine().listenToSpectra (true);
}

bool OfflineSession::play (const BlockSource& source, const AfterBlock& afterBlock, const ProgressCallback& progress)
{
    // The processor starts at the settings made so far: the file is processed with them from
    // its first sample.
    processor.prepareToPlay (sampleRate, blockSize);
    played = 0;

    for (juce::int64 pos = 0;; pos += blockSize)
    {
        // The buffer is reset to two full-size channels before each read, keeping its allocation.
        buffer.setSize (2, blockSize, false, false, true);
        const int n = source (buffer, blockSize);
        // A negative count means a read failure, and zero means the end of the file.
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        // The buffer shrinks to n while keeping its samples, so the final short block is processed
        // at its true length.
        buffer.setSize (2, n, true, false, true);
        played = pos + n;

        processor.processBlock (buffer, midi);
        // The plug-in's schedule, run by hand: windows that closed in this block are analysed.
        processor.getEngine().poll();

        if (! afterBlock (n, pos + n))
            return false;

        if (progress)
            progress (pos + n);
    }
}

bool OfflineSession::analyse (const BlockSource& source, std::vector<AnalysisRecord>& analyses,
                              const ProgressCallback& progress)
{
    auto& engine = processor.getEngine();
    // The callback captures the caller's vector by reference. It is cleared below, so it cannot
    // outlive that vector.
    engine.onAnalysis = [&analyses] (const Velmora::AnalysisWindow& w)
    { analyses.push_back ({ w.startSample, w.endSample, w.result, w.explanation, w.forced }); };

    const bool played = play (source, [] (int, juce::int64) { return true; }, progress);
    // endOfInput() is called only after a complete read, never after a failure.
    if (played)
        engine.endOfInput();

    engine.onAnalysis = nullptr;
    return played;
}

bool OfflineSession::render (const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress)
{
    const auto handOn = [&] (int n, juce::int64) { return sink (buffer, n); };
    return play (source, handOn, progress);
}

juce::String OfflineSession::applySuggestion()
{
    auto& engine = processor.getEngine();
    engine.apply();
    // poll() is what carries out the Apply, so its appliedChange text is the one for this call.
    return engine.poll().appliedChange.text;
}
} // namespace VelmoraCli
