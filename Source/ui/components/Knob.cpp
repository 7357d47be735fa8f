#include "ui/components/Knob.h"

#include "ui/components/FocusRing.h"

#include <cmath>

namespace Velmora
{
namespace
{
// The slider's own handler, but with the fine step as the step a screen reader's increment
// takes, and every change one gesture.
class KnobAccessibilityHandler : public juce::AccessibilityHandler
{
public:
    explicit KnobAccessibilityHandler (Knob& k)
        : AccessibilityHandler (k, juce::AccessibilityRole::slider, juce::AccessibilityActions {},
                                Interfaces { std::make_unique<Value> (k) })
    {
    }

private:
    struct Value : juce::AccessibilityValueInterface
    {
        explicit Value (Knob& k) : knob (k) {}

        bool isReadOnly() const override { return false; }
        double getCurrentValue() const override { return knob.getValue(); }

        void setValue (double newValue) override
        {
            juce::Slider::ScopedDragNotification gesture (knob);
            knob.setValue (newValue, juce::sendNotificationSync);
        }

        juce::String getCurrentValueAsString() const override { return knob.getTextFromValue (knob.getValue()); }
        void setValueAsString (const juce::String& text) override { setValue (knob.getValueFromText (text)); }

        AccessibleValueRange getRange() const override
        {
            return { { knob.getMinimum(), knob.getMaximum() }, knob.getFineStep() };
        }

        Knob& knob;
    };
};
} // namespace

Knob::Knob()
{
    setWantsKeyboardFocus (true);
    keepValueBoxOutOfTabOrder();
}

Knob::~Knob() = default;

void Knob::setSteps (double fine, double coarse)
{
    fineStep = fine;
    coarseStep = coarse;
}

void Knob::setUnit (const juce::String& unitText)
{
    unit = unitText;
}

bool Knob::moveTo (double newValue)
{
    // Where the slider will land: within range, on the parameter's step.
    auto target = juce::jlimit (getMinimum(), getMaximum(), newValue);
    if (const auto interval = getInterval(); interval > 0.0)
        target = juce::jlimit (getMinimum(), getMaximum(),
                               getMinimum() + interval * std::round ((target - getMinimum()) / interval));
    if (std::abs (target - getValue()) < 1.0e-6)
        return false;

    ScopedDragNotification gesture (*this);
    setValue (target, juce::sendNotificationSync);
    return true;
}

bool Knob::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    if (! isEnabled() || mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    const auto interval = getInterval() > 0.0 ? getInterval() : fineStep;
    const auto arrowStep = mods.isShiftDown() ? interval : fineStep;
    const auto value = getValue();
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        moveTo (value + arrowStep);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        moveTo (value - arrowStep);
    else if (code == juce::KeyPress::pageUpKey)
        moveTo (value + coarseStep);
    else if (code == juce::KeyPress::pageDownKey)
        moveTo (value - coarseStep);
    else if (code == juce::KeyPress::homeKey)
        moveTo (getMinimum());
    else if (code == juce::KeyPress::endKey)
        moveTo (getMaximum());
    else if (code == juce::KeyPress::returnKey)
        showTextBox();
    else
        return false;

    // Keys in use: the ring shows even when a click gave the focus.
    focusRing::show (*this, true);
    return true;
}

// The slider measures a drag from where it began; feeding it a position that moves a tenth as
// far while Shift is held makes that stretch ten times finer without a jump when Shift changes.
void Knob::mouseDown (const juce::MouseEvent& e)
{
    lastDragPosition = draggedPosition = e.position;
    juce::Slider::mouseDown (e);
}

void Knob::mouseDrag (const juce::MouseEvent& e)
{
    const auto factor = e.mods.isShiftDown() ? fineDragFactor : 1.0f;
    draggedPosition += (e.position - lastDragPosition) * factor;
    lastDragPosition = e.position;
    juce::Slider::mouseDrag (e.withNewPosition (draggedPosition));
}

void Knob::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! isEnabled() || ! isScrollWheelEnabled() || e.mods.isAnyMouseButtonDown())
    {
        juce::Slider::mouseWheelMove (e, wheel);
        return;
    }

    const auto delta = (std::abs (wheel.deltaX) > std::abs (wheel.deltaY) ? -wheel.deltaX : wheel.deltaY)
                     * (wheel.isReversed ? -1.0f : 1.0f);

    // Smooth scrolling arrives in fractions of a notch; they add up.
    wheelTravel += delta / wheelNotch;
    const auto notches = (int) wheelTravel;
    if (notches == 0)
        return;
    wheelTravel -= (float) notches;

    hideTextBox (false);
    const auto step = e.mods.isShiftDown() && getInterval() > 0.0 ? getInterval() : fineStep;
    moveTo (getValue() + notches * step);
}

double Knob::getValueFromText (const juce::String& text)
{
    auto number = text.trim();
    if (unit.isNotEmpty() && number.endsWithIgnoreCase (unit))
        number = number.dropLastCharacters (unit.length()).trimEnd();

    // Exponents are left out: JUCE's reader overflows on long ones, and nobody types them here.
    if (number.isEmpty() || ! number.containsOnly ("0123456789+-."))
        return getValue();

    auto p = number.getCharPointer();
    const auto parsed = juce::CharacterFunctions::readDoubleValue (p);
    if (! p.isEmpty() || ! std::isfinite (parsed))
        return getValue();

    // The parameter's own reading of the number, as a host's text entry gets it.
    return juce::Slider::getValueFromText (number);
}

void Knob::focusGained (FocusChangeType cause)
{
    focusRing::show (*this, cause != focusChangedByMouseClick);
    juce::Slider::focusGained (cause);
}

void Knob::focusLost (FocusChangeType cause)
{
    focusRing::show (*this, false);
    juce::Slider::focusLost (cause);
}

void Knob::lookAndFeelChanged()
{
    juce::Slider::lookAndFeelChanged();
    keepValueBoxOutOfTabOrder();
}

void Knob::enablementChanged()
{
    juce::Slider::enablementChanged();
    keepValueBoxOutOfTabOrder();
}

// The value box becomes focusable whenever the slider makes it editable. Tab stops at the knob
// only (Return opens the box), and screen readers get the value, and can set it, from the knob.
void Knob::keepValueBoxOutOfTabOrder()
{
    for (auto* child : getChildren())
    {
        if (auto* box = dynamic_cast<juce::Label*> (child))
        {
            box->setWantsKeyboardFocus (false);
            box->setAccessible (false);
            box->addListener (this);
        }
    }
}

// Return or Escape in the value box hands the keys back to the knob, so Tab and the arrows go on
// working; a click elsewhere has already moved the focus where it was meant to go.
void Knob::editorHidden (juce::Label*, juce::TextEditor& editor)
{
    if (editor.hasKeyboardFocus (true) && isShowing())
        grabKeyboardFocus();
}

std::unique_ptr<juce::AccessibilityHandler> Knob::createAccessibilityHandler()
{
    return std::make_unique<KnobAccessibilityHandler> (*this);
}
} // namespace Velmora
