#include "ui/components/AnalysisPanel.h"

namespace Velmora
{
//==============================================================================
ScrollingLabel::ScrollingLabel()
{
    startTimer (16);
}

ScrollingLabel::~ScrollingLabel() = default;

void ScrollingLabel::setText (const juce::String& newText)
{
    if (newText == text)
        return;

    text = newText;
    scrollOffset = 0.0f;
    pauseTicks = pauseTicksPerPass;
    repaint();
}

float ScrollingLabel::textWidth() const
{
    // Measured on every tick and paint; keep the last layout while neither text nor
    // font changed so an idle label does no glyph layout at 60 Hz.
    if (text != measuredText || font != measuredFont)
    {
        juce::GlyphArrangement glyphs;
        glyphs.addCurtailedLineOfText (font, text, 0.0f, 0.0f, 1.0e10f, false);
        measuredWidth = glyphs.getBoundingBox (0, -1, true).getWidth();
        measuredText = text;
        measuredFont = font;
    }
    return measuredWidth;
}

void ScrollingLabel::timerCallback()
{
    const float tw = textWidth();
    if ((float) getWidth() >= tw)
        return;

    if (pauseTicks > 0)
    {
        --pauseTicks;
        return;
    }

    scrollOffset += pixelsPerTick;
    if (scrollOffset > tw + gapAfterText)
    {
        scrollOffset = 0.0f;
        pauseTicks = pauseTicksPerPass;
    }
    repaint();
}

void ScrollingLabel::paint (juce::Graphics& g)
{
    const float tw = textWidth();
    g.setFont (font);
    g.setColour (colour);

    if ((float) (getWidth() - 2) >= tw)
    {
        g.drawText (text, juce::Rectangle<float> (2.0f, 0.0f, (float) (getWidth() - 2), (float) getHeight()),
                    juce::Justification::centredLeft, false);
        return;
    }

    g.reduceClipRegion (2, 0, juce::jmax (0, getWidth() - 2), getHeight());
    g.drawSingleLineText (text, 2 - juce::roundToInt (scrollOffset),
                          getHeight() / 2 + juce::roundToInt (font.getAscent() * 0.5f),
                          juce::Justification::left);
}

//==============================================================================
AnalysisPanel::ResultBanner::ResultBanner()
{
    setInterceptsMouseClicks (false, false);
}

AnalysisPanel::ResultBanner::~ResultBanner() = default;

void AnalysisPanel::ResultBanner::show (const juce::String& message)
{
    text = message;
    shownAtMs = clock();
    setVisible (true);
    toFront (false);
    if (! isTimerRunning())
        startTimer (66);
    repaint();
}

float AnalysisPanel::ResultBanner::currentAlpha() const
{
    if (text.isEmpty())
        return 0.0f;

    const auto elapsed = clock() - shownAtMs;
    const float alpha = elapsed <= holdMs ? 1.0f : 1.0f - (float) (elapsed - holdMs) / (float) fadeMs;
    return juce::jlimit (0.0f, 1.0f, alpha);
}

void AnalysisPanel::ResultBanner::timerCallback()
{
    if (clock() - shownAtMs > holdMs + fadeMs)
    {
        text.clear();
        stopTimer();
        setVisible (false);
        return;
    }
    repaint();
}

void AnalysisPanel::ResultBanner::paint (juce::Graphics& g)
{
    const float alpha = currentAlpha();
    if (alpha <= 0.0f)
        return;

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    const auto accent = juce::Colour (0xffe0623a).withAlpha (alpha);

    g.setColour (juce::Colour (0xff060608).withAlpha (alpha));
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 4.0f);

    juce::Path bar;
    bar.addRoundedRectangle (0.0f, 0.0f, 3.0f, height, 1.5f, 1.5f, true, false, true, false);
    g.setColour (accent);
    g.fillPath (bar);

    g.setFont (compat::font (11.5f));
    g.drawFittedText (text, getLocalBounds().reduced (12, 4), juce::Justification::centredLeft, 2, 0.9f);
}

//==============================================================================
AnalysisPanel::AnalysisPanel()
{
    styleLabel (modeLabel, 11.0f, juce::Colour (0xff555568));
    modeLabel.setText ("Mode:", juce::dontSendNotification);
    addAndMakeVisible (modeLabel);

    modeSelector.addItem ("Mix Bus", 1);
    modeSelector.addItem ("Bass", 2);
    modeSelector.addItem ("Kick", 3);
    modeSelector.addItem ("Drums", 4);
    modeSelector.setSelectedId (1, juce::dontSendNotification);
    modeSelector.onChange = [this]
    {
        // Item ids are the target value plus one; "nothing selected" is not a target.
        const int id = modeSelector.getSelectedId();
        if (id >= 1 && id <= 4 && onTargetModeChanged)
            onTargetModeChanged (static_cast<TargetMode> (id - 1));
    };
    addAndMakeVisible (modeSelector);

    addAndMakeVisible (subMeter);
    addAndMakeVisible (mudMeter);
    addAndMakeVisible (midMeter);

    styleLabel (titleLabel, 13.0f, juce::Colour (0xffe0623a));
    titleLabel.setText ("--", juce::dontSendNotification);
    addAndMakeVisible (titleLabel);

    summaryLabel.font = compat::font (12.0f);
    summaryLabel.colour = juce::Colour (0xffaaaacc);
    addAndMakeVisible (summaryLabel);

    explanationBox.setMultiLine (true, true);
    explanationBox.setReadOnly (true);
    explanationBox.setScrollbarsShown (true);
    explanationBox.setCaretVisible (false);
    explanationBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff060608));
    explanationBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xffccccdd));
    explanationBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff141420));
    explanationBox.setFont (compat::font (12.0f));
    explanationBox.setText ("Press Analyse to generate explanation.", false);
    addAndMakeVisible (explanationBox);

    addChildComponent (resultBanner);

    for (auto* label : { &mudValueLabel, &tightValueLabel, &focusValueLabel, &mixValueLabel })
    {
        styleLabel (*label, 14.0f, juce::Colour (0xffe0623a));
        label->setFont (compat::boldFont (14.0f));
        label->setJustificationType (juce::Justification::centredRight);
        label->setText ("--", juce::dontSendNotification);
        addAndMakeVisible (*label);
    }

    analyseButton.onClick = [this]
    {
        if (onAnalyse)
            onAnalyse();
    };

    applyButton.onClick = [this]
    {
        // Set first: the apply action may store the same text as last time, and the
        // banner must still show it again.
        applyPressed = true;
        if (onApply)
            onApply();
    };

    applyButton.setEnabled (false);
    applyButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff712b13));
    applyButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff712b13));
    applyButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xfff5c4b3));
    applyButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff5c4b3));

    addAndMakeVisible (analyseButton);
    addAndMakeVisible (applyButton);

    startTimer (66);
}

AnalysisPanel::~AnalysisPanel() = default;

void AnalysisPanel::styleLabel (juce::Label& label, float height, juce::Colour colour)
{
    label.setFont (compat::font (height));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
}

juce::Colour AnalysisPanel::diagnosisColour (Diagnosis diagnosis) noexcept
{
    switch (static_cast<int> (diagnosis))
    {
        case 1: return juce::Colour (0xff44dd88);
        case 2: return juce::Colour (0xffffcc44);
        case 3: return juce::Colour (0xffe0623a);
        case 4: return juce::Colour (0xffff4444);
        case 5: return juce::Colour (0xff88aaff);
        default: return juce::Colour (0xff888899);
    }
}

void AnalysisPanel::timerCallback()
{
    repaint();
}

void AnalysisPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    area.removeFromTop (6);
    const int half = area.getWidth() / 2;

    auto buttonRow = area.removeFromBottom (32);
    analyseButton.setBounds (buttonRow.removeFromLeft (half).reduced (2, 0));
    applyButton.setBounds (buttonRow.reduced (2, 0));
    area.removeFromBottom (4);

    auto modeRow = area.removeFromTop (26);
    modeLabel.setBounds (modeRow.removeFromLeft (40));
    modeSelector.setBounds (modeRow.reduced (0, 1));

    area.removeFromTop (4);
    subMeter.setBounds (area.removeFromTop (17));
    area.removeFromTop (3);
    mudMeter.setBounds (area.removeFromTop (17));
    area.removeFromTop (3);
    midMeter.setBounds (area.removeFromTop (17));

    area.removeFromTop (4);
    dividerY = area.getY();

    area.removeFromTop (6);
    titleBounds = area.removeFromTop (28);
    titleLabel.setBounds (titleBounds.withTrimmedLeft (8));

    area.removeFromTop (3);
    summaryLabel.setBounds (area.removeFromTop (17));

    const auto layoutChipRow = [&] (int first, juce::Label& leftValue, juce::Label& rightValue)
    {
        auto row = area.removeFromTop (36);
        chipBounds[(size_t) first] = row.removeFromLeft (half).reduced (2, 0);
        chipBounds[(size_t) first + 1] = row.reduced (2, 0);
        leftValue.setBounds (chipBounds[(size_t) first].reduced (4));
        rightValue.setBounds (chipBounds[(size_t) first + 1].reduced (4));
    };

    area.removeFromTop (5);
    layoutChipRow (0, mudValueLabel, tightValueLabel);
    area.removeFromTop (4);
    layoutChipRow (2, focusValueLabel, mixValueLabel);

    area.removeFromTop (5);
    explanationBox.setBounds (area);
    resultBanner.setBounds (area.removeFromBottom (juce::jmin (34, area.getHeight())));
    resultBanner.toFront (false);
}

void AnalysisPanel::paint (juce::Graphics& g)
{
    static const char* const kChipNames[] = { "MUD", "TIGHT", "FOCUS", "MIX" };

    const auto width = getWidth();
    const auto height = getHeight();

    g.setColour (juce::Colour (0xff0e0e12));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (juce::Colour (0xff1e1e26));
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 0.5f);

    g.setColour (juce::Colour (0x99e0623a));
    g.fillRect (0, 2, width, 2);
    g.setColour (juce::Colour (0xa6e0623a));
    g.fillRect (0, dividerY, width, 2);

    if (! result.valid)
        return;

    const auto c = diagnosisColour (result.diagnosis);
    const auto title = titleBounds.toFloat();
    const float midY = title.getY() + title.getHeight() * 0.5f;

    g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) 0x29), title.getX(), midY,
                                             c.withAlpha ((juce::uint8) 0), title.getRight(), midY, false));
    g.fillRoundedRectangle (title, 4.0f);

    juce::Path bar;
    bar.addRoundedRectangle (title.getX(), title.getY(), 3.0f, title.getHeight(), 1.5f, 1.5f, true, false, true, false);
    g.setColour (c);
    g.fillPath (bar);

    g.setFont (compat::font (11.0f));
    for (size_t i = 0; i < chipBounds.size(); ++i)
    {
        const auto r = chipBounds[i];
        g.setColour (juce::Colour (0xff0c0c12));
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
        g.setColour (juce::Colour (0xff1e1e26));
        g.drawRoundedRectangle (r.toFloat().reduced (0.5f), 4.0f, 0.5f);

        // The caption takes the left part; the value label covers the right.
        const int captionWidth = juce::jmax (0, juce::jmax (0, r.getWidth() - 20) - r.getWidth() / 2);
        g.setColour (juce::Colour (0xff888899));
        g.drawText (kChipNames[i],
                    juce::Rectangle<float> ((float) r.getX() + 10.0f, (float) r.getY(), (float) captionWidth, (float) r.getHeight()),
                    juce::Justification::centredLeft, true);
    }
}

void AnalysisPanel::updateExplanationText (const juce::String& explanation, const AppliedChange& applied)
{
    if (explanation != explanationBox.getText())
    {
        explanationBox.setText (explanation, false);
        explanationBox.setCaretPosition (0);
    }

    if (applied.kind == AppliedChange::Kind::None)
    {
        // The banner keeps running out on its own.
        lastAppliedText.clear();
        applyPressed = false;
        return;
    }

    if (applied.text == lastAppliedText && ! applyPressed)
        return;

    applyPressed = false;
    lastAppliedText = applied.text;
    resultBanner.show (applied.kind == AppliedChange::Kind::AlreadySuggested
                           ? juce::String ("Already at the suggested settings - nothing to change.")
                           : applied.text);
}
} // namespace Velmora
