#include "ui/PluginEditor.h"

#include "Compat.h"
#include "state/StateBlock.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"
#include "ui/components/SuggestionStyle.h"
#include "wording/Readable.h"

#include <cmath>

namespace Velmora
{
namespace
{
void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Justification j)
{
    g.drawText (text, r.toFloat(), j, true);
}

juce::String suggestedCutText (const mapping::ResonanceCorrection& cut)
{
    return readable::decibels (cut.gainDb) + " at " + readable::hertz (cut.hz);
}

void drawBandChip (juce::Graphics& g, juce::Rectangle<int> r, const char* name, float valueDb, bool highlight)
{
    g.setColour (Palette::LABEL);
    g.setFont (compat::font (9.0f));
    drawText (g, name != nullptr ? juce::String (name) : juce::String(), r.removeFromLeft (30),
              juce::Justification::centredLeft);

    g.setColour (highlight ? Palette::ACCENT_LIGHT : Palette::TEXT);
    g.setFont (compat::font (11.0f));
    drawText (g, juce::String (valueDb, 1) + " dB", r, juce::Justification::centredLeft);
}

// The resonance cut the chain applies now, in the spectrum card's footer, right-aligned; none
// reads 0 dB, as a gain-reduction meter at rest does.
void drawReductionBox (juce::Graphics& g, juce::Rectangle<int>& footer, const mapping::ResonanceCorrection& applied)
{
    const auto box = footer.removeFromRight (150).withTrimmedTop (4);
    g.setColour (Palette::CHIP);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    g.setColour (Palette::ACCENT_OUTLINE);
    g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 4.0f, 1.0f);

    auto inner = box.reduced (10, 0);
    g.setColour (Palette::TEXT_DIM);
    g.setFont (compat::font (9.0f));
    drawText (g, "REDUCTION", inner.removeFromLeft (70), juce::Justification::centredLeft);
    g.setColour (Palette::ACCENT_LIGHT);
    g.setFont (compat::boldFont (13.0f));
    drawText (g, readable::decibels (mapping::cuts (applied) ? applied.gainDb : 0.0f), inner,
              juce::Justification::centredRight);
}

// The cut a suggestion would add, beside the live reduction and styled as the dashed curve.
void drawSuggestedCut (juce::Graphics& g, juce::Rectangle<int> footer, const mapping::ResonanceCorrection& cut)
{
    const auto box = footer.removeFromRight (220).withTrimmedTop (4).withTrimmedRight (8);
    g.setColour (Palette::CHIP);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    drawSuggestionOutline (g, box.toFloat());

    auto inner = box.reduced (10, 0);
    g.setColour (Palette::RESPONSE);
    g.setFont (compat::font (9.0f));
    drawText (g, "SUGGESTED CUT", inner.removeFromLeft (80), juce::Justification::centredLeft);
    g.setFont (compat::boldFont (12.0f));
    drawText (g, suggestedCutText (cut), inner, juce::Justification::centredRight);
}
} // namespace
} // namespace Velmora

using namespace Velmora;

//==============================================================================
VelmoraEditor::VelmoraEditor (VelmoraProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    processorRef.getEngine().listenToSpectra (true);
    setLookAndFeel (&sharedLookAndFeel());
    addAndMakeVisible (layout);
    layout.addAndMakeVisible (knobStrip); // first: behind the knobs
    layout.setBounds (0, 0, layoutWidth, layoutHeight);
    setupWindowScaling();

    setupKnob (mudKnob, { "Mud", "Cuts the low-mid build-up around 250 Hz, up to 15 dB", 1.0, 10.0 });
    setupKnob (tightnessKnob, { "Tightness", "Cuts the sub region below the shelf corner, up to 15 dB", 1.0, 10.0 });
    setupKnob (focusKnob, { "Focus", "How narrow the 250 Hz cut is: broad at 0 %, narrow at 100 %", 1.0, 10.0 });
    setupKnob (mixKnob, { "Mix", "Blend of the corrected signal with the unprocessed input", 1.0, 10.0 });
    setupKnob (outputKnob, { "Output", "Output gain, -24 to +12 dB", 0.5, 3.0 });

    outputKnob.slider.setColour (juce::Slider::rotarySliderFillColourId, Palette::OUTPUT);
    outputKnob.slider.setColour (juce::Slider::textBoxTextColourId, Palette::OUTPUT);

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& apvts = processorRef.getParameterState();
    mudAttachment = std::make_unique<Attachment> (apvts, ParamIDs::mud.getParamID(), mudKnob.slider);
    tightnessAttachment =
        std::make_unique<Attachment> (apvts, ParamIDs::tightness.getParamID(), tightnessKnob.slider);
    focusAttachment = std::make_unique<Attachment> (apvts, ParamIDs::focus.getParamID(), focusKnob.slider);
    mixAttachment = std::make_unique<Attachment> (apvts, ParamIDs::mix.getParamID(), mixKnob.slider);
    outputGainAttachment =
        std::make_unique<Attachment> (apvts, ParamIDs::outputGain.getParamID(), outputKnob.slider);

    // A typed value may carry the parameter's unit ("-3 dB").
    const std::pair<LabelledKnob*, const juce::ParameterID*> units[] = {
        { &mudKnob, &ParamIDs::mud },           { &tightnessKnob, &ParamIDs::tightness },
        { &focusKnob, &ParamIDs::focus },       { &mixKnob, &ParamIDs::mix },
        { &outputKnob, &ParamIDs::outputGain },
    };
    for (const auto& [knob, id] : units)
        if (auto* parameter = apvts.getParameter (id->getParamID()))
            knob->slider.setUnit (parameter->getLabel());

    // Analyse judges what has been captured at once; with too little it waits for the next
    // window, and the strip says why.
    analysisPanel.onAnalyse = [this]
    {
        progressBar.start();
        auto& engine = processorRef.getEngine();
        if (engine.poll().capturedSamples >= MeasurementEngine::minAnalysisSamples)
            engine.analyseNow();
        showLatest();
    };
    analysisPanel.onApply = [this]
    {
        processorRef.getEngine().apply();
        showLatest();
    };
    analysisPanel.onTargetModeChanged = [this] (TargetMode mode) { processorRef.getEngine().setTarget (mode); };

    // Shows the saved target without echoing it back through onChange.
    analysisPanel.modeSelector.setSelectedId ((int) processorRef.getEngine().getTarget() + 1,
                                              juce::dontSendNotification);

    layout.addAndMakeVisible (analysisPanel);
    layout.addAndMakeVisible (spectrumView);
    layout.addAndMakeVisible (progressBar);
    layout.addAndMakeVisible (reductionReadout);
    layout.addAndMakeVisible (referenceControl);
    referenceControl.onReferenceChanged = [this] (std::shared_ptr<const ReferenceProfile> profile)
    {
        spectrumView.setReference (profile != nullptr ? std::optional (profile->spectrum) : std::nullopt,
                                   profile != nullptr ? profile->name() : juce::String());
    };
    referenceControl.refresh();
    setupAccessibility();
    spectrumView.responseSource = [this] { return chainResponse(); };

    // The engine has analysed while no editor was open: its latest result shows at once.
    showLatest();
    startTimer (33);
}

VelmoraEditor::~VelmoraEditor()
{
    processorRef.getEditorScaleRestored().removeChangeListener (this);
    processorRef.getEngine().listenToSpectra (false);
    stopTimer();
    setLookAndFeel (nullptr);
}

void VelmoraEditor::setupKnob (LabelledKnob& knob, const KnobInfo& info)
{
    const juce::String name (info.caption);
    auto& s = knob.slider;
    s.setTitle (name);
    s.setDescription (info.description);
    s.setHelpText ("Drag, Shift-drag for finer steps, or use the wheel. Arrow keys move a fine step, Page Up and "
                   "Page Down a coarse one, Home and End to the ends. Return or a click on the value types one; "
                   "a double-click returns to the default.");
    s.setTooltip (juce::String (info.description) + ".\n" + s.getHelpText());
    s.setSteps (info.fineStep, info.coarseStep);
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    s.setColour (juce::Slider::textBoxBackgroundColourId, Palette::PANEL);
    s.setColour (juce::Slider::textBoxOutlineColourId, Palette::CLEAR);
    s.setColour (juce::Slider::textBoxTextColourId, Palette::TEXT_BRIGHT);
    layout.addAndMakeVisible (s);

    auto& l = knob.label;
    l.setText (name.toUpperCase(), juce::dontSendNotification);
    l.setFont (compat::font (11.0f));
    l.setColour (juce::Label::textColourId, Palette::TEXT_DIM);
    l.setJustificationType (juce::Justification::centred);
    l.setAccessible (false); // the knob carries the name
    layout.addAndMakeVisible (l);
}

void VelmoraEditor::setupAccessibility()
{
    setTitle ("Velmora Tessaly");
    setDescription ("Low-end analyser and corrector");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    progressBar.setTitle ("Analysis progress");
    progressBar.setDescription ("How far the capture is until the next analysis");

    reductionReadout.setTitle ("Resonance reduction");
    reductionReadout.setDescription ("The resonance cut the chain applies now");
    reductionReadout.setInterceptsMouseClicks (false, false);
    reductionReadout.text = [this]
    {
        auto text = readable::decibels (mapping::cuts (appliedCorrection) ? appliedCorrection.gainDb : 0.0f);
        if (const auto cut = suggestedCut())
            text << ", suggested cut " << suggestedCutText (*cut);
        return text;
    };

    // Reading order, for Tab and screen readers alike: the spectrum card, the analysis panel
    // (top to bottom inside), then the knobs from left to right.
    int order = 1;
    referenceControl.setExplicitFocusOrder (order++); // the header's, first
    for (auto* c : std::initializer_list<juce::Component*> { &spectrumView, &progressBar, &reductionReadout,
                                                             &analysisPanel, &mudKnob.slider, &tightnessKnob.slider,
                                                             &focusKnob.slider, &mixKnob.slider, &outputKnob.slider })
        c->setExplicitFocusOrder (order++);

    // JUCE's resize grip is for the mouse alone.
    for (auto* child : getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            child->setAccessible (false);
}

namespace
{
bool near (float a, float b, float tolerance) noexcept
{
    return std::abs (a - b) <= tolerance;
}

bool sameCut (const mapping::ResonanceCorrection& a, const mapping::ResonanceCorrection& b) noexcept
{
    return mapping::cuts (a) == mapping::cuts (b)
        && (! mapping::cuts (a)
            || (near (a.hz, b.hz, 0.01f) && near (a.gainDb, b.gainDb, 0.01f) && near (a.q, b.q, 0.001f)));
}

// Apply writes parameters that snap to 0.1: within half a step they are what it wrote.
bool isApplied (const ChainSettings& suggestion, const ChainSettings& now) noexcept
{
    constexpr float halfStep = 0.051f;
    return near (suggestion.mud, now.mud, halfStep) && near (suggestion.tightness, now.tightness, halfStep)
        && near (suggestion.focus, now.focus, halfStep) && near (suggestion.mix, now.mix, halfStep)
        && sameCut (suggestion.correction, now.correction);
}
} // namespace

// The chain as it plays now (gliding after a change as the audio does), and the last result's
// suggestion while it is not what is set, as the spectrum view draws them.
SpectrumView::Response VelmoraEditor::chainResponse() const
{
    SpectrumView::Response response;
    response.current = processorRef.playingChain();
    const auto rate = processorRef.getSampleRate();
    response.sampleRate = rate > 0.0 ? rate : 48000.0;

    if (hasSuggestion (analysisPanel.result))
    {
        const auto settings = processorRef.chainSettings();
        const auto s = suggestedSettings (analysisPanel.result);
        const ChainSettings suggestion { s.mud, s.tightness, s.focus, s.mix, settings.outputGainDb, s.correction };
        if (! isApplied (suggestion, settings))
            response.suggestion = suggestion;
    }
    return response;
}

// The suggestion's resonance cut, while it is not the one applied.
std::optional<mapping::ResonanceCorrection> VelmoraEditor::suggestedCut() const
{
    const auto response = chainResponse();
    if (response.suggestion.has_value() && mapping::cuts (response.suggestion->correction)
        && ! sameCut (response.suggestion->correction, appliedCorrection))
        return response.suggestion->correction;
    return std::nullopt;
}

std::unique_ptr<juce::AccessibilityHandler> VelmoraEditor::Readout::createAccessibilityHandler()
{
    return accessible::textHandler (*this, [this] { return text != nullptr ? text() : juce::String(); });
}

//==============================================================================
juce::Rectangle<int> VelmoraEditor::boundsForScale (float scale) noexcept
{
    return { juce::roundToInt ((float) layoutWidth * scale), juce::roundToInt ((float) layoutHeight * scale) };
}

void VelmoraEditor::setupWindowScaling()
{
    editorScale = processorRef.getEditorScale();
    setSize (boundsForScale (editorScale).getWidth(), boundsForScale (editorScale).getHeight());

    // Sized before the limits: they constrain the current bounds at once.
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) layoutWidth / (double) layoutHeight);
    const auto smallest = boundsForScale (state::minEditorScale);
    const auto largest = boundsForScale (state::maxEditorScale);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());

    processorRef.getEditorScaleRestored().addChangeListener (this);
}

void VelmoraEditor::setEditorScale (float scale)
{
    processorRef.setEditorScale (scale);
    editorScale = processorRef.getEditorScale();

    const auto wanted = boundsForScale (editorScale);
    if (getLocalBounds() != wanted)
        setSize (wanted.getWidth(), wanted.getHeight());
}

// A restored state carries the scale its window had.
void VelmoraEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    setEditorScale (processorRef.getEditorScale());
    referenceControl.refresh(); // and the reference it was saved with
}

juce::PopupMenu VelmoraEditor::createScaleMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    for (size_t i = 0; i < menuScalesPercent.size(); ++i)
    {
        const auto percent = menuScalesPercent[i];
        menu.addItem ((int) i + 1, juce::String (percent) + " %", true,
                      juce::roundToInt (editorScale * 100.0f) == percent);
    }
    return menu;
}

void VelmoraEditor::showScaleMenu (juce::Point<int> screenPosition)
{
    auto menu = createScaleMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    // The target component gives the menu the window's scale; the area puts it at the click.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&layout).withTargetScreenArea (
        juce::Rectangle<int> (screenPosition.x, screenPosition.y, 1, 1));
    menu.showMenuAsync (options,
                        [safe = juce::Component::SafePointer<VelmoraEditor> (this)] (int id)
                        {
                            if (safe != nullptr && id >= 1 && id <= (int) menuScalesPercent.size())
                                safe->setEditorScale ((float) menuScalesPercent[(size_t) id - 1] / 100.0f);
                        });
}

void VelmoraEditor::Layout::mouseDown (const juce::MouseEvent& e)
{
    constexpr float headerBottom = 48.0f;
    if (e.mods.isPopupMenu() && e.position.y < headerBottom)
        owner.showScaleMenu (e.getScreenPosition());
}

// The window's size is the user's (corner, menu, host frame) or a restored state's; the layout
// follows it as one transformed component, so everything is drawn as vectors at that scale.
// A host's own display scale is the editor's transform and is left alone.
void VelmoraEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto fitted = juce::jlimit (state::minEditorScale, state::maxEditorScale,
                                      juce::jmin ((float) w / (float) layoutWidth, (float) h / (float) layoutHeight));

    if (w == layoutWidth && h == layoutHeight)
        layout.setTransform ({});
    else
        layout.setTransform (juce::AffineTransform::scale (fitted));

    if (getLocalBounds() != boundsForScale (editorScale))
    {
        processorRef.setEditorScale (fitted);
        editorScale = processorRef.getEditorScale();
    }
}

void VelmoraEditor::layoutChildren()
{
    auto area = layout.getLocalBounds();
    area.removeFromTop (2);  // accent line
    area.removeFromTop (46); // header
    knobStripBounds = area.removeFromBottom (132);

    auto row = knobStripBounds;
    row.removeFromBottom (22); // group captions
    row = row.reduced (16, 8);
    const int cellWidth = row.getWidth() / 5;
    for (int i = 0; i < 4; ++i)
        knobCells[(size_t) i] = row.removeFromLeft (cellWidth);
    knobCells[4] = row;

    LabelledKnob* const knobs[] = { &mudKnob, &tightnessKnob, &focusKnob, &mixKnob, &outputKnob };
    for (size_t i = 0; i < 5; ++i)
    {
        auto cell = knobCells[i];
        knobs[i]->label.setBounds (cell.removeFromTop (16));
        cell.removeFromTop (2);
        knobs[i]->slider.setBounds (cell);
    }

    panelAreaBounds = area.removeFromRight (332);
    spectrumCardBounds = area.reduced (12, 10);
    plotBounds = spectrumCardBounds.withTrimmedTop (24).withTrimmedBottom (24);

    analysisPanel.setBounds (panelAreaBounds.reduced (10));
    spectrumView.setBounds (plotBounds.reduced (1));

    // The strip overlays the plot's lowest pixels, the free band under the frequency labels;
    // tall enough for its text, which a thinner strip would cut.
    if (plotBounds.getWidth() > 0 && plotBounds.getHeight() > 0)
        progressBar.setBounds (plotBounds.getX() + 1, plotBounds.getBottom() - 13,
                               juce::jmax (0, plotBounds.getWidth() - 2), 12);

    knobStrip.setBounds (knobStripBounds);
    referenceControl.setBounds (330, 6, 460, 38); // in the header, between the name and the version

    // Over the reduction box the card paints.
    reductionReadout.setBounds (spectrumCardBounds.withTrimmedTop (spectrumCardBounds.getHeight() - 24)
                                    .removeFromRight (150)
                                    .withTrimmedTop (4));
}

void VelmoraEditor::paint (juce::Graphics& g)
{
    // Only a host's odd window size leaves a sliver beside the scaled layout; the row or column
    // it covers in part gets the background beneath too.
    const auto area = layout.getLocalBounds().toFloat().transformedBy (layout.getTransform());
    const auto covered = juce::Rectangle<int>::leftTopRightBottom (
        (int) std::ceil (area.getX()), (int) std::ceil (area.getY()), (int) std::floor (area.getRight()),
        (int) std::floor (area.getBottom()));
    if (! covered.contains (getLocalBounds()))
    {
        g.excludeClipRegion (covered);
        g.fillAll (Palette::BG);
    }
}

void VelmoraEditor::paintLayout (juce::Graphics& g)
{
    // The header and the knob strip paint over their own areas; the background goes between,
    // reaching two units under each so no seam shows at a scale that splits a pixel there.
    constexpr int headerBottom = 48;
    g.setColour (Palette::BG);
    g.fillRect (0, headerBottom - 2, layoutWidth, knobStripBounds.getY() + 2 - (headerBottom - 2));

    paintHeader (g);

    if (spectrumCardBounds.getWidth() > 0 && spectrumCardBounds.getHeight() > 0)
        paintSpectrumCard (g);
}

VelmoraEditor::KnobStrip::KnobStrip (VelmoraEditor& e) : owner (e)
{
    setOpaque (true);
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void VelmoraEditor::KnobStrip::paint (juce::Graphics& g)
{
    // Drawn in the layout's units, as the rest of the editor. At the menu's sizes the strip
    // starts on a whole pixel, so the image holds exactly what drawing in place would.
    g.addTransform (juce::AffineTransform::translation ((float) -getX(), (float) -getY()));
    if (getWidth() > 0 && getHeight() > 0)
        owner.paintKnobStrip (g);
}

void VelmoraEditor::paintHeader (juce::Graphics& g)
{
    const int w = layoutWidth;
    const auto fw = (float) w;

    juce::ColourGradient accent (Palette::BG, 0.0f, 0.0f, Palette::BG, fw, 0.0f, false);
    accent.addColour (0.25, Palette::ACCENT);
    accent.addColour (0.5, Palette::ACCENT_LIGHT);
    accent.addColour (0.75, Palette::ACCENT);
    g.setGradientFill (accent);
    g.fillRect (0, 0, w, 2);

    g.setColour (Palette::HEADER);
    g.fillRect (0, 2, w, 46);
    g.setColour (Palette::BORDER);
    g.drawHorizontalLine (48, 0.0f, fw);

    g.setFont (compat::boldFont (15.0f));
    g.setColour (Palette::TEXT_BRIGHT);
    drawText (g, "VELMORA", { 22, 2, 92, 46 }, juce::Justification::centredLeft);
    g.setColour (Palette::TITLE_SHADOW);
    drawText (g, "TESSALY", { 110, 3, 240, 46 }, juce::Justification::centredLeft);
    g.setColour (Palette::ACCENT);
    drawText (g, "TESSALY", { 110, 2, 240, 46 }, juce::Justification::centredLeft);

    g.setColour (Palette::LABEL);
    g.setFont (compat::font (11.0f));
    drawText (g, "v1.0.1", { w - 80, 2, 64, 46 }, juce::Justification::centredRight);
}

void VelmoraEditor::paintSpectrumCard (juce::Graphics& g)
{
    auto card = spectrumCardBounds;
    const auto cx = (float) (card.getX() + card.getWidth() / 2);
    const auto glowTop = (float) card.getY() + 0.45f * (float) card.getHeight();
    g.setGradientFill (juce::ColourGradient (Palette::CARD_GLOW, cx, (float) card.getBottom(), Palette::CARD_GLOW_END,
                                             cx, glowTop, false));
    // Above its top the glow is fully transparent: only the rows below it change anything.
    g.fillRect (card.withTop (juce::jmax (card.getY(), (int) std::floor (glowTop) - 1)));

    const auto& result = analysisPanel.result;

    auto header = card.removeFromTop (24);
    g.setColour (Palette::LABEL);
    g.setFont (compat::font (10.0f));
    drawText (g, "SPECTRUM   20 Hz - 1 kHz", { header.getX(), header.getY(), 240, header.getHeight() },
              juce::Justification::centredLeft);

    auto chips = header.removeFromRight (288);
    drawBandChip (g, chips.removeFromLeft (96), "Sub", result.subDb, true);
    drawBandChip (g, chips.removeFromLeft (96), "Mud", result.mudDb, false);
    drawBandChip (g, chips.removeFromLeft (96), "Ref", result.midRefDb, false);

    if (plotBounds.getWidth() > 0 && plotBounds.getHeight() > 0)
    {
        g.setColour (Palette::BORDER);
        g.drawRoundedRectangle (plotBounds.toFloat().reduced (0.5f), 5.0f, 1.0f);
    }

    auto footer = card.removeFromBottom (24);
    drawReductionBox (g, footer, appliedCorrection);
    if (const auto cut = suggestedCut())
        drawSuggestedCut (g, footer, *cut);
}

void VelmoraEditor::paintKnobStrip (juce::Graphics& g)
{
    const auto s = knobStripBounds;
    g.setGradientFill (juce::ColourGradient (Palette::BG, (float) s.getX(), (float) s.getY(), Palette::PANEL,
                                             (float) s.getX(), (float) s.getBottom(), false));
    g.fillRect (s);

    g.setColour (Palette::BORDER);
    g.drawHorizontalLine (s.getY(), 0.0f, (float) layoutWidth);

    // Rules under each group of knobs, above its caption.
    if (knobCells[0].getWidth() > 0)
    {
        g.setColour (Palette::DIVIDER);
        const int y = s.getBottom() - 22;
        const auto line = [&g, y] (int left, int right)
        {
            if (right > left)
                g.drawHorizontalLine (y, (float) left, (float) right);
        };
        line (knobCells[0].getX(), knobCells[3].getRight());
        line (knobCells[4].getX(), knobCells[4].getRight());
    }

    g.setColour (Palette::LABEL);
    g.setFont (compat::font (9.0f));
    drawText (g, "TONE SHAPING",
              { knobCells[0].getX(), s.getBottom() - 18, knobCells[3].getRight() - knobCells[0].getX(), 14 },
              juce::Justification::centred);
    drawText (g, "OUTPUT", { knobCells[4].getX(), s.getBottom() - 18, knobCells[4].getWidth(), 14 },
              juce::Justification::centred);
}

//==============================================================================
void VelmoraEditor::timerCallback()
{
    showLatest();
}

bool VelmoraEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return referenceControl.isInterestedInFileDrag (files);
}

void VelmoraEditor::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    referenceControl.fileDragEnter (files, x, y);
}

void VelmoraEditor::fileDragExit (const juce::StringArray& files)
{
    referenceControl.fileDragExit (files);
}

void VelmoraEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    referenceControl.filesDropped (files, x, y);
}

void VelmoraEditor::showLatest()
{
    show (processorRef.getEngine().poll());
}

void VelmoraEditor::show (const EngineSnapshot& snapshot)
{
    const auto& r = snapshot.result;

    if (progressBar.state == AnalysisProgressBar::Running)
    {
        if (snapshot.analysisCount != shownAnalysisCount)
        {
            progressBar.finish();
        }
        else
        {
            progressBar.note = snapshot.capturedSamples < MeasurementEngine::minAnalysisSamples
                                 ? "Nothing captured yet: play audio to analyse"
                                 : juce::String();
            progressBar.setProgress (snapshot.captureProgress);
        }
    }
    shownAnalysisCount = snapshot.analysisCount;

    analysisPanel.result = r;
    appliedCorrection = snapshot.correction;
    // Held at the top; under the scale the meter itself says so.
    analysisPanel.subMeter.levelDb = juce::jmin (0.0f, r.subDb);
    analysisPanel.mudMeter.levelDb = juce::jmin (0.0f, r.mudDb);
    analysisPanel.midMeter.levelDb = juce::jmin (0.0f, r.midRefDb);

    if (r.valid)
    {
        analysisPanel.titleLabel.setText (r.title, juce::dontSendNotification);
        analysisPanel.summaryLabel.setText (r.summary + "     " + r.confidenceText);
        analysisPanel.titleLabel.setColour (juce::Label::textColourId, AnalysisPanel::diagnosisColour (r.diagnosis));

        // With no signal there is nothing suggested to show.
        const bool suggests = hasSuggestion (r);
        const auto percent = [suggests] (float v) { return suggests ? readable::percent (v) : juce::String ("--"); };
        analysisPanel.mudValueLabel.setText (percent (r.suggestedMud), juce::dontSendNotification);
        analysisPanel.tightValueLabel.setText (percent (r.suggestedTightness), juce::dontSendNotification);
        analysisPanel.focusValueLabel.setText (percent (r.suggestedFocus), juce::dontSendNotification);
        analysisPanel.mixValueLabel.setText (percent (r.suggestedMix), juce::dontSendNotification);

        analysisPanel.applyButton.setEnabled (suggests);
    }

    analysisPanel.repaint();

    analysisPanel.updateExplanationText (snapshot.explanation, snapshot.appliedChange);

    if (snapshot.spectraCount != shownSpectraCount)
    {
        shownSpectraCount = snapshot.spectraCount;
        spectrumView.before = snapshot.spectrumBefore;
        spectrumView.after = snapshot.spectrumAfter;
        spectrumView.hasData = true;
    }

    if (! spectrumCardBounds.isEmpty())
        layout.repaint (spectrumCardBounds);
}
