// The stress run's phases on what a host does around the audio: release/prepare cycles,
// state saved and restored while audio runs, the editor opened and closed while it runs.

#include "EmbeddedState.h"
#include "StressPlayer.h"
#include "StressRun.h"

#include <cmath>
#include <functional>

namespace velmora_host
{
namespace
{
// The plug-in's settings as a host can reach them: the parameters through the host's
// parameter objects, the target mode only through a saved state block (it is not a parameter).
class HostSide
{
public:
    // Only a reference to the caller's parameter array is kept, so that array must outlive this
    // object, and setEverything indexes it up to numParameters, so it needs at least that many
    // entries.
    HostSide (Format f, juce::AudioPluginInstance& p, const juce::Array<juce::AudioProcessorParameter*>& params)
        : format (f), instance (p), five (params)
    {
    }

    // The whole instance state goes into a fresh block, which parse and saveBlock then build on.
    juce::MemoryBlock save() const
    {
        juce::MemoryBlock block;
        instance.getStateInformation (block);
        return block;
    }

    EmbeddedState parse (const juce::MemoryBlock& block) const { return EmbeddedState (format, block); }
    EmbeddedState saveBlock() const { return parse (save()); }

    void restore (const juce::MemoryBlock& block)
    {
        instance.setStateInformation (block.getData(), (int) block.getSize());
    }

    // The parameters are written first and audio run. The state is then saved, the target mode
    // changed inside that block and the block restored, because the mode can only be reached
    // through state. On false the parameters are already set but the mode is not. normalised needs
    // numParameters entries.
    bool setEverything (const float* normalised, int mode, const std::function<void()>& letAudioRun)
    {
        for (int i = 0; i < numParameters; ++i)
            five[i]->setValueNotifyingHost (normalised[i]);

        // Audio and message processing run between the writes and the save, so the state is read
        // back only after the writes have gone through both.
        letAudioRun();
        const auto current = saveBlock();

        if (! current.isValid())
            return false;

        restore (current.withTargetMode (mode));
        letAudioRun();
        return true;
    }

    // Values are read in array order, as the host's parameter objects report them.
    juce::Array<float> values() const
    {
        juce::Array<float> result;

        for (auto* p : five)
            result.add (p->getValue());

        return result;
    }

private:
    Format format;
    juce::AudioPluginInstance& instance;
    const juce::Array<juce::AudioProcessorParameter*>& five;
};

// Normalised values within half a 0.1 step: JUCE's LV2 host keeps a value it set as
// given until the plug-in reports back the value snapped to its step.
bool sameValues (const juce::Array<float>& a, const juce::Array<float>& b)
{
    if (a.size() != b.size())
        return false;

    // Arrays of different sizes fail before any value is compared. For example, 0.3746 against
    // 0.375 differs by 4e-4 and passes, while 0.373 against 0.375 differs by 2e-3 and fails.
    for (int i = 0; i < a.size(); ++i)
        if (std::abs (a[i] - b[i]) > 1.3e-3f)
            return false;

    return true;
}

juce::String describe (const juce::Array<float>& values)
{
    juce::StringArray s;

    // Each value is written with four decimal places and joined with spaces, for example "0.3730
    // 0.8100".
    for (auto v : values)
        s.add (juce::String (v, 4));

    return s.joinIntoString (" ");
}

// One round holds one value per parameter, in the order of the host's array, and the target mode
// to embed.
struct StateRound
{
    float values[numParameters];
    int targetMode;
};

// Saves the round's settings, moves everything elsewhere, then restores the saved block
// while audio runs. False when the host's state holds no plug-in state at all.
bool checkRestoreWhilePlaying (Checker& checker, HostSide& host, const StateRound& round,
                               const std::function<void()>& letAudioRun)
{
    const auto label =
        "target mode " + juce::String (round.targetMode) + ", values " + juce::String (round.values[0], 4) + "...: ";

    // Without plug-in state there is nothing to check, so the round returns false and the caller
    // stops its remaining rounds.
    if (! host.setEverything (round.values, round.targetMode, letAudioRun))
    {
        checker.check (false, label + "plug-in state found inside the host's saved state");
        return false;
    }

    // first holds the round's values and mode. expectedHost is the host's view at that same
    // moment, compared later within the tolerance.
    const auto first = host.save();
    const auto firstBlock = host.parse (first);
    const auto expectedHost = host.values();
    checker.check (firstBlock.hasTargetMode (round.targetMode),
                   label + "the target mode is in the saved block (" + firstBlock.describeValues() + ")");

    float other[numParameters];

    // Each value is mirrored, so 0.3746 becomes 0.6254, but 0.5 stays 0.5. Mode 0 differs from
    // every round's mode, which are 1 to 3.
    for (int i = 0; i < numParameters; ++i)
        other[i] = 1.0f - round.values[i];

    // The result is ignored because this call only moves the settings away. The restore of first
    // runs either way.
    host.setEverything (other, 0, letAudioRun);
    host.restore (first);
    letAudioRun();

    const auto second = host.save();
    const auto secondBlock = host.parse (second);
    checker.check (secondBlock.hasTargetMode (round.targetMode),
                   label + "target mode back after the restore (" + secondBlock.describeValues() + ")");
    checker.check (sameValues (host.values(), expectedHost), label + "every parameter back as the host sees it ("
                                                                 + describe (host.values()) + " vs "
                                                                 + describe (expectedHost) + ")");
    // This check is stricter than the value check: the save must serialise to exactly the same
    // bytes.
    checker.check (second == first, label + "a save after the restore is byte-identical to the saved block ("
                                        + juce::String ((int) second.getSize()) + " bytes)");
    return true;
}
} // namespace

// releaseResources/prepareToPlay at changing rates must keep parameters and target mode
// (JUCE's LV2 host even builds a new plug-in instance for a new rate).
void StressRun::checkPrepareCycles (juce::AudioPluginInstance& instance)
{
    HostSide host (format, instance, five);
    // Here the Player processes blocks on the calling thread, not on a separate audio thread.
    Player player (instance, five);
    juce::Random sizes (9);
    player.prepare (48000.0, 512);
    // Although seconds is 0, run still processes three 512-sample blocks, because it always does
    // at least three.
    const auto letAudioRun = [&]
    {
        player.run (Input::smooth, 512, 0.0, false, sizes);
        pumpMessages (20);
    };

    const float values[] = { 0.373f, 0.81f, 0.125f, 0.6f, 0.9f };

    if (! host.setEverything (values, 3, letAudioRun))
    {
        checker.check (false, "plug-in state found inside the host's saved state");
        return;
    }

    // before is the reference state that every cycle's state is compared against.
    const auto before = host.saveBlock();
    const auto hostBefore = host.values();
    checker.check (before.hasTargetMode (3), "set up for the cycles: " + before.describeValues());

    const double rates[] = { 22050.0, 192000.0, 44100.0, 96000.0, 88200.0, 48000.0 };
    const int blocks[] = { 64, 4096, 1, 16384, 512, 8192 };

    for (int i = 0; i < (int) std::size (rates); ++i)
    {
        // Each prepare releases the previous preparation and then prepares at the new rate and
        // maximum block size.
        player.prepare (rates[i], blocks[i]);
        // Run asks for the larger of 0.05 s and three blocks. At 22050 Hz that is 1102 samples, so
        // 18 blocks of 64. At 96000 Hz with 16384-sample blocks, three blocks win.
        player.run (Input::smooth, blocks[i], 0.05, false, sizes);
        pumpMessages (20);

        const auto after = host.saveBlock();
        // isValid is checked first, so getXml is only used on a valid block. Passing false makes
        // attribute order count in the comparison.
        const auto same = after.isValid() && after.getXml()->isEquivalentTo (before.getXml(), false);
        checker.check (same && sameValues (host.values(), hostBefore),
                       "after release and prepare at " + juce::String (rates[i], 0) + " Hz / "
                           + juce::String (blocks[i]) + ": parameters and target mode kept"
                           + (same ? juce::String() : " (now " + after.describeValues() + ")"));
    }

    player.release();
}

//==============================================================================
void StressRun::checkStateWhilePlaying (juce::AudioPluginInstance& instance)
{
    // A separate thread processes the audio, so every save and restore here happens while blocks
    // are running.
    HostSide host (format, instance, five);
    AudioThread audio (instance, five, false);
    audio.start (48000.0, 256);
    // This waits for four more blocks from the audio thread. If the wait times out the result is
    // ignored and the round carries on.
    const auto letAudioRun = [&]
    {
        audio.waitForBlocks (4);
        pumpMessages (20);
    };

    // The rounds cover all-maximum values, all-minimum values, values off the 0.1 grid, and
    // 1.0e-39, which is a subnormal float.
    const StateRound rounds[] = {
        { { 1.0f, 1.0f, 1.0f, 1.0f, 1.0f }, 1 },
        { { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f }, 2 },
        { { 0.3746f, 0.125f, 0.8f, 0.333f, 0.95f }, 3 },
        { { 1.0e-39f, 0.999f, 0.5f, 0.001f, 0.2f }, 1 },
    };

    for (const auto& round : rounds)
        if (! checkRestoreWhilePlaying (checker, host, round, letAudioRun))
            break;

    audio.stop();
    const auto tally = audio.getTally();
    // The tally covers every block since start, across all rounds.
    checker.check (tally.blocks > 0 && tally.nonFiniteOutputs == 0 && tally.subnormalOutputs == 0,
                   "audio ran through the saves and restores, finite (" + juce::String (tally.blocks) + " blocks)");
    audio.release();
}

//==============================================================================
void StressRun::checkEditorWhilePlaying (juce::AudioPluginInstance& instance)
{
    // A missing editor counts as one failed check, and the phase ends there.
    if (! instance.hasEditor())
    {
        checker.check (false, "reports an editor");
        return;
    }

    AudioThread audio (instance, five, true);
    audio.start (44100.0, 128);
    constexpr int rounds = 12;
    int opened = 0, closed = 0;

    for (int round = 0; round < rounds; ++round)
    {
        // The unique_ptr owns the editor, and reset deletes it. A null editor ends the loop early,
        // which leaves opened below rounds and fails the first check.
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());

        if (editor == nullptr)
            break;

        ++opened;
        editor->addToDesktop (0);
        editor->setVisible (true);
        // Rounds 0, 3, 6 and 9 keep the editor open for 250 ms; the other rounds keep it open for
        // 60 ms.
        pumpMessages (round % 3 == 0 ? 250 : 60);
        editor.reset();
        pumpMessages (20);

        // A round counts as closed only if the instance no longer reports an active editor once
        // the editor is deleted.
        if (instance.getActiveEditor() == nullptr)
            ++closed;
    }

    // The count is taken after all the editor rounds. Four more blocks are then required, which
    // shows the audio thread was still running at the end.
    const auto blocksBefore = audio.getBlocks();
    audio.waitForBlocks (4);
    audio.stop();
    const auto tally = audio.getTally();

    checker.check (opened == rounds && closed == rounds, "editor opened and closed " + juce::String (rounds)
                                                             + " times while audio ran (" + juce::String (opened)
                                                             + " opened, " + juce::String (closed) + " closed)");
    checker.check (
        blocksBefore > 0 && tally.blocks > blocksBefore && tally.nonFiniteOutputs == 0 && tally.subnormalOutputs == 0,
        "audio kept running, finite, with automation on every block (" + juce::String (tally.blocks) + " blocks)");
    audio.release();
}
} // namespace velmora_host
