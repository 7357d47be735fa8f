/*
 * Forwards undo, redo and A/B compare to the engine through buttons and key shortcuts, then reads
 * engine.applyHistory() again so the enabled states and the compare display match it. A 50 ms
 * timer repeats that refresh, so changes that do not come through these buttons still show within
 * a tick. CompareButton draws A and B halves and fills the side being heard.
 */
#include "ui/components/ApplyHistoryControls.h"

#include "Compat.h"
#include "ui/Palette.h"

namespace Velmora
{
namespace
{
// These are the fixed widths used by resized(). The compare button takes whatever width is left.
constexpr int undoWidth = 42, redoWidth = 42, gap = 4;

// One text serves as the tooltip, the accessibility description and the help text.
void describe (juce::Button& b, const juce::String& title, const juce::String& tip)
{
    b.setTitle (title);
    b.setTooltip (tip);
    b.setDescription (tip);
    b.setHelpText (tip);
}
} // namespace

ApplyHistoryControls::ApplyHistoryControls (MeasurementEngine& e) : engine (e)
{
    setComponentID ("applyHistory");
    setTitle ("Apply history");
    setDescription ("Undo, redo and compare what Apply changed");

    undoButton.setComponentID ("undo");
    redoButton.setComponentID ("redo");
    compareButton.setComponentID ("compare");
    describe (undoButton, "Undo Apply",
              "Undo the last Apply: the settings it changed go back to what they were before it (Ctrl+Z)");
    describe (redoButton, "Redo Apply", "Redo the Apply last undone (Ctrl+Shift+Z or Ctrl+Y)");
    undoButton.onClick = [this]
    {
        engine.undoApply();
        refresh();
    };
    redoButton.onClick = [this]
    {
        engine.redoApply();
        refresh();
    };
    compareButton.onClick = [this]
    {
        engine.toggleCompare();
        refresh();
    };

    for (auto* b : std::initializer_list<juce::Component*> { &undoButton, &redoButton, &compareButton })
        addAndMakeVisible (b);

    // Refreshing before the timer starts makes the enabled states right from the first paint.
    refresh();
    startTimer (50);
}

ApplyHistoryControls::~ApplyHistoryControls()
{
    stopTimer();
}

void ApplyHistoryControls::refresh()
{
    const auto state = engine.applyHistory();
    undoButton.setEnabled (state.canUndo);
    redoButton.setEnabled (state.canRedo);
    compareButton.setEnabled (state.compare != CompareSide::none);
    compareButton.show (state.compare);
}

bool ApplyHistoryControls::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    // Command is required and Alt rules the shortcut out. The key code is tested in both cases.
    if (! mods.isCommandDown() || mods.isAltDown())
        return false;

    const bool isZ = code == 'z' || code == 'Z';
    const bool undo = isZ && ! mods.isShiftDown();
    // Redo is Shift+Z or an unshifted Y. Shift+Y matches neither.
    const bool redo = (isZ && mods.isShiftDown()) || ((code == 'y' || code == 'Y') && ! mods.isShiftDown());
    if (! undo && ! redo)
        return false;

    // With nothing of ours to undo the key goes on to the host, whose undo may have
    // something (a knob the user moved, say).
    const bool done = undo ? engine.undoApply() : engine.redoApply();
    // Refresh runs whether or not the engine acted, and the return value tells the caller whether
    // the key was used.
    refresh();
    return done;
}

void ApplyHistoryControls::resized()
{
    auto r = getLocalBounds();
    undoButton.setBounds (r.removeFromLeft (undoWidth));
    r.removeFromLeft (gap);
    redoButton.setBounds (r.removeFromLeft (redoWidth));
    r.removeFromLeft (gap + 2);
    // The extra 2 px widen the gap before the compare button.
    compareButton.setBounds (r);
}

void ApplyHistoryControls::timerCallback()
{
    refresh();
}

std::unique_ptr<juce::AccessibilityHandler> ApplyHistoryControls::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

//==============================================================================
ApplyHistoryControls::CompareButton::CompareButton() : FocusRinged<juce::Button> ("A/B")
{
    setTitle ("Compare before and after Apply");
    show (CompareSide::none);
}

// The tip depends only on the side heard. The early return spares the 50 ms refresh from setting
// the texts and repainting on every tick.
void ApplyHistoryControls::CompareButton::show (CompareSide s)
{
    const auto tip = [s]() -> juce::String
    {
        switch (s)
        {
            case CompareSide::before: return "Hearing A, the settings before Apply. Click to hear B, after it.";
            case CompareSide::after: return "Hearing B, the settings after Apply. Click to hear A, before it.";
            case CompareSide::none: break;
        }
        return "Compare the settings before (A) and after (B) Apply; available after an Apply.";
    }();
    if (s == side && getTooltip() == tip)
        return;
    side = s;
    setTooltip (tip);
    setDescription (tip);
    setHelpText (tip);
    repaint();
}

void ApplyHistoryControls::CompareButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // The look-and-feel draws the plain background, and the A and B halves are drawn over it.
    getLookAndFeel().drawButtonBackground (g, *this, findColour (juce::TextButton::buttonColourId), highlighted, down);

    const auto area = getLocalBounds().toFloat().reduced (2.0f);
    const auto halves =
        std::array { area.withWidth (area.getWidth() / 2.0f), area.withTrimmedLeft (area.getWidth() / 2.0f) };
    const CompareSide sides[] = { CompareSide::before, CompareSide::after };
    const char* names[] = { "A", "B" };
    g.setFont (compat::boldFont (11.0f));
    for (size_t i = 0; i < 2; ++i)
    {
        const bool heard = side == sides[i];
        if (heard)
        {
            g.setColour (Palette::ACCENT_DARK);
            g.fillRoundedRectangle (halves[i].reduced (1.0f), 3.0f);
        }
        // The heard side gets bright text on an accent fill. The other side is dim, at half alpha
        // when disabled. When the side is none, both halves stay dim.
        g.setColour (heard ? Palette::TEXT_BRIGHT : Palette::TEXT_DIM.withMultipliedAlpha (isEnabled() ? 1.0f : 0.5f));
        g.drawText (names[i], halves[i], juce::Justification::centred, false);
    }
}
} // namespace Velmora
