#pragma once

#include "dsp/Decimator.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include <array>
#include <optional>
#include <vector>

namespace Velmora
{
/** The average spectrum of a whole input from 20 Hz to about 1 kHz, twelve points an octave,
    in dB against its own 400-800 Hz average, so that it does not depend on the level or the
    sample rate. Runs behind a decimator at about 4 kHz: cheap enough for the offline tool's
    analysis speed. */
class LongTermSpectrum
{
public:
    static constexpr int pointsPerOctave = 12;
    static constexpr int numPoints = 69; // 20 Hz to 1015 Hz
    static constexpr float startHz = 20.0f;
    using Points = std::array<float, numPoints>;

    static float pointHz (int index) noexcept;

    void prepare (double sampleRate);
    void reset() noexcept;
    void add (const juce::AudioBuffer<float>& buffer) noexcept;

    /** The spectrum so far; nothing before a whole frame or without signal at 400-800 Hz. */
    std::optional<Points> relativeDb() const;

private:
    void addDecimated (const float* samples, int n) noexcept;

    static constexpr int fftOrder = 11;
    static constexpr int fftSize = 1 << fftOrder;
    static constexpr int hop = fftSize / 2;

    double bandRate = 0.0;
    Decimator decimator;
    juce::dsp::FFT fft { fftOrder };
    std::vector<float> window, history, frame, decimated;
    std::vector<double> power;
    int historyFill = 0, sinceLastFrame = 0, frames = 0;
};
} // namespace Velmora
