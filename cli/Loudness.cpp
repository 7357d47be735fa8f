#include "Loudness.h"

#include <ebur128.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace VelmoraCli
{
namespace
{
double toDb (double linear)
{
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -std::numeric_limits<double>::infinity();
}

constexpr double absoluteGate = -70.0;
constexpr double highestBin = 10.0;
constexpr int binsPerLu = 100;

int binOf (double lufs)
{
    return (int) ((lufs - absoluteGate) * binsPerLu + 0.5);
}
} // namespace

//==============================================================================
TruePeak::TruePeak (double sampleRate) : factor (sampleRate < 96000.0 ? 4 : sampleRate < 192000.0 ? 2 : 1)
{
    // Kaiser-windowed sinc cut at 97 % of the input's Nyquist frequency, the defaults of
    // FFmpeg's resampler, which its loudness meter oversamples with.
    const double beta = 9.0;
    const auto bessel = [] (double x)
    {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 40; ++k)
        {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };

    phases.assign ((size_t) factor, std::vector<float> ((size_t) tapsPerPhase, 0.0f));
    for (int p = 1; p < factor; ++p)
    {
        // Output sample p/factor of the way past the newest input, from the last taps inputs.
        for (int k = 0; k < tapsPerPhase; ++k)
        {
            // Distance in input samples between output position and input sample (newest - k).
            const double t = (double) k + (double) p / factor - tapsPerPhase / 2.0;
            const double x = 0.97 * t;
            const double pix = juce::MathConstants<double>::pi * x;
            const double sinc = std::abs (x) < 1e-12 ? 1.0 : std::sin (pix) / pix;
            const double w = t / (tapsPerPhase / 2.0);
            const double window = std::abs (w) >= 1.0 ? 0.0 : bessel (beta * std::sqrt (1.0 - w * w)) / bessel (beta);
            phases[(size_t) p][(size_t) k] = (float) (0.97 * sinc * window);
        }
    }
    for (const auto& h : phases)
    {
        float sum = 0.0f;
        for (const auto c : h)
            sum += std::abs (c);
        gainBound = juce::jmax (gainBound, sum * 1.0001f);
    }
    history.assign ((size_t) tapsPerPhase - 1, 0.0f);
}

namespace
{
/** The largest magnitude of the interpolated values between the n samples at x (with the
    taps - 1 samples before x[0] as history), over phases 1 to factor - 1. Sixteen outputs
    at a time in two 8-float vectors (GCC and Clang vector extensions: SIMD on any target);
    a short tail one by one. */
[[gnu::always_inline]] inline float peakBetween (const float* x, int n, const std::vector<std::vector<float>>& phases,
                                                 int taps)
{
    using Vec = float __attribute__ ((vector_size (32)));
    Vec top = {}, bottom = {};
    float largest = 0.0f;
    const int whole = n - n % 16;
    for (size_t p = 1; p < phases.size(); ++p)
    {
        const float* h = phases[p].data();
        for (int i = 0; i < whole; i += 16)
        {
            Vec a = {}, b = {}, u, v;
            for (int k = 0; k < taps; ++k)
            {
                std::memcpy (&u, x + i - k, sizeof (u));
                std::memcpy (&v, x + i - k + 8, sizeof (v));
                a += h[k] * u;
                b += h[k] * v;
            }
            top = a > top ? a : top;
            top = b > top ? b : top;
            bottom = a < bottom ? a : bottom;
            bottom = b < bottom ? b : bottom;
        }
        for (int i = whole; i < n; ++i)
        {
            float y = 0.0f;
            for (int k = 0; k < taps; ++k)
                y += h[k] * x[i - k];
            largest = juce::jmax (largest, std::abs (y));
        }
    }
    for (int lane = 0; lane < 8; ++lane)
        largest = juce::jmax (largest, top[lane], -bottom[lane]);
    return largest;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same loop compiled for AVX2, chosen at run time by a plain test rather than an ifunc,
// whose resolver runs before the sanitizers' runtimes are up.
__attribute__ ((target ("avx2"))) float peakBetweenAvx2 (const float* x, int n,
                                                         const std::vector<std::vector<float>>& phases, int taps)
{
    return peakBetween (x, n, phases, taps);
}

float peakBetweenAnyCpu (const float* x, int n, const std::vector<std::vector<float>>& phases, int taps)
{
    static const bool avx2 = __builtin_cpu_supports ("avx2");
    return avx2 ? peakBetweenAvx2 (x, n, phases, taps) : peakBetween (x, n, phases, taps);
}
#else
float peakBetweenAnyCpu (const float* x, int n, const std::vector<std::vector<float>>& phases, int taps)
{
    return peakBetween (x, n, phases, taps);
}
#endif
} // namespace

void TruePeak::add (const float* samples, int n)
{
    if (n <= 0)
        return;

    const auto range = juce::FloatVectorOperations::findMinAndMax (samples, n);
    largest = juce::jmax (largest, -range.getStart(), range.getEnd());
    if (factor == 1)
        return;

    // history: the last tapsPerPhase - 1 samples, then this block.
    const int past = tapsPerPhase - 1;
    history.resize ((size_t) (past + n));
    std::copy (samples, samples + n, history.begin() + past);

    // No value between these samples can exceed the taps' summed magnitude times the
    // largest sample they see: below the peak found so far, the block needs no filtering.
    const auto seen = juce::FloatVectorOperations::findMinAndMax (history.data(), past + n);
    if (juce::jmax (-seen.getStart(), seen.getEnd()) * gainBound <= largest)
    {
        std::copy (history.end() - past, history.end(), history.begin());
        history.resize ((size_t) past);
        return;
    }

    largest = juce::jmax (largest, peakBetweenAnyCpu (history.data() + past, n, phases, tapsPerPhase));

    std::copy (history.end() - past, history.end(), history.begin());
    history.resize ((size_t) past);
}

//==============================================================================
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
    : state (std::make_unique<State>()), channels (numChannels), step ((int) std::lround (sampleRate) / 10),
      sums ((size_t) numChannels, 0.0), histogram ((size_t) binOf (highestBin) + 1, 0)
{
    for (int ch = 0; ch < numChannels; ++ch)
        truePeaks.emplace_back (sampleRate);
    // The histogram keeps the gating blocks in fixed memory, however long the file.
    state->meter = ebur128_init ((unsigned) numChannels, (unsigned long) std::lround (sampleRate),
                                 EBUR128_MODE_I | EBUR128_MODE_S | EBUR128_MODE_HISTOGRAM);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add (const float* interleaved, int n)
{
    if (state->meter == nullptr || n <= 0)
        return;

    channel.resize ((size_t) n);
    for (int ch = 0; ch < channels; ++ch)
    {
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            channel[(size_t) i] = interleaved[i * channels + ch];
            sum += channel[(size_t) i];
        }
        sums[(size_t) ch] += sum;
        truePeaks[(size_t) ch].add (channel.data(), n);
        const auto r = juce::FloatVectorOperations::findMinAndMax (channel.data(), n);
        samplePeak = juce::jmax (samplePeak, -r.getStart(), r.getEnd());
    }

    // In pieces that end on the 100 ms grid, where the short-term loudness is taken.
    for (int done = 0; done < n;)
    {
        const int toStep = step - (int) (frames % step);
        const int piece = juce::jmin (n - done, toStep);
        ebur128_add_frames_float (state->meter, interleaved + (size_t) done * (size_t) channels, (size_t) piece);
        done += piece;
        frames += piece;
        if (frames % step == 0)
            addShortTermValue();
    }
}

void LoudnessMeter::addShortTermValue()
{
    // The energy of the last 100 ms, added to the 3 s window by hand: libebur128's own
    // short-term value sums all 3 s again, 30 times a second.
    double blockLufs = 0.0;
    if (ebur128_loudness_window (state->meter, 100, &blockLufs) != EBUR128_SUCCESS)
        return;
    const double energy = std::isfinite (blockLufs) ? std::pow (10.0, (blockLufs + 0.691) / 10.0) : 0.0;
    auto& oldest = blocks[(size_t) blockCount % blocks.size()];
    windowEnergy += energy - oldest;
    oldest = energy;
    ++blockCount;

    if (blockCount < (juce::int64) blocks.size())
        return;
    const double mean = juce::jmax (0.0, windowEnergy) / (double) blocks.size();
    const double lufs = mean > 0.0 ? 10.0 * std::log10 (mean) - 0.691 : -HUGE_VAL;
    if (! (lufs >= absoluteGate))
        return;
    histogram[(size_t) binOf (juce::jmin (lufs, highestBin))]++;
    shortTermEnergy += std::pow (10.0, lufs / 10.0);
    ++shortTermCount;
}

double LoudnessMeter::loudnessRange() const
{
    // EBU Tech 3342: short-term values 3 s long every 100 ms, gated at -70 LUFS and 20 LU
    // under their mean power; the range is the spread from the 10th to the 95th percentile.
    // (libebur128's own range takes a value every second, which misses faster changes.)
    if (shortTermCount == 0)
        return 0.0;
    const double gate = 10.0 * std::log10 (shortTermEnergy / (double) shortTermCount) - 20.0;
    const int first = juce::jmax (0, binOf (gate));
    const int bins = (int) histogram.size();

    std::uint64_t total = 0;
    for (int i = first; i < bins; ++i)
        total += histogram[(size_t) i];
    if (total == 0)
        return 0.0;

    const auto lowCount = (std::uint64_t) (0.10 * (double) total + 0.5);
    const auto highCount = (std::uint64_t) (0.95 * (double) total + 0.5);
    int low = first, high = bins - 1;
    std::uint64_t n = 0;
    for (int i = first; i < bins; ++i)
    {
        n += histogram[(size_t) i];
        // On a value that is there: FFmpeg takes the gate itself as the low end when fewer
        // than five values count (a 3 s file has one) and reports 20 LU for steady noise.
        if (n >= lowCount && histogram[(size_t) i] > 0)
        {
            low = i;
            break;
        }
    }
    n = total;
    for (int i = bins - 1; i >= first; --i)
    {
        n -= histogram[(size_t) i];
        if (n < highCount)
        {
            high = i;
            break;
        }
    }
    return (double) (high - low) / binsPerLu;
}

LoudnessFigures LoudnessMeter::figures() const
{
    LoudnessFigures f;
    auto* meter = state->meter;
    if (meter == nullptr)
        return f;

    // libebur128 reports silence as -HUGE_VAL already.
    ebur128_loudness_global (meter, &f.integratedLufs);
    f.rangeLu = loudnessRange();

    float truePeak = 0.0f;
    for (const auto& t : truePeaks)
        truePeak = std::max (truePeak, t.peak());
    f.truePeakDbtp = toDb (truePeak);
    f.samplePeakDbfs = toDb (samplePeak);

    for (const auto s : sums)
        f.dcOffset.push_back (frames > 0 ? s / (double) frames : 0.0);
    return f;
}
} // namespace VelmoraCli
