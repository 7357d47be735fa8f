#include "analysis/ReferenceDiagnosis.h"

#include "dsp/ChainDesign.h"

#include <cmath>
#include <vector>

namespace Velmora
{
namespace
{
// The chain's designs barely depend on the rate this far below Nyquist; one rate keeps a
// suggestion the same for a file at any rate.
constexpr double designRate = 48000.0;

struct WeightedPoint
{
    double hz, weight;
};

double bandResponsePower (double hz, float lowHz, float highHz)
{
    using AC = juce::dsp::IIR::ArrayCoefficients<float>;
    const auto hp = AC::makeHighPass (designRate, lowHz, 0.707f);
    const auto lp = AC::makeLowPass (designRate, highHz, 0.707f);
    const double db = chain::magnitudeDb (hp, hz, designRate) + chain::magnitudeDb (lp, hz, designRate);
    return std::pow (10.0, db / 10.0);
}

// Points across a band, each weighted by the band's own filters and by the signal's power
// there when it is known (flat otherwise).
std::vector<WeightedPoint> bandPoints (float lowHz, float highHz, const LongTermSpectrum::Points* spectrum)
{
    std::vector<WeightedPoint> points;
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
    {
        const double hz = LongTermSpectrum::pointHz (i);
        if (hz < lowHz * 0.5 || hz > highHz * 2.0)
            continue;
        const double power = spectrum != nullptr ? std::pow (10.0, (*spectrum)[(size_t) i] / 10.0) : 1.0;
        points.push_back ({ hz, power * bandResponsePower (hz, lowHz, highHz) });
    }
    return points;
}

// A song's bands, as songBalanceOf reads them from its spectrum.
std::vector<WeightedPoint> spectrumPoints (float lowHz, float highHz, const LongTermSpectrum::Points& spectrum)
{
    std::vector<WeightedPoint> points;
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
        if (const double hz = LongTermSpectrum::pointHz (i); hz >= lowHz && hz <= highHz)
            points.push_back ({ hz, std::pow (10.0, spectrum[(size_t) i] / 10.0) * hz });
    return points;
}

std::vector<WeightedPoint> subPoints (const std::array<float, LowEndCapture::numNarrowBands>& narrowDb)
{
    std::vector<WeightedPoint> points;
    for (int i = 0; i < LowEndCapture::numNarrowBands; ++i)
    {
        const double hz = LowEndCapture::narrowBandHz (i);
        points.push_back ({ hz, std::pow (10.0, narrowDb[(size_t) i] / 10.0) * bandResponsePower (hz, 30.0f, 120.0f) });
    }
    return points;
}

// Settings being sized, with the shelf corner they would play at.
struct Correction : ShapingSettings
{
    float shelfHz = mapping::defaultShelfHz;
    bool resonance = false;

    double responseDb (double hz) const
    {
        double db = chain::magnitudeDb (chain::mudDesign (designRate, mud, focus), hz, designRate)
                  + chain::magnitudeDb (chain::shelfDesign (designRate, tightness, shelfHz), hz, designRate);
        if (resonance)
            db += chain::magnitudeDb (chain::resonanceDesign (designRate, correction.hz, correction.gainDb, correction.q), hz, designRate);
        return db;
    }

    // How much a band's level moves, in dB.
    double changeDb (const std::vector<WeightedPoint>& points) const
    {
        double before = 0.0, after = 0.0;
        for (const auto& p : points)
        {
            before += p.weight;
            after += p.weight * std::pow (10.0, responseDb (p.hz) / 10.0);
        }
        return before > 0.0 ? 10.0 * std::log10 (std::max (after, 1.0e-30) / before) : 0.0;
    }
};

// The setting (percent, 0-100) at which `drop` reaches `wanted` dB; drop grows with the setting.
template <typename Drop>
float solve (float wanted, Drop drop)
{
    if (wanted <= 0.0f)
        return 0.0f;
    float lo = 0.0f, hi = 100.0f;
    if (drop (hi) <= wanted)
        return hi;
    for (int i = 0; i < 24; ++i)
    {
        const float mid = 0.5f * (lo + hi);
        (drop (mid) < wanted ? lo : hi) = mid;
    }
    return 0.5f * (lo + hi);
}

// A window is a few seconds of one passage and strays further from its song's usual range
// than a whole song does from its own: its margin grows with the spread of the windows.
float marginOf (const Distribution& d, ReferenceScope scope) noexcept
{
    return referenceMarginDb + (scope == ReferenceScope::window ? 0.25f * (d.p90 - d.p10) : 0.0f);
}

int position (float value, const Distribution& d, float margin) noexcept
{
    if (value > d.p90 + margin)
        return 1;
    if (value < d.p10 - margin)
        return -1;
    return 0;
}
} // namespace

std::optional<float> focusFromExcess (const LongTermSpectrum::Points& song, const LongTermSpectrum::Points& reference)
{
    LongTermSpectrum::Points diff {};
    for (size_t i = 0; i < diff.size(); ++i)
        diff[i] = song[i] - reference[i];

    int peak = -1;
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
    {
        const float hz = LongTermSpectrum::pointHz (i);
        if (hz >= 150.0f && hz <= 350.0f && (peak < 0 || diff[(size_t) i] > diff[(size_t) peak]))
            peak = i;
    }
    if (peak < 0 || diff[(size_t) peak] < 1.0f)
        return std::nullopt;

    // Where the excess falls to half its height in dB, as a peak filter's bandwidth is read.
    const float half = 0.5f * diff[(size_t) peak];
    auto edge = [&] (int step)
    {
        int i = peak;
        while (i + step >= 0 && i + step < LongTermSpectrum::numPoints && diff[(size_t) (i + step)] > half)
            i += step;
        const int next = i + step;
        if (next < 0 || next >= LongTermSpectrum::numPoints)
            return (float) i;
        const float a = diff[(size_t) i], b = diff[(size_t) next];
        return (float) i + (float) step * (a - half) / std::max (1.0e-6f, a - b);
    };
    const float octaves = std::max (0.1f, (edge (1) - edge (-1)) / (float) LongTermSpectrum::pointsPerOctave);
    const float ratio = std::pow (2.0f, octaves);
    const float q = std::sqrt (ratio) / (ratio - 1.0f);
    return juce::jlimit (0.0f, 100.0f, (q - 0.5f) / 3.5f * 100.0f);
}

AnalysisResult diagnoseAgainstReference (const BandLevels& levels, int count, int minCaptureSamples, TargetMode mode,
                                         const ReferenceProfile& reference, ReferenceScope scope,
                                         const std::array<float, LowEndCapture::numNarrowBands>& narrowBandsDb,
                                         const LongTermSpectrum::Points* songSpectrum)
{
    // Levels, severity and confidence as without a reference; the diagnosis and the
    // suggestions are decided here.
    auto r = diagnoseLevels (levels, count, minCaptureSamples, mode);
    if (r.diagnosis == Diagnosis::NoSignal)
        return r; // nothing to hold against the reference

    // A song is read from its spectrum when there is one; without, it is judged as a window.
    const bool asSong = scope == ReferenceScope::song && songSpectrum != nullptr;
    if (! asSong)
        scope = ReferenceScope::window;
    const auto& d = asSong ? reference.songs : reference.windows;
    const auto balance = asSong ? songBalanceOf (*songSpectrum, levels) : balanceOf (levels);

    // The long-term spectrum resolves the sub band far better than the narrow bands, which a
    // window has alone.
    using namespace songBands;
    const auto sub = asSong ? spectrumPoints (subLowHz, subHighHz, *songSpectrum) : subPoints (narrowBandsDb);
    const auto lowMid =
        asSong ? spectrumPoints (lowMidLowHz, lowMidHighHz, *songSpectrum) : bandPoints (150.0f, 350.0f, nullptr);
    const auto mid =
        asSong ? spectrumPoints (anchorLowHz, anchorHighHz, *songSpectrum) : bandPoints (400.0f, 800.0f, nullptr);

    const float measuredSub = balance.sub - d.sub.median;
    const float measuredLowMid = balance.lowMid - d.lowMid.median;

    auto& c = r.reference;
    c.active = true;
    c.name = reference.name();
    c.songCount = reference.songCount();
    c.windowCount = reference.windowCount;
    c.subDb = measuredSub;
    c.lowMidDb = measuredLowMid;
    c.midDb = balance.mid - d.mid.median;
    const float subMargin = marginOf (d.sub, scope), lowMidMargin = marginOf (d.lowMid, scope);
    c.subBelowDb = d.sub.p10 - subMargin - d.sub.median;
    c.subAboveDb = d.sub.p90 + subMargin - d.sub.median;
    c.lowMidBelowDb = d.lowMid.p10 - lowMidMargin - d.lowMid.median;
    c.lowMidAboveDb = d.lowMid.p90 + lowMidMargin - d.lowMid.median;

    if (! hasSignal (levels))
    {
        // Nothing to compare: as quiet as silence, or no mid reference to stand on.
        c.subPosition = c.lowMidPosition = -1;
        r.diagnosis = Diagnosis::Thin;
    }
    else
    {
        c.subPosition = position (balance.sub, d.sub, subMargin);
        c.lowMidPosition = position (balance.lowMid, d.lowMid, lowMidMargin);
        const bool subHigh = c.subPosition > 0, mudHigh = c.lowMidPosition > 0;
        if (subHigh && mudHigh)
            r.diagnosis = Diagnosis::MudAndSub;
        else if (subHigh)
            r.diagnosis = Diagnosis::StrongSub;
        else if (mudHigh)
            r.diagnosis = Diagnosis::MudBuildup;
        else if (c.subPosition < 0 || c.lowMidPosition < 0)
            r.diagnosis = Diagnosis::Thin;
        else
            r.diagnosis = Diagnosis::Balanced;
    }

    if (wantsResonanceSearch (r.diagnosis))
        applyResonance (r, findResonance (narrowBandsDb, r.subDb, r.fullDb));

    Correction k;
    k.resonance = r.hasResonance;
    k.correction = { r.resonanceHz, r.resonanceGainDb, r.resonanceQ };
    k.shelfHz = mapping::shelfCornerHz (r.hasResonance ? r.resonanceHz : mapping::neutralCorrection.hz);

    const auto subExcess = r.diagnosis == Diagnosis::Thin ? 0.0f : std::max (0.0f, measuredSub);
    const auto lowMidExcess = r.diagnosis == Diagnosis::Thin ? 0.0f : std::max (0.0f, measuredLowMid);

    if (lowMidExcess > 0.0f)
    {
        const auto width = songSpectrum != nullptr ? focusFromExcess (*songSpectrum, reference.spectrum) : std::nullopt;
        k.focus = width ? *width : r.suggestion.focus;
    }
    else
    {
        k.focus = r.diagnosis == Diagnosis::Thin ? neutralShaping.focus : r.suggestion.focus;
    }

    // Each cut reaches a little into the other's band and into the mid reference: settle the
    // two together, in a few rounds.
    for (int round = 0; round < 3; ++round)
    {
        k.mud = solve (lowMidExcess,
                       [&] (float mud)
                       {
                           auto t = k;
                           t.mud = mud;
                           return (float) (t.changeDb (mid) - t.changeDb (lowMid));
                       });
        k.tightness = solve (subExcess,
                             [&] (float tightness)
                             {
                                 auto t = k;
                                 t.tightness = tightness;
                                 return (float) (t.changeDb (mid) - t.changeDb (sub));
                             });
    }

    // Partly dry would undo part of the sizing.
    k.mix = 100.0f;
    r.suggestion = k;
    return r;
}
} // namespace Velmora
