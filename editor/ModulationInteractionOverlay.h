#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TovalinderAudioProcessor;
class TovalinderAudioProcessorEditor;

// The transparent layer over the whole window that links sliders to one LFO while shown.
class ModulationInteractionOverlay : public juce::Component
{
public:
    explicit ModulationInteractionOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
    {
        setAlwaysOnTop (true);
    }

    TovalinderAudioProcessorEditor* editor = nullptr;
    int lfoIndex = 0;
    std::function<void (juce::Slider*)> onSliderClicked;
    std::function<void()> onDismiss;

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationInteractionOverlay)
};
