#include "engine/MidiNotes.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/unit/ProcessorWithPlayHead.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
juce::MidiMessage on (int note) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) 100); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }

constexpr int kTriggerKeys[] = { 48, 50, 52, 53, 55, 57, 59, 60 };

// Blocks enough for the master speed to settle on a new pitch and for a gate's declick to end.
void processBlocks (PlayHeadSession& session, int count)
{
    for (int block = 0; block < count; ++block)
        session.process();
}
} // namespace

// The count follows the keys held: a second note-on of a held key is the same key, and its one
// note-off lets go of it.
TEST (MidiNotes, CountsHeldKeysAndRemembersTheLastNoteOn)
{
    struct Case
    {
        const char* name;
        std::vector<juce::MidiMessage> events;
        int heldNoteCount, lastMidiNote;
    };

    const Case cases[] = {
        { "one key", { on (60) }, 1, 60 },
        { "the same key twice, one note-off", { on (60), on (60), off (60) }, 0, 60 },
        { "legato", { on (48), on (50), off (50) }, 1, 50 },
        { "a note-off alone", { off (60) }, 0, -1 },
        { "velocity 0 is a note-off", { on (52), juce::MidiMessage::noteOn (1, 52, (juce::uint8) 0) }, 0, 52 },
        { "All Notes Off", { on (48), on (50), on (52), juce::MidiMessage::allNotesOff (3) }, 0, 52 },
        { "All Sound Off is ignored", { on (48), juce::MidiMessage::allSoundOff (1) }, 1, 48 },
        { "other messages are ignored", { juce::MidiMessage::pitchWheel (1, 100), juce::MidiMessage::controllerEvent (1, 7, 0) }, 0, -1 },
    };

    for (const auto& c : cases)
    {
        MidiNotes notes;
        juce::MidiBuffer midi;

        for (const auto& event : c.events)
            midi.addEvent (event, 0);

        notes.readEvents (midi, 0, 512);

        EXPECT_EQ (notes.heldNoteCount.load(), c.heldNoteCount) << c.name;
        EXPECT_EQ (notes.lastMidiNote.load(), c.lastMidiNote) << c.name;
        EXPECT_EQ (notes.gateFor (MidiNotes::chromatic, 0).open, c.heldNoteCount > 0) << c.name;
        EXPECT_TRUE (notes.gateFor (MidiNotes::off, 0).open) << c.name;
    }
}

// A key held across blocks restarts its track once, in the block where it went down.
TEST (MidiNotes, TriggerKeysRestartTheirTrackOnlyWhenPressed)
{
    MidiNotes notes;
    juce::MidiBuffer midi;
    midi.addEvent (on (52), 10);
    notes.readEvents (midi, 0, 512);

    EXPECT_TRUE (notes.gateFor (MidiNotes::trigger, 2).retrigger);
    EXPECT_TRUE (notes.gateFor (MidiNotes::trigger, 2).open);
    EXPECT_FALSE (notes.gateFor (MidiNotes::trigger, 1).open);
    EXPECT_TRUE (notes.gateFor (MidiNotes::trigger, 10).open) << "track 11 would use the key of track 3";

    midi.clear();
    notes.readEvents (midi, 0, 512);
    EXPECT_TRUE (notes.gateFor (MidiNotes::trigger, 2).open);
    EXPECT_FALSE (notes.gateFor (MidiNotes::trigger, 2).retrigger) << "still held";
}

// Each white key from C2 to C3 lets its own track be heard while it is held, and only that one.
TEST (MidiPlay, TriggerKeysGateTheEightTracks)
{
    PlayHeadSession session;
    session.installLoops (8);
    session.set ("MIDI_MODE", 2.0f);
    processBlocks (session, 4);

    for (int track = 0; track < 8; ++track)
        EXPECT_EQ (session.trackOutputLevel (track), 0.0f) << "track " << track + 1 << " without its key";

    for (int key = 0; key < 8; ++key)
    {
        session.midi.addEvent (on (kTriggerKeys[key]), 0);
        processBlocks (session, 3);

        for (int track = 0; track < 8; ++track)
        {
            if (track == key)
                EXPECT_GT (session.trackOutputLevel (track), 0.05f) << "key " << kTriggerKeys[key];
            else
                EXPECT_EQ (session.trackOutputLevel (track), 0.0f) << "key " << kTriggerKeys[key] << ", track " << track + 1;
        }

        session.midi.addEvent (off (kTriggerKeys[key]), 0);
        processBlocks (session, 3);
        EXPECT_EQ (session.trackOutputLevel (key), 0.0f) << "key " << kTriggerKeys[key] << " released";
    }
}

// Every new press of a track's key plays the track again from the start of its window.
TEST (MidiPlay, ATriggerKeyRestartsItsTrackFromTheWindowStart)
{
    PlayHeadSession session;
    session.installLoops (4);
    session.set ("MIDI_MODE", 2.0f);
    session.set ("LOOP_START_3", 0.5f);
    const auto& track = session.processor->tracks[2];
    const auto windowStart = 12000.0;

    for (int press = 0; press < 3; ++press)
    {
        session.midi.addEvent (on (52), 0);
        session.process();
        EXPECT_NEAR (track.getPlayPosition(), windowStart + session.block, 1.0) << "press " << press;

        processBlocks (session, 7);
        EXPECT_NEAR (track.getPlayPosition(), windowStart + 8 * session.block, 1.0) << "press " << press << ": plays on";

        session.midi.addEvent (off (52), 0);
        processBlocks (session, 2);
    }
}

// In "Chromatic" mode the last key pressed sets the pitch of the whole mix, C2 (48) at the
// loops' own pitch.
TEST (MidiPlay, ChromaticKeysTransposeTheMix)
{
    struct Case
    {
        std::vector<std::pair<juce::MidiMessage, int>> events; // message, the block it comes in
        double speed;
    };

    const Case cases[] = {
        { { { on (60), 0 } }, 2.0 },
        { { { on (36), 0 } }, 0.5 },
        { { { on (48), 0 } }, 1.0 },
        { { { on (48), 0 }, { on (50), 1 }, { off (50), 2 } }, std::pow (2.0, 2.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        PlayHeadSession session;
        session.installLoops (2);
        session.set ("MIDI_MODE", 1.0f);

        for (int block = 0; block < 400; ++block)
        {
            for (const auto& [message, at] : c.events)
                if (at == block)
                    session.midi.addEvent (message, 0);

            session.process();
        }

        EXPECT_NEAR (session.processor->tracks[1].speed, c.speed, 1.0e-3) << c.events.size() << " events, first "
                                                                          << c.events.front().first.getNoteNumber();
        EXPECT_GT (session.trackOutputLevel (1), 0.05f);
    }
}

// Releasing every key silences the tracks; the first key after silence starts every track again
// from its beginning.
TEST (MidiPlay, ChromaticReleaseSilencesAndTheFirstKeyRestartsEveryTrack)
{
    PlayHeadSession session;
    session.installLoops (2);
    session.set ("MIDI_MODE", 1.0f);
    processBlocks (session, 2);
    EXPECT_EQ (session.trackOutputLevel (0), 0.0f) << "no key held";

    session.midi.addEvent (on (48), 0);
    processBlocks (session, 10);
    EXPECT_GT (session.trackOutputLevel (0), 0.05f);

    session.midi.addEvent (off (48), 0);
    processBlocks (session, 2);
    EXPECT_EQ (session.trackOutputLevel (0), 0.0f);
    EXPECT_EQ (session.trackOutputLevel (1), 0.0f);

    session.midi.addEvent (on (48), 0);
    session.process();

    for (int track = 0; track < 2; ++track)
        EXPECT_NEAR (session.processor->tracks[(size_t) track].getPlayPosition(), session.block, 1.0) << "track " << track + 1;
}

// A key sent twice and released once is released: the mix does not keep sounding for good.
// All Notes Off lets go of every key.
TEST (MidiPlay, ADuplicateNoteOnDoesNotHoldTheGateOpen)
{
    for (const auto& release : { off (60), juce::MidiMessage::allNotesOff (1) })
    {
        PlayHeadSession session;
        session.installLoops (1);
        session.set ("MIDI_MODE", 1.0f);

        session.midi.addEvent (on (60), 0);
        session.midi.addEvent (on (62), 1);
        processBlocks (session, 1);
        session.midi.addEvent (on (60), 0);
        processBlocks (session, 5);
        EXPECT_GT (session.trackOutputLevel (0), 0.05f);

        session.midi.addEvent (off (62), 0);
        session.midi.addEvent (release, 0);
        processBlocks (session, 3);

        EXPECT_EQ (session.processor->midiNotes.heldNoteCount.load(), 0) << release.getDescription();
        EXPECT_EQ (session.trackOutputLevel (0), 0.0f) << release.getDescription();
    }
}

// A host block longer than the one announced runs in parts: each part reads the MIDI events that
// fall inside it and starts at the host position of its own first sample.
TEST (MidiPlay, EachPartOfALongBlockGetsItsOwnEventsAndPosition)
{
    PlayHeadSession session (512);
    session.installLoops (1);
    session.set ("MIDI_MODE", 1.0f);
    session.set ("SYNC", 1.0f);
    session.set ("SYNC_MODE", 2.0f);
    session.playHead.setPpq (0.5);
    session.process();

    session.processor->storeSnapshot (0);
    session.set ("SNAP_TRIG_1", 1.0f);
    session.playHead.setPpq (0.5);

    // 20,000 samples run as parts of 8,192: [0, 8192), [8192, 16384), [16384, 20000). At 120 BPM
    // and 48 kHz the third part starts 0.683 beats on, past the beat at 1.
    auto buffer = juce::AudioBuffer<float> (session.buffer.getNumChannels(), 20000);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (on (60), 100);
    midi.addEvent (off (60), 9000);
    session.processor->processBlock (buffer, midi);

    const auto trackBus = session.processor->getBusBuffer (buffer, false, 1);
    EXPECT_GT (trackBus.getRMSLevel (0, 1000, 7000), 0.05f) << "the note sounds in the first part";
    EXPECT_EQ (trackBus.getMagnitude (0, 16384, 3616), 0.0f) << "and is released in the second";
    EXPECT_EQ (session.processor->midiNotes.heldNoteCount.load(), 0);

    EXPECT_LT (session.processor->pendingSnapshotIndex.load(), 0) << "the third part crossed the beat";
    EXPECT_DOUBLE_EQ (session.processor->tracks[0].syncAnchorPpq, 1.0);
}

// Trigger keys, All Notes Off, the grid and its requests on the audio thread, over blocks that
// have all run once before: no heap call and no page fault.
TEST (MidiPlay, NotesAndTheGridTouchNoHeapAndTakeNoPageFaultOnTheAudioThread)
{
    PlayHeadSession session (256);
    session.installLoops (8);
    session.set ("MIDI_MODE", 2.0f);
    session.set ("SYNC", 1.0f);
    session.set ("SYNC_MODE", 2.0f);
    session.processor->storeSnapshot (0);

    constexpr int kBlocks = 400;
    std::vector<juce::MidiBuffer> events (kBlocks);

    for (int block = 0; block < kBlocks; ++block)
    {
        const auto key = kTriggerKeys[(block / 8) % 8];

        if (block % 8 == 0)
            events[(size_t) block].addEvent (on (key), block % 256);
        if (block % 8 == 5)
            events[(size_t) block].addEvent (off (key), 3);
        if (block % 100 == 99)
            events[(size_t) block].addEvent (juce::MidiMessage::allNotesOff (1), 0);
    }

    std::size_t heapCalls = 0;

    // Returns the page faults of one pass over the blocks and adds up its heap calls.
    const auto pass = [&session, &events, &heapCalls]
    {
        ScopedPageFaultCount faults;
        ScopedAllocationCount count;

        for (auto& midi : events)
        {
            session.buffer.clear();
            session.processor->processBlock (session.buffer, midi);
            session.playHead.advance (session.block, PlayHeadSession::kRate);
        }

        heapCalls += count.allocations() + count.deallocations();
        return faults.faults();
    };

    long pageFaults = 0;
    std::thread audio ([&]
    {
        pass();

        pageFaults = fewestPageFaults (3, [&] (int)
        {
            session.processor->pendingSnapshotIndex = 0;
            session.processor->pendingRandomizeAll = true;
            return pass();
        });
    });
    audio.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (pageFaults, 0);
    EXPECT_LT (session.processor->pendingSnapshotIndex.load(), 0);
    EXPECT_FALSE (session.processor->pendingRandomizeAll.load());
}
