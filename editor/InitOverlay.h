#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TovalinderAudioProcessor;

// The confirmation box of the initialise action, over the whole window while shown. Message
// thread only.
class InitOverlay : public juce::Component
{
public:
    static constexpr int kBoxWidth = 320;
    static constexpr int kBoxHeight = 180;

    // `confirmed` runs when INITIALIZE is clicked, before the box hides.
    InitOverlay (TovalinderAudioProcessor& processor, std::function<void()> confirmed);

    void paint (juce::Graphics&) override;
    void resized() override;

    // The fixed-size box centred in the bounds; it overhangs bounds smaller than itself.
    static juce::Rectangle<int> boxWithin (juce::Rectangle<int> bounds);

    juce::TextButton& getInitButton() noexcept { return initButton; }
    juce::TextButton& getCancelButton() noexcept { return cancelButton; }

private:
    TovalinderAudioProcessor& audioProcessor;
    std::function<void()> onConfirm;
    juce::TextButton initButton;
    juce::TextButton cancelButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InitOverlay)
};
