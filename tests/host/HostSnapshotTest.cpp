#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <thread>

// Host automation of the snapshot controls arrives with the blocks, so the plug-in hears it on the
// audio thread: a recall press, the value morph and the pad. Asking for those actions there must
// not touch the heap or post a message; they are carried out on the message thread afterwards
// (the recall press is reset there), and with no slot stored they change nothing.
TEST (HostSnapshots, SnapshotControlsAutomatedWithTheBlocksAreCarriedOutOnTheMessageThread)
{
    constexpr double kSampleRate = 48000.0;
    constexpr int kBlockSize = 512;

    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
    ASSERT_NE (host, nullptr) << error;
    host->prepare (kSampleRate, kBlockSize);
    host->setParameter ("FILT_1", 0.37f);

    auto buffer = host->makeBuffer (kBlockSize);
    juce::MidiBuffer midi;
    std::size_t heapCalls = 0;

    std::thread audioThread ([&]
    {
        // The framework allocates once for the first block that carries a parameter change: a
        // change of a setting the plug-in does not listen to takes that.
        for (int warmUp = 0; warmUp < 4; ++warmUp)
        {
            host->setParameter ("FILT_2", 0.1f * (float) (warmUp + 1));
            host->process (buffer, midi);
        }

        for (int block = 0; block < 16; ++block)
        {
            host->setParameter ("SNAPSHOT_MORPH", 0.05f * (float) (block + 1));
            host->setParameter ("MORPH_X", 0.9f - 0.05f * (float) block);
            host->setParameter ("MORPH_Y", 0.1f + 0.05f * (float) block);

            if (block == 8)
                host->setParameter ("SNAP_TRIG_3", 1.0f);

            heapCalls += heapCallsDuring ([&] { host->process (buffer, midi); });
        }
    });

    audioThread.join();
    EXPECT_EQ (heapCalls, 0u);

    EXPECT_TRUE (PluginHost::pumpUntil ([&] { return host->parameter ("SNAP_TRIG_3")->getValue() < 0.5f; }))
        << "the press is reset by the plug-in's message thread";

    PluginHost::pumpMessages (100);
    EXPECT_NEAR (host->parameter ("FILT_1")->getValue(), 0.37f, 0.005f);
    EXPECT_NEAR (host->parameter ("MORPH_X")->getValue(), 0.15f, 0.005f);
    EXPECT_NEAR (host->parameter ("SNAPSHOT_MORPH")->getValue(), 0.8f, 0.005f);
}
