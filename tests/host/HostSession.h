#pragma once

#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

// A host session of the whole plug-in through the bundle: all eight tracks in use, presses of
// their record buttons, and blocks of a tone run in (at most twice) real time, counting the page
// faults and heap calls of the processing thread when asked.

inline constexpr int kSessionTracks = 8;

// A track record without markers, its pattern and step rows without entries: a playing loop of
// loopSamples of a tone, or an empty track for 0.
inline void writeTrackRecord (juce::OutputStream& stream, int loopSamples, int track)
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
inline void useEightTracks (PluginHost& host, int loopSamples = 0)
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
    eightTracks.writeInt (kSessionTracks);

    for (int track = 0; track < kSessionTracks; ++track)
        writeTrackRecord (eightTracks, loopSamples, track);

    component->deleteAllTextElements();
    component->addTextElement (eightTracks.getMemoryBlock().toBase64Encoding());

    juce::MemoryBlock restored;
    juce::AudioProcessor::copyXmlToBinary (*state, restored);
    host.restoreState (restored);
}

// The bundle loaded and prepared as a host does, every bus on; with eight tracks in use when
// asked (a project restored with eight empty tracks), else the four a new instance shows.
inline std::unique_ptr<PluginHost> loadPrepared (double rate, int block, bool eightTracks)
{
    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), rate, block, error);

    if (host == nullptr)
    {
        ADD_FAILURE() << error;
        return nullptr;
    }

    host->plugin().enableAllBuses();

    if (eightTracks)
        useEightTracks (*host);

    host->prepare (rate, block);
    return host;
}

struct HostSession
{
    // A host runs blocks in real time, and the plug-in may commit a loop's memory ahead of its
    // heads on a thread of its own, at its own pace. Blocks run as fast as the machine allows
    // would outrun that thread and count faults no host ever meets; so the session never runs
    // ahead of twice real time: the committing thread gets half the time a host gives it, and a
    // minute-long take stays within a test's time.
    static constexpr double kMaxSpeed = 2.0;

    HostSession (PluginHost& h, double rate, int blockSize)
        : host (h), sampleRate (rate), block (blockSize), buffer (h.makeBuffer (blockSize)),
          paceStart (std::chrono::steady_clock::now())
    {
    }

    // A track's record button (1 to 8): it records, closes, overdubs and ends the overdub in turn.
    void press (int track)
    {
        const auto id = "TRIG_" + juce::String (track);
        host.setParameter (id, host.parameter (id)->getValue() > 0.5f ? 0.0f : 1.0f);
    }

    void pressEveryTrack()
    {
        for (int track = 1; track <= kSessionTracks; ++track)
            press (track);
    }

    // A trigger the plug-in does not reset itself (NAV_NEXT, a retro grab), pressed and let go.
    void tap (const juce::String& id)
    {
        host.setParameter (id, 1.0f);
        runBlocks (1);
        host.setParameter (id, 0.0f);
    }

    void clear (int track)
    {
        host.setParameter ("CLEAR_" + juce::String (track), 1.0f);
        PluginHost::pumpMessages (100);
    }

    void clearEveryTrack()
    {
        for (int track = 1; track <= kSessionTracks; ++track)
            host.setParameter ("CLEAR_" + juce::String (track), 1.0f);
        PluginHost::pumpMessages (100);
    }

    // The host's undo button: the selected track, track 1, swaps its loops.
    void undo()
    {
        host.setParameter ("MASTER_UNDO", 1.0f);
        PluginHost::pumpUntil ([this] { return host.parameter ("MASTER_UNDO")->getValue() < 0.5f; });
    }

    // Whole blocks, as many as cover the seconds.
    void run (double seconds) { runBlocks ((int) ((std::llround (seconds * sampleRate) + block - 1) / block)); }

    void runBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            buffer.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < block; ++i)
                    buffer.setSample (channel, i, 0.3f * (float) std::sin (0.0271 * (double) (clock + i) * (channel + 1)));
            clock += block;

            if (! counting)
            {
                host.process (buffer);
            }
            else
            {
                ScopedPageFaultCount faultCount;
                heapCalls += heapCallsDuring ([&] { host.process (buffer); });
                faults += faultCount.faults();
            }

            keepPace();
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

    // The level of a track's own output bus (1 to 8) in the last block.
    float trackLevel (int track) const
    {
        const auto channel = host.plugin().getChannelIndexInProcessBlockBuffer (false, track, 0);
        return channel < 0 ? 0.0f : buffer.getMagnitude (channel, 0, block);
    }

    // Waits, between blocks as a host's audio thread waits for its next period, until the audio
    // run so far is due at kMaxSpeed. Time spent elsewhere (messages pumped, a busy machine) is
    // not made up by running faster afterwards.
    void keepPace()
    {
        const auto now = std::chrono::steady_clock::now();
        const auto due = paceStart + std::chrono::duration_cast<std::chrono::steady_clock::duration> (
                                         std::chrono::duration<double> ((double) clock / sampleRate / kMaxSpeed));

        if (due > now)
            std::this_thread::sleep_until (due);
        else
            paceStart += now - due;
    }

    PluginHost& host;
    double sampleRate;
    int block;
    juce::AudioBuffer<float> buffer;
    std::chrono::steady_clock::time_point paceStart;
    juce::int64 clock = 0;
    bool counting = false;
    long faults = 0;
    std::size_t heapCalls = 0;
};
