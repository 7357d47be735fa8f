/*
 * The card around the spectrum view. A 24 px strip above the plot holds the Sub, Mud and Ref band
 * levels, and a progress bar lies over the plot's bottom edge. The footer strip holds an optional
 * control at the left, the reduction box at the right and a suggested cut beside it. show() stores
 * the readouts and repaints only when a field differs. The reduction child exists for screen
 * readers, reading reductionText(), while paint() draws the box in its bounds.
 */
#include "ui/components/SpectrumCard.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"
#include "ui/components/SuggestionStyle.h"
#include "wording/Readable.h"

#include <cmath>

namespace Velmora
{
namespace
{
constexpr int stripHeight = 24; // the band levels above the plot, the reductions below it

void drawText (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> r, juce::Justification j)
{
    g.drawText (text, r.toFloat(), j, true);
}

juce::String cutText (const mapping::ResonanceCorrection& cut)
{
    return readable::decibels (cut.gainDb) + " at " + readable::hertz (cut.hz);
}

// None reads 0 dB, as a gain-reduction meter at rest does.
float reductionDb (const mapping::ResonanceCorrection& applied)
{
    // mapping::cuts decides whether the applied correction counts as a cut.
    return mapping::cuts (applied) ? applied.gainDb : 0.0f;
}

void drawBandChip (juce::Graphics& g, juce::Rectangle<int> r, const char* name, float valueDb, bool highlight)
{
    g.setColour (Palette::LABEL);
    g.setFont (compat::font (9.0f));
    // The band name takes a 30 px column and the value the rest of the chip.
    drawText (g, name, r.removeFromLeft (30), juce::Justification::centredLeft);

    g.setColour (highlight ? Palette::ACCENT_LIGHT : Palette::TEXT);
    g.setFont (compat::font (11.0f));
    drawText (g, juce::String (valueDb, 1) + " dB", r, juce::Justification::centredLeft);
}

juce::Rectangle<int> reductionBox (juce::Rectangle<int>& footer)
{
    // Takes 150 px from the right of the footer; resized() and paint() both call it, so the
    // accessible child and the drawn box line up.
    return footer.removeFromRight (150).withTrimmedTop (4);
}

void drawReductionBox (juce::Graphics& g, juce::Rectangle<int> box, const mapping::ResonanceCorrection& applied)
{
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
    drawText (g, readable::decibels (reductionDb (applied)), inner, juce::Justification::centredRight);
}

// Styled as the dashed curve: it is what a suggestion would add.
void drawSuggestedCut (juce::Graphics& g, juce::Rectangle<int> footer, const mapping::ResonanceCorrection& cut)
{
    // paint() passes the footer without the reduction box's 150 px, so this box sits just left of
    // it, with an 8 px gap.
    const auto box = footer.removeFromRight (220).withTrimmedTop (4).withTrimmedRight (8);
    g.setColour (Palette::CHIP);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);
    drawSuggestionOutline (g, box.toFloat());

    auto inner = box.reduced (10, 0);
    g.setColour (Palette::RESPONSE);
    g.setFont (compat::font (9.0f));
    drawText (g, "SUGGESTED CUT", inner.removeFromLeft (80), juce::Justification::centredLeft);
    g.setFont (compat::boldFont (12.0f));
    drawText (g, cutText (cut), inner, juce::Justification::centredRight);
}

bool same (const mapping::ResonanceCorrection& a, const mapping::ResonanceCorrection& b) noexcept
{
    // Compares exactly, with no tolerance, so any change in a value repaints.
    const std::equal_to<float> eq;
    return eq (a.hz, b.hz) && eq (a.gainDb, b.gainDb) && eq (a.q, b.q);
}

bool same (const SpectrumCard::Readouts& a, const SpectrumCard::Readouts& b) noexcept
{
    const std::equal_to<float> eq;
    // The suggestions match when both are absent, or both are present and equal.
    return eq (a.subDb, b.subDb) && eq (a.mudDb, b.mudDb) && eq (a.midRefDb, b.midRefDb) && same (a.applied, b.applied)
        && a.suggested.has_value() == b.suggested.has_value() && (! a.suggested || same (*a.suggested, *b.suggested));
}
} // namespace

SpectrumCard::SpectrumCard()
{
    setComponentID ("spectrumCard");
    view.setComponentID ("spectrum");
    progressBar.setComponentID ("progress");
    reduction.setComponentID ("reduction");

    progressBar.setTitle ("Analysis progress");
    progressBar.setDescription ("How far the capture is until the next analysis");
    reduction.setTitle ("Resonance reduction");
    reduction.setDescription ("The resonance cut the chain applies now");
    reduction.setInterceptsMouseClicks (false, false);

    addAndMakeVisible (view);
    addAndMakeVisible (progressBar);
    addAndMakeVisible (reduction);
}

std::unique_ptr<juce::AccessibilityHandler> SpectrumCard::Readout::createAccessibilityHandler()
{
    return accessible::textHandler (*this, [this] { return card.reductionText(); });
}

void SpectrumCard::setFooterControl (juce::Component& control)
{
    footerControl = &control;
    addAndMakeVisible (control);
    // Lays out at once so the control gets its bounds without waiting for the next resize.
    resized();
}

juce::String SpectrumCard::reductionText() const
{
    auto text = readable::decibels (reductionDb (shown.applied));
    if (shown.suggested.has_value())
        text << ", suggested cut " << cutText (*shown.suggested);
    return text;
}

void SpectrumCard::show (const Readouts& readouts)
{
    // The readouts may arrive often; unchanged ones cost no repaint.
    if (same (readouts, shown))
        return;
    shown = readouts;
    repaint();
}

juce::Rectangle<int> SpectrumCard::plotBounds() const noexcept
{
    // The plot is the card minus 24 px at top and bottom.
    return getLocalBounds().withTrimmedTop (stripHeight).withTrimmedBottom (stripHeight);
}

void SpectrumCard::resized()
{
    const auto plot = plotBounds();
    // Inset 1 px to sit inside the border drawn in paint().
    view.setBounds (plot.reduced (1));

    // The strip overlays the plot's lowest pixels, the free band under the frequency labels;
    // tall enough for its text, which a thinner strip would cut.
    if (! plot.isEmpty())
        progressBar.setBounds (plot.getX() + 1, plot.getBottom() - 13, juce::jmax (0, plot.getWidth() - 2), 12);

    auto footer = getLocalBounds().removeFromBottom (stripHeight);
    if (footerControl != nullptr)
        footerControl->setBounds (footer.withTrimmedTop (stripHeight - 20).withWidth (150));
    reduction.setBounds (reductionBox (footer));
}

void SpectrumCard::paint (juce::Graphics& g)
{
    auto card = getLocalBounds();
    if (card.isEmpty())
        return;

    const auto cx = (float) (card.getWidth() / 2);
    const auto glowTop = 0.45f * (float) card.getHeight();
    // The glow runs from the card's bottom up to 45 % of its height.
    g.setGradientFill (juce::ColourGradient (Palette::CARD_GLOW, cx, (float) card.getBottom(), Palette::CARD_GLOW_END,
                                             cx, glowTop, false));
    // Above its top the glow is fully transparent: only the rows below it change anything.
    g.fillRect (card.withTop (juce::jmax (0, (int) std::floor (glowTop) - 1)));

    auto header = card.removeFromTop (stripHeight);
    g.setColour (Palette::LABEL);
    g.setFont (compat::font (10.0f));
    drawText (g, "SPECTRUM   20 Hz - 1 kHz", header.withWidth (240), juce::Justification::centredLeft);

    // Three 96 px chips fill 288 px at the right of the header; only Sub is highlighted.
    auto chips = header.removeFromRight (288);
    drawBandChip (g, chips.removeFromLeft (96), "Sub", shown.subDb, true);
    drawBandChip (g, chips.removeFromLeft (96), "Mud", shown.mudDb, false);
    drawBandChip (g, chips.removeFromLeft (96), "Ref", shown.midRefDb, false);

    if (const auto plot = plotBounds(); ! plot.isEmpty())
    {
        g.setColour (Palette::BORDER);
        g.drawRoundedRectangle (plot.toFloat().reduced (0.5f), 5.0f, 1.0f);
    }

    auto footer = card.removeFromBottom (stripHeight);
    // Kept whole because reductionBox() shrinks footer; the suggested cut is laid out from the
    // full width minus the box.
    const auto full = footer;
    drawReductionBox (g, reductionBox (footer), shown.applied);
    if (shown.suggested.has_value())
        drawSuggestedCut (g, full.withTrimmedRight (150), *shown.suggested);
}
} // namespace Velmora
