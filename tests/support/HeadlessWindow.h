#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A window with no display behind it: the component is on the desktop as far as JUCE can tell,
// so it is showing, takes keyboard focus and hands out accessibility handlers, and every repaint
// that reaches the window is counted instead of drawn.
namespace velmora_test
{
class HeadlessWindow : public juce::Component
{
public:
    /** Puts the content in a window of its size; the content must outlive the window. */
    explicit HeadlessWindow (juce::Component& content);
    ~HeadlessWindow() override;

    /** Repaint requests that reached the window since the last reset. */
    int repaintsRequested() const noexcept { return repaints; }
    juce::Rectangle<int> repaintedArea() const noexcept { return repainted; }
    void resetRepaints() noexcept
    {
        repaints = 0;
        repainted = {};
    }

private:
    class Peer;
    juce::ComponentPeer* createNewPeer (int styleFlags, void* nativeWindowToAttachTo) override;
    void childBoundsChanged (juce::Component*) override;

    juce::Component& content;
    int repaints = 0;
    juce::Rectangle<int> repainted;
};

/** The component with this ID among root's descendants (depth first), cast to T; nullptr when
    there is none or it is not a T. */
template <typename T = juce::Component>
T* findById (juce::Component& root, const juce::String& id)
{
    for (auto* child : root.getChildren())
    {
        if (child->getComponentID() == id)
            if (auto* found = dynamic_cast<T*> (child))
                return found;
        if (auto* found = findById<T> (*child, id))
            return found;
    }
    return nullptr;
}

/** As findById, but the test fails at once when it is missing. */
template <typename T = juce::Component>
T& childById (juce::Component& root, const juce::String& id)
{
    auto* found = findById<T> (root, id);
    if (found == nullptr)
        throw std::runtime_error (("no component with ID " + id).toStdString());
    return *found;
}

/** A descendant's bounds in an ancestor's coordinates. */
inline juce::Rectangle<int> boundsIn (juce::Component& ancestor, juce::Component& c)
{
    return ancestor.getLocalArea (&c, c.getLocalBounds());
}
} // namespace velmora_test
