#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The square pad on which the morph point moves between the eight snapshot slots.
class SnapshotXYPad : public juce::Component
{
public:
    explicit SnapshotXYPad (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotXYPad)
};
