#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/support/TemporaryHome.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace
{
// Drives a processor block by block through eight tracks' record, close, overdub, undo and
// playback, and counts the page faults and heap calls of its blocks.
struct EightTrackSession
{
    EightTrackSession (TovalinderAudioProcessor& p, double rate, int blockSize)
        : processor (p), sampleRate (rate), block (blockSize),
          buffer (std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), blockSize)
    {
    }

    void set (const juce::String& id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void pressEveryTrack()
    {
        pressed = ! pressed;

        for (int track = 1; track <= kNumTracks; ++track)
            set ("TRIG_" + juce::String (track), pressed ? 1.0f : 0.0f);
    }

    void undoEveryTrack()
    {
        for (auto& track : processor.tracks)
            track.undoRequested = true;
    }

    void clearEveryTrack()
    {
        for (auto& track : processor.tracks)
            track.clearRequested = true;
    }

    void run (double seconds)
    {
        juce::MidiBuffer midi;

        for (auto left = (int) (seconds * sampleRate); left > 0; left -= block)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (channel, i, 0.3f * (float) std::sin (0.0271 * (double) (clock + i) * (channel + 1)));
            clock += block;

            if (! counting)
            {
                processor.processBlock (buffer, midi);
                continue;
            }

            ScopedPageFaultCount faultCount;
            heapCalls += heapCallsDuring ([&] { processor.processBlock (buffer, midi); });
            faults += faultCount.faults();
        }
    }

    // Takes of `takeSeconds`, overdubbed for as long, undone and redone.
    void cycle (double takeSeconds)
    {
        pressEveryTrack();
        run (takeSeconds);
        pressEveryTrack(); // close
        run (0.3);
        pressEveryTrack(); // overdub
        run (takeSeconds);
        pressEveryTrack();
        run (0.2);
        undoEveryTrack();
        run (0.2);
        undoEveryTrack();
        run (0.3);
    }

    TovalinderAudioProcessor& processor;
    double sampleRate;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::int64 clock = 0;
    bool pressed = false;
    bool counting = false;
    long faults = 0;
    std::size_t heapCalls = 0;
};

// Every effect whose memory the audio thread writes: ambience lines, grains, the master delay,
// the reverb, the morph's frames, the texture, the flutter line.
void turnEverythingOn (EightTrackSession& session)
{
    for (int track = 1; track <= kNumTracks; ++track)
    {
        const auto n = juce::String (track);
        session.set ("FLUX_" + n, 0.6f);
        session.set ("AURA_" + n, 0.7f);
        session.set ("SEND_" + n, 0.5f);
        session.set ("DELAY_SEND_" + n, 0.5f);
        session.set ("MORPH_ASSIGN_" + n, (float) (track % 3));
        session.set ("STRETCH_" + n, track % 2 == 0 ? 1.5f : 1.0f);
    }

    session.set ("STUTTER_3", 1.0f);
    session.set ("MORPH_ENABLE", 1.0f);
    session.set ("REVERB", 0.5f);
    session.set ("DELAY_MIX", 0.5f);
    session.set ("MASTER_FLUTTER", 0.5f);
    session.set ("MASTER_TUBE", 0.5f);
    session.set ("TEXTURE_AMOUNT", 0.2f);
    session.set ("TEXTURE_TYPE", 3.0f);
}
} // namespace

// Loops, undo copies and effect lines are committed where they are allocated, on the message
// thread: once every kind of block has run once, the audio thread takes no page fault while
// eight tracks record takes longer than any before, close, overdub, undo and play. A host that
// changed its rate first must leave nothing uncommitted either.
TEST (ProcessorRealTime, EightTracksRecordOverdubAndUndoWithoutPageFaults)
{
    struct Case
    {
        double firstRate; // the host's rate before it changed, or 0
        double rate;
        int block;
    };

    for (const auto& c : { Case { 0.0, 48000.0, 512 }, Case { 44100.0, 192000.0, 64 } })
    {
        TemporaryHome home;
        TovalinderAudioProcessor processor;
        processor.enableAllBuses();

        if (c.firstRate > 0.0)
            processor.prepareToPlay (c.firstRate, 512);

        processor.prepareToPlay (c.rate, c.block);
        processor.activeTrackCount = kNumTracks;

        EightTrackSession session (processor, c.rate, c.block);
        turnEverythingOn (session);

        session.cycle (0.25);
        auto takeSeconds = 0.0;

        const auto faults = fewestPageFaults (3, [&] (int attempt)
        {
            session.clearEveryTrack();
            session.run (0.2);

            takeSeconds = 1.5 + 0.5 * attempt;
            session.faults = 0;
            session.counting = true;
            session.cycle (takeSeconds);
            session.counting = false;
            return session.faults;
        });

        EXPECT_EQ (faults, 0) << c.rate << " Hz, blocks of " << c.block;
        EXPECT_EQ (session.heapCalls, 0u) << c.rate << " Hz, blocks of " << c.block;

        for (const auto& track : processor.tracks)
        {
            EXPECT_EQ (track.getState(), LoopTrack::playing) << "the redone overdub plays";
            EXPECT_NEAR (track.getLoopLength(), takeSeconds * c.rate, c.block) << "the last take";
        }
    }
}

// One track alone: a take and an overdub far longer than the first ones write nothing the
// track's buffers had not committed when they were made.
TEST (LoopTrackRealTime, LongTakesOverdubsAndUndoTakeNoPageFault)
{
    LoopTrackRig rig;
    long faults = 0;
    const auto tone = [] (juce::int64 n) { return sineAt (n, 440.0, 48000.0); };
    const auto runBlocks = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            faults += pageFaultsDuring ([&] { rig.runBlock (rig.block, tone); });
    };

    const auto session = [&] (int takeBlocks)
    {
        rig.press();
        runBlocks (takeBlocks);
        rig.press(); // close
        runBlocks (10);
        rig.press(); // overdub
        runBlocks (takeBlocks);
        rig.press();
        runBlocks (10);
        rig.track.undoRequested = true;
        runBlocks (10);
        rig.track.undoRequested = true;
        runBlocks (10);
    };

    session (10);
    auto takeBlocks = 0;

    const auto fewest = fewestPageFaults (3, [&] (int attempt)
    {
        rig.track.clearRequested = true;
        runBlocks (10);

        takeBlocks = 500 + 100 * attempt; // 5.3 s and more
        faults = 0;
        session (takeBlocks);
        return faults;
    });

    EXPECT_EQ (fewest, 0);
    EXPECT_EQ (rig.track.getLoopLength(), takeBlocks * rig.block);
}

namespace
{
// The pages of this executable's machine code (where the plug-in's code lives in the tests) that
// the process has not mapped yet, as /proc/self/pagemap tells.
int unmappedCodePages()
{
    const auto executable = juce::File ("/proc/self/exe").getLinkedTarget().getFullPathName();
    juce::FileInputStream pagemap (juce::File ("/proc/self/pagemap"));
    const auto pageSize = (juce::int64) sysconf (_SC_PAGESIZE);
    auto unmapped = 0;

    juce::StringArray maps;
    juce::File ("/proc/self/maps").readLines (maps);

    for (const auto& line : maps)
    {
        const auto fields = juce::StringArray::fromTokens (line, " ", "");

        if (fields.size() < 6 || fields[1] != "r-xp" || fields[fields.size() - 1] != executable)
            continue;

        const auto start = fields[0].upToFirstOccurrenceOf ("-", false, false).getHexValue64();
        const auto end = fields[0].fromFirstOccurrenceOf ("-", false, false).getHexValue64();

        for (auto page = start; page < end; page += pageSize)
        {
            juce::uint64 entry = 0;
            pagemap.setPosition (page / pageSize * (juce::int64) sizeof (entry));
            pagemap.read (&entry, sizeof (entry));

            if ((entry >> 63) == 0)
                ++unmapped;
        }
    }

    return unmapped;
}
} // namespace

// A path the audio thread runs for the first time (a play mode, an effect, a recall's new
// settings) must not fault on its code: preparing maps all of it.
TEST (ProcessorRealTime, PreparingMapsEveryPageOfTheCode)
{
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (48000.0, 512);

    EXPECT_EQ (unmappedCodePages(), 0);
}
