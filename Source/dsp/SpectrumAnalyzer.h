#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "dsp/SpectrumScale.h"

#include <array>
#include <atomic>

namespace Velmora
{
/** Smoothed 512-point magnitude spectrum of 20 Hz - 1 kHz. Whoever feeds it may hand it to
    another thread through takeSpectrum() without a lock. */
class SpectrumAnalyzer
{
public:
    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int numPoints = spectrumScale::numPoints;
    using Spectrum = std::array<float, numPoints>;

    SpectrumAnalyzer();

    void prepare (double sampleRate);

    /** Mixes the block to mono and adds it; at most one frame is transformed per call. */
    void pushBuffer (const juce::AudioBuffer<float>& buffer) noexcept;

    /** Adds samples already mixed to mono; every frame they complete is transformed. */
    void pushMono (const float* samples, int numSamples) noexcept;

    /** Forgets the samples of the frame being filled (after a gap in the input). */
    void discardPartialFrame() noexcept;

    /** The mono mix the analyser hears: the channels summed in order, then scaled by
        1 / channels. numChannels must be at least 1. */
    static void mixToMono (const juce::AudioBuffer<float>& buffer, int start, int numSamples, float* dest) noexcept;

    /** Message thread: copies the newest finished spectrum into dest and clears the
        ready flag; returns false (dest untouched) when nothing new was ready. */
    bool takeSpectrum (Spectrum& dest) noexcept;

    std::atomic<bool> spectrumReady { false };

private:
    template <typename Fill>
    void append (int numSamples, bool everyFrame, Fill&& fill) noexcept;
    void computeBinPositions() noexcept;
    void transformPendingFrame() noexcept;
    void publish() noexcept;

    double sampleRate = 44100.0;
    juce::dsp::FFT fft { fftOrder };
    juce::dsp::WindowingFunction<float> window { (size_t) fftSize, juce::dsp::WindowingFunction<float>::hann };
    std::array<float, fftSize> fifo {};
    std::array<float, fftSize * 2> fftData {};
    int fifoIndex = 0;
    bool framePending = false;
    Spectrum smoothed {};

    // Where each output point falls between two FFT bins; depends only on the rate.
    std::array<int, numPoints> lowerBin {};
    std::array<float, numPoints> binFraction {};

    // Triple buffer: the audio thread fills slots[writeSlot], the reader copies from
    // slots[readSlot], and the third slot travels between them through publishedSlot
    // (its index plus a "not yet taken" bit). Neither side ever waits for the other.
    static constexpr int slotIndexMask = 3;
    static constexpr int freshBit = 4;
    std::array<Spectrum, 3> slots {};
    int writeSlot = 0;
    int readSlot = 2;
    std::atomic<int> publishedSlot { 1 };
};
} // namespace Velmora
