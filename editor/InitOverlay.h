#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>

class TovalinderAudioProcessor;

// The confirmation box of the initialise action, over the whole window while shown.
class InitOverlay : public juce::Component
{
public:
    InitOverlay (TovalinderAudioProcessor& processor, std::function<void()> confirmed)
        : audioProcessor (processor), onConfirm (std::move (confirmed))
    {
        setAlwaysOnTop (true);
    }

private:
    TovalinderAudioProcessor& audioProcessor;
    std::function<void()> onConfirm;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InitOverlay)
};
