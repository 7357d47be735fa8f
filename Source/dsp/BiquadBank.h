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
        if (filter.coefficients == nullptr)
        {
            jassertfalse;
            return;
        }
        setCoefficients (index, *filter.coefficients);
    }

    void setCoefficients (int index, const juce::dsp::IIR::Coefficients<float>& section) noexcept
    {
        if (section.getFilterOrder() != 2)
        {
            jassertfalse;
            return;
        }
        const auto* c = section.getRawCoefficients();
        for (size_t k = 0; k < coeffs.size(); ++k)
            coeffs[k][(size_t) index] = c[k];
    }

    /** Lane index hands its input on unchanged (b0 = 1, everything else 0). */
    void setPassThrough (int index) noexcept
    {
        for (size_t k = 0; k < coeffs.size(); ++k)
            coeffs[k][(size_t) index] = k == 0 ? 1.0f : 0.0f;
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

    /** Every lane of this bank hears input[k], each lane of next hears the same lane of this
        bank's output, and squares[i] (stride floats, aligned) receives the sum over the run of
        the squares of next's lane i. The filters compute exactly as processSameInput followed
        by next.processPerLane; running both in one loop lets their recursions overlap. */
    void processSeriesSumSquares (BiquadBank& next, const float* input, float* squares, int numSamples) noexcept
    {
        Registers first (*this), second (next);
        std::array<Vec, numVecs> acc;
        for (auto& a : acc)
            a = Vec (0.0f);

        for (int k = 0; k < numSamples; ++k)
        {
            const Vec x = Vec::expand (input[k]);
            for (size_t v = 0; v < numVecs; ++v)
            {
                const Vec z = second.tick (v, first.tick (v, x));
                acc[v] += z * z;
            }
        }

        first.storeState (*this);
        second.storeState (next);
        for (size_t v = 0; v < numVecs; ++v)
            acc[v].copyToRawArray (squares + v * vecSize);
    }

    /** Every filter hears input[k]; squares[i] (stride floats, aligned) receives the sum over
        the run of the squares of filter i's outputs, which are exactly processSameInput's, summed
        in their order as sumSquares would. One group of lanes at a time, so a wide bank's
        coefficients and state stay in registers and no output is written out. */
    void processSameInputSumSquares (const float* input, float* squares, int numSamples) noexcept
    {
        for (size_t v = 0; v < numVecs; ++v)
        {
            const size_t at = v * vecSize;
            const Vec c0 = Vec::fromRawArray (coeffs[0].data() + at), c1 = Vec::fromRawArray (coeffs[1].data() + at),
                      c2 = Vec::fromRawArray (coeffs[2].data() + at), c3 = Vec::fromRawArray (coeffs[3].data() + at),
                      c4 = Vec::fromRawArray (coeffs[4].data() + at);
            Vec s1 = Vec::fromRawArray (state1.data() + at), s2 = Vec::fromRawArray (state2.data() + at);
            Vec acc (0.0f);
            for (int k = 0; k < numSamples; ++k)
            {
                const Vec x = Vec::expand (input[k]);
                const Vec y = (c0 * x) + s1;
                s1 = (c1 * x) - (c3 * y) + s2;
                s2 = (c2 * x) - (c4 * y);
                acc += y * y;
            }
            s1.copyToRawArray (state1.data() + at);
            s2.copyToRawArray (state2.data() + at);
            acc.copyToRawArray (squares + at);
        }
    }

    /** Sums over rows (stride floats, aligned) of the squares of each lane. */
    static void sumSquares (const float* rows, int numRows, float* squares) noexcept
    {
        std::array<Vec, numVecs> acc;
        for (auto& a : acc)
            a = Vec (0.0f);
        for (int k = 0; k < numRows; ++k)
            for (size_t v = 0; v < numVecs; ++v)
            {
                const Vec y = Vec::fromRawArray (rows + (size_t) k * stride + v * vecSize);
                acc[v] += y * y;
            }
        for (size_t v = 0; v < numVecs; ++v)
            acc[v].copyToRawArray (squares + v * vecSize);
    }

private:
    // A bank's coefficients and state in locals for a whole run, so the state never makes a
    // round trip through memory; tick() has the operations of processSample in their order.
    struct Registers
    {
        std::array<Vec, numVecs> c0, c1, c2, c3, c4, s1, s2;

        explicit Registers (const BiquadBank& bank) noexcept
        {
            for (size_t v = 0; v < numVecs; ++v)
            {
                const size_t at = v * vecSize;
                c0[v] = Vec::fromRawArray (bank.coeffs[0].data() + at);
                c1[v] = Vec::fromRawArray (bank.coeffs[1].data() + at);
                c2[v] = Vec::fromRawArray (bank.coeffs[2].data() + at);
                c3[v] = Vec::fromRawArray (bank.coeffs[3].data() + at);
                c4[v] = Vec::fromRawArray (bank.coeffs[4].data() + at);
                s1[v] = Vec::fromRawArray (bank.state1.data() + at);
                s2[v] = Vec::fromRawArray (bank.state2.data() + at);
            }
        }

        Vec tick (size_t v, Vec x) noexcept
        {
            const Vec y = (c0[v] * x) + s1[v];
            s1[v] = (c1[v] * x) - (c3[v] * y) + s2[v];
            s2[v] = (c2[v] * x) - (c4[v] * y);
            return y;
        }

        void storeState (BiquadBank& bank) const noexcept
        {
            for (size_t v = 0; v < numVecs; ++v)
            {
                s1[v].copyToRawArray (bank.state1.data() + v * vecSize);
                s2[v].copyToRawArray (bank.state2.data() + v * vecSize);
            }
        }
    };

    template <bool sameInput>
    void run (const float* input, float* output, int numSamples) noexcept
    {
        Registers r (*this);
        for (int k = 0; k < numSamples; ++k)
        {
            for (size_t v = 0; v < numVecs; ++v)
            {
                Vec x;
                if constexpr (sameInput)
                    x = Vec::expand (input[k]);
                else
                    x = Vec::fromRawArray (input + (size_t) k * stride + v * vecSize);

                r.tick (v, x).copyToRawArray (output + (size_t) k * stride + v * vecSize);
            }
        }
        r.storeState (*this);
    }

    alignas (Vec::SIMDRegisterSize) std::array<std::array<float, stride>, 5> coeffs {};
    alignas (Vec::SIMDRegisterSize) std::array<float, stride> state1 {};
    alignas (Vec::SIMDRegisterSize) std::array<float, stride> state2 {};
};
} // namespace Velmora
