/*
 * Checks the PNG timeline drawn by `plot` and by `analyse --plot` pixel by pixel against the same
 * geometry the CLI uses. The diagnosis windows are computed by an in-process processor, and each
 * window's colour is then looked up at its time in the span strip. The long-term spectrum's
 * highest point is mapped back to a frequency on a log axis. Error cases check exit codes (1 for
 * file problems, 2 for usage) and that nothing is written or overwritten. The test also checks
 * that a file too short for analysis still gets an empty strip.
 */
#include "CliTestSupport.h"

#include "../Timeline.h"
#include "ui/Palette.h"
#include "ui/components/AnalysisPanel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace cli_test;

namespace
{
constexpr double rate = 48000.0;

/** 10 s of a bass-heavy mix, then 10 s with next to no low end. */
juce::AudioBuffer<float> heavyThenThin()
{
    const auto heavy = bassHeavy (rate, 10.0);
    const auto thin = sines (rate, 10.0, { { 900.0, 0.2 }, { 1800.0, 0.1 }, { 3500.0, 0.05 } }, 2, 0.01);
    // The thin part is appended straight after the heavy one, so the diagnosis changes at exactly
    // the midpoint.
    juce::AudioBuffer<float> both (2, heavy.getNumSamples() + thin.getNumSamples());
    for (int ch = 0; ch < 2; ++ch)
    {
        both.copyFrom (ch, 0, heavy, ch, 0, heavy.getNumSamples());
        both.copyFrom (ch, heavy.getNumSamples(), thin, ch, 0, thin.getNumSamples());
    }
    return both;
}

juce::Image loadPng (const juce::File& file)
{
    return juce::ImageFileFormat::loadFrom (file);
}
} // namespace

TEST (CliPlot, ShowsEachWindowsDiagnosisAtItsTime)
{
    const auto dir = freshDir ("plot-halves");
    const auto file = dir.getChildFile ("halves.wav");
    const auto audio = heavyThenThin();
    writeAudio (file, audio, rate, 24);
    const double seconds = audio.getNumSamples() / rate;

    // The windows an editor open in-process sees in the same file.
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    const auto windows = editorAnalyses (processor, file, Velmora::TargetMode::MixBus);
    std::set<int> firstHalf, secondHalf;
    for (const auto& w : windows)
    {
        // Windows that straddle the midpoint mix both halves and go into neither set.
        if (w.endSample <= audio.getNumSamples() / 2)
            firstHalf.insert ((int) w.result.diagnosis);
        else if (w.startSample >= audio.getNumSamples() / 2)
            secondHalf.insert ((int) w.result.diagnosis);
    }
    ASSERT_FALSE (firstHalf.empty());
    ASSERT_FALSE (secondHalf.empty());
    // If both halves read the same, every span would share one colour and the per-window pixel
    // check could not tell whether windows are placed at their times.
    ASSERT_NE (firstHalf, secondHalf) << "the halves should read differently";

    struct Case
    {
        juce::StringArray args;
        int width, height;
    };
    const Case cases[] = {
        { { "plot", "halves.wav", "default.png" }, 1600, 900 },
        { { "plot", "halves.wav", "tall.png", "--width", "1000", "--height", "1200" }, 1000, 1200 },
        { { "analyse", "halves.wav", "--plot", "analysed.png", "--width=1280", "--height=720" }, 1280, 720 },
    };
    for (const auto& c : cases)
    {
        // The output name is the fourth argument after `--plot` (analyse, FILE, --plot, OUT) and
        // the third for `plot`.
        const auto name = c.args[c.args.indexOf ("--plot") >= 0 ? 3 : 2];
        const auto run = runCli (c.args, dir);
        ASSERT_EQ (run.exitCode, 0) << name << ": " << run.err;
        EXPECT_TRUE (run.err.contains ("Saved        " + name)) << run.err;

        const auto image = loadPng (dir.getChildFile (name));
        ASSERT_TRUE (image.isValid()) << name;
        ASSERT_EQ (image.getWidth(), c.width) << name;
        ASSERT_EQ (image.getHeight(), c.height) << name;

        // The layout is rebuilt for the same size so that x and y land on the pixels the CLI drew.
        const auto layout = VelmoraCli::TimelineLayout::forSize (c.width, c.height);
        const int y = (int) layout.spans.getCentreY();
        for (const auto& w : windows)
        {
            // The colour is sampled at the middle of each window, away from its edges, where
            // neighbouring spans may blend.
            const double middle = 0.5 * (double) (w.startSample + w.endSample) / rate;
            const int x = (int) layout.timeToX (middle, seconds);
            EXPECT_EQ (image.getPixelAt (x, y), Velmora::AnalysisPanel::diagnosisColour (w.result.diagnosis))
                << name << ": window at " << middle << " s";
        }

        // Beyond the last window the strip is empty.
        const int end = (int) std::ceil (layout.timeToX ((double) windows.back().endSample / rate, seconds)) + 2;
        if (end < (int) layout.spans.getRight() - 2)
        {
            EXPECT_EQ (image.getPixelAt (end, y), Velmora::Palette::WELL) << name;
        }
    }

    // Both commands draw the same picture of the same file.
    ASSERT_EQ (runCli ({ "plot", "halves.wav", "plotted.png", "--width", "1280", "--height", "720" }, dir).exitCode, 0);
    // A share of 0.0 means the two PNGs are pixel-identical.
    EXPECT_EQ (differingShare (loadPng (dir.getChildFile ("plotted.png")), loadPng (dir.getChildFile ("analysed.png"))),
               0.0);
}

TEST (CliPlot, PutsTheLongTermSpectrumsPeakAtTheTonesFrequency)
{
    const auto dir = freshDir ("plot-spectrum");
    // The 500 Hz partial is 30 times quieter, so the 63 Hz tone must own the highest point of the
    // line.
    writeAudio (dir.getChildFile ("tone.wav"), sines (rate, 4.0, { { 63.0, 0.3 }, { 500.0, 0.01 } }), rate, 24);
    ASSERT_EQ (runCli ({ "plot", "tone.wav", "tone.png" }, dir).exitCode, 0);
    const auto image = loadPng (dir.getChildFile ("tone.png"));
    ASSERT_TRUE (image.isValid());

    // The highest point of the spectrum's line: its colour, topmost in its column.
    const auto plot = VelmoraCli::TimelineLayout::forSize (1600, 900).spectrum.toNearestInt();
    const auto line = Velmora::SV::PRE_C;
    int peakX = -1, peakY = plot.getBottom();
    // Each column is scanned from the top only down to the best height so far, so only a strictly
    // higher pixel moves the peak, and ties keep the leftmost. The 2-pixel margins skip the plot's
    // border.
    for (int x = plot.getX() + 2; x < plot.getRight() - 2; ++x)
    {
        for (int y = plot.getY() + 1; y < peakY; ++y)
        {
            const auto c = image.getPixelAt (x, y);
            // A tolerance of 24 per channel accepts antialiased pixels of the line blended with
            // the background.
            if (std::abs (c.getRed() - line.getRed()) < 24 && std::abs (c.getGreen() - line.getGreen()) < 24
                && std::abs (c.getBlue() - line.getBlue()) < 24)
            {
                peakX = x, peakY = y;
                break;
            }
        }
    }
    ASSERT_GE (peakX, 0) << "no spectrum line drawn";

    // 20 Hz to 1 kHz in equal ratios across the plot.
    const double hz = 20.0 * std::pow (50.0, (peakX - plot.getX()) / (double) plot.getWidth());
    // Within half a bin of the tone (bins are about 3 Hz apart).
    EXPECT_NEAR (std::log2 (hz / 63.0), 0.0, 1.0 / 24.0) << hz << " Hz";
}

TEST (CliPlot, ReportsWhatItCannotDo)
{
    const auto dir = freshDir ("plot-errors");
    writeAudio (dir.getChildFile ("a.wav"), bassHeavy (rate, 3.0), rate, 16);
    dir.getChildFile ("text.wav").replaceWithText ("not audio at all");
    dir.getChildFile ("taken.png").replaceWithText ("keep me");
    dir.getChildFile ("folder.png").createDirectory();

    struct Case
    {
        juce::StringArray args;
        int exitCode;
        const char* message;
    };
    // Exit code 1 marks a problem with a file and 2 marks bad usage.
    const Case cases[] = {
        { { "plot", "missing.wav", "out.png" }, 1, "missing.wav: " },
        { { "plot", "text.wav", "out.png" }, 1, "text.wav: " },
        { { "plot", "a.wav", "taken.png" }, 1, "taken.png: already exists (use --force to replace it)" },
        { { "plot", "a.wav", "folder.png", "--force" }, 1, "folder.png: is a directory" },
        { { "plot", "a.wav", "nowhere/out.png" }, 1, "does not exist" },
        { { "plot", "a.wav", "out.jpg" }, 2, "must end in .png" },
        { { "plot", "a.wav", "out.png", "--width", "100" }, 2, "--width must be 640 to 7680" },
        { { "plot", "a.wav" }, 2, "plot needs FILE and OUT.png" },
        { { "analyse", "a.wav", "a.wav", "--plot", "out.png" }, 2, "--plot draws one file" },
        { { "analyse", "a.wav", "--height", "800" }, 2, "--height applies only with --plot" },
        { { "analyse", "a.wav", "--plot", "taken.png" }, 1, "taken.png: already exists" },
    };
    for (const auto& c : cases)
    {
        const auto run = runCli (c.args, dir);
        EXPECT_EQ (run.exitCode, c.exitCode) << c.args.joinIntoString (" ") << ": " << run.err;
        EXPECT_TRUE (run.err.contains (c.message)) << c.args.joinIntoString (" ") << ": " << run.err;
    }
    // No failing case overwrote the existing file or created the unnamed output.
    EXPECT_EQ (dir.getChildFile ("taken.png").loadFileAsString(), "keep me");
    EXPECT_FALSE (dir.getChildFile ("out.png").exists());

    // Too short for any analysis: the picture still comes, saying there is no verdict.
    writeAudio (dir.getChildFile ("short.wav"), bassHeavy (rate, 0.005), rate, 16);
    const auto run = runCli ({ "plot", "short.wav", "short.png" }, dir);
    EXPECT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.err.contains ("short.wav: warning: too short for a verdict")) << run.err;
    const auto image = loadPng (dir.getChildFile ("short.png"));
    ASSERT_TRUE (image.isValid());
    const auto strip = VelmoraCli::TimelineLayout::forSize (1600, 900).spans;
    // With no windows the strip keeps the empty WELL colour at its centre.
    EXPECT_EQ (image.getPixelAt ((int) strip.getCentreX(), (int) strip.getCentreY()), Velmora::Palette::WELL);
}
