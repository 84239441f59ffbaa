#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <tuple>

class TovalinderAudioProcessor;

// The square pad on which the morph point moves between the eight snapshot slots: a drag sets
// MORPH_X and MORPH_Y, which the processor answers with the XY morph. Message thread only.
class SnapshotXYPad : public juce::Component
{
public:
    static constexpr int kInset = 8;

    explicit SnapshotXYPad (TovalinderAudioProcessor& processor);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // The morph point, x and y in 0..1 with y = 0 at the top, for a mouse at a position in a pad
    // of that size; positions beyond the inset area hold the point at its border.
    static juce::Point<float> morphPointFor (juce::Point<int> position, int width, int height);

    // Repaints the pad when the morph point or a slot's use changed since it was last asked to draw.
    void repaintIfLookChanged();

private:
    void setPointFrom (const juce::MouseEvent& event);
    juce::Rectangle<float> innerArea() const;

    TovalinderAudioProcessor& audioProcessor;

    // MORPH_X and MORPH_Y; null when the processor lacks one.
    juce::RangedAudioParameter* const morphX;
    juce::RangedAudioParameter* const morphY;

    // The morph point and the slots in use (one bit each) it was last asked to draw with.
    std::tuple<float, float, int> shownLook { -1.0f, -1.0f, 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotXYPad)
};
