/*
 * Ties one slider to one ranged parameter in both directions. The constructor gives the slider the
 * parameter's text conversions, default and range, shows the current value, then listens to both.
 * A knob move becomes a normalised value set on the parameter; a parameter change reaches the knob
 * through refresh, and straight away only when it arrives on the message thread. showingParameter
 * stops refresh's own move of the knob from being written back to the parameter.
 */
#include "ui/components/KnobLink.h"

#include <functional>

namespace Velmora
{
KnobLink::KnobLink (juce::RangedAudioParameter& p, juce::Slider& k) : parameter (p), knob (k)
{
    // Typed text goes through the parameter's own parser, then back out of 0..1 into plain units.
    knob.valueFromTextFunction = [&p] (const juce::String& text)
    { return (double) p.convertFrom0to1 (p.getValueForText (text)); };
    knob.textFromValueFunction = [&p] (double value) { return p.getText (p.convertTo0to1 ((float) value), 0); };
    knob.setDoubleClickReturnValue (true, p.convertFrom0to1 (p.getDefaultValue()));

    // Mapped and snapped in floats, as the parameter itself does, so the knob lands on the
    // parameter's own values (25 % is 25.0, not the double nearest 250 steps of 0.1f).
    const auto range = p.getNormalisableRange();
    juce::NormalisableRange<double> knobRange {
        range.start, range.end,
        [range] (double, double, double v) { return (double) range.convertFrom0to1 ((float) v); },
        [range] (double, double, double v) { return (double) range.convertTo0to1 ((float) v); },
        [range] (double, double, double v) { return (double) range.snapToLegalValue ((float) v); }
    };
    // Copying the interval lets Knob's keys, wheel and moveTo snap to the parameter's own step.
    knobRange.interval = range.interval;
    knobRange.skew = range.skew;
    knobRange.symmetricSkew = range.symmetricSkew;
    knob.setNormalisableRange (knobRange);

    // Runs before the listeners are added, so showing the first value sends nothing to the
    // parameter or host.
    refresh();
    knob.addListener (this);
    parameter.addListener (this);
}

KnobLink::~KnobLink()
{
    parameter.removeListener (this);
    knob.removeListener (this);
}

void KnobLink::refresh()
{
    const double value = parameter.convertFrom0to1 (parameter.getValue());
    // Exact comparison: an unchanged value skips setValue and its notifications.
    if (std::equal_to<double>() (value, knob.getValue()))
        return;
    const juce::ScopedValueSetter<bool> showing (showingParameter, true);
    knob.setValue (value, juce::sendNotificationSync);
}

void KnobLink::parameterValueChanged (int, float)
{
    // Off the message thread only this check runs; the knob catches up at the next refresh call.
    if (juce::MessageManager::existsAndIsCurrentThread())
        refresh();
}

void KnobLink::sliderValueChanged (juce::Slider*)
{
    if (showingParameter)
        return;
    const float normalised = parameter.convertTo0to1 ((float) knob.getValue());
    // When the parameter already holds this value, the host is not told again.
    if (std::equal_to<float>() (normalised, parameter.getValue()))
        return;
    // The gesture comes from the knob's drag notifications, which every way of moving it sends.
    parameter.setValueNotifyingHost (normalised);
}

void KnobLink::sliderDragStarted (juce::Slider*)
{
    parameter.beginChangeGesture();
}

void KnobLink::sliderDragEnded (juce::Slider*)
{
    parameter.endChangeGesture();
}
} // namespace Velmora
