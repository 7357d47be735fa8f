/*
 * Accumulates a long-term power spectrum of the low end at a reduced rate and reports it relative
 * to the 400–800 Hz band. add mixes the channels to mono in blocks of the decimator's size,
 * decimates them and feeds addDecimated. addDecimated keeps a circular history and, once the
 * history is full, adds the power of a windowed FFT frame every hop samples. relativeDb averages
 * the bins around each log-spaced point against that anchor. While bandRate is not positive, add
 * returns at once and relativeDb gives nothing.
 */
#include "analysis/LongTermSpectrum.h"

#include <algorithm>
#include <cmath>

namespace Velmora
{
namespace
{
constexpr double midLowHz = 400.0, midHighHz = 800.0;

// Lowest rate of the spectrum's input: its top point (about 1 kHz) stays under Nyquist with
// room for the decimator's transition.
constexpr double spectrumRateFloor = 4000.0;
constexpr double spectrumPassHz = 1050.0;

float dbOfPowerRatio (double num, double den) noexcept
{
    return (float) (10.0 * std::log10 (std::max (num, 1.0e-30) / std::max (den, 1.0e-30)));
}
} // namespace

float LongTermSpectrum::pointHz (int index) noexcept
{
    return startHz * std::pow (2.0f, (float) index / (float) pointsPerOctave);
}

void LongTermSpectrum::prepare (double sampleRate)
{
    // The factor keeps the band rate at 4 kHz or above. At 48 kHz the factor is 12, giving 4 kHz;
    // at 44.1 kHz it is 11, giving about 4009 Hz. Below 8 kHz the factor is 1 and the pass edge
    // moves to 0.45 of the rate.
    const int factor = std::max (1, (int) (sampleRate / spectrumRateFloor));
    decimator.prepare (sampleRate, factor, factor > 1 ? spectrumPassHz : sampleRate * 0.45);
    bandRate = sampleRate / factor;

    window.resize ((size_t) fftSize);
    for (int i = 0; i < fftSize; ++i)
        window[(size_t) i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) fftSize);
    history.assign ((size_t) fftSize, 0.0f);
    // The frame is twice fftSize because the frequency-only transform works in place on that many
    // values; its upper half is zeroed before each transform.
    frame.assign ((size_t) fftSize * 2, 0.0f);
    decimated.assign ((size_t) Decimator::maxBlockSize, 0.0f);
    power.assign ((size_t) fftSize / 2 + 1, 0.0);
    reset();
}

void LongTermSpectrum::reset() noexcept
{
    decimator.reset();
    std::fill (history.begin(), history.end(), 0.0f);
    std::fill (power.begin(), power.end(), 0.0);
    historyFill = 0;
    sinceLastFrame = 0;
    frames = 0;
}

void LongTermSpectrum::add (const juce::AudioBuffer<float>& buffer) noexcept
{
    if (bandRate <= 0.0)
        return;
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();
    const float gain = 1.0f / (float) std::max (1, channels);
    for (int from = 0; from < n; from += Decimator::maxBlockSize)
    {
        const int len = std::min (Decimator::maxBlockSize, n - from);
        float* mono = decimator.blockStart();
        std::fill (mono, mono + len, 0.0f);
        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = buffer.getReadPointer (ch, from);
            for (int k = 0; k < len; ++k)
                mono[k] += in[k] * gain;
        }
        // As in the capture: what is not a number counts as silence, nothing runs away.
        for (int k = 0; k < len; ++k)
            mono[k] = std::isfinite (mono[k]) ? juce::jlimit (-1.0e6f, 1.0e6f, mono[k]) : 0.0f;

        const int outputs = decimator.process (0, len, decimated.data());
        decimator.endBlock (len);
        addDecimated (decimated.data(), outputs);
    }
}

void LongTermSpectrum::addDecimated (const float* samples, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // historyFill keeps counting past fftSize, so both the write position and the oldest
        // sample (historyFill + k) are taken modulo fftSize.
        history[(size_t) historyFill % (size_t) fftSize] = samples[i];
        ++historyFill;
        if (historyFill >= fftSize && ++sinceLastFrame >= hop)
        {
            sinceLastFrame = 0;
            // Oldest sample first.
            for (int k = 0; k < fftSize; ++k)
                frame[(size_t) k] = history[(size_t) (historyFill + k) % (size_t) fftSize] * window[(size_t) k];
            std::fill (frame.begin() + fftSize, frame.end(), 0.0f);
            fft.performFrequencyOnlyForwardTransform (frame.data(), true);
            for (size_t b = 0; b < power.size(); ++b)
                power[b] += (double) frame[b] * (double) frame[b];
            ++frames;
        }
        // Pulling back by fftSize keeps the counter bounded without changing its remainder, so the
        // ring positions stay the same.
        if (historyFill >= 2 * fftSize)
            historyFill -= fftSize;
    }
}

std::optional<LongTermSpectrum::Points> LongTermSpectrum::relativeDb() const
{
    if (frames == 0 || bandRate <= 0.0)
        return std::nullopt;

    const double binHz = bandRate / fftSize;
    auto meanPower = [&] (double lo, double hi)
    {
        // Bin 0 is never averaged. When the range falls between bins, the bin nearest its
        // geometric centre stands in.
        const auto first = (size_t) std::max (1.0, std::ceil (lo / binHz));
        const auto last = std::min (power.size() - 1, (size_t) std::floor (hi / binHz));
        if (last < first)
        {
            const auto nearest =
                std::min (power.size() - 1, (size_t) std::max (1.0, std::round (std::sqrt (lo * hi) / binHz)));
            return power[nearest];
        }
        double sum = 0.0;
        for (auto b = first; b <= last; ++b)
            sum += power[b];
        return sum / (double) (last - first + 1);
    };

    const double anchor = meanPower (midLowHz, midHighHz);
    // Written this way, a NaN anchor also fails, so a silent or broken anchor yields no spectrum.
    if (! (anchor > 1.0e-20))
        return std::nullopt;

    Points out {};
    // Each point averages the bins from half a step below it to half a step above it.
    const double halfStep = std::pow (2.0, 0.5 / pointsPerOctave);
    for (int i = 0; i < numPoints; ++i)
    {
        const double hz = pointHz (i);
        out[(size_t) i] = dbOfPowerRatio (meanPower (hz / halfStep, hz * halfStep), anchor);
    }
    return out;
}
} // namespace Velmora
