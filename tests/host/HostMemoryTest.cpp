#include "tests/host/HostSession.h"

#include <chrono>
#include <iostream>

// The resident memory (VmRSS, after the allocator gave back what it kept) of the whole test
// process: JUCE's hosting, the loaded bundle and the instance. ctest runs every test in a process
// of its own, so the figure is the instance's and the host's alone. The limits are what a
// musician with several instances on a laptop can afford: memory follows the loops recorded, not
// the minute each track could hold.

namespace
{
constexpr double kBytesPerMegabyte = 1.0e6;

// What an empty instance may hold at 48 kHz: the host and the bundle, the lines of its effects and
// the 30 s of input history at the rate, a second of loop memory ahead of a take on each track and
// the selected track's room for a four-bar retro grab; not a minute of loop and of undo copy per
// track. The test's own process (the test framework and its code) holds about half a megabyte
// more than a bare host, so the limit stands 2 MB above the 48 MB aimed at.
constexpr double kEmptyAt48kHzMegabytes = 50.0;

double megabytes (juce::int64 bytes) { return (double) bytes / kBytesPerMegabyte; }

// The process's resident memory in MB, printed beside the test's output and kept in its report
// (as "<what>_MB", spaces made underscores).
double residentMegabytes (const std::string& what)
{
    const auto figure = megabytes (PluginHost::residentBytes());
    std::cout << "[ resident ] " << what << ": " << figure << " MB" << std::endl;
    ::testing::Test::RecordProperty (juce::String (what).replaceCharacter (' ', '_').toStdString() + "_MB", std::to_string (figure));
    return figure;
}

bool residentMemoryIsMeaningful() { return ScopedAllocationCount::countsMalloc(); }

constexpr auto kSanitizerSkip = "the sanitizers keep freed memory in quarantine, and their shadow memory is resident too";

// Blocks run for a while and the message thread's timer has ticked, so that whatever the plug-in
// does after a change (hand-overs, buffers freed on the message thread) is done.
void settle (HostSession& session, double seconds)
{
    session.run (seconds);
    PluginHost::pumpMessages (300);
}

// An instance nothing was recorded in, prepared and run for a few seconds, holds at most
// limitMegabytes.
void expectEmptyInstanceWithin (double rate, int block, double limitMegabytes)
{
    auto host = loadPrepared (rate, block, false);
    ASSERT_NE (host, nullptr);
    HostSession session (*host, rate, block);
    settle (session, 3.0);

    const auto resident = residentMegabytes ("empty instance at " + std::to_string ((int) rate) + " Hz");
    EXPECT_LE (resident, limitMegabytes) << rate << " Hz, blocks of " << block << ": " << resident << " MB resident";
}

//==============================================================================
// All eight tracks in use, each recording a 20 s take at 48 kHz and overdubbing it once, so that
// each holds its loop and its undo copy.
class HostMemoryLoops : public ::testing::Test
{
protected:
    static constexpr double kRate = 48000.0;
    static constexpr int kBlock = 512;
    static constexpr double kLoopSeconds = 20.0;

    // The sixteen buffers the loops need, two channels of floats each.
    static constexpr double kLoopsAndCopiesMegabytes
        = 2 * kSessionTracks * kLoopSeconds * kRate * 2 * (double) sizeof (float) / kBytesPerMegabyte;

    void SetUp() override
    {
        if (! residentMemoryIsMeaningful())
            GTEST_SKIP() << kSanitizerSkip;

        host = loadPrepared (kRate, kBlock, true);
        ASSERT_NE (host, nullptr);
        session = std::make_unique<HostSession> (*host, kRate, kBlock);
        settle (*session, 1.0);
        emptyMegabytes = residentMegabytes ("eight empty tracks");

        session->pressEveryTrack();
        session->run (kLoopSeconds);
        session->pressEveryTrack(); // close
        session->run (0.5);
        session->pressEveryTrack(); // overdub: the undo copy of 20 s takes 1.25 s
        session->run (2.0);
        session->pressEveryTrack();
        settle (*session, 0.5);
        ASSERT_GT (session->trackLevel (8), 0.01f) << "track 8 plays its loop";
        loopsMegabytes = residentMegabytes ("eight overdubbed 20 s loops");
    }

    std::unique_ptr<PluginHost> host;
    std::unique_ptr<HostSession> session;
    double emptyMegabytes = 0.0;
    double loopsMegabytes = 0.0;
};
} // namespace

TEST (HostMemory, AnEmptyInstanceAt48kHzHoldsAtMost50MB)
{
    if (! residentMemoryIsMeaningful())
        GTEST_SKIP() << kSanitizerSkip;

    expectEmptyInstanceWithin (48000.0, 512, kEmptyAt48kHzMegabytes);
}

// Four times the samples per second: the lines, the history and the first moments of each take
// grow fourfold; the host, the bundle and the rest stay.
TEST (HostMemory, AnEmptyInstanceAt192kHzHoldsAtMost128MB)
{
    if (! residentMemoryIsMeaningful())
        GTEST_SKIP() << kSanitizerSkip;

    expectEmptyInstanceWithin (192000.0, 64, 128.0);
}

// What the loops hold, and 10 % more for what the allocator and the pages around them add, on top
// of the empty instance's limit.
TEST_F (HostMemoryLoops, EightOverdubbedLoopsHoldTheirAudioAndUndoCopies)
{
    constexpr auto kLimitMegabytes = kEmptyAt48kHzMegabytes + 1.1 * kLoopsAndCopiesMegabytes;

    EXPECT_LE (loopsMegabytes, kLimitMegabytes)
        << loopsMegabytes << " MB resident; " << kLoopsAndCopiesMegabytes << " MB of loops and undo copies; "
        << emptyMegabytes << " MB with the tracks empty";
}

// Clearing every track gives the loops' memory back while the host runs: blocks processed, the
// message thread pumped, within a second and a half.
TEST_F (HostMemoryLoops, ClearingEveryTrackGivesItsLoopMemoryBack)
{
    // Half of one of the sixteen buffers: a track that kept its loop or its undo copy fails; the
    // allocator's slack passes.
    constexpr double kLeftOverMegabytes = 4.0;
    constexpr auto kGiveBackTime = std::chrono::milliseconds (1500);
    constexpr auto kMeasureEvery = std::chrono::milliseconds (100);

    for (int track = 1; track <= kSessionTracks; ++track)
        host->setParameter ("CLEAR_" + juce::String (track), 1.0f);

    const auto start = std::chrono::steady_clock::now();
    auto measured = start;
    auto resident = loopsMegabytes;

    while (resident > emptyMegabytes + kLeftOverMegabytes && std::chrono::steady_clock::now() - start < kGiveBackTime)
    {
        session->run (0.02);
        PluginHost::pumpMessages (5);

        if (std::chrono::steady_clock::now() - measured >= kMeasureEvery)
        {
            measured = std::chrono::steady_clock::now();
            resident = megabytes (PluginHost::residentBytes());
        }
    }

    const auto elapsed = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    resident = residentMegabytes ("cleared tracks");
    EXPECT_LE (resident, emptyMegabytes + kLeftOverMegabytes)
        << resident << " MB resident " << elapsed << " s after the clear; " << emptyMegabytes << " MB with the tracks empty, "
        << loopsMegabytes << " MB with their loops";
}

// A host that moves to 192 kHz and back to 48 kHz (a project at another rate opened and closed):
// the loops come back at 48 kHz, and with them the memory they held before; nothing sized for
// 192 kHz stays.
TEST (HostMemory, ARateChangeThereAndBackHoldsWhatItHeldBefore)
{
    if (! residentMemoryIsMeaningful())
        GTEST_SKIP() << kSanitizerSkip;

    constexpr double kRate = 48000.0;
    constexpr double kHigherRate = 192000.0;
    constexpr int kBlock = 512;
    constexpr int kLoops = 3;
    // The allocator's slack: a track that kept what 192 kHz gave it (four times its loop, or lines
    // and history of that rate) holds tens of MB more.
    constexpr double kMarginMegabytes = 4.0;

    auto host = loadPrepared (kRate, kBlock, false);
    ASSERT_NE (host, nullptr);

    {
        HostSession session (*host, kRate, kBlock);
        session.run (0.5);

        for (const auto seconds : { 5.0, 0.5, 2.0, 0.5 }) // take, close, overdub, end
        {
            for (int track = 1; track <= kLoops; ++track)
                session.press (track);
            session.run (seconds);
        }

        settle (session, 0.5);
    }

    const auto before = residentMegabytes ("three loops at 48 kHz");

    host->prepare (kHigherRate, kBlock);
    {
        HostSession session (*host, kHigherRate, kBlock);
        settle (session, 1.0);
        ASSERT_GT (session.trackLevel (kLoops), 0.01f) << "track " << kLoops << " plays its loop at " << kHigherRate << " Hz";
    }
    residentMegabytes ("the same at 192 kHz");

    host->prepare (kRate, kBlock);
    HostSession session (*host, kRate, kBlock);
    settle (session, 1.0);
    EXPECT_GT (session.trackLevel (kLoops), 0.01f) << "track " << kLoops << " plays its loop again at " << kRate << " Hz";

    const auto after = residentMegabytes ("back at 48 kHz");
    EXPECT_LE (after, before + kMarginMegabytes) << after << " MB resident back at 48 kHz, " << before << " MB before";
}
