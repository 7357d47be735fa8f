#include "support/EditorFixtures.h"
#include "support/MessagePump.h"
#include "support/RenderSupport.h"
#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <malloc.h>
#include <thread>

namespace
{
// The test binary has no running message loop; this drains what has been posted.
using velmora_test::dispatchPendingMessages;

std::size_t heapInUse()
{
    return mallinfo2().uordblks;
}

// Stand-in for the host's audio callback: a low sine with some sub, forever until told.
struct AudioThread
{
    explicit AudioThread (VelmoraProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, 256);
        thread = std::thread ([this] { run(); });
    }

    ~AudioThread()
    {
        stop = true;
        thread.join();
    }

    void run()
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        double phase = 0.0;
        auto* mud = processor.getPluginParameters().find (ParamIDs::mud.getParamID());
        int block = 0;
        while (! stop)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const auto s = (float) (0.3 * std::sin (phase) + 0.2 * std::sin (4.0 * phase));
                phase += juce::MathConstants<double>::twoPi * 55.0 / 48000.0;
                buffer.setSample (0, i, s);
                buffer.setSample (1, i, s);
            }
            processor.processBlock (buffer, midi);

            // Host automation from the audio side now and then.
            if (++block % 64 == 0)
                mud->setValueNotifyingHost ((float) (block % 1000) / 1000.0f);
            ++blocks;
        }
    }

    VelmoraProcessor& processor;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread thread;
};

// ThreadSanitizer reports the races, AddressSanitizer a closed editor's late update; the test
// itself checks that audio went on throughout.
TEST (EditorLifecycle, OpenAndCloseWhileAudioRuns_CleanUnderSanitizers)
{
    VelmoraProcessor processor;
    {
        AudioThread audio (processor);

        for (int round = 0; round < 40; ++round)
        {
            auto editor = std::make_unique<VelmoraEditor> (processor);
            for (int tick = 0; tick < 5; ++tick)
            {
                editor->timerCallback();
                dispatchPendingMessages(); // automation updates reach the knobs
            }
            if (round % 8 == 0)
            {
                velmora_test::panel (*editor).onAnalyse();
                editor->timerCallback();
                velmora_test::renderComponent (*editor);
            }
            editor.reset();
            dispatchPendingMessages(); // a closed editor's pending updates must go nowhere
        }

        // The audio thread kept playing through all of it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (audio.blocks.load() < 100 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        EXPECT_GE (audio.blocks.load(), 100);
    }
}

TEST (EditorLifecycle, ReopeningLeaksNothing)
{
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps no malloc statistics";
#endif
    VelmoraProcessor processor;
    processor.prepareToPlay (48000.0, 256);

    const auto openTickClose = [&processor] (bool render)
    {
        auto editor = std::make_unique<VelmoraEditor> (processor);
        editor->timerCallback();
        if (render)
            velmora_test::renderComponent (*editor);
        editor.reset();
        dispatchPendingMessages();
    };

    // Painting fills glyph caches that keep growing for a while; let them settle first.
    for (int i = 0; i < 30; ++i)
        openTickClose (true);

    const auto start = heapInUse();
    std::size_t oneEditor = 0;
    {
        VelmoraEditor editor (processor);
        editor.timerCallback();
        oneEditor = heapInUse() - start;
    }
    dispatchPendingMessages();

    for (int i = 0; i < 50; ++i)
        openTickClose (false);
    const auto end = heapInUse();

    // Fifty rounds together must not keep even one editor's worth of memory.
    EXPECT_GT (oneEditor, 4096u);
    EXPECT_LT (end, start + oneEditor) << "heap grew by " << (end - start) << " bytes; one editor takes " << oneEditor;
}
} // namespace
