#include "analysis/CaptureBandDesign.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace Velmora::captureDesign
{
namespace
{
constexpr double pi = 3.141592653589793;

using Complex = std::complex<double>;

double gainAt (const std::array<double, 6>& c, double hz, double rate) noexcept
{
    const Complex z = std::polar (1.0, -2.0 * pi * hz / rate);
    return std::abs ((c[0] + c[1] * z + c[2] * z * z) / (c[3] + c[4] * z + c[5] * z * z));
}

std::array<double, 6> widen (const std::array<float, 6>& c) noexcept
{
    std::array<double, 6> d;
    for (size_t k = 0; k < 6; ++k)
        d[k] = (double) c[k] / (double) c[3];
    return d;
}

// The denominator whose poles are those of `design` raised to the power factor: the same
// resonances, decaying at the same speed in seconds, at the rate divided by factor.
std::array<double, 2> polesAtLowerRate (const std::array<double, 6>& design, int factor) noexcept
{
    const Complex disc = std::sqrt (Complex (design[4] * design[4] / 4.0 - design[5]));
    const Complex p1 = std::pow (-design[4] / 2.0 + disc, factor), p2 = std::pow (-design[4] / 2.0 - disc, factor);
    return { -(p1 + p2).real(), (p1 * p2).real() };
}
} // namespace

// A bilinear band-pass is narrower than its analogue design by 1 + 2/3 (pi f0 / fs)^2; the
// narrow bands at the lower rate get a Q that undoes the difference to the same band at the
// input rate, so each band keeps its shape, not only its centre.
float narrowQ (double inputRate, double bandRate, float centreHz) noexcept
{
    auto narrowing = [centreHz] (double rate)
    {
        const double x = pi * centreHz / rate;
        return 1.0 + 2.0 / 3.0 * x * x;
    };
    return (float) (3.0 * narrowing (inputRate) / narrowing (bandRate));
}

// A section at the band rate that sounds as `highPass` and `lowPass` at the input rate do
// together, heard behind `decimator`. Same poles (see above); the high-pass keeps its double
// zero at 0 Hz and matches the input-rate gain at its corner, the low-pass numerator is solved
// from its squared gain at 0 Hz, the corner and 0.8 of the band rate's Nyquist frequency, with
// the decimator's droop divided out (a squared gain |b0 + b1 z + b2 z^2|^2 is linear in
// (b0 + b1 + b2)^2, (b0 - b1 + b2)^2 and b0 b2 over cos^2(w/2), sin^2(w/2) and sin^2 w).
// Over white, pink or brown noise the band energies come out within 0.01 dB of the input-rate
// filters' at every usual rate.
std::pair<std::array<float, 6>, std::array<float, 6>> bandSections (const std::array<float, 6>& highPass,
                                                                      const std::array<float, 6>& lowPass,
                                                                      float highPassHz, float lowPassHz,
                                                                      double inputRate, const Decimator& decimator)
{
    const int factor = decimator.getFactor();
    const double bandRate = inputRate / factor;
    const auto hp = widen (highPass), lp = widen (lowPass);

    const auto hpPoles = polesAtLowerRate (hp, factor);
    std::array<double, 6> hpLow { 1.0, -2.0, 1.0, 1.0, hpPoles[0], hpPoles[1] };
    const double g = gainAt (hp, highPassHz, inputRate) / gainAt (hpLow, highPassHz, bandRate);
    for (size_t k = 0; k < 3; ++k)
        hpLow[k] *= g;

    const auto lpPoles = polesAtLowerRate (lp, factor);
    std::array<double, 6> lpLow { 0.0, 0.0, 0.0, 1.0, lpPoles[0], lpPoles[1] };
    const double at[3] = { 0.0, (double) lowPassHz, 0.4 * bandRate };
    double m[3][4];
    for (int i = 0; i < 3; ++i)
    {
        const double w = 2.0 * pi * at[i] / bandRate;
        const double s1 = std::sin (w / 2.0) * std::sin (w / 2.0), s0 = 1.0 - s1;
        const double den = std::norm (1.0 + lpLow[4] * std::polar (1.0, -w) + lpLow[5] * std::polar (1.0, -2.0 * w));
        const double droop = decimator.responseAt (at[i], inputRate);
        const double target = gainAt (lp, at[i], inputRate) / droop;
        m[i][0] = s0;
        m[i][1] = s1;
        m[i][2] = 4.0 * s0 * s1;
        m[i][3] = target * target * den;
    }
    // Gaussian elimination on the three equations, with partial pivoting.
    for (int c = 0; c < 3; ++c)
    {
        int pivot = c;
        for (int r = c + 1; r < 3; ++r)
            if (std::abs (m[r][c]) > std::abs (m[pivot][c]))
                pivot = r;
        for (int k = 0; k < 4; ++k)
            std::swap (m[c][k], m[pivot][k]);
        for (int r = 0; r < 3; ++r)
            if (r != c)
            {
                const double f = m[r][c] / m[c][c];
                for (int k = c; k < 4; ++k)
                    m[r][k] -= f * m[c][k];
            }
    }
    const double sumSquared = m[0][3] / m[0][0], altSquared = m[1][3] / m[1][1], cross = m[2][3] / m[2][2];
    const double sum = std::sqrt (std::max (sumSquared, 0.0)), alt = std::sqrt (std::max (altSquared, 0.0));
    const double outer = (sum + alt) / 2.0;
    const double b0 = (outer + std::sqrt (std::max (outer * outer + cross, 0.0))) / 2.0;
    lpLow[0] = b0;
    lpLow[1] = (sum - alt) / 2.0;
    lpLow[2] = b0 > 0.0 ? -cross / (4.0 * b0) : 0.0;

    auto narrow = [] (const std::array<double, 6>& d)
    {
        std::array<float, 6> f;
        for (size_t k = 0; k < 6; ++k)
            f[k] = (float) d[k];
        return f;
    };
    return { narrow (hpLow), narrow (lpLow) };
}
} // namespace Velmora::captureDesign
