#include "OfflineSession.h"

namespace VelmoraCli
{
OfflineSession::OfflineSession (double rate) : sampleRate (rate)
{
    processor.setRateAndBufferSizeDetails (rate, blockSize);
}

void OfflineSession::setParameter (const juce::ParameterID& id, float value)
{
    Velmora::setParameterNotifyingHost (processor.getParameterState(), id, value);
}

void OfflineSession::setTarget (Velmora::TargetMode mode)
{
    processor.getAnalysis().setTargetMode (mode);
}

void OfflineSession::followSpectra()
{
    spectraFollowed = true;
    processor.setSpectrumListening (true);
}

AnalysisRecord OfflineSession::analyseNow (juce::int64 endSample)
{
    AnalysisRecord record;
    record.endSample = endSample;
    auto& analysis = processor.getAnalysis();
    record.startSample = endSample - analysis.capturedSamples();

    analysis.triggerAnalysis();

    record.result = analysis.getResult();
    record.explanationText = analysis.getExplanation();
    return record;
}

bool OfflineSession::play (const BlockSource& source, const AfterBlock& afterBlock, const ProgressCallback& progress)
{
    // The processor starts at the settings made so far: the file is processed with them from
    // its first sample.
    processor.prepareToPlay (sampleRate, blockSize);
    played = 0;

    for (juce::int64 pos = 0;; pos += blockSize)
    {
        buffer.setSize (2, blockSize, false, false, true);
        const int n = source (buffer, blockSize);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        buffer.setSize (2, n, true, false, true);
        played = pos + n;

        processor.processBlock (buffer, midi);
        if (spectraFollowed)
            processor.pumpSpectra();

        if (! afterBlock (n, pos + n))
            return false;

        if (progress)
            progress (pos + n);
    }
}

bool OfflineSession::analyse (const BlockSource& source, std::vector<AnalysisRecord>& analyses,
                              const ProgressCallback& progress)
{
    const auto analyseWhenReady = [&] (int, juce::int64 end)
    {
        if (processor.getAnalysis().isReady())
            analyses.push_back (analyseNow (end));
        return true;
    };
    if (! play (source, analyseWhenReady, progress))
        return false;

    // Someone playing the file sees the last analysis that ran during playback, not one of
    // the fade-out that was left over. Only a file that gave none is analysed here.
    if (analyses.empty()
        && processor.getAnalysis().capturedSamples() >= Velmora::AnalysisController::minAnalysisSamples)
    {
        analyses.push_back (analyseNow (played));
        analyses.back().atEndOfFile = true;
    }

    return true;
}

bool OfflineSession::render (const BlockSource& source, const BlockSink& sink, const ProgressCallback& progress)
{
    const auto handOn = [&] (int n, juce::int64) { return sink (buffer, n); };
    return play (source, handOn, progress);
}

juce::String OfflineSession::applySuggestion()
{
    auto& analysis = processor.getAnalysis();
    analysis.applySuggestion();
    return analysis.getAppliedChange().text;
}
} // namespace VelmoraCli
