#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The box of the randomiser's switches, over the whole window while shown.
class RandomizeConfigOverlay : public juce::Component
{
public:
    explicit RandomizeConfigOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
    {
        setAlwaysOnTop (true);
    }

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizeConfigOverlay)
};
