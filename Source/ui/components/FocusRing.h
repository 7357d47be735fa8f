#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** Whether a control shows its keyboard focus ring. The look and feel draws the ring; the
    control switches it on when focus arrives from the keyboard (Tab, a host, a screen reader)
    and off when focus leaves, so a mouse click alone leaves the picture as it was. */
namespace focusRing
{
inline const juce::Identifier property { "velmoraFocusRing" };

inline bool isShown (const juce::Component& c)
{
    return (bool) c.getProperties().getWithDefault (property, false);
}

inline void show (juce::Component& c, bool shouldShow)
{
    if (isShown (c) != shouldShow)
    {
        c.getProperties().set (property, shouldShow);
        c.repaint();
    }
}
} // namespace focusRing

/** A standard control that shows the focus ring. */
template <typename ControlType>
class FocusRinged : public ControlType
{
public:
    using ControlType::ControlType;

    void focusGained (juce::Component::FocusChangeType cause) override
    {
        focusRing::show (*this, cause != juce::Component::focusChangedByMouseClick);
        ControlType::focusGained (cause);
    }

    void focusLost (juce::Component::FocusChangeType cause) override
    {
        focusRing::show (*this, false);
        ControlType::focusLost (cause);
    }
};
} // namespace Velmora
