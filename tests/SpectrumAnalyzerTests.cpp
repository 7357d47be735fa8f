#include "dsp/SpectrumAnalyzer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Velmora::SpectrumAnalyzer;
using Spectrum = SpectrumAnalyzer::Spectrum;
constexpr int frameSize = SpectrumAnalyzer::fftSize;

/** Pushes numSamples of a signal (sample index -> value) in blocks, the same on every channel
    unless an opposite-phase second channel is asked for; returns how many spectra were taken. */
int push (SpectrumAnalyzer& analyzer, int numSamples, const std::function<float (int)>& signal, int blockSize = 512,
          bool oppositeStereo = false, Spectrum* last = nullptr, int startIndex = 0)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    int taken = 0;
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = juce::jmin (blockSize, numSamples - start);
        buffer.setSize (2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            const float x = signal (startIndex + start + i);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, oppositeStereo ? -x : x);
        }
        analyzer.pushBuffer (buffer);

        Spectrum s;
        if (analyzer.takeSpectrum (s))
        {
            ++taken;
            if (last != nullptr)
                *last = s;
        }
    }
    return taken;
}

float dc (int)
{
    return 1.0f;
}
float silence (int)
{
    return 0.0f;
}

/** Magnitudes of bins 0..numBins-1 of one Hann-windowed frame, by a direct DFT in double. */
std::vector<double> referenceMagnitudes (const std::function<float (int)>& signal, int numBins)
{
    std::vector<float> frame ((size_t) frameSize);
    for (int i = 0; i < frameSize; ++i)
        frame[(size_t) i] = signal (i);
    juce::dsp::WindowingFunction<float> window ((size_t) frameSize, juce::dsp::WindowingFunction<float>::hann);
    window.multiplyWithWindowingTable (frame.data(), (size_t) frameSize);

    std::vector<double> magnitudes ((size_t) numBins);
    for (int k = 0; k < numBins; ++k)
    {
        std::complex<double> sum;
        for (int i = 0; i < frameSize; ++i)
            sum +=
                (double) frame[(size_t) i] * std::polar (1.0, -juce::MathConstants<double>::twoPi * k * i / frameSize);
        magnitudes[(size_t) k] = std::abs (sum) / frameSize;
    }
    return magnitudes;
}

TEST (SpectrumAnalyzerPoints, PointsInterpolateBetweenTheBinsAroundTheirPosition)
{
    struct Case
    {
        double sampleRate;
        int point;
        double binPosition;
    };
    const Case cases[] = {
        { 48000.0, 0, 0.853333 }, { 48000.0, 511, 42.666667 }, { 48000.0, 255, 6.010925 },
        { 44100.0, 0, 0.928798 }, { 44100.0, 511, 46.439909 }, { 96000.0, 511, 21.333333 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.sampleRate) + " Hz, point " + juce::String (c.point));
        // A cosine on the lower bin, so the two neighbours differ clearly and frac shows.
        const int lower = (int) c.binPosition;
        const auto signal = [lower] (int i)
        { return lower == 0 ? 1.0f : (float) std::cos (juce::MathConstants<double>::twoPi * lower * i / frameSize); };
        const auto magnitudes = referenceMagnitudes (signal, lower + 2);
        const double frac = c.binPosition - lower;
        const double expected =
            magnitudes[(size_t) lower] + (magnitudes[(size_t) lower + 1] - magnitudes[(size_t) lower]) * frac;

        SpectrumAnalyzer analyzer;
        analyzer.prepare (c.sampleRate);
        Spectrum s {};
        ASSERT_EQ (push (analyzer, frameSize, signal, frameSize, false, &s), 1);
        // One frame rises from zero by 0.4 of the way.
        EXPECT_NEAR (s[(size_t) c.point], 0.4 * expected, 2.0e-3 * expected);
    }
}

TEST (SpectrumAnalyzerPoints, FullScaleSineOnABinReadsAboutHalf)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (48000.0);
    // Bin 8 is 187.5 Hz at 48 kHz; after many frames the smoothing has risen to the value.
    const auto sine = [] (int i) { return (float) std::sin (juce::MathConstants<double>::twoPi * 8 * i / frameSize); };
    Spectrum s {};
    push (analyzer, 40 * frameSize, sine, 512, false, &s);

    // The point nearest 187.5 Hz sits at bin position 8.0 +- 0.03 (points run 20 Hz to 1 kHz).
    const double point = 511.0 * std::log10 (187.5 / 20.0) / std::log10 (50.0);
    EXPECT_NEAR (s[(size_t) std::lround (point)], 0.5, 0.01);
}

TEST (SpectrumAnalyzerSmoothing, RisesByPoint4AndFallsByPoint85PerFrame)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (44100.0);

    Spectrum s {};
    push (analyzer, frameSize, dc, 512, false, &s);
    const float v = s[0] / 0.4f; // the value the first frame rose towards

    for (int frame = 2; frame <= 6; ++frame)
    {
        push (analyzer, frameSize, dc, 512, false, &s);
        EXPECT_NEAR (s[0], v * (1.0 - std::pow (0.6, frame)), 1.0e-5 * v) << frame;
    }

    // Silence, and opposite-phase stereo (a silent mono mix), both fall by 0.85 per frame.
    for (const bool opposite : { false, true })
    {
        float previous = s[0];
        for (int frame = 0; frame < 14; ++frame)
        {
            push (analyzer, frameSize, opposite ? dc : silence, 512, opposite, &s);
            EXPECT_NEAR (s[0], previous * 0.85f, 1.0e-6f * previous);
            previous = s[0];
        }
    }
}

TEST (SpectrumAnalyzerFrames, OneSpectrumPer2048SamplesAndOnlyOnePerCall)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (44100.0);
    juce::AudioBuffer<float> block (2, 512);
    block.clear();
    Spectrum s {};

    for (int n = 1; n <= 16; ++n)
    {
        analyzer.pushBuffer (block);
        EXPECT_EQ (analyzer.spectrumReady.load(), n % 4 == 0) << n;
        EXPECT_EQ (analyzer.takeSpectrum (s), n % 4 == 0) << n;
        EXPECT_FALSE (analyzer.spectrumReady.load());
    }

    // Blocks that do not divide the frame still give one spectrum per 2048 samples.
    EXPECT_EQ (push (analyzer, 300 * 41, silence, 300), 300 * 41 / frameSize);

    // Empty buffers change nothing.
    juce::AudioBuffer<float> noSamples (2, 0), noChannels (0, 512);
    analyzer.pushBuffer (noSamples);
    analyzer.pushBuffer (noChannels);
    EXPECT_FALSE (analyzer.takeSpectrum (s));
}

TEST (SpectrumAnalyzerFrames, LongBlockKeepsItsFirstFrameAndDropsTheRest)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (48000.0);
    // Frame 1 is DC, frames 2 to 4 silent: the one spectrum must be the DC frame's.
    const auto firstFrameDc = [] (int i) { return i < frameSize ? 1.0f : 0.0f; };
    Spectrum s {};
    EXPECT_EQ (push (analyzer, 4 * frameSize, firstFrameDc, 4 * frameSize, false, &s), 1);
    const float afterOneFrame = s[0];
    EXPECT_GT (afterOneFrame, 0.1f);

    // Collection starts over: the next frame is a whole new 2048 samples.
    EXPECT_EQ (push (analyzer, frameSize - 1, silence, frameSize - 1), 0);
    EXPECT_EQ (push (analyzer, 1, silence, 1, false, &s), 1);
    EXPECT_NEAR (s[0], afterOneFrame * 0.85f, 1.0e-6f);
}

TEST (SpectrumAnalyzerFrames, PrepareStartsFromSilenceWithNothingReady)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (44100.0);
    push (analyzer, 5 * frameSize + 100, dc);
    juce::AudioBuffer<float> block (1, frameSize);
    for (int i = 0; i < frameSize; ++i)
        block.setSample (0, i, 1.0f);
    analyzer.pushBuffer (block); // a spectrum waits untaken

    analyzer.prepare (44100.0);
    EXPECT_FALSE (analyzer.spectrumReady.load());
    Spectrum s {};
    EXPECT_FALSE (analyzer.takeSpectrum (s));

    Spectrum fresh {};
    SpectrumAnalyzer untouched;
    untouched.prepare (44100.0);
    ASSERT_EQ (push (untouched, frameSize, dc, 512, false, &fresh), 1);
    ASSERT_EQ (push (analyzer, frameSize, dc, 512, false, &s), 1);
    EXPECT_EQ (s, fresh);
}

TEST (SpectrumAnalyzerRobustness, NonFiniteInputDoesNotStickInTheCurve)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // 1e36 is finite, but a whole frame of it (a cosine on bin 10) overflows bins 9 to 11
    // to Inf while bin 8 stays finite, so points between 8 and 9 interpolate to +Inf.
    for (const float bad : { nan, inf, -inf, 1.0e36f })
    {
        SCOPED_TRACE (bad);
        SpectrumAnalyzer analyzer;
        analyzer.prepare (48000.0);
        Spectrum s {};
        push (analyzer, 3 * frameSize, dc, 512, false, &s);
        const float before = s[0];

        const bool wholeFrame = std::isfinite (bad);
        const auto frame = [=] (int i)
        {
            if (wholeFrame)
                return bad * (float) std::cos (juce::MathConstants<double>::twoPi * 10 * i / frameSize);
            return i == 700 ? bad : 1.0f;
        };
        push (analyzer, frameSize, frame, 512, false, &s);
        for (float value : s)
            ASSERT_TRUE (std::isfinite (value));
        if (! wholeFrame)
        {
            EXPECT_LE (s[0], before);
        }

        // Finite again: the next frame is finite and the curve climbs back.
        push (analyzer, frameSize, dc, 512, false, &s);
        for (float value : s)
            ASSERT_TRUE (std::isfinite (value));
        push (analyzer, 20 * frameSize, dc, 512, false, &s);
        for (float value : s)
            ASSERT_TRUE (std::isfinite (value));
        if (! wholeFrame)
        {
            EXPECT_GT (s[0], before);
        }
    }
}

TEST (SpectrumAnalyzerRobustness, PushBufferDoesNotAllocate)
{
    SpectrumAnalyzer analyzer;
    analyzer.prepare (48000.0);
    juce::AudioBuffer<float> buffer (2, 8192);
    buffer.clear();
    for (int i = 0; i < 8192; ++i)
        buffer.setSample (0, i, std::sin ((float) i * 0.05f));

    Spectrum s {};
    velmora_test::AllocationCounter counter;
    for (int size : { 1, 64, 512, 2048, 4097, 8192 })
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, size);
        analyzer.pushBuffer (view);
        analyzer.takeSpectrum (s);
    }
    EXPECT_EQ (counter.count(), 0u);
}
TEST (SpectrumAnalyzerThreads, ReaderAlwaysTakesOneWholeSpectrumAndNeverAnOlderOne)
{
    // Every frame is DC with an amplitude 2 % above the previous one, so every finished
    // spectrum is the same shape scaled by a factor that grows frame by frame: a copy that
    // mixed two frames would show two factors, an older spectrum a smaller one.
    constexpr int numFrames = 2000;
    const auto growingDc = [] (int i) { return (float) std::pow (1.02, i / frameSize); };

    Spectrum expectedLast {}, shape {};
    {
        SpectrumAnalyzer twin;
        twin.prepare (48000.0);
        push (twin, frameSize, growingDc, 512, false, &shape);
        push (twin, (numFrames - 1) * frameSize, growingDc, 512, false, &expectedLast, frameSize);
    }

    SpectrumAnalyzer analyzer;
    analyzer.prepare (48000.0);
    std::atomic<bool> writerDone { false };

    std::thread audioThread (
        [&]
        {
            juce::AudioBuffer<float> block (2, 512);
            for (int start = 0; start < numFrames * frameSize; start += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    const float x = growingDc (start + i);
                    block.setSample (0, i, x);
                    block.setSample (1, i, x);
                }
                analyzer.pushBuffer (block);
            }
            writerDone.store (true, std::memory_order_release);
        });

    int taken = 0, torn = 0, wentBack = 0;
    float previousScale = 0.0f;
    Spectrum s {}, last {};
    const auto check = [&]
    {
        ++taken;
        const float scale = s[0] / shape[0];
        if (scale < previousScale)
            ++wentBack;
        previousScale = scale;
        for (size_t i = 0; i < s.size(); ++i)
            if (shape[i] > 0.01f * shape[0] && std::abs (s[i] / shape[i] - scale) > 1.0e-3f * scale)
            {
                ++torn;
                break;
            }
        last = s;
    };

    while (! writerDone.load (std::memory_order_acquire))
    {
        if (analyzer.spectrumReady.load (std::memory_order_acquire) && analyzer.takeSpectrum (s))
            check();
        else
            std::this_thread::yield();
    }
    audioThread.join();
    if (analyzer.takeSpectrum (s))
        check();

    EXPECT_GT (taken, 10);
    EXPECT_EQ (torn, 0);
    EXPECT_EQ (wentBack, 0);
    EXPECT_EQ (last, expectedLast) << "the final take must be the newest spectrum";
}
} // namespace
