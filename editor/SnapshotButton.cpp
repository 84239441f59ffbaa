/*
 * Draws and handles the button for one snapshot slot. A press goes one of three ways: a right
 * click stores the slot, a Ctrl-click picks it for morph slot A or B, and a plain left press
 * recalls it. The recall runs through a host gesture on the SNAP_TRIG parameter, and only the
 * release of that same press closes the gesture. The colours come from the processor's morphSlotA,
 * morphSlotB and pendingSnapshotIndex atomics and from the slot's used flag, which fillColour,
 * outlineColour, repaintIfLookChanged and paintButton all read.
 */
#include "editor/SnapshotButton.h"

#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cmath>
#include <utility>

namespace
{
constexpr float kCorner = 4.0f;
constexpr int kInset = 2;
constexpr float kTextHeight = 10.0f;
constexpr double kPulseRate = 0.008;
constexpr float kPulseDepth = 0.6f;
} // namespace

// The parameter ID counts from 1 but the button name from 0, so slot 0 is named "Snap0" and takes
// "SNAP_TRIG_1".
SnapshotButton::SnapshotButton (TovalinderAudioProcessor& processor, int slotIndex)
    : juce::Button ("Snap" + juce::String (slotIndex)),
      audioProcessor (processor),
      slot (slotIndex),
      trigger (processor.apvts.getParameter ("SNAP_TRIG_" + juce::String (slotIndex + 1)))
{
    // A click never flips a toggle state; the look comes only from processor state.
    setClickingTogglesState (false);
}

void SnapshotButton::chooseMorphSlot (TovalinderAudioProcessor& processor, int slotIndex)
{
    auto& a = processor.morphSlotA;
    auto& b = processor.morphSlotB;

    // Trace with A=2 and B=-1: a Ctrl-click on 5 fills B with 5, a Ctrl-click on 2 then clears A,
    // and a Ctrl-click on 7 fills A again. A slot already in A or B is cleared rather than entered
    // twice.
    if (a.load() == slotIndex)
        a.exchange (-1);
    else if (b.load() == slotIndex)
        b.exchange (-1);
    else if (a.load() != -1)
        b.exchange (slotIndex);
    else
        a.exchange (slotIndex);
}

void SnapshotButton::mouseDown (const juce::MouseEvent& event)
{
    // Returns before the base class sees the press, so no click is sent and recallHeld stays
    // false.
    if (event.mods.isRightButtonDown())
    {
        audioProcessor.storeSnapshot (slot);
        repaint();
        return;
    }

    // Marking one slot can unmark another, so every sibling button repaints.
    if (event.mods.isCtrlDown())
    {
        chooseMorphSlot (audioProcessor, slot);
        repaintSnapshotButtons();
        return;
    }

    recallHeld = true;

    if (trigger != nullptr)
    {
        trigger->beginChangeGesture();
        // With the parameter, the host sees the recall as a press of 1 that goes back to 0 on
        // release; without it, the recall is called directly.
        trigger->setValueNotifyingHost (1.0f);
    }
    else
    {
        audioProcessor.recallSnapshot (slot);
    }

    juce::Button::mouseDown (event);
}

void SnapshotButton::mouseUp (const juce::MouseEvent& event)
{
    // Clears the flag and reads its old value in one step, so a second release cannot close the
    // gesture again.
    if (! std::exchange (recallHeld, false))
    {
        // The framework marks a button held while a mouse presses it (the press gave it focus, or
        // the press was dragged) even when the base class never saw the press; let go of that
        // without the click that the base class's release would send.
        setState (isMouseOver() ? buttonOver : buttonNormal);
        return;
    }

    if (trigger != nullptr)
    {
        // The value goes back to 0 before the gesture ends, so the reset lies inside the gesture.
        trigger->setValueNotifyingHost (0.0f);
        trigger->endChangeGesture();
    }

    juce::Button::mouseUp (event);
}

void SnapshotButton::repaintSnapshotButtons()
{
    if (auto* parent = getParentComponent())
    {
        for (auto* child : parent->getChildren())
            if (auto* button = dynamic_cast<SnapshotButton*> (child))
                button->repaint();
    }
    else
    {
        repaint();
    }
}

void SnapshotButton::repaintIfLookChanged()
{
    // The colours are compared as packed ARGB. While a recall is pending the fill changes with
    // time, so nearly every call repaints.
    const auto look = std::make_tuple (fillColour().getARGB(), outlineColour().getARGB(), audioProcessor.snapshots[(size_t) slot].used);

    if (look != std::exchange (shownLook, look))
        repaint();
}

bool SnapshotButton::isMarked() const
{
    return audioProcessor.morphSlotA.load() == slot || audioProcessor.morphSlotB.load() == slot
        || audioProcessor.pendingSnapshotIndex.load() == slot;
}

juce::Colour SnapshotButton::fillColour() const
{
    // The first match wins, in this order: A, then B, then pending, then used. A slot that is both
    // in A and pending shows the A colour.
    if (audioProcessor.morphSlotA.load() == slot)
        return Theme::recordColour.darker (0.2f);

    if (audioProcessor.morphSlotB.load() == slot)
        return Theme::lfo5Colour.darker (0.2f);

    if (audioProcessor.pendingSnapshotIndex.load() == slot)
    {
        // Pulses while a synced recall waits for the next step of the grid.
        const auto t = (double) juce::Time::getMillisecondCounter();
        // The value of amount stays in 0..0.6. Because |sin| repeats every pi, one pulse lasts
        // about pi / 0.008 ≈ 393 ms.
        const auto amount = (float) std::abs (std::sin (t * kPulseRate)) * kPulseDepth;
        return Theme::recordColour.interpolatedWith (Theme::buttonColour, amount);
    }

    if (audioProcessor.snapshots[(size_t) slot].used)
        return Theme::highlightColour.darker (0.4f);

    return Theme::buttonColour;
}

juce::Colour SnapshotButton::outlineColour() const
{
    if (isMarked())
        return juce::Colours::white;

    if (audioProcessor.snapshots[(size_t) slot].used)
        return Theme::highlightColour;

    return juce::Colours::grey.withAlpha (0.5f);
}

void SnapshotButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto bounds = getLocalBounds();
    // A button of 30 by 20 gives a box of 26 by 16 at (2, 2); a button under 4 pixels wide or high
    // gives an empty box.
    const auto box = juce::Rectangle<int> (bounds.getX() + kInset, bounds.getY() + kInset,
                                           juce::jmax (0, bounds.getWidth() - 2 * kInset),
                                           juce::jmax (0, bounds.getHeight() - 2 * kInset))
                         .toFloat();

    // The colour actually drawn goes to textOn, so the label contrasts with the pressed fill too.
    const auto fill = shouldDrawButtonAsDown ? Theme::highlightColour : fillColour();
    g.setColour (fill);
    g.fillRoundedRectangle (box, kCorner);

    g.setColour (outlineColour());
    g.drawRoundedRectangle (box, kCorner, 1.0f);

    const auto used = audioProcessor.snapshots[(size_t) slot].used;
    g.setColour (used ? Theme::textOn (fill) : juce::Colours::grey);
    g.setFont (juce::Font (kTextHeight));
    // The label counts slots from 1 and is centred on the full bounds rather than on the inset
    // box.
    g.drawText (juce::String (slot + 1), bounds, juce::Justification::centred);
}
