#include "tests/host/HostSession.h"

#include <atomic>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <vector>

namespace
{
// Every track cleared, then a first take of takeSeconds on all eight at once, closed; the page
// faults of the take's blocks. Warm the session up first.
long firstTakesOnEveryTrack (HostSession& session, double takeSeconds)
{
    session.clearEveryTrack();
    session.run (0.5);

    session.faults = 0;
    session.counting = true;
    session.pressEveryTrack();
    session.run (takeSeconds);
    session.pressEveryTrack(); // close
    session.run (0.5);
    session.counting = false;
    return session.faults;
}

// Two threads spinning on each core this process may run on, at the test's own priority, for as
// long as it lives: the machine of a musician whose other plug-ins and host take every core.
class MachineLoad
{
public:
    MachineLoad()
    {
        cpu_set_t allowed;
        CPU_ZERO (&allowed);
        sched_getaffinity (0, sizeof (allowed), &allowed);

        for (size_t cpu = 0; cpu < (size_t) CPU_SETSIZE; ++cpu)
        {
            if (! CPU_ISSET (cpu, &allowed))
                continue;

            for (int i = 0; i < 2; ++i)
            {
                spinners.emplace_back ([this] { spin(); });
                cpu_set_t one;
                CPU_ZERO (&one);
                CPU_SET (cpu, &one);
                pthread_setaffinity_np (spinners.back().native_handle(), sizeof (one), &one);
            }
        }
    }

    ~MachineLoad()
    {
        stop = true;

        for (auto& spinner : spinners)
            spinner.join();
    }

    MachineLoad (const MachineLoad&) = delete;
    MachineLoad& operator= (const MachineLoad&) = delete;

    size_t threads() const noexcept { return spinners.size(); }

private:
    void spin()
    {
        while (! stop.load (std::memory_order_relaxed))
        {
        }
    }

    std::atomic<bool> stop { false };
    std::vector<std::thread> spinners;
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

        for (int track = 1; track <= kSessionTracks; ++track)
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
            for (int track = 1; track <= kSessionTracks; ++track)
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
        EXPECT_GT (session.trackLevel (8), 0.01f) << c.rate << " Hz";
    }
}

// The host's bypass switched on and off while eight loops play, at both latencies: the blocks
// that fade into the delayed input, pass it on alone and fade back take no page fault and no heap
// call on the processing thread.
TEST (HostRealTime, BypassSwitchedWhileEightLoopsPlayTakesNoPageFault)
{
    for (const auto morphEnable : { 0.0f, 1.0f })
    {
        auto host = loadPrepared (48000.0, 512, true);
        ASSERT_NE (host, nullptr);
        auto* bypass = host->plugin().getBypassParameter();
        ASSERT_NE (bypass, nullptr);
        host->setParameter ("MORPH_ENABLE", morphEnable);

        HostSession session (*host, 48000.0, 512);
        session.run (0.05);
        session.pressEveryTrack();
        session.run (0.5);
        session.pressEveryTrack();
        session.run (0.5);

        const auto faults = fewestPageFaults (3, [&] (int)
        {
            session.faults = 0;
            session.counting = true;

            for (const auto bypassed : { true, false, true, false })
            {
                bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
                session.run (0.1);
            }

            session.counting = false;
            return session.faults;
        });

        EXPECT_EQ (faults, 0) << "morph " << morphEnable;
        EXPECT_EQ (session.heapCalls, 0u) << "morph " << morphEnable;
        EXPECT_GT (session.trackLevel (1), 0.01f) << "the loops play on after the bypass";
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

        EXPECT_GT (session.trackLevel (8), 0.01f) << c.name << ": track 8 plays its take";
    }
}

// Eight empty tracks start their first takes in the same block at 192 kHz in blocks of 64 samples:
// the most new loop memory written per second, from heads that were not moving a block before.
TEST (HostRealTime, EightFirstTakesStartingTogetherAt192kHzTakeNoPageFault)
{
    constexpr double kRate = 192000.0;
    constexpr int kBlock = 64;

    auto host = loadPrepared (kRate, kBlock, true);
    ASSERT_NE (host, nullptr);
    HostSession session (*host, kRate, kBlock);
    session.run (0.05);
    session.cycle (0.25);

    // Each attempt's take is a second longer: it writes memory no earlier one wrote.
    const auto faults = fewestPageFaults (3, [&] (int attempt) { return firstTakesOnEveryTrack (session, 3.0 + attempt); });

    EXPECT_EQ (faults, 0);
    EXPECT_EQ (session.heapCalls, 0u);
    EXPECT_GT (session.trackLevel (8), 0.01f) << "track 8 plays its take";
}

// A take of nearly the whole minute a track holds, closed by a press, and an overdub pressed in
// the very next block: the overdub writes into the loop at once and its undo copy of the whole
// minute starts in that block. Each attempt uses a track no earlier one wrote.
TEST (HostRealTime, AnOverdubPressedInTheBlockAfterAMinuteLongTakeClosesTakesNoPageFault)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    // A tenth of a second short of the minute, so that the press closes the take and not the
    // full buffer.
    constexpr double kTakeSeconds = 59.9;
    // The undo copy of a minute ends within 4 s of the press.
    constexpr double kOverdubSeconds = 4.5;

    auto host = loadPrepared (kRate, kBlock, false);
    ASSERT_NE (host, nullptr);
    HostSession session (*host, kRate, kBlock);

    // Every kind of block once, on track 4, which the attempts leave alone.
    session.run (0.05);
    for (const auto seconds : { 0.25, 0.3, 0.25, 0.3 })
    {
        session.press (4);
        session.run (seconds);
    }
    session.clear (4);
    session.run (0.2);

    auto track = 0;
    const auto faults = fewestPageFaults (2, [&] (int attempt)
    {
        track = 1 + attempt;
        session.faults = 0;
        session.counting = true;
        session.press (track);
        session.run (kTakeSeconds);
        session.press (track); // close
        session.runBlocks (1);
        session.press (track); // overdub
        session.run (kOverdubSeconds);
        session.press (track);
        session.run (0.5);
        session.counting = false;
        return session.faults;
    });

    EXPECT_EQ (faults, 0) << "track " << track;
    EXPECT_EQ (session.heapCalls, 0u);
    EXPECT_GT (session.trackLevel (track), 0.01f) << "track " << track << " plays its loop";
}

// "Retro Grab 4 Bars" at 32 bpm: the whole 30 s of the input history becomes the loop of an
// empty track, copied far faster than it plays. Each attempt grabs into a track no earlier one
// wrote (NAV_NEXT selects the next).
TEST (HostRealTime, AThirtySecondRetroGrabIntoAnEmptyTrackTakesNoPageFault)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr double kHistorySeconds = 30.0;

    auto host = loadPrepared (kRate, kBlock, false);
    ASSERT_NE (host, nullptr);
    host->playHead.setTempo (4.0 * 4.0 * 60.0 / kHistorySeconds); // four bars of four beats in 30 s
    HostSession session (*host, kRate, kBlock);

    // A short grab's blocks once, into track 1, which the attempts leave alone; then the history
    // fills with the tone.
    session.run (0.05);
    session.tap ("RETRO_QUARTER");
    session.run (2.5);
    session.clear (1);
    session.run (kHistorySeconds + 0.5);

    auto track = 1;
    const auto faults = fewestPageFaults (3, [&] (int)
    {
        session.tap ("NAV_NEXT");
        ++track;
        session.run (0.2);

        session.faults = 0;
        session.counting = true;
        session.tap ("RETRO_4BAR");
        session.run (3.0);
        session.counting = false;
        return session.faults;
    });

    EXPECT_EQ (faults, 0) << "track " << track;
    EXPECT_EQ (session.heapCalls, 0u);
    EXPECT_GT (session.trackLevel (track), 0.01f) << "track " << track << " plays the grabbed loop";
}

// Eight first takes at 48 kHz while two other threads spin on every core: whatever commits loop
// memory gets no core to itself, and must still stay ahead of the heads.
TEST (HostRealTime, TakesOnAMachineBusyOnEveryCoreTakeNoPageFault)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;

    auto host = loadPrepared (kRate, kBlock, true);
    ASSERT_NE (host, nullptr);
    HostSession session (*host, kRate, kBlock);
    session.run (0.05);
    session.cycle (0.25);

    const MachineLoad load;
    ASSERT_GE (load.threads(), 2u);

    const auto faults = fewestPageFaults (3, [&] (int attempt) { return firstTakesOnEveryTrack (session, 4.0 + attempt); });

    EXPECT_EQ (faults, 0) << load.threads() << " threads spinning";
    EXPECT_EQ (session.heapCalls, 0u);
    EXPECT_GT (session.trackLevel (8), 0.01f) << "track 8 plays its take";
}

// A plug-in that starts a process forks the whole host: every page the host process had written
// becomes copy-on-write, and the next write of each faults, the loops' on the audio thread among
// them. The plug-in's window system lives on its own message thread and hears of every window
// made on the display: memory the host committed before loading the bundle stays writable
// without a fault while the plug-in runs blocks and the host opens a window of its own.
TEST (HostRealTime, ThePlugInStartsNoProcessThatMakesTheHostsMemoryCopyOnWrite)
{
    if (juce::String (std::getenv ("DISPLAY")).isEmpty())
        GTEST_SKIP() << "no display: a host on a desktop has one";

    // The host's own window system starts (with whatever it runs) before the memory is written.
    juce::Desktop::getInstance();

    constexpr size_t kHostBytes = 64 << 20;
    constexpr size_t kPageBytes = 4096;
    std::vector<char> hostMemory (kHostBytes, 1);
    auto* const written = static_cast<volatile char*> (hostMemory.data());

    auto host = loadPrepared (48000.0, 512, false);
    ASSERT_NE (host, nullptr);
    HostSession session (*host, 48000.0, 512);
    session.run (0.5);

    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    window.addToDesktop (0);

    for (int i = 0; i < 20; ++i)
    {
        session.run (0.1);
        PluginHost::pumpMessages (50);
    }

    window.removeFromDesktop();

    const auto faults = pageFaultsDuring ([&]
    {
        for (size_t i = 0; i < kHostBytes; i += kPageBytes)
            written[i] = (char) (written[i] + 1);
    });

    EXPECT_EQ (faults, 0) << "of " << kHostBytes / kPageBytes << " pages the host had written";
}
