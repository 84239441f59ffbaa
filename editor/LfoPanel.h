#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class TovalinderAudioProcessor;

// The panel of one LFO (index 0..7): the drawing area of its table and the controls of its
// parameters, "LFO" + (index + 1) followed by "_SYNC", "_DIV", "_SHAPE" and "_RATE".
class LfoPanel : public juce::Component
{
public:
    LfoPanel (TovalinderAudioProcessor& processor, int lfoIndex);

    // Called once by the window: shows the controls and binds them to their parameters.
    void setup();

    juce::TextButton mapButton;
    juce::ToggleButton syncToggle;
    juce::TextButton rndButton;
    juce::ComboBox divCombo;
    juce::ComboBox shapeCombo;
    juce::Slider rateSlider;

private:
    juce::String parameterId (const char* suffix) const;

    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> syncAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> divAttachment, shapeAttachment;
    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment>> sliderAttachments;

    TovalinderAudioProcessor& processor;
    const int lfoIndex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LfoPanel)
};
