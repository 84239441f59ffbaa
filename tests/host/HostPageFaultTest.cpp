#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <malloc.h>

namespace
{
constexpr int kTracks = 8;

// A track record without markers, its pattern and step rows without entries: a playing loop of
// loopSamples of a tone, or an empty track for 0.
void writeTrackRecord (juce::OutputStream& stream, int loopSamples, int track)
{
    stream.writeInt (loopSamples);
    stream.writeInt (loopSamples > 0 ? 3 : 0); // state: playing or empty
    stream.writeDouble (0.0);                  // play position
    stream.writeBool (true);                   // with audio, of which there may be none

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < loopSamples; ++k)
            stream.writeFloat (0.2f * (float) std::sin (0.01 * (track + channel + 1) * k));

    stream.writeInt (0); // slice division

    for (int list = 0; list < 6; ++list) // the pattern and five step rows
        stream.writeInt (0);

    stream.writeFloat (1.0f); // slice decay
    stream.writeFloat (0.0f); // slice shift
    stream.writeInt (0);      // markers
}

// The host restores a project that uses all eight tracks, all of them empty, or each playing a
// loop of loopSamples. The plug-in's own chunk travels inside the host's component state: its
// header, its parameter tree, the track count and a record per track.
void useEightTracks (PluginHost& host, int loopSamples = 0)
{
    const auto saved = host.saveState();
    const auto state = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (state, nullptr);
    auto* component = state->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);

    juce::MemoryBlock chunk;
    ASSERT_TRUE (chunk.fromBase64Encoding (component->getAllSubText()));
    juce::MemoryInputStream stream (chunk, false);
    stream.readString();
    ASSERT_TRUE (juce::ValueTree::readFromStream (stream).isValid());

    juce::MemoryOutputStream eightTracks;
    eightTracks.write (chunk.getData(), (size_t) stream.getPosition());
    eightTracks.writeInt (kTracks);

    for (int track = 0; track < kTracks; ++track)
        writeTrackRecord (eightTracks, loopSamples, track);

    component->deleteAllTextElements();
    component->addTextElement (eightTracks.getMemoryBlock().toBase64Encoding());

    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*state, restored);
    host.restoreState (restored);
}

struct HostSession
{
    HostSession (PluginHost& h, double rate, int blockSize) : host (h), sampleRate (rate), block (blockSize), buffer (h.makeBuffer (blockSize)) {}

    void pressEveryTrack()
    {
        pressed = ! pressed;

        for (int track = 1; track <= kTracks; ++track)
            host.setParameter ("TRIG_" + juce::String (track), pressed ? 1.0f : 0.0f);
    }

    // The host's undo button: the selected track, track 1, swaps its loops.
    void undo()
    {
        host.setParameter ("MASTER_UNDO", 1.0f);
        PluginHost::pumpUntil ([this] { return host.parameter ("MASTER_UNDO")->getValue() < 0.5f; });
    }

    void run (double seconds)
    {
        for (auto left = (int) (seconds * sampleRate); left > 0; left -= block)
        {
            buffer.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (channel, i, 0.3f * (float) std::sin (0.0271 * (double) (clock + i) * (channel + 1)));
            clock += block;

            if (! counting)
            {
                host.process (buffer);
                continue;
            }

            ScopedPageFaultCount faultCount;
            heapCalls += heapCallsDuring ([&] { host.process (buffer); });
            faults += faultCount.faults();
        }
    }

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
        undo();
        run (0.2);
        undo();
        run (0.3);
    }

    PluginHost& host;
    double sampleRate;
    int block;
    juce::AudioBuffer<float> buffer;
    juce::int64 clock = 0;
    bool pressed = false;
    bool counting = false;
    long faults = 0;
    std::size_t heapCalls = 0;
};
} // namespace

// Through the framework's VST 3 wrapper, as a host runs the plug-in: after one round of every
// kind of block, eight tracks record longer takes, close, overdub, undo and play without a page
// fault or a heap call on the processing thread.
TEST (HostRealTime, EightTracksRecordOverdubAndUndoWithoutPageFaults)
{
    struct Case
    {
        double rate;
        int block;
    };

    for (const auto& c : { Case { 48000.0, 512 }, Case { 192000.0, 64 } })
    {
        juce::String error;
        auto host = PluginHost::load (PluginHost::builtBundle(), c.rate, c.block, error);
        ASSERT_NE (host, nullptr) << error;
        host->plugin().enableAllBuses();
        useEightTracks (*host);
        host->prepare (c.rate, c.block);

        for (int track = 1; track <= kTracks; ++track)
        {
            const auto n = juce::String (track);
            host->setParameter ("AURA_" + n, 0.7f);
            host->setParameter ("FLUX_" + n, 0.6f);
            host->setParameter ("DELAY_SEND_" + n, 0.5f);
        }

        HostSession session (*host, c.rate, c.block);
        session.run (0.05); // the restored record buttons are taken as they stand
        session.cycle (0.25);

        const auto faults = fewestPageFaults (3, [&] (int attempt)
        {
            for (int track = 1; track <= kTracks; ++track)
                host->setParameter ("CLEAR_" + juce::String (track), 1.0f);
            PluginHost::pumpMessages (100);
            session.run (0.2);

            session.faults = 0;
            session.counting = true;
            session.cycle (1.5 + 0.5 * attempt);
            session.counting = false;
            return session.faults;
        });

        EXPECT_EQ (faults, 0) << c.rate << " Hz, blocks of " << c.block;
        EXPECT_EQ (session.heapCalls, 0u) << c.rate << " Hz, blocks of " << c.block;

        // Track 8 plays its second take: the loop came back after the undo and redo.
        const auto track8 = host->plugin().getChannelIndexInProcessBlockBuffer (false, 8, 0);
        EXPECT_GT (session.buffer.getMagnitude (track8, 0, c.block), 0.01f) << c.rate << " Hz";
    }
}

// A project reopened while the host runs, and played at once: with no block between the restore
// and the presses, the empty tracks record into the buffers they had, the restored loops overdub
// with their undo copies, and both close, overdub and undo, without a page fault or a heap call on
// the processing thread.
TEST (HostRealTime, TakesAndOverdubsRightAfterARestoreTakeNoPageFault)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    struct Case
    {
        const char* name;
        int loopSamples;
    };

    for (const auto& c : { Case { "empty tracks", 0 }, Case { "one-second loops", 48000 } })
    {
        juce::String error;
        auto host = PluginHost::load (PluginHost::builtBundle(), kRate, kBlock, error);
        ASSERT_NE (host, nullptr) << error;
        host->plugin().enableAllBuses();
        host->prepare (kRate, kBlock);

        // Every kind of block once, on the tracks' own loops and on restored ones.
        HostSession session (*host, kRate, kBlock);
        session.run (0.05);
        session.cycle (0.25);
        useEightTracks (*host, c.loopSamples);
        session.cycle (0.25);

        const auto faults = fewestPageFaults (3, [&] (int attempt)
        {
            // The loops freed so far go back to the system, so that a buffer the restore makes is
            // never one the allocator had committed already.
            malloc_trim (0);
            useEightTracks (*host, c.loopSamples);
            session.faults = 0;
            session.counting = true;
            session.cycle (1.5 + 0.5 * attempt);
            session.counting = false;
            return session.faults;
        });

        EXPECT_EQ (faults, 0) << c.name;
        EXPECT_EQ (session.heapCalls, 0u) << c.name;

        const auto track8 = host->plugin().getChannelIndexInProcessBlockBuffer (false, 8, 0);
        EXPECT_GT (session.buffer.getMagnitude (track8, 0, kBlock), 0.01f) << c.name << ": track 8 plays its take";
    }
}
