#pragma once

#include "HeadlessWindow.h"
#include "ui/PluginEditor.h"

#include <vector>

namespace velmora_test
{
/** A processor with its editor open; the editor is declared last so it closes first, as in a host. */
struct OpenEditor
{
    VelmoraProcessor processor;
    VelmoraEditor editor { processor };
};

/** The same editor in a window with no display: showing, focusable and accessible. */
struct EditorInWindow : OpenEditor
{
    HeadlessWindow window { editor };
};

// The editor's parts, found as anyone outside it finds them: by their component IDs.
inline Velmora::Knob& knob (juce::Component& editor, const juce::String& id)
{
    return childById<Velmora::Knob> (editor, id);
}
inline juce::Label& knobLabel (juce::Component& editor, const juce::String& id)
{
    return childById<juce::Label> (editor, id + ".label");
}
inline Velmora::AnalysisPanel& panel (juce::Component& editor)
{
    return childById<Velmora::AnalysisPanel> (editor, "analysis");
}
inline Velmora::SpectrumView& spectrumView (juce::Component& editor)
{
    return childById<Velmora::SpectrumView> (editor, "spectrum");
}
inline AnalysisProgressBar& progressBar (juce::Component& editor)
{
    return childById<AnalysisProgressBar> (editor, "progress");
}
inline Velmora::ApplyHistoryControls& applyHistory (juce::Component& editor)
{
    return childById<Velmora::ApplyHistoryControls> (editor, "applyHistory");
}
inline Velmora::ReferenceControl& referenceControl (juce::Component& editor)
{
    return childById<Velmora::ReferenceControl> (editor, "reference");
}

inline juce::Button& loadButton (Velmora::ReferenceControl& control)
{
    return childById<juce::Button> (control, "reference.load");
}
inline juce::Button& clearButton (Velmora::ReferenceControl& control)
{
    return childById<juce::Button> (control, "reference.clear");
}
inline juce::Button& undoButton (Velmora::ApplyHistoryControls& controls)
{
    return childById<juce::Button> (controls, "undo");
}
inline juce::Button& redoButton (Velmora::ApplyHistoryControls& controls)
{
    return childById<juce::Button> (controls, "redo");
}
inline Velmora::ApplyHistoryControls::CompareButton& compareButton (Velmora::ApplyHistoryControls& controls)
{
    return childById<Velmora::ApplyHistoryControls::CompareButton> (controls, "compare");
}

struct LabelledKnob
{
    Velmora::Knob& slider;
    juce::Label& label;
};

/** The knobs from left to right, each with its caption. */
inline std::vector<LabelledKnob> knobs (juce::Component& editor)
{
    std::vector<LabelledKnob> all;
    for (const char* id : { "mud", "tightness", "focus", "mix", "output" })
        all.push_back ({ knob (editor, id), knobLabel (editor, id) });
    return all;
}
} // namespace velmora_test
