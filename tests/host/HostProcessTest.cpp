#include "tests/host/PluginHost.h"
#include "engine/Rounding.h"
#include "engine/Saturation.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
std::unique_ptr<PluginHost> loadBuiltPlugin (double sampleRate, int blockSize)
{
    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), sampleRate, blockSize, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

// A different, recognisable signal on every input channel.
void fillInputs (juce::AudioBuffer<float>& buffer, int inputChannels, int blockIndex)
{
    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (channel, i, channel < inputChannels
                                              ? 0.5f * std::sin (0.01f * (float) ((blockIndex * 7919 + i) * (channel + 1)))
                                              : 0.0f);
}

// Feeds `length` samples of a tone, with track 1's key (note 48) pressed a quarter of the way in and
// released at the last sample, either in one call or in calls of at most `piece` samples; returns
// every channel the plug-in gave back, end to end.
juce::AudioBuffer<float> playKeyedTone (PluginHost& host, int length, int piece, std::size_t* heapCalls = nullptr, long* pageFaults = nullptr)
{
    const auto keyDown = length / 4, keyUp = length - 1;
    auto whole = host.makeBuffer (length);
    fillInputs (whole, 2, 3);

    for (int start = 0; start < length; start += piece)
    {
        const auto count = std::min (piece, length - start);
        juce::AudioBuffer<float> part (whole.getArrayOfWritePointers(), whole.getNumChannels(), start, count);
        juce::MidiBuffer midi;

        if (keyDown >= start && keyDown < start + count)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), keyDown - start);

        if (keyUp >= start && keyUp < start + count)
            midi.addEvent (juce::MidiMessage::noteOff (1, 48), keyUp - start);

        const ScopedPageFaultCount faults;

        if (heapCalls != nullptr)
            *heapCalls += heapCallsDuring ([&] { host.process (part, midi); });
        else
            host.process (part, midi);

        if (pageFaults != nullptr)
            *pageFaults += faults.faults();
    }

    return whole;
}
} // namespace

// At rest the main output is the input through the master chain: 5 ms later, with the DJ
// filter's input gain, padeTanh and the framework limiter's make-up gain; the track outputs stay
// silent whatever the sidechain carries on the same channels.
TEST (HostProcess, MainOutputFollowsTheInputAtEveryRateAndOddBlockSizes)
{
    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blockSizes[] = { 1, 17, 333, 512, 4093 };
    const auto djInputGain = 1.0f / std::pow (0.707f, 0.35f);
    const auto limiterMakeUp = std::pow (10.0f, 7.5f / 40.0f);

    for (const auto rate : rates)
    {
        auto host = loadBuiltPlugin (rate, 4096);
        ASSERT_NE (host, nullptr);
        host->plugin().enableAllBuses();
        host->prepare (rate, 4096);
        const auto inputChannels = host->plugin().getTotalNumInputChannels();
        const auto tone = [rate] (double n) { return 0.1f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 700.0 * n / rate); };
        // The delay is the latency the host is told: 5 ms in whole samples.
        PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() > 0; });
        const auto delay = (double) host->plugin().getLatencySamples();
        EXPECT_EQ (delay, roundHalfAway (0.005 * rate)) << rate << " Hz";
        juce::int64 done = 0;
        auto largestError = 0.0f;

        for (int pass = 0; pass < 8; ++pass)
        {
            for (const auto blockSize : blockSizes)
            {
                auto buffer = host->makeBuffer (blockSize);

                for (int channel = 0; channel < inputChannels; ++channel)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (channel, i, channel < 2 ? tone ((double) (done + i)) : 0.3f);

                host->process (buffer);

                for (int i = 0; i < blockSize; ++i)
                {
                    for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
                        ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "track output channel " << channel << " at " << rate << " Hz";

                    if (done + i > (juce::int64) (0.5 * rate))
                        largestError = std::max (largestError, std::abs (buffer.getSample (0, i) - limiterMakeUp * padeTanh (djInputGain * tone ((double) (done + i) - delay))));
                }

                done += blockSize;
            }
        }

        EXPECT_LT (largestError, 0.012f) << rate << " Hz";
    }
}

TEST (HostProcess, ZeroLengthBlocksAndMidiAreHarmless)
{
    auto host = loadBuiltPlugin (44100.0, 256);
    ASSERT_NE (host, nullptr);
    host->prepare (44100.0, 256);
    host->playHead.setPlaying (true);
    host->playHead.setPpqPosition (3.25);

    auto empty = host->makeBuffer (0);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 48, 0.8f), 0);
    host->process (empty, midi);

    auto buffer = host->makeBuffer (256);
    fillInputs (buffer, 2, 1);
    midi.addEvent (juce::MidiMessage::noteOff (1, 48), 100);
    host->process (buffer, midi);

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));
}

// The whole path from the host's process call through the framework's VST 3 wrapper into the
// plug-in, with every bus on, parameter changes arriving with the blocks and MIDI notes in every
// block's buffer. The changes must reach the plug-in: track 1 records from the first counted block
// and plays from the ninth, and the dry input leaves the main output from the third.
TEST (HostProcess, ProcessingDoesNotTouchTheHeap)
{
    auto host = loadBuiltPlugin (48000.0, 512);
    ASSERT_NE (host, nullptr);
    host->plugin().enableAllBuses();
    host->prepare (48000.0, 512);
    host->playHead.setPlaying (true);

    auto buffer = host->makeBuffer (512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto notesFor = [&midi] (int block)
    {
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 48 + block % 12, 0.8f), 10);
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 1, block * 8), 200);
        midi.addEvent (juce::MidiMessage::noteOff (1, 48 + block % 12), 400);
    };

    // The framework's host side grows its VST 3 event list with the first MIDI it sends: that
    // happens here, as a host's would before its first real block.
    for (int warmUp = 0; warmUp < 4; ++warmUp)
    {
        notesFor (warmUp);
        host->process (buffer, midi);
    }

    const auto trackOneLeft = host->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
    std::vector<float> mainLevels, trackLevels;
    std::size_t heapCalls = 0;

    for (int block = 0; block < 16; ++block)
    {
        fillInputs (buffer, host->plugin().getTotalNumInputChannels(), block);
        host->playHead.setPpqPosition (block * 0.5);

        // Automation as a host sends it: record presses, a level, a pan and a trigger button of
        // an empty track every block.
        if (block == 0 || block == 8)
            host->setParameter ("TRIG_1", block == 0 ? 1.0f : 0.0f);

        host->setParameter ("DRY_VOL", block < 2 ? 1.0f : 0.0f);
        host->setParameter ("PAN_2", (float) (block % 5) / 4.0f);
        host->setParameter ("CLEAR_3", (float) (block % 2));

        notesFor (block);
        heapCalls += heapCallsDuring ([&] { host->process (buffer, midi); });

        mainLevels.push_back (buffer.getRMSLevel (0, 0, 512));
        trackLevels.push_back (buffer.getRMSLevel (trackOneLeft, 0, 512));
    }

    EXPECT_EQ (heapCalls, 0u);

    EXPECT_GT (mainLevels[1], 0.05f) << "the dry input is heard";
    EXPECT_LT (mainLevels[7], 1.0e-3f) << "DRY_VOL 0 arrived, and track 1 records in silence";

    for (int block = 0; block < 8; ++block)
        EXPECT_EQ (trackLevels[(size_t) block], 0.0f) << "track 1 records, block " << block;

    for (int block = 8; block < 16; ++block)
        EXPECT_GT (trackLevels[(size_t) block], 0.05f) << "track 1 plays its take, block " << block;
}

// A host prepares the plug-in for 512 samples and then sends more than that in one call. Every
// buffer of the framework's wrapper and of the plug-in holds 512 samples, yet the block is heard
// whole: exactly as the same samples and MIDI sent in calls of 512 (the key of track 1 pressed
// and released where the long block has it), without a heap call or a page fault. While the
// transport plays, track 1 keeps its loop locked to the host's position, which moves on inside
// the long block as it does from call to call; at this tempo a sample is 1/32,768 of a beat, so
// that the positions of both are exact and the two outputs can be compared sample for sample.
TEST (HostProcess, ABlockLongerThanAnnouncedPlaysAsBlocksOfTheAnnouncedSize)
{
    constexpr int kAnnounced = 512;

    struct Case
    {
        int length;
        bool playing;
    };

    const Case cases[] = {
        { 513, false }, { 1000, false }, { 3 * kAnnounced + 1, false }, { 8192, false }, { 20000, false },
        { 1000, true }, { 8192, true },
    };

    const auto loadWithLoop = [] (bool playing)
    {
        auto host = loadBuiltPlugin (48000.0, kAnnounced);

        if (host != nullptr)
        {
            host->plugin().enableAllBuses();
            host->prepare (48000.0, kAnnounced);
            host->setParameter ("TRIG_1", 1.0f);
            playKeyedTone (*host, 12 * kAnnounced, kAnnounced);
            host->setParameter ("TRIG_1", 0.0f);
            playKeyedTone (*host, kAnnounced, kAnnounced);
            host->setParameter ("MIDI_MODE", 1.0f); // "Trigger": track 1 sounds while note 48 is held

            if (playing)
            {
                host->setParameter ("SYNC", 1.0f);
                host->setParameter ("SYNC_MODE", 1.0f / 6.0f); // "1/4 Bar"
                host->playHead.setTempo (87.890625);
                host->playHead.setPpqPosition (0.25);
                host->playHead.setPlaying (true);
            }
        }

        return host;
    };

    for (const auto& c : cases)
    {
        const auto name = juce::String (c.length) + " samples" + (c.playing ? ", transport playing" : "");
        auto sentWhole = loadWithLoop (c.playing);
        auto sentInPieces = loadWithLoop (c.playing);
        ASSERT_NE (sentWhole, nullptr);
        ASSERT_NE (sentInPieces, nullptr);

        // The first long block grows the host side's event list for its MIDI.
        playKeyedTone (*sentWhole, c.length, c.length);
        playKeyedTone (*sentInPieces, c.length, kAnnounced);

        std::size_t heapCalls = 0;
        const auto whole = playKeyedTone (*sentWhole, c.length, c.length, &heapCalls);
        const auto pieces = playKeyedTone (*sentInPieces, c.length, kAnnounced);
        EXPECT_EQ (heapCalls, 0u) << name;

        const auto trackOne = sentWhole->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
        EXPECT_GT (whole.getRMSLevel (trackOne, 0, c.length), 0.01f) << name << ": the key plays track 1";

        for (int channel = 0; channel < whole.getNumChannels(); ++channel)
            for (int i = 0; i < c.length; ++i)
                ASSERT_EQ (whole.getSample (channel, i), pieces.getSample (channel, i)) << name << ", channel " << channel << ", sample " << i;

        const auto pageFaults = fewestPageFaults (3, [&] (int)
        {
            long faults = 0;
            playKeyedTone (*sentWhole, c.length, c.length, nullptr, &faults);
            return faults;
        });

        EXPECT_EQ (pageFaults, 0) << name;
    }
}

TEST (HostProcess, StateSavedByTheHostComesBackInANewInstance)
{
    juce::MemoryBlock state;

    {
        auto source = loadBuiltPlugin (48000.0, 512);
        ASSERT_NE (source, nullptr);
        source->setParameter ("VOL_3", 0.25f);
        source->setParameter ("SYNC", 1.0f);
        source->setParameter ("MORPH_ENABLE", 1.0f);
        source->setParameter ("LFO2_SHAPE", source->parameter ("LFO2_SHAPE")->getValueForText ("Square"));
        PluginHost::pumpMessages (50);
        state = source->saveState();
    }

    auto restored = loadBuiltPlugin (44100.0, 256);
    ASSERT_NE (restored, nullptr);
    restored->prepare (44100.0, 256);
    restored->restoreState (state);
    PluginHost::pumpUntil ([&] { return restored->plugin().getLatencySamples() == 221 + 1024; });

    EXPECT_NEAR (restored->parameter ("VOL_3")->getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (restored->parameter ("SYNC")->getValue(), 1.0f);
    EXPECT_EQ (restored->parameter ("LFO2_SHAPE")->getCurrentValueAsText(), "Square");
    EXPECT_EQ (restored->plugin().getLatencySamples(), 221 + 1024) << "the flutter line at 44.1 kHz and the morph";
}

TEST (HostProcess, StateCallsFromAnotherThreadAreSafe)
{
    auto host = loadBuiltPlugin (48000.0, 512);
    ASSERT_NE (host, nullptr);
    host->prepare (48000.0, 512);
    host->setParameter ("MORPH_ENABLE", 1.0f);
    host->setParameter ("PAN_2", 0.75f);
    PluginHost::pumpMessages (50);
    const auto saved = host->saveState();

    host->setParameter ("MORPH_ENABLE", 0.0f);
    host->setParameter ("PAN_2", 0.5f);
    PluginHost::pumpMessages (50);
    PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == 240; });
    ASSERT_EQ (host->plugin().getLatencySamples(), 240);

    juce::MemoryBlock savedAgain;
    std::atomic<bool> finished { false };
    std::thread stateThread ([&]
    {
        host->restoreState (saved);
        savedAgain = host->saveState();
        finished = true;
    });

    // Blocks keep coming and the message thread keeps running while the host restores, as in a
    // running session (JUCE's own host takes the message-thread lock for the state call).
    auto buffer = host->makeBuffer (512);
    while (! finished)
    {
        host->process (buffer);
        PluginHost::pumpMessages (5);
    }

    stateThread.join();
    PluginHost::pumpUntil ([&]
    {
        return host->plugin().getLatencySamples() == 240 + 1024 && std::abs (host->parameter ("PAN_2")->getValue() - 0.75f) < 1.0e-6f;
    });

    EXPECT_NEAR (host->parameter ("PAN_2")->getValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ (host->plugin().getLatencySamples(), 240 + 1024);
    EXPECT_GT (savedAgain.getSize(), 0u);
}

TEST (HostProcess, CorruptChunksFromTheHostChangeNothing)
{
    auto host = loadBuiltPlugin (48000.0, 512);
    ASSERT_NE (host, nullptr);
    host->setParameter ("VOL_1", 0.5f);
    PluginHost::pumpMessages (20);
    const auto valid = host->saveState();

    juce::Random random (99);
    juce::MemoryBlock noise (2048);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    for (const auto& chunk : { juce::MemoryBlock(), noise, juce::MemoryBlock (valid.getData(), valid.getSize() / 3) })
    {
        host->restoreState (chunk);
        PluginHost::pumpMessages (20);
        EXPECT_NEAR (host->parameter ("VOL_1")->getValue(), 0.5f, 1.0e-6f) << "chunk of " << chunk.getSize() << " bytes";
    }
}
