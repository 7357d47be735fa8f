#include "FileSpectrum.h"

#include <cmath>

namespace VelmoraCli
{
namespace
{
int orderFor (double sampleRate)
{
    // Bins about 3 Hz apart or closer, so 20 Hz to 40 Hz still gets several.
    int order = 10;
    while ((double) (1 << order) < sampleRate / 3.0 && order < 17)
        ++order;
    return order;
}
} // namespace

LongTermSpectrum::LongTermSpectrum (double rate)
    : sampleRate (rate), order (orderFor (rate)), fft (order), window ((size_t) (1 << order)),
      fifo ((size_t) (1 << order)), scratch ((size_t) (2 << order)), power ((size_t) (1 << order) / 2 + 1)
{
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(),
                                                              juce::dsp::WindowingFunction<float>::hann, false);
}

void LongTermSpectrum::add (const float* left, const float* right, int numSamples)
{
    const int size = (int) fifo.size();
    for (int i = 0; i < numSamples; ++i)
    {
        fifo[(size_t) filled++] = 0.5f * (left[i] + right[i]);
        if (filled == size)
        {
            transform (fifo.data());
            // Half-frame steps: the second half starts the next frame.
            std::copy (fifo.begin() + size / 2, fifo.end(), fifo.begin());
            filled = size / 2;
        }
    }
}

void LongTermSpectrum::transform (const float* frame)
{
    const size_t size = fifo.size();
    for (size_t i = 0; i < size; ++i)
        scratch[i] = frame[i] * window[i];
    std::fill (scratch.begin() + (long) size, scratch.end(), 0.0f);
    fft.performFrequencyOnlyForwardTransform (scratch.data(), true);
    for (size_t k = 0; k < power.size(); ++k)
        power[k] += (double) scratch[k] * (double) scratch[k];
    ++frames;
}

std::vector<float> LongTermSpectrum::levelsDb (const std::vector<double>& frequencies) const
{
    auto sums = power;
    int count = frames;
    double windowSum = 0.0;
    for (const auto w : window)
        windowSum += w;

    if (count == 0)
    {
        if (filled == 0)
            return {};
        // Shorter than one frame: a window as long as the input, then zeros.
        std::vector<float> shortWindow ((size_t) filled), padded (scratch.size(), 0.0f);
        juce::dsp::WindowingFunction<float>::fillWindowingTables (shortWindow.data(), shortWindow.size(),
                                                                  juce::dsp::WindowingFunction<float>::hann, false);
        windowSum = 0.0;
        for (size_t i = 0; i < shortWindow.size(); ++i)
        {
            padded[i] = fifo[i] * shortWindow[i];
            windowSum += shortWindow[i];
        }
        windowSum = juce::jmax (windowSum, 1.0e-3);
        fft.performFrequencyOnlyForwardTransform (padded.data(), true);
        for (size_t k = 0; k < sums.size(); ++k)
            sums[k] = (double) padded[k] * (double) padded[k];
        count = 1;
    }

    // A sine's peak bin holds amplitude * sum(window) / 2: scale so that it reads its level.
    const double norm = 4.0 / (windowSum * windowSum * (double) count);
    const double binHz = sampleRate / (double) fifo.size();
    const auto lastBin = (double) (power.size() - 1);

    // A triangle 1/12 octave wide, and never narrower than two bins, so the low end (where
    // bins are sparse) is interpolated rather than stepped.
    std::vector<float> levels;
    levels.reserve (frequencies.size());
    const double ratio = std::pow (2.0, 1.0 / 24.0) - 1.0;
    for (const auto hz : frequencies)
    {
        const double half = juce::jmax (hz * ratio / binHz, 1.0); // in bins
        const double centre = hz / binHz;
        double sum = 0.0, weights = 0.0;
        for (auto k = (int) juce::jmax (0.0, std::ceil (centre - half)); k <= (int) juce::jmin (lastBin, centre + half);
             ++k)
        {
            const double w = 1.0 - std::abs ((double) k - centre) / half;
            sum += w * sums[(size_t) k];
            weights += w;
        }
        const double p = weights > 0.0 ? sum / weights : 0.0;
        levels.push_back ((float) (10.0 * std::log10 (juce::jmax (1.0e-12, p * norm))));
    }
    return levels;
}
} // namespace VelmoraCli
