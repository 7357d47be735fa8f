#pragma once

#include "FileSpectrum.h"
#include "OfflineSession.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace VelmoraCli
{
/** Everything the timeline picture shows of one file. */
struct TimelineData
{
    juce::String name;
    double sampleRate = 48000.0;
    juce::int64 lengthInSamples = 0; // of the stretch drawn
    double startSeconds = 0.0;       // where that stretch begins in the file, for the time labels
    Velmora::TargetMode target = Velmora::TargetMode::MixBus;
    std::vector<AnalysisRecord> windows;
    Velmora::AnalysisResult verdict; // over the whole file; not valid when it was too short
    Velmora::ResultTexts verdictTexts;
    std::vector<float> spectrumDb;  // at spectrumPointHz (i); empty for an empty file
    std::vector<float> referenceDb; // --reference's long-term spectrum, at the song's mid-reference level
    juce::String referenceName;
};

/** Collects the picture's data while a session analyses a file: the whole-file verdict
    from the session's engine and the long-term spectrum from the blocks it plays. */
class TimelineRecorder
{
public:
    explicit TimelineRecorder (OfflineSession& session);

    /** The same source, with every block it gives heard by the spectrum too. */
    BlockSource watch (BlockSource source);

    /** After playing: the session's verdict, the spectrum and the session's windows (in
        samples from the start of what was played, which lies `startSeconds` into the file). */
    TimelineData finish (const juce::String& name, std::vector<AnalysisRecord> windows, double startSeconds = 0.0);

private:
    OfflineSession& session;
    LongTermSpectrum spectrum;
    juce::int64 heard = 0;
};

/** Where the picture puts its parts. Sizes grow with the picture (`scale` 1 at 1600 x 900),
    so text stays in proportion. */
struct TimelineLayout
{
    float scale = 1.0f;
    juce::Rectangle<float> heading, levels, spans, spectrum;

    /** Band levels and diagnosis spans share one time axis across the levels' width. */
    float timeToX (double seconds, double lengthSeconds) const noexcept
    {
        const double t = lengthSeconds > 0.0 ? juce::jlimit (0.0, 1.0, seconds / lengthSeconds) : 0.0;
        return levels.getX() + (float) (t * levels.getWidth());
    }

    static TimelineLayout forSize (int width, int height) noexcept
    {
        TimelineLayout l;
        l.scale = juce::jlimit (0.75f, 4.0f, juce::jmin ((float) width / 1600.0f, (float) height / 900.0f));
        const float s = l.scale;
        const float left = 76.0f * s, right = 76.0f * s;
        const float w = (float) width - left - right;

        // Fixed rows: heading, card headers, the strip with its time labels and legend, the
        // frequency labels and the gaps; what remains goes to the two plots.
        const float heading = 92.0f * s, cardHeader = 26.0f * s, stripGap = 6.0f * s, strip = 22.0f * s,
                    timeLabels = 22.0f * s, legend = 28.0f * s, cardGap = 14.0f * s, freqLabels = 22.0f * s,
                    bottom = 10.0f * s;
        const float fixed =
            heading + cardHeader + stripGap + strip + timeLabels + legend + cardGap + cardHeader + freqLabels + bottom;
        const float plots = juce::jmax (40.0f, (float) height - fixed);
        const float levelsHeight = std::round (plots * 0.58f);

        float y = 0.0f;
        l.heading = { 0.0f, y, (float) width, heading };
        y += heading + cardHeader;
        l.levels = { left, y, w, levelsHeight };
        y += levelsHeight + stripGap;
        l.spans = { left, y, w, strip };
        y += strip + timeLabels + legend + cardGap + cardHeader;
        l.spectrum = { left, y, w, plots - levelsHeight };
        return l;
    }
};

/** Where the long-term spectrum is evaluated: 20 Hz to 1 kHz in equal ratios. */
constexpr int spectrumPoints = 400;
double spectrumPointHz (int index) noexcept;

/** The picture: band levels over time, each window's diagnosis, the whole-file verdict, and
    the long-term spectrum with the response of the suggested correction. */
juce::Image drawTimeline (const TimelineData& data, int width, int height);

/** m:ss (h:mm:ss from an hour on), whole seconds. */
juce::String clockText (double seconds);
} // namespace VelmoraCli
