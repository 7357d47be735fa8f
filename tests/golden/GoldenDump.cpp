// Writes what a host can observe of the plug-in (saved state blocks, processed audio and the
// editor's picture) into a folder, through nothing but JUCE's processor interface, so the same
// source runs against any revision and the files can be compared byte for byte.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <functional>
#include <memory>

namespace
{
// Set once in main before anything is written; every file name passed to writeBytes is resolved
// against this folder.
juce::File outDir;

void writeBytes (const juce::String& name, const void* data, size_t size)
{
    auto file = outDir.getChildFile (name);
    // Deleting first makes a rerun replace the file; appendData alone would add to what an earlier
    // run left.
    file.deleteFile();
    file.appendData (data, size);
}

void writeState (juce::AudioProcessor& p, const juce::String& name)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    writeBytes (name, block.getData(), block.getSize());
}

void setParameter (juce::AudioProcessor& p, const juce::String& id, float natural)
{
    for (auto* parameter : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr && ranged->paramID == id)
            ranged->setValueNotifyingHost (ranged->convertTo0to1 (natural));
}

// Sub, mud and reference tones over quiet noise: material every analysis path reacts to.
void fillSignal (juce::AudioBuffer<float>& buffer, double rate, juce::int64 start, juce::Random& random)
{
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // Time comes from the absolute sample position, so the tones run on without a phase jump
        // from one block or play call to the next.
        const double t = (double) (start + i) / rate;
        const auto tone = 0.30 * std::sin (juce::MathConstants<double>::twoPi * 55.0 * t)
                        + 0.25 * std::sin (juce::MathConstants<double>::twoPi * 250.0 * t)
                        + 0.05 * std::sin (juce::MathConstants<double>::twoPi * 600.0 * t);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            buffer.setSample (ch, i, (float) tone + 0.02f * (random.nextFloat() - 0.5f) * (float) (ch + 1));
    }
}

struct Player
{
    juce::AudioProcessor& p;
    double rate;
    int blockSize;
    juce::MemoryOutputStream audio;
    // A fixed seed makes the noise sequence, and so every output file, repeat from run to run.
    juce::Random random { 1234 };
    juce::int64 position = 0;

    Player (juce::AudioProcessor& processor, double sampleRate, int block)
        : p (processor), rate (sampleRate), blockSize (block)
    {
        // The two-in, two-out layout is set before prepareToPlay so the processor prepares for the
        // stereo buffers play() feeds it.
        p.setPlayConfigDetails (2, 2, rate, blockSize);
        p.prepareToPlay (rate, blockSize);
    }

    void play (double seconds, const std::function<void (juce::int64)>& beforeBlock = {})
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        // Only whole blocks are played, so a call can run up to blockSize - 1 samples past end,
        // and position carries that overshoot into the next call; at 48000 Hz with 512-sample
        // blocks, play (0.05) asks for 2400 samples and plays five blocks, 2560.
        const auto end = position + (juce::int64) (seconds * rate);
        while (position < end)
        {
            // The hook sees the position of the block's first sample before that block is filled
            // and processed, so changes it makes apply from that block on.
            if (beforeBlock)
                beforeBlock (position);
            fillSignal (buffer, rate, position, random);
            p.processBlock (buffer, midi);
            // Samples are stored interleaved, left then right, as 32-bit floats; the stream keeps
            // growing across play calls until the Player is destroyed.
            for (int i = 0; i < blockSize; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    audio.writeFloat (buffer.getSample (ch, i));
            position += blockSize;
        }
    }
};

void snapshot (juce::Component& c, const juce::String& name)
{
    auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    writeBytes (name, png.getData(), png.getDataSize());
}

// Depth first, returning the first TextButton whose text matches exactly, or nullptr when none
// does.
juce::TextButton* findButton (juce::Component& root, const juce::String& text)
{
    for (auto* child : root.getChildren())
    {
        if (auto* button = dynamic_cast<juce::TextButton*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButton (*child, text))
            return found;
    }
    return nullptr;
}

void tick (juce::AudioProcessorEditor& editor, int times)
{
    // The timer callback is called directly rather than waiting for a message loop; an editor that
    // is not a juce::Timer is left untouched.
    if (auto* timer = dynamic_cast<juce::Timer*> (&editor))
        for (int i = 0; i < times; ++i)
            timer->timerCallback();
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder, is required; anything else exits with code 2.
    if (argc != 2)
        return 2;

    // JUCE's GUI and message-manager state must exist before any processor or editor is created.
    juce::ScopedJuceInitialiser_GUI gui;
    outDir = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    outDir.createDirectory();

    {
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        writeState (*p, "state-default.bin");
        setParameter (*p, "mud", 37.3f);
        setParameter (*p, "tightness", 12.0f);
        setParameter (*p, "focus", 81.9f);
        setParameter (*p, "mix", 64.0f);
        setParameter (*p, "outputGain", -7.5f);
        writeState (*p, "state-set.bin");

        // The restore goes through copyXmlToBinary, the same binary wrapping of XML a saved state
        // block uses, and state-restored.bin records what the processor keeps of these values.
        const char* xml = "<VelmoraTessaly targetMode=\"2\"><PARAM id=\"mud\" value=\"55.55\"/>"
                          "<PARAM id=\"focus\" value=\"200\"/><PARAM id=\"mix\" value=\"nan\"/></VelmoraTessaly>";
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xml), block);
        p->setStateInformation (block.getData(), (int) block.getSize());
        writeState (*p, "state-restored.bin");
    }

    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // Each rate gets a fresh processor, so no state carries over from the previous rate.
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        Player player (*p, rate, 256);
        player.play (1.0,
                     [&] (juce::int64 pos)
                     {
                         // Rounds 0.3 s down to a block start; at 44100 Hz, 13230 / 256 = 51 and
                         // 51 * 256 = 13056. Positions step by 256 from 0, so exactly one block
                         // matches.
                         if (pos == (juce::int64) (0.3 * rate) / 256 * 256)
                         {
                             setParameter (*p, "mud", 80.0f);
                             setParameter (*p, "tightness", 60.0f);
                             setParameter (*p, "focus", 10.0f);
                             setParameter (*p, "mix", 70.0f);
                             setParameter (*p, "outputGain", 3.0f);
                         }
                     });
        writeBytes ("audio-" + juce::String ((int) rate) + ".f32", player.audio.getData(), player.audio.getDataSize());
    }

    {
        std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
        Player player (*p, 48000.0, 512);
        std::unique_ptr<juce::AudioProcessorEditor> editor (p->createEditor());
        snapshot (*editor, "editor-initial.png");

        // Six seconds with the editor's timer ticking about every 50 ms.
        for (int i = 0; i < 120; ++i)
        {
            player.play (0.05);
            tick (*editor, 1);
        }
        snapshot (*editor, "editor-analysed.png");
        writeState (*p, "state-analysed.bin");

        // Calls the handler straight away instead of simulating a click; nothing happens when
        // there is no such button or it has no handler.
        if (auto* apply = findButton (*editor, "Apply"); apply != nullptr && apply->onClick)
            apply->onClick();
        // One more tick lets the editor's timer-driven update run before the state is saved.
        tick (*editor, 1);
        writeState (*p, "state-applied.bin");

        player.play (1.0);
        // The stream still holds the analysis run, so this file is the 307200 earlier samples
        // followed by the 48128 played here, interleaved.
        writeBytes ("audio-applied.f32", player.audio.getData(), player.audio.getDataSize());
    }

    return 0;
}
