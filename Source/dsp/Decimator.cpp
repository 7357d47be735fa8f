#include "dsp/Decimator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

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

#if defined(__SSE2__) || defined(_M_X64)
// Four lane sums per output; four outputs' lanes are reduced together (a transpose and three
// additions), and a lone output is reduced in the same order, so the result does not depend
// on how the block was split.
// Length 0: taken at run time; otherwise fixed, so the loop unrolls and the taps stay in
// registers across outputs. Either way the additions come in the same order.
template <int Length>
inline __m128 laneSums (const float* h, const float* x, int length) noexcept
{
    if constexpr (Length > 0)
        length = Length;
    __m128 a = _mm_setzero_ps();
    for (int j = 0; j < length; j += 4)
        a = _mm_add_ps (a, _mm_mul_ps (_mm_load_ps (h + j), _mm_loadu_ps (x + j)));
    return a;
}

inline void reduceFour (__m128 a, __m128 b, __m128 c, __m128 d, float* out) noexcept
{
    _MM_TRANSPOSE4_PS (a, b, c, d);
    _mm_storeu_ps (out, _mm_add_ps (_mm_add_ps (_mm_add_ps (a, b), c), d));
}

#else
inline float dot (const float* h, const float* x, int length) noexcept
{
    float a[4] = {};
    for (int j = 0; j < length; j += 4)
        for (int k = 0; k < 4; ++k)
            a[k] += h[j + k] * x[j + k];
    return ((a[0] + a[1]) + a[2]) + a[3];
}
#endif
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

void Decimator::prepareTriangle (int newFactor)
{
    factor = std::max (1, newFactor);
    taps.fill (0.0f);
    numTaps = std::min (2 * factor - 1, maxTaps - 7);
    paddedTaps = (numTaps + 7) / 8 * 8;
    historyLength = paddedTaps - 1;
    const int lead = paddedTaps - numTaps;

    const double norm = 1.0 / ((double) factor * (double) factor);
    for (int j = 0; j < numTaps; ++j)
        taps[(size_t) (lead + j)] = (float) ((double) std::min (j + 1, numTaps - j) * norm);

    reset();
}

double Decimator::responseAt (double hz, double sampleRate) const noexcept
{
    double re = 0.0, im = 0.0;
    const double w = 2.0 * pi * hz / sampleRate;
    for (int j = 0; j < paddedTaps; ++j)
    {
        re += (double) taps[(size_t) j] * std::cos (w * j);
        im -= (double) taps[(size_t) j] * std::sin (w * j);
    }
    return std::sqrt (re * re + im * im);
}

void Decimator::reset() noexcept
{
    buffer.fill (0.0f);
    untilOutput = factor;
}

int Decimator::process (int from, int count, float* out) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    switch (paddedTaps)
    {
        case 8: return processWith<8> (from, count, out);
        case 16: return processWith<16> (from, count, out);
        case 24: return processWith<24> (from, count, out);
        case 32: return processWith<32> (from, count, out);
        default: break;
    }
#endif
    return processWith<0> (from, count, out);
}

template <int Length>
int Decimator::processWith (int from, int count, float* out) noexcept
{
    const float* data = buffer.data();
    const float* h = taps.data();
    int produced = 0;
    int i = from + untilOutput - 1;
#if defined(__SSE2__) || defined(_M_X64)
    for (; i + 3 * factor < from + count; i += 4 * factor, produced += 4)
        reduceFour (laneSums<Length> (h, data + i, paddedTaps), laneSums<Length> (h, data + i + factor, paddedTaps),
                    laneSums<Length> (h, data + i + 2 * factor, paddedTaps),
                    laneSums<Length> (h, data + i + 3 * factor, paddedTaps), out + produced);
    for (; i < from + count; i += factor)
    {
        // samples i - historyLength .. i
        alignas (16) float lanes[4];
        _mm_store_ps (lanes, laneSums<Length> (h, data + i, paddedTaps));
        out[produced++] = ((lanes[0] + lanes[1]) + lanes[2]) + lanes[3];
    }
#else
    for (; i < from + count; i += factor)
        out[produced++] = dot (h, data + i, paddedTaps); // samples i - historyLength .. i
#endif
    untilOutput = i - (from + count) + 1;
    return produced;
}

void Decimator::endBlock (int numSamples) noexcept
{
    std::memmove (buffer.data(), buffer.data() + numSamples, sizeof (float) * (size_t) historyLength);
}
} // namespace Velmora
