// Loads the built plug-in through JUCE's own VST3 or LV2 hosting code, the way a real
// host does, and checks what a host sees: name, bus layouts, parameters and their texts,
// audio at defaults, state save and restore, and the editor opening while audio runs.
//
//   VelmoraHost vst3 <path/to/Velmora Tessaly.vst3>
//   VelmoraHost lv2  <path/to/Velmora Tessaly.lv2> <plug-in URI>
//   VelmoraHost stress vst3|lv2 ...   (the same arguments; see StressRun.cpp)
//
// Prints one line per check and exits non-zero when any check failed.

#include "HostSupport.h"
#include "EmbeddedState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

namespace
{
using velmora_host::Checker;
using velmora_host::Format;
using velmora_host::numParameters;
using velmora_host::pumpMessages;

// Every prepare in these checks uses this rate and this largest block, and processSilentBlock and
// the editor's audio thread fill blocks of exactly maxBlockSize.
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 512;
// The editor's size at 100 %. The scaling checks multiply it: 1.5 gives 1320 x 840, 2 gives 1760 x
// 1120, and 2 with a host scale of 1.5 gives 2640 x 1680.
constexpr int editorWidth = 880;
constexpr int editorHeight = 560;

// One expected row per parameter: the values are in plain units, and the texts are the ones VST3
// must show.
struct ParameterCase
{
    const char* id;
    const char* name;
    float defaultValue, minimum, maximum;
    const char* defaultText;
    const char* minimumText;
    const char* maximumText;
};

// Row i is compared with the i-th parameter that findParameters returns, so the rows must stay in
// that order.
const ParameterCase parameterCases[] = {
    { "mud", "Mud", 0.0f, 0.0f, 100.0f, "0.0 %", "0.0 %", "100.0 %" },
    { "tightness", "Tightness", 0.0f, 0.0f, 100.0f, "0.0 %", "0.0 %", "100.0 %" },
    { "focus", "Focus", 50.0f, 0.0f, 100.0f, "50.0 %", "0.0 %", "100.0 %" },
    { "mix", "Mix", 100.0f, 0.0f, 100.0f, "100.0 %", "0.0 %", "100.0 %" },
    { "outputGain", "Output Gain", 0.0f, -24.0f, 12.0f, "0.0 dB", "-24.0 dB", "12.0 dB" },
};

// Keeps the table in step with the parameter count that the other checks rely on.
static_assert (std::size (parameterCases) == numParameters);

// A host value between two 0.1 steps must be shown snapped to the step.
struct TextCase
{
    int index;
    float normalised;
    float value;
    const char* text;
};

// For example, 0.3746 of Mud's 0 to 100 range is 37.46, which must read 37.5 %; 2/3 of Output
// Gain's 36 dB span above -24 dB is 0 dB.
const TextCase textCases[] = {
    { 0, 0.3746f, 37.5f, "37.5 %" }, { 2, 0.8f, 80.0f, "80.0 %" },       { 4, 0.0f, -24.0f, "-24.0 dB" },
    { 4, 1.0f, 12.0f, "12.0 dB" },   { 4, 2.0f / 3.0f, 0.0f, "0.0 dB" },
};

// Labels a channel set in check messages, naming disabled sets as such.
juce::String describe (const juce::AudioChannelSet& set)
{
    return set.isDisabled() ? "disabled" : set.getDescription();
}

// A deterministic test signal with low-end content, different on each channel.
void fillTestSignal (juce::AudioBuffer<float>& buffer, int numSamples, int64_t& position)
{
    // t is counted from the running position, so blocks of any size join without a jump in the
    // waveform.
    for (int i = 0; i < numSamples; ++i)
    {
        const auto t = (double) (position + i) / sampleRate;
        const auto low = std::sin (juce::MathConstants<double>::twoPi * 45.0 * t);
        const auto mud = std::sin (juce::MathConstants<double>::twoPi * 250.0 * t);
        const auto mid = std::sin (juce::MathConstants<double>::twoPi * 1000.0 * t);
        buffer.setSample (0, i, (float) (0.3 * low + 0.25 * mud + 0.1 * mid));
        buffer.setSample (1, i, (float) (0.2 * low - 0.3 * mud + 0.15 * mid));
    }

    // Advanced only after the loop, so callers can still locate this block's samples as position -
    // numSamples + i.
    position += numSamples;
}

//==============================================================================
class HostChecks
{
public:
    HostChecks (Format f, Checker& c) : format (f), checker (c), locator (f) {}

    std::unique_ptr<juce::AudioPluginInstance> createInstance()
    {
        return locator.createInstance (sampleRate, maxBlockSize, checker);
    }

    void checkIdentity (juce::AudioPluginInstance& instance)
    {
        checker.check (instance.getName() == "Velmora Tessaly", "instance name is \"" + instance.getName() + "\"");
        checker.check (! instance.acceptsMidi() && ! instance.producesMidi(), "no MIDI in or out");
    }

    void checkBuses (juce::AudioPluginInstance& instance)
    {
        checker.check (instance.getBusCount (true) == 1 && instance.getBusCount (false) == 1,
                       "one input bus and one output bus (" + juce::String (instance.getBusCount (true)) + " in, "
                           + juce::String (instance.getBusCount (false)) + " out)");
        checker.check (instance.getMainBusNumInputChannels() == 2 && instance.getMainBusNumOutputChannels() == 2,
                       "loads as stereo in, stereo out");

        const auto mono = juce::AudioChannelSet::mono();
        const auto stereo = juce::AudioChannelSet::stereo();

        struct LayoutCase
        {
            juce::AudioChannelSet in, out;
            bool accepted;
        };

        // Only stereo in with stereo out may be accepted; every layout with a mono side must be
        // refused.
        const LayoutCase layoutCases[] = {
            { stereo, stereo, true },
            { mono, mono, false },
            { mono, stereo, false },
            { stereo, mono, false },
        };

        for (const auto& layoutCase : layoutCases)
        {
            juce::AudioProcessor::BusesLayout layout;
            layout.inputBuses.add (layoutCase.in);
            layout.outputBuses.add (layoutCase.out);

            const auto accepted = instance.checkBusesLayoutSupported (layout);
            checker.check (accepted == layoutCase.accepted, juce::String (layoutCase.accepted ? "accepts " : "refuses ")
                                                                + describe (layoutCase.in) + " in, "
                                                                + describe (layoutCase.out) + " out");
        }

        // A refused request must leave the plug-in in stereo.
        juce::AudioProcessor::BusesLayout stereoLayout;
        stereoLayout.inputBuses.add (stereo);
        stereoLayout.outputBuses.add (stereo);
        // Setting stereo explicitly and then reading the channel counts shows that the refused
        // layouts did not leave the buses changed.
        checker.check (instance.setBusesLayout (stereoLayout), "stereo layout can be set");
        checker.check (instance.getMainBusNumInputChannels() == 2 && instance.getMainBusNumOutputChannels() == 2,
                       "still stereo after the refused layouts");
    }

    juce::Array<juce::AudioProcessorParameter*> findParameters (juce::AudioPluginInstance& instance)
    {
        return locator.findParameters (instance);
    }

    juce::Array<juce::AudioProcessorParameter*> checkParameterList (juce::AudioPluginInstance& instance)
    {
        const auto& all = instance.getParameters();

        // Prints every parameter the host lists (index, name, ID when it is a hosted parameter,
        // default and the default's text) before anything is judged, so a failure can be read
        // against the full list.
        for (auto* p : all)
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
            std::printf ("      parameter %d: \"%s\" id \"%s\" default %.4f text \"%s\"\n", p->getParameterIndex(),
                         p->getName (100).toRawUTF8(), hosted != nullptr ? hosted->getParameterID().toRawUTF8() : "",
                         (double) p->getDefaultValue(), p->getText (p->getDefaultValue(), 100).toRawUTF8());
        }

        auto five = findParameters (instance);
        checker.check (five.size() == numParameters, "the five parameters are listed (found "
                                                         + juce::String (five.size()) + " of "
                                                         + juce::String (all.size()) + ")");

        // Anything else is the wrapper's bypass, which the host must recognise as such.
        for (auto* p : all)
            if (! five.contains (p))
                checker.check (p == instance.getBypassParameter(),
                               "extra parameter \"" + p->getName (100) + "\" is the host's bypass");

        for (int i = 0; i < five.size(); ++i)
        {
            // VST3 parameters are identified by index in messages, LV2 parameters by their ID from
            // the table.
            const auto where = format == Format::vst3 ? "parameter " + juce::String (i)
                                                      : "parameter " + juce::String (parameterCases[i].id);
            checker.check (five[i]->getName (100) == parameterCases[i].name, where + " is named \""
                                                                                 + parameterCases[i].name + "\" (got \""
                                                                                 + five[i]->getName (100) + "\")");
            checker.check (five[i]->isAutomatable(), juce::String (parameterCases[i].name) + " is automatable");
        }

        return five;
    }

    // VST3 shows the plug-in's own texts. JUCE's LV2 host has only the TTL's range and
    // formats the bare number, so there the number is checked, not the unit.
    void checkText (juce::AudioProcessorParameter& p, float normalised, float expectedValue, const char* expectedText,
                    const juce::String& what)
    {
        const auto text = p.getText (normalised, 100);

        // VST3 must match the text exactly; LV2 returns after the numeric comparison below.
        if (format == Format::vst3)
        {
            checker.check (text == expectedText, what + " reads \"" + expectedText + "\" (got \"" + text + "\")");
            return;
        }

        // Half a 0.1 step: the LV2 host cannot know the plug-in's step.
        checker.check (std::abs (text.getFloatValue() - expectedValue) < 0.05f,
                       what + " reads " + juce::String (expectedValue, 1) + " (got \"" + text + "\")");
    }

    void checkParameterValues (const juce::Array<juce::AudioProcessorParameter*>& five)
    {
        // With one missing, the table's rows would no longer line up with the parameters.
        if (five.size() != numParameters)
            return;

        for (int i = 0; i < five.size(); ++i)
        {
            auto& p = *five[i];
            const auto& expected = parameterCases[i];
            // Four readings per parameter: the default value, the current value (which must equal
            // the default on a fresh instance), and the two range ends at normalised 0 and 1.
            checkText (p, p.getDefaultValue(), expected.defaultValue, expected.defaultText,
                       juce::String (expected.name) + " default");
            checkText (p, p.getValue(), expected.defaultValue, expected.defaultText,
                       juce::String (expected.name) + " current value of a fresh instance");
            checkText (p, 0.0f, expected.minimum, expected.minimumText, juce::String (expected.name) + " minimum");
            checkText (p, 1.0f, expected.maximum, expected.maximumText, juce::String (expected.name) + " maximum");
        }

        for (const auto& textCase : textCases)
        {
            auto& p = *five[textCase.index];
            // The previous value is put back after each case, so later checks, such as the state
            // round trip that expects untouched parameters at their defaults, start from a fresh
            // instance's values.
            const auto before = p.getValue();
            p.setValueNotifyingHost (textCase.normalised);
            checkText (p, p.getValue(), textCase.value, textCase.text,
                       juce::String (parameterCases[textCase.index].name) + " set to "
                           + juce::String (textCase.normalised, 4) + " (normalised)");
            p.setValueNotifyingHost (before);
        }
    }

    //==============================================================================
    void prepare (juce::AudioPluginInstance& instance)
    {
        // The rate and block size are given to the instance before prepareToPlay receives the same
        // two values.
        instance.setRateAndBufferSizeDetails (sampleRate, maxBlockSize);
        instance.prepareToPlay (sampleRate, maxBlockSize);
    }

    void processSilentBlock (juce::AudioPluginInstance& instance)
    {
        // The block is zeroed, so it only carries the pending parameter changes into the plug-in.
        juce::AudioBuffer<float> buffer (2, maxBlockSize);
        buffer.clear();
        juce::MidiBuffer midi;
        instance.processBlock (buffer, midi);
    }

    // At defaults the chain is flat: whatever the block size, the output equals the input,
    // once the shelf has eased out of its prepared start (a 50 ms ramp, then its own decay).
    void checkFlatAtDefaults (juce::AudioPluginInstance& instance)
    {
        // Sizes include 1 and odd lengths. One round is 1695 samples, so 40 rounds make 67800
        // samples, about 1.41 s at 48 kHz.
        const int blockSizes[] = { 512, 64, 333, 1, 256, 512, 17 };
        // 0.25 s at 48 kHz is 12000 samples, left out of the error so the shelf's ramp and decay
        // can finish.
        const auto settled = (int64_t) (0.25 * sampleRate);
        juce::AudioBuffer<float> input (2, maxBlockSize), buffer (2, maxBlockSize);
        juce::MidiBuffer midi;
        int64_t position = 0;
        float largestError = 0.0f, largestInput = 0.0f;
        bool allFinite = true;

        for (int round = 0; round < 40; ++round)
        {
            for (auto size : blockSizes)
            {
                fillTestSignal (input, size, position);
                // The buffer only changes its sample count within its 512-sample allocation (no
                // reallocation, no content kept), so each block has exactly `size` samples.
                buffer.setSize (2, size, false, false, true);

                // processBlock works in place, so the input is copied and kept apart for the
                // comparison.
                for (int ch = 0; ch < 2; ++ch)
                    buffer.copyFrom (ch, 0, input, ch, 0, size);

                instance.processBlock (buffer, midi);

                for (int ch = 0; ch < 2; ++ch)
                {
                    for (int i = 0; i < size; ++i)
                    {
                        const auto out = buffer.getSample (ch, i);
                        allFinite = allFinite && std::isfinite (out);

                        // fillTestSignal has already advanced position, so position - size + i is
                        // the absolute index of sample i.
                        if (position - size + i >= settled)
                            largestError = juce::jmax (largestError, std::abs (out - input.getSample (ch, i)));

                        largestInput = juce::jmax (largestInput, std::abs (input.getSample (ch, i)));
                    }
                }
            }
        }

        checker.check (allFinite, "output at defaults is finite");
        // A peak above 0.3 shows that a nonzero signal was actually processed; an empty input
        // would make the error check pass trivially.
        checker.check (largestInput > 0.3f,
                       "test signal reached the plug-in (peak " + juce::String (largestInput, 3) + ")");
        // The sample count in the message is 67800 - 12000 = 55800.
        checker.check (largestError <= 1.0e-4f, "output equals input at defaults over "
                                                    + juce::String (position - settled) + " samples after the first "
                                                    + juce::String (settled) + " (largest difference "
                                                    + juce::String (largestError, 8) + ")");
    }

    //==============================================================================
    // Parameters set through the host, saved, restored into a fresh instance.
    void checkStateRoundTrip (juce::AudioPluginInstance& original,
                              const juce::Array<juce::AudioProcessorParameter*>& five)
    {
        if (five.size() != numParameters)
            return;

        // The normalised values are the range fractions: 0.375 of 0 to 100 is 37.5 %.
        five[0]->setValueNotifyingHost (0.375f); // mud 37.5 %
        five[2]->setValueNotifyingHost (0.8f);   // focus 80 %

        // An LV2 parameter change reaches the plug-in only with the next block.
        processSilentBlock (original);
        pumpMessages (50);

        juce::MemoryBlock saved;
        original.getStateInformation (saved);
        checker.check (saved.getSize() > 0, "state saved (" + juce::String ((int) saved.getSize()) + " bytes)");

        juce::MemoryBlock savedAgain;
        original.getStateInformation (savedAgain);
        // Two saves with nothing changed in between must be byte-identical, or the later
        // comparison with the restored instance would mean nothing.
        checker.check (savedAgain == saved, "a second save of the same instance is byte-identical");

        auto restored = createInstance();

        if (restored == nullptr)
            return;

        // The fresh instance is prepared before the state is restored into it, as a host does.
        prepare (*restored);
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        processSilentBlock (*restored);
        pumpMessages (50);

        // Mud, Tightness, Focus, Mix, Output Gain: only Mud and Focus differ from their defaults.
        const float expected[] = { 37.5f, 0.0f, 80.0f, 100.0f, 0.0f };
        const auto params = findParameters (*restored);
        checker.check (params.size() == numParameters, "the restored instance lists the five parameters");

        // The bound falls to zero when the list is wrong, so no row is indexed past what was
        // found.
        for (int i = 0; i < (params.size() == numParameters ? numParameters : 0); ++i)
        {
            auto& p = *params[i];
            // For example, 37.5 becomes "37.5 %", and Output Gain at 0 becomes "0.0 dB".
            const auto expectedText = juce::String (expected[i], 1) + (i == 4 ? " dB" : " %");
            checkText (p, p.getValue(), expected[i], expectedText.toRawUTF8(),
                       juce::String (parameterCases[i].name) + " after restoring into a new instance");
        }

        juce::MemoryBlock resaved;
        restored->getStateInformation (resaved);
        checker.check (resaved == saved, "the restored instance saves a byte-identical state ("
                                             + juce::String ((int) resaved.getSize()) + " bytes)");

        if (resaved != saved)
        {
            // Both states are dumped as text, so a mismatch can be compared by eye.
            std::printf ("      first save:\n%s\n      second save:\n%s\n",
                         juce::String::fromUTF8 ((const char*) saved.getData(), (int) saved.getSize()).toRawUTF8(),
                         juce::String::fromUTF8 ((const char*) resaved.getData(), (int) resaved.getSize()).toRawUTF8());
        }

        restored->releaseResources();
    }

    //==============================================================================
    // Opens and closes the editor several times while another thread keeps processing.
    void checkEditorWhileProcessing (juce::AudioPluginInstance& instance)
    {
        checker.check (instance.hasEditor(), "reports an editor");

        // Shared between this thread and the audio thread; the thread is joined before the
        // function returns, which keeps its by-reference captures valid.
        std::atomic<bool> stop { false };
        std::atomic<int> blocks { 0 };
        std::atomic<bool> finite { true };

        std::thread audio (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, maxBlockSize);
                juce::MidiBuffer midi;
                int64_t position = 0;

                while (! stop.load())
                {
                    // The same buffer is refilled each time, because processBlock overwrote it in
                    // place.
                    fillTestSignal (buffer, maxBlockSize, position);
                    instance.processBlock (buffer, midi);

                    for (int ch = 0; ch < 2; ++ch)
                        if (! std::isfinite (buffer.getMagnitude (ch, 0, maxBlockSize)))
                            finite = false;

                    ++blocks;
                    // A block is 512 / 48000, about 10.7 ms of audio; the 2 ms pause keeps the
                    // loop running alongside the message thread without saturating it.
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                }
            });

        constexpr int rounds = 4;

        for (int round = 1; round <= rounds; ++round)
        {
            // The unique_ptr owns the editor, so reset() below deletes it while audio keeps
            // running.
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
            checker.check (editor != nullptr, "editor " + juce::String (round) + " created");

            if (editor == nullptr)
                break;

            // The editor gets a native window with no style flags, since there is no host window
            // to embed it in.
            editor->addToDesktop (0);
            editor->setVisible (true);

            // The hosted view may report its size only after it has been shown.
            for (int waited = 0;
                 waited < 3000 && (editor->getWidth() != editorWidth || editor->getHeight() != editorHeight);
                 waited += 50)
                pumpMessages (50);

            pumpMessages (300);
            checker.check (editor->getWidth() == editorWidth && editor->getHeight() == editorHeight,
                           "editor " + juce::String (round) + " is " + juce::String (editorWidth) + " x "
                               + juce::String (editorHeight) + " (got " + juce::String (editor->getWidth()) + " x "
                               + juce::String (editor->getHeight()) + ")");

            editor.reset();
            pumpMessages (100);
            // After deletion and a pump, the instance must no longer report an active editor, or
            // the next createEditorIfNeeded could return the stale one.
            checker.check (instance.getActiveEditor() == nullptr, "editor " + juce::String (round) + " closed");
        }

        // The count is read after the last editor closed, and then has to grow during another 200
        // ms, which shows the audio thread is still processing at the end, not merely that it
        // started.
        const auto blocksBefore = blocks.load();
        pumpMessages (200);
        stop = true;
        audio.join();

        checker.check (blocksBefore > 0 && blocks.load() > blocksBefore,
                       "audio kept running while the editors opened and closed (" + juce::String (blocks.load())
                           + " blocks)");
        checker.check (finite.load(), "output finite while the editors opened and closed");
    }

    //==============================================================================
    // The window's scale travels both ways through the format's resize protocol: the host
    // resizing the view sets it (and the saved state keeps it), a restored state resizes the
    // view in the host, and the host's own display scale multiplies it without changing it.
    void checkEditorScaling (juce::AudioPluginInstance& instance)
    {
        // Reads editorScale from the plug-in's state inside the host's block: "(none)" when the
        // attribute is absent, "(no state)" when the block holds no valid state.
        const auto savedScale = [&]
        {
            juce::MemoryBlock block;
            instance.getStateInformation (block);
            const velmora_host::EmbeddedState state (format, block);
            return state.isValid() ? state.getXml()->getStringAttribute ("editorScale", "(none)") : "(no state)";
        };

        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
        checker.check (editor != nullptr, "editor created for the scaling checks");

        if (editor == nullptr)
            return;

        editor->addToDesktop (0);
        editor->setVisible (true);

        // Waits up to 3 s for the expected size and then pumps 200 ms more, as in
        // checkEditorWhileProcessing.
        const auto checkSize = [this, &editor] (int width, int height, const juce::String& what)
        {
            for (int waited = 0; waited < 3000 && (editor->getWidth() != width || editor->getHeight() != height);
                 waited += 50)
                pumpMessages (50);
            pumpMessages (200);
            checker.check (editor->getWidth() == width && editor->getHeight() == height,
                           "scaling: " + what + " (" + juce::String (editor->getWidth()) + " x "
                               + juce::String (editor->getHeight()) + ")");
        };

        checkSize (editorWidth, editorHeight, "the editor opens at 100 %");

        // 1320 x 840 is 1.5 times 880 x 560, so the plug-in must take the host's resize as a scale
        // of 1.5 and store it.
        editor->setSize (1320, 840);
        checkSize (1320, 840, "the host resizes the view to 150 %");
        checker.check (savedScale() == "1.5", "scaling: the saved state keeps 1.5 (got " + savedScale() + ")");

        juce::MemoryBlock block;
        instance.getStateInformation (block);
        const velmora_host::EmbeddedState state (format, block);
        // A copy of the host's block with the plug-in's scale set to 2; restoring it must make the
        // plug-in resize the view itself.
        const auto atTwice = state.withRootAttribute ("editorScale", "2");
        checker.check (atTwice.getSize() > 0, "scaling: the plug-in's state found in the host's block");
        instance.setStateInformation (atTwice.getData(), (int) atTwice.getSize());
        checkSize (1760, 1120, "a restored state at 200 % resizes the view");

        // 1760 x 1120 times 1.5 is 2640 x 1680, while the saved scale must stay 2.
        editor->setScaleFactor (1.5f);
        checkSize (2640, 1680, "the host's display scale 1.5 multiplies the editor's 200 %");
        checker.check (savedScale() == "2",
                       "scaling: the host's scale leaves the saved 2 alone (got " + savedScale() + ")");

        // The host scale returns to 1 first, so the next expected size is unscaled.
        editor->setScaleFactor (1.0f);
        // The empty value stands for a state with no scale, which must bring the view back to 880
        // x 560.
        const auto older = state.withRootAttribute ("editorScale", {});
        instance.setStateInformation (older.getData(), (int) older.getSize());
        checkSize (editorWidth, editorHeight, "a state without a scale brings the view back to 100 %");

        editor.reset();
        pumpMessages (100);
    }

    // The order matters: checkParameterValues puts parameters back, so defaults hold for the flat
    // check; the round trip relies on defaults too; the scaling checks change the saved state, so
    // they run last.
    int run (const juce::File& bundle, const juce::String& lv2Uri)
    {
        if (! locator.find (bundle, lv2Uri, checker))
            return 1;

        auto instance = createInstance();

        if (instance == nullptr)
            return 1;

        checkIdentity (*instance);
        checkBuses (*instance);
        const auto five = checkParameterList (*instance);
        checkParameterValues (five);

        prepare (*instance);
        checkFlatAtDefaults (*instance);
        checkStateRoundTrip (*instance, five);
        checkEditorWhileProcessing (*instance);
        checkEditorScaling (*instance);
        instance->releaseResources();
        // The instance is destroyed and messages are pumped while JUCE is still initialised, so
        // anything it posted is handled before main leaves the initialiser's scope.
        instance.reset();
        pumpMessages (100);
        return checker.getFailures() == 0 ? 0 : 1;
    }

private:
    Format format;
    Checker& checker;
    velmora_host::PluginLocator locator;
};

int usage()
{
    // Exit code 2 marks bad arguments, apart from 1 for failed checks.
    std::fprintf (stderr, "usage: VelmoraHost [stress] vst3 <bundle.vst3>\n"
                          "       VelmoraHost [stress] lv2 <bundle.lv2> <plug-in URI>\n");
    return 2;
}
} // namespace

int main (int argc, char* argv[])
{
    // A leading "stress" shifts every other argument by one.
    const bool stress = argc > 1 && juce::String (argv[1]) == "stress";
    const int first = stress ? 2 : 1;

    if (argc < first + 2)
        return usage();

    const juce::String formatName (argv[first]);

    // For example, "VelmoraHost lv2 x.lv2" passes the count above (argc 3) but is refused here,
    // since LV2 also needs a URI.
    if (! (formatName == "vst3" || (formatName == "lv2" && argc >= first + 3)))
        return usage();

    const auto format = formatName == "vst3" ? Format::vst3 : Format::lv2;
    const auto bundle =
        juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[first + 1]));
    // Empty for VST3, which is located without a URI.
    const auto lv2Uri = argc >= first + 3 ? juce::String (argv[first + 2]) : juce::String();

    // Without an application factory JUCE installs no X error handler, and a plug-in
    // view under a bare X server then dies on the first harmless BadAtom.
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };

    // Stays 1 unless one of the runs sets it.
    int result = 1;
    {
        // JUCE is initialised for the GUI here and shut down at the end of this block, before the
        // factory hook is cleared.
        juce::ScopedJuceInitialiser_GUI juceInitialiser;

        if (stress)
        {
            result = velmora_host::runStress (format, bundle, lv2Uri);
        }
        else
        {
            Checker checker;
            HostChecks checks (format, checker);
            result = checks.run (bundle, lv2Uri);
            std::printf ("%s: %d check(s) failed\n", formatName.toRawUTF8(), checker.getFailures());
        }
    }

    // Clears the factory set above once JUCE has shut down.
    juce::JUCEApplicationBase::createInstance = nullptr;
    return result;
}
