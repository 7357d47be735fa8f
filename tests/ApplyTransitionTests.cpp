#include "analysis/AnalysisTypes.h"
#include "analysis/LowEndCapture.h"
#include "state/StateBlock.h"
#include "support/ProcessorFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <map>
#include <vector>

using Velmora::mapping::ResonanceCorrection;

namespace
{
//==============================================================================
// Only the correction differs from the processor's settings, as a host restoring a project
// state (or a preset) while audio plays would send it.
void restoreWith (VelmoraProcessor& p, const ResonanceCorrection& c)
{
    juce::MemoryBlock block;
    Velmora::state::write (p.getPluginParameters().copyState(), 0, c, block);
    p.setStateInformation (block.getData(), (int) block.getSize());
}

enum class Path
{
    restore,
    apply
};

/** The parameters the tones play through. */
struct Settings
{
    float mud = 30.0f, tightness = 40.0f, focus = 50.0f, mix = 100.0f;
};

void setParameters (VelmoraProcessor& p, const Settings& s)
{
    velmora_test::setParameter (p, ParamIDs::mud, s.mud);
    velmora_test::setParameter (p, ParamIDs::tightness, s.tightness);
    velmora_test::setParameter (p, ParamIDs::focus, s.focus);
    velmora_test::setParameter (p, ParamIDs::mix, s.mix);
}

/** What an analysis of primer material suggests: the settings (as the parameters snap them)
    and the resonance cut Apply would hand over. */
struct Suggestion
{
    Settings settings;
    ResonanceCorrection correction;
};

Suggestion suggestionFor (const velmora_test::Generator& primer)
{
    auto p = velmora_test::preparedProcessor (48000.0);
    velmora_test::Feeder feed { *p, 48000.0 };
    feed.untilAnalysed (primer, 1000);
    const auto r = p->getEngine().poll().result;
    p->getEngine().apply();
    const auto value = [&p] (const juce::ParameterID& id) { return velmora_test::parameterValue (*p, id); };
    return { { value (ParamIDs::mud), value (ParamIDs::tightness), value (ParamIDs::focus),
               value (ParamIDs::mix) },
             r.hasResonance ? ResonanceCorrection { r.resonanceHz, r.resonanceGainDb, r.resonanceQ }
                            : Velmora::mapping::neutralCorrection };
}

constexpr double sampleRate = 48000.0;
constexpr int samplesPerMs = 48;
constexpr int blockSize = 10 * samplesPerMs;

// Steady sines on multiples of 25 Hz: over any 40 ms window each completes whole cycles, so a
// 40 ms rectangular DFT sees each in exactly one bin with no leakage, and a settled output
// reads the same level from every window. The short window still shows a ramp's side effects.
// While a level changes, though, that tone leaks into its neighbours' bins (75 Hz fading
// under a passing cut reads as a 50 Hz level change), so the transition plays each tone on
// its own: the chain is linear, so each run is exactly that tone's share of the mix.
constexpr int windowLength = 40 * samplesPerMs;
struct Tone
{
    double hz, amplitude, phase;
};
const Tone tones[] = { { 50.0, 0.12, 0.3 },  { 75.0, 0.1, 1.9 },   { 100.0, 0.1, 4.0 },
                       { 175.0, 0.08, 2.6 }, { 250.0, 0.08, 0.9 }, { 325.0, 0.06, 5.1 } };
constexpr double highestToneHz = 325.0;

struct Band
{
    const char* name;
    double lowHz, highHz;
};
constexpr size_t numTones = std::size (tones);
constexpr int allTones = -1;
const Band bands[] = { { "35-60 Hz", 35.0, 60.0 }, { "70-120 Hz", 70.0, 120.0 }, { "150-350 Hz", 150.0, 350.0 } };
constexpr size_t numBands = std::size (bands);
using Levels = std::array<double, numBands>;

float input (int64_t n, int onlyTone)
{
    double x = 0.0;
    for (size_t i = 0; i < numTones; ++i)
        if (onlyTone == allTones || (size_t) onlyTone == i)
            x += tones[i].amplitude
               * std::sin (juce::MathConstants<double>::twoPi * tones[i].hz * (double) n / sampleRate + tones[i].phase);
    return (float) x;
}

/** The output of every tone: the same run for all of them where nothing changes, one run per
    tone across a transition. */
using ToneOutputs = std::array<const std::vector<float>*, numTones>;

/** Band levels in dB of the window of output starting at `start`: the power in each tone's
    DFT bin, of that tone's output, summed over the tones of each band. */
Levels levelsAt (const ToneOutputs& outputs, size_t start)
{
    static const auto twiddles = []
    {
        std::array<std::vector<std::complex<double>>, numTones> all;
        for (size_t i = 0; i < numTones; ++i)
            for (int n = 0; n < windowLength; ++n)
                all[i].push_back (std::polar (1.0, -juce::MathConstants<double>::twoPi * tones[i].hz * n / sampleRate));
        return all;
    }();

    Levels power {};
    for (size_t i = 0; i < numTones; ++i)
    {
        std::complex<double> sum;
        for (size_t n = 0; n < (size_t) windowLength; ++n)
            sum += (double) (*outputs[i])[start + n] * twiddles[i][(size_t) n];
        for (size_t b = 0; b < numBands; ++b)
            if (tones[i].hz >= bands[b].lowHz && tones[i].hz <= bands[b].highHz)
                power[b] += std::norm (sum * (2.0 / windowLength)) / 2.0; // a sine's mean square
    }
    Levels levels {};
    for (size_t b = 0; b < numBands; ++b)
        levels[b] = 10.0 * std::log10 (power[b] + 1.0e-20);
    return levels;
}

Levels levelsAt (const std::vector<float>& allTonesOutput, size_t start)
{
    ToneOutputs outputs;
    outputs.fill (&allTonesOutput);
    return levelsAt (outputs, start);
}

/** A correction that takes effect at a moment of the transition. */
struct Change
{
    int atMs;
    ResonanceCorrection to;
};

/** Plays the tones through a processor at the given settings, starting from the correction
    `initial`, and makes the changes: restored as state blocks, or (path apply) by pressing
    Apply on an analysis of `primer`, played before the tones. Returns the left output from
    `recordFromMs` on. */
std::vector<float> play (Path path, const Settings& settings, const ResonanceCorrection& initial,
                         const std::vector<Change>& changes, int totalMs, int recordFromMs,
                         const velmora_test::Generator& primer = {}, int onlyTone = allTones)
{
    auto p = velmora_test::preparedProcessor (sampleRate);
    setParameters (*p, settings);
    restoreWith (*p, initial);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    if (path == Path::apply)
    {
        velmora_test::Feeder feed { *p, sampleRate, blockSize };
        feed.untilAnalysed (primer, 1000);
    }

    std::vector<float> out;
    size_t nextChange = 0;
    for (int64_t start = 0; start < (int64_t) totalMs * samplesPerMs; start += blockSize)
    {
        while (nextChange < changes.size() && (int64_t) changes[nextChange].atMs * samplesPerMs <= start)
        {
            if (path == Path::apply)
                p->getEngine().apply();
            else
                restoreWith (*p, changes[nextChange].to);
            ++nextChange;
        }

        for (int i = 0; i < blockSize; ++i)
        {
            const float x = input (start + i, onlyTone);
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p->processBlock (buffer, midi);
        if (start >= (int64_t) recordFromMs * samplesPerMs)
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }
    return out;
}

constexpr int settleMs = 1000;

Levels settledLevels (const Settings& settings, const ResonanceCorrection& c)
{
    const auto y = play (Path::restore, settings, c, {}, settleMs + 100, settleMs);
    return levelsAt (y, 0);
}

struct TransitionCase
{
    const char* name;
    Path path;
    Settings settings;
    ResonanceCorrection from;
    std::vector<Change> changes; // times after the start of the transition
    velmora_test::Generator primer = {};
};

const ResonanceCorrection none = Velmora::mapping::neutralCorrection;
const ResonanceCorrection cut54 { 54.0f, -6.0f, 2.0f };
const ResonanceCorrection cut90 { 90.0f, -4.0f, 3.0f };
const ResonanceCorrection cut49 { 49.0f, -6.0f, 1.75f };

std::vector<TransitionCase> transitionCases()
{
    const Settings usual;
    // A deep shelf whose corner follows the cut across the lowest band.
    const Settings tight { 30.0f, 64.0f, 50.0f, 100.0f };
    std::vector<TransitionCase> cases {
        { "on", Path::restore, usual, none, { { 0, cut54 } } },
        { "off", Path::restore, usual, cut54, { { 0, none } } },
        { "move up", Path::restore, usual, cut54, { { 0, cut90 } } },
        { "move down", Path::restore, usual, cut90, { { 0, cut54 } } },
        { "off, reversed 20 ms later", Path::restore, usual, cut54, { { 0, none }, { 20, cut54 } } },
        { "off, then elsewhere 20 ms later", Path::restore, usual, cut54, { { 0, none }, { 20, cut90 } } },
        { "move down, deep shelf", Path::restore, tight, cut90, { { 0, cut49 } } },
        { "move up, deep shelf", Path::restore, tight, cut49, { { 0, cut90 } } },
    };

    // Apply hands over what an analysis found: a sub with a peak in one narrow band finds a
    // resonance, a low-mid tone none. The tones play at the suggested settings, so Apply
    // moves the correction alone.
    const auto peakySub = velmora_test::sine (Velmora::LowEndCapture::narrowBandHz (9), 0.5);
    const auto lowMid = velmora_test::sine (250.0, 0.5);
    const auto found = suggestionFor (peakySub), nothing = suggestionFor (lowMid);
    cases.push_back ({ "on", Path::apply, found.settings, none, { { 0, found.correction } }, peakySub });
    cases.push_back ({ "off", Path::apply, nothing.settings, cut54, { { 0, none } }, lowMid });
    // A move from what an earlier Apply left, for a peak a few bands higher.
    const auto earlier = suggestionFor (velmora_test::sine (Velmora::LowEndCapture::narrowBandHz (12), 0.5));
    EXPECT_TRUE (Velmora::mapping::cuts (earlier.correction) && Velmora::mapping::cuts (found.correction));
    cases.push_back ({ "move", Path::apply, found.settings, earlier.correction, { { 0, found.correction } }, peakySub });
    return cases;
}
} // namespace

TEST (ApplyTransition, BandLevelsStayBetweenTheSettledLevelsAndNothingClicks)
{
    const int transitionMs = 400;
    const int beforeMs = 100;
    for (const auto& c : transitionCases())
        {
            SCOPED_TRACE (juce::String (c.name) + (c.path == Path::restore ? ", restored" : ", applied"));
            ASSERT_TRUE (c.path == Path::restore || c.changes.back().to.gainDb < 0.0f || c.from.gainDb < 0.0f)
                << "an Apply case that changes nothing";

            // Settled levels by correction frequency (the corrections of a case differ in it).
            std::map<float, Levels> settled;
            settled[c.from.hz] = settledLevels (c.settings, c.from);
            for (const auto& change : c.changes)
                settled[change.to.hz] = settledLevels (c.settings, change.to);

            std::vector<Change> changes;
            for (const auto& change : c.changes)
                changes.push_back ({ settleMs + change.atMs, change.to });
            const auto playTones = [&] (int onlyTone)
            {
                return play (c.path, c.settings, c.from, changes, settleMs + transitionMs + 100, settleMs - beforeMs,
                             c.primer, onlyTone);
            };
            const auto y = playTones (allTones);
            std::array<std::vector<float>, numTones> eachTone;
            ToneOutputs eachToneOutput;
            for (size_t i = 0; i < numTones; ++i)
            {
                eachTone[i] = playTones ((int) i);
                eachToneOutput[i] = &eachTone[i];
            }

            // Every level the transition may pass through lies between the settled levels of
            // the corrections involved; the first and last windows show those settled levels.
            Levels lowest = settled[c.from.hz], highest = lowest;
            for (const auto& change : c.changes)
                for (size_t b = 0; b < numBands; ++b)
                {
                    lowest[b] = std::min (lowest[b], settled[change.to.hz][b]);
                    highest[b] = std::max (highest[b], settled[change.to.hz][b]);
                }
            const auto first = levelsAt (eachToneOutput, 0), last = levelsAt (eachToneOutput, y.size() - windowLength);
            for (size_t b = 0; b < numBands; ++b)
            {
                ASSERT_NEAR (first[b], settled[c.from.hz][b], 0.05) << bands[b].name;
                ASSERT_NEAR (last[b], settled[c.changes.back().to.hz][b], 0.05) << bands[b].name;
            }

            double worstDb = 0.0;
            const char* worstBand = "";
            size_t worstAt = 0;
            for (size_t start = 0; start + windowLength <= y.size(); start += samplesPerMs)
            {
                const auto levels = levelsAt (eachToneOutput, start);
                for (size_t b = 0; b < numBands; ++b)
                {
                    const double outside = std::max (levels[b] - highest[b], lowest[b] - levels[b]); // > 0 when outside
                    if (outside > worstDb)
                    {
                        worstDb = outside;
                        worstBand = bands[b].name;
                        worstAt = start;
                    }
                }
            }
            EXPECT_LT (worstDb, 1.0) << worstBand << ", 40 ms window ending "
                                     << ((double) (worstAt + windowLength) / samplesPerMs - beforeMs)
                                     << " ms after the change";

            // A steady sum of sines up to f moves by at most 2 pi f / fs times its peak per sample.
            const size_t changeAt = (size_t) beforeMs * samplesPerMs, settledAgainAt = y.size() - 100 * samplesPerMs;
            float peak = 0.0f, steadyStep = 0.0f, largestStep = 0.0f;
            size_t largestAt = 0;
            for (size_t i = 1; i < y.size(); ++i)
            {
                const float step = std::abs (y[i] - y[i - 1]);
                if (i < changeAt || i >= settledAgainAt)
                {
                    peak = std::max (peak, std::abs (y[i]));
                    steadyStep = std::max (steadyStep, step);
                }
                else if (step > largestStep)
                {
                    largestStep = step;
                    largestAt = i;
                }
            }
            const float allowed =
                1.2f * (float) (juce::MathConstants<double>::twoPi * highestToneHz / sampleRate) * peak;
            ASSERT_LT (steadyStep, allowed) << "the bound does not even hold for the settled output";
            EXPECT_LT (largestStep, allowed) << "at " << ((double) (largestAt - changeAt) / samplesPerMs) << " ms";
        }
}
