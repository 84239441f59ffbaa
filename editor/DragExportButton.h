#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The header's "DRAG WAV" button: the whole mix dragged out of the window as a file.
class DragExportButton : public juce::Component
{
public:
    explicit DragExportButton (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

private:
    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragExportButton)
};
