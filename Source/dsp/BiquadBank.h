#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace Velmora
{
/** Second-order sections run side by side, one filter per SIMD lane, with the operations of
    juce::dsp::IIR::Filter<float>::processSample in the same order, so each lane's output is
    bit-identical to that filter's. Lanes past numFilters have zero coefficients and stay silent. */
template <int NumFilters>
class BiquadBank
{
public:
    using Vec = juce::dsp::SIMDRegister<float>;
    static constexpr size_t vecSize = Vec::SIMDNumElements;
    static constexpr size_t numVecs = ((size_t) NumFilters + vecSize - 1) / vecSize;
    /** Floats per sample in the interleaved rows the bank reads and writes. */
    static constexpr size_t stride = numVecs * vecSize;

    /** Copies a second-order filter's coefficients into lane index; any other order is
        refused (its coefficients array is too short to copy from). */
    void setCoefficients (int index, const juce::dsp::IIR::Filter<float>& filter) noexcept
    {
        if (filter.coefficients == nullptr || filter.coefficients->getFilterOrder() != 2)
        {
            jassertfalse;
            return;
        }
        const auto* c = filter.coefficients->getRawCoefficients();
        for (size_t k = 0; k < coeffs.size(); ++k)
            coeffs[k][(size_t) index] = c[k];
    }

    void reset() noexcept
    {
        state1.fill (0.0f);
        state2.fill (0.0f);
    }

    /** Every filter hears input[k]; row k of output (stride floats, aligned) gets the outputs. */
    void processSameInput (const float* input, float* output, int numSamples) noexcept
    {
        run<true> (input, output, numSamples);
    }

    /** Filter i hears lane i of input row k (rows of stride floats, aligned). */
    void processPerLane (const float* input, float* output, int numSamples) noexcept
    {
        run<false> (input, output, numSamples);
    }

private:
    template <bool sameInput>
    void run (const float* input, float* output, int numSamples) noexcept
    {
        // State in locals for the whole run, so it never makes a round trip through memory.
        std::array<Vec, numVecs> c0, c1, c2, c3, c4, s1, s2;
        for (size_t v = 0; v < numVecs; ++v)
        {
            const size_t at = v * vecSize;
            c0[v] = Vec::fromRawArray (coeffs[0].data() + at);
            c1[v] = Vec::fromRawArray (coeffs[1].data() + at);
            c2[v] = Vec::fromRawArray (coeffs[2].data() + at);
            c3[v] = Vec::fromRawArray (coeffs[3].data() + at);
            c4[v] = Vec::fromRawArray (coeffs[4].data() + at);
            s1[v] = Vec::fromRawArray (state1.data() + at);
            s2[v] = Vec::fromRawArray (state2.data() + at);
        }

        for (int k = 0; k < numSamples; ++k)
        {
            for (size_t v = 0; v < numVecs; ++v)
            {
                Vec x;
                if constexpr (sameInput)
                    x = Vec::expand (input[k]);
                else
                    x = Vec::fromRawArray (input + (size_t) k * stride + v * vecSize);

                const Vec y = (c0[v] * x) + s1[v];
                s1[v] = (c1[v] * x) - (c3[v] * y) + s2[v];
                s2[v] = (c2[v] * x) - (c4[v] * y);
                y.copyToRawArray (output + (size_t) k * stride + v * vecSize);
            }
        }

        for (size_t v = 0; v < numVecs; ++v)
        {
            const size_t at = v * vecSize;
            s1[v].copyToRawArray (state1.data() + at);
            s2[v].copyToRawArray (state2.data() + at);
        }
    }

    alignas (Vec::SIMDRegisterSize) std::array<std::array<float, stride>, 5> coeffs {};
    alignas (Vec::SIMDRegisterSize) std::array<float, stride> state1 {};
    alignas (Vec::SIMDRegisterSize) std::array<float, stride> state2 {};
};
} // namespace Velmora
