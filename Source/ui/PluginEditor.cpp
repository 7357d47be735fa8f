#include "ui/PluginEditor.h"

#include "Compat.h"

#include <cmath>

namespace
{
class VelmoraLookAndFeel : public juce::LookAndFeel_V4
{
public:
    VelmoraLookAndFeel()
    {
        setColour (juce::ResizableWindow::backgroundColourId, juce::Colour (0xff0c0c10));
        setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xffe0623a));
        setColour (juce::Slider::rotarySliderOutlineColourId, juce::Colour (0xff1e1e28));
        setColour (juce::Slider::thumbColourId, juce::Colour (0xffe0623a));
        setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
        setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff0e0e12));
        setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
        setColour (juce::Slider::textBoxHighlightColourId, juce::Colour (0x4ce0623a));
        setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0e12));
        setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
        setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x80e0623a));
        setColour (juce::TextEditor::textColourId, juce::Colour (0xffffffff));
        setColour (juce::TextEditor::highlightColourId, juce::Colour (0x4ce0623a));
        setColour (juce::Label::textColourId, juce::Colour (0xffaaaacc));
        setColour (juce::TextButton::buttonColourId, juce::Colour (0xff0c0c12));
        setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff993c1d));
        setColour (juce::TextButton::textColourOffId, juce::Colour (0xff888899));
        setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
        setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff0a0a0e));
        setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff1e1e26));
        setColour (juce::ComboBox::textColourId, juce::Colour (0xffddddee));
        setColour (juce::ComboBox::arrowColourId, juce::Colour (0xff555568));
        setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff0e0e12));
        setColour (juce::PopupMenu::textColourId, juce::Colour (0xffddddee));
        setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xff712b13));
        setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xfff5c4b3));
        setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff0a0a0e));
    }

    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override
    {
        const auto r = button.getLocalBounds().toFloat().reduced (0.5f);
        const bool toggled = button.getToggleState();
        auto c = button.findColour (toggled ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);

        if (shouldDrawButtonAsDown)
            c = c.brighter (0.2f);
        else if (shouldDrawButtonAsHighlighted)
            c = c.brighter (0.08f);

        g.setColour (c);
        g.fillRoundedRectangle (r, 4.0f);

        if (! toggled)
        {
            g.setColour (juce::Colour (0xff1e1e26));
            g.drawRoundedRectangle (r, 4.0f, 0.5f);
        }
    }

    // Colours come from the look and feel, not the box, so every selector looks alike.
    void drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&) override
    {
        const auto w = (float) width;
        const auto h = (float) height;

        g.setColour (findColour (juce::ComboBox::backgroundColourId));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f);

        g.setColour (findColour (juce::ComboBox::outlineColourId));
        g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, w - 1.0f), juce::jmax (0.0f, h - 1.0f), 12.0f, 0.5f);

        juce::Path arrow;
        arrow.startNewSubPath (w - 22.0f, h / 2.0f - 2.0f);
        arrow.lineTo (w - 18.0f, h / 2.0f + 2.0f);
        arrow.lineTo (w - 14.0f, h / 2.0f - 2.0f);
        g.setColour (findColour (juce::ComboBox::arrowColourId));
        g.strokePath (arrow, juce::PathStrokeType (1.0f));
    }

    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override
    {
        const bool enabled = slider.isEnabled();

        const float d = (float) juce::jmin (width, height) - 6.0f;
        const float radius = d / 2.0f;
        const float cx = (float) x + (float) width * 0.5f;
        const float cy = (float) y + (float) height * 0.5f;
        const float k = 0.7f * radius;
        const float a = 0.92f * radius;

        const auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

        // A too-small slider gives a negative radius: skip the ellipses, keep the strokes.
        if (k > 0.0f)
        {
            juce::ColourGradient body (juce::Colour (enabled ? 0xff454a52 : 0xb23a4048), cx - 0.25f * k, cy - 0.3f * k,
                                       juce::Colour (enabled ? 0xff0e0e12 : 0xb20e1014), cx, cy + 1.05f * k, true);
            body.addColour (0.55, juce::Colour (enabled ? 0xff25282e : 0xb21f2228));
            g.setGradientFill (body);
            g.fillEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k);

            g.setColour (juce::Colour (0xff0a0c10));
            g.drawEllipse (cx - k, cy - k, 2.0f * k, 2.0f * k, 1.5f);

            const float inner = 0.8f * k;
            g.setColour (juce::Colour (enabled ? 0x8c3a4048 : 0x403a4048));
            g.drawEllipse (cx - inner, cy - inner, 2.0f * inner, 2.0f * inner, 0.7f);
        }

        juce::Path track;
        track.addCentredArc (cx, cy, a, a, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
        g.setColour (juce::Colour (0xff2a2e35).withAlpha (enabled ? 1.0f : 0.5f));
        g.strokePath (track, juce::PathStrokeType (juce::jmax (0.045f * d, 2.5f), juce::PathStrokeType::curved,
                                                   juce::PathStrokeType::rounded));

        const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
        juce::Path valueArc;
        valueArc.addCentredArc (cx, cy, a, a, 0.0f, rotaryStartAngle, angle, true);
        g.setColour (enabled ? fill : juce::Colour (0xff5a6068));
        g.strokePath (valueArc, juce::PathStrokeType (juce::jmax (0.075f * d, 4.0f), juce::PathStrokeType::curved,
                                                      juce::PathStrokeType::rounded));

        const float t = angle - juce::MathConstants<float>::halfPi;
        const juce::Line<float> pointer (cx + 0.42f * k * std::cos (t), cy + 0.42f * k * std::sin (t),
                                         cx + 0.92f * k * std::cos (t), cy + 0.92f * k * std::sin (t));
        g.setColour (juce::Colour (enabled ? 0xffe0e3e8 : 0xff5a6068));
        g.drawLine (pointer, juce::jmax (0.055f * d, 2.5f));
    }

    // The text box, and its editor while a value is typed, take the slider's own text colour.
    juce::Label* createSliderTextBox (juce::Slider& slider) override
    {
        auto* l = juce::LookAndFeel_V4::createSliderTextBox (slider);
        l->setColour (juce::Label::backgroundColourId, juce::Colour (0xff0e0e12));
        l->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
        l->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff0e0e12));
        l->setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
        l->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x80e0623a));

        const auto tc = slider.findColour (juce::Slider::textBoxTextColourId);
        l->setColour (juce::Label::textColourId, tc);
        l->setColour (juce::TextEditor::textColourId, tc);
        return l;
    }
};

// One instance for the life of the loaded plug-in; every editor only points to it. It is
// built on first use rather than during static initialisation, because its constructor
// reads JUCE's colour constants, which live in other translation units whose globals may
// not be initialised yet when the library is loaded.
VelmoraLookAndFeel& g_laf()
{
    static VelmoraLookAndFeel instance;
    return instance;
}

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Justification j)
{
    g.drawText (text, r.toFloat(), j, true);
}

void drawBandChip (juce::Graphics& g, juce::Rectangle<int> r, const char* name, float valueDb, bool highlight)
{
    g.setColour (juce::Colour (0xff555568));
    g.setFont (Velmora::compat::font (9.0f));
    drawText (g, name != nullptr ? juce::String (name) : juce::String(), r.removeFromLeft (30),
              juce::Justification::centredLeft);

    g.setColour (juce::Colour (highlight ? 0xfff0997b : 0xffaaaacc));
    g.setFont (Velmora::compat::font (11.0f));
    drawText (g, juce::String (valueDb, 1) + " dB", r, juce::Justification::centredLeft);
}
} // namespace

//==============================================================================
AnalysisProgressBar::~AnalysisProgressBar()
{
    stopTimer();
}

void AnalysisProgressBar::start()
{
    state = Running;
    progress = 0.0f;
    holdTicks = 0;
    startTimer (33);
    repaint();
}

void AnalysisProgressBar::setProgress (float p)
{
    progress = p;
    repaint();
}

void AnalysisProgressBar::finish()
{
    state = Finished;
    progress = 1.0f;
    holdTicks = 24;
    repaint();
}

juce::String AnalysisProgressBar::percentText (float p)
{
    return juce::String (juce::roundToInt (p * 100.0f)) + "%";
}

void AnalysisProgressBar::resized() {}

void AnalysisProgressBar::timerCallback()
{
    if (state != Finished)
        return;

    if (holdTicks-- <= 1)
    {
        state = Idle;
        progress = 0.0f;
        stopTimer();
    }

    repaint();
}

void AnalysisProgressBar::paint (juce::Graphics& g)
{
    const auto r = getLocalBounds().toFloat().reduced (2.0f);

    g.setColour (juce::Colour (0xff0a0a0e));
    g.fillRoundedRectangle (r, 4.0f);
    g.setColour (juce::Colour (0xff1e1e26));
    g.drawRoundedRectangle (r, 4.0f, 0.5f);

    if (state == Running)
    {
        const float h = progress * r.getHeight();
        g.setColour (juce::Colour (0xff993c1d));
        g.fillRoundedRectangle (2.0f, 2.0f + r.getHeight() - h, r.getWidth(), h, 3.0f);
        g.setColour (juce::Colour (0xffd85a30));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);
        g.setColour (juce::Colour (0xfff0997b));
        g.setFont (Velmora::compat::font (10.0f));
        g.drawText (percentText (progress), r, juce::Justification::centred, true);
    }
    else if (state == Finished)
    {
        g.setColour (juce::Colour (0xff1a100a));
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colour (0xffd85a30));
        g.drawRoundedRectangle (r, 4.0f, 1.5f);
        g.setColour (juce::Colour (0xfff0997b));
        g.setFont (Velmora::compat::font (10.0f));
        g.drawText ("Done", r, juce::Justification::centred, true);
    }
    else
    {
        g.setColour (juce::Colour (0xff444450));
        g.setFont (Velmora::compat::font (9.5f));
        g.drawText ("Ready", r, juce::Justification::centred, true);
    }
}

//==============================================================================
VelmoraEditor::VelmoraEditor (VelmoraProcessor& p)
    : AudioProcessorEditor (p), processorRef (p)
{
    processorRef.setSpectrumListening (true);
    setLookAndFeel (&g_laf());
    setSize (880, 560);

    setupKnob (mudKnob, "Mud");
    setupKnob (tightnessKnob, "Tightness");
    setupKnob (focusKnob, "Focus");
    setupKnob (mixKnob, "Mix");
    setupKnob (outputKnob, "Output");

    outputKnob.slider.setColour (juce::Slider::rotarySliderFillColourId, juce::Colour (0xff4a7aaa));
    outputKnob.slider.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xff4a7aaa));

    using Attachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    auto& apvts = processorRef.getParameterState();
    mudAttachment = std::make_unique<Attachment> (apvts, ParameterID::mud.getParamID(), mudKnob.slider);
    tightnessAttachment = std::make_unique<Attachment> (apvts, ParameterID::tightness.getParamID(), tightnessKnob.slider);
    focusAttachment = std::make_unique<Attachment> (apvts, ParameterID::focus.getParamID(), focusKnob.slider);
    mixAttachment = std::make_unique<Attachment> (apvts, ParameterID::mix.getParamID(), mixKnob.slider);
    outputGainAttachment = std::make_unique<Attachment> (apvts, ParameterID::outputGain.getParamID(), outputKnob.slider);

    // The capture runs all the time in the audio path; Analyse only starts the progress display.
    analysisPanel.onAnalyse = [this] { progressBar.start(); };
    analysisPanel.onApply = [this] { processorRef.getAnalysis().applySuggestion(); };
    analysisPanel.onTargetModeChanged = [this] (Velmora::TargetMode mode) { processorRef.getAnalysis().setTargetMode (mode); };

    // Shows the saved target without echoing it back through onChange.
    analysisPanel.modeSelector.setSelectedId ((int) processorRef.getAnalysis().getTargetMode() + 1, juce::dontSendNotification);

    addAndMakeVisible (analysisPanel);
    addAndMakeVisible (spectrumView);
    addAndMakeVisible (progressBar);

    startTimer (33);
}

VelmoraEditor::~VelmoraEditor()
{
    processorRef.setSpectrumListening (false);
    stopTimer();
    setLookAndFeel (nullptr);
}

void VelmoraEditor::setupKnob (LabelledKnob& knob, const juce::String& name)
{
    auto& s = knob.slider;
    s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
    s.setColour (juce::Slider::textBoxBackgroundColourId, juce::Colour (0xff0e0e12));
    s.setColour (juce::Slider::textBoxOutlineColourId, juce::Colour (0x00000000));
    s.setColour (juce::Slider::textBoxTextColourId, juce::Colour (0xffffffff));
    addAndMakeVisible (s);

    auto& l = knob.label;
    l.setText (name.toUpperCase(), juce::dontSendNotification);
    l.setFont (Velmora::compat::font (11.0f));
    l.setColour (juce::Label::textColourId, juce::Colour (0xff888899));
    l.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (l);
}

void VelmoraEditor::resized()
{
    auto area = getLocalBounds();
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

    // The strip overlays the lowest pixels of the plot.
    if (plotBounds.getWidth() > 0 && plotBounds.getHeight() > 0)
        progressBar.setBounds (plotBounds.getX() + 1, plotBounds.getBottom() - 6,
                               juce::jmax (0, plotBounds.getWidth() - 2), 6);
}

void VelmoraEditor::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto fw = (float) w;

    g.fillAll (juce::Colour (0xff0c0c10));

    juce::ColourGradient accent (juce::Colour (0xff0c0c10), 0.0f, 0.0f, juce::Colour (0xff0c0c10), fw, 0.0f, false);
    accent.addColour (0.25, juce::Colour (0xffe0623a));
    accent.addColour (0.5, juce::Colour (0xfff0997b));
    accent.addColour (0.75, juce::Colour (0xffe0623a));
    g.setGradientFill (accent);
    g.fillRect (0, 0, w, 2);

    g.setColour (juce::Colour (0xff0f0f14));
    g.fillRect (0, 2, w, 46);
    g.setColour (juce::Colour (0xff1e1e26));
    g.drawHorizontalLine (48, 0.0f, fw);

    const auto titleFont = Velmora::compat::boldFont (15.0f);
    g.setFont (titleFont);
    g.setColour (juce::Colour (0xffffffff));
    drawText (g, "VELMORA", { 22, 2, 92, 46 }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0x59e0623a));
    drawText (g, "TESSALY", { 110, 3, 240, 46 }, juce::Justification::centredLeft);
    g.setColour (juce::Colour (0xffe0623a));
    drawText (g, "TESSALY", { 110, 2, 240, 46 }, juce::Justification::centredLeft);

    g.setColour (juce::Colour (0xff555568));
    g.setFont (Velmora::compat::font (11.0f));
    drawText (g, "v1.0.1", { w - 80, 2, 64, 46 }, juce::Justification::centredRight);

    if (spectrumCardBounds.getWidth() > 0 && spectrumCardBounds.getHeight() > 0)
    {
        auto card = spectrumCardBounds;
        const auto cx = (float) (card.getX() + card.getWidth() / 2);
        g.setGradientFill (juce::ColourGradient (juce::Colour (0x0fe0623a), cx, (float) card.getBottom(),
                                                 juce::Colour (0x00e0623a), cx,
                                                 (float) card.getY() + 0.45f * (float) card.getHeight(), false));
        g.fillRect (card);

        const auto result = processorRef.getAnalysis().getResult();

        auto header = card.removeFromTop (24);
        g.setColour (juce::Colour (0xff555568));
        g.setFont (Velmora::compat::font (10.0f));
        drawText (g, "SPECTRUM   20 Hz - 400 Hz", { header.getX(), header.getY(), 240, header.getHeight() },
                  juce::Justification::centredLeft);

        auto chips = header.removeFromRight (288);
        drawBandChip (g, chips.removeFromLeft (96), "Sub", result.subDb, true);
        drawBandChip (g, chips.removeFromLeft (96), "Mud", result.mudDb, false);
        drawBandChip (g, chips.removeFromLeft (96), "Ref", result.midRefDb, false);

        if (plotBounds.getWidth() > 0 && plotBounds.getHeight() > 0)
        {
            g.setColour (juce::Colour (0xff1e1e26));
            g.drawRoundedRectangle (plotBounds.toFloat().reduced (0.5f), 5.0f, 1.0f);
        }

        auto footer = card.removeFromBottom (24);
        const auto box = footer.removeFromRight (150).withTrimmedTop (4);
        g.setColour (juce::Colour (0xff0c0c12));
        g.fillRoundedRectangle (box.toFloat(), 4.0f);
        g.setColour (juce::Colour (0x80e0623a));
        g.drawRoundedRectangle (box.toFloat().reduced (0.5f), 4.0f, 1.0f);

        auto inner = box.reduced (10, 0);
        g.setColour (juce::Colour (0xff555568));
        g.setFont (Velmora::compat::font (9.0f));
        drawText (g, "REDUCTION", inner.removeFromLeft (70), juce::Justification::centredLeft);
        g.setColour (juce::Colour (0xfff0997b));
        g.setFont (Velmora::compat::boldFont (13.0f));
        drawText (g, juce::String (result.resonanceGainDb, 1) + " dB", inner, juce::Justification::centredRight);
    }

    if (knobStripBounds.getWidth() > 0 && knobStripBounds.getHeight() > 0)
    {
        const auto s = knobStripBounds;
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0c0c10), (float) s.getX(), (float) s.getY(),
                                                 juce::Colour (0xff0e0e12), (float) s.getX(), (float) s.getBottom(),
                                                 false));
        g.fillRect (s);

        g.setColour (juce::Colour (0xff1e1e26));
        g.drawHorizontalLine (s.getY(), 0.0f, fw);

        if (knobCells[0].getWidth() > 0)
        {
            g.setColour (juce::Colour (0xff141420));
            const int y = s.getBottom() - 22;
            const auto line = [&g, y] (int left, int right)
            {
                if (right > left)
                    g.drawHorizontalLine (y, (float) left, (float) right);
            };
            line (knobCells[0].getX(), knobCells[3].getRight());
            line (knobCells[4].getX(), knobCells[4].getRight());
        }

        g.setColour (juce::Colour (0xff555568));
        g.setFont (Velmora::compat::font (9.0f));
        drawText (g, "TONE SHAPING",
                  { knobCells[0].getX(), s.getBottom() - 18, knobCells[3].getRight() - knobCells[0].getX(), 14 },
                  juce::Justification::centred);
        drawText (g, "OUTPUT", { knobCells[4].getX(), s.getBottom() - 18, knobCells[4].getWidth(), 14 },
                  juce::Justification::centred);
    }
}

//==============================================================================
void VelmoraEditor::timerCallback()
{
    auto& analysis = processorRef.getAnalysis();
    if (progressBar.state == AnalysisProgressBar::Running)
        progressBar.setProgress (analysis.captureProgress());

    if (analysis.analyseIfReady())
    {
        if (progressBar.state == AnalysisProgressBar::Running)
            progressBar.finish();
    }

    showLatest();
}

void VelmoraEditor::showLatest()
{
    auto& analysis = processorRef.getAnalysis();
    const auto r = analysis.getResult();

    analysisPanel.result = r;
    analysisPanel.subMeter.levelDb = juce::jlimit (-60.0f, 0.0f, r.subDb);
    analysisPanel.mudMeter.levelDb = juce::jlimit (-60.0f, 0.0f, r.mudDb);
    analysisPanel.midMeter.levelDb = juce::jlimit (-60.0f, 0.0f, r.midRefDb);

    if (r.valid)
    {
        analysisPanel.titleLabel.setText (r.title, juce::dontSendNotification);
        analysisPanel.summaryLabel.setText (r.summary + "     " + r.confidenceText);
        analysisPanel.titleLabel.setColour (juce::Label::textColourId, Velmora::AnalysisPanel::diagnosisColour (r.diagnosis));

        const auto percent = [] (float v) { return juce::String ((double) v) + " %"; };
        analysisPanel.mudValueLabel.setText (percent (r.suggestedMud), juce::dontSendNotification);
        analysisPanel.tightValueLabel.setText (percent (r.suggestedTightness), juce::dontSendNotification);
        analysisPanel.focusValueLabel.setText (percent (r.suggestedFocus), juce::dontSendNotification);
        analysisPanel.mixValueLabel.setText (percent (r.suggestedMix), juce::dontSendNotification);

        analysisPanel.applyButton.setEnabled (true);
    }

    analysisPanel.repaint();

    analysisPanel.updateExplanationText (analysis.getExplanation(), analysis.getAppliedChange());

    // Before and after must come from the same tick, or the two curves would not match.
    Velmora::SpectrumAnalyzer::Spectrum before, after;
    if (processorRef.takeSpectra (before, after))
    {
        std::copy (before.begin(), before.end(), spectrumView.before.begin());
        std::copy (after.begin(), after.end(), spectrumView.after.begin());
        spectrumView.hasData = true;
    }

    if (! spectrumCardBounds.isEmpty())
        repaint (spectrumCardBounds);
}
