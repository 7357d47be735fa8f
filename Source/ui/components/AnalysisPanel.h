#pragma once

#include "analysis/AnalysisTypes.h"
#include "engine/MeasurementEngine.h"
#include "ui/components/Accessible.h"
#include "ui/components/FocusRing.h"
#include "ui/components/LowEndMeter.h"
#include "ui/components/ResultBanner.h"
#include "ui/components/ScrollingLabel.h"
#include "wording/AppliedChange.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>

namespace Velmora
{
/** Right-hand column of the editor: target selector, band meters, diagnosis,
    suggested settings, explanation and the Analyse / Apply buttons. It shows the engine's
    snapshots its owner hands it and reports clicks through the callbacks. */
class AnalysisPanel : public juce::Component
{
public:
    /** The applied-change banner is timed by `bannerClock`; without one, by the system's millisecond counter. */
    explicit AnalysisPanel (ResultBanner::Clock bannerClock = {});
    ~AnalysisPanel() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    /** Shows a snapshot's result, band levels and texts; what did not change is not drawn again. */
    void show (const EngineSnapshot& snapshot);

    /** Called every editor tick; rewrites the box only when the explanation changed
        and shows the banner for a new applied text or after an Apply click. */
    void updateExplanationText (const juce::String& explanation, const AppliedChange& applied);

    /** Selects a target without reporting it back through onTargetModeChanged, as when a
        saved one is restored. */
    void showTarget (TargetMode mode);

    static void styleLabel (juce::Label& label, float height, juce::Colour colour);
    static juce::Colour diagnosisColour (Diagnosis diagnosis) noexcept;

    int getDividerY() const noexcept { return dividerY; }
    juce::Rectangle<int> getTitleBounds() const noexcept { return titleBounds; }
    juce::Rectangle<int> getChipBounds (int index) const noexcept { return chipBounds[(size_t) index]; }

    std::function<void()> onAnalyse;
    std::function<void()> onApply;
    std::function<void (TargetMode)> onTargetModeChanged;

private:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    juce::Label modeLabel;
    accessible::NamedComboBox modeSelector;
    LowEndMeter subMeter { "Sub" };
    LowEndMeter mudMeter { "Mud" };
    LowEndMeter midMeter { "Mid Ref" };
    accessible::NamedLabel titleLabel;
    ScrollingLabel summaryLabel;
    FocusRinged<juce::TextEditor> explanationBox;
    ResultBanner resultBanner;
    accessible::NamedLabel mudValueLabel, tightValueLabel, focusValueLabel, mixValueLabel;
    FocusRinged<juce::TextButton> analyseButton { "Analyse" };
    FocusRinged<juce::TextButton> applyButton { "Apply" };

    AnalysisResult result;
    juce::String lastAppliedText;
    bool applyPressed = false;

    void setupTargetSelector();
    void setupResultDisplays();
    void setupButtons();
    void layoutBanner();

    int dividerY = 50;
    juce::Rectangle<int> titleBounds;
    std::array<juce::Rectangle<int>, 4> chipBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AnalysisPanel)
};
} // namespace Velmora
