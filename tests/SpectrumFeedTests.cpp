#include "PluginProcessor.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using Velmora::SpectrumAnalyzer;
using Velmora::SpectrumFeed;

namespace
{
// A 50 Hz and a 250 Hz tone, a little apart between channels: both curves have shape.
void fillTones (juce::AudioBuffer<float>& buffer, juce::int64 start, double rate)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const double t = (double) (start + i) / rate;
            buffer.setSample (ch, i,
                              (float) (0.4 * std::sin (juce::MathConstants<double>::twoPi * 50.0 * t)
                                       + (0.2 + 0.1 * ch) * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t)));
        }
}

struct ListeningProcessor : ::testing::Test
{
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller };
    juce::MidiBuffer midi;
    int shownSpectra = 0;
    juce::int64 position = 0;

    void SetUp() override
    {
        processor.prepareToPlay (48000.0, 512);
        processor.getPluginParameters().find ("mud")->setValueNotifyingHost (0.8f);
    }

    /** Processes blocks of tones; returns the last block's input. */
    juce::AudioBuffer<float> play (int blocks, int blockSize = 512)
    {
        juce::AudioBuffer<float> buffer (2, blockSize), input;
        for (int b = 0; b < blocks; ++b)
        {
            fillTones (buffer, position, 48000.0);
            input.makeCopyOf (buffer);
            processor.processBlock (buffer, midi);
            position += blockSize;
        }
        return input;
    }

    void listen (bool shouldListen) { processor.getEngine().listenToSpectra (shouldListen); }

    /** What an editor's tick gets: true, with both curves, when the engine has a new pair. */
    bool takeSpectra (SpectrumAnalyzer::Spectrum& before, SpectrumAnalyzer::Spectrum& after)
    {
        const auto s = processor.getEngine().poll();
        if (s.spectraCount == shownSpectra)
            return false;
        shownSpectra = s.spectraCount;
        before = s.spectrumBefore;
        after = s.spectrumAfter;
        return true;
    }
};
} // namespace

TEST_F (ListeningProcessor, WithoutAListenerTheAudioThreadQueuesNothing)
{
    play (40);
    SpectrumAnalyzer::Spectrum before, after;
    EXPECT_FALSE (takeSpectra (before, after));

    listen (true);
    play (3);
    EXPECT_FALSE (takeSpectra (before, after)) << "three blocks are less than a frame";

    // A second editor opens before the first closes, as some hosts do: spectra keep running.
    listen (true);
    listen (false);
    play (1);
    EXPECT_TRUE (takeSpectra (before, after));

    listen (false);
    listen (false); // more closes than opens change nothing
    play (3);
    // Reopened: only audio from now on counts.
    listen (true);
    play (1);
    EXPECT_FALSE (takeSpectra (before, after));
    play (3);
    EXPECT_TRUE (takeSpectra (before, after));
}

// The message thread must draw what the audio thread used to compute itself: the same frames
// with the same ballistics, so the curves look exactly as before.
TEST_F (ListeningProcessor, SpectraEqualThoseOfAnAnalyserFedOnTheAudioThread)
{
    SpectrumAnalyzer referenceBefore, referenceAfter;
    referenceBefore.prepare (48000.0);
    referenceAfter.prepare (48000.0);
    listen (true);

    juce::AudioBuffer<float> buffer (2, 512);
    SpectrumAnalyzer::Spectrum before, after, expectedBefore, expectedAfter;
    int taken = 0;
    for (int b = 0; b < 200; ++b)
    {
        fillTones (buffer, position, 48000.0);
        position += 512;
        referenceBefore.pushBuffer (buffer);
        processor.processBlock (buffer, midi);
        referenceAfter.pushBuffer (buffer);

        if (b % 3 == 2) // the editor's timer is slower than the blocks
        {
            const bool gotReference =
                referenceBefore.takeSpectrum (expectedBefore) && referenceAfter.takeSpectrum (expectedAfter);
            ASSERT_EQ (takeSpectra (before, after), gotReference) << b;
            if (gotReference)
            {
                ++taken;
                ASSERT_EQ (before, expectedBefore) << b;
                ASSERT_EQ (after, expectedAfter) << b;
            }
        }
    }
    EXPECT_GT (taken, 40);
    EXPECT_NE (before, after) << "the mud cut shows in the after curve";
}

TEST_F (ListeningProcessor, AStalledReaderLosesFramesNotMemoryAndThenCatchesUp)
{
    listen (true);
    play (2 * SpectrumFeed::capacity / 512); // nobody reads for twice the queue's length

    SpectrumAnalyzer::Spectrum before, after;
    EXPECT_FALSE (takeSpectra (before, after)) << "what was queued around the gap is dropped";

    play (SpectrumAnalyzer::fftSize / 512);
    EXPECT_TRUE (takeSpectra (before, after));
}

TEST_F (ListeningProcessor, QueueingNeverAllocatesForAnyBlockSize)
{
    listen (true);
    juce::AudioBuffer<float> buffer (2, 65536);
    buffer.clear();
    velmora_test::AllocationCounter allocations;
    for (const int n : { 1, 64, 512, 2048, 8192, 8192, 8192, 8192, 8192, 65536 }) // some overflow
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock (view, midi);
    }
    EXPECT_EQ (allocations.count(), 0u);
}

// Meaningful under ThreadSanitizer: the reader drains and computes while blocks are queued.
TEST_F (ListeningProcessor, ReaderAndAudioThreadShareOnlyTheQueue)
{
    listen (true);
    std::atomic<bool> stop { false };
    std::thread audio (
        [&]
        {
            // Paced like a host, a few times faster than real time: unpaced, it overruns the queue
            // between two reads and every read is dropped.
            while (! stop.load())
            {
                play (1, 256);
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        });

    SpectrumAnalyzer::Spectrum before, after;
    int taken = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (taken < 20 && std::chrono::steady_clock::now() < deadline)
    {
        if (takeSpectra (before, after))
        {
            ++taken;
            for (const float v : before)
                ASSERT_TRUE (std::isfinite (v) && v >= 0.0f);
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    stop = true;
    audio.join();
    EXPECT_EQ (taken, 20);
}
