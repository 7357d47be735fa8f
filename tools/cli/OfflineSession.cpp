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
        // The plug-in's schedule, run by hand: windows that closed in this block are analysed.
        processor.getEngine().poll();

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
    auto& engine = processor.getEngine();
    engine.onAnalysis = [&analyses] (const Velmora::AnalysisWindow& w)
    { analyses.push_back ({ w.startSample, w.endSample, w.result, w.explanation, w.forced }); };

    const bool played = play (reader, [] (int, juce::int64) { return true; }, progress);
    if (played)
        engine.endOfInput();

    engine.onAnalysis = nullptr;
    return played;
}

bool OfflineSession::render (juce::AudioFormatReader& reader, const BlockSink& sink, const ProgressCallback& progress)
{
    const auto handOn = [&] (int n, juce::int64) { return sink (buffer, n); };
    return play (reader, handOn, progress);
}

juce::String OfflineSession::applySuggestion()
{
    auto& engine = processor.getEngine();
    engine.apply();
    return engine.poll().appliedChange.text;
}
} // namespace VelmoraCli
