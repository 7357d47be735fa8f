/*
 * Tests the editor's reference control from end to end: a saved profile loads at once, and an
 * audio file is measured on a background thread. The tests also cover refused files that keep the
 * earlier reference, each way a measurement can be cut short, restoring the reference from saved
 * state, and drawing the reference curve. A lazily built Fixtures object writes its WAV and JSON
 * files once into a temporary folder that every test shares. profileOf measures the same audio in
 * one piece, and the editor's background result is compared against it. Tests wait on the worker
 * by polling the control's texts against 60-second deadlines.
 */
#include "support/EditorFixtures.h"
#include "support/MessagePump.h"
#include "support/RenderSupport.h"
#include "ui/components/ReferenceCurve.h"
#include "wording/Wording.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Velmora;

namespace
{
// One rate is used to synthesise, write and measure, so file measurements and in-memory
// measurements count the same windows.
constexpr double rate = 48000.0;

// Low-end music in a few lines: a kick on the beat, a bass with harmonics, a pad reaching the
// 400-800 Hz band and some noise; the notes move every bar so the windows differ.
juce::AudioBuffer<float> song (double seconds, int channels, float gain = 1.0f)
{
    // The fixed seed makes every call with the same arguments produce identical samples. That is
    // why songProfile, measured in memory, can match a background measurement of songWav.
    juce::Random random (7);
    const int n = (int) (seconds * rate);
    juce::AudioBuffer<float> out (channels, n);
    const double bassNotes[] = { 41.2, 49.0, 55.0, 73.4 }, padNotes[] = { 196.0, 261.6, 440.0, 523.3, 659.3 };
    double bassHz = 55.0, padHz = 440.0, bassPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        // Every 2 seconds (96000 samples) new bass and pad notes are drawn, including at sample 0.
        // An 8-second song therefore has four bars.
        if (i % (int) (2.0 * rate) == 0)
        {
            bassHz = bassNotes[random.nextInt (4)];
            padHz = padNotes[random.nextInt (5)];
        }
        // The kick restarts every half second and decays as exp(-12 t). By the next beat it has
        // fallen to exp(-6), about 0.25 % of its start.
        const double inBeat = std::fmod (t, 0.5);
        const double kick =
            0.5 * std::exp (-inBeat * 12.0) * std::sin (juce::MathConstants<double>::twoPi * 50.0 * inBeat);
        // The bass phase is accumulated in cycles, so a note change continues the waveform without
        // a jump. The pad uses t directly and may jump at a change.
        bassPhase += bassHz / rate;
        double bass = 0.0;
        for (int h = 1; h <= 6; ++h)
            bass += std::sin (juce::MathConstants<double>::twoPi * h * bassPhase) / h;
        const double pad = std::sin (juce::MathConstants<double>::twoPi * padHz * t)
                         + std::sin (juce::MathConstants<double>::twoPi * padHz * 1.5 * t);
        const double noise = (random.nextDouble() * 2.0 - 1.0) * 0.02;
        // gain scales the whole mix. At 0.25 the "other" music is about 12 dB quieter than the
        // song with the same notes.
        const auto x = gain * (float) (kick + 0.2 * bass + 0.06 * pad + noise);
        for (int c = 0; c < channels; ++c)
            out.setSample (c, i, x);
    }
    return out;
}

juce::File writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    // The old file is removed first so the writer starts a fresh file and does not add to
    // leftovers from an earlier run.
    file.deleteFile();
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (
        new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), bits, {}, 0));
    EXPECT_NE (writer, nullptr);
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

// The profile of audio measured in one piece, as the tool makes it: what the editor's
// background measurement of the same audio must come to.
std::shared_ptr<const ReferenceProfile> profileOf (const juce::AudioBuffer<float>& audio, const juce::String& name)
{
    // A single add of the whole buffer followed by finish gives the one-piece measurement. Pooling
    // that one result yields a complete profile.
    ReferenceMeasurer measurer (rate);
    measurer.add (audio);
    ReferenceProfile p;
    EXPECT_TRUE (ReferenceProfile::pool ({ measurer.finish (name) }, p).wasOk());
    return std::make_shared<const ReferenceProfile> (std::move (p));
}

// Files made once for the whole suite, in a folder of their own.
struct Fixtures
{
    Fixtures()
    {
        dir.createDirectory();
        songAudio = song (8.0, 2);
        // The file is written at 32 bits so that its samples stay as close as possible to
        // songAudio, which songProfile is measured from.
        songWav = writeWav (dir.getChildFile ("song.wav"), songAudio, 32);
        songProfile = profileOf (songAudio, "song.wav");

        // A profile of other music, saved as the tool saves one.
        otherProfile = profileOf (song (8.0, 2, 0.25f), "other.wav");
        otherJson = dir.getChildFile ("other.json");
        // The profile is saved with toJson, which is the text AProfileLoadsAtOnceAndClears
        // compares against after loading.
        otherJson.replaceWithText (otherProfile->toJson());

        // Long enough that a measurement is still under way when a test closes the editor.
        longWav = writeWav (dir.getChildFile ("long.wav"), song (90.0, 1), 16);
    }
    ~Fixtures() { dir.deleteRecursively(); }

    // createTempFile yields an unused name in the temporary folder, and the constructor makes it a
    // directory. Each run gets its own folder.
    const juce::File dir = juce::File::createTempFile ("refui");
    juce::AudioBuffer<float> songAudio;
    juce::File songWav, otherJson, longWav;
    std::shared_ptr<const ReferenceProfile> songProfile, otherProfile;
};

const Fixtures& fixtures()
{
    // The function-local static is built on first use and destroyed at exit. Destroying it deletes
    // the folder and every file the tests wrote into it.
    static const Fixtures f;
    return f;
}

// What the control shows while it measures a file: its name after "Measuring", and the share
// done as "<n> %" on the status line.
bool showsMeasuring (const ReferenceControl& control)
{
    return control.getNameText().startsWith ("Measuring ");
}

int shownPercent (const ReferenceControl& control)
{
    // getIntValue reads the leading number of the status, so "37 %" gives 37. The result is -1
    // when nothing is being measured, so callers can tell idle apart from 0 %.
    return showsMeasuring (control) ? control.getStatusText().getIntValue() : -1;
}

// Drives the control as its timer does until it no longer shows a measurement; bounded, so a
// hung worker fails the test instead of the run.
bool finishMeasuring (ReferenceControl& control)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (showsMeasuring (control))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        // refresh does the timer's work of collecting the worker's result. Without it the name
        // text would keep saying "Measuring" and the loop would run until the deadline.
        control.refresh();
        std::this_thread::yield();
    }
    return true;
}

bool measurementStarted (const ReferenceControl& control)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    // Unlike finishMeasuring, this loop calls no refresh. It only polls until the shown percentage
    // rises above 0, which proves the worker has made progress.
    while (shownPercent (control) <= 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

juce::String tabStops (VelmoraEditor& editor)
{
    juce::StringArray titles;
    auto traverser = editor.createKeyboardFocusTraverser();
    // At most four titles are collected from the default component onward, which bounds the walk
    // even if the traverser cycles.
    for (auto* c = traverser->getDefaultComponent (&editor); c != nullptr && titles.size() < 4;
         c = traverser->getNextComponent (c))
        titles.add (c->getTitle());
    return titles.joinIntoString (", ");
}
} // namespace

TEST (EditorReference, AProfileLoadsAtOnceAndClears)
{
    const auto& f = fixtures();
    velmora_test::OpenEditor open;
    auto& control = velmora_test::referenceControl (open.editor);
    // A fresh editor shows "None", has Clear disabled and draws no reference.
    EXPECT_EQ (control.getNameText(), "None");
    EXPECT_FALSE (velmora_test::clearButton (control).isEnabled());
    EXPECT_FALSE (velmora_test::spectrumView (open.editor).reference.has_value());

    control.loadFile (f.otherJson);
    // A JSON profile never enters the measuring state. It is installed in the engine before
    // loadFile returns.
    EXPECT_FALSE (showsMeasuring (control));
    const auto loaded = open.processor.getEngine().getReference();
    ASSERT_NE (loaded, nullptr);
    // Comparing the serialised forms checks every field of the loaded profile against the saved
    // one.
    EXPECT_EQ (loaded->toJson(), f.otherProfile->toJson());
    EXPECT_EQ (control.getNameText(), "other.wav");
    EXPECT_EQ (control.getStatusText(), Velmora::describeReference (*f.otherProfile));
    ASSERT_TRUE (velmora_test::spectrumView (open.editor).reference.has_value());
    EXPECT_EQ (*velmora_test::spectrumView (open.editor).reference, loaded->spectrum);
    EXPECT_EQ (velmora_test::spectrumView (open.editor).referenceName, "other.wav");
    EXPECT_TRUE (velmora_test::spectrumView (open.editor).getDescription().endsWith ("reference, other.wav"));

    // With a reference the keyboard reaches Clear, right after Load.
    EXPECT_EQ (tabStops (open.editor), "Load reference, Clear reference, Window size, Target");

    velmora_test::clearButton (control).triggerClick();
    // The click's effect is dispatched through the message queue, so the queue is drained before
    // the checks.
    velmora_test::dispatchPendingMessages();
    EXPECT_EQ (open.processor.getEngine().getReference(), nullptr);
    EXPECT_EQ (control.getNameText(), "None");
    EXPECT_FALSE (velmora_test::spectrumView (open.editor).reference.has_value());
    EXPECT_FALSE (velmora_test::spectrumView (open.editor).getDescription().contains ("spectrum of the reference"));
}

TEST (EditorReference, AnAudioFileIsMeasuredInTheBackground)
{
    const auto& f = fixtures();
    velmora_test::OpenEditor open;
    auto& control = velmora_test::referenceControl (open.editor);

    // The host plays throughout; ThreadSanitizer sees the reference change under its feet.
    open.processor.prepareToPlay (rate, 256);
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            while (! stop)
            {
                // The start offset wraps within the song minus one block, so a 256-sample copy
                // never runs past the end. For example, 8 s is 384000 samples; block 1500 starts
                // at 384000 mod 383744 = 256.
                buffer.copyFrom (0, 0, f.songAudio, 0, (blocks * 256) % (f.songAudio.getNumSamples() - 256), 256);
                // The right channel is copied from the left, so the processor gets the same song
                // on both channels.
                buffer.copyFrom (1, 0, buffer, 0, 0, 256);
                open.processor.processBlock (buffer, midi);
                ++blocks;
            }
        });

    // Dropped on the window, not on the control.
    ASSERT_TRUE (open.editor.isInterestedInFileDrag ({ f.songWav.getFullPathName() }));
    // The drop lands on the editor at 400,300. A file dropped anywhere on the window must start a
    // measurement, not only a drop on the control.
    open.editor.filesDropped ({ f.songWav.getFullPathName() }, 400, 300);
    EXPECT_TRUE (control.getNameText().startsWith ("Measuring song.wav")) << control.getNameText();
    EXPECT_EQ (velmora_test::clearButton (control).getButtonText(), "Cancel");
    const bool finished = finishMeasuring (control);
    // The count at completion is kept so the loop below can require ten more blocks, which proves
    // the audio thread was not blocked by the swap.
    const int blocksAtTheEnd = blocks;
    // Audio goes on after the reference changed; bounded, so an audio thread stuck waiting fails.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
    while (blocks < blocksAtTheEnd + 10 && juce::Time::getMillisecondCounterHiRes() < deadline)
        std::this_thread::yield();
    EXPECT_GE (blocks, blocksAtTheEnd + 10);
    // The audio thread is stopped and joined before ASSERT_TRUE (finished). A failed assertion
    // returns early, and a still-joinable std::thread would end the process when destroyed.
    stop = true;
    audio.join();
    open.processor.releaseResources();
    ASSERT_TRUE (finished);

    const auto measured = open.processor.getEngine().getReference();
    ASSERT_NE (measured, nullptr);
    // The background measurement must count exactly as many windows as the one-piece measurement.
    // Its band medians must agree within 0.01.
    EXPECT_EQ (measured->windowCount, f.songProfile->windowCount);
    EXPECT_GT (measured->windowCount, 0);
    EXPECT_NEAR (measured->windows.sub.median, f.songProfile->windows.sub.median, 0.01f);
    EXPECT_NEAR (measured->windows.lowMid.median, f.songProfile->windows.lowMid.median, 0.01f);
    EXPECT_EQ (control.getNameText(), "song.wav");
    EXPECT_EQ (control.getStatusText(), Velmora::describeReference (*f.songProfile));
    EXPECT_EQ (velmora_test::clearButton (control).getButtonText(), "Clear");
}

TEST (EditorReference, ARefusedFileSaysWhyAndKeepsTheReference)
{
    const auto& f = fixtures();
    const auto good = f.otherProfile->toJson();
    const auto dir = f.dir.getChildFile ("refused");
    dir.createDirectory();

    juce::MemoryBlock wavBytes;
    f.songWav.loadFileAsData (wavBytes);
    auto nanAudio = song (4.0, 2);
    nanAudio.setSample (1, 30000, std::numeric_limits<float>::quiet_NaN());
    juce::AudioBuffer<float> silence (2, (int) rate * 6);
    silence.clear();

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> make;
        const char* reason;
    };
    const Case cases[] = {
        { "broken.json", [&] (const juce::File& file) { file.replaceWithText (good.dropLastCharacters (10)); },
          "not a JSON object" },
        { "future.json",
          [&] (const juce::File& file) { file.replaceWithText (good.replace ("\"version\": 1", "\"version\": 2")); },
          "newer version" },
        { "infinite.json",
          [&] (const juce::File& file)
          { file.replaceWithText (good.replace ("\"p10\": ", "\"p10\": 1e999, \"y\": ")); },
          "not a finite number" },
        { "empty.wav", [] (const juce::File& file) { file.deleteFile(), file.create(); },
          "not audio the plug-in reads" },
        { "notes.mp3", [] (const juce::File& file) { file.replaceWithText ("ID3 not really"); },
          "not audio the plug-in reads" },
        { "cut.wav",
          [&] (const juce::File& file) { file.replaceWithData (wavBytes.getData(), wavBytes.getSize() * 3 / 5); },
          "cut off" },
        { "nan.wav", [&] (const juce::File& file) { writeWav (file, nanAudio, 32); }, "not finite" },
        { "silence.wav", [&] (const juce::File& file) { writeWav (file, silence, 16); }, "signal" },
        { "surround.wav", [&] (const juce::File& file) { writeWav (file, song (3.0, 3), 16); }, "3 channels" },
        { "missing.wav", [] (const juce::File& file) { file.deleteFile(); }, "no such file" },
    };

    velmora_test::OpenEditor open;
    auto& control = velmora_test::referenceControl (open.editor);
    // A valid reference is loaded first so that each refusal can be checked to keep it unchanged.
    control.loadFile (f.otherJson);
    const auto before = open.processor.getEngine().getReference();
    ASSERT_NE (before, nullptr);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = dir.getChildFile (c.name);
        c.make (file);
        control.loadFile (file);
        // Audio files are refused through the measuring path, so each case waits for the
        // measurement to finish before reading the status.
        ASSERT_TRUE (finishMeasuring (control));

        EXPECT_TRUE (control.getStatusText().startsWith (juce::String (c.name) + ": ")) << control.getStatusText();
        EXPECT_TRUE (control.getStatusText().contains (c.reason)) << control.getStatusText();
        // Pointer equality requires the very same profile object still in place, not an equal one
        // rebuilt.
        EXPECT_EQ (open.processor.getEngine().getReference(), before);
        EXPECT_EQ (control.getNameText(), "other.wav");
        EXPECT_EQ (velmora_test::spectrumView (open.editor).referenceName, "other.wav");
    }

    // The next file that loads clears the message.
    control.loadFile (f.otherJson);
    // After a successful load, the status returns to the profile's description with no error
    // prefix.
    EXPECT_EQ (control.getStatusText(), Velmora::describeReference (*f.otherProfile));
}

// Each way a measurement can be cut short joins its thread at once and leaves the reference as
// it was; ThreadSanitizer and AddressSanitizer builds check what the worker touches meanwhile.
TEST (EditorReference, AMeasurementCutShortIsCancelledAndJoined)
{
    const auto& f = fixtures();
    // A host's instance: the editor comes and goes, and closes before the plug-in dies.
    struct Instance
    {
        VelmoraProcessor processor;
        // The editor is declared after the processor, so destroying an Instance closes the editor
        // first, as a host does.
        std::unique_ptr<VelmoraEditor> editor = std::make_unique<VelmoraEditor> (processor);
    };
    struct Case
    {
        const char* what;
        std::function<void (std::unique_ptr<Instance>&)> cut;
    };
    const Case cases[] = {
        { "the editor closes", [] (auto& host) { host->editor.reset(); } },
        { "the plug-in is destroyed", [] (auto& host) { host.reset(); } },
        { "Cancel",
          [] (auto& host)
          {
              velmora_test::clearButton (velmora_test::referenceControl (*host->editor)).triggerClick();
              velmora_test::dispatchPendingMessages();
          } },
        { "another file is loaded",
          [&f] (auto& host) { velmora_test::referenceControl (*host->editor).loadFile (f.otherJson); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto host = std::make_unique<Instance>();
        auto& control = velmora_test::referenceControl (*host->editor);
        control.loadFile (f.longWav);
        ASSERT_TRUE (measurementStarted (control));
        ASSERT_EQ (velmora_test::clearButton (control).getButtonText(), "Cancel");
        // If the 90-second file were already at 100 %, the cut below would test nothing. The run
        // fails instead.
        ASSERT_LT (shownPercent (control), 100) << "the file measured too fast to be cut short";

        c.cut (host);
        // When the whole instance is gone, there is nothing left to inspect. Only the sanitizers
        // judge this case.
        if (host == nullptr)
            continue;
        if (host->editor == nullptr)
            host->editor = std::make_unique<VelmoraEditor> (host->processor);
        auto& after = velmora_test::referenceControl (*host->editor);
        EXPECT_FALSE (showsMeasuring (after)) << after.getNameText();
        EXPECT_EQ (velmora_test::clearButton (after).getButtonText(), "Clear");
        const auto reference = host->processor.getEngine().getReference();
        EXPECT_EQ (after.getStatusText(),
                   reference != nullptr ? Velmora::describeReference (*reference)
                                        : juce::String ("Built-in targets. Load or drop a profile or an audio file."));
        // Each instance starts with no reference, so only loading other.wav leaves one. Every
        // other cut must leave none.
        EXPECT_EQ (reference != nullptr ? reference->name() : juce::String ("none"),
                   juce::String (c.what) == "another file is loaded" ? "other.wav" : "none");
    }
}

TEST (EditorReference, AReopenedProjectShowsItsReference)
{
    const auto& f = fixtures();
    juce::MemoryBlock saved;
    {
        velmora_test::OpenEditor open;
        velmora_test::referenceControl (open.editor).loadFile (f.otherJson);
        // The saved state includes the loaded reference, which the next two blocks restore.
        open.processor.getStateInformation (saved);
    }

    // Restored before the editor opens, as a host reopening a project does...
    {
        VelmoraProcessor processor;
        processor.setStateInformation (saved.getData(), (int) saved.getSize());
        VelmoraEditor editor (processor);
        EXPECT_EQ (velmora_test::referenceControl (editor).getNameText(), "other.wav");
        ASSERT_TRUE (velmora_test::spectrumView (editor).reference.has_value());
        EXPECT_EQ (*velmora_test::spectrumView (editor).reference, processor.getEngine().getReference()->spectrum);
    }

    // ...and with the editor open, as when the user loads another preset or project state.
    velmora_test::OpenEditor open;
    EXPECT_EQ (velmora_test::referenceControl (open.editor).getNameText(), "None");
    // The state is restored with the editor already open. The control learns of it through posted
    // messages, hence the dispatch.
    open.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    velmora_test::dispatchPendingMessages();
    EXPECT_EQ (velmora_test::referenceControl (open.editor).getNameText(), "other.wav");
    EXPECT_EQ (velmora_test::spectrumView (open.editor).referenceName, "other.wav");
}

TEST (EditorReference, TheCurveMeetsTheAfterCurveInTheAnchorBand)
{
    SpectrumView view;
    view.setSize (500, 300);
    // plotAreaFor is static, so the test can map frequencies and decibels exactly as the view does
    // at 500 by 300.
    const auto plot = SpectrumView::plotAreaFor (500, 300);

    // A flat reference with its sub 6 dB up, over a flat After curve at -30 dB: the reference
    // sits on it at the top of the view and 6 dB above it in the sub.
    LongTermSpectrum::Points flat {};
    for (int i = 0; i < LongTermSpectrum::numPoints; ++i)
        flat[(size_t) i] = LongTermSpectrum::pointHz (i) < 120.0f ? 6.0f : 0.0f;
    view.setReference (flat, "flat");
    // after holds linear gains. -30 dB fills it with about 0.0316.
    view.after.fill (juce::Decibels::decibelsToGain (-30.0f));
    view.hasData = true;

    // The anchor is the After level in the anchor band, -30 dB here. The reference's 0 dB points
    // are drawn at that level.
    EXPECT_NEAR (referenceCurve::anchorDb (view), -30.0f, 0.01f);
    const auto path = referenceCurve::build (view, plot);
    // yAt returns the y of the path vertex whose x is closest to the frequency. It does not
    // interpolate, hence the 0.5-pixel tolerance.
    const auto yAt = [&] (float hz)
    {
        const auto x = SpectrumView::frequencyToX (hz, plot);
        juce::Path::Iterator it (path);
        float y = 0.0f, bestDistance = 1.0e9f;
        while (it.next())
            if (std::abs (it.x1 - x) < bestDistance)
            {
                bestDistance = std::abs (it.x1 - x);
                y = it.y1;
            }
        return y;
    };
    EXPECT_NEAR (yAt (300.0f), SpectrumView::decibelsToY (-30.0f, plot), 0.5f);
    // 300 Hz carries 0 dB, so it lands on the anchor at -30. 50 Hz carries +6 dB, so it lands at
    // -24.
    EXPECT_NEAR (yAt (50.0f), SpectrumView::decibelsToY (-24.0f, plot), 0.5f);
}

TEST (EditorReference, TheEditorDrawsTheReferenceCurveAndNamesIt)
{
    const auto& f = fixtures();
    velmora_test::OpenEditor open;
    auto& editor = open.editor;

    // A live pair falling from the sub to the mids, as music does.
    for (int i = 0; i < SpectrumView::numPoints; ++i)
    {
        const auto hz = spectrumScale::pointHz (i);
        // The level is flat at -20 dB up to 60 Hz and then falls 9 dB per octave: -29 at 120 Hz
        // and -38 at 240 Hz. Before is set 2 dB above After.
        const auto db = (float) (-20.0 - 9.0 * std::log2 (std::max (hz, 60.0) / 60.0));
        velmora_test::spectrumView (editor).before[(size_t) i] = juce::Decibels::decibelsToGain (db + 2.0f);
        velmora_test::spectrumView (editor).after[(size_t) i] = juce::Decibels::decibelsToGain (db);
    }
    velmora_test::spectrumView (editor).hasData = true;

    const auto plotArea = velmora_test::boundsIn (editor, velmora_test::spectrumView (editor));
    const juce::Colour curveColour (0xffb8d86b);
    const auto without = velmora_test::renderComponent (editor);
    // Without a reference, no pixel within a distance of 30 of the curve colour may appear inside
    // the spectrum view.
    EXPECT_EQ (velmora_test::countPixelsNear (without, plotArea, curveColour, 30), 0);

    velmora_test::referenceControl (editor).loadFile (f.otherJson);
    const auto image = velmora_test::renderComponent (editor);
    velmora_test::savePng (image, "editor-reference");
    EXPECT_GT (velmora_test::countPixelsNear (image, plotArea, curveColour, 30), 200);
    // The control's area must also show more than 50 pixels that stand out from the given dark
    // background, so its texts are drawn.
    EXPECT_GT (
        velmora_test::countBrightPixels (
            image, velmora_test::boundsIn (editor, velmora_test::referenceControl (editor)), juce::Colour (0xff0f0f14)),
        50);
    // While a file is measured the header says how far it is; the loaded reference stays drawn.
    velmora_test::referenceControl (editor).loadFile (f.longWav);
    ASSERT_TRUE (measurementStarted (velmora_test::referenceControl (editor)));
    // One refresh lets the status pick up the worker's percentage before the render and the text
    // check.
    velmora_test::referenceControl (editor).refresh();
    const auto measuring = velmora_test::renderComponent (editor);
    velmora_test::savePng (measuring, "editor-reference-measuring");
    EXPECT_TRUE (velmora_test::referenceControl (editor).getStatusText().contains ("%; until then against other.wav"))
        << velmora_test::referenceControl (editor).getStatusText();
    EXPECT_GT (velmora_test::countPixelsNear (measuring, plotArea, curveColour, 30), 200);
}
