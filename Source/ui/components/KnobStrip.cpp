/*
 * Builds the row of five knobs from a fixed table, one entry per knob in display order, each
 * giving the ids, caption, description and key steps. For each entry it sets up the knob and its
 * caption label and, when the parameter set has that parameter, a KnobLink and the parameter's
 * unit; a knob whose parameter is not found is shown but drives nothing. resized lays the cells
 * out side by side and hands their bounds to the background, which paints the gradient, the group
 * rules and the group captions. refresh passes on to each link.
 */
#include "ui/components/KnobStrip.h"

#include "Compat.h"
#include "Parameters.h"
#include "ui/Palette.h"

namespace Velmora
{
namespace
{
// Taken off the bottom before the knobs are laid out; the background paints its rules and captions
// in this band.
constexpr int captionHeight = 22; // the group captions under the knobs

struct KnobInfo
{
    const char* id;
    const juce::ParameterID& parameter;
    const char* caption;
    const char* description;
    double fineStep, coarseStep;
};

// Order matters: index 3 closes the tone group and the last entry is the output knob, as the
// constructor, resized and Background::paint assume.
const KnobInfo knobInfo[KnobStrip::numKnobs] = {
    { "mud", ParamIDs::mud, "Mud", "Cuts the low-mid build-up around 250 Hz, up to 15 dB", 1.0, 10.0 },
    { "tightness", ParamIDs::tightness, "Tightness", "Cuts the sub region below the shelf corner, up to 15 dB", 1.0,
      10.0 },
    { "focus", ParamIDs::focus, "Focus", "How narrow the 250 Hz cut is: broad at 0 %, narrow at 100 %", 1.0, 10.0 },
    { "mix", ParamIDs::mix, "Mix", "Blend of the corrected signal with the unprocessed input", 1.0, 10.0 },
    { "output", ParamIDs::outputGain, "Output", "Output gain, -24 to +12 dB", 0.5, 3.0 },
};
} // namespace

KnobStrip::KnobStrip (PluginParameters& parameters)
{
    setComponentID ("knobs");
    // Added first, so it is the bottom-most child.
    addAndMakeVisible (background); // first: behind the knobs

    for (size_t i = 0; i < cells.size(); ++i)
    {
        const auto& info = knobInfo[i];
        const juce::String name (info.caption);
        auto& s = cells[i].slider;
        s.setComponentID (info.id);
        s.setTitle (name);
        s.setDescription (info.description);
        s.setHelpText ("Drag, Shift-drag for finer steps, or use the wheel. Arrow keys move a fine step, Page Up and "
                       "Page Down a coarse one, Home and End to the ends. Return or a click on the value types one; "
                       "a double-click returns to the default.");
        // The tooltip is the description, a full stop, a line break, then the help text.
        s.setTooltip (juce::String (info.description) + ".\n" + s.getHelpText());
        s.setSteps (info.fineStep, info.coarseStep);
        s.setSliderStyle (juce::Slider::RotaryVerticalDrag);
        s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 72, 18);
        s.setColour (juce::Slider::textBoxBackgroundColourId, Palette::PANEL);
        s.setColour (juce::Slider::textBoxOutlineColourId, Palette::CLEAR);
        s.setColour (juce::Slider::textBoxTextColourId, Palette::TEXT_BRIGHT);
        addAndMakeVisible (s);

        auto& l = cells[i].label;
        l.setComponentID (juce::String (info.id) + ".label");
        l.setText (name.toUpperCase(), juce::dontSendNotification);
        l.setFont (compat::font (11.0f));
        l.setColour (juce::Label::textColourId, Palette::TEXT_DIM);
        l.setJustificationType (juce::Justification::centred);
        l.setAccessible (false); // the knob carries the name
        addAndMakeVisible (l);

        // With no such parameter the cell's link stays null, and refresh skips it.
        if (auto* parameter = parameters.find (info.parameter.getParamID()))
        {
            cells[i].link = std::make_unique<KnobLink> (*parameter, s);
            // A typed value may carry the parameter's unit ("-3 dB").
            s.setUnit (parameter->getLabel());
        }
    }

    // The last knob is the output one and takes the output colour for its arc and value.
    auto& output = knob (numKnobs - 1);
    output.setColour (juce::Slider::rotarySliderFillColourId, Palette::OUTPUT);
    output.setColour (juce::Slider::textBoxTextColourId, Palette::OUTPUT);
}

KnobStrip::~KnobStrip() = default;

void KnobStrip::refresh()
{
    for (auto& cell : cells)
        if (cell.link != nullptr)
            cell.link->refresh();
}

void KnobStrip::resized()
{
    background.setBounds (getLocalBounds());

    auto row = getLocalBounds();
    row.removeFromBottom (captionHeight);
    // Example: a strip 800 by 132 leaves a row 768 wide and 94 high at (16, 8); each cell is 768 /
    // 5 = 153 wide.
    row = row.reduced (16, 8);
    const int cellWidth = row.getWidth() / numKnobs;
    for (size_t i = 0; i < cells.size(); ++i)
    {
        // The last cell takes what is left, 768 - 4 * 153 = 156 in the example, so the division's
        // remainder goes to the output knob.
        auto cell = i + 1 < cells.size() ? row.removeFromLeft (cellWidth) : row;
        background.cellBounds[i] = cell;
        // The label takes the top 16 pixels, then a 2-pixel gap, and the slider the rest of the
        // cell.
        cells[i].label.setBounds (cell.removeFromTop (16));
        cell.removeFromTop (2);
        cells[i].slider.setBounds (cell);
    }
    // cellBounds is plain data, so this repaint is what makes the buffered background redraw with
    // the new cells.
    background.repaint();
}

KnobStrip::Background::Background()
{
    setOpaque (true);
    // Drawn into an image once and reused until the next repaint.
    setBufferedToImage (true);
    setInterceptsMouseClicks (false, false);
    setAccessible (false);
}

void KnobStrip::Background::paint (juce::Graphics& g)
{
    const auto s = getLocalBounds();
    // Nothing to paint before the first layout gives it a size.
    if (s.isEmpty())
        return;

    g.setGradientFill (
        juce::ColourGradient (Palette::BG, 0.0f, 0.0f, Palette::PANEL, 0.0f, (float) s.getBottom(), false));
    g.fillRect (s);

    g.setColour (Palette::BORDER);
    g.drawHorizontalLine (0, 0.0f, (float) s.getWidth());

    // Rules under each group of knobs, above its caption.
    const int ruleY = s.getBottom() - captionHeight;
    g.setColour (Palette::DIVIDER);
    const auto line = [&g, ruleY] (int left, int right)
    {
        // Cells squeezed to no width draw no rule.
        if (right > left)
            g.drawHorizontalLine (ruleY, (float) left, (float) right);
    };
    // One rule spans the tone group, cells 0 to 3; the other spans only the output cell.
    line (cellBounds[0].getX(), cellBounds[3].getRight());
    line (cellBounds[4].getX(), cellBounds[4].getRight());

    g.setColour (Palette::LABEL);
    g.setFont (compat::font (9.0f));
    const auto captionOver = [&] (int first, int last)
    {
        const auto left = cellBounds[(size_t) first].getX();
        // The caption starts 18 pixels above the bottom and is 14 high, so it sits under the rule
        // drawn 22 pixels up.
        return juce::Rectangle<int> (left, s.getBottom() - 18, cellBounds[(size_t) last].getRight() - left, 14)
            .toFloat();
    };
    g.drawText ("TONE SHAPING", captionOver (0, 3), juce::Justification::centred, true);
    g.drawText ("OUTPUT", captionOver (4, 4), juce::Justification::centred, true);
}
} // namespace Velmora
