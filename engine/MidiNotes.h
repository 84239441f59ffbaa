#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>

// The keys the MIDI input holds, and what they ask of the tracks: in "Chromatic" mode they
// transpose the whole mix and let it sound while any key is held; in "Trigger" mode each of the
// eight white keys from C2 to C3 restarts and gates its own track.
class MidiNotes
{
public:
    enum Mode
    {
        off = 0,
        chromatic = 1,
        trigger = 2
    };

    static constexpr int kNumKeys = 128;
    static constexpr int kChromaticRootNote = 48;
    static constexpr std::array<int, 8> kTriggerKeys { 48, 50, 52, 53, 55, 57, 59, 60 };

    // Audio thread, once per block: the events whose sample positions lie in [firstSample,
    // endSample), in buffer order. Their places inside the block are not used.
    void readEvents (const juce::MidiBuffer& midi, int firstSample, int endSample) noexcept;

    struct TrackGate
    {
        bool open = true;
        bool retrigger = false;
    };

    // Audio thread, after readEvents: the gate and restart of track trackIndex in this block.
    TrackGate gateFor (int midiMode, int trackIndex) const noexcept;

    // The factor by which "Chromatic" mode transposes the mix: 1 unless a key is held.
    float transposeRatio (int midiMode) const noexcept;

    // Keys held now (the count of keys, not of note-ons: a key pressed twice without its note-off
    // is one key, and its one note-off lets go of it), and the latest note-on's note, -1 before
    // the first. Written by the audio thread, read by the editor.
    std::atomic<int> heldNoteCount { 0 };
    std::atomic<int> lastMidiNote { -1 };

private:
    void press (int note) noexcept;
    void release (int note) noexcept;
    void releaseAll() noexcept;

    // Audio thread only.
    std::array<bool, kNumKeys> heldNotes {};
    std::array<bool, kNumKeys> previousHeldNotes {}; // as heldNotes stood at the previous block's end
    int heldKeys = 0;
    bool firstNote = false; // a key went down in this block while none was held
};
