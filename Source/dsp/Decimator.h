#pragma once

#include <array>

namespace Velmora
{
/** Lowers the sample rate by an integer factor behind a linear-phase FIR anti-alias filter
    (Kaiser-windowed sinc, cut off at the new Nyquist frequency). Only the outputs are computed,
    so the cost per input sample is the number of taps over the factor.

    Per block: write up to maxBlockSize samples at blockStart(), take the outputs with process()
    (any split of the block gives the same outputs), then endBlock() keeps the history. */
class Decimator
{
public:
    static constexpr int maxBlockSize = 8192;
    static constexpr int maxTaps = 4096;

    /** Factor 1 passes every sample through unchanged. Content up to passHz keeps its level
        to within 0.005 dB; everything that would alias into that range is 70 dB down. */
    void prepare (double sampleRate, int factor, double passHz);

    /** Two running means of factor samples in series: a triangle of 2 factor - 1 taps, about
        two multiplications per input sample whatever the factor. Its nulls sit on every
        multiple of the new rate, so what folds onto the lowest frequencies is rejected best;
        it droops towards the new Nyquist frequency (responseAt() tells by how much), which a
        filter after it has to make up for. */
    void prepareTriangle (int factor);

    /** The filter's gain at hz, for an input at sampleRate. */
    double responseAt (double hz, double sampleRate) const noexcept;
    void reset() noexcept;

    int getFactor() const noexcept { return factor; }
    int getNumTaps() const noexcept { return numTaps; }

    float* blockStart() noexcept { return buffer.data() + historyLength; }

    /** Writes to out the outputs that fall due among samples from .. from + count - 1 of the
        block and returns how many (at most count / factor rounded up). */
    int process (int from, int count, float* out) noexcept;

    void endBlock (int numSamples) noexcept;

private:
    template <int Length>
    int processWith (int from, int count, float* out) noexcept;

    int factor = 1;
    int numTaps = 1;       // odd, symmetric
    int paddedTaps = 8;    // numTaps rounded up to whole groups of eight, zeros first
    int historyLength = 7; // paddedTaps - 1
    int untilOutput = 1;   // samples to go until the next output, counting the one that triggers it

    alignas (32) std::array<float, maxTaps> taps {};
    alignas (32) std::array<float, maxTaps + maxBlockSize> buffer {};
};
} // namespace Velmora
