#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// One of the header's eight buttons of a snapshot slot, named "Snap" with the slot index 0..7.
class SnapshotButton : public juce::Button
{
public:
    SnapshotButton (TovalinderAudioProcessor& processor, int slotIndex)
        : juce::Button ("Snap" + juce::String (slotIndex)), audioProcessor (processor), slot (slotIndex)
    {
        setClickingTogglesState (false);
    }

protected:
    void paintButton (juce::Graphics&, bool, bool) override {}

private:
    TovalinderAudioProcessor& audioProcessor;
    const int slot;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotButton)
};
