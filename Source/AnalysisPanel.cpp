/*
 * Implements ScrollingLabel, ResultBanner and AnalysisPanel with minimal bodies: setText and show
 * only keep the given string, textWidth and currentAlpha return zero, and painting, layout, timer
 * callbacks, explanation updates and label styling do nothing.
 */
#include "AnalysisPanel.h"

#include "Compat.h"

namespace Velmora
{
// The 12-pixel font comes from compat::font, so the label builds on both JUCE 7 and JUCE 8.
ScrollingLabel::ScrollingLabel() : font (compat::font (12.0f)) {}
ScrollingLabel::~ScrollingLabel() = default;
void ScrollingLabel::setText (const juce::String& newText) { text = newText; }
float ScrollingLabel::textWidth() const { return 0.0f; }
void ScrollingLabel::paint (juce::Graphics&) {}
void ScrollingLabel::timerCallback() {}

AnalysisPanel::ResultBanner::ResultBanner() {}
AnalysisPanel::ResultBanner::~ResultBanner() = default;
void AnalysisPanel::ResultBanner::show (const juce::String& message) { text = message; }
float AnalysisPanel::ResultBanner::currentAlpha() const { return 0.0f; }
void AnalysisPanel::ResultBanner::paint (juce::Graphics&) {}
void AnalysisPanel::ResultBanner::timerCallback() {}

AnalysisPanel::AnalysisPanel() {}
AnalysisPanel::~AnalysisPanel() = default;
void AnalysisPanel::paint (juce::Graphics&) {}
void AnalysisPanel::resized() {}
void AnalysisPanel::timerCallback() {}
void AnalysisPanel::updateExplanationText (const juce::String&, const juce::String&) {}
void AnalysisPanel::styleLabel (juce::Label&, float, juce::Colour) {}
// Returns the same grey for every diagnosis.
juce::Colour AnalysisPanel::diagnosisColour (Diagnosis) noexcept { return juce::Colour (0xff888899); }
} // namespace Velmora
