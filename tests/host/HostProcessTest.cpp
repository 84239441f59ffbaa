#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
} // namespace

TEST (HostProcess, PassesTheMainInputThroughAtEveryRateAndOddBlockSizes)
{
    const double rates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const int blockSizes[] = { 1, 17, 333, 512, 4093 };

    for (const auto rate : rates)
    {
        auto host = loadBuiltPlugin (rate, 512);
        ASSERT_NE (host, nullptr);
        host->plugin().enableAllBuses();
        host->prepare (rate, 4096);
        const auto inputChannels = host->plugin().getTotalNumInputChannels();
        int blockIndex = 0;

        for (const auto blockSize : blockSizes)
        {
            auto buffer = host->makeBuffer (blockSize);
            fillInputs (buffer, inputChannels, ++blockIndex);
            const juce::AudioBuffer<float> input (buffer);

            host->process (buffer);

            for (int i = 0; i < blockSize; ++i)
            {
                ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i)) << rate << " Hz, block " << blockSize;
                ASSERT_EQ (buffer.getSample (1, i), input.getSample (1, i)) << rate << " Hz, block " << blockSize;

                for (int channel = 2; channel < buffer.getNumChannels(); ++channel)
                    ASSERT_EQ (buffer.getSample (channel, i), 0.0f) << "track output channel " << channel << " at " << rate << " Hz";
            }
        }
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
    const juce::AudioBuffer<float> input (buffer);
    midi.addEvent (juce::MidiMessage::noteOff (1, 48), 100);
    host->process (buffer, midi);

    for (int i = 0; i < 256; ++i)
        ASSERT_EQ (buffer.getSample (0, i), input.getSample (0, i));
}

// The whole path from the host's process call through the framework's VST 3 wrapper into the
// plug-in, with every bus on, parameter changes and MIDI arriving with the block.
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

    for (int warmUp = 0; warmUp < 4; ++warmUp)
        host->process (buffer, midi);

    std::size_t heapCalls = 0;

    for (int block = 0; block < 16; ++block)
    {
        fillInputs (buffer, host->plugin().getTotalNumInputChannels(), block);
        host->playHead.setPpqPosition (block * 0.5);

        ScopedAllocationCount count;
        host->process (buffer, midi);
        heapCalls += count.allocations() + count.deallocations();
    }

    EXPECT_EQ (heapCalls, 0u);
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
    PluginHost::pumpUntil ([&] { return restored->plugin().getLatencySamples() == 1024; });

    EXPECT_NEAR (restored->parameter ("VOL_3")->getValue(), 0.25f, 1.0e-6f);
    EXPECT_EQ (restored->parameter ("SYNC")->getValue(), 1.0f);
    EXPECT_EQ (restored->parameter ("LFO2_SHAPE")->getCurrentValueAsText(), "Square");
    EXPECT_EQ (restored->plugin().getLatencySamples(), 1024);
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
    ASSERT_EQ (host->plugin().getLatencySamples(), 0);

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
        return host->plugin().getLatencySamples() == 1024 && std::abs (host->parameter ("PAN_2")->getValue() - 0.75f) < 1.0e-6f;
    });

    EXPECT_NEAR (host->parameter ("PAN_2")->getValue(), 0.75f, 1.0e-6f);
    EXPECT_EQ (host->plugin().getLatencySamples(), 1024);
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
