#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The level meter of the sidechain in the master section.
class SidechainMeter : public juce::Component
{
public:
    explicit SidechainMeter (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SidechainMeter)
};
