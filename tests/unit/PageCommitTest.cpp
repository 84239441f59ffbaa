#include "engine/HistoryGrab.h"
#include "engine/PageCommitter.h"
#include "engine/ReservedChannels.h"
#include "engine/RetroHistory.h"
#include "engine/UndoCapture.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
// Buffers made in its scope are committed ahead of use, as in the plug-in, instead of whole when
// made (the unit tests' default). A committer thread runs until stopThread(); after it, only the
// test's own passes (PageCommitter::followAll) commit or give back, so that what a test sees never
// depends on when the thread looked.
struct CommitsAhead
{
    CommitsAhead()
    {
        PageCommitter::setCommitsAhead (true);
        committer = std::make_unique<PageCommitter>();
    }

    ~CommitsAhead()
    {
        committer.reset();
        PageCommitter::setCommitsAhead (false);
    }

    void stopThread() { committer.reset(); }

    std::unique_ptr<PageCommitter> committer;
};

constexpr const char* kNoCommitsAhead = "this kernel cannot commit pages without writing them";

int samplesPerPage()
{
    return (int) ((std::size_t) sysconf (_SC_PAGESIZE) / sizeof (float));
}

// Pages of the channel that hold samples [from, to).
int pagesOf (int from, int to)
{
    const auto page = samplesPerPage();
    return to <= from ? 0 : (to + page - 1) / page - from / page;
}

// Where the pages that hold samples [0, samples) end: the first sample of the next page.
int pageEnd (int samples)
{
    const auto page = samplesPerPage();
    return (samples + page - 1) / page * page;
}

// Of the pages that hold samples [from, to) of a page-aligned channel, those in memory. Reads
// nothing: a read of an untouched page would map one.
int residentPagesOf (const float* channel, int from, int to)
{
    const auto page = samplesPerPage();
    const auto first = from / page;
    const auto count = pagesOf (from, to);

    if (count == 0)
        return 0;

    std::vector<unsigned char> resident ((std::size_t) count);
    const auto* start = reinterpret_cast<const char*> (channel + (std::size_t) first * (std::size_t) page);
    EXPECT_EQ (mincore (const_cast<char*> (start), (std::size_t) count * (std::size_t) page * sizeof (float), resident.data()), 0);

    auto pages = 0;
    for (const auto flags : resident)
        pages += flags & 1;
    return pages;
}

// A value of its own for every sample of every channel, so that a page lost or moved shows.
float patternAt (int channel, int index)
{
    return (float) (index + 1) * (channel == 0 ? 1.0f : -1.0f);
}

void writePattern (ReservedChannels& memory, int from, int to)
{
    for (int channel = 0; channel < memory.getNumChannels(); ++channel)
        for (int i = from; i < to; ++i)
            memory.channel (channel)[i] = patternAt (channel, i);
}

// The first sample below `to` that lost its pattern, or -1.
int firstLostSample (const ReservedChannels& memory, int to)
{
    for (int i = 0; i < to; ++i)
        for (int channel = 0; channel < memory.getNumChannels(); ++channel)
            if (memory.channel (channel)[i] != patternAt (channel, i))
                return i;
    return -1;
}

constexpr int kCapacity = 1 << 20;
} // namespace

TEST (PageCommit, BuffersAreCommittedAheadOnlyWhileACommitterRunsAndCommitsAheadAreOn)
{
    struct Case
    {
        const char* name;
        bool committer;
        bool commitsAhead;
        bool ahead;
    };

    const Case cases[] = {
        { "a committer, commits ahead on", true, true, true },
        { "a committer, commits ahead off", true, false, false },
        { "no committer, commits ahead on", false, true, false },
        { "no committer, commits ahead off", false, false, false },
    };

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    for (const auto& c : cases)
    {
        auto committer = c.committer ? std::make_unique<PageCommitter>() : nullptr;
        PageCommitter::setCommitsAhead (c.commitsAhead);
        ReservedChannels memory (2, kCapacity);
        PageCommitter::setCommitsAhead (false);

        EXPECT_EQ (memory.isCommittedAhead(), c.ahead) << c.name;
        EXPECT_EQ (memory.committedSamples(), c.ahead ? 0 : kCapacity) << c.name;

        for (int channel = 0; channel < 2; ++channel)
            EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, kCapacity), c.ahead ? 0 : pagesOf (0, kCapacity))
                << c.name << ", channel " << channel;
    }
}

TEST (PageCommit, APassCommitsWhatIsWantedAndGivesBackWhatLiesWellBeyondIt)
{
    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    CommitsAhead scope;
    ReservedChannels memory (2, kCapacity);
    scope.stopThread();
    ASSERT_TRUE (memory.isCommittedAhead());

    constexpr int kWanted = 300001;
    memory.setWanted (kWanted);
    PageCommitter::followAll();

    EXPECT_GE (memory.committedSamples(), kWanted);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, kWanted), pagesOf (0, kWanted)) << "channel " << channel;
        EXPECT_EQ (residentPagesOf (memory.channel (channel), pageEnd (kWanted), kCapacity), 0) << "channel " << channel;
    }

    writePattern (memory, 0, kWanted);

    // Far less is wanted: a loop was cleared.
    constexpr int kLower = 100001;
    memory.setWanted (kLower);
    PageCommitter::followAll();

    EXPECT_GE (memory.committedSamples(), kLower);
    EXPECT_LT (memory.committedSamples(), kWanted) << "the count is lowered with the pages";
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, kLower), pagesOf (0, kLower)) << "channel " << channel;
        EXPECT_EQ (residentPagesOf (memory.channel (channel), pageEnd (kLower), kCapacity), 0) << "channel " << channel;
    }
    EXPECT_EQ (firstLostSample (memory, kLower), -1);

    // More again: the pages given back come back as silence, the kept ones as they were.
    memory.setWanted (kWanted);
    PageCommitter::followAll();

    EXPECT_GE (memory.committedSamples(), kWanted);
    EXPECT_EQ (firstLostSample (memory, kLower), -1);
    for (int channel = 0; channel < 2; ++channel)
    {
        EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, kWanted), pagesOf (0, kWanted)) << "channel " << channel;

        for (int i = pageEnd (kLower); i < kWanted; ++i)
            ASSERT_EQ (memory.channel (channel)[i], 0.0f) << "channel " << channel << ", sample " << i;
    }
}

TEST (PageCommit, APassNeverGivesBackAPageBelowWhatIsWanted)
{
    struct Case
    {
        const char* name;
        int committed;
        int wanted;
        bool givesBack;
    };

    const auto page = samplesPerPage();
    const Case cases[] = {
        { "nothing wanted", 400000, 0, true },
        { "one sample", 400000, 1, true },
        { "one page", 400000, page, true },
        { "one sample into the second page", 400000, page + 1, true },
        { "a sample short of a page boundary", 400000, 50 * page - 1, true },
        { "far less", kCapacity, 12345, true },
        { "a little less", 200000, 199000, false },
        { "as much", 200000, 200000, false },
        { "more", 200000, 300000, false },
    };

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    for (const auto& c : cases)
    {
        CommitsAhead scope;
        ReservedChannels memory (2, kCapacity);
        scope.stopThread();
        ASSERT_TRUE (memory.isCommittedAhead()) << c.name;

        memory.setWanted (c.committed);
        PageCommitter::followAll();
        writePattern (memory, 0, c.committed);

        memory.setWanted (c.wanted);
        PageCommitter::followAll();

        const auto kept = std::min (c.committed, c.wanted);
        EXPECT_GE (memory.committedSamples(), c.wanted) << c.name;
        EXPECT_EQ (firstLostSample (memory, kept), -1) << c.name;

        for (int channel = 0; channel < 2; ++channel)
        {
            EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, c.wanted), pagesOf (0, c.wanted)) << c.name << ", channel " << channel;

            EXPECT_EQ (residentPagesOf (memory.channel (channel), pageEnd (c.wanted), kCapacity), c.givesBack ? 0 : pagesOf (pageEnd (c.wanted), c.committed))
                << c.name << ", pages beyond what is wanted, channel " << channel;
        }
    }
}

// The give-back under a real race: a writer asks for more, writes below the count it reads after
// asking and reads back what it wrote, then asks for nothing for a while, while another thread
// makes passes that commit and give back the same pages over and over. A pass that gave back a
// page the writer was told it could write would take what the writer wrote there.
TEST (PageCommit, WhatIsWrittenBelowTheCountReadAfterAskingSurvivesPassesOnAnotherThread)
{
    constexpr int kWanted = 300000;
    constexpr int kRounds = 2000;

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    CommitsAhead scope;
    ReservedChannels memory (1, kWanted);
    scope.stopThread();
    ASSERT_TRUE (memory.isCommittedAhead());

    std::atomic<bool> stopping { false };
    std::thread committer ([&]
    {
        while (! stopping.load())
            PageCommitter::followAll();
    });

    const auto page = samplesPerPage();
    auto* samples = memory.channel (0);
    auto lost = 0, round = 1;

    for (; round <= kRounds && lost == 0; ++round)
    {
        memory.setWanted (kWanted);
        auto writable = 0;

        while (writable == 0)
            writable = memory.committedSamples();

        for (int i = 0; i < writable; i += page)
            samples[i] = (float) round;

        for (int i = 0; i < writable; i += page)
            lost += samples[i] != (float) round ? 1 : 0;

        // Nothing wanted for a while of its own in every round, so that the next round's asking
        // meets each step of a pass giving the pages back.
        memory.setWanted (0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds (round % 97);
        while (std::chrono::steady_clock::now() < until)
        {
        }
    }

    stopping = true;
    committer.join();

    EXPECT_EQ (lost, 0) << "pages of round " << round - 1;
}

TEST (PageCommit, CommitNowCommitsBeforeItReturns)
{
    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    CommitsAhead scope;
    ReservedChannels memory (2, kCapacity);
    scope.stopThread();
    ASSERT_TRUE (memory.isCommittedAhead());

    constexpr int kSamples = 70000;
    memory.commitNow (kSamples);

    EXPECT_GE (memory.committedSamples(), kSamples);
    EXPECT_GE (memory.getWanted(), kSamples) << "a pass must not give them back";
    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (residentPagesOf (memory.channel (channel), 0, kSamples), pagesOf (0, kSamples)) << "channel " << channel;

    writePattern (memory, 0, kSamples);
    PageCommitter::followAll();
    EXPECT_EQ (firstLostSample (memory, kSamples), -1);
}

// The one test of the thread itself: every other one makes its passes.
TEST (PageCommit, TheCommitterThreadCommitsWhatIsWantedWithoutBeingAsked)
{
    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    CommitsAhead scope;
    ReservedChannels memory (2, kCapacity);
    ASSERT_TRUE (memory.isCommittedAhead());

    constexpr int kWanted = 200000;
    memory.setWanted (kWanted);

    for (int wait = 0; wait < 1000 && memory.committedSamples() < kWanted; ++wait)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));

    EXPECT_GE (memory.committedSamples(), kWanted);
    EXPECT_EQ (residentPagesOf (memory.channel (0), 0, kWanted), pagesOf (0, kWanted));
}

TEST (PageCommit, TheUndoSweepCopiesNoChunkReachingPastWhatIsWritable)
{
    constexpr int kLength = 5000; // four whole chunks and part of a fifth
    constexpr int kChunk = UndoCapture::kChunkSamples;
    constexpr float kUntouched = -7.0f;

    struct Case
    {
        int writable;
        int copied;
    };

    const Case cases[] = {
        { 0, 0 },
        { kChunk - 1, 0 },
        { kChunk, kChunk },
        { 2 * kChunk + 500, 2 * kChunk },
        { kLength - 1, 4 * kChunk },
        { kLength, kLength },
    };

    juce::AudioBuffer<float> loop (2, kLength);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kLength; ++i)
            loop.setSample (channel, i, patternAt (channel, i));

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> undo (2, kLength);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (undo.getWritePointer (channel), kUntouched, kLength);

        UndoCapture capture;
        capture.prepare (kLength);
        capture.begin (loop, undo, kLength);
        capture.sweep (std::numeric_limits<int>::max(), c.writable);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kLength; ++i)
                ASSERT_EQ (undo.getSample (channel, i), i < c.copied ? loop.getSample (channel, i) : kUntouched)
                    << "writable " << c.writable << ", channel " << channel << ", sample " << i;

        EXPECT_EQ (capture.isRunning(), c.copied < kLength) << "writable " << c.writable;

        // Once the pages are committed, the sweep goes on where it stopped and keeps the rest.
        capture.sweep (std::numeric_limits<int>::max(), kLength);
        EXPECT_FALSE (capture.isRunning()) << "writable " << c.writable;
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kLength; ++i)
                ASSERT_EQ (undo.getSample (channel, i), loop.getSample (channel, i))
                    << "then all, writable " << c.writable << ", channel " << channel << ", sample " << i;
    }
}

TEST (PageCommit, AGrabThatReplacesTheLoopWritesNothingPastWhatIsWritable)
{
    constexpr int kRing = 10000;
    constexpr int kWriteIndex = 3000; // the grab wraps around the ring's end
    constexpr int kCount = 6000;
    constexpr float kUntouched = -7.0f;

    struct Case
    {
        const char* name;
        int budget;
        std::vector<int> writables; // one block each, the last one finishing the grab
        std::vector<int> written;   // after each block
    };

    const std::vector<Case> cases = {
        { "nothing writable, then all", kCount, { 0, kCount }, { 0, kCount } },
        { "one sample, then more, then all", kCount, { 1, 2500, kCount }, { 1, 2500, kCount } },
        { "the budget is the limit", 1000, { 2500, 2500, 2500, kCount, kCount, kCount, kCount },
          { 1000, 2000, 2500, 3500, 4500, 5500, kCount } },
        { "all but the last sample", kCount, { kCount - 1, kCount }, { kCount - 1, kCount } },
        { "more than the grab", kCount, { 1 << 20 }, { kCount } },
    };

    juce::AudioBuffer<float> ring (2, kRing);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kRing; ++i)
            ring.setSample (channel, i, patternAt (channel, i));

    const auto historyAt = [&] (int channel, int j) { return ring.getSample (channel, (kWriteIndex - kCount + j + kRing) % kRing); };

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> loop (2, kCount + 1000);
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (loop.getWritePointer (channel), kUntouched, loop.getNumSamples());

        UndoCapture undo;
        undo.prepare (loop.getNumSamples());
        HistoryGrab grab;
        grab.beginReplace (ring, kWriteIndex, kCount, 0);

        for (size_t block = 0; block < c.writables.size(); ++block)
        {
            grab.advance (loop, undo, c.budget, c.writables[block]);
            const auto written = c.written[block];

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < loop.getNumSamples(); ++i)
                    ASSERT_EQ (loop.getSample (channel, i), i < written ? historyAt (channel, i) : kUntouched)
                        << c.name << ", block " << block << ", channel " << channel << ", sample " << i;

            EXPECT_EQ (grab.isPending(), written < kCount) << c.name << ", block " << block;
        }
    }
}

// Two histories fed the same counter (a value of its own for every sample), one with its second
// ring committed ahead and one committed whole, must hold the same history at every freeze.
TEST (PageCommit, AFreezeBeforeTheSecondRingIsCommittedBridgesTheInputAndLosesNothing)
{
    constexpr int kRing = 100000;
    constexpr int kBridge = 8192;
    constexpr int kBlock = 512;

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    RetroHistory whole, ahead;
    whole.prepare (kRing, kBridge);
    {
        CommitsAhead scope;
        ahead.prepare (kRing, kBridge);
    }

    juce::AudioBuffer<float> input (2, kBlock);
    juce::int64 clock = 0;

    const auto feed = [&] (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlock; ++i)
                    input.setSample (channel, i, (float) (clock + i + 1) / 1048576.0f * (channel == 0 ? 1.0f : -1.0f));

            whole.write (input, kBlock);
            ahead.write (input, kBlock);
            clock += kBlock;
        }
    };

    const auto expectSameRings = [&] (const char* what)
    {
        ASSERT_EQ (ahead.frozenWriteIndex(), whole.frozenWriteIndex()) << what;

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kRing; ++i)
                ASSERT_EQ (ahead.frozen().getSample (channel, i), whole.frozen().getSample (channel, i))
                    << what << ", channel " << channel << ", sample " << i;
    };

    // Before the first freeze, the second ring is what frozen() refers to.
    const auto* secondRing = ahead.frozen().getReadPointer (0);
    EXPECT_EQ (residentPagesOf (secondRing, 0, kRing), 0) << "an instance that never grabs holds one ring";

    // Well past the ring's size, so that it wrapped.
    feed (3 * kRing / kBlock + 7);
    ASSERT_TRUE (whole.canFreeze());
    ASSERT_TRUE (ahead.canFreeze());
    whole.freeze();
    ahead.freeze();
    expectSameRings ("the first freeze");

    // Within the bridge's room, and with no pass of the committer: the input waits in the bridge.
    feed (kBridge / kBlock);
    EXPECT_EQ (residentPagesOf (secondRing, 0, kRing), 0) << "nothing written into the uncommitted ring";
    EXPECT_TRUE (whole.canFreeze()) << "the history is whole again";
    EXPECT_FALSE (ahead.canFreeze()) << "the history is in the bridge";

    PageCommitter::followAll();
    EXPECT_EQ (residentPagesOf (secondRing, 0, kRing), pagesOf (0, kRing));

    auto blocks = 0;
    for (; blocks < 100 && ! ahead.canFreeze(); ++blocks)
        feed (1);

    ASSERT_TRUE (ahead.canFreeze()) << "the history is whole once the bridge is in the ring";
    EXPECT_LE (blocks, 2) << "the bridge is written in its first block after the pass, the history restored as fast as ever";
    whole.freeze();
    ahead.freeze();
    expectSameRings ("the second freeze");
}

// However long the committer stalls, even past the ring's length, the history cannot be frozen
// again before its bridge is in the ring; and what the bridge kept, older by then than the whole
// history, never comes back into it.
TEST (PageCommit, AHistoryStillBridgingCannotBeFrozenAgain)
{
    constexpr int kRing = 20000;
    constexpr int kBridge = 2048;
    constexpr int kBlock = 512;

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    RetroHistory history;
    {
        CommitsAhead scope;
        history.prepare (kRing, kBridge);
    }

    const auto* secondRing = history.frozen().getReadPointer (0);
    ASSERT_TRUE (history.canFreeze());
    history.freeze();

    for (int channel = 0; channel < 2; ++channel)
        EXPECT_EQ (residentPagesOf (history.frozen().getReadPointer (channel), 0, kRing), pagesOf (0, kRing))
            << "the ring the first grab reads is committed at prepare, channel " << channel;

    constexpr float kKeptByTheBridge = 0.5f;
    juce::AudioBuffer<float> input (2, kBlock);
    const auto fillInput = [&input] (float value)
    {
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (input.getWritePointer (channel), value, kBlock);
    };

    for (int written = 0; written < 2 * kRing; written += kBlock)
    {
        fillInput (written < kBridge ? kKeptByTheBridge : 0.25f);
        history.write (input, kBlock);
        ASSERT_FALSE (history.canFreeze()) << "after " << written + kBlock << " samples";
    }

    EXPECT_EQ (residentPagesOf (secondRing, 0, kRing), 0);
    PageCommitter::followAll();
    fillInput (0.75f);
    history.write (input, kBlock);
    ASSERT_TRUE (history.canFreeze());

    history.freeze();
    const auto* left = history.frozen().getReadPointer (0);
    EXPECT_EQ (std::count (left, left + kRing, kKeptByTheBridge), 0) << "input older than the history";
}

// A grab into an empty track writes no further than the committer has gone, waits for it there,
// and makes the same loop as a grab into a track committed whole.
TEST (PageCommit, AGrabIntoAnEmptyTrackWaitsForTheCommitterAndMakesTheWholeLoop)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kRing = 200000;
    constexpr int kCount = 150000; // longer than the second committed at prepare

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    juce::AudioBuffer<float> ring (2, kRing);
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kRing; ++i)
            ring.setSample (channel, i, patternAt (channel, i) / (float) kRing);

    LoopTrackRig whole (kRate, kBlock);
    CommitsAhead scope;
    LoopTrackRig ahead (kRate, kBlock);
    scope.stopThread();

    const auto& memory = ahead.track.getActiveBuffer()->memory;
    const auto* left = ahead.track.getActiveBuffer()->buffer.getReadPointer (0);
    ASSERT_TRUE (memory.isCommittedAhead());
    ASSERT_LT (memory.committedSamples(), kCount);

    whole.track.grabFromHistory (ring, 12345, kCount);
    ahead.track.grabFromHistory (ring, 12345, kCount);

    for (int block = 0; block < 20; ++block)
    {
        whole.runBlock (kBlock);
        ahead.runBlock (kBlock);
    }

    EXPECT_FALSE (whole.track.isTakingHistory());
    EXPECT_TRUE (ahead.track.isTakingHistory()) << "the grab waits for the committer";
    EXPECT_EQ (residentPagesOf (left, pageEnd (memory.committedSamples()), memory.getCapacity()), 0)
        << "nothing written past the committed pages";

    PageCommitter::followAll();
    ahead.runBlock (kBlock);
    whole.runBlock (kBlock);

    ASSERT_FALSE (ahead.track.isTakingHistory());
    ASSERT_EQ (ahead.track.getLoopLength(), kCount);
    ASSERT_EQ (whole.track.getLoopLength(), kCount);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kCount; ++i)
            ASSERT_EQ (ahead.loopSample (channel, i), whole.loopSample (channel, i)) << "channel " << channel << ", sample " << i;
}

TEST (PageCommit, AClearedTrackGivesBackItsPagesAndLosesNoSampleOfTheNextTake)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    const auto first = [] (juce::int64 n) { return sineAt (n, 440.0, kRate); };
    const auto second = [] (juce::int64 n) { return sineAt (n, 1234.5, kRate, 0.7f); };

    if (! ReservedChannels::canCommitWithoutWriting())
        GTEST_SKIP() << kNoCommitsAhead;

    // The same session with every buffer committed whole tells what the track should hold.
    LoopTrackRig whole (kRate, kBlock);
    CommitsAhead scope;
    LoopTrackRig ahead (kRate, kBlock);

    const auto& memory = ahead.track.getActiveBuffer()->memory;
    const auto* left = ahead.track.getActiveBuffer()->buffer.getReadPointer (0);
    const auto capacity = memory.getCapacity();
    const auto commitAhead = (int) (LoopTrack::kCommitAheadSeconds * kRate);
    ASSERT_TRUE (memory.isCommittedAhead());
    EXPECT_GE (memory.committedSamples(), commitAhead) << "a take may start in the first block";
    EXPECT_EQ (residentPagesOf (left, pageEnd (memory.committedSamples()), capacity), 0) << "and no more";
    scope.stopThread();

    const auto runBoth = [&] (int numBlocks, const std::function<float (juce::int64)>& source, bool passes)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            whole.runBlock (kBlock, source);
            ahead.runBlock (kBlock, source);

            if (passes)
                PageCommitter::followAll();
        }
    };

    const auto pressBoth = [&]
    {
        whole.press();
        ahead.press();
    };

    pressBoth();
    runBoth (3 * (int) kRate / kBlock, first, true);
    pressBoth();
    runBoth (50, first, true);
    ASSERT_EQ (ahead.track.getState(), LoopTrack::playing);
    ASSERT_GT (ahead.track.getLoopLength(), 2 * commitAhead);

    const auto firstLength = ahead.track.getLoopLength();
    const auto residentWithTheLoop = residentPagesOf (left, 0, capacity);
    EXPECT_GE (residentWithTheLoop, pagesOf (0, ahead.track.getLoopLength()));

    // The clear and the first blocks of the next take run before the committer looks again.
    whole.track.clearRequested = true;
    ahead.track.clearRequested = true;
    runBoth (1, {}, false);
    pressBoth();
    runBoth (8, second, false);

    PageCommitter::followAll();
    ASSERT_EQ (ahead.track.getActiveBuffer()->buffer.getReadPointer (0), left) << "the clear keeps the buffer";
    EXPECT_LT (memory.committedSamples(), firstLength) << "the count is lowered with the pages";
    EXPECT_LE (residentPagesOf (left, 0, capacity), pagesOf (0, memory.committedSamples()));
    EXPECT_LT (residentPagesOf (left, 0, capacity), residentWithTheLoop);

    runBoth ((int) kRate / kBlock, second, true);
    pressBoth();
    runBoth (50, second, true);

    ASSERT_EQ (ahead.track.getState(), LoopTrack::playing);
    ASSERT_EQ (ahead.track.getLoopLength(), whole.track.getLoopLength());
    EXPECT_GT (ahead.track.getLoopLength(), 8 * kBlock);
    EXPECT_GT (ahead.track.getActiveBuffer()->buffer.getMagnitude (0, 0, ahead.track.getLoopLength()), 0.5f);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < ahead.track.getLoopLength(); ++i)
            ASSERT_EQ (ahead.loopSample (channel, i), whole.loopSample (channel, i)) << "channel " << channel << ", sample " << i;
}
