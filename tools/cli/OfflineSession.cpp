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

bool OfflineSession::play (juce::AudioFormatReader& reader, const AfterBlock& afterBlock,
                           const ProgressCallback& progress)
{
    // The processor starts at the settings made so far: the file is processed with them from
    // its first sample.
    processor.prepareToPlay (sampleRate, blockSize);

    const auto length = reader.lengthInSamples;
    for (juce::int64 pos = 0; pos < length; pos += blockSize)
    {
        const int n = (int) juce::jmin ((juce::int64) blockSize, length - pos);
        buffer.setSize (2, n, false, false, true);

        // A mono reader fills both channels with its one channel.
        if (! reader.read (&buffer, 0, n, pos, true, true))
            return false;

        processor.processBlock (buffer, midi);
        if (spectraFollowed)
            processor.pumpSpectra();

        if (! afterBlock (n, pos + n))
            return false;

        if (progress)
            progress (pos + n);
    }
    return true;
}

bool OfflineSession::analyse (juce::AudioFormatReader& reader, std::vector<AnalysisRecord>& analyses,
                              const ProgressCallback& progress)
{
    const auto analyseWhenReady = [&] (int, juce::int64 end)
    {
        if (processor.getAnalysis().isReady())
            analyses.push_back (analyseNow (end));
        return true;
    };
    if (! play (reader, analyseWhenReady, progress))
        return false;

    // Someone playing the file sees the last analysis that ran during playback, not one of
    // the fade-out that was left over. Only a file that gave none is analysed here.
    if (analyses.empty()
        && processor.getAnalysis().capturedSamples() >= Velmora::AnalysisController::minAnalysisSamples)
    {
        analyses.push_back (analyseNow (reader.lengthInSamples));
        analyses.back().atEndOfFile = true;
    }

    return true;
}

bool OfflineSession::render (juce::AudioFormatReader& reader, const BlockSink& sink, const ProgressCallback& progress)
{
    const auto handOn = [&] (int n, juce::int64) { return sink (buffer, n); };
    return play (reader, handOn, progress);
}

juce::String OfflineSession::applySuggestion()
{
    auto& analysis = processor.getAnalysis();
    analysis.applySuggestion();
    return analysis.getAppliedChange().text;
}
} // namespace VelmoraCli
