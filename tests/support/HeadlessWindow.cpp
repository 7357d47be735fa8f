/*
 * Gives a component a place on the desktop with no real window behind it. The window takes the
 * content's size and, when added to the desktop, has createNewPeer supply a peer that JUCE treats
 * as native. That peer keeps only its bounds, reports the window as shown and focused, and turns
 * each repaint into a count and a growing union rectangle on the window. The content is sized and
 * shown before addToDesktop creates the peer, and teardown removes the peer before detaching the
 * content.
 */
#include "HeadlessWindow.h"

namespace velmora_test
{
class HeadlessWindow::Peer : public juce::ComponentPeer
{
public:
    Peer (HeadlessWindow& w, int flags) : ComponentPeer (w, flags), window (w) {}

    // Returns the peer's own address, so the handle is never null for code that checks it.
    void* getNativeHandle() const override { return (void*) this; }
    void setVisible (bool) override {}
    void setTitle (const juce::String&) override {}
    void setBounds (const juce::Rectangle<int>& newBounds, bool) override { bounds = newBounds; }
    juce::Rectangle<int> getBounds() const override { return bounds; }
    juce::Point<float> localToGlobal (juce::Point<float> p) override { return p + bounds.getPosition().toFloat(); }
    juce::Point<float> globalToLocal (juce::Point<float> p) override { return p - bounds.getPosition().toFloat(); }
    using ComponentPeer::globalToLocal;
    using ComponentPeer::localToGlobal;
    void setMinimised (bool) override {}
    bool isMinimised() const override { return false; }
    void setFullScreen (bool) override {}
    bool isFullScreen() const override { return false; }
    void setIcon (const juce::Image&) override {}
    bool contains (juce::Point<int> p, bool) const override { return bounds.withZeroOrigin().contains (p); }
    OptionalBorderSize getFrameSizeIfPresent() const override { return {}; }
    juce::BorderSize<int> getFrameSize() const override { return {}; }
    bool setAlwaysOnTop (bool) override { return false; }
    void toFront (bool) override {}
    void toBehind (juce::ComponentPeer*) override {}
    // Reporting focus lets components inside the window take keyboard focus.
    bool isFocused() const override { return true; }
    void grabFocus() override {}
    void textInputRequired (juce::Point<int>, juce::TextInputTarget&) override {}
    void repaint (const juce::Rectangle<int>& area) override
    {
        ++window.repaints;
        window.repainted = window.repainted.getUnion (area);
    }
    void performAnyPendingRepaintsNow() override {}
    void setAlpha (float) override {}
    juce::StringArray getAvailableRenderingEngines() override { return { "Software Renderer" }; }

private:
    HeadlessWindow& window;
    juce::Rectangle<int> bounds;
};

HeadlessWindow::HeadlessWindow (juce::Component& c) : content (c)
{
    setOpaque (true);
    setSize (c.getWidth(), c.getHeight());
    addAndMakeVisible (content);
    content.setTopLeftPosition (0, 0);
    setVisible (true);
    addToDesktop (0);
    // Clears the repaints caused by setting up, so the counts start from zero.
    resetRepaints();
}

HeadlessWindow::~HeadlessWindow()
{
    removeFromDesktop();
    // The content is only detached here; it stays alive and is destroyed by whoever owns it.
    removeChildComponent (&content);
}

juce::ComponentPeer* HeadlessWindow::createNewPeer (int styleFlags, void*)
{
    return new Peer (*this, styleFlags);
}

void HeadlessWindow::childBoundsChanged (juce::Component* child)
{
    if (child == &content)
        setSize (content.getWidth(), content.getHeight());
}
} // namespace velmora_test
