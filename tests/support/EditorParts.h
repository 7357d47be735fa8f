#pragma once

#include "AccessibilitySupport.h"
#include "HeadlessWindow.h"
#include "ui/components/LowEndMeter.h"
#include "ui/components/ResultBanner.h"
#include "ui/components/ScrollingLabel.h"

#include <array>

// The analysis panel's parts, found the way a user's tools find them: by component ID, as the
// JUCE widget each one is. Works from the panel itself or anything holding it.
namespace velmora_test
{
struct PanelParts
{
    explicit PanelParts (juce::Component& root)
        : modeLabel (childById<juce::Label> (root, "target.label")),
          target (childById<juce::ComboBox> (root, "target")),
          subMeter (childById<Velmora::LowEndMeter> (root, "level.sub")),
          mudMeter (childById<Velmora::LowEndMeter> (root, "level.mud")),
          midMeter (childById<Velmora::LowEndMeter> (root, "level.midRef")),
          title (childById<juce::Label> (root, "diagnosis")),
          summary (childById<Velmora::ScrollingLabel> (root, "summary")),
          explanation (childById<juce::TextEditor> (root, "explanation")),
          banner (childById<Velmora::ResultBanner> (root, "appliedChange")),
          mudValue (childById<juce::Label> (root, "suggested.mud")),
          tightValue (childById<juce::Label> (root, "suggested.tightness")),
          focusValue (childById<juce::Label> (root, "suggested.focus")),
          mixValue (childById<juce::Label> (root, "suggested.mix")),
          analyse (childById<juce::Button> (root, "analyse")), apply (childById<juce::Button> (root, "apply"))
    {
    }

    /** The four suggested values, mud, tightness, focus, mix. */
    std::array<juce::Label*, 4> values() const { return { &mudValue, &tightValue, &focusValue, &mixValue }; }

    /** Picks the target item with this text, as a click in its menu does. */
    void chooseTarget (const juce::String& text) const
    {
        for (int i = 0; i < target.getNumItems(); ++i)
            if (target.getItemText (i) == text)
                target.setSelectedItemIndex (i, juce::sendNotificationSync);
    }

    juce::Label& modeLabel;
    juce::ComboBox& target;
    Velmora::LowEndMeter &subMeter, &mudMeter, &midMeter;
    juce::Label& title;
    Velmora::ScrollingLabel& summary;
    juce::TextEditor& explanation;
    Velmora::ResultBanner& banner;
    juce::Label &mudValue, &tightValue, &focusValue, &mixValue;
    juce::Button &analyse, &apply;
};

/** What a screen reader hears as a level meter's value ("-21.0 dB", "< -60 dB"); the meter
    must be in a window. */
inline juce::String meterReading (juce::Component& meter)
{
    return describe (meter).value;
}

/** The level a screen reader is given as the meter's number, within its range. */
inline double meterLevel (juce::Component& meter)
{
    auto* value = accessibilityHandler (meter).getValueInterface();
    if (value == nullptr)
        throw std::runtime_error ("the meter has no value interface");
    return value->getCurrentValue();
}
} // namespace velmora_test
