#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The glowing filament of the TUBE section, following the output level.
class TubeVisualizer : public juce::Component
{
public:
    explicit TubeVisualizer (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeVisualizer)
};
