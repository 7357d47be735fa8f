#include "ui/PluginEditor.h"

#include "state/StateBlock.h"
#include "ui/LookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

using namespace Velmora;

namespace
{
constexpr int panelWidth = 332;

bool near (float a, float b, float tolerance) noexcept
{
    return std::abs (a - b) <= tolerance;
}

bool sameCut (const mapping::ResonanceCorrection& a, const mapping::ResonanceCorrection& b) noexcept
{
    return mapping::cuts (a) == mapping::cuts (b)
        && (! mapping::cuts (a)
            || (near (a.hz, b.hz, 0.01f) && near (a.gainDb, b.gainDb, 0.01f) && near (a.q, b.q, 0.001f)));
}

// Apply writes parameters that snap to 0.1: within half a step they are what it wrote.
bool isApplied (const ChainSettings& suggestion, const ChainSettings& now) noexcept
{
    constexpr float halfStep = 0.051f;
    return near (suggestion.mud, now.mud, halfStep) && near (suggestion.tightness, now.tightness, halfStep)
        && near (suggestion.focus, now.focus, halfStep) && near (suggestion.mix, now.mix, halfStep)
        && sameCut (suggestion.correction, now.correction);
}
} // namespace

//==============================================================================
VelmoraEditor::VelmoraEditor (VelmoraProcessor& p) : AudioProcessorEditor (p), processorRef (p)
{
    processorRef.getEngine().listenToSpectra (true);
    setLookAndFeel (&sharedLookAndFeel());
    addAndMakeVisible (layout);
    layout.setBounds (0, 0, layoutWidth, layoutHeight);
    for (auto* c : std::initializer_list<juce::Component*> { &header, &spectrumCard, &analysisPanel, &knobStrip })
        layout.addAndMakeVisible (c);
    layoutChildren();
    setupWindowScaling();

    // Analyse judges what has been captured at once; with too little it waits for the next
    // window, and the strip says why.
    analysisPanel.onAnalyse = [this]
    {
        spectrumCard.getProgressBar().start();
        auto& engine = processorRef.getEngine();
        if (engine.poll().capturedSamples >= MeasurementEngine::minAnalysisSamples)
            engine.analyseNow();
        showLatest();
    };
    analysisPanel.onApply = [this]
    {
        processorRef.getEngine().apply();
        showLatest();
    };
    analysisPanel.onTargetModeChanged = [this] (TargetMode mode) { processorRef.getEngine().setTarget (mode); };

    // Shows the saved target without echoing it back through onChange.
    analysisPanel.showTarget (processorRef.getEngine().getTarget());

    auto& reference = header.getReferenceControl();
    reference.onReferenceChanged = [this] (std::shared_ptr<const ReferenceProfile> profile)
    {
        spectrumCard.getView().setReference (profile != nullptr ? std::optional (profile->spectrum) : std::nullopt,
                                             profile != nullptr ? profile->name() : juce::String());
    };
    reference.refresh();
    header.onSizeMenu = [this] (juce::Point<int> at) { showScaleMenu (at); };
    spectrumCard.setFooterControl (applyHistory);
    addKeyListener (&applyHistory); // keys reach it from whatever in the window has focus
    setupAccessibility();
    spectrumCard.getView().responseSource = [this] { return chainResponse(); };

    // The engine has analysed while no editor was open: its latest result shows at once.
    showLatest();
    startTimer (33);
}

VelmoraEditor::~VelmoraEditor()
{
    processorRef.getEditorScaleRestored().removeChangeListener (this);
    removeKeyListener (&applyHistory);
    processorRef.getEngine().listenToSpectra (false);
    stopTimer();
    setLookAndFeel (nullptr);
}

void VelmoraEditor::setupAccessibility()
{
    setTitle ("Velmora Tessaly");
    setDescription ("Low-end analyser and corrector");
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);

    // A click on the background takes the keys, so the size keys work without a control focused.
    setWantsKeyboardFocus (true);

    // Reading order, for Tab and screen readers alike: the header, the spectrum card, the
    // analysis panel (top to bottom inside), then the knobs from left to right.
    int order = 1;
    for (auto* c : std::initializer_list<juce::Component*> { &header, &spectrumCard, &analysisPanel, &knobStrip })
        c->setExplicitFocusOrder (order++);

    // JUCE's resize grip is for the mouse alone.
    for (auto* child : getChildren())
        if (dynamic_cast<juce::ResizableCornerComponent*> (child) != nullptr)
            child->setAccessible (false);
}

// The chain as it plays now (gliding after a change as the audio does), and the last result's
// suggestion while it is not what is set, as the spectrum view draws them.
SpectrumView::Response VelmoraEditor::chainResponse() const
{
    SpectrumView::Response response;
    response.current = processorRef.playingChain();
    const auto rate = processorRef.getSampleRate();
    response.sampleRate = rate > 0.0 ? rate : 48000.0;

    if (hasSuggestion (shownResult))
    {
        const auto settings = processorRef.chainSettings();
        const auto s = suggestedSettings (shownResult);
        const ChainSettings suggestion { s, settings.outputGainDb, s.correction };
        if (! isApplied (suggestion, settings))
            response.suggestion = suggestion;
    }
    return response;
}

// The suggestion's resonance cut, while it is not the one applied.
std::optional<mapping::ResonanceCorrection> VelmoraEditor::suggestedCut (const EngineSnapshot& snapshot) const
{
    const auto response = chainResponse();
    if (response.suggestion.has_value() && mapping::cuts (response.suggestion->correction)
        && ! sameCut (response.suggestion->correction, snapshot.correction))
        return response.suggestion->correction;
    return std::nullopt;
}

//==============================================================================
juce::Rectangle<int> VelmoraEditor::boundsForScale (float scale) noexcept
{
    return { juce::roundToInt ((float) layoutWidth * scale), juce::roundToInt ((float) layoutHeight * scale) };
}

void VelmoraEditor::setupWindowScaling()
{
    editorScale = processorRef.getEditorScale();
    setSize (boundsForScale (editorScale).getWidth(), boundsForScale (editorScale).getHeight());

    // Sized before the limits: they constrain the current bounds at once.
    setResizable (true, true);
    getConstrainer()->setFixedAspectRatio ((double) layoutWidth / (double) layoutHeight);
    const auto smallest = boundsForScale (state::minEditorScale);
    const auto largest = boundsForScale (state::maxEditorScale);
    setResizeLimits (smallest.getWidth(), smallest.getHeight(), largest.getWidth(), largest.getHeight());

    processorRef.getEditorScaleRestored().addChangeListener (this);
}

void VelmoraEditor::setEditorScale (float scale)
{
    processorRef.setEditorScale (scale);
    editorScale = processorRef.getEditorScale();

    const auto wanted = boundsForScale (editorScale);
    if (getLocalBounds() != wanted)
        setSize (wanted.getWidth(), wanted.getHeight());
    keepWindowOnScreen();
}

juce::Rectangle<int> VelmoraEditor::keptOnScreen (juce::Rectangle<int> window, juce::Rectangle<int> userArea) noexcept
{
    if (userArea.isEmpty())
        return window;
    const auto x = juce::jmax (userArea.getX(), juce::jmin (window.getX(), userArea.getRight() - window.getWidth()));
    const auto y = juce::jmax (userArea.getY(), juce::jmin (window.getY(), userArea.getBottom() - window.getHeight()));
    return window.withPosition (x, y);
}

// Only the Standalone owns its window; a host places the window it gives a plug-in.
void VelmoraEditor::keepWindowOnScreen()
{
    if (processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    auto* window = getTopLevelComponent();
    if (window == nullptr || window == this || ! window->isOnDesktop())
        return;
    const auto bounds = window->getScreenBounds();
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (bounds);
    if (display == nullptr)
        return;

    // A size the screen cannot hold becomes the largest that it can, frame and all.
    const auto area = display->userArea;
    const auto frame = bounds.getWidth() - getWidth();
    const auto frameHeight = bounds.getHeight() - getHeight();
    const auto fits = juce::jmin ((float) (area.getWidth() - frame) / (float) layoutWidth,
                                  (float) (area.getHeight() - frameHeight) / (float) layoutHeight);
    if (fits < editorScale - 0.001f && fits >= state::minEditorScale)
    {
        setEditorScale (std::floor (fits * 100.0f) / 100.0f); // places the window again
        return;
    }
    if (const auto kept = keptOnScreen (bounds, area); kept != bounds)
        window->setBounds (kept);
}

// A restored state carries the scale its window had.
void VelmoraEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    setEditorScale (processorRef.getEditorScale());
    header.getReferenceControl().refresh(); // and the reference it was saved with
}

juce::PopupMenu VelmoraEditor::createScaleMenu() const
{
    juce::PopupMenu menu;
    menu.addSectionHeader ("Window size");
    for (size_t i = 0; i < menuScalesPercent.size(); ++i)
    {
        const auto percent = menuScalesPercent[i];
        menu.addItem ((int) i + 1, juce::String (percent) + " %", true,
                      juce::roundToInt (editorScale * 100.0f) == percent);
    }
    return menu;
}

void VelmoraEditor::showScaleMenu (juce::Point<int> screenPosition)
{
    auto menu = createScaleMenu();
    menu.setLookAndFeel (&getLookAndFeel());

    // The target component gives the menu the window's scale; the area puts it at the click.
    const auto options = juce::PopupMenu::Options().withTargetComponent (&layout).withTargetScreenArea (
        juce::Rectangle<int> (screenPosition.x, screenPosition.y, 1, 1));
    menu.showMenuAsync (options,
                        [safe = juce::Component::SafePointer<VelmoraEditor> (this)] (int id)
                        {
                            if (safe != nullptr && id >= 1 && id <= (int) menuScalesPercent.size())
                                safe->setEditorScale ((float) menuScalesPercent[(size_t) id - 1] / 100.0f);
                        });
}

// From a size between the menu's (a dragged corner) the first step reaches the next one.
void VelmoraEditor::stepScale (int steps)
{
    const auto percent = editorScale * 100.0f;
    int next = steps > 0 ? menuScalesPercent.back() : menuScalesPercent.front();
    for (const auto p : menuScalesPercent)
    {
        if (steps > 0 && (float) p > percent + 0.5f)
            next = juce::jmin (next, p);
        if (steps < 0 && (float) p < percent - 0.5f)
            next = juce::jmax (next, p);
    }
    setEditorScale ((float) next / 100.0f);
}

bool VelmoraEditor::keyPressed (const juce::KeyPress& key)
{
    if (! key.getModifiers().isCommandDown() || key.getModifiers().isAltDown())
        return false;

    switch (key.getTextCharacter() != 0 ? key.getTextCharacter() : key.getKeyCode())
    {
        case '+':
        case '=': stepScale (1); return true;
        case '-':
        case '_': stepScale (-1); return true;
        case '0': setEditorScale (1.0f); return true;
        default: return false;
    }
}

// The window's size is the user's (corner, menu, keys, host frame) or a restored state's; the
// layout follows it as one transformed component, so everything is drawn as vectors at that
// scale. A host's own display scale is the editor's transform and is left alone.
void VelmoraEditor::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const auto fitted = juce::jlimit (state::minEditorScale, state::maxEditorScale,
                                      juce::jmin ((float) w / (float) layoutWidth, (float) h / (float) layoutHeight));

    if (w == layoutWidth && h == layoutHeight)
        layout.setTransform ({});
    else
        layout.setTransform (juce::AffineTransform::scale (fitted));

    if (getLocalBounds() != boundsForScale (editorScale))
    {
        processorRef.setEditorScale (fitted);
        editorScale = processorRef.getEditorScale();
    }
    header.showScalePercent (juce::roundToInt (editorScale * 100.0f));
}

void VelmoraEditor::layoutChildren()
{
    auto area = layout.getLocalBounds();
    header.setBounds (area.withHeight (EditorHeader::height));
    area.removeFromTop (EditorHeader::height - 1); // the header's rule lies on the area's first row
    knobStrip.setBounds (area.removeFromBottom (KnobStrip::height));
    analysisPanel.setBounds (area.removeFromRight (panelWidth).reduced (10));
    spectrumCard.setBounds (area.reduced (12, 10));
}

void VelmoraEditor::paint (juce::Graphics& g)
{
    // Only a host's odd window size leaves a sliver beside the scaled layout; the row or column
    // it covers in part gets the background beneath too.
    const auto area = layout.getLocalBounds().toFloat().transformedBy (layout.getTransform());
    const auto covered = juce::Rectangle<int>::leftTopRightBottom (
        (int) std::ceil (area.getX()), (int) std::ceil (area.getY()), (int) std::floor (area.getRight()),
        (int) std::floor (area.getBottom()));
    if (! covered.contains (getLocalBounds()))
    {
        g.excludeClipRegion (covered);
        g.fillAll (Palette::BG);
    }
}

void VelmoraEditor::Layout::paint (juce::Graphics& g)
{
    // The header and the knob strip paint over their own areas; the background goes between,
    // reaching two units under each so no seam shows at a scale that splits a pixel there.
    const int top = owner.header.getBottom() - 3;
    g.setColour (Palette::BG);
    g.fillRect (0, top, getWidth(), owner.knobStrip.getY() + 2 - top);
}

//==============================================================================
void VelmoraEditor::timerCallback()
{
    // A window opened at a restored size was placed before it had that size.
    if (! placedOnScreen && isShowing())
    {
        placedOnScreen = true;
        keepWindowOnScreen();
    }
    knobStrip.refresh();
    showLatest();
}

bool VelmoraEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    return header.getReferenceControl().isInterestedInFileDrag (files);
}

void VelmoraEditor::fileDragEnter (const juce::StringArray& files, int x, int y)
{
    header.getReferenceControl().fileDragEnter (files, x, y);
}

void VelmoraEditor::fileDragExit (const juce::StringArray& files)
{
    header.getReferenceControl().fileDragExit (files);
}

void VelmoraEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    header.getReferenceControl().filesDropped (files, x, y);
}

void VelmoraEditor::showLatest()
{
    show (processorRef.getEngine().poll());
}

void VelmoraEditor::show (const EngineSnapshot& snapshot)
{
    auto& progressBar = spectrumCard.getProgressBar();
    if (progressBar.getState() == AnalysisProgressBar::Running)
    {
        if (snapshot.analysisCount != shownAnalysisCount)
        {
            progressBar.finish();
        }
        else
        {
            progressBar.setNote (snapshot.capturedSamples < MeasurementEngine::minAnalysisSamples
                                     ? "Nothing captured yet: play audio to analyse"
                                     : juce::String());
            progressBar.setProgress (snapshot.captureProgress);
        }
    }
    shownAnalysisCount = snapshot.analysisCount;
    shownResult = snapshot.result;

    analysisPanel.show (snapshot);

    const auto& r = snapshot.result;
    spectrumCard.show ({ r.subDb, r.mudDb, r.midRefDb, snapshot.correction, suggestedCut (snapshot) });

    if (snapshot.spectraCount != shownSpectraCount)
    {
        shownSpectraCount = snapshot.spectraCount;
        spectrumCard.getView().showSpectra (snapshot.spectrumBefore, snapshot.spectrumAfter);
    }
}

void VelmoraEditor::showWholeInput (const std::optional<SpectrumView::Spectrum>& longTerm)
{
    auto& view = spectrumCard.getView();
    view.longTerm = longTerm;
    view.repaint();
}
