#include "analysis/LowEndCapture.h"
#include "support/EditorFixtures.h"
#include "support/ProcessorFixtures.h"
#include "support/RenderSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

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

// The curve follows the knobs and the correction as audio plays them; a real analysis's
// suggestion shows dashed until Apply makes it the settings, and again once a knob moves away
// from it.
TEST (EditorResponse, FollowsTheSettingsAndShowsTheSuggestionUntilApplied)
{
    velmora_test::OpenEditor open;
    auto& editor = open.editor;
    auto& view = velmora_test::spectrumView (editor);
    auto& p = open.processor;
    p.prepareToPlay (48000.0, 512);

    paint (editor);
    ASSERT_TRUE (view.showsResponse());
    EXPECT_FALSE (view.showsSuggestion()) << "no analysis yet";
    EXPECT_NEAR (view.getCurrentResponse()[pointNear (250.0)], 0.0f, 0.01f) << "neutral settings are flat";

    velmora_test::Feeder feed (p, 48000.0);
    velmora_test::setParameter (p, ParamIDs::outputGain, -6.0f);
    feed.play (velmora_test::silence, 0.1);
    paint (editor);
    EXPECT_NEAR (view.getCurrentResponse()[pointNear (30.0)], -6.0f, 0.01f) << "output gain moves the curve";
    velmora_test::setParameter (p, ParamIDs::outputGain, 0.0f);

    // A sub with a peak in one narrow band: the analysis suggests settings and a resonance cut.
    const auto peakySub = velmora_test::sine (Velmora::LowEndCapture::narrowBandHz (9), 0.5);
    ASSERT_GT (feed.untilAnalysed (peakySub, 2000), 0);
    editor.showLatest();
    const auto result = p.getEngine().poll().result;
    ASSERT_TRUE (result.valid);
    ASSERT_TRUE (result.hasResonance);

    paint (editor);
    ASSERT_TRUE (view.showsSuggestion());
    EXPECT_LT (view.getSuggestedResponse()[pointNear (result.resonanceHz)], -1.0f)
        << "the suggestion cuts at the resonance it found";

    velmora_test::panel (editor).onApply();
    feed.play (velmora_test::silence, 0.15);
    velmora_test::savePng (velmora_test::renderComponent (editor), "editor-response-applied");
    EXPECT_FALSE (view.showsSuggestion()) << "applied: the settings are the suggestion";
    EXPECT_LT (view.getCurrentResponse()[pointNear (result.resonanceHz)], -1.0f) << "and the curve shows it";

    velmora_test::setParameter (p, ParamIDs::mud,
                                result.suggestion.mud + (result.suggestion.mud > 50.0f ? -10.0f : 10.0f));
    paint (editor);
    EXPECT_TRUE (view.showsSuggestion()) << "moved away from the suggestion again";
}

namespace
{
// The chain's gain at a frequency as a host would measure it: a fresh instance restored to p's
// saved state (which starts at its settings, no ramps) plays a steady sine; the second half of
// the output against the input.
double measuredGainDb (VelmoraProcessor& p, double hz)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    VelmoraProcessor fresh;
    fresh.setStateInformation (state.getData(), (int) state.getSize());
    fresh.prepareToPlay (48000.0, 512);
    velmora_test::Feeder feed (fresh, 48000.0);
    constexpr double amplitude = 0.25;
    feed.play (velmora_test::sine (hz, amplitude), 0.5);

    double sumOfSquares = 0.0;
    int count = 0;
    for (int blocks = 0; blocks < 40; ++blocks, count += feed.blockSize)
    {
        feed.block (velmora_test::sine (hz, amplitude));
        for (int k = 0; k < feed.blockSize; ++k)
            sumOfSquares += juce::square ((double) feed.buffer.getSample (0, k));
    }
    return 20.0 * std::log10 (std::sqrt (sumOfSquares / count) / (amplitude / std::sqrt (2.0)));
}
} // namespace

// After a jump of the settings, the curve the editor shows glides as the audio's ramps do,
// block by block, and comes to rest where a steady sine measures the chain at the new settings.
// With no audio running it shows the settings at once: they are what the next start plays.
TEST (EditorResponse, GlidesWithTheChainAsAudioPlays)
{
    const struct
    {
        const char* what;
        double hz;
        std::function<void (VelmoraProcessor&)> jump;
    } cases[] = {
        { "mud to 100 %", 250.0,
          [] (VelmoraProcessor& p) { velmora_test::setParameter (p, ParamIDs::mud, 100.0f); } },
        { "output gain automated to -12 dB", 40.0,
          [] (VelmoraProcessor& p) { velmora_test::setParameter (p, ParamIDs::outputGain, -12.0f); } },
        { "a restored resonance cut", 56.0,
          [] (VelmoraProcessor& p) {
              velmora_test::restoreCorrection (p, { 56.0f, -9.0f, 5.0f });
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        velmora_test::OpenEditor open;
        auto& p = open.processor;
        const auto point = pointNear (c.hz);
        const auto shown = [&open, point]
        {
            paint (open.editor);
            return velmora_test::spectrumView (open.editor).getCurrentResponse()[point];
        };

        p.prepareToPlay (48000.0, 512);
        velmora_test::Feeder feed (p, 48000.0);
        feed.play (velmora_test::silence, 0.05);
        const float start = shown();
        EXPECT_NEAR (start, 0.0f, 0.01f);

        c.jump (p);
        EXPECT_EQ (shown(), start) << "no audio since: nothing has moved yet";

        std::vector<float> glide;
        for (int blocks = 0; blocks < 20; ++blocks)
        {
            feed.block (velmora_test::silence);
            glide.push_back (shown());
        }
        const double expected = measuredGainDb (p, Velmora::SpectrumView::responsePointHz ((int) point));
        ASSERT_LT (expected, -3.0) << "a cut worth watching";
        EXPECT_NEAR (glide.back(), expected, 0.1);

        int between = 0;
        for (size_t i = 0; i < glide.size(); ++i)
        {
            EXPECT_LE (glide[i], i == 0 ? start : glide[i - 1]) << "block " << i << ": only ever down";
            if (glide[i] < start - 0.1f && glide[i] > glide.back() + 0.1f)
                ++between;
        }
        EXPECT_GE (between, 3) << "moves through values between where it was and where it settles";

        // Stopped, then changed: the settings show, as the next start plays them from its first sample.
        p.releaseResources();
        velmora_test::setParameter (p, ParamIDs::mix, 0.0f);
        EXPECT_NEAR (shown(), velmora_test::parameterValue (p, ParamIDs::outputGain), 0.01f)
            << "all dry: the output gain alone";
    }
}
