/*
 * Produces the stress run's test input and the automation a host writes before each block.
 * Generator::fill keeps a sample position across calls, so consecutive blocks continue one
 * waveform whatever their sizes, and asks sample() for both channels at each step; the burst
 * inputs also depend on where a sample sits inside the current block. Automation::apply steps
 * through four patterns on successive calls and writes one value to each parameter it was given.
 * inputName supplies the printable label for each input kind.
 */
#include "StressSignals.h"

#include <cmath>
#include <limits>

namespace velmora_host
{
namespace
{
// Smooth, about -15 dBFS: low tones plus a little 1 kHz, so both the low shelf and
// the 250 Hz cut have something to act on.
float smooth (double t, int ch)
{
    using juce::MathConstants;
    // The right channel's phase offset keeps the two channels different from each other.
    const auto phase = ch == 0 ? 0.0 : 0.7;
    return (float) (0.1 * std::sin (MathConstants<double>::twoPi * 55.0 * t + phase)
                    + 0.05 * std::sin (MathConstants<double>::twoPi * 240.0 * t + 2.0 * phase)
                    + 0.02 * std::sin (MathConstants<double>::twoPi * 1000.0 * t));
}
} // namespace

const char* inputName (Input input)
{
    switch (input)
    {
        case Input::smooth: return "smooth low-level tones";
        case Input::silence: return "silence";
        case Input::square: return "full-scale square waves";
        case Input::dc: return "DC at full scale";
        case Input::loudNoise: return "white noise at +12 dBFS";
        case Input::denormals: return "denormal input";
        case Input::nanBurst: return "bursts of NaN";
        case Input::infBurst: return "bursts of +/-Inf";
    }

    // Reached only by a value outside the listed enumerators.
    return "";
}

//==============================================================================
void Generator::fill (juce::AudioBuffer<float>& buffer, int numSamples, Input input)
{
    for (int i = 0; i < numSamples; ++i, ++position)
    {
        const auto t = (double) position / sampleRate;

        for (int ch = 0; ch < 2; ++ch)
            buffer.setSample (ch, i, sample (input, t, ch, i, numSamples));
    }
}

float Generator::sample (Input input, double t, int ch, int i, int n)
{
    // The burst covers the middle half of the block, and jmax keeps at least one sample in it: n =
    // 8 gives i in [2, 6), while n = 1 gives [0, 1).
    const bool inBurst = i >= n / 4 && i < juce::jmax (n / 4 + 1, 3 * n / 4);

    switch (input)
    {
        case Input::smooth: return smooth (t, ch);
        case Input::silence: return 0.0f;
        // The fractional part of t times the frequency is the phase in [0, 1), so the first half
        // of each cycle is +1 and the second half -1: 50 Hz on the left, 73 Hz on the right.
        case Input::square: return std::fmod (t * (ch == 0 ? 50.0 : 73.0), 1.0) < 0.5 ? 1.0f : -1.0f;
        case Input::dc: return ch == 0 ? 1.0f : -1.0f;
        // Full-scale noise scaled by maxChainGain (about 3.981) peaks near +12 dBFS.
        case Input::loudNoise: return (random.nextFloat() * 2.0f - 1.0f) * maxChainGain;
        // Values lie in [-1e-38, 1e-38), below the smallest normal float, so every sample is
        // subnormal or zero.
        case Input::denormals: return (random.nextFloat() - 0.5f) * 2.0e-38f;
        case Input::nanBurst: return inBurst ? std::numeric_limits<float>::quiet_NaN() : smooth (t, ch);
        case Input::infBurst:
            return inBurst ? (ch == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity() : smooth (t, ch);
    }

    return 0.0f;
}

//==============================================================================
void Automation::apply()
{
    // The pattern is taken before the increment, so calls run 0, 1, 2, 3, 0 and so on, while cases
    // 1 and 3 read the incremented counter. On the second call (counter 2) parameter 0 gets 0 and
    // parameter 1 gets 1; on the sixth (counter 6) they swap.
    const auto pattern = counter++ % 4;

    for (int i = 0; i < five.size(); ++i)
    {
        float value = 0.0f;

        switch (pattern)
        {
            case 0: value = random.nextFloat(); break;
            case 1: value = (counter / 4 + i) % 2 == 0 ? 0.0f : 1.0f; break;
            // Both normalised values are subnormal floats.
            case 2: value = i % 2 == 0 ? std::numeric_limits<float>::denorm_min() : 1.0e-39f; break;
            default: value = (counter / 4 + i) % 2 == 0 ? 1.0f : 0.0f; break;
        }

        five[i]->setValue (value);
    }
}
} // namespace velmora_host
