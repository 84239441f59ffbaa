#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 256;

// Blocks processed one after another on a thread of their own, as a host's audio thread runs
// while its user opens and closes windows; the heap calls of every block after the first few.
class AudioThread
{
public:
    explicit AudioThread (PluginHost& hostToRun)
        : host (hostToRun), buffer (hostToRun.makeBuffer (kBlockSize)), thread ([this] { run(); })
    {
    }

    ~AudioThread()
    {
        running = false;
        thread.join();
    }

    int blocks() const noexcept { return blockCount.load(); }
    std::size_t heapCalls() const noexcept { return heapCallCount.load(); }

private:
    void run()
    {
        midi.ensureSize (256);

        for (int block = 0; running; ++block)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < kBlockSize; ++i)
                    buffer.setSample (channel, i, 0.3f * std::sin (0.02f * (float) (block * kBlockSize + i)));

            // The framework's host side sets up its buffers in the first blocks, and the first
            // parameter change to reach the plug-in on this thread makes the C library set up the
            // module's thread-local storage for it: the warm-up carries one.
            if (block == 1)
                host.setParameter ("PAN_8", 0.25f);

            const auto calls = heapCallsDuring ([this] { host.process (buffer, midi); });

            if (block >= kWarmUpBlocks)
                heapCallCount += calls;

            ++blockCount;
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    }

    static constexpr int kWarmUpBlocks = 8;

    PluginHost& host;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::atomic<bool> running { true };
    std::atomic<int> blockCount { 0 };
    std::atomic<std::size_t> heapCallCount { 0 };
    std::thread thread;
};

std::size_t heapBytesInUse()
{
    return mallinfo2().uordblks;
}
} // namespace

// The host's window embeds the plug-in's window each time, at its own size; closing it frees
// everything the window took, and the audio thread never meets the heap meanwhile.
TEST (HostEditor, OpensAndClosesManyTimesWhileAudioRuns)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display; scripts/test.sh starts one";

    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
    ASSERT_NE (host, nullptr) << error;
    host->plugin().enableAllBuses();
    host->prepare (kSampleRate, kBlockSize);
    host->playHead.setPlaying (true);
    host->setParameter ("TRIG_1", 1.0f);

    const auto peersBefore = juce::ComponentPeer::getNumPeers();
    AudioThread audio (*host);
    constexpr int kWarmUpOpenings = 4;
    constexpr int kOpenings = 24;
    std::size_t heapAfterWarmUp = 0;

    for (int opening = 0; opening < kOpenings; ++opening)
    {
        if (opening == kWarmUpOpenings)
            heapAfterWarmUp = heapBytesInUse();

        // Halfway the track closes its loop and plays it, so that the window opens on a sounding loop too.
        if (opening == kOpenings / 2)
            host->setParameter ("TRIG_1", 0.0f);

        std::unique_ptr<juce::AudioProcessorEditor> window (host->plugin().createEditorIfNeeded());
        ASSERT_NE (window, nullptr) << "opening " << opening;
        window->addToDesktop (0);
        window->setVisible (true);

        EXPECT_TRUE (PluginHost::pumpUntil ([&] { return window->getWidth() == 1380 && window->getHeight() == 1000; }))
            << "opening " << opening << ": the host's window is " << window->getWidth() << " x " << window->getHeight();
        PluginHost::pumpMessages (40);

        window.reset();
        PluginHost::pumpMessages (10);
        EXPECT_EQ (juce::ComponentPeer::getNumPeers(), peersBefore) << "opening " << opening;
    }

    EXPECT_GT (audio.blocks(), 100);
    EXPECT_EQ (audio.heapCalls(), 0u);

    // A window left behind would keep its track strips and its circle image (0.7 MB) each time.
    if (ScopedAllocationCount::countsMalloc())
    {
        EXPECT_LT ((double) heapBytesInUse() - (double) heapAfterWarmUp, 1.0e6);
    }
}
