#pragma once

#include <array>
#include <cstddef>
#include <cstring>

// GCC (12 on) and Clang vector extensions: the kernel is written in them.
#if defined(__has_builtin)
#if __has_builtin(__builtin_shufflevector)
#define VELMORA_CHANNEL_LANES 1
#endif
#endif
#ifndef VELMORA_CHANNEL_LANES
#error "StereoBiquad needs GCC 12 or Clang vector extensions (__builtin_shufflevector)"
#endif

namespace Velmora
{
/** Three second-order sections in series for each of one or two channels, then a dry/wet mix
    and a gain read at every sample: the chain's one audio kernel.

    Each section computes with the operations of juce::dsp::IIR::Filter<float>::processSample
    in the same order, so its output is that filter's bit for bit; the channels sit in vector
    lanes and never mix, so a channel sounds the same bit for bit whether it runs alone or
    beside another. Coefficients are normalised {b0, b1, b2, a1, a2}. */
class StereoBiquad
{
public:
    static constexpr size_t numSections = 3;
    using Coefficients = std::array<float, 5>;
    /** Per channel, each section's output at the last sample of a run. */
    using LastOutputs = std::array<std::array<float, numSections>, 2>;

    /** Both channels' section gets these coefficients; histories stay. */
    void setSection (size_t section, const Coefficients& c) noexcept
    {
        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto [g, lane] = laneOf (section, channel);
            for (size_t m = 0; m < c.size(); ++m)
                groups[g].coefficients[m][lane] = c[m];
        }
    }

    void clearHistory (size_t section, size_t channel) noexcept
    {
        const auto [g, lane] = laneOf (section, channel);
        for (auto& delay : groups[g].history)
            delay[lane] = 0.0f;
    }

    void reset() noexcept
    {
        for (auto& g : groups)
            for (auto& delay : g.history)
                delay.fill (0.0f);
    }

    /** Runs samples [from, to) of one or two channels in place; valuesAt (i) gives sample i's
        {mix fraction, gain factor}: out = (dry + (wet - dry) * mix) * gain. */
    template <typename ValuesAt>
    void run (int numChannels, const std::array<float*, 2>& data, int from, int to, ValuesAt valuesAt,
              LastOutputs& lastOutputs) noexcept
    {
        if (numChannels >= 2)
            runLanes<true> (data, from, to, valuesAt, lastOutputs);
        else if (numChannels == 1)
            runLanes<false> (data, from, to, valuesAt, lastOutputs);
    }

private:
    // The first vector holds sections 0 and 1 (lanes: section 0 left, right, section 1 left,
    // right), the second section 2 in its first two lanes.
    struct alignas (16) LaneGroup
    {
        std::array<std::array<float, 4>, 5> coefficients {};
        std::array<std::array<float, 4>, 2> history {};
    };
    std::array<LaneGroup, 2> groups {};

    struct Lane
    {
        size_t group, lane;
    };
    static Lane laneOf (size_t section, size_t channel) noexcept
    {
        return { section == 2 ? 1u : 0u, (section == 1 ? 2u : 0u) + channel };
    }

    using Lanes = float __attribute__ ((vector_size (16)));
    using LaneMask = int __attribute__ ((vector_size (16)));

    static Lanes load (const std::array<float, 4>& values) noexcept
    {
        Lanes v;
        std::memcpy (&v, values.data(), sizeof (v));
        return v;
    }

    static void store (Lanes v, std::array<float, 4>& values) noexcept
    {
        std::memcpy (values.data(), &v, sizeof (v));
    }

    struct LaneSection
    {
        Lanes c0, c1, c2, c3, c4, s1, s2;

        Lanes tick (Lanes x) noexcept
        {
            const Lanes y = (c0 * x) + s1;
            s1 = (c1 * x) - (c3 * y) + s2;
            s2 = (c2 * x) - (c4 * y);
            return y;
        }

        // Only the lanes whose mask is all ones take the step; the others keep their histories.
        Lanes tick (Lanes x, LaneMask advance) noexcept
        {
            const Lanes y = (c0 * x) + s1;
            const Lanes next1 = (c1 * x) - (c3 * y) + s2;
            const Lanes next2 = (c2 * x) - (c4 * y);
            s1 = (Lanes) (((LaneMask) next1 & advance) | ((LaneMask) s1 & ~advance));
            s2 = (Lanes) (((LaneMask) next2 & advance) | ((LaneMask) s2 & ~advance));
            return y;
        }

        static LaneSection of (const LaneGroup& g) noexcept
        {
            return { load (g.coefficients[0]), load (g.coefficients[1]), load (g.coefficients[2]),
                     load (g.coefficients[3]), load (g.coefficients[4]), load (g.history[0]),
                     load (g.history[1]) };
        }
    };

    // A skewed pipeline: at step t the first section takes sample t, the second sample t - 1
    // and the third sample t - 2, so the three sections of both channels run in two vectors.
    // The run starts and ends with the pipeline empty; the two steps at each end leave the
    // lanes without a sample as they are. One channel runs in the left lanes, the right ones
    // hearing silence.
    template <bool stereo, typename ValuesAt>
    void runLanes (const std::array<float*, 2>& data, int from, int to, ValuesAt& valuesAt,
                   LastOutputs& lastOutputs) noexcept
    {
        if (from >= to)
            return;

        auto firstTwo = LaneSection::of (groups[0]);
        auto third = LaneSection::of (groups[1]);

        float* left = data[0];
        float* right = data[1];
        const auto rightAt = [right] (int t) noexcept
        {
            if constexpr (stereo)
                return right[t];
            else
            {
                (void) right; // only the stereo kernel reads it
                (void) t;
                return 0.0f;
            }
        };
        Lanes first {}; // the last step's section 0 (lanes 0, 1) and section 1 (lanes 2, 3) outputs
        std::array<Lanes, 3> last {};

        const auto mix = [&] (int sample, Lanes wet)
        {
            const auto [mixFraction, gain] = valuesAt (sample);
            const Lanes dry { left[sample], rightAt (sample), 0, 0 };
            const Lanes out = (dry + (wet - dry) * mixFraction) * gain;
            left[sample] = out[0];
            if constexpr (stereo)
                right[sample] = out[1];
        };

        // Sample t for the section 0 lanes, the last step's section 0 outputs for the section 1 lanes.
        const auto firstIn = [&] (Lanes pair) { return __builtin_shufflevector (pair, first, 0, 1, 4, 5); };
        // The last step's section 1 outputs for section 2.
        const auto thirdIn = [&] { return __builtin_shufflevector (first, Lanes {}, 2, 3, 4, 5); };

        const auto edgeStep = [&] (int t)
        {
            const bool inFirst = t < to;
            const bool inSecond = t > from && t <= to;
            const bool inThird = t >= from + 2;
            const Lanes pair { inFirst ? left[t] : 0.0f, inFirst ? rightAt (t) : 0.0f, 0, 0 };
            const Lanes toThird = thirdIn();
            const int a = inFirst ? -1 : 0, b = inSecond ? -1 : 0, c = inThird ? -1 : 0;
            first = firstTwo.tick (firstIn (pair), LaneMask { a, a, b, b });
            const Lanes wet = third.tick (toThird, LaneMask { c, c, c, c });
            if (t == to - 1)
                last[0] = first;
            if (t == to)
                last[1] = first;
            if (inThird)
            {
                mix (t - 2, wet);
                if (t == to + 1)
                    last[2] = wet;
            }
        };

        int t = from;
        for (; t < from + 2; ++t)
            edgeStep (t);
        for (; t < to; ++t)
        {
            const Lanes toThird = thirdIn();
            first = firstTwo.tick (firstIn (Lanes { left[t], rightAt (t), 0, 0 }));
            mix (t - 2, third.tick (toThird));
            last[0] = first;
        }
        for (; t < to + 2; ++t)
            edgeStep (t);

        for (size_t g = 0; g < 2; ++g)
        {
            const auto& section = g == 0 ? firstTwo : third;
            store (section.s1, groups[g].history[0]);
            store (section.s2, groups[g].history[1]);
        }
        for (size_t k = 0; k < (stereo ? 2u : 1u); ++k)
            lastOutputs[k] = { last[0][k], last[1][k + 2], last[2][k] };
    }
};
} // namespace Velmora
