#include "processor/TovalinderAudioProcessor.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// A processor whose settings file goes to a temporary HOME.
struct ProcessorFixture
{
    ProcessorFixture()
    {
        processor = std::make_unique<TovalinderAudioProcessor>();
    }

    ~ProcessorFixture()
    {
        processor.reset();
    }

    void set (const juce::String& id, float normalised) { processor->apvts.getParameter (id)->setValueNotifyingHost (normalised); }
    float normalised (const juce::String& id) const { return processor->apvts.getParameter (id)->getValue(); }

    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor;
};
} // namespace

TEST (ParameterActions, NavigationWrapsAroundTheActiveTracks)
{
    ProcessorFixture f;
    ASSERT_EQ (f.processor->activeTrackCount.load(), 4);

    f.set ("NAV_PREV", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 3);
    f.set ("NAV_PREV", 0.0f);

    f.set ("NAV_NEXT", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 0);
    EXPECT_EQ (f.normalised ("NAV_NEXT"), 1.0f) << "held by its sender, not reset";
}

// A count above eight, as a race of "+ TRACK" with a retro grab could once leave it, still keeps
// the selection on one of the eight tracks.
TEST (ParameterActions, NavigationStaysWithinEightTracksWhateverTheCount)
{
    ProcessorFixture f;
    f.processor->activeTrackCount = 12;
    f.processor->selectedTrack = 7;

    f.set ("NAV_NEXT", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 0);
    f.set ("NAV_NEXT", 0.0f);

    f.set ("NAV_PREV", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 7);
}

TEST (ParameterActions, TriggersActAndComeBackToZero)
{
    ProcessorFixture f;
    f.processor->selectedTrack = 1;

    f.set ("CLEAR_3", 1.0f);
    EXPECT_TRUE (f.processor->tracks[2].clearRequested.load());
    EXPECT_EQ (f.normalised ("CLEAR_3"), 0.0f);

    f.set ("MASTER_UNDO", 1.0f);
    EXPECT_TRUE (f.processor->tracks[1].undoRequested.load());
    EXPECT_EQ (f.normalised ("MASTER_UNDO"), 0.0f);

    for (const auto* id : { "RND_ALL", "RND_LFO", "MASTER_HARM_TRIG", "RND_TRK_4", "SNAP_TRIG_8" })
    {
        f.set (id, 1.0f);
        EXPECT_EQ (f.normalised (id), 0.0f) << id;
    }
}

TEST (ParameterActions, SyncedSnapshotAndRandomiseRequestsWaitForTheGrid)
{
    ProcessorFixture f;
    f.set ("SNAP_TRIG_3", 1.0f);
    EXPECT_EQ (f.processor->pendingSnapshotIndex.load(), -1) << "sync off: nothing waits";

    f.set ("SYNC", 1.0f);
    f.set ("SNAP_TRIG_3", 1.0f);
    EXPECT_EQ (f.processor->pendingSnapshotIndex.load(), 2);
    EXPECT_EQ (f.normalised ("SNAP_TRIG_3"), 0.0f);

    f.set ("RND_ALL", 1.0f);
    EXPECT_TRUE (f.processor->pendingRandomizeAll.load());

    f.set ("RETRO_HALF", 1.0f);
    EXPECT_EQ (f.processor->retroGrabBars.load(), 0.5f);
}

TEST (ParameterActions, ChoosingAShapeLeavesDrawMode)
{
    ProcessorFixture f;
    f.set ("LFO2_DRAW", 1.0f);
    f.set ("LFO2_SHAPE", f.processor->apvts.getParameter ("LFO2_SHAPE")->convertTo0to1 (2.0f));
    EXPECT_EQ (f.normalised ("LFO2_DRAW"), 0.0f);

    f.set ("LFO3_SHAPE", f.processor->apvts.getParameter ("LFO3_SHAPE")->convertTo0to1 (4.0f));
    EXPECT_EQ (f.normalised ("LFO3_DRAW"), 0.0f);
    EXPECT_EQ (f.normalised ("LFO2_DRAW"), 0.0f);
}

// Host automation arrives on the audio thread: the listener must not write parameters there.
TEST (ParameterActions, ATriggerFromAnotherThreadIsResetByTheNextHousekeepingTick)
{
    ProcessorFixture f;

    std::thread audioThread ([&f] { f.set ("CLEAR_2", 1.0f); });
    audioThread.join();

    EXPECT_TRUE (f.processor->tracks[1].clearRequested.load());
    EXPECT_EQ (f.normalised ("CLEAR_2"), 1.0f);

    f.processor->runHousekeeping();
    EXPECT_EQ (f.normalised ("CLEAR_2"), 0.0f);
}

TEST (ParameterActions, LatencyAskedForFromAnotherThreadIsAppliedByHousekeeping)
{
    ProcessorFixture f;
    f.processor->prepareToPlay (48000.0, 512);

    // The flutter line's 240 samples at 48 kHz, and the morph's 1,024 once the tick applies them.
    std::thread audioThread ([&f] { f.set ("MORPH_ENABLE", 1.0f); });
    audioThread.join();
    EXPECT_EQ (f.processor->getLatencySamples(), 240);

    f.processor->runHousekeeping();
    EXPECT_EQ (f.processor->getLatencySamples(), 240 + 1024);
}

TEST (ParameterLocks, LockingAllTracksAndUnlocking)
{
    ProcessorFixture f;
    f.processor->setLockForAllTracks ("FILT_", true);

    for (int track = 1; track <= 8; ++track)
        EXPECT_TRUE (f.processor->isParameterLocked ("FILT_" + juce::String (track))) << track;

    f.processor->setLockForAllTracks ("FILT_", false);
    EXPECT_FALSE (f.processor->isParameterLocked ("FILT_1"));
    EXPECT_FALSE (f.processor->isParameterLocked ("NEVER_LOCKED"));
}

TEST (ParameterLocks, TrackResetSkipsLockedParameters)
{
    ProcessorFixture f;

    for (const auto* id : { "PAN_1", "WIDTH_1", "VOL_1", "LOOP_LENGTH_1", "RES_1", "STRETCH_2" })
        f.set (id, 0.2f);
    const auto before = [&f] (const char* id) { return f.normalised (id); };
    const auto pan = before ("PAN_1"), resonance = before ("RES_1"), stretch = before ("STRETCH_2");
    f.processor->tracks[0].setPatternStep (0, 5);

    f.processor->setLockForAllTracks ("PAN_", true);
    f.processor->lockedParams["STRETCH_2"] = true;
    f.processor->resetTrackParameters (0);
    f.processor->resetTrackParameters (1);
    f.processor->resetTrackParameters (8);

    EXPECT_EQ (f.normalised ("PAN_1"), pan) << "locked";
    EXPECT_EQ (f.normalised ("WIDTH_1"), 0.5f);
    EXPECT_NEAR (f.normalised ("VOL_1"), 0.8f, 1.0e-6f);
    EXPECT_FLOAT_EQ (f.normalised ("LOOP_LENGTH_1"), 1.0f);
    EXPECT_EQ (f.normalised ("RES_1"), resonance) << "not part of the reset";
    EXPECT_EQ (f.processor->tracks[0].slicePattern[0], 0) << "slice data reset whatever is locked";
    EXPECT_EQ (f.normalised ("STRETCH_2"), stretch) << "locked";
}
