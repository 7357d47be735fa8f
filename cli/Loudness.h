#pragma once

#include <juce_core/juce_core.h>

#include <vector>

#include <array>
#include <memory>

namespace VelmoraCli
{
/** A file's loudness figures (EBU R 128 / ITU-R BS.1770) and its levels. Levels of
    digital silence are minus infinity. */
struct LoudnessFigures
{
    double integratedLufs = 0.0;
    double rangeLu = 0.0;
    double truePeakDbtp = 0.0;
    double samplePeakDbfs = 0.0;
    std::vector<double> dcOffset; // mean sample value per channel, full scale = 1
};

/** The largest magnitude of a signal between its samples too (ITU-R BS.1770 true peak):
    oversampled 4 times below 96 kHz, twice below 192 kHz, by a windowed-sinc interpolator
    as long as a good resampler's, which reads intersample peaks closer than the short one
    the standard shows. The samples themselves count too. */
class TruePeak
{
public:
    explicit TruePeak (double sampleRate);

    /** One channel's next samples. */
    void add (const float* samples, int n);

    float peak() const noexcept { return largest; }

    static constexpr int tapsPerPhase = 32;

private:
    int factor;
    std::vector<std::vector<float>> phases; // coefficients, newest sample first
    std::vector<float> history;
    float gainBound = 1.0f; // the largest sum of |coefficients| of a phase
    float largest = 0.0f;
};

/** Measures the file's own channels (a mono file as one channel) as its blocks go by,
    with memory that does not grow with the length. */
class LoudnessMeter
{
public:
    LoudnessMeter (int channels, double sampleRate);
    ~LoudnessMeter();

    /** Interleaved frames, finite. */
    void add (const float* interleaved, int frames);

    LoudnessFigures figures() const;

private:
    void addShortTermValue();
    double loudnessRange() const;

    struct State;
    std::unique_ptr<State> state;
    int channels;
    int step; // 100 ms of frames
    std::vector<double> sums;
    std::vector<TruePeak> truePeaks;
    std::vector<float> channel;
    float samplePeak = 0.0f;
    juce::int64 frames = 0;

    // Short-term loudness every 100 ms in 0.01 LU bins from -70 to +10 LUFS, for the range.
    std::vector<std::uint32_t> histogram;
    std::array<double, 30> blocks {}; // the energies of the last 3 s, 100 ms each
    juce::int64 blockCount = 0;
    double windowEnergy = 0.0;
    double shortTermEnergy = 0.0;
    juce::int64 shortTermCount = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
} // namespace VelmoraCli
