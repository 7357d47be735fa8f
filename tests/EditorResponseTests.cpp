#include "analysis/LowEndAnalyzer.h"
#include "support/EditorFixtures.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The response point closest to a frequency.
size_t pointNear (double hz)
{
    size_t best = 0;
    for (size_t i = 1; i < Velmora::SpectrumView::numResponsePoints; ++i)
        if (std::abs (std::log (Velmora::SpectrumView::responsePointHz ((int) i) / hz))
            < std::abs (std::log (Velmora::SpectrumView::responsePointHz ((int) best) / hz)))
            best = i;
    return best;
}

// What the view shows is asked for at paint time, as on screen.
void paint (VelmoraEditor& editor)
{
    velmora_test::renderComponent (editor);
}
} // namespace

// The curve follows the knobs and the correction as set; a real analysis's suggestion shows
// dashed until Apply makes it the settings, and again once a knob moves away from it.
TEST (EditorResponse, FollowsTheSettingsAndShowsTheSuggestionUntilApplied)
{
    velmora_test::OpenEditor open;
    auto& editor = open.editor;
    auto& view = editor.spectrumView;
    auto& p = open.processor;
    p.prepareToPlay (48000.0, 512);

    paint (editor);
    ASSERT_TRUE (view.showsResponse());
    EXPECT_FALSE (view.showsSuggestion()) << "no analysis yet";
    EXPECT_NEAR (view.getCurrentResponse()[pointNear (250.0)], 0.0f, 0.01f) << "neutral settings are flat";

    velmora_test::setParameter (p, ParameterID::outputGain, -6.0f);
    paint (editor);
    EXPECT_NEAR (view.getCurrentResponse()[pointNear (30.0)], -6.0f, 0.01f) << "output gain moves the curve";
    velmora_test::setParameter (p, ParameterID::outputGain, 0.0f);

    // A sub with a peak in one narrow band: the analysis suggests settings and a resonance cut.
    velmora_test::Feeder feed (p, 48000.0);
    const auto peakySub = velmora_test::sine (Velmora::LowEndAnalyzer::narrowBandHz (9), 0.5);
    ASSERT_GT (feed.untilAnalysed (peakySub, 2000), 0);
    editor.showLatest();
    const auto result = editor.analysisPanel.result;
    ASSERT_TRUE (result.valid);
    ASSERT_TRUE (result.hasResonance);

    paint (editor);
    ASSERT_TRUE (view.showsSuggestion());
    EXPECT_LT (view.getSuggestedResponse()[pointNear (result.resonanceHz)], -1.0f)
        << "the suggestion cuts at the resonance it found";

    editor.analysisPanel.onApply();
    velmora_test::savePng (velmora_test::renderComponent (editor), "editor-response-applied");
    EXPECT_FALSE (view.showsSuggestion()) << "applied: the settings are the suggestion";
    EXPECT_LT (view.getCurrentResponse()[pointNear (result.resonanceHz)], -1.0f) << "and the curve shows it";

    velmora_test::setParameter (p, ParameterID::mud,
                                result.suggestedMud + (result.suggestedMud > 50.0f ? -10.0f : 10.0f));
    paint (editor);
    EXPECT_TRUE (view.showsSuggestion()) << "moved away from the suggestion again";
}
