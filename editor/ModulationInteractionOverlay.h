#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TovalinderAudioProcessor;
class TovalinderAudioProcessorEditor;

// The transparent layer over the whole window that links sliders to one LFO while shown. A click
// on a slider hands it to onSliderClicked and then drags its depth for lfoIndex up and down; a
// right-click offers a menu of LFOs 1 to 4; a click beside every slider dismisses the layer. It
// paints nothing: the window draws the links over its children. Message thread only.
class ModulationInteractionOverlay : public juce::Component
{
public:
    explicit ModulationInteractionOverlay (TovalinderAudioProcessor& processor);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The right-click menu of a slider named after parameterID, and what its item does to the
    // parameter's links; 0, the dismissed menu, does nothing.
    enum MenuItem
    {
        firstLfoItem = 1, // items 1..4 link LFO 1..4
        clearAllItem = 5,
    };

    static juce::PopupMenu createAssignMenu (const juce::String& parameterID);
    void handleAssignMenuResult (int itemId, const juce::String& parameterID);

    // The first visible slider under a point on the screen in the window's children, depth first
    // and in their order, never looking inside a hidden component; null without a window or a hit.
    juce::Slider* findSliderAt (juce::Point<float> screenPosition) const;

    // The depth that a vertical drag changes: this many per pixel upwards, within -1..1.
    static constexpr float kDepthPerPixel = 0.01f;
    static constexpr float kAssignedDepth = 0.5f;
    static constexpr int kMenuLfoCount = 4;

    TovalinderAudioProcessorEditor* editor = nullptr;
    int lfoIndex = 0;
    std::function<void (juce::Slider*)> onSliderClicked;
    std::function<void()> onDismiss;

private:
    void showAssignMenu (const juce::String& parameterID);
    float currentDepthOf (const juce::Slider& slider) const;
    void repaintEditor();

    TovalinderAudioProcessor& audioProcessor;

    juce::Slider* dragSlider = nullptr; // under the last mouse-down
    bool isDragging = false;
    float dragStartDepth = 0.0f;
    float dragStartY = 0.0f; // in this overlay's coordinates

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModulationInteractionOverlay)
};
