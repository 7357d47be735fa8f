/*
 * Collects what a run heard and draws it as one picture. TimelineRecorder::watch wraps the
 * session's block source so each block passing through is added to a long-term spectrum and
 * counted. finish then gathers that spectrum at fixed log-spaced points, the analysis windows
 * handed in and the session's verdict. When the engine has a reference, it also adds a reference
 * curve moved onto the same level. drawTimeline passes that data to a Painter, which fills a
 * software image with the heading, band levels over time, the strip of window diagnoses and the
 * spectrum. finish belongs after the watched source has been read to its end.
 */
#include "Timeline.h"

#include "Compat.h"
#include "Report.h"
#include "analysis/Diagnosis.h"
#include "dsp/ChainDesign.h"
#include "ui/Palette.h"
#include "ui/components/AnalysisPanel.h"
#include "ui/components/SpectrumView.h"
#include "wording/Wording.h"

#include <cmath>

namespace VelmoraCli
{
using namespace Velmora;

//==============================================================================
TimelineRecorder::TimelineRecorder (OfflineSession& s) : session (s), spectrum (s.sampleRate) {}

// Only the first two channels reach the spectrum. heard grows by the frames actually returned, so
// a short last block counts at its true size and a return of 0 adds nothing.
BlockSource TimelineRecorder::watch (BlockSource source)
{
    // The lambda captures this, so the recorder must outlive the source it returns.
    return [this, source = std::move (source)] (juce::AudioBuffer<float>& buffer, int maxSamples)
    {
        const int n = source (buffer, maxSamples);
        if (n > 0)
        {
            spectrum.add (buffer.getReadPointer (0), buffer.getReadPointer (1), n);
            heard += n;
        }
        return n;
    };
}

TimelineData TimelineRecorder::finish (const juce::String& name, std::vector<AnalysisRecord> windows,
                                       double startSeconds)
{
    TimelineData d;
    d.name = name;
    d.sampleRate = session.sampleRate;
    // The length is what passed through watch, not what the file claims, so the time axis covers
    // exactly the frames played.
    d.lengthInSamples = heard;
    d.target = session.engine().getTarget();
    d.windows = std::move (windows);
    d.startSeconds = startSeconds;
    // Without a verdict, the verdict fields keep TimelineData's defaults.
    if (const auto& verdict = session.verdict())
    {
        d.verdict = verdict->result;
        d.verdictTexts = verdict->texts;
    }

    std::vector<double> hz;
    for (int i = 0; i < spectrumPoints; ++i)
        hz.push_back (spectrumPointHz (i));
    d.spectrumDb = spectrum.levelsDb (hz);

    const auto& engine = session.engine();
    const auto reference = engine.getReference();
    const auto song = engine.wholeInputSpectrum();
    // The reference is placed by comparing the song's whole-input spectrum with this recorder's,
    // so it needs both. Otherwise referenceDb stays empty and no reference curve is drawn.
    if (reference != nullptr && song && ! d.spectrumDb.empty())
    {
        using Grid = Velmora::LongTermSpectrum;
        const auto at = [] (const Grid::Points& p, double f)
        {
            // Interpolates linearly between the grid's log-frequency points. The index is clamped
            // to the last pair and t to 0..1, so a frequency outside the grid takes the value at
            // its nearer end.
            const double x = std::log2 (f / Grid::startHz) * Grid::pointsPerOctave;
            const int i = juce::jlimit (0, Grid::numPoints - 2, (int) std::floor (x));
            const double t = juce::jlimit (0.0, 1.0, x - i);
            return (float) (p[(size_t) i] * (1.0 - t) + p[(size_t) i + 1] * t);
        };
        // Both profiles' spectra stand on their own 400-800 Hz level; the song's level there
        // is what its curve here and its profile's differ by, at every frequency alike.
        double offset = 0.0;
        int n = 0;
        // The offset is the mean gap, over points at or above 100 Hz, between this recorder's
        // spectrum and the song's profile; adding it puts the reference on the recorder's scale.
        // With no such point, jmax keeps the division off zero and the offset stays 0.
        for (size_t i = 0; i < hz.size(); ++i)
            if (hz[i] >= 100.0)
            {
                offset += d.spectrumDb[i] - at (*song, hz[i]);
                ++n;
            }
        offset /= juce::jmax (1, n);
        for (const auto f : hz)
            d.referenceDb.push_back (at (reference->spectrum, f) + (float) offset);
        d.referenceName = reference->name();
    }
    return d;
}

double spectrumPointHz (int index) noexcept
{
    // Log-spaced from 20 Hz at index 0 to 20 × 50 = 1 kHz at the last index; halfway through the
    // indices is 20 × √50, about 141 Hz.
    return 20.0 * std::pow (50.0, (double) index / (double) (spectrumPoints - 1));
}

juce::String clockText (double seconds)
{
    // The small epsilon stops a time just under a whole second from losing it, so 59.9999995 s
    // prints 1:00; negative times show as 0:00. Examples: 75.5 gives 1:15, and 3725 gives 1:02:05.
    const auto total = (juce::int64) std::floor (juce::jmax (0.0, seconds) + 1.0e-6);
    const auto h = total / 3600, m = (total / 60) % 60, s = total % 60;
    const auto two = [] (juce::int64 v) { return juce::String (v).paddedLeft ('0', 2); };
    return h > 0 ? juce::String (h) + ":" + two (m) + ":" + two (s) : juce::String (total / 60) + ":" + two (s);
}

//==============================================================================
namespace
{
// One line of the band-levels plot. For each window, level picks which AnalysisResult member is
// read, through w.result.*level.
struct Band
{
    const char* name;
    float AnalysisResult::*level;
    juce::Colour colour;
    float thickness;
};

// Each band in the colour of the diagnosis it speaks for, where there is one.
std::vector<Band> bands()
{
    return { { "Full", &AnalysisResult::fullDb, Palette::TEXT, 1.5f },
             { "Mid ref 400-800 Hz", &AnalysisResult::midRefDb, Palette::OUTPUT, 2.0f },
             { "Low-mid 150-350 Hz", &AnalysisResult::mudDb, Palette::DIAGNOSIS_MUD, 2.0f },
             { "Sub 30-120 Hz", &AnalysisResult::subDb, Palette::ACCENT, 2.5f } };
}

// Measures the laid-out glyphs with trailing whitespace included, so runs of text can be placed
// end to end.
float textWidth (const juce::Font& font, const juce::String& text)
{
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox (0, -1, true).getWidth();
}

/** Draws `text` from x in the row and returns the x after it plus a gap. */
float drawRun (juce::Graphics& g, const juce::String& text, float x, juce::Rectangle<float> row, float gap)
{
    // The box is 2 px wider than the text so drawText neither clips nor shortens it.
    const float w = textWidth (g.getCurrentFont(), text);
    g.drawText (text, juce::Rectangle<float> (x, row.getY(), w + 2.0f, row.getHeight()),
                juce::Justification::centredLeft, false);
    return x + w + gap;
}

/** A line swatch and a caption; returns the x after it. */
float drawLegendEntry (juce::Graphics& g, juce::Colour colour, bool dashed, const juce::String& text, float x,
                       juce::Rectangle<float> row, float s)
{
    g.setColour (colour);
    const float y = row.getCentreY() - 1.0f * s;
    if (dashed)
    {
        g.fillRect (x, y, 7.0f * s, 2.0f * s);
        g.fillRect (x + 11.0f * s, y, 7.0f * s, 2.0f * s);
    }
    else
    {
        g.fillRect (x, y, 18.0f * s, 2.0f * s);
    }
    g.setColour (Palette::TEXT);
    return drawRun (g, text, x + 24.0f * s, row, 18.0f * s);
}

float legendWidth (const juce::Font& font, const juce::String& text, float s)
{
    // Must match how far drawLegendEntry advances: 24·s to the caption, the caption itself, then
    // its 18·s gap. The legends are right-aligned by this sum.
    return 24.0f * s + textWidth (font, text) + 18.0f * s;
}

/** Even steps of `step` from the first multiple at or above `from` to `to`. */
std::vector<float> ticks (float from, float to, float step)
{
    std::vector<float> t;
    // The epsilons absorb float rounding, so ticks (-36, 0, 6) gives -36, -30, … 0, and keeps 0
    // even when the running sum lands a hair above it.
    for (float v = std::ceil (from / step - 1.0e-4f) * step; v <= to + 1.0e-3f; v += step)
        t.push_back (v);
    return t;
}

/** A line through `count` points in order. */
template <typename PointAt>
juce::Path polyline (int count, const PointAt& pointAt)
{
    // A count of zero gives an empty path.
    juce::Path path;
    for (int i = 0; i < count; ++i)
    {
        if (i == 0)
            path.startNewSubPath (pointAt (i));
        else
            path.lineTo (pointAt (i));
    }
    return path;
}

void drawCard (juce::Graphics& g, juce::Rectangle<float> plot)
{
    g.setColour (SV::CARD);
    g.fillRect (plot);
    g.setColour (SV::BORDER);
    g.drawRect (plot, 1.0f);
}

void drawCardHeader (juce::Graphics& g, juce::Rectangle<float> row, const juce::String& caption, float s)
{
    // Left out rather than squeezed when the legend leaves no room for it.
    const auto font = compat::boldFont (12.0f * s);
    if (textWidth (font, caption) > row.getWidth())
        return;
    g.setColour (Palette::LABEL);
    g.setFont (font);
    g.drawText (caption, row, juce::Justification::centredLeft, false);
}

//==============================================================================
class Painter
{
public:
    // Holds the data by reference, so the data must outlive the painter. seconds is the heard
    // length, and everything on the time axis is placed against it.
    Painter (const TimelineData& d, int w, int h)
        : data (d), width (w), height (h), layout (TimelineLayout::forSize (w, h)), s (layout.scale),
          seconds ((double) d.lengthInSamples / d.sampleRate)
    {
    }

    void paint (juce::Graphics& g)
    {
        g.fillAll (Palette::BG);
        paintHeading (g);
        paintLevels (g);
        paintSpans (g);
        paintSpectrum (g);
    }

private:
    void paintHeading (juce::Graphics& g)
    {
        const auto area = layout.heading;
        g.setColour (Palette::HEADER);
        g.fillRect (area);
        // Draws a 2·s stripe across the top that fades from the background at both edges to the
        // accent colours at its quarters and middle.
        juce::ColourGradient accent (Palette::BG, 0.0f, 0.0f, Palette::BG, (float) width, 0.0f, false);
        accent.addColour (0.25, Palette::ACCENT);
        accent.addColour (0.5, Palette::ACCENT_LIGHT);
        accent.addColour (0.75, Palette::ACCENT);
        g.setGradientFill (accent);
        g.fillRect (0.0f, 0.0f, (float) width, 2.0f * s);
        g.setColour (Palette::BORDER);
        g.fillRect (0.0f, area.getBottom() - hair, (float) width, hair);

        const float left = layout.levels.getX(), right = layout.levels.getRight();
        juce::Rectangle<float> top (left, 12.0f * s, right - left, 24.0f * s);
        const juce::Rectangle<float> main (left, 40.0f * s, right - left, 40.0f * s);
        const auto& v = data.verdict;

        // The verdict over the whole file, and what it suggests.
        const auto titleFont = compat::boldFont (30.0f * s), bodyFont = compat::font (17.0f * s);
        // agree and votes both come from the windows' own diagnoses; tallyAgreement's majority()
        // then picks which of the two detail wordings is shown.
        const int agree = countOf (data.windows, v.diagnosis);
        std::vector<Diagnosis> votes;
        for (const auto& w : data.windows)
            votes.push_back (w.result.diagnosis);
        const auto agreement = tallyAgreement (v.diagnosis, votes);
        const juce::String title = v.valid ? data.verdictTexts.title : juce::String ("No verdict");
        // A song that varies says how in place of the agreement count, its confidence bare.
        const bool varies = v.valid && ! agreement.majority();
        // Example: a valid verdict with agree at 7 of 9 windows and a majority shows its
        // confidence text and "7 of 9 windows agree". A single window reads "1 of 1 window
        // agrees".
        const juce::String details[] = { ! v.valid ? "too short to analyse (needs at least "
                                                         + juce::String (MeasurementEngine::minAnalysisSamples)
                                                         + " samples)"
                                         : varies  ? confidenceLabel (v.confidence, v.lowConfidenceCause)
                                                   : data.verdictTexts.confidenceText,
                                         ! v.valid ? juce::String()
                                         : varies  ? describeVariation (agreement)
                                                   : juce::String (agree) + " of " + juce::String ((int) data.windows.size())
                                                        + (data.windows.size() == 1 ? " window agrees" : " windows agree") };
        juce::String settings;
        if (hasSuggestion (v))
            settings << "mud " << juce::String (v.suggestion.mud, 1) << " %   tightness "
                     << juce::String (v.suggestion.tightness, 1) << " %   focus " << juce::String (v.suggestion.focus, 1)
                     << " %   mix " << juce::String (v.suggestion.mix, 1) << " %";
        // The caption is only seen when the settings stay beside the verdict, since otherwise the
        // top row shows the settings themselves.
        const juce::String caption = v.hasResonance
                                       ? "SUGGESTED, WITH A RESONANCE CUT OF " + juce::String (v.resonanceGainDb, 1)
                                             + " dB AT " + juce::String (v.resonanceHz, 1) + " Hz"
                                       : juce::String ("SUGGESTED");

        const float gap = 22.0f * s;
        // Sums the verdict row's width as drawRun will lay it out: the title, then each non-empty
        // detail, each followed by the gap.
        float verdictWidth = textWidth (titleFont, title) + gap;
        for (const auto& d : details)
            verdictWidth += d.isEmpty() ? 0.0f : textWidth (bodyFont, d) + gap;
        const float settingsWidth = textWidth (bodyFont, settings);

        // Where the settings do not fit beside the verdict, they take the top row's right end
        // instead of their caption.
        const bool settingsOnTop = settings.isNotEmpty() && verdictWidth + settingsWidth > main.getWidth();
        if (settings.isNotEmpty())
        {
            g.setFont (settingsOnTop ? compat::font (15.0f * s) : compat::font (12.0f * s));
            g.setColour (settingsOnTop ? Palette::ACCENT_LIGHT : Palette::LABEL);
            const auto text = settingsOnTop ? "suggested: " + settings : caption;
            const float w = textWidth (g.getCurrentFont(), text) + 2.0f;
            // Taking space from the top row's right end first leaves the rest of the row for the
            // name and the file facts.
            g.drawText (text, top.removeFromRight (w), juce::Justification::centredRight, false);
            top.removeFromRight (gap);
        }

        // The file and how it was heard, shortened with an ellipsis where the row runs out.
        g.setFont (compat::boldFont (17.0f * s));
        g.setColour (Palette::TEXT_MENU);
        // The name gets no more than its own width; when the row is narrower, the name is cut with
        // an ellipsis.
        const float nameWidth = juce::jmin (top.getWidth(), textWidth (g.getCurrentFont(), data.name) + 2.0f);
        g.drawText (data.name, top.removeFromLeft (nameWidth), juce::Justification::centredLeft, true);
        top.removeFromLeft (18.0f * s);
        g.setFont (compat::font (15.0f * s));
        g.setColour (Palette::TEXT_DIM);
        // Short files in tenths of a second, where m:ss would read 0:00.
        g.drawText ((seconds < 60.0 ? juce::String (seconds, 1) + " s" : clockText (seconds)) + "   "
                        + juce::String (data.sampleRate, 0) + " Hz   target: " + targetDisplayName (data.target),
                    top, juce::Justification::centredLeft, true);

        g.setFont (titleFont);
        g.setColour (v.valid ? AnalysisPanel::diagnosisColour (v.diagnosis) : Palette::TEXT_DIM);
        // Each run starts where the previous one ended, plus the gap; an empty second detail draws
        // nothing.
        float x = drawRun (g, title, left, main, gap);
        g.setFont (bodyFont);
        g.setColour (Palette::TEXT_BODY);
        x = drawRun (g, details[0], x, main, gap);
        g.setColour (Palette::TEXT);
        drawRun (g, details[1], x, main, gap);

        if (settings.isNotEmpty() && ! settingsOnTop)
        {
            g.setColour (Palette::ACCENT_LIGHT);
            // Drawn right-aligned in the main row, after the verdict; settingsOnTop has already
            // shown there is room for it.
            g.drawText (settings, main, juce::Justification::centredRight, false);
        }
    }

    //==========================================================================
    /** Horizontal grid lines at the given levels, each labelled left of the plot. */
    template <typename YOf>
    void dbGrid (juce::Graphics& g, juce::Rectangle<float> plot, const std::vector<float>& levels, const YOf& yOf) const
    {
        g.setFont (compat::font (13.0f * s));
        for (const auto db : levels)
        {
            const float y = yOf (db);
            g.setColour (SV::GRID);
            g.fillRect (plot.getX(), std::round (y), plot.getWidth(), hair);
            g.setColour (Palette::LABEL);
            // Labels are whole dB, right-aligned 8·s short of the plot's left edge.
            g.drawText (juce::String ((int) db),
                        juce::Rectangle<float> (0.0f, y - 8.0f * s, plot.getX() - 8.0f * s, 16.0f * s),
                        juce::Justification::centredRight, false);
        }
    }

    void paintLevels (juce::Graphics& g)
    {
        const auto plot = layout.levels;
        const juce::Rectangle<float> header (plot.getX(), plot.getY() - 26.0f * s, plot.getWidth(), 26.0f * s);
        // The band legend, right-aligned in the header.
        g.setFont (compat::font (13.0f * s));
        // The legend's width is summed first so the header caption can be left out when the two
        // would collide.
        float legend = 0.0f;
        for (const auto& b : bands())
            legend += legendWidth (g.getCurrentFont(), b.name, s);
        drawCardHeader (g, header.withTrimmedRight (legend), "BAND LEVELS (dB, each analysis window)", s);
        g.setFont (compat::font (13.0f * s));
        // Starting 18·s in makes up for the trailing gap in each entry's width, so the last
        // caption ends flush with the header's right edge.
        float x = header.getRight() - legend + 18.0f * s;
        for (const auto& b : bands())
            x = drawLegendEntry (g, b.colour, false, b.name, x, header, s);

        drawCard (g, plot);

        // The dB range: every level shown, in 6 dB steps, at least 24 dB tall.
        // Windows with no signal sit at the floor, under the plot: they would only squeeze it.
        float lo = 0.0f, hi = -60.0f;
        bool anySignal = false;
        for (const auto& w : data.windows)
        {
            if (w.result.diagnosis == Diagnosis::NoSignal)
                continue;
            anySignal = true;
            for (const auto& b : bands())
            {
                lo = juce::jmin (lo, w.result.*b.level);
                hi = juce::jmax (hi, w.result.*b.level);
            }
        }
        if (! anySignal)
            lo = -60.0f, hi = 0.0f;
        // Example: levels from -30 to -10 dB give top ceil(-8/6)·6 = -6 and bottom min(-30,
        // floor(-32/6)·6 = -36) = -36. That is a 2 dB margin, rounded out to whole 6 dB steps.
        const float top = std::ceil ((hi + 2.0f) / 6.0f) * 6.0f;
        const float bottom = juce::jmin (top - 24.0f, std::floor ((lo - 2.0f) / 6.0f) * 6.0f);
        const auto yOf = [&] (float db)
        { return plot.getBottom() - plot.getHeight() * (db - bottom) / (top - bottom); };

        // Labels at least 20 px apart (scaled).
        const float dbStep = plot.getHeight() * 6.0f / (top - bottom) >= 20.0f * s ? 6.0f : 12.0f;
        dbGrid (g, plot, ticks (bottom, top, dbStep), yOf);
        for (const auto t : timeTicks())
        {
            g.setColour (SV::GRID);
            // These vertical lines fall at the same times as the labels under the window strip,
            // since both come from timeTicks.
            g.fillRect (std::round (layout.timeToX (t, seconds)), plot.getY(), hair, plot.getHeight());
        }

        // Each window's level held across it, joined to the next where they touch.
        g.saveState();
        // Clipping to the plot hides the levels of no-signal windows, which fall below bottom, and
        // anything past the plot's edges.
        g.reduceClipRegion (plot.toNearestInt());
        for (const auto& b : bands())
        {
            juce::Path path;
            juce::int64 lastEnd = -1;
            for (const auto& w : data.windows)
            {
                const float x0 = layout.timeToX ((double) w.startSample / data.sampleRate, seconds);
                const float x1 = layout.timeToX ((double) w.endSample / data.sampleRate, seconds);
                const float y = yOf (w.result.*b.level);
                // Windows at most one frame apart are joined by a vertical step from the last
                // level to this one; any longer gap starts a new piece of line.
                if (lastEnd >= 0 && w.startSample - lastEnd <= 1)
                    path.lineTo (x0, y);
                else
                    path.startNewSubPath (x0, y);
                path.lineTo (x1, y);
                lastEnd = w.endSample;
            }
            g.setColour (b.colour);
            g.strokePath (path, juce::PathStrokeType (b.thickness * s, juce::PathStrokeType::mitered,
                                                      juce::PathStrokeType::square));
        }
        g.restoreState();

        if (data.windows.empty())
        {
            g.setColour (Palette::LABEL);
            g.setFont (compat::font (16.0f * s));
            g.drawText ("No analysis window: the file is too short", plot, juce::Justification::centred, false);
        }
    }

    std::vector<float> timeTicks() const
    {
        static const float steps[] = { 1, 2, 5, 10, 15, 20, 30, 60, 120, 180, 300, 600, 900, 1200, 1800, 3600, 7200 };
        // fit is how many labels about 90·s px wide the plot holds, at least 1, and the first step
        // giving at most that many intervals wins. Example: 200 s on a 900 px plot at scale 1
        // gives fit 10, and 200/20 = 10, so the step is 20. Anything longer than 7200·fit seconds
        // keeps 7200.
        const float fit = juce::jmax (1.0f, layout.levels.getWidth() / (90.0f * s));
        float step = steps[std::size (steps) - 1];
        for (const auto candidate : steps)
        {
            if ((float) seconds / candidate <= fit)
            {
                step = candidate;
                break;
            }
        }
        return ticks (0.0f, (float) seconds, step);
    }

    //==========================================================================
    void paintSpans (juce::Graphics& g)
    {
        const auto strip = layout.spans;
        g.setColour (Palette::WELL);
        g.fillRect (strip);

        for (const auto& w : data.windows)
        {
            const float x0 = layout.timeToX ((double) w.startSample / data.sampleRate, seconds);
            const float x1 = layout.timeToX ((double) w.endSample / data.sampleRate, seconds);
            g.setColour (AnalysisPanel::diagnosisColour (w.result.diagnosis));
            // Each window spans its start to end frame in its diagnosis's colour; gaps between
            // windows show the well colour beneath.
            g.fillRect (juce::Rectangle<float> (x0, strip.getY(), x1 - x0, strip.getHeight()));
            // A hairline where a window starts, when there is room to see the windows apart.
            if (x1 - x0 >= 6.0f * s)
            {
                g.setColour (Palette::BG.withAlpha (0.5f));
                g.fillRect (juce::Rectangle<float> (std::round (x0), strip.getY(), hair, strip.getHeight()));
            }
        }
        g.setColour (Palette::BORDER);
        g.drawRect (strip, 1.0f);

        g.setFont (compat::font (13.0f * s));
        g.setColour (Palette::LABEL);
        g.drawText ("windows", juce::Rectangle<float> (0.0f, strip.getY(), strip.getX() - 8.0f * s, strip.getHeight()),
                    juce::Justification::centredRight, false);

        // Time labels under the strip; the last one only if it does not run off the edge.
        const juce::Rectangle<float> labels (strip.getX(), strip.getBottom(), strip.getWidth(), 22.0f * s);
        g.setColour (Palette::TEXT_DIM);
        for (const auto t : timeTicks())
        {
            const float x = layout.timeToX (t, seconds);
            g.fillRect (std::round (x), strip.getBottom(), hair, 4.0f * s);
            // Labels add startSeconds, so a section that begins later shows the file's own times
            // rather than times from zero.
            g.drawText (clockText (data.startSeconds + t),
                        juce::Rectangle<float> (x - 40.0f * s, labels.getY() + 3.0f * s, 80.0f * s, 18.0f * s),
                        juce::Justification::centred, false);
        }

        // The diagnoses that occur, in the order of the enumeration, with their counts; a
        // smaller font where all six would not fit on the row.
        const juce::Rectangle<float> row (strip.getX(), labels.getBottom(), strip.getWidth(), 28.0f * s);
        std::vector<std::pair<Diagnosis, juce::String>> entries;
        // Walks the enumeration by its integer values from None to lastDiagnosis, so the enum
        // decides both the order and which diagnoses can be shown.
        for (int d = (int) Diagnosis::None; d <= (int) lastDiagnosis; ++d)
        {
            const int count = countOf (data.windows, (Diagnosis) d);
            const auto title = diagnosisTitle ((Diagnosis) d);
            if (count > 0)
                entries.push_back ({ (Diagnosis) d, (title.isNotEmpty() ? title : juce::String ("No diagnosis")) + " ("
                                                        + juce::String (count) + ")" });
        }
        auto font = compat::font (14.0f * s);
        float needed = 0.0f;
        for (const auto& e : entries)
            needed += 18.0f * s + textWidth (font, e.second) + 28.0f * s;
        // Example: entries needing 1200 px on a 900 px row are drawn at 14·s × 0.75 = 10.5·s.
        if (needed > row.getWidth())
            font = compat::font (14.0f * s * row.getWidth() / needed);
        g.setFont (font);

        float x = row.getX();
        for (const auto& [diagnosis, text] : entries)
        {
            g.setColour (AnalysisPanel::diagnosisColour (diagnosis));
            g.fillRect (juce::Rectangle<float> (x, row.getCentreY() - 6.0f * s, 12.0f * s, 12.0f * s));
            g.setColour (Palette::TEXT);
            x = drawRun (g, text, x + 18.0f * s, row, 28.0f * s);
        }
    }

    //==========================================================================
    void paintSpectrum (juce::Graphics& g)
    {
        const auto plot = layout.spectrum;
        const juce::Rectangle<float> header (plot.getX(), plot.getY() - 26.0f * s, plot.getWidth(), 26.0f * s);
        const bool response = hasSuggestion (data.verdict);
        g.setFont (compat::font (13.0f * s));
        const juce::String spectrumName = "Spectrum (dB, left)", responseName = "Suggested correction (dB, right)";
        const bool withReference = ! data.referenceDb.empty();
        const juce::String referenceName = "Reference: " + data.referenceName;
        // Only the entries that will be drawn are summed, so the caption test and the right
        // alignment follow what is present.
        float legend = legendWidth (g.getCurrentFont(), spectrumName, s)
                     + (response ? legendWidth (g.getCurrentFont(), responseName, s) : 0.0f)
                     + (withReference ? legendWidth (g.getCurrentFont(), referenceName, s) : 0.0f);
        drawCardHeader (g, header.withTrimmedRight (legend), "LONG-TERM SPECTRUM   20 Hz - 1 kHz, whole file", s);
        g.setFont (compat::font (13.0f * s));
        float x = header.getRight() - legend + 18.0f * s;
        x = drawLegendEntry (g, SV::PRE_C, false, spectrumName, x, header, s);
        if (withReference)
            x = drawLegendEntry (g, SV::CORAL, false, referenceName, x, header, s);
        if (response)
            drawLegendEntry (g, SV::RESPONSE, true, responseName, x, header, s);

        drawCard (g, plot);

        const auto xOf = [&] (double hz)
        { return plot.getX() + plot.getWidth() * (float) (std::log (hz / 20.0) / std::log (50.0)); };

        // The bands the analysis measures, shaded and named along the top.
        struct Region
        {
            const char* name;
            double lo, hi;
            juce::Colour colour;
        };
        const Region regions[] = { { "SUB", 30.0, 120.0, Palette::ACCENT },
                                   { "LOW-MID", 150.0, 350.0, Palette::DIAGNOSIS_MUD },
                                   { "MID REF", 400.0, 800.0, Palette::OUTPUT } };
        g.setFont (compat::font (11.0f * s));
        for (const auto& r : regions)
        {
            const juce::Rectangle<float> area (xOf (r.lo), plot.getY(), xOf (r.hi) - xOf (r.lo), plot.getHeight());
            // At 5 % opacity the shading stays behind the grid and the curves drawn after it.
            g.setColour (r.colour.withAlpha (0.05f));
            g.fillRect (area);
            g.setColour (r.colour.withAlpha (0.7f));
            g.drawText (r.name, area.withHeight (18.0f * s).withTrimmedTop (3.0f * s), juce::Justification::centredTop,
                        false);
        }

        // The frequency grid with the editor's lines.
        static const int lines[] = { 20, 30, 50, 80, 100, 150, 200, 300, 500, 1000 };
        g.setFont (compat::font (13.0f * s));
        for (const auto hz : lines)
        {
            const float lx = xOf (hz);
            g.setColour (SV::GRID);
            g.fillRect (std::round (lx), plot.getY(), hair, plot.getHeight());
            g.setColour (Palette::LABEL);
            g.drawText (hz == 1000 ? juce::String ("1 kHz") : juce::String (hz),
                        juce::Rectangle<float> (lx - 30.0f * s, plot.getBottom() + 4.0f * s, 60.0f * s, 16.0f * s),
                        juce::Justification::centred, false);
        }

        // The spectrum's own scale: 60 dB under the loudest point, in 10 dB steps.
        float hi = -120.0f;
        for (const auto db : data.spectrumDb)
            hi = juce::jmax (hi, db);
        // Example: a loudest point of -17.4 dB gives top ceil(-1.44)·10 = -10 and bottom -70. An
        // empty spectrum uses 0 down to -60.
        const float top = data.spectrumDb.empty() ? 0.0f : std::ceil ((hi + 3.0f) / 10.0f) * 10.0f;
        const float bottom = top - 60.0f;
        const auto yOf = [&] (float db)
        { return plot.getBottom() - plot.getHeight() * juce::jlimit (0.0f, 1.0f, (db - bottom) / (top - bottom)); };
        dbGrid (g, plot, ticks (bottom, top, plot.getHeight() / 6.0f >= 20.0f * s ? 10.0f : 20.0f), yOf);

        const auto spectrumCurve = [&] (const std::vector<float>& db)
        {
            return polyline ((int) db.size(), [&] (int i)
                             { return juce::Point<float> (xOf (spectrumPointHz (i)), yOf (db[(size_t) i])); });
        };
        const juce::PathStrokeType curveStroke (2.0f * s, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        if (! data.spectrumDb.empty())
        {
            // The fill closes the curve down to the plot's bottom corners. The curve runs from 20
            // Hz at the left edge to 1 kHz at the right, so the closing lines meet its two ends.
            const auto curve = spectrumCurve (data.spectrumDb);
            auto fill = curve;
            fill.lineTo (plot.getRight(), plot.getBottom());
            fill.lineTo (plot.getX(), plot.getBottom());
            fill.closeSubPath();
            g.setColour (SV::PRE_F);
            g.fillPath (fill);
            g.setColour (SV::PRE_C);
            g.strokePath (curve, curveStroke);
        }

        if (withReference)
        {
            g.setColour (SV::CORAL);
            // referenceDb holds one value per spectrum point, so it is drawn at the same
            // frequencies as the song's curve.
            g.strokePath (spectrumCurve (data.referenceDb), curveStroke);
        }

        if (response)
            paintResponse (g, plot, xOf);
    }

    template <typename XOf>
    void paintResponse (juce::Graphics& g, juce::Rectangle<float> plot, const XOf& xOf)
    {
        // As the editor draws a pending suggestion: dashed, on +-18 dB of its own (right edge).
        const float range = SpectrumView::responseRangeDb;
        const auto yOf = [&] (double db)
        {
            // A non-finite response is drawn at the bottom (-range), and anything past ±range is
            // held at the edge. 0 dB sits at the plot's vertical centre.
            const auto clamped = juce::jlimit (-range, range, std::isfinite (db) ? (float) db : -range);
            return plot.getCentreY() - plot.getHeight() * 0.5f * clamped / range;
        };

        g.setColour (SV::RESPONSE.withAlpha (0.3f));
        g.fillRect (plot.getX(), std::round (yOf (0.0)), plot.getWidth(), hair);
        g.setFont (compat::font (13.0f * s));
        // Tick labels run from -18 to +18 on the right edge, every 6 dB, or every 12 dB when 6 dB
        // steps would be closer than 20·s px.
        for (int db = -18; db <= 18; db += plot.getHeight() / 6.0f >= 20.0f * s ? 6 : 12)
        {
            const float y = yOf (db);
            g.setColour (SV::RESPONSE.withAlpha (0.6f));
            g.fillRect (plot.getRight(), std::round (y), 5.0f * s, hair);
            g.setColour (SV::RESPONSE.withAlpha (0.85f));
            g.drawText ((db > 0 ? "+" : "") + juce::String (db),
                        juce::Rectangle<float> (plot.getRight() + 8.0f * s, y - 8.0f * s, 60.0f * s, 16.0f * s),
                        juce::Justification::centredLeft, false);
        }

        const auto settings = suggestedSettings (data.verdict);
        const ChainSettings chainSettings { settings, 0.0f, settings.correction };
        constexpr int points = 320;
        const auto curve = polyline (points,
                                     [&] (int i)
                                     {
                                         // Uses 320 log-spaced points over the same 20 Hz to 1 kHz
                                         // as the spectrum axis, each evaluated at the file's
                                         // sample rate.
                                         const double hz = 20.0 * std::pow (50.0, (double) i / (points - 1));
                                         return juce::Point<float> (
                                             xOf (hz), yOf (chain::responseDb (chainSettings, hz, data.sampleRate)));
                                     });
        const float dashes[] = { 7.0f * s, 5.0f * s };
        juce::Path dashed;
        // The dashed stroke is built as an outline path, which is then filled in the response
        // colour.
        juce::PathStrokeType (2.2f * s).createDashedStroke (dashed, curve, dashes, 2);
        g.setColour (SV::RESPONSE);
        g.fillPath (dashed);
    }

    const TimelineData& data;
    const int width, height;
    const TimelineLayout layout;
    const float s;
    const double seconds;
    // At least one pixel, and a whole number of pixels at larger scales: s of 1.6 rounds to 2.
    const float hair = juce::jmax (1.0f, std::round (s)); // grid lines and rules, whole pixels
};
} // namespace

// Builds a new painter for each call. The image starts cleared, and the painter's first step fills
// it with the background, so every pixel is set.
juce::Image drawTimeline (const TimelineData& data, int width, int height)
{
    // A software image, so the picture is the same pixels on every machine.
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    Painter (data, width, height).paint (g);
    return image;
}
} // namespace VelmoraCli
