/*
 * Turns each engine snapshot into band meter levels, a diagnosis title, a summary line, four
 * suggested percentages and an explanation, and sends button and selector actions out through
 * onAnalyse, onApply and onTargetModeChanged. Each callback is called only if it has been set. The
 * constructor adds the children in z-order. resized() records the divider, title and chip
 * rectangles that paint() later draws under the labels. show() keeps a copy of the last result,
 * and paint() uses its valid flag and diagnosis to choose the title's colour wash. applyPressed
 * and lastAppliedText link an Apply click to the moment updateExplanationText() shows the banner
 * again.
 */
#include "ui/components/AnalysisPanel.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/SuggestionStyle.h"
#include "wording/Readable.h"

namespace Velmora
{
AnalysisPanel::AnalysisPanel (ResultBanner::Clock bannerClock) : resultBanner (std::move (bannerClock))
{
    setComponentID ("analysis");
    setTitle ("Analysis");
    setDescription ("The diagnosis of the low end, its suggested settings and why");

    // The order is the children's z-order: the banner must come after the box it covers.
    setupTargetSelector();
    setupResultDisplays();
    setupButtons();
}

// The hidden caption leaves the selector's own title as the only name a screen reader hears. Item
// ids 1 to 4 stand for target values 0 to 3.
void AnalysisPanel::setupTargetSelector()
{
    styleLabel (modeLabel, 11.0f, Palette::LABEL);
    modeLabel.setText ("Target:", juce::dontSendNotification);
    modeLabel.setAccessible (false); // the selector carries the name
    modeLabel.setComponentID ("target.label");
    addAndMakeVisible (modeLabel);

    modeSelector.addItem ("Mix Bus", 1);
    modeSelector.addItem ("Bass", 2);
    modeSelector.addItem ("Kick", 3);
    modeSelector.addItem ("Drums", 4);
    // Selecting without notification keeps onChange silent during construction, so
    // onTargetModeChanged is not called before the owner has had a chance to set it.
    modeSelector.setSelectedId (1, juce::dontSendNotification);
    modeSelector.setComponentID ("target");
    modeSelector.setTitle ("Target");
    modeSelector.setDescription ("What the suggestions are made for: a mix bus, bass, kick or drums");
    modeSelector.onChange = [this]
    {
        // Item ids are the target value plus one; "nothing selected" is not a target.
        const int id = modeSelector.getSelectedId();
        // getSelectedId() gives 0 when nothing is selected, and the range test filters that out.
        // For example, choosing "Drums" gives id 4, which is reported as TargetMode 3.
        if (id >= 1 && id <= 4 && onTargetModeChanged)
            onTargetModeChanged (static_cast<TargetMode> (id - 1));
    };
    addAndMakeVisible (modeSelector);
}

void AnalysisPanel::setupResultDisplays()
{
    // Each entry holds a reference to a member meter, so the loop below sets up the members
    // themselves.
    const struct
    {
        LowEndMeter& meter;
        const char* id;
        const char* title;
        const char* description;
    } meters[] = {
        { subMeter, "level.sub", "Sub level", "Level of the sub band, 30 to 120 Hz, in the last analysis" },
        { mudMeter, "level.mud", "Mud level", "Level of the low-mid band, 150 to 350 Hz, in the last analysis" },
        { midMeter, "level.midRef", "Mid reference level",
          "Level of the reference band, 400 to 800 Hz, in the last analysis" },
    };
    for (const auto& m : meters)
    {
        m.meter.setComponentID (m.id);
        m.meter.setTitle (m.title);
        m.meter.setDescription (m.description);
        addAndMakeVisible (m.meter);
    }

    // The title starts dim with a waiting message. show() gives it the diagnosis text and colour
    // once a valid result arrives.
    styleLabel (titleLabel, 13.0f, Palette::TEXT_DIM);
    titleLabel.setText ("Waiting for audio", juce::dontSendNotification);
    titleLabel.setComponentID ("diagnosis");
    titleLabel.setTitle ("Diagnosis");
    titleLabel.setDescription ("What the last analysis found");
    addAndMakeVisible (titleLabel);

    summaryLabel.font = compat::font (12.0f);
    summaryLabel.colour = Palette::TEXT;
    summaryLabel.setComponentID ("summary");
    summaryLabel.setTitle ("Summary");
    summaryLabel.setDescription ("The suggested correction in one line, and how sure the analysis is");
    addAndMakeVisible (summaryLabel);

    // Read-only with no caret: updateExplanationText() is what writes the text, and a user only
    // scrolls it.
    explanationBox.setMultiLine (true, true);
    explanationBox.setReadOnly (true);
    explanationBox.setScrollbarsShown (true);
    explanationBox.setCaretVisible (false);
    explanationBox.setSelectAllWhenFocused (false); // tabbing in to read must not leave a selection
    explanationBox.setColour (juce::TextEditor::backgroundColourId, Palette::RECESS);
    explanationBox.setColour (juce::TextEditor::textColourId, Palette::TEXT_BODY);
    explanationBox.setColour (juce::TextEditor::outlineColourId, Palette::DIVIDER);
    explanationBox.setFont (compat::font (12.0f));
    explanationBox.setText ("Press Analyse to generate explanation.", false);
    explanationBox.setComponentID ("explanation");
    explanationBox.setTitle ("Explanation");
    explanationBox.setDescription ("Why the analysis suggests these settings");
    addAndMakeVisible (explanationBox);

    resultBanner.setComponentID ("appliedChange");
    resultBanner.setTitle ("Applied change");
    resultBanner.setDescription ("What Apply changed");
    // addChildComponent leaves the banner hidden until updateExplanationText() calls
    // resultBanner.show().
    addChildComponent (resultBanner);

    // This works like the meter table: references to the four value labels, with one shared
    // description given in the loop.
    const struct
    {
        accessible::NamedLabel& label;
        const char* id;
        const char* title;
    } suggestions[] = {
        { mudValueLabel, "suggested.mud", "Suggested mud" },
        { tightValueLabel, "suggested.tightness", "Suggested tightness" },
        { focusValueLabel, "suggested.focus", "Suggested focus" },
        { mixValueLabel, "suggested.mix", "Suggested mix" },
    };
    for (const auto& s : suggestions)
    {
        s.label.setComponentID (s.id);
        s.label.setTitle (s.title);
        s.label.setDescription ("The setting Apply would give the knob");
    }

    for (auto* label : { &mudValueLabel, &tightValueLabel, &focusValueLabel, &mixValueLabel })
    {
        // styleLabel sets a regular font first and the next line replaces it with bold at the same
        // height, so the two calls must stay in this order.
        styleLabel (*label, 14.0f, Palette::RESPONSE);
        label->setFont (compat::boldFont (14.0f));
        // Right-justified because paint() draws each chip's caption in the left part of the chip.
        // "--" marks that there is no suggestion yet.
        label->setJustificationType (juce::Justification::centredRight);
        label->setText ("--", juce::dontSendNotification);
        addAndMakeVisible (*label);
    }
}

void AnalysisPanel::setupButtons()
{
    analyseButton.setComponentID ("analyse");
    applyButton.setComponentID ("apply");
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

    analyseButton.setDescription ("Analyses what has been captured now and starts a fresh capture");
    applyButton.setDescription ("Sets mud, tightness, focus and mix to the suggestion and applies any resonance cut");

    analyseButton.setTooltip (analyseButton.getDescription());
    applyButton.setTooltip (applyButton.getDescription());
    // Apply starts disabled. show() enables it only when a valid result carries a suggestion.
    applyButton.setEnabled (false);
    applyButton.setColour (juce::TextButton::buttonColourId, Palette::ACTION);
    applyButton.setColour (juce::TextButton::buttonOnColourId, Palette::ACTION);
    applyButton.setColour (juce::TextButton::textColourOffId, Palette::ACTION_TEXT);
    applyButton.setColour (juce::TextButton::textColourOnId, Palette::ACTION_TEXT);

    addAndMakeVisible (analyseButton);
    addAndMakeVisible (applyButton);
}

AnalysisPanel::~AnalysisPanel() = default;

// A group role lets screen readers present the children under the panel's title "Analysis".
std::unique_ptr<juce::AccessibilityHandler> AnalysisPanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

// The justification is always left. Callers that want bold or another justification set it again
// after this call.
void AnalysisPanel::styleLabel (juce::Label& label, float height, juce::Colour colour)
{
    label.setFont (compat::font (height));
    label.setColour (juce::Label::textColourId, colour);
    label.setJustificationType (juce::Justification::centredLeft);
}

// The switch works on the diagnosis's integer value, so values 1 to 5 get their own colours and
// anything else, including 0, falls back to the dim text colour.
juce::Colour AnalysisPanel::diagnosisColour (Diagnosis diagnosis) noexcept
{
    switch (static_cast<int> (diagnosis))
    {
        case 1: return Palette::DIAGNOSIS_BALANCED;
        case 2: return Palette::DIAGNOSIS_MUD;
        case 3: return Palette::ACCENT;
        case 4: return Palette::DIAGNOSIS_MUD_AND_SUB;
        case 5: return Palette::DIAGNOSIS_THIN;
        default: return Palette::TEXT_DIM;
    }
}

// Levels above 0 dB are clamped before they reach the meters. For example, a sub level of +2.5 dB
// is shown as 0 dB.
void AnalysisPanel::show (const EngineSnapshot& snapshot)
{
    const auto& r = snapshot.result;
    // Held at the top; under the scale the meter itself says so.
    subMeter.setLevelDb (juce::jmin (0.0f, r.subDb));
    mudMeter.setLevelDb (juce::jmin (0.0f, r.mudDb));
    midMeter.setLevelDb (juce::jmin (0.0f, r.midRefDb));

    // The title's wash is the panel's own paint; the labels repaint themselves on a new text.
    if (r.valid != result.valid || r.diagnosis != result.diagnosis)
        repaint();
    // The copy is taken only after the comparison above. Assigning first would make the two always
    // match, and the title wash would never be repainted.
    result = r;

    // An invalid result leaves the title, summary, chips and Apply state as they were. Only the
    // meters and the explanation are updated.
    if (r.valid)
    {
        const auto& texts = snapshot.texts;
        titleLabel.setText (texts.title, juce::dontSendNotification);
        summaryLabel.setText (texts.summary + "     " + texts.confidenceText);
        titleLabel.setColour (juce::Label::textColourId, diagnosisColour (r.diagnosis));

        // With no signal there is nothing suggested to show.
        const bool suggests = hasSuggestion (r);
        const auto s = suggestedSettings (r);
        // When there is no suggestion every chip reads "--", even though suggestedSettings() was
        // still computed.
        const auto percent = [suggests] (float v) { return suggests ? readable::percent (v) : juce::String ("--"); };
        mudValueLabel.setText (percent (s.mud), juce::dontSendNotification);
        tightValueLabel.setText (percent (s.tightness), juce::dontSendNotification);
        focusValueLabel.setText (percent (s.focus), juce::dontSendNotification);
        mixValueLabel.setText (percent (s.mix), juce::dontSendNotification);

        applyButton.setEnabled (suggests);
    }

    // The explanation and banner are updated for every snapshot, valid or not.
    updateExplanationText (snapshot.explanation, snapshot.appliedChange);
}

void AnalysisPanel::showTarget (TargetMode mode)
{
    // Adding 1 turns the target value back into its item id. Without notification, onChange and so
    // onTargetModeChanged stay silent.
    modeSelector.setSelectedId ((int) mode + 1, juce::dontSendNotification);
}

void AnalysisPanel::resized()
{
    // The buttons are cut from the bottom first so they keep their place, and the rest is stacked
    // from the top down. half comes from the reduced width: for example, a 300 px panel leaves 288
    // px, so half is 144.
    auto area = getLocalBounds().reduced (6);
    area.removeFromTop (6);
    const int half = area.getWidth() / 2;

    auto buttonRow = area.removeFromBottom (32);
    analyseButton.setBounds (buttonRow.removeFromLeft (half).reduced (2, 0));
    applyButton.setBounds (buttonRow.reduced (2, 0));
    area.removeFromBottom (4);

    auto modeRow = area.removeFromTop (26);
    modeLabel.setBounds (modeRow.removeFromLeft (48));
    modeSelector.setBounds (modeRow.reduced (0, 1));

    area.removeFromTop (4);
    subMeter.setBounds (area.removeFromTop (17));
    area.removeFromTop (3);
    mudMeter.setBounds (area.removeFromTop (17));
    area.removeFromTop (3);
    midMeter.setBounds (area.removeFromTop (17));

    area.removeFromTop (4);
    // paint() draws its divider strip at this position, 4 px below the mid meter.
    dividerY = area.getY();

    area.removeFromTop (6);
    // The wash in paint() spans the full title rectangle. The label is inset by 8 px so its text
    // clears the 3 px colour bar drawn at the left edge.
    titleBounds = area.removeFromTop (28);
    titleLabel.setBounds (titleBounds.withTrimmedLeft (8));

    area.removeFromTop (3);
    summaryLabel.setBounds (area.removeFromTop (17));

    // This records two chip rectangles in chipBounds for paint() and insets each value label by 4
    // px inside its chip. Indices 0 and 1 are mud and tightness, 2 and 3 are focus and mix, which
    // matches the order of kChipNames.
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
    // The banner is placed against the box's new bounds, so this call must come after the box is
    // laid out.
    layoutBanner();
}

void AnalysisPanel::layoutBanner()
{
    // Over the bottom of the box, as high as its message needs but no higher than the box.
    const auto box = explanationBox.getBounds();
    // For example, if the message needs 60 px but the box is only 40 px tall, the banner is 40 px
    // and covers the whole box.
    const int height = juce::jmin (resultBanner.heightFor (box.getWidth()), box.getHeight());
    resultBanner.setBounds (box.withTop (box.getBottom() - height));
    // This raises the banner above the box without taking keyboard focus.
    resultBanner.toFront (false);
}

void AnalysisPanel::paint (juce::Graphics& g)
{
    static const char* const kChipNames[] = { "MUD", "TIGHT", "FOCUS", "MIX" };

    const auto width = getWidth();
    const auto height = getHeight();

    // The panel fill and border come first, then the accent rule at the top and the divider, so
    // the chips and the wash are drawn over them.
    g.setColour (Palette::PANEL);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 4.0f);
    g.setColour (Palette::BORDER);
    g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 0.5f);

    g.setColour (Palette::ACCENT_RULE);
    g.fillRect (0, 2, width, 2);
    g.setColour (Palette::ACCENT_DIVIDER);
    g.fillRect (0, dividerY, width, 2);

    // The chips show with their captions before any result, so "--" reads as "nothing yet".
    for (size_t i = 0; i < chipBounds.size(); ++i)
    {
        const auto r = chipBounds[i];
        // A panel too short for the chips lays them out with no height; their outline would
        // still draw as a stray dashed line.
        if (r.isEmpty())
            continue;
        g.setColour (Palette::CHIP);
        g.fillRoundedRectangle (r.toFloat(), 4.0f);
        drawSuggestionOutline (g, r.toFloat());

        // The caption takes the left part, the knob's name under the word that says what the
        // value is; the value label covers the right.
        const int captionWidth = juce::jmax (0, juce::jmax (0, r.getWidth() - 20) - r.getWidth() / 2);
        // The caption starts 10 px in with 4 px above and below it. "SUGGESTED" fills its top half
        // and the chip's name fills the bottom half.
        const juce::Rectangle<float> caption ((float) r.getX() + 10.0f, (float) r.getY() + 4.0f, (float) captionWidth,
                                              (float) r.getHeight() - 8.0f);
        g.setColour (Palette::RESPONSE);
        g.setFont (compat::font (8.5f));
        g.drawText ("SUGGESTED", caption.withHeight (caption.getHeight() * 0.5f), juce::Justification::centredLeft,
                    true);
        g.setColour (Palette::TEXT_DIM);
        g.setFont (compat::font (11.0f));
        g.drawText (kChipNames[i], caption.withTrimmedTop (caption.getHeight() * 0.5f),
                    juce::Justification::centredLeft, true);
    }

    // Before any valid result there is no diagnosis colour, so the title gets neither a wash nor a
    // bar.
    if (! result.valid)
        return;

    const auto c = diagnosisColour (result.diagnosis);
    const auto title = titleBounds.toFloat();
    const float midY = title.getY() + title.getHeight() * 0.5f;

    // A horizontal gradient fades the diagnosis colour from alpha 0x29 at the left edge to fully
    // transparent at the right.
    g.setGradientFill (juce::ColourGradient (c.withAlpha ((juce::uint8) 0x29), title.getX(), midY,
                                             c.withAlpha ((juce::uint8) 0), title.getRight(), midY, false));
    g.fillRoundedRectangle (title, 4.0f);

    juce::Path bar;
    // The four flags round the top-left and bottom-left corners only, so the 3 px bar sits flush
    // against the wash on its right side.
    bar.addRoundedRectangle (title.getX(), title.getY(), 3.0f, title.getHeight(), 1.5f, 1.5f, true, false, true, false);
    g.setColour (c);
    g.fillPath (bar);
}

void AnalysisPanel::updateExplanationText (const juce::String& explanation, const AppliedChange& applied)
{
    // Rewriting only when the text differs keeps the reader's scroll position across ticks. New
    // text is scrolled back to the start through the caret.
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

    // The same text without a click is the same change seen again on a later tick. For example,
    // "Mud −3" shows once, and later ticks that carry it are skipped until Apply is pressed again.
    if (applied.text == lastAppliedText && ! applyPressed)
        return;

    applyPressed = false;
    lastAppliedText = applied.text;
    resultBanner.show (applied.text);
    // The banner's height depends on the new message, so it is laid out again here.
    layoutBanner();
}
} // namespace Velmora
