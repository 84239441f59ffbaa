#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <tuple>

class TovalinderAudioProcessor;

// One of the header's eight buttons of a snapshot slot, named "Snap" with the slot index 0..7.
// A left click recalls the slot, a right click stores the current settings into it, and a
// Ctrl-click makes it one of the two slots the value morph blends. Message thread only.
class SnapshotButton : public juce::Button
{
public:
    SnapshotButton (TovalinderAudioProcessor& processor, int slotIndex);

    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    // A Ctrl-click on slot i: clears it from A or B where it is, else fills B when A is taken
    // (replacing B), else fills A.
    static void chooseMorphSlot (TovalinderAudioProcessor& processor, int slotIndex);

    // Repaints the button when its colours or its slot's use changed since it was last asked to
    // draw; a pending recall pulses, so it repaints at every call while it waits.
    void repaintIfLookChanged();

protected:
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Colour fillColour() const;
    juce::Colour outlineColour() const;
    bool isMarked() const;
    void repaintSnapshotButtons();

    TovalinderAudioProcessor& audioProcessor;
    const int slot;

    // "SNAP_TRIG_" and the slot number; null when the processor has no such parameter.
    juce::RangedAudioParameter* const trigger;

    // Set by a plain left press, which alone opens a host gesture and reaches the base class,
    // so that the release of a store or a morph choice never closes a gesture it did not open.
    bool recallHeld = false;

    // The fill and outline colours and the slot's use it was last asked to draw with.
    std::tuple<juce::uint32, juce::uint32, bool> shownLook {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SnapshotButton)
};
