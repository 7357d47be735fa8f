#include "dsp/SpectrumAnalyzer.h"

#include "dsp/SpectrumScale.h"

#include <cmath>

namespace Velmora
{
namespace
{
constexpr float magnitudeScale = 0.00048828125f; // 1 / fftSize
constexpr float riseFactor = 0.4f;
constexpr float fallFactor = 0.85f;
} // namespace

SpectrumAnalyzer::SpectrumAnalyzer()
{
    computeBinPositions();
}

void SpectrumAnalyzer::prepare (double newSampleRate)
{
    // A rate of zero or less cannot place any bin; keep the assumed rate rather than divide by it.
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 44100.0;
    computeBinPositions();

    smoothed.fill (0.0f);
    fifo.fill (0.0f);
    fftData.fill (0.0f);
    fifoIndex = 0;
    framePending = false;

    // The reader may still be polling; withdraw an untaken spectrum without touching its slot.
    publishedSlot.fetch_and (slotIndexMask, std::memory_order_acq_rel);
    spectrumReady.store (false, std::memory_order_release);
}

void SpectrumAnalyzer::computeBinPositions() noexcept
{
    for (int i = 0; i < numPoints; ++i)
    {
        const double frequency = spectrumScale::pointHz (i);
        const double position = frequency / (sampleRate * 0.5) * (fftSize / 2);
        int k = (int) position;
        if (k <= 0)
            k = 0;
        k = juce::jmin (k, fftSize / 2 - 2);
        lowerBin[(size_t) i] = k;
        binFraction[(size_t) i] = (float) (position - k);
    }
}

void SpectrumAnalyzer::mixToMono (const juce::AudioBuffer<float>& buffer, int start, int numSamples,
                                  float* dest) noexcept
{
    const int numChannels = buffer.getNumChannels();
    const auto* const* channelData = buffer.getArrayOfReadPointers();
    const float channelScale = 1.0f / (float) numChannels;

    if (numChannels == 2)
    {
        // The common case in one pass: at short blocks the three passes below were most of
        // what an open editor cost the audio thread.
        const float* left = channelData[0] + start;
        const float* right = channelData[1] + start;
        for (int j = 0; j < numSamples; ++j)
            dest[j] = (left[j] + right[j]) * channelScale;
        return;
    }

    for (int j = 0; j < numSamples; ++j)
        dest[j] = channelData[0][start + j];
    for (int ch = 1; ch < numChannels; ++ch)
        for (int j = 0; j < numSamples; ++j)
            dest[j] += channelData[ch][start + j];
    for (int j = 0; j < numSamples; ++j)
        dest[j] *= channelScale;
}

template <typename Fill>
void SpectrumAnalyzer::append (int numSamples, bool everyFrame, Fill&& fill) noexcept
{
    for (int done = 0; done < numSamples;)
    {
        const int run = juce::jmin (numSamples - done, fftSize - fifoIndex);
        fill (done, run, fifo.data() + fifoIndex);
        fifoIndex += run;
        done += run;

        if (fifoIndex == fftSize)
        {
            if (! framePending)
            {
                std::copy (fifo.begin(), fifo.end(), fftData.begin());
                framePending = true;
            }
            fifoIndex = 0;

            if (everyFrame)
                transformPendingFrame();
        }
    }

    if (framePending)
        transformPendingFrame();
}

void SpectrumAnalyzer::pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept
{
    const int numSamples = buffer.getNumSamples();
    if (buffer.getNumChannels() <= 0 || numSamples <= 0)
        return;

    // Only one transform per call: frames completing while one waits are dropped.
    append (numSamples, false, [&buffer] (int from, int run, float* dest) { mixToMono (buffer, from, run, dest); });
}

void SpectrumAnalyzer::pushMono (const float* samples, int numSamples) noexcept
{
    append (juce::jmax (0, numSamples), true,
            [samples] (int from, int run, float* dest) { std::copy (samples + from, samples + from + run, dest); });
}

void SpectrumAnalyzer::discardPartialFrame() noexcept
{
    fifoIndex = 0;
}

void SpectrumAnalyzer::transformPendingFrame() noexcept
{
    window.multiplyWithWindowingTable (fftData.data(), (size_t) fftSize);
    // Only bins below Nyquist are read (lowerBin + 1 <= fftSize / 2 - 1), so the mirrored
    // upper half needs no magnitudes.
    fft.performFrequencyOnlyForwardTransform (fftData.data(), true);

    auto& out = slots[(size_t) writeSlot];
    for (size_t i = 0; i < (size_t) numPoints; ++i)
    {
        const auto k = (size_t) lowerBin[i];
        const float a = fftData[k] * magnitudeScale;
        const float b = fftData[k + 1] * magnitudeScale;
        const float v = a + (b - a) * binFraction[i];

        // Non-finite input shows up here as NaN or Inf; letting it rise would keep the
        // curve at Inf for good, so such a frame only lets the state decay.
        float s = smoothed[i];
        if (s < v && std::isfinite (v))
            s += (v - s) * riseFactor;
        else
            s *= fallFactor;

        smoothed[i] = s;
        out[i] = s;
    }

    publish();
    framePending = false;
}

void SpectrumAnalyzer::publish() noexcept
{
    // Release hands the filled slot over; acquire takes back the slot the reader last let go.
    writeSlot = publishedSlot.exchange (writeSlot | freshBit, std::memory_order_acq_rel) & slotIndexMask;
    spectrumReady.store (true, std::memory_order_release);
}

bool SpectrumAnalyzer::takeSpectrum (Spectrum& dest) noexcept
{
    if (! spectrumReady.exchange (false, std::memory_order_acq_rel))
        return false;

    // Swap only for a slot not yet taken: a spectrum published between an earlier take and
    // the flag's rise may already sit in readSlot, and it is still the newest.
    if ((publishedSlot.load (std::memory_order_acquire) & freshBit) != 0)
        readSlot = publishedSlot.exchange (readSlot, std::memory_order_acq_rel) & slotIndexMask;

    dest = slots[(size_t) readSlot];
    return true;
}
} // namespace Velmora
