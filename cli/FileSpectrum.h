#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

namespace VelmoraCli
{
/** The averaged power spectrum of a whole input's mono mix, in frames fine enough to
    resolve 20 Hz (about 3 Hz apart), Hann-windowed with half-frame steps. */
class LongTermSpectrum
{
public:
    explicit LongTermSpectrum (double sampleRate);

    void add (const float* left, const float* right, int numSamples);

    /** Levels in dB at each frequency, each the mean power of the bins within 1/12 octave
        (interpolated where no bin falls that close); a full-scale sine reads 0 dB. Empty
        when nothing was heard. An input shorter than one frame is measured zero-padded. */
    std::vector<float> levelsDb (const std::vector<double>& frequencies) const;

private:
    void transform (const float* frame);

    const double sampleRate;
    const int order;
    juce::dsp::FFT fft;
    std::vector<float> window, fifo, scratch;
    std::vector<double> power;
    int filled = 0;
    int frames = 0;
};
} // namespace VelmoraCli
