#include "support/AnalysisFixtures.h"
#include "support/EditorFixtures.h"
#include "wording/Wording.h"

#include <benchmark/benchmark.h>

#include <cmath>

// Cost of one full repaint with JUCE's software renderer, the way a host without GPU
// compositing draws the window, with spectra and an analysis result on show.
namespace
{
struct ShownEditor : velmora_test::OpenEditor
{
    explicit ShownEditor (float scale = 1.0f)
    {
        editor.setEditorScale (scale);

        const auto r = velmora_test::analysedResult();
        Velmora::EngineSnapshot shown;
        shown.result = r;
        shown.texts = velmora_test::analysedTexts();
        shown.texts.summary = "Cut 250 Hz by about 4 dB and tighten the sub below 60 Hz"; // as earlier runs measured it
        shown.explanation = Velmora::buildExplanation (r, Velmora::TargetMode::MixBus);
        shown.analysisCount = 1;
        editor.show (shown);

        // A bass-heavy spectrum with some ripple, before and after a cut around 250 Hz.
        auto& view = velmora_test::spectrumView (editor);
        for (size_t i = 0; i < view.before.size(); ++i)
        {
            const float t = (float) i / (float) (view.before.size() - 1);
            const float db = -18.0f - 30.0f * t + 4.0f * std::sin (40.0f * t);
            view.before[i] = juce::Decibels::decibelsToGain (db);
            view.after[i] =
                juce::Decibels::decibelsToGain (db - 6.0f * std::exp (-std::pow ((t - 0.85f) * 8.0f, 2.0f)));
        }
        view.hasData = true;
    }
};

void renderInto (juce::Component& component, juce::Image& image)
{
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
}

// The argument is the window's scale in percent: 100 is 880 x 560, 200 is 1760 x 1120.
void BM_EditorFullPaint (benchmark::State& state)
{
    ShownEditor shown ((float) state.range (0) / 100.0f);
    juce::Image image (juce::Image::ARGB, shown.editor.getWidth(), shown.editor.getHeight(), true,
                       juce::SoftwareImageType());
    renderInto (shown.editor, image); // fills glyph caches

    for (auto _ : state)
    {
        renderInto (shown.editor, image);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_EditorFullPaint)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void BM_SpectrumViewPaint (benchmark::State& state)
{
    ShownEditor shown;
    auto& view = velmora_test::spectrumView (shown.editor);
    juce::Image image (juce::Image::ARGB, 880, 560, true, juce::SoftwareImageType());
    renderInto (view, image);

    for (auto _ : state)
    {
        renderInto (view, image);
        benchmark::DoNotOptimize (image.getPixelData());
    }
}
BENCHMARK (BM_SpectrumViewPaint)->Unit (benchmark::kMillisecond)->MinTime (2.0);

// What the timer costs the message thread per tick, without the repaint it requests.
void BM_EditorTimerTick (benchmark::State& state)
{
    ShownEditor shown;
    for (auto _ : state)
        shown.editor.timerCallback();
}
BENCHMARK (BM_EditorTimerTick)->Unit (benchmark::kMicrosecond);
} // namespace
