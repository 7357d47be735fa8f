#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <stdexcept>
#include <vector>

// What a screen reader gets from the editor. JUCE hands out accessibility handlers only to
// components in a window: put what is described in a HeadlessWindow first.
namespace velmora_test
{
/** The component's accessibility handler; the test fails when it has none (not in a window). */
inline juce::AccessibilityHandler& accessibilityHandler (juce::Component& component)
{
    auto* handler = component.getAccessibilityHandler();
    if (handler == nullptr)
        throw std::runtime_error (
            ("no accessibility handler for " + component.getTitle() + " (not accessible, or not in a window)")
                .toStdString());
    return *handler;
}

struct AccessibleNode
{
    juce::Component* component = nullptr;
    juce::AccessibilityRole role = juce::AccessibilityRole::unspecified;
    juce::String title, description, value;
    bool hasValue = false;
};

/** The value a screen reader reads: the value interface's text, else the text interface's. */
inline AccessibleNode describe (juce::Component& component)
{
    AccessibleNode node;
    node.component = &component;
    auto* handler = &accessibilityHandler (component);
    node.role = handler->getRole();
    node.title = handler->getTitle();
    node.description = handler->getDescription();
    if (auto* value = handler->getValueInterface())
    {
        node.value = value->getCurrentValueAsString();
        node.hasValue = true;
    }
    else if (auto* text = handler->getTextInterface())
    {
        node.value = text->getAllText();
        node.hasValue = true;
    }
    return node;
}

/** Every accessible element inside a focus container, in the order screen readers move through
    them: JUCE's focus traverser order, leaving out what is hidden from accessibility or
    marked as ignored. */
inline std::vector<AccessibleNode> accessibleChildren (juce::Component& container)
{
    std::vector<AccessibleNode> nodes;
    const auto traverser = container.createFocusTraverser();
    for (auto* c : traverser->getAllComponents (&container))
    {
        if (! c->isAccessible())
            continue;
        auto node = describe (*c);
        if (node.role != juce::AccessibilityRole::ignored)
            nodes.push_back (node);
    }
    return nodes;
}

inline juce::String roleName (juce::AccessibilityRole role)
{
    using R = juce::AccessibilityRole;
    const std::pair<R, const char*> names[] = {
        { R::button, "button" },
        { R::comboBox, "combo box" },
        { R::image, "image" },
        { R::slider, "slider" },
        { R::label, "label" },
        { R::staticText, "static text" },
        { R::editableText, "editable text" },
        { R::progressBar, "progress bar" },
        { R::group, "group" },
        { R::window, "window" },
        { R::scrollBar, "scroll bar" },
        { R::unspecified, "unspecified" },
    };
    for (const auto& [r, name] : names)
        if (r == role)
            return name;
    return "role " + juce::String ((int) role);
}
} // namespace velmora_test
