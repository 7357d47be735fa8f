/*
 * Measures the loudness and levels of a stream with libebur128. The constructor opens a meter for
 * integrated loudness, loudness range and true peak. add feeds it interleaved frames and also sums
 * each channel for the DC offset. figures reads the results and takes the highest peak across
 * channels. If the meter could not be created, add does nothing and figures returns the defaults.
 */
#include "Loudness.h"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace VelmoraCli
{
namespace
{
double toDb (double linear)
{
    // A level of 0.5 gives about -6.02 dB; zero or below gives minus infinity.
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}
} // namespace

struct LoudnessMeter::State
{
    ebur128_state* meter = nullptr;

    ~State()
    {
        if (meter != nullptr)
            ebur128_destroy (&meter);
    }
};

LoudnessMeter::LoudnessMeter (int numChannels, double sampleRate)
    : state (std::make_unique<State>()), channels (numChannels), sums ((size_t) numChannels, 0.0)
{
    // The histogram keeps the gating blocks in fixed memory, however long the file.
    state->meter = ebur128_init ((unsigned) numChannels, (unsigned long) std::lround (sampleRate),
                                 EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const float* interleaved, int n)
{
    if (state->meter == nullptr || n <= 0)
        return;
    ebur128_add_frames_float (state->meter, interleaved, (size_t) n);

    // Sample i of channel ch sits at i * channels + ch; the sums are doubles kept across all
    // blocks.
    for (int ch = 0; ch < channels; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            sum += interleaved[i * channels + ch];
        sums[(size_t) ch] += sum;
    }
    frames += n;
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    auto* meter = state->meter;
    if (meter == nullptr)
        return f;

    // libebur128 reports silence as -HUGE_VAL already; a range of nothing is 0 LU.
    ebur128_loudness_global (meter, &f.integratedLufs);
    ebur128_loudness_range (meter, &f.rangeLu);

    double truePeak = 0.0, samplePeak = 0.0;
    // A channel whose peak cannot be read is skipped, so the result is the largest peak that was
    // read, or 0 (minus infinity dB).
    for (unsigned ch = 0; ch < (unsigned) channels; ++ch)
    {
        double v = 0.0;
        if (ebur128_true_peak (meter, ch, &v) == EBUR128_SUCCESS)
            truePeak = std::max (truePeak, v);
        if (ebur128_sample_peak (meter, ch, &v) == EBUR128_SUCCESS)
            samplePeak = std::max (samplePeak, v);
    }
    f.truePeakDbtp = toDb (truePeak);
    f.samplePeakDbfs = toDb (samplePeak);

    for (const auto s : sums)
        f.dcOffset.push_back (frames > 0 ? s / (double) frames : 0.0);
    return f;
}
} // namespace VelmoraCli
