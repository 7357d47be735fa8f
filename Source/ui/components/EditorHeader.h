#pragma once

#include "ui/components/FocusRing.h"
#include "ui/components/ReferenceControl.h"

#include "ui/components/Accessible.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Velmora
{
/** The band across the top: the accent line, the name, the reference control, the window's size
    and the version. The size shows as a button that opens the size menu, as a right-click
    anywhere on the band does. */
class EditorHeader : public juce::Component
{
public:
    /** Down to and including the rule under it. */
    static constexpr int height = 49;

    explicit EditorHeader (MeasurementEngine& engine);

    ReferenceControl& getReferenceControl() noexcept { return referenceControl; }

    /** Called with where a size menu should open, in screen coordinates. */
    std::function<void (juce::Point<int>)> onSizeMenu;

    /** The size the button shows, in percent of the layout. */
    void showScalePercent (int percent);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

private:
    ReferenceControl referenceControl;
    FocusRinged<juce::TextButton> sizeButton;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return accessible::containerHandler (*this);
    }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EditorHeader)
};
} // namespace Velmora
