// Drives a prepared processor the way a careless host might: any of the usual sample
// rates, any block size up to the prepared maximum, parameter moves through the host
// interface, raw resonance corrections, target changes, Apply, re-preparation, and audio
// holding NaN, Inf, denormals and absurd magnitudes. Analyses run whenever the capture
// says it is ready, as the editor's timer would.
//
// Invariants checked:
//  - no crash, no sanitizer report;
//  - output never holds a subnormal value;
//  - "wild" input is a non-finite sample or one beyond 1e30 in magnitude. The first block
//    whose input is wholly tame after a block with wild input may still carry the damage;
//    every wholly tame block after that must come out finite. Before any wild input, and
//    right after prepareToPlay, every wholly tame block must come out finite;
//  - spectra handed to the display are finite and non-negative;
//  - a stored analysis result holds finite figures and suggestions within 0..100;
//  - the parameters stay finite and in range, the target mode in 0..3.

#include "FuzzSupport.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

using namespace velmora_fuzz;

namespace
{
constexpr std::array<double, 8> sampleRates {
    22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0
};

// Sizes hosts are known to use, plus the edges of the capture's and the chain's internal
// block limits; the fuzzer may also pick any size at all up to the largest.
constexpr std::array<int, 16> preparedSizes { 1,   2,    31,   32,   33,   64,   128,  441,
                                              512, 1024, 2048, 4096, 4097, 8192, 8193, 16384 };
constexpr int largestPreparedSize = 16384;

// Keeps one input's run short enough for a useful execution rate while still letting a
// 2-second capture fill at rates up to 96 kHz.
constexpr long long maxSamplesPerInput = 1 << 18;
constexpr int maxOperations = 256;
constexpr int maxPreparations = 4;

constexpr float wildMagnitude = 1.0e30f;

const std::array<float, 18> specialValues {
    0.0f,
    -0.0f,
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::denorm_min(),
    -std::numeric_limits<float>::denorm_min(),
    FLT_MIN * 0.5f,
    FLT_MIN,
    FLT_MAX,
    -FLT_MAX,
    1.0e30f,
    1.0e-30f,
    1.0f,
    -1.0f,
    1.0e6f,
    0.999f,
};

const std::array<float, 11> amplitudes { 0.0f, 1.0e-20f, 1.0e-6f, 1.0e-3f, 0.1f,   0.5f,
                                         1.0f, 2.0f,     100.0f,  1.0e6f,  1.0e30f };

bool isWild (float x) noexcept
{
    return ! std::isfinite (x) || std::abs (x) > wildMagnitude;
}

bool isSubnormal (float x) noexcept
{
    return std::fpclassify (x) == FP_SUBNORMAL;
}

enum class Signal
{
    silence,
    sine,
    noise,
    constant,
    rawBytes,
    count
};

enum class Stereo
{
    same,
    inverted,
    rightSilent,
    rightNoise,
    count
};

class Session
{
public:
    // As with an editor open, so the spectra are computed and checked.
    explicit Session (FuzzedDataProvider& input) : in (input) { processor.getEngine().listenToSpectra (true); }

    void run()
    {
        prepare();

        for (int op = 0; op < maxOperations && in.remaining_bytes() > 0 && samplesDone < maxSamplesPerInput; ++op)
        {
            switch (in.ConsumeIntegralInRange (0, 9))
            {
                case 5: setParameter(); break;
                case 6: writeCorrection(); break;
                case 7:
                    processor.getEngine().setTarget (
                        static_cast<Velmora::TargetMode> (in.ConsumeIntegralInRange (0, 3)));
                    break;
                case 8: apply(); break;
                case 9:
                    // Each preparation designs every filter anew; a few per
                    // input cover the transitions without starving the execution rate.
                    if (++preparations <= maxPreparations)
                    {
                        processor.releaseResources();
                        prepare();
                    }
                    break;
                default: processBlocks(); break;
            }
        }

        checkSettings (processor, "at the end");
    }

private:
    void prepare()
    {
        rate = sampleRates[in.ConsumeIntegralInRange<size_t> (0, sampleRates.size() - 1)];
        maxBlock = in.ConsumeBool() ? preparedSizes[in.ConsumeIntegralInRange<size_t> (0, preparedSizes.size() - 1)]
                                    : in.ConsumeIntegralInRange (1, largestPreparedSize);

        processor.setRateAndBufferSizeDetails (rate, maxBlock);
        processor.prepareToPlay (rate, maxBlock);
        buffer.setSize (2, maxBlock);
        phase = 0.0;

        // prepareToPlay clears the chain's histories, so nothing earlier can excuse a
        // non-finite output any more.
        tameBlocksSinceWild = 2;
    }

    void setParameter()
    {
        const auto& params = processor.getParameters();
        auto* parameter = params[in.ConsumeIntegralInRange (0, params.size() - 1)];
        parameter->setValueNotifyingHost (in.ConsumeProbability<float>());
    }

    void writeCorrection()
    {
        // Wider than anything an analysis proposes (20..120 Hz, -9..-2 dB, Q 0.8..3), so the
        // margins around those values are covered too.
        Velmora::mapping::ResonanceCorrection c;
        c.hz = in.ConsumeFloatingPointInRange (0.0f, 300.0f);
        c.gainDb = in.ConsumeFloatingPointInRange (-24.0f, 6.0f);
        c.q = in.ConsumeFloatingPointInRange (0.3f, 6.0f);
        processor.getEngine().restore (processor.getEngine().getTarget(), c);
    }

    void apply()
    {
        processor.getEngine().apply();
        checkSettings (processor, "after Apply");
    }

    struct Generator
    {
        Signal signal = Signal::silence;
        Stereo stereo = Stereo::same;
        float amplitude = 0.0f;
        double frequency = 100.0;
        float constant = 0.0f;
        std::vector<float> pattern;
    };

    Generator readGenerator()
    {
        Generator g;
        g.signal = (Signal) in.ConsumeIntegralInRange (0, (int) Signal::count - 1);
        g.stereo = (Stereo) in.ConsumeIntegralInRange (0, (int) Stereo::count - 1);
        g.amplitude = amplitudes[in.ConsumeIntegralInRange<size_t> (0, amplitudes.size() - 1)];
        g.frequency = in.ConsumeFloatingPointInRange (10.0, 4000.0);
        g.constant = specialValues[in.ConsumeIntegralInRange<size_t> (0, specialValues.size() - 1)];

        if (g.signal == Signal::rawBytes)
        {
            const auto bytes = in.ConsumeBytes<std::uint8_t> (in.ConsumeIntegralInRange<std::size_t> (4, 1024));
            g.pattern.resize (bytes.size() / sizeof (float));
            if (! g.pattern.empty())
                std::memcpy (g.pattern.data(), bytes.data(), g.pattern.size() * sizeof (float));
        }
        return g;
    }

    void fill (const Generator& g, int n)
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        const double step = juce::MathConstants<double>::twoPi * g.frequency / rate;

        for (int i = 0; i < n; ++i)
        {
            float x = 0.0f;
            switch (g.signal)
            {
                case Signal::sine:
                    x = g.amplitude * (float) std::sin (phase);
                    phase += step;
                    break;
                case Signal::noise: x = g.amplitude * (noise.nextFloat() * 2.0f - 1.0f); break;
                case Signal::constant: x = g.constant; break;
                case Signal::rawBytes:
                    x = g.pattern.empty() ? 0.0f : g.pattern[(size_t) (patternPos++ % (long long) g.pattern.size())];
                    break;
                case Signal::silence:
                case Signal::count: break;
            }

            left[i] = x;
            switch (g.stereo)
            {
                case Stereo::inverted: right[i] = -x; break;
                case Stereo::rightSilent: right[i] = 0.0f; break;
                case Stereo::rightNoise: right[i] = noise.nextFloat() * 2.0f - 1.0f; break;
                case Stereo::same:
                case Stereo::count: right[i] = x; break;
            }
        }
    }

    void processBlocks()
    {
        const int n = in.ConsumeIntegralInRange (0, maxBlock);
        const int repeats = in.ConsumeIntegralInRange (1, 64);
        const auto generator = readGenerator();

        // Spikes land in the first block only, so the repeats show the recovery.
        struct Spike
        {
            int channel, index;
            float value;
        };
        std::vector<Spike> spikes ((size_t) in.ConsumeIntegralInRange (0, 4));
        for (auto& s : spikes)
        {
            s.channel = in.ConsumeIntegralInRange (0, 1);
            s.index = in.ConsumeIntegralInRange (0, juce::jmax (0, n - 1));
            s.value = in.ConsumeBool() ? specialValues[in.ConsumeIntegralInRange<size_t> (0, specialValues.size() - 1)]
                                       : in.ConsumeFloatingPoint<float>();
        }

        for (int r = 0; r < repeats && samplesDone < maxSamplesPerInput; ++r)
        {
            fill (generator, n);
            if (r == 0 && n > 0)
                for (const auto& s : spikes)
                    buffer.setSample (s.channel, s.index, s.value);

            processOne (n);
        }
    }

    void processOne (int n)
    {
        bool wild = false;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                wild = wild || isWild (buffer.getSample (ch, i));

        // A view of the first n samples, as hosts hand over blocks shorter than prepared.
        juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 2, n);
        processor.processBlock (block, midi);
        samplesDone += n;
        ++blockIndex;

        if (n > 0)
        {
            tameBlocksSinceWild = wild ? 0 : juce::jmin (tameBlocksSinceWild + 1, 2);
            checkOutput (block, wild);
        }

        // The tool's schedule: the engine is polled after every block.
        const auto s = processor.getEngine().poll();
        if (s.analysisCount != analysesSeen)
        {
            analysesSeen = s.analysisCount;
            checkResult (s.result);
        }
        if (s.spectraCount != spectraSeen)
        {
            spectraSeen = s.spectraCount;
            checkSpectrum (s.spectrumBefore, "before");
            checkSpectrum (s.spectrumAfter, "after");
        }
    }

    void checkOutput (const juce::AudioBuffer<float>& block, bool wildInput)
    {
        const bool mustBeFinite = ! wildInput && tameBlocksSinceWild >= 2;

        const auto where = [&] (int ch, int i)
        {
            return "block " + juce::String (blockIndex) + " (" + juce::String (block.getNumSamples()) + " samples at "
                 + juce::String (rate) + " Hz), channel " + juce::String (ch) + ", sample " + juce::String (i);
        };

        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            const float* y = block.getReadPointer (ch);
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                if (isSubnormal (y[i]))
                    fail ("subnormal output at " + where (ch, i));
                if (mustBeFinite && ! std::isfinite (y[i]))
                    fail ("non-finite output " + juce::String (y[i]) + " from tame input at " + where (ch, i)
                          + " (last wild input more than one block ago)");
            }
        }
    }

    void checkResult (const Velmora::AnalysisResult& r)
    {
        if (! r.valid)
            return;

        const std::array<std::pair<const char*, float>, 15> figures { {
            { "fullDb", r.fullDb },
            { "subDb", r.subDb },
            { "mudDb", r.mudDb },
            { "midRefDb", r.midRefDb },
            { "subNorm", r.subNorm },
            { "mudNorm", r.mudNorm },
            { "midRefNorm", r.midRefNorm },
            { "severity", r.severity },
            { "suggestedMud", r.suggestion.mud },
            { "suggestedTightness", r.suggestion.tightness },
            { "suggestedFocus", r.suggestion.focus },
            { "suggestedMix", r.suggestion.mix },
            { "resonanceHz", r.resonanceHz },
            { "resonanceGainDb", r.resonanceGainDb },
            { "resonanceQ", r.resonanceQ },
        } };

        for (const auto& [name, value] : figures)
            if (! std::isfinite (value))
                fail (juce::String ("analysis result ") + name + " is " + juce::String (value));

        for (float s : { r.suggestion.mud, r.suggestion.tightness, r.suggestion.focus, r.suggestion.mix })
            if (! (s >= 0.0f && s <= 100.0f))
                fail ("analysis suggests " + juce::String (s) + " %, outside 0..100");
    }

    static void checkSpectrum (const Velmora::SpectrumAnalyzer::Spectrum& spectrum, const char* which)
    {
        for (size_t i = 0; i < spectrum.size(); ++i)
            if (! (std::isfinite (spectrum[i]) && spectrum[i] >= 0.0f))
                fail (juce::String ("spectrum ") + which + " point " + juce::String ((int) i) + " is "
                      + juce::String (spectrum[i]));
    }

    FuzzedDataProvider& in;
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller };
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int analysesSeen = 0, spectraSeen = 0;
    juce::Random noise { 1 };
    double rate = 44100.0;
    double phase = 0.0;
    int maxBlock = 1;
    long long patternPos = 0;
    long long samplesDone = 0;
    long long blockIndex = 0;
    int tameBlocksSinceWild = 2;
    int preparations = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    initialiseJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input (data, size);
    Session session (input);
    session.run();
    return 0;
}
