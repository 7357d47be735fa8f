/*
 * Checks the snapshot command by comparing its PNG with an editor opened in the test process on
 * the same file. At the default size, and again at a scale of 2, the images must match once both
 * pass through withoutSpectrum, while an editor that has seen no audio must look clearly
 * different. The last test makes sure a song ending in silence still shows its spectrum. The exit
 * codes for an existing output and for an output that names the input are checked along the way.
 */
#include "CliTestSupport.h"

#include "ui/PluginEditor.h"

#include <gtest/gtest.h>

using namespace cli_test;

TEST (CliSnapshot, ShowsTheEditorAsItLooksAfterTheFile)
{
    const auto dir = freshDir ("snapshot");
    const auto file = dir.getChildFile ("bass.wav");
    writeAudio (file, bassHeavy (48000.0, 4.5), 48000.0, 24);

    const auto run = runCli ({ "snapshot", "bass.wav", "shot.png", "--target", "drums" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;

    const auto shot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("shot.png"));
    ASSERT_TRUE (shot.isValid());
    // 880 by 560 at the default scale; the scale test expects both doubled.
    EXPECT_EQ (shot.getWidth(), 880);
    EXPECT_EQ (shot.getHeight(), 560);

    // The same file through an editor open in-process, with one more tick at the end.
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    juce::Image expected;
    const auto analyses = editorAnalyses (processor, file, Velmora::TargetMode::DrumBus,
                                          [&expected] (VelmoraEditor& editor)
                                          {
                                              // One more tick before the capture; a fatal
                                              // assertion inside this lambda returns only from the
                                              // lambda, leaving expected empty.
                                              editor.timerCallback();
                                              auto* view = dynamic_cast<Velmora::SpectrumView*> (
                                                  editor.getLayoutRoot()
                                                      .findChildWithID ("spectrumCard")
                                                      ->findChildWithID ("spectrum"));
                                              ASSERT_NE (view, nullptr);
                                              EXPECT_TRUE (view->hasData);
                                              expected =
                                                  editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
                                          });
    ASSERT_FALSE (analyses.empty());
    // Both images go through withoutSpectrum, and differingShare must then report no difference at
    // all.
    EXPECT_EQ (differingShare (withoutSpectrum (shot), withoutSpectrum (expected)), 0.0);

    // An editor that has seen nothing looks clearly different (no title, texts, curves).
    VelmoraProcessor idle;
    // Prepared at the same rate and block size, but given no audio.
    idle.prepareToPlay (48000.0, 512);
    VelmoraEditor blank (idle);
    blank.timerCallback();
    const auto empty = blank.createComponentSnapshot (blank.getLocalBounds(), true, 1.0f);
    // The snapshot must differ from the blank editor by more than 0.02 as differingShare measures
    // it.
    EXPECT_GT (differingShare (shot, empty), 0.02);

    // shot.png now exists and no --force is given, so the exit code is 1; naming the input as the
    // output is a usage error with code 2.
    EXPECT_EQ (runCli ({ "snapshot", "bass.wav", "shot.png" }, dir).exitCode, 1);
    EXPECT_EQ (runCli ({ "snapshot", "bass.wav", "bass.wav" }, dir).exitCode, 2);
}

TEST (CliSnapshot, DrawsTheEditorAtAScale)
{
    const auto dir = freshDir ("snapshot-scale");
    const auto file = dir.getChildFile ("bass.wav");
    writeAudio (file, bassHeavy (48000.0, 4.5), 48000.0, 24);

    const auto run = runCli ({ "snapshot", "bass.wav", "big.png", "--scale", "2" }, dir);
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The size goes to standard error: 880 x 560 doubled.
    EXPECT_TRUE (run.err.contains ("(1760 x 1120)")) << run.err;

    const auto shot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("big.png"));
    ASSERT_TRUE (shot.isValid());
    EXPECT_EQ (shot.getWidth(), 1760);
    EXPECT_EQ (shot.getHeight(), 1120);

    // What an editor opened in-process and scaled to 200 % shows of the same file.
    VelmoraProcessor processor { VelmoraProcessor::Schedule::byCaller, { .measureWholeInput = true } };
    juce::Image expected;
    editorAnalyses (processor, file, Velmora::TargetMode::MixBus,
                    [&expected] (VelmoraEditor& editor)
                    {
                        // The scale is set before the tick, matching the CLI's --scale 2.
                        editor.setEditorScale (2.0f);
                        editor.timerCallback();
                        expected = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
                    });
    EXPECT_EQ (differingShare (withoutSpectrum (shot, 2), withoutSpectrum (expected, 2)), 0.0);

    // Each of these values makes the CLI exit with the usage code 2.
    for (const char* bad : { "0.5", "2.5", "big" })
        EXPECT_EQ (runCli ({ "snapshot", "bass.wav", "other.png", "--scale", bad }, dir).exitCode, 2) << bad;
}

TEST (CliSnapshot, SpectrumIsTheWholeFileNotItsLastMoment)
{
    // A song that ends in silence: its last moment has no spectrum to show.
    const auto dir = freshDir ("snapshot-fade");
    const auto music = bassHeavy (48000.0, 4.5);
    // 4.5 s of music followed by 4 s of silence: 216000 + 192000 = 408000 samples at 48 kHz.
    juce::AudioBuffer<float> song (2, music.getNumSamples() + 4 * 48000);
    song.clear();
    for (int ch = 0; ch < 2; ++ch)
        song.copyFrom (ch, 0, music, ch, 0, music.getNumSamples());
    writeAudio (dir.getChildFile ("song.wav"), song, 48000.0, 24);

    ASSERT_EQ (runCli ({ "snapshot", "song.wav", "shot.png" }, dir).exitCode, 0);
    const auto shot = juce::ImageFileFormat::loadFrom (dir.getChildFile ("shot.png"));
    ASSERT_TRUE (shot.isValid());

    // The spectrum's grey line, above the plot's -60 dB line and left of 120 Hz where the song's
    // bass lies.
    const auto grey = juce::Colour (0xffa0a0b8);
    int curve = 0;
    // Scans a 230 by 210 pixel window and counts the pixels within 30 of the grey on each of red,
    // green and blue.
    for (int y = 100; y < 310; ++y)
        for (int x = 60; x < 290; ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            curve += std::abs (c.getRed() - grey.getRed()) < 30 && std::abs (c.getGreen() - grey.getGreen()) < 30
                          && std::abs (c.getBlue() - grey.getBlue()) < 30
                       ? 1
                       : 0;
        }
    // More than 40 such pixels means a curve is drawn there; a spectrum of the silent end alone
    // would leave none.
    EXPECT_GT (curve, 40) << "the whole song's spectrum is drawn";
}
