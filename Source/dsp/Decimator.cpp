#include "dsp/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Velmora
{
namespace
{
constexpr double pi = 3.141592653589793;
// Kaiser's formulas are estimates, and the pass band ripples by twice the stop band's level:
// designing for 80 dB keeps the promised 70 dB and 0.005 dB with room to spare.
constexpr double stopbandDb = 80.0;

double besselI0 (double x) noexcept
{
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 64 && term > 1.0e-17 * sum; ++k)
    {
        const double half = x / (2.0 * k);
        term *= half * half;
        sum += term;
    }
    return sum;
}

// Eight partial sums, so the compiler can keep them in vector registers; their order is fixed,
// so the result does not depend on how the block was split.
inline float dot (const float* h, const float* x, int length) noexcept
{
    float a[8] = {};
    for (int j = 0; j < length; j += 8)
        for (int k = 0; k < 8; ++k)
            a[k] += h[j + k] * x[j + k];
    return ((a[0] + a[4]) + (a[1] + a[5])) + ((a[2] + a[6]) + (a[3] + a[7]));
}
} // namespace

void Decimator::prepare (double sampleRate, int newFactor, double passHz)
{
    factor = std::max (1, newFactor);
    taps.fill (0.0f);

    if (factor == 1)
    {
        numTaps = 1;
    }
    else
    {
        // The transition runs from passHz to the mirror image of
        // passHz about the new Nyquist frequency, so nothing aliases into the pass band.
        const double newRate = sampleRate / factor;
        const double transition = 2.0 * pi * std::max (newRate - 2.0 * passHz, 0.1 * newRate) / sampleRate;
        numTaps = (int) std::ceil ((stopbandDb - 7.95) / (2.285 * transition)) + 1;
        numTaps = std::min (numTaps | 1, maxTaps - 7);
    }

    paddedTaps = (numTaps + 7) / 8 * 8;
    historyLength = paddedTaps - 1;
    const int lead = paddedTaps - numTaps;

    if (numTaps == 1)
    {
        taps[(size_t) lead] = 1.0f;
    }
    else
    {
        constexpr double beta = 0.1102 * (stopbandDb - 8.7);
        const double centre = 0.5 * (numTaps - 1);
        const double cutoff = 0.5 / factor; // cycles per sample
        std::vector<double> h ((size_t) numTaps);
        double sum = 0.0;
        for (int j = 0; j < numTaps; ++j)
        {
            const double t = j - centre;
            const double sinc = std::abs (t) < 0.25 ? 2.0 * cutoff : std::sin (2.0 * pi * cutoff * t) / (pi * t);
            const double r = t / centre;
            h[(size_t) j] = sinc * besselI0 (beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / besselI0 (beta);
            sum += h[(size_t) j];
        }
        for (int j = 0; j < numTaps; ++j)
            taps[(size_t) (lead + j)] = (float) (h[(size_t) j] / sum); // unity gain at DC
    }

    reset();
}

void Decimator::reset() noexcept
{
    buffer.fill (0.0f);
    untilOutput = factor;
}

int Decimator::process (int from, int count, float* out) noexcept
{
    const float* data = buffer.data();
    int produced = 0;
    int i = from + untilOutput - 1;
    for (; i < from + count; i += factor)
        out[produced++] = dot (taps.data(), data + i, paddedTaps); // samples i - historyLength .. i
    untilOutput = i - (from + count) + 1;
    return produced;
}

void Decimator::endBlock (int numSamples) noexcept
{
    std::memmove (buffer.data(), buffer.data() + numSamples, sizeof (float) * (size_t) historyLength);
}
} // namespace Velmora
