/*
 * Keeps a map of the 128 MIDI keys held, counting distinct keys rather than note-ons, and updates
 * it from each block's events; gateFor and transposeRatio then read that map to open, restart and
 * transpose tracks. readEvents must run first in each block, because it saves the previous block's
 * map and clears the first-note flag that the other two read.
 */
#include "engine/MidiNotes.h"

#include <cmath>

namespace
{
constexpr int kAllNotesOffController = 123;
}

void MidiNotes::readEvents (const juce::MidiBuffer& midi, int firstSample, int endSample) noexcept
{
    // Saved before the events are applied, so that a trigger key counts as restarted only if it
    // was up at the previous block's end.
    previousHeldNotes = heldNotes;
    firstNote = false;

    for (auto event = midi.findNextSamplePosition (firstSample); event != midi.cend(); ++event)
    {
        const auto metadata = *event;

        if (metadata.samplePosition >= endSample)
            break;

        const auto message = metadata.getMessage();

        // In the framework, a note-on of velocity 0 is not a note-on here but counts as a note-off
        // below, so it releases its key.
        if (message.isNoteOn())
            press (message.getNoteNumber());
        else if (message.isNoteOff())
            release (message.getNoteNumber());
        else if (message.isControllerOfType (kAllNotesOffController))
            releaseAll();
    }

    heldNoteCount.store (heldKeys, std::memory_order_relaxed);
}

void MidiNotes::press (int note) noexcept
{
    // Once a press finds no key held, the flag stays set for the rest of the block, even if that
    // key is released again.
    firstNote = firstNote || heldKeys == 0;
    lastMidiNote.store (note, std::memory_order_relaxed);

    if (! heldNotes[(size_t) note])
    {
        heldNotes[(size_t) note] = true;
        ++heldKeys;
    }
}

void MidiNotes::release (int note) noexcept
{
    if (heldNotes[(size_t) note])
    {
        heldNotes[(size_t) note] = false;
        --heldKeys;
    }
}

void MidiNotes::releaseAll() noexcept
{
    heldNotes.fill (false);
    heldKeys = 0;
}

MidiNotes::TrackGate MidiNotes::gateFor (int midiMode, int trackIndex) const noexcept
{
    TrackGate gate;

    if (midiMode == chromatic)
    {
        gate.open = heldKeys > 0;
        gate.retrigger = firstNote;
    }
    else if (midiMode == trigger)
    {
        // Track indices wrap over the eight keys: track 9 takes index 1, note 50.
        const auto key = (size_t) kTriggerKeys[(size_t) trackIndex % kTriggerKeys.size()];
        gate.open = heldNotes[key];
        gate.retrigger = heldNotes[key] && ! previousHeldNotes[key];
    }

    return gate;
}

float MidiNotes::transposeRatio (int midiMode) const noexcept
{
    const auto note = lastMidiNote.load (std::memory_order_relaxed);

    if (midiMode != chromatic || heldKeys <= 0 || note < 0)
        return 1.0f;

    // Semitones from note 48: note 60 gives 2^(12/12) = 2, and note 36 gives 0.5.
    return std::pow (2.0f, (float) (note - kChromaticRootNote) / 12.0f);
}
