#pragma once

#include <juce_core/juce_core.h>

#include <vector>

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
    struct State;
    std::unique_ptr<State> state;
    int channels;
    std::vector<double> sums;
    juce::int64 frames = 0;

    JUCE_DECLARE_NON_COPYABLE (LoudnessMeter)
};
} // namespace VelmoraCli
