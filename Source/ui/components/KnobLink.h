#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace Velmora
{
/** Keeps a knob and a host parameter in step, as JUCE's slider attachment does, but without
    posting a message from the audio thread for each automated change (the attachment's post
    takes a lock and makes a system call there). A change made on the message thread shows at
    once; one made on another thread shows when the editor next calls refresh(). */
class KnobLink final : private juce::Slider::Listener,
                       private juce::AudioProcessorParameter::Listener
{
public:
    KnobLink (juce::RangedAudioParameter& parameter, juce::Slider& knob);
    ~KnobLink() override;

    /** Message thread: moves the knob to the parameter's value if it has changed. */
    void refresh();

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    // Any thread, the audio thread included: no more than a look at which thread it is.
    void parameterValueChanged (int, float) override;
    void parameterGestureChanged (int, bool) override {}

    juce::RangedAudioParameter& parameter;
    juce::Slider& knob;
    bool showingParameter = false;

    JUCE_DECLARE_NON_COPYABLE (KnobLink)
};
} // namespace Velmora
