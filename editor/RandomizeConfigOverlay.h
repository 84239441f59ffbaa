#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The box of the randomiser's switches, over the whole window while shown. Message thread only.
class RandomizeConfigOverlay : public juce::Component
{
public:
    explicit RandomizeConfigOverlay (TovalinderAudioProcessor& processor);

    // Showing the box first shows the switches as they are now, since a loaded state may have
    // changed them while it was hidden.
    void setVisible (bool shouldBeVisible) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // The centred box inside the component's bounds, a third of the width and half the height.
    static juce::Rectangle<int> boxWithin (juce::Rectangle<int> bounds);

    const juce::OwnedArray<juce::ToggleButton>& getToggles() const noexcept { return toggles; }
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

private:
    void addToggle (const juce::String& label, bool& randomiserSwitch);

    TovalinderAudioProcessor& audioProcessor;
    juce::OwnedArray<juce::ToggleButton> toggles;
    juce::Array<bool*> switches;
    juce::TextButton closeButton;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RandomizeConfigOverlay)
};
