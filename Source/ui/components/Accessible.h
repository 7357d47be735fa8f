#pragma once

#include "ui/components/FocusRing.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// What screen readers get from the editor's own components: the component's title and
// description (set by whoever owns it) and a value read at the moment they ask.
namespace Velmora::accessible
{
/** Read-only text. */
class TextValue : public juce::AccessibilityTextValueInterface
{
public:
    explicit TextValue (std::function<juce::String()> source) : text (std::move (source)) {}

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};

/** A read-only number in a range, and how it reads ("-12.3 dB", "37%"). */
class NumberValue : public juce::AccessibilityValueInterface
{
public:
    NumberValue (juce::Range<double> rangeIn, std::function<double()> number, std::function<juce::String()> text)
        : range (rangeIn), value (std::move (number)), asText (std::move (text))
    {
    }

    bool isReadOnly() const override { return true; }
    double getCurrentValue() const override { return value(); }
    void setValue (double) override {}
    juce::String getCurrentValueAsString() const override { return asText(); }
    void setValueAsString (const juce::String&) override {}
    AccessibleValueRange getRange() const override { return { { range.getStart(), range.getEnd() }, 0.0 }; }

private:
    juce::Range<double> range;
    std::function<double()> value;
    std::function<juce::String()> asText;
};

/** A handler with a role and a value; title and description are the component's. */
inline std::unique_ptr<juce::AccessibilityHandler>
handlerWithValue (juce::Component& c, juce::AccessibilityRole role,
                  std::unique_ptr<juce::AccessibilityValueInterface> value)
{
    return std::make_unique<juce::AccessibilityHandler> (c, role, juce::AccessibilityActions {},
                                                         juce::AccessibilityHandler::Interfaces { std::move (value) });
}

/** A container only: screen readers go straight to what it holds. */
inline std::unique_ptr<juce::AccessibilityHandler> containerHandler (juce::Component& c)
{
    return std::make_unique<juce::AccessibilityHandler> (c, juce::AccessibilityRole::ignored);
}

/** Static text whose value is the text shown. */
inline std::unique_ptr<juce::AccessibilityHandler> textHandler (juce::Component& c, std::function<juce::String()> text)
{
    return handlerWithValue (c, juce::AccessibilityRole::staticText, std::make_unique<TextValue> (std::move (text)));
}

/** A label that reads as its title and its text ("Suggested mud", "37.5 %"); JUCE's own label
    reads its text as its title, which leaves a bare number unnamed. */
class NamedLabel : public juce::Label
{
public:
    using juce::Label::Label;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return textHandler (*this, [this] { return getText(); });
    }
};

/** A selector that reads as its title and its choice ("Target", "Mix Bus"); JUCE 7's own reads
    the choice as its title. */
class NamedComboBox : public FocusRinged<juce::ComboBox>
{
public:
    using FocusRinged<juce::ComboBox>::FocusRinged;

private:
    class Handler : public juce::AccessibilityHandler
    {
    public:
        explicit Handler (NamedComboBox& box)
            : AccessibilityHandler (
                box, juce::AccessibilityRole::comboBox,
                juce::AccessibilityActions()
                    .addAction (juce::AccessibilityActionType::press, [&box] { box.showPopup(); })
                    .addAction (juce::AccessibilityActionType::showMenu, [&box] { box.showPopup(); }),
                Interfaces { std::make_unique<TextValue> ([&box] { return box.getText(); }) }),
              comboBox (box)
        {
        }

        juce::AccessibleState getCurrentState() const override
        {
            const auto state = AccessibilityHandler::getCurrentState().withExpandable();
            return comboBox.isPopupActive() ? state.withExpanded() : state.withCollapsed();
        }

    private:
        NamedComboBox& comboBox;
    };

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return std::make_unique<Handler> (*this);
    }
};
} // namespace Velmora::accessible
