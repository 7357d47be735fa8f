/*
 * Shows the engine's reference profile and lets the user change it. A profile file loads at once
 * on the message thread. An audio file goes to the loader to be measured, and a 50 ms timer calls
 * refresh() to collect the finished result and to notice a reference set by someone else. Only
 * refresh() fires onReferenceChanged; showState() then relabels the clear button and repaints only
 * when the text or progress has moved. The readout child exists for screen readers, and paint()
 * draws its text in the readout's bounds. A refusal stays on screen until the next load or clear.
 */
#include "ui/components/ReferenceControl.h"

#include "Compat.h"
#include "ui/Palette.h"
#include "ui/components/Accessible.h"
#include "wording/Wording.h"

namespace Velmora
{
namespace
{
// Used for the status line only while an error is shown and no measurement runs.
const juce::Colour refusedColour { 0xffe87a6a };
// Pixel sizes; the button column takes 64 + 6 + 58 = 128 px at the right.
constexpr int captionWidth = 74, loadWidth = 64, clearWidth = 58, buttonHeight = 22, gap = 6;
} // namespace

ReferenceControl::ReferenceControl (MeasurementEngine& e) : engine (e)
{
    setTitle ("Reference");
    setDescription ("The music the analysis is judged against instead of the built-in targets");

    loadButton.setComponentID ("reference.load");
    clearButton.setComponentID ("reference.clear");
    loadButton.setTitle ("Load reference");
    // The format list comes from the loader, so the tooltip names exactly the audio formats it
    // offers.
    loadButton.setTooltip ("Load a reference: a profile (.json) or an audio file (" + loader.formatNames()
                           + ") to measure. A file dropped on the window loads too.");
    loadButton.setDescription ("Loads a profile or measures an audio file as the reference");
    // Copies the tooltip, so it has to come after setTooltip.
    loadButton.setHelpText (loadButton.getTooltip());
    loadButton.onClick = [this] { chooseFile(); };

    clearButton.setTitle ("Clear reference");
    clearButton.setTooltip ("Back to the built-in targets; while a file is measured, stops the measurement");
    clearButton.setDescription ("Returns the analysis to the built-in targets");
    clearButton.setHelpText (clearButton.getTooltip());
    clearButton.onClick = [this] { clearOrCancel(); };

    // Reading order inside: the name first, then the buttons.
    readout.setTitle ("Current reference");
    readout.setDescription ("What the analysis is judged against, a measurement's progress or why a file was refused");
    readout.setInterceptsMouseClicks (false, false);
    // Joins name and status with ". " for speech, where paint puts them on two lines.
    readout.text = [this] { return getNameText() + ". " + getStatusText(); };
    // Explicit focus order 1 to 3 makes screen readers reach the readout before either button.
    readout.setExplicitFocusOrder (1);
    loadButton.setExplicitFocusOrder (2);
    clearButton.setExplicitFocusOrder (3);

    for (auto* c : std::initializer_list<juce::Component*> { &readout, &loadButton, &clearButton })
        addAndMakeVisible (c);

    // Announced at the first refresh, once the owner has set onReferenceChanged.
    shown = engine.getReference();
    // Sets the button state and text before the first tick; shownOnce is still false, so the first
    // refresh fires onReferenceChanged even though shown already equals the engine's reference.
    showState();
    startTimer (50);
}

ReferenceControl::~ReferenceControl()
{
    // The timer stops first so no tick runs refresh() while the loader is being cancelled.
    stopTimer();
    loader.cancel();
}

std::unique_ptr<juce::AccessibilityHandler> ReferenceControl::createAccessibilityHandler()
{
    // A group role presents the readout and both buttons as one region.
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}

std::unique_ptr<juce::AccessibilityHandler> ReferenceControl::Readout::createAccessibilityHandler()
{
    // The lambda guards against text being unset, which would otherwise make the call throw.
    return accessible::textHandler (*this, [this] { return text != nullptr ? text() : juce::String(); });
}

void ReferenceControl::loadFile (const juce::File& file)
{
    // Cleared first so an old refusal never outlives a new attempt; a failing profile sets it
    // again below.
    error.clear();
    if (ReferenceLoader::isProfileFile (file))
    {
        // Well under a millisecond: no reason to leave the message thread. A measurement under
        // way gives way to what the user chose last.
        loader.cancel();
        const auto outcome = ReferenceLoader::loadProfile (file);
        if (outcome.result.failed())
            error = outcome.result.getErrorMessage();
        else
            engine.setReference (outcome.profile);
    }
    else
    {
        // The result is not ready here; refresh() collects it from the loader on a later tick.
        loader.startMeasuring (file);
    }
    // Runs at once so a loaded profile is announced and the measuring state shows without waiting
    // for the timer.
    refresh();
}

void ReferenceControl::chooseFile()
{
    // Kept as a member so the chooser lives while its asynchronous dialog is open; a new call
    // replaces the old one.
    chooser = std::make_unique<juce::FileChooser> ("Load a reference: a profile or an audio file", juce::File(),
                                                   loader.filePatterns());
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<ReferenceControl> (this)] (const juce::FileChooser& fc)
                          {
                              // The SafePointer is null if the control was deleted while the
                              // dialog was open; an empty File means the user cancelled.
                              if (safe != nullptr && fc.getResult() != juce::File())
                                  safe->loadFile (fc.getResult());
                          });
}

void ReferenceControl::clearOrCancel()
{
    error.clear();
    // While measuring, only the measurement stops and the reference stays; otherwise the reference
    // goes back to the built-in targets.
    if (loader.isMeasuring())
        loader.cancel();
    else
        engine.setReference (nullptr);
    refresh();
}

void ReferenceControl::refresh()
{
    // A finished measurement is taken out of the loader here; a failure records its message and
    // leaves the engine's reference unchanged.
    if (auto outcome = loader.takeOutcome())
    {
        if (outcome->result.failed())
            error = outcome->result.getErrorMessage();
        else
            engine.setReference (outcome->profile);
    }

    const auto now = engine.getReference();
    // Compares pointers, not contents: a new profile with identical data still counts as a change
    // and is announced.
    if (! shownOnce || now != shown)
    {
        shown = now;
        shownOnce = true;
        if (onReferenceChanged != nullptr)
            onReferenceChanged (shown);
    }
    // Runs on every tick, since progress moves while the reference stays the same.
    showState();
}

void ReferenceControl::timerCallback()
{
    refresh();
}

juce::String ReferenceControl::getNameText() const
{
    if (loader.isMeasuring())
        return "Measuring " + loader.measuredFile().getFileName();
    return shown != nullptr ? shown->name() : juce::String ("None");
}

juce::String ReferenceControl::getStatusText() const
{
    // Progress runs from 0 to 1: 0.374 rounds to "37 %", followed by the reference still in force
    // if there is one.
    if (loader.isMeasuring())
        return juce::String (juce::roundToInt (loader.progress() * 100.0f)) + " %"
             + (shown != nullptr ? "; until then against " + shown->name() : juce::String());
    // Measuring outranks a refusal, which outranks the reference's description.
    if (error.isNotEmpty())
        return error;
    if (shown != nullptr)
        return describeReference (*shown);
    return "Built-in targets. Load or drop a profile or an audio file.";
}

void ReferenceControl::showState()
{
    const bool measuring = loader.isMeasuring();
    clearButton.setButtonText (measuring ? "Cancel" : "Clear");
    clearButton.setTitle (measuring ? "Cancel measurement" : "Clear reference");
    clearButton.setDescription (measuring ? "Stops the measurement; the reference stays as it was"
                                          : "Returns the analysis to the built-in targets");
    // Enabled only when there is a measurement to cancel or a reference to clear.
    clearButton.setEnabled (measuring || shown != nullptr);

    // Only what changed is painted again: the timer runs all the time.
    const auto text = getNameText() + "\n" + getStatusText();
    // -1 when idle matches lastProgress's initial value, so idle ticks repaint only if the text
    // changed.
    const auto progress = measuring ? loader.progress() : -1.0f;
    if (text != shownText || ! juce::approximatelyEqual (progress, lastProgress))
    {
        shownText = text;
        lastProgress = progress;
        repaint();
    }
}

void ReferenceControl::resized()
{
    auto r = getLocalBounds();
    const auto buttons = r.removeFromRight (loadWidth + gap + clearWidth);
    // The 22 px button row is centred vertically in the full height.
    auto row = buttons.withSizeKeepingCentre (buttons.getWidth(), buttonHeight);
    loadButton.setBounds (row.removeFromLeft (loadWidth));
    row.removeFromLeft (gap);
    clearButton.setBounds (row);
    r.removeFromRight (gap);
    readout.setBounds (r);
}

void ReferenceControl::paint (juce::Graphics& g)
{
    // The readout paints nothing itself; its bounds only mark where this method draws the caption,
    // name and status.
    auto r = readout.getBounds();
    if (dragOver)
    {
        g.setColour (Palette::ACCENT_SELECTION);
        g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
        g.setColour (Palette::ACCENT);
        g.drawRoundedRectangle (getLocalBounds().toFloat().reduced (0.5f), 4.0f, 1.0f);
    }

    auto caption = r.removeFromLeft (captionWidth);
    g.setColour (Palette::LABEL);
    g.setFont (compat::font (9.0f));
    // The caption takes the upper half of its 74 px column; the lower half holds the progress bar.
    g.drawText ("REFERENCE", caption.removeFromTop (r.getHeight() / 2).toFloat(), juce::Justification::bottomLeft);

    const auto top = r.removeFromTop (r.getHeight() / 2);
    g.setColour (shown != nullptr || loader.isMeasuring() ? Palette::TEXT_BRIGHT : Palette::TEXT_DIM);
    g.setFont (compat::boldFont (12.0f));
    g.drawText (getNameText(), top.toFloat(), juce::Justification::bottomLeft, true);

    if (loader.isMeasuring())
    {
        // The bar is 4 px tall and sits 10 px below the top of the caption's lower half. It is 64
        // px wide, so a progress of 0.5 fills 32 px.
        const auto bar = caption.removeFromTop (4).withY (caption.getY() + 6).toFloat();
        g.setColour (Palette::WELL);
        g.fillRoundedRectangle (bar.withWidth (captionWidth - 10.0f), 2.0f);
        g.setColour (Palette::ACCENT);
        g.fillRoundedRectangle (bar.withWidth ((captionWidth - 10.0f) * juce::jlimit (0.0f, 1.0f, lastProgress)), 2.0f);
    }

    // Matches getStatusText, which shows progress instead of the error while measuring.
    g.setColour (error.isNotEmpty() && ! loader.isMeasuring() ? refusedColour : Palette::TEXT);
    g.setFont (compat::font (10.0f));
    g.drawFittedText (getStatusText(), r.withTrimmedTop (1), juce::Justification::topLeft, 1, 0.8f);
}

bool ReferenceControl::isInterestedInFileDrag (const juce::StringArray& files)
{
    // A reference is one file, so drags of several files are refused and get no highlight.
    return files.size() == 1;
}

void ReferenceControl::fileDragEnter (const juce::StringArray&, int, int)
{
    dragOver = true;
    repaint();
}

void ReferenceControl::fileDragExit (const juce::StringArray&)
{
    dragOver = false;
    repaint();
}

void ReferenceControl::filesDropped (const juce::StringArray& files, int, int)
{
    dragOver = false;
    if (files.size() == 1)
        loadFile (juce::File (files[0]));
}
} // namespace Velmora
