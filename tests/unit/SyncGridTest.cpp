#include "engine/SyncGrid.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/AudioThread.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/unit/ProcessorWithPlayHead.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <utility>
#include <vector>

namespace
{
void turnSyncOn (PlayHeadSession& session, int syncMode)
{
    session.set ("SYNC", 1.0f);
    session.set ("SYNC_MODE", (float) syncMode);
}

// Every change that waits for the grid: a new loop start on track 1, a snapshot recall and a
// randomisation.
void askForDeferredChanges (PlayHeadSession& session)
{
    session.set ("LOOP_START_1", 0.5f);
    session.processor->storeSnapshot (4);
    session.set ("SNAP_TRIG_5", 1.0f);
    session.set ("RND_ALL", 1.0f);
}

bool deferredChangesLanded (const TovalinderAudioProcessor& processor)
{
    const auto windowMoved = processor.tracks[0].window.startFraction == 0.5f;
    const auto recallTaken = processor.pendingSnapshotIndex.load() < 0;
    const auto randomiseTaken = ! processor.pendingRandomizeAll.load();

    EXPECT_TRUE (windowMoved == recallTaken && recallTaken == randomiseTaken) << "all three land on the same step";
    return windowMoved;
}
} // namespace

TEST (SyncGrid, StepLengthsAndCrossingsOfEveryMode)
{
    struct Case
    {
        int syncMode, beatsPerBar;
        double lastPpq, ppq;
        bool crossed;
        double position;
    };

    const Case cases[] = {
        { 2, 4, 2.9, 3.05, true, 3.0 },   // "1/4 Bar": one beat
        { 2, 3, 2.5, 2.9, false, 0.0 },
        { 3, 3, 1.9, 2.1, true, 2.0 },    // "1/2 Bar": two beats, also in 3/4
        { 3, 3, 2.1, 2.9, false, 0.0 },
        { 4, 3, 2.9, 3.1, true, 3.0 },    // "1 Bar"
        { 4, 4, 2.9, 3.1, false, 0.0 },
        { 5, 3, 5.9, 6.1, true, 6.0 },    // "2 Bars"
        { 5, 4, 5.9, 6.1, false, 0.0 },
        { 6, 4, 15.9, 16.1, true, 16.0 }, // "4 Bars"
        { 6, 3, 11.9, 12.1, true, 12.0 },
        { 7, 3, 2.9, 3.1, true, 3.0 },    // "Auto (Quant End)": a bar
        { 6, 4, 9.5, 2.0, true, 0.0 },    // back by more than a beat inside one step
        { 6, 4, 9.5, 8.6, false, 0.0 },   // back by less
        { 4, 4, -1.0, 0.0, true, 0.0 },   // the first measured block
    };

    for (const auto& c : cases)
    {
        const auto step = measureGridStep (true, c.syncMode, HostPosition { true, c.ppq, c.beatsPerBar }, c.lastPpq);
        const auto row = "mode " + std::to_string (c.syncMode) + " in " + std::to_string (c.beatsPerBar) + ", "
                       + std::to_string (c.lastPpq) + " -> " + std::to_string (c.ppq);

        EXPECT_TRUE (step.active) << row;
        EXPECT_EQ (step.crossed, c.crossed) << row;
        EXPECT_DOUBLE_EQ (step.position, c.position) << row;
    }
}

TEST (SyncGrid, NoStepIsMeasuredWhileStoppedFreeOrWithoutSync)
{
    const HostPosition stopped { false, 3.5, 4 };
    const HostPosition playing { true, 3.5, 4 };

    EXPECT_TRUE (measureGridStep (true, 4, stopped, 2.0).active) << "the tracks still defer";
    EXPECT_FALSE (measureGridStep (true, 4, stopped, 2.0).crossed);
    EXPECT_FALSE (measureGridStep (true, 1, playing, 2.0).active) << "Free";
    EXPECT_FALSE (measureGridStep (false, 4, playing, 2.0).active);
    EXPECT_FALSE (measureGridStep (false, 4, playing, 2.0).crossed);
}

// A window change, a snapshot recall and a randomisation asked for in the middle of a step all
// take effect in the first block that starts on or past the next step, and not one block sooner;
// every track's phase anchor goes to that step.
TEST (SyncGrid, DeferredChangesLandOnTheNextStepOfEachModeIn4And3)
{
    struct Case
    {
        int syncMode, beatsPerBar;
        double startPpq, step;
    };

    const Case cases[] = {
        { 2, 4, 0.31, 1.0 }, { 2, 3, 4.31, 5.0 }, { 3, 4, 0.31, 2.0 }, { 3, 3, 2.31, 4.0 },
        { 4, 4, 1.31, 4.0 }, { 4, 3, 1.31, 3.0 }, { 5, 4, 1.31, 8.0 }, { 5, 3, 1.31, 6.0 },
        { 6, 4, 9.31, 16.0 }, { 6, 3, 7.31, 12.0 }, { 7, 4, 1.31, 4.0 }, { 7, 3, 1.31, 3.0 },
    };

    for (const auto& c : cases)
    {
        const auto row = "mode " + std::to_string (c.syncMode) + " in " + std::to_string (c.beatsPerBar) + "/4";
        PlayHeadSession session;
        session.playHead.setBeatsPerBar (c.beatsPerBar);
        session.playHead.setPpq (c.startPpq);
        turnSyncOn (session, c.syncMode);

        session.process();
        session.process();
        askForDeferredChanges (session);

        auto previousPpq = session.playHead.ppq();

        while (session.playHead.ppq() < c.step + 1.0)
        {
            const auto ppq = session.playHead.ppq();
            session.process();

            if (deferredChangesLanded (*session.processor))
            {
                EXPECT_LT (previousPpq, c.step) << row << ": the block before started before the step";
                EXPECT_GE (ppq, c.step) << row << ": the change waited for the step";

                for (const auto& track : session.processor->tracks)
                    EXPECT_DOUBLE_EQ (track.syncAnchorPpq, c.step) << row;
                break;
            }

            previousPpq = ppq;
        }

        EXPECT_TRUE (deferredChangesLanded (*session.processor)) << row << ": the step came";
    }
}

// Looping back by more than a beat is a step even inside the same step of the grid; a smaller
// move back is not.
TEST (SyncGrid, AHostJumpingBackCountsAsAStep)
{
    struct Case
    {
        double jumpTo;
        bool lands;
    };

    for (const auto& c : { Case { 2.0, true }, Case { 9.0, false } })
    {
        PlayHeadSession session;
        session.playHead.setPpq (9.31);
        turnSyncOn (session, 6);
        session.process();
        session.process();
        askForDeferredChanges (session);

        for (int block = 0; block < 5; ++block)
            session.process();
        ASSERT_FALSE (deferredChangesLanded (*session.processor));

        session.playHead.setPpq (c.jumpTo);
        session.process();

        EXPECT_EQ (deferredChangesLanded (*session.processor), c.lands) << "jump to " << c.jumpTo;

        if (c.lands)
        {
            EXPECT_DOUBLE_EQ (session.processor->tracks[3].syncAnchorPpq, 0.0) << "the step the host went back into";
        }
    }
}

// In "Free" the grid is off: the recall runs in the next block and anchors the tracks' phase
// there. With the transport stopped the recall and the randomisation run in the next block and
// the anchors stay; the window waits for the transport to reach a step.
TEST (SyncGrid, WithoutAGridOrWithTheTransportStoppedRequestsRunAtOnce)
{
    {
        PlayHeadSession session;
        session.playHead.setPpq (1.31);
        turnSyncOn (session, 1);
        session.process();
        askForDeferredChanges (session);
        const auto ppq = session.playHead.ppq();
        session.process();

        EXPECT_TRUE (deferredChangesLanded (*session.processor));
        EXPECT_DOUBLE_EQ (session.processor->tracks[0].syncAnchorPpq, ppq);
    }
    {
        PlayHeadSession session;
        session.playHead.setPpq (1.31);
        session.playHead.info.setIsPlaying (false);
        turnSyncOn (session, 4);
        session.process();
        session.processor->tracks[2].syncAnchorPpq = 7.0;
        askForDeferredChanges (session);
        session.process();

        EXPECT_LT (session.processor->pendingSnapshotIndex.load(), 0);
        EXPECT_FALSE (session.processor->pendingRandomizeAll.load());
        EXPECT_DOUBLE_EQ (session.processor->tracks[2].syncAnchorPpq, 7.0);
        EXPECT_NE (session.processor->tracks[0].window.startFraction, 0.5f) << "no step while stopped";
    }
}

namespace
{
// The audio thread hands a recall and a randomisation that reached their step to the message
// thread without touching the heap or taking a page fault; the next housekeeping tick carries
// them out. Returns the page faults of the two beats that hand them over.
long handOverRequestsOnTheStep (PlayHeadSession& session)
{
    session.playHead.setPpq (0.31);
    turnSyncOn (session, 2);
    session.installLoops (4);

    session.set ("PITCH_2", 1.5f);
    session.processor->storeSnapshot (1);
    session.set ("PITCH_2", 0.75f);
    const auto pitch = [&session] { return session.processor->apvts.getRawParameterValue ("PITCH_2")->load(); };

    // One beat: ask on the audio thread, as automation would, and play on past the next step.
    AudioThread audioThread;
    const auto audioThreadBeat = [&session, &audioThread] (const char* trigger)
    {
        std::size_t heapCalls = 0;
        long pageFaults = 0;

        audioThread.run ([&]
        {
            session.set (trigger, 1.0f);
            const auto end = session.playHead.ppq() + 1.0;

            ScopedPageFaultCount faults;
            ScopedAllocationCount count;

            while (session.playHead.ppq() < end)
                session.process();

            heapCalls = count.allocations() + count.deallocations();
            pageFaults = faults.faults();
        });

        EXPECT_EQ (heapCalls, 0u) << trigger;
        return pageFaults;
    };

    // Warms the path up: an empty slot recalls nothing.
    audioThreadBeat ("SNAP_TRIG_1");
    audioThreadBeat ("RND_ALL");
    session.processor->runHousekeeping();
    session.set ("PITCH_2", 0.75f);

    auto pageFaults = audioThreadBeat ("SNAP_TRIG_2");
    EXPECT_EQ (pitch(), 0.75f) << "not yet run";
    session.processor->runHousekeeping();
    EXPECT_EQ (pitch(), 1.5f) << "recalled";

    // Two settings on a grid of a hundred steps each: one of them alone comes out where it was once
    // in a hundred randomisations.
    const auto settings = [&session]
    {
        const auto value = [&session] (const char* id) { return session.processor->apvts.getRawParameterValue (id)->load(); };
        return std::make_pair (value ("FILT_3"), value ("WIDTH_3"));
    };
    const auto settingsBefore = settings();
    pageFaults += audioThreadBeat ("RND_ALL");
    EXPECT_EQ (settings(), settingsBefore) << "not yet run";
    session.processor->runHousekeeping();
    EXPECT_NE (settings(), settingsBefore) << "randomised";
    return pageFaults;
}
} // namespace

// Each attempt runs in a session of its own, kept until the last attempt, so that no attempt
// meets memory an earlier one committed: only a page the kernel took back can make the first fault.
TEST (SyncGrid, RequestsOnTheStepReachTheMessageThreadWithoutHeapCallsOnTheAudioThread)
{
    std::vector<std::unique_ptr<PlayHeadSession>> sessions;

    EXPECT_EQ (fewestPageFaults (3, [&sessions] (int)
    {
        return handOverRequestsOnTheStep (*sessions.emplace_back (std::make_unique<PlayHeadSession>()));
    }), 0);
}
