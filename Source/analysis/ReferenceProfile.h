#pragma once

#include "analysis/AnalysisTypes.h"
#include "analysis/LongTermSpectrum.h"
#include "analysis/LowEndCapture.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <optional>
#include <vector>

namespace Velmora
{
/** Band balances in dB against the 400-800 Hz mid reference, which none of the low-end
    corrections moves by much. Against the full band they would hide a sub change: in
    bass-heavy music the sub carries most of the full band's energy. */
struct Balance
{
    float sub = 0.0f;    // sub band over the mid reference
    float lowMid = 0.0f; // low-mid band over the mid reference
    float mid = 0.0f;    // mid reference over the full band
};

/** The balance of a window's levels. */
Balance balanceOf (const BandLevels& levels) noexcept;

/** True when a stretch holds enough signal to say something about its balance: not too quiet,
    and the mid reference is not silent. */
bool hasSignal (const BandLevels& levels) noexcept;

/** Edges of the bands a whole song is judged by, read from its long-term spectrum. The band
    filters of a window have gentle skirts, through which a change around 250 Hz lifts the
    400-800 Hz mid reference nearly as much as the low-mid band; the spectrum's bands are
    sharp, and its anchor sits where the 250 Hz cut reaches least. */
namespace songBands
{
inline constexpr float subLowHz = 30.0f, subHighHz = 120.0f;
inline constexpr float lowMidLowHz = 150.0f, lowMidHighHz = 350.0f;
inline constexpr float anchorLowHz = 600.0f, anchorHighHz = 1000.0f;
} // namespace songBands

/** Power of a spectrum between two frequencies, in dB against its own scale. */
float spectrumBandDb (const LongTermSpectrum::Points& spectrum, float lowHz, float highHz) noexcept;

/** A whole song's balance: sub and low-mid from its long-term spectrum against the
    600-1000 Hz anchor; mid from the band levels. */
Balance songBalanceOf (const LongTermSpectrum::Points& spectrum, const BandLevels& whole) noexcept;

/** A value's spread over many windows or songs. */
struct Distribution
{
    float p10 = 0.0f, median = 0.0f, p90 = 0.0f;
};

struct BalanceDistribution
{
    Distribution sub, lowMid, mid;
};

struct ReferenceFile
{
    juce::String name;
    double durationSeconds = 0.0;
    int windows = 0;
    Balance whole;       // the file as one song (songBalanceOf)
    float fullDb = 0.0f; // its level, as the analysis reads it
    std::optional<float> integratedLufs;
};

/** What one file contributes to a profile. */
struct ReferenceMeasurement
{
    ReferenceFile file;
    std::vector<Balance> windows;
    std::optional<LongTermSpectrum::Points> spectrum;
    bool wholeHasSignal = false;
};

/** Measures one file for a profile with the analysis's own capture: its windows, the file as
    one window and its long-term spectrum. Feed it the file from its first sample. */
class ReferenceMeasurer
{
public:
    explicit ReferenceMeasurer (double sampleRate);
    void add (const juce::AudioBuffer<float>& buffer);
    ReferenceMeasurement finish (const juce::String& name, std::optional<float> integratedLufs = {});

private:
    double rate;
    std::int64_t samples = 0;
    LowEndCapture capture, whole;
    LongTermSpectrum spectrum;
    std::vector<Balance> windows;
};

/** Music the user trusts, measured: how its low end sits against its mid reference, window by
    window and song by song, with its long-term spectrum. Saved as a small versioned JSON file
    that does not depend on the files' sample rates. */
struct ReferenceProfile
{
    static constexpr int formatVersion = 1;
    static constexpr const char* formatName = "velmora-tessaly-reference";

    std::vector<ReferenceFile> files;
    int windowCount = 0;
    BalanceDistribution windows; // every window with signal, all files pooled
    BalanceDistribution songs;   // the files as whole songs (songBalanceOf)
    LongTermSpectrum::Points spectrum {};

    /** Pools the windows of several files; fails when no file gave a window with signal. */
    static juce::Result pool (const std::vector<ReferenceMeasurement>& measured, ReferenceProfile& out);

    /** "song.wav" for one file, "3 songs" for more. */
    juce::String name() const;
    int songCount() const noexcept { return (int) files.size(); }

    /** Compact JSON, the same text for the same profile. */
    juce::String toJson() const;

    /** Reads a profile; the reason for a refusal names no file. out is left alone on failure. */
    static juce::Result fromJson (const juce::String& text, ReferenceProfile& out);

    /** Reads a profile file; a refusal is "<file name>: <reason>". */
    static juce::Result load (const juce::File& file, ReferenceProfile& out);
};

/** The value at fraction q (0-1) of sorted values, interpolated. */
float percentile (const std::vector<float>& sorted, float q) noexcept;
} // namespace Velmora
