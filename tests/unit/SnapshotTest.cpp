/*
 * Checks how a snapshot slot is stored from the live processor and given back through several
 * paths: an immediate recall, a glide that tick() advances one step at a time, trigger buttons
 * whose presses the listener posts to the message thread, and damaged states. storeSnapshot fills
 * a slot's used flag, parameter tree, modulation links and slice data. recallSnapshot writes these
 * back, leaving out session settings and locked values. With a glide time it switches choices,
 * integers and slice data at once, while floats wait for the ticks. keptThroughRecall and
 * storeSlot prepare the values each test compares with the fixture's readings.
 */
#include "tests/unit/SnapshotFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <thread>

namespace
{
// The IDs a recall leaves at their live values. startsWith ("SYNC") covers SYNC and every SYNC_
// setting. SNAPSHOT_GLIDE and the SNAP_TRIG_ buttons are held in the slot but not written back.
bool keptThroughRecall (const juce::String& id)
{
    return id == "SNAPSHOT_GLIDE" || id == "MIDI_MODE" || id.startsWith ("SNAP_TRIG_") || id.startsWith ("SYNC");
}

// Compares every field of two tracks' slice data and names the track on each failure.
void expectSameSliceData (const SliceData& expected, const SliceData& actual, int track)
{
    EXPECT_EQ (actual.sliceDiv, expected.sliceDiv) << "track " << track;
    EXPECT_EQ (actual.slicePattern, expected.slicePattern) << "track " << track;
    EXPECT_EQ (actual.transients, expected.transients) << "track " << track;
    EXPECT_EQ (actual.stutter, expected.stutter) << "track " << track;
    EXPECT_EQ (actual.decay, expected.decay) << "track " << track;
    EXPECT_EQ (actual.pan, expected.pan) << "track " << track;
    EXPECT_EQ (actual.width, expected.width) << "track " << track;
    EXPECT_EQ (actual.reverse, expected.reverse) << "track " << track;
}

// Slot `slot` stored with FILT_1, DIST_TYPE_1, step 0 of track 1's pattern and the normalised
// LFO1_RATE (a float without a step) as given. The live settings are put back to FILT_1 0.3, DIST_TYPE_1 "Off", step 0
// playing slice 0 and LFO1_RATE at 0.2 afterwards.
void storeSlot (SnapshotFixture& f, int slot, float filter, int distortion, int step0, float rate = 0.6f)
{
    // Every caller passes values other than the reset ones below (FILT_1 0.3, choice 0, step 0,
    // rate 0.2), so a recalled value can only have come from the slot.
    f.setReal ("FILT_1", filter);
    f.setReal ("DIST_TYPE_1", (float) distortion);
    f.processor->tracks[0].setPatternStep (0, step0);
    f.set ("LFO1_RATE", rate);
    f.processor->storeSnapshot (slot);

    f.setReal ("FILT_1", 0.3f);
    f.setReal ("DIST_TYPE_1", 0.0f);
    f.processor->tracks[0].setPatternStep (0, 0);
    f.set ("LFO1_RATE", 0.2f);
}

constexpr float kRoundTrip = 1.0e-5f; // normalised -> real -> normalised on the LFO rate's skewed range
} // namespace

TEST (SnapshotStore, TheSlotHoldsTheSettingsWithoutTheSessionOnesAndDepthsAboveTheThreshold)
{
    SnapshotFixture f;
    // Depths of ±0.001 are dropped at store while -0.002 is kept, so the threshold lies between
    // the two and applies to both signs.
    f.setDepth ("FILT_1", 2, 0.5f);
    f.setDepth ("FILT_1", 6, -0.25f);
    f.setDepth ("PAN_3", 5, -0.002f);
    f.setDepth ("DELAY_MIX", 1, 0.001f);
    f.setDepth ("VOL_2", 0, -0.001f);

    f.processor->storeSnapshot (6);
    const auto& slot = f.processor->snapshots[6];

    ASSERT_TRUE (slot.used);
    EXPECT_EQ (slot.parameterState.getType().toString(), "Parameters");
    // The ten IDs listed below are left out of the slot, so it holds ten nodes fewer than there
    // are parameters.
    EXPECT_EQ (slot.parameterState.getNumChildren(), kNumParameters - 10);

    for (const auto* id : { "SNAPSHOT_MORPH", "MORPH_X", "MORPH_Y", "MIDI_MODE", "SYNC", "SYNC_MODE",
                            "SYNC_PITCH", "SYNC_LOOP", "SYNC_RND", "SYNC_SNAP" })
        EXPECT_FALSE (slot.parameterState.getChildWithProperty ("id", id).isValid()) << id;

    // These are stored even though a recall does not write SNAPSHOT_GLIDE or the triggers back.
    for (const auto* id : { "SNAPSHOT_GLIDE", "SNAP_TRIG_1", "TRIG_1", "FILT_8" })
        EXPECT_TRUE (slot.parameterState.getChildWithProperty ("id", id).isValid()) << id;

    const Snapshot::ModulationLinks expected { { "FILT_1", { { 2, 0.5f }, { 6, -0.25f } } }, { "PAN_3", { { 5, -0.002f } } } };
    EXPECT_EQ (slot.modulationLinks, expected);

    // Slots outside 0 to 7 have to be ignored; the test only needs these calls to return.
    for (const auto slotOutside : { -1, 8, 1000 })
        f.processor->storeSnapshot (slotOutside);
}

TEST (SnapshotRecall, AnImmediateRecallGivesBackEverySettingButTheSessionOnes)
{
    SnapshotFixture f;
    f.setReal ("SNAPSHOT_GLIDE", 2.0f);

    // Every parameter away from its default (triggers may be reset by the listener; the slot holds
    // what they came to).
    auto index = 0;
    // Gives the parameters, in order, the normalised values 0, 1/7 … 6/7 in a cycle.
    // SNAPSHOT_GLIDE is skipped so that it keeps 2 s.
    for (auto* each : f.processor->getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each); parameter != nullptr && parameter->paramID != "SNAPSHOT_GLIDE")
            parameter->setValueNotifyingHost ((float) (index++ % 7) / 7.0f);

    f.setDepth ("FILT_1", 2, 0.5f);
    f.setDepth ("FILT_1", 6, -0.25f);
    f.setDepth ("PAN_3", 5, -0.002f);
    f.setDepth ("DELAY_MIX", 1, 0.001f);

    for (int track = 0; track < kNumTracks; ++track)
    {
        auto& slices = f.processor->tracks[(size_t) track];
        slices.sliceDiv = 2;
        slices.takeNewestSliceState(); // as the audio thread does: four slices
        slices.setPatternStep (1, 7 + track);
        slices.setRowValue (TrackSliceData::kPanRow, 3, -0.5f);
        slices.addTransient (0.25f + 0.05f * (float) track);
    }

    f.processor->storeSnapshot (4);
    const auto stored = f.values();
    std::array<SliceData, kNumTracks> storedSlices;
    for (size_t track = 0; track < storedSlices.size(); ++track)
        f.processor->tracks[track].getSliceData (storedSlices[track]);

    // Everything moves on.
    index = 0;
    // A cycle of five instead of seven, so that most parameters get a value other than the stored
    // one.
    for (auto* each : f.processor->getParameters())
        if (auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each); parameter != nullptr && parameter->paramID != "SNAPSHOT_GLIDE")
            parameter->setValueNotifyingHost ((float) (index++ % 5) / 5.0f);

    f.setReal ("SNAPSHOT_GLIDE", 0.0f); // the slot holds 2 s
    f.processor->setModulationLink ("VOL_2", 0, 0.3f);
    f.processor->setModulationLink ("FILT_1", 4, 0.9f);

    for (auto& track : f.processor->tracks)
        track.resetSliceData();

    const auto before = f.values();
    // Cleared so that the recall's own writes to them can be seen below.
    f.processor->retroGrabBars = 0.0f;
    f.processor->snapSmoothersPending = false;

    f.processor->recallSnapshot (4);

    for (const auto& [id, value] : f.values())
    {
        // The recall writes SNAPSHOT_MORPH 0 and moves the pad to slot 4's point (1, 0.5). Session
        // settings keep the values from just before the recall, and every other parameter takes
        // exactly its stored value.
        const auto expected = id == "SNAPSHOT_MORPH" ? 0.0f
                            : id == "MORPH_X"        ? 1.0f
                            : id == "MORPH_Y"        ? 0.5f
                            : keptThroughRecall (id) ? before.at (id)
                                                     : stored.at (id);
        EXPECT_EQ (value, expected) << id;
    }

    EXPECT_FLOAT_EQ (f.depth ("FILT_1", 2), 0.5f);
    EXPECT_FLOAT_EQ (f.depth ("FILT_1", 6), -0.25f);
    // The recall replaces the live links with the slot's, so links added after the store read 0.
    EXPECT_FLOAT_EQ (f.depth ("FILT_1", 4), 0.0f);
    EXPECT_FLOAT_EQ (f.depth ("PAN_3", 5), -0.002f);
    EXPECT_FLOAT_EQ (f.depth ("DELAY_MIX", 1), 0.0f) << "a depth of 0.001 is not kept";
    EXPECT_FLOAT_EQ (f.depth ("VOL_2", 0), 0.0f);

    for (size_t track = 0; track < storedSlices.size(); ++track)
    {
        SliceData recalled;
        f.processor->tracks[track].getSliceData (recalled);
        expectSameSliceData (storedSlices[track], recalled, (int) track);
    }

    // The recall asks for the smoothers to be snapped. With SNAPSHOT_GLIDE at 0 no glide starts.
    EXPECT_TRUE (f.processor->snapSmoothersPending.load());
    EXPECT_EQ (f.processor->retroGrabBars.load(), 0.0f) << "a retro trigger inside the slot grabs nothing";
    EXPECT_FALSE (f.processor->snapshotGlide.glideActive.load());
}

TEST (SnapshotRecall, ALockedParameterKeepsItsValueButItsDepthsAreReplaced)
{
    SnapshotFixture f;
    f.setReal ("PAN_1", -0.6f);
    f.setReal ("WIDTH_1", 0.2f);
    f.processor->setModulationLink ("PAN_1", 3, 0.4f);
    f.processor->storeSnapshot (0);

    f.setReal ("PAN_1", 0.7f);
    f.setReal ("WIDTH_1", 0.9f);
    f.processor->setModulationLink ("PAN_1", 1, 0.8f);
    // Locks PAN_ on every track. The lock keeps PAN_1's value, but its links are still replaced:
    // index 3 comes back at 0.4, and index 1's 0.8, set after the store, is gone.
    f.processor->setLockForAllTracks ("PAN_", true);

    f.processor->recallSnapshot (0);

    EXPECT_FLOAT_EQ (f.real ("PAN_1"), 0.7f);
    EXPECT_FLOAT_EQ (f.real ("WIDTH_1"), 0.2f);
    EXPECT_FLOAT_EQ (f.depth ("PAN_1", 3), 0.4f);
    EXPECT_FLOAT_EQ (f.depth ("PAN_1", 1), 0.0f);
}

TEST (SnapshotRecall, AnEmptySlotOrOneOutsideTheEightChangesNothing)
{
    SnapshotFixture f;
    storeSlot (f, 1, 0.9f, 2, 5);
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);
    f.processor->recallSnapshot (1);
    // A glide is running, so the test also shows that a recall of nothing leaves the glide going.
    ASSERT_TRUE (f.processor->snapshotGlide.glideActive.load());

    f.processor->setModulationLink ("FILT_2", 4, 0.6f);
    f.processor->tracks[2].setPatternStep (5, 11);
    const auto before = f.values();

    // Slot 5 was never stored, and -1 and 8 are outside the eight.
    for (const auto slot : { 5, -1, 8 })
        f.processor->recallSnapshot (slot);

    EXPECT_TRUE (f.processor->snapshotGlide.glideActive.load());
    EXPECT_EQ (f.values(), before);
    EXPECT_FLOAT_EQ (f.depth ("FILT_2", 4), 0.6f);
    EXPECT_EQ (f.patternStep (2, 5), 11);
}

//==============================================================================
// SNAPSHOT_GLIDE keeps to steps of 0.01: 0 is the only time below a hundredth of a second.
TEST (SnapshotGlide, WithoutAGlideTimeTheRecallIsImmediate)
{
    SnapshotFixture f;
    storeSlot (f, 3, 0.8f, 2, 6, 0.9f);
    // A glide time of 0 means no glide, so the floats take their stored values at once.
    f.setReal ("SNAPSHOT_GLIDE", 0.0f);

    f.processor->recallSnapshot (3);

    EXPECT_FALSE (f.processor->snapshotGlide.glideActive.load());
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.9f, kRoundTrip);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.8f);
}

TEST (SnapshotGlide, AtAHundredthSteppedParametersJumpAndFloatsArriveOnTheFirstTick)
{
    SnapshotFixture f;
    storeSlot (f, 3, 0.8f, 2, 6, 0.9f);
    // 0.01 s gives glideStep = 1 / (30 × 0.01) ≈ 3.33, more than the whole way, so the first tick
    // finishes the glide.
    f.setReal ("SNAPSHOT_GLIDE", 0.01f);
    f.processor->snapSmoothersPending = false;

    f.processor->recallSnapshot (3);

    ASSERT_TRUE (f.processor->snapshotGlide.glideActive.load());
    EXPECT_DOUBLE_EQ (f.processor->snapshotGlide.glideStep, 1.0 / (30.0 * (double) f.real ("SNAPSHOT_GLIDE")));
    EXPECT_TRUE (f.processor->snapSmoothersPending.load());
    EXPECT_FLOAT_EQ (f.real ("DIST_TYPE_1"), 2.0f) << "a choice jumps";
    EXPECT_EQ (f.patternStep (0, 0), 6) << "slice data switch at once";
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.3f) << "floats wait for the timer";
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.2f, kRoundTrip);
    // MORPH_X is a float as well and waits; the tick takes it to slot 3's point.
    EXPECT_FLOAT_EQ (f.real ("MORPH_X"), 0.5f);

    f.tick();

    EXPECT_FALSE (f.processor->snapshotGlide.glideActive.load());
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.8f);
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.9f, kRoundTrip);
    EXPECT_FLOAT_EQ (f.real ("MORPH_X"), 0.0f) << "slot 3 sits at (0, 0.5)";
    EXPECT_FLOAT_EQ (f.real ("MORPH_Y"), 0.5f);
}

TEST (SnapshotGlide, OverOneSecondFloatsMoveAThirtiethOfTheWayOnEachTick)
{
    SnapshotFixture f;
    f.setReal ("SLICE_DIV_1", 5.0f);
    f.setReal ("PAN_2", 0.8f);
    f.set ("LFO5_RATE", 0.1f);
    f.set ("LFO2_RATE", 0.1f);
    storeSlot (f, 2, 0.9f, 3, 4, 0.8f);

    f.setReal ("SLICE_DIV_1", 0.0f);
    f.setReal ("PAN_2", -0.4f);
    // After the store the live values move away. LFO5_RATE rises to 0.7 so that it glides
    // downward, and LFO2_RATE is then locked at 0.5.
    f.set ("LFO5_RATE", 0.7f);
    f.set ("LFO2_RATE", 0.5f);
    f.processor->lockedParams["LFO2_RATE"] = true;
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);
    // Session settings changed after the store must come through the whole glide untouched.
    f.set ("SYNC", 1.0f);
    f.set ("MIDI_MODE", 1.0f);

    f.processor->recallSnapshot (2);

    EXPECT_FLOAT_EQ (f.real ("DIST_TYPE_1"), 3.0f);
    EXPECT_FLOAT_EQ (f.real ("SLICE_DIV_1"), 5.0f) << "an integer parameter jumps";

    // The LFO rates have no step and move in normalised units; the other floats move the same way
    // but keep to their steps of 0.01.
    struct Glided
    {
        const char* id;
        float start;
        float target;
        bool stepped; // compared as real values on the 0.01 steps, else as normalised ones
    };

    const Glided glided[] { { "LFO1_RATE", 0.2f, 0.8f, false }, { "LFO5_RATE", 0.7f, 0.1f, false },
                            { "FILT_1", 0.3f, 0.9f, true }, { "PAN_2", -0.4f, 0.8f, true }, { "MORPH_X", 0.5f, 1.0f, true },
                            { "MORPH_Y", 0.5f, 0.0f, true } };

    auto progress = 0.0;
    auto ticks = 0;

    // The expected glide adds 1/30 per tick in double and is over once the sum reaches 1.
    while (progress < 1.0)
    {
        progress += 1.0 / 30.0;
        ++ticks;
        f.tick();

        for (const auto& g : glided)
        {
            // Until the end a float sits at start + (target − start) × progress, and the last tick
            // lands on the target. Example: FILT_1 after tick 10 is 0.3 + 0.6 × 1/3 = 0.5.
            const auto unstepped = progress < 1.0 ? g.start + (g.target - g.start) * (float) progress : g.target;

            if (g.stepped)
            {
                // Stepped floats are compared with the unstepped value rounded to the nearest
                // 0.01.
                ASSERT_NEAR (f.real (g.id), std::round (unstepped * 100.0f) / 100.0f, 1.0e-5f) << g.id << " after tick " << ticks;
            }
            else
            {
                ASSERT_NEAR (f.normalised (g.id), unstepped, kRoundTrip) << g.id << " after tick " << ticks;
            }
        }

        EXPECT_EQ (f.processor->snapshotGlide.glideActive.load(), progress < 1.0) << ticks;
    }

    EXPECT_EQ (ticks, 31) << "thirty steps of 1/30 add up to just below 1 in double";
    EXPECT_NEAR (f.normalised ("LFO2_RATE"), 0.5f, kRoundTrip) << "locked";
    EXPECT_FLOAT_EQ (f.real ("SNAPSHOT_GLIDE"), 1.0f);
    EXPECT_EQ (f.real ("SYNC"), 1.0f);
    // MIDI_MODE, set to normalised 1.0, reads 2 as a real value and is kept through the recall.
    EXPECT_EQ (f.real ("MIDI_MODE"), 2.0f);

    // Once the glide is over, a tick must not pull LFO1_RATE back toward 0.8.
    f.set ("LFO1_RATE", 0.5f);
    f.tick();
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.5f, kRoundTrip) << "a finished glide writes nothing more";
}

TEST (SnapshotGlide, ASecondRecallGlidesOnFromWhereTheFirstHadGot)
{
    SnapshotFixture f;
    storeSlot (f, 2, 0.9f, 1, 1, 0.8f);
    storeSlot (f, 5, 0.1f, 1, 1, 0.1f);
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);

    f.processor->recallSnapshot (2);
    for (int tick = 0; tick < 10; ++tick)
        f.tick();

    // Ten of the thirty ticks from 0.2 to 0.8 give 0.2 + 0.6 × 10/30 = 0.4.
    const auto reached = f.normalised ("LFO1_RATE");
    ASSERT_NEAR (reached, 0.4f, kRoundTrip);

    f.processor->recallSnapshot (5);
    f.tick();
    // The new glide starts from 0.4, not from the stored 0.2: one tick gives 0.4 + (0.1 − 0.4) /
    // 30 = 0.39.
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), reached + (0.1f - reached) / 30.0f, kRoundTrip);
}

TEST (SnapshotGlide, AnImmediateRecallStopsAGlideWhereItIs)
{
    SnapshotFixture f;
    storeSlot (f, 2, 0.9f, 1, 1, 0.8f);
    storeSlot (f, 5, 0.1f, 1, 1, 0.1f);
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);
    f.processor->recallSnapshot (2);
    f.tick();

    f.setReal ("SNAPSHOT_GLIDE", 0.0f);
    // With a glide time of 0 the recall writes slot 5 at once and ends the running glide. The five
    // ticks show that the old glide toward slot 2 does not resume.
    f.processor->recallSnapshot (5);
    EXPECT_FALSE (f.processor->snapshotGlide.glideActive.load());

    for (int tick = 0; tick < 5; ++tick)
        f.tick();

    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.1f, kRoundTrip);
}

// With sync on, a track's new pitch waits for the next grid step, except in the blocks of a
// loaded state, a snapshot recall or a running glide.
TEST (SnapshotGlide, WhileAGlideRunsTrackSettingsDoNotWaitForTheGrid)
{
    SnapshotFixture f;
    f.prepare();
    f.set ("SYNC", 1.0f);
    f.setReal ("SYNC_MODE", 2.0f);
    f.runBlocks (2);
    auto& track = f.processor->tracks[0];

    f.setReal ("PITCH_1", 2.0f);
    f.runBlocks (1);
    // With sync on, PITCH_1's new speed waits in pendingSpeed while speed stays at 1.
    ASSERT_EQ (track.speed, 1.0) << "waits for the grid";
    ASSERT_NE (track.pendingSpeed, 1.0);

    f.processor->storeSnapshot (0);
    f.set ("LFO1_RATE", 0.9f);
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);
    f.processor->recallSnapshot (0);
    ASSERT_TRUE (f.processor->snapshotGlide.glideActive.load());
    // Cleared so that the next block counts only as a glide block, not as the recall's block.
    f.processor->snapSmoothersPending = false;

    f.runBlocks (1);
    // While the glide runs, the pending speed applies at once.
    EXPECT_EQ (track.speed, track.pendingSpeed);
}

//==============================================================================
TEST (SnapshotTrigger, APressRecallsOnTheMessageThreadAfterwardsOrWaitsForTheGridWithSync)
{
    SnapshotFixture f;
    storeSlot (f, 2, 0.8f, 1, 3);

    f.set ("SNAP_TRIG_3", 1.0f);
    // The listener puts the button back to 0 at once and only posts the recall. SNAP_TRIG_3 names
    // slot 2.
    EXPECT_EQ (f.normalised ("SNAP_TRIG_3"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.3f) << "posted, not run inside the listener";

    f.tick();
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.8f);

    f.setReal ("FILT_1", 0.3f);
    f.set ("SYNC", 1.0f);
    f.set ("SNAP_TRIG_3", 1.0f);
    f.tick();
    // With SYNC on, the tick leaves slot 2 pending for the grid instead of recalling it.
    EXPECT_EQ (f.processor->pendingSnapshotIndex.load(), 2);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.3f) << "waits for the grid";
}

// Host automation arrives on the audio thread, where nothing may be posted: the request waits for
// the next housekeeping tick.
TEST (SnapshotTrigger, APressFromTheAudioThreadRecallsOnTheNextTick)
{
    SnapshotFixture f;
    storeSlot (f, 6, 0.75f, 2, 9);

    // The press comes from a thread other than the message thread, as host automation does.
    std::thread audioThread ([&f] { f.set ("SNAP_TRIG_7", 1.0f); });
    audioThread.join();
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.3f);

    f.tick();
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.75f);
    EXPECT_EQ (f.normalised ("SNAP_TRIG_7"), 0.0f);
}

// Presses that wait for the message thread run in the order they came: a recall pressed after a
// randomise leaves the recalled settings, not random ones.
TEST (SnapshotTrigger, ARecallPressedAfterARandomiseRunsAfterIt)
{
    SnapshotFixture f;
    storeSlot (f, 6, 0.75f, 2, 9);

    std::thread audioThread ([&f]
                             {
                                 // Both presses wait from the other thread. The single tick runs
                                 // the randomise first and then the recall of slot 6, which leaves
                                 // FILT_1 at 0.75.
                                 f.set ("RND_ALL", 1.0f);
                                 f.set ("SNAP_TRIG_7", 1.0f);
                             });
    audioThread.join();

    f.tick();
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.75f);
}

//==============================================================================
// A recall writes SNAPSHOT_MORPH = 0 itself; a value morph posted in reply would put slot A's
// settings over the recalled ones. (When the recall also moves the pad, the XY morph that follows
// lands on the recalled slot and hides this: here the pad already stands there.)
TEST (SnapshotFaults, ARecallsOwnWritesPostNoMorph)
{
    SnapshotFixture f;
    storeSlot (f, 0, 0.1f, 1, 1);
    storeSlot (f, 1, 0.9f, 3, 2);
    storeSlot (f, 2, 0.5f, 2, 3);
    // Recalling slot 2 and ticking puts the pad and the live settings on slot 2.
    f.processor->recallSnapshot (2);
    f.tick();

    f.processor->morphSlotA = 0;
    f.processor->morphSlotB = 1;
    // Morphing fully to slot 1 makes the live settings differ from slot 2.
    f.set ("SNAPSHOT_MORPH", 1.0f);
    f.tick();
    ASSERT_FLOAT_EQ (f.real ("FILT_1"), 0.9f);

    // A morph posted at amount 0 would write slot 0's FILT_1 0.1, choice 1 and step 1 over slot
    // 2's 0.5, 2 and 3.
    f.processor->recallSnapshot (2);
    EXPECT_EQ (f.normalised ("SNAPSHOT_MORPH"), 0.0f);
    f.tick();

    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.5f);
    EXPECT_FLOAT_EQ (f.real ("DIST_TYPE_1"), 2.0f);
    EXPECT_EQ (f.patternStep (0, 0), 3);
}

// A preset or state written through the settings writer may move the pad: the XY morph that
// would follow would blend the slots over the settings just loaded.
TEST (SnapshotFaults, AStateThatMovesThePadPostsNoXYMorph)
{
    SnapshotFixture f;
    storeSlot (f, 0, 0.1f, 1, 1);
    storeSlot (f, 7, 0.9f, 3, 2);

    // A copy of the live state with FILT_1 at 0.45 and the pad on (1, 1), the point of slot 7,
    // which holds FILT_1 0.9.
    auto loaded = f.processor->apvts.copyState();
    loaded.getChildWithProperty ("id", "FILT_1").setProperty ("value", 0.45f, nullptr);
    loaded.getChildWithProperty ("id", "MORPH_X").setProperty ("value", 1.0f, nullptr);
    loaded.getChildWithProperty ("id", "MORPH_Y").setProperty ("value", 1.0f, nullptr);

    ASSERT_TRUE (f.processor->settingsWriter.replaceState (loaded));
    f.tick();

    EXPECT_FLOAT_EQ (f.real ("MORPH_X"), 1.0f);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.45f);

    // A pad change made after the load is still posted, so FILT_1 moves off 0.45.
    f.setReal ("MORPH_X", 0.9f);
    f.tick();
    EXPECT_NE (f.real ("FILT_1"), 0.45f) << "the user's pad still morphs";
}

// A used slot whose parameter tree is missing or of another kind (a damaged state) must not
// reset every parameter; its depths and slice data still apply.
TEST (SnapshotFaults, AUsedSlotWithoutAUsableParameterTreeLeavesTheParameters)
{
    struct Case
    {
        const char* name;
        juce::ValueTree parameterState;
    };

    // A tree of another type whose child would set FILT_1 to 0.05 if it were read.
    juce::ValueTree otherKind ("Settings");
    otherKind.appendChild (juce::ValueTree ("PARAM", { { "id", "FILT_1" }, { "value", 0.05 } }), nullptr);

    for (const auto& c : { Case { "invalid", juce::ValueTree() }, Case { "another kind", otherKind } })
    {
        SnapshotFixture f;
        f.setReal ("FILT_1", 0.77f);
        f.setReal ("VOL_3", 0.2f);

        auto& slot = f.processor->snapshots[3];
        // The slot is marked used by hand, with the damaged tree but valid links and slice data.
        slot.used = true;
        slot.parameterState = c.parameterState;
        slot.modulationLinks = { { "VOL_3", { { 1, 0.3f } } } };
        slot.sliceData[0].slicePattern = { 12 };

        const auto before = f.values();
        f.processor->recallSnapshot (3);

        for (const auto& [id, value] : f.values())
        {
            // The pad and SNAPSHOT_MORPH are left out, because a recall may write them.
            if (id != "MORPH_X" && id != "MORPH_Y" && id != "SNAPSHOT_MORPH")
            {
                EXPECT_EQ (value, before.at (id)) << c.name << ": " << id;
            }
        }

        const auto state = f.processor->apvts.copyState();
        EXPECT_EQ (state.getType().toString(), "Parameters") << c.name;
        // The live tree keeps its type and one node for every parameter.
        EXPECT_EQ (state.getNumChildren(), kNumParameters) << c.name;
        EXPECT_FLOAT_EQ (f.depth ("VOL_3", 1), 0.3f) << c.name;
        EXPECT_EQ (f.patternStep (0, 0), 12) << c.name;

        // A glide recall, and a morph with both ends on slot 3, must also find no FILT_1 value in
        // the tree.
        f.setReal ("SNAPSHOT_GLIDE", 1.0f);
        f.processor->recallSnapshot (3);
        f.processor->morphSlotA = 3;
        f.processor->morphSlotB = 3;
        f.processor->morphSnapshots (0.7f);
        EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.77f) << c.name << ": glide and morph find no value either";
    }
}

TEST (SnapshotFaults, AValueThatIsNotAFiniteNumberIsLeftOut)
{
    SnapshotFixture f;
    f.setReal ("FILT_1", 0.4f);
    f.setReal ("PAN_1", 0.1f);
    f.processor->storeSnapshot (1);
    auto& state = f.processor->snapshots[1].parameterState;
    // FILT_1 becomes NaN and PAN_1 loses its value. Both keep their live values, while VOL_1,
    // untouched in the slot, comes back to the 1.0 it had at the store.
    state.getChildWithProperty ("id", "FILT_1").setProperty ("value", std::numeric_limits<double>::quiet_NaN(), nullptr);
    state.getChildWithProperty ("id", "PAN_1").removeProperty ("value", nullptr);

    f.setReal ("FILT_1", 0.6f);
    f.setReal ("PAN_1", -0.2f);
    f.setReal ("VOL_1", 0.3f);
    f.processor->recallSnapshot (1);

    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.6f);
    EXPECT_FLOAT_EQ (f.real ("PAN_1"), -0.2f);
    EXPECT_FLOAT_EQ (f.real ("VOL_1"), 1.0f);
}

// JUCE 7's replaceState leaves the node of a parameter the new tree lacks without a "value"; the
// next saved state would then carry no value for SYNC and the other session settings, and a
// reload would put them back to their defaults.
TEST (SnapshotFaults, AfterARecallEveryParameterNodeCarriesItsValue)
{
    SnapshotFixture f;
    f.processor->storeSnapshot (0);
    f.set ("SYNC", 1.0f);
    f.set ("MIDI_MODE", 1.0f);
    f.setReal ("SYNC_MODE", 5.0f);

    // The recall has to leave a value on every node, including those of the session settings it
    // does not write.
    f.processor->recallSnapshot (0);
    const auto saved = f.processor->apvts.copyState();

    for (const auto& child : saved)
        EXPECT_TRUE (child.hasProperty ("value")) << child["id"].toString();

    // A fresh processor that loads the saved tree gets the session settings back. It also gets
    // MORPH_X 0, the x of slot 0's point, which the recall wrote.
    SnapshotFixture reloaded;
    reloaded.processor->apvts.replaceState (saved);
    EXPECT_EQ (reloaded.normalised ("SYNC"), 1.0f);
    EXPECT_EQ (reloaded.normalised ("MIDI_MODE"), 1.0f);
    EXPECT_FLOAT_EQ (reloaded.real ("SYNC_MODE"), 5.0f);
    EXPECT_FLOAT_EQ (reloaded.real ("MORPH_X"), 0.0f);
}

// Recalling or morphing to settings with another record-button value is no press of the button.
TEST (SnapshotFaults, MovingARecordButtonIsNoPress)
{
    struct Way
    {
        const char* name;
        std::function<void (SnapshotFixture&)> apply;
    };

    const Way ways[] {
        { "immediate recall", [] (SnapshotFixture& f) { f.processor->recallSnapshot (0); } },
        { "glide", [] (SnapshotFixture& f) { f.setReal ("SNAPSHOT_GLIDE", 1.0f); f.processor->recallSnapshot (0); } },
        { "value morph", [] (SnapshotFixture& f) { f.processor->morphSlotA = 0; f.processor->morphSlotB = 0; f.processor->morphSnapshots (0.3f); } },
        { "XY morph", [] (SnapshotFixture& f) { f.processor->morphSnapshotsXY (0.2f, 0.1f); } },
    };

    for (const auto& way : ways)
    {
        SnapshotFixture f;
        f.prepare();
        f.runBlocks (1);
        // Slot 0 is stored before the press, so it holds TRIG_1 as it stood before recording
        // began.
        f.processor->storeSnapshot (0);

        f.set ("TRIG_1", 1.0f);
        f.runBlocks (4);
        // Four blocks after the press, track 1 is recording.
        ASSERT_EQ (f.processor->tracks[0].getState(), LoopTrack::recording) << way.name;

        // Each way writes slot 0's TRIG_1 back and so moves the button; the recording must go on
        // regardless.
        way.apply (f);
        ASSERT_EQ (f.normalised ("TRIG_1"), 0.0f) << way.name;
        f.runBlocks (2);
        EXPECT_EQ (f.processor->tracks[0].getState(), LoopTrack::recording) << way.name;

        // A real press afterwards still takes the track from recording to playing.
        f.set ("TRIG_1", 1.0f);
        f.runBlocks (1);
        EXPECT_EQ (f.processor->tracks[0].getState(), LoopTrack::playing) << way.name << ": a real press still counts";
    }
}

TEST (SnapshotFaults, ARecordButtonMovedOnAnInactiveTrackIsNoPressWhenTheTrackComesIn)
{
    SnapshotFixture f;
    f.prepare();
    f.runBlocks (1);
    // TRIG_6 is stored at 1 and then set back to 0, so the recall moves it to 1 while track 6 is
    // inactive.
    f.set ("TRIG_6", 1.0f);
    f.processor->storeSnapshot (0);
    f.set ("TRIG_6", 0.0f);
    f.runBlocks (1);

    f.processor->recallSnapshot (0);
    f.runBlocks (1);
    // Track 6 becomes active two blocks before the check. The moved button must not start a
    // recording, so the track stays empty.
    f.processor->activeTrackCount = 6;
    f.runBlocks (2);

    EXPECT_EQ (f.processor->tracks[5].getState(), LoopTrack::empty);
}
