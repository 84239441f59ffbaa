/*
 * Checks the two ways the processor blends its eight snapshot slots: the value morph between
 * morphSlotA and morphSlotB at an amount, and the XY pad, which weighs every used slot by its
 * inverse squared distance. storePadSlots fills slots with values that differ from slot to slot,
 * then moves the live settings away, so the expectations can only be met from the slots. padBlend
 * works out the pad's weights in double to compare against. Floats are expected to blend, while
 * choices, integers, slice data and the XY slot switch to one slot. Later tests go through the
 * parameter listener and tick(), which run the posted morphs and recalls on the message thread in
 * the order they were asked for.
 */
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/SnapshotFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// Slot k of the pad tests: the normalised LFO1_RATE (a float without a step) and FILT_1 (a float
// kept to steps of 0.01) at 0.25 + 0.08 k, DIST_TYPE_1 at choice k mod 4, step 0 of track 1
// playing slice 10 + k, and LFO 2 on FILT_2 at a depth of 0.1 k.
float padValue (int slot) { return 0.25f + 0.08f * (float) slot; }
// Slot 0's depth is 0, so it adds nothing to a blended depth while its weight still counts in the
// other values.
float padDepth (int slot) { return 0.1f * (float) slot; }

constexpr float kRoundTrip = 1.0e-5f; // normalised -> real -> normalised on the LFO rate's skewed range

// A float with a step of 0.01 takes a blended value to its nearest step.
constexpr float kHalfStep = 0.005f + 1.0e-6f;

// The used flags choose which slots are stored. Unused slots stay empty, so the pad tests can
// leave gaps among the eight.
void storePadSlots (SnapshotFixture& f, const std::array<bool, 8>& used)
{
    for (int slot = 0; slot < 8; ++slot)
    {
        if (! used[(size_t) slot])
            continue;

        f.set ("LFO1_RATE", padValue (slot));
        f.setReal ("FILT_1", padValue (slot));
        f.setReal ("DIST_TYPE_1", (float) (slot % 4));
        // tracks[0] is track 1. Slot k plays slice 10 + k at step 0, so the step read after a
        // morph names the slot it came from.
        f.processor->tracks[0].setPatternStep (0, 10 + slot);
        f.processor->setModulationLink ("FILT_2", 1, padDepth (slot));
        f.processor->storeSnapshot (slot);
    }

    // Moves the live float settings, the step and the FILT_2 link away from what the slots hold,
    // so a passing expectation shows the morph wrote from the slots.
    f.set ("LFO1_RATE", 0.5f);
    f.setReal ("FILT_1", 0.5f);
    f.setReal ("DIST_TYPE_1", 0.0f);
    f.processor->tracks[0].setPatternStep (0, 0);
    f.processor->clearModulation ("FILT_2");
}

// The blend as the pad's rule gives it, worked out in double: inverse squared distances to the
// used slots, normalised; a slot closer than 0.01 takes everything; the dominant slot is the
// heaviest, the lower index among equals.
struct Blend
{
    // Over the used slots the weights sum to 1, and unused slots keep 0.
    std::array<double, 8> weights {};
    // Stays -1 until one of the two loops sets it.
    int dominant = -1;
};

Blend padBlend (double x, double y, const std::array<bool, 8>& used)
{
    Blend blend;
    auto sum = 0.0;

    for (size_t slot = 0; slot < 8; ++slot)
    {
        // The used check comes before the distance, so an empty slot under the pad neither takes
        // everything nor divides by zero. The case at (1, 0.5) with slot 4 empty depends on this.
        if (! used[slot])
            continue;

        const auto distanceSquared = std::pow (x - snapshotPadPositions[slot].x, 2.0) + std::pow (y - snapshotPadPositions[slot].y, 2.0);

        // 0.0001 is 0.01 squared. Example: (0.995, 1.0) is 0.005 from slot 7, a squared distance
        // of 0.000025, so slot 7 takes weight 1 and is dominant.
        if (distanceSquared < 0.0001)
        {
            blend.weights = {};
            blend.weights[slot] = 1.0;
            blend.dominant = (int) slot;
            return blend;
        }

        // Example at the centre: an edge slot 0.5 away weighs 1 / 0.25 = 4, and a corner slot
        // weighs 1 / 0.5 = 2. With four of each the sum is 24, which normalises to 1/6 and 1/12.
        blend.weights[slot] = 1.0 / distanceSquared;
        sum += blend.weights[slot];
    }

    for (size_t slot = 0; slot < 8; ++slot)
    {
        // Unused slots hold 0 and stay 0 after the division.
        blend.weights[slot] /= sum;

        // The strict comparison keeps the lower index among equal weights. Slot 0 is taken first
        // even when unused, then replaced by any heavier slot.
        if (blend.dominant < 0 || blend.weights[slot] > blend.weights[(size_t) blend.dominant])
            blend.dominant = (int) slot;
    }

    return blend;
}

constexpr std::array<bool, 8> kAllUsed { true, true, true, true, true, true, true, true };
} // namespace

TEST (SnapshotMorph, TheValueMorphBlendsFloatsAndSwitchesTheRestAtHalfway)
{
    SnapshotFixture f;

    f.set ("LFO1_RATE", 0.2f);
    f.setReal ("PAN_1", -0.5f);
    f.setReal ("FILT_1", 0.2f);
    f.setReal ("DIST_TYPE_1", 1.0f);
    f.setReal ("SLICE_DIV_1", 2.0f);
    f.processor->tracks[3].setPatternStep (0, 5);
    f.processor->storeSnapshot (2);

    f.set ("LFO1_RATE", 0.6f);
    f.setReal ("PAN_1", 0.5f);
    f.setReal ("FILT_1", 0.6f);
    f.setReal ("DIST_TYPE_1", 3.0f);
    f.setReal ("SLICE_DIV_1", 6.0f);
    f.processor->tracks[3].setPatternStep (0, 9);
    // Slot 2 was stored before this link existed, so its depth is 0 and slot 5's is 0.8. The depth
    // therefore blends up from 0.
    f.processor->setModulationLink ("FILT_3", 3, 0.8f);
    f.processor->storeSnapshot (5);

    // Amount 0 stands for slot 2 and amount 1 for slot 5.
    f.processor->morphSlotA = 2;
    f.processor->morphSlotB = 5;

    // Floats blend (and keep to their step of 0.01 where they have one); SLICE_DIV_1, an integer
    // of 8 steps, switches like the choice.
    struct Case
    {
        float amount;
        float rate; // normalised
        float pan;
        float filter;
        float distortion;
        float division;
        int step;
        float depth;
    };

    // Worked case 0.49: the rate is 0.2 + 0.4 × 0.49 = 0.396, and pan is -0.5 + 1.0 × 0.49 =
    // -0.01. FILT_1's 0.396 goes to its step 0.40, and the depth is 0.8 × 0.49 = 0.392. The
    // choice, the division and the step still come from slot 2; at 0.5 they switch to slot 5. The
    // last case, 0.1 after 1.0, gives what a first morph would give, so each morph reads the slots
    // and not the live values.
    for (const auto& c : { Case { 0.0f, 0.2f, -0.5f, 0.2f, 1.0f, 2.0f, 5, 0.0f },
                           Case { 0.25f, 0.3f, -0.25f, 0.3f, 1.0f, 2.0f, 5, 0.2f },
                           Case { 0.49f, 0.396f, -0.01f, 0.4f, 1.0f, 2.0f, 5, 0.392f },
                           Case { 0.5f, 0.4f, 0.0f, 0.4f, 3.0f, 6.0f, 9, 0.4f },
                           Case { 1.0f, 0.6f, 0.5f, 0.6f, 3.0f, 6.0f, 9, 0.8f },
                           Case { 0.1f, 0.24f, -0.4f, 0.24f, 1.0f, 2.0f, 5, 0.08f } })
    {
        f.processor->morphSnapshots (c.amount);

        EXPECT_NEAR (f.normalised ("LFO1_RATE"), c.rate, kRoundTrip) << c.amount;
        EXPECT_NEAR (f.real ("PAN_1"), c.pan, 1.0e-6f) << c.amount;
        EXPECT_NEAR (f.real ("FILT_1"), c.filter, 1.0e-6f) << c.amount;
        EXPECT_EQ (f.real ("DIST_TYPE_1"), c.distortion) << c.amount;
        EXPECT_EQ (f.real ("SLICE_DIV_1"), c.division) << c.amount;
        EXPECT_EQ (f.patternStep (3, 0), c.step) << c.amount;
        EXPECT_NEAR (f.depth ("FILT_3", 3), c.depth, 1.0e-6f) << c.amount;
    }
}

TEST (SnapshotMorph, WithoutTwoUsedSlotsTheValueMorphChangesNothing)
{
    SnapshotFixture f;
    f.setReal ("FILT_1", 0.9f);
    f.processor->setModulationLink ("FILT_1", 2, 0.5f);
    f.processor->storeSnapshot (1);

    f.setReal ("FILT_1", 0.1f);
    f.processor->setModulationLink ("FILT_1", 4, 0.2f);
    f.processor->tracks[0].setPatternStep (0, 33);
    const auto before = f.values();

    // Only slot 1 is used. -1 and 8 fall outside the eight and slot 6 is empty, so no pair names
    // two used slots.
    for (const auto& [a, b] : { std::pair { 1, -1 }, std::pair { -1, 1 }, std::pair { 1, 6 }, std::pair { 1, 8 } })
    {
        f.processor->morphSlotA = a;
        f.processor->morphSlotB = b;
        f.processor->morphSnapshots (0.8f);

        // Neither the values, the live links nor the slice data may move, not even toward the one
        // used slot.
        EXPECT_EQ (f.values(), before) << a << ", " << b;
        EXPECT_FLOAT_EQ (f.depth ("FILT_1", 4), 0.2f);
        EXPECT_FLOAT_EQ (f.depth ("FILT_1", 2), 0.0f);
        EXPECT_EQ (f.patternStep (0, 0), 33);
    }
}

TEST (SnapshotMorph, ThePadBlendsTheUsedSlotsByInverseSquaredDistance)
{
    struct Case
    {
        float x, y;
        std::array<bool, 8> used;
        const char* what;
    };

    // Returns the all-used flags with one slot left empty.
    auto allBut = [] (int slot)
    {
        auto used = kAllUsed;
        used[(size_t) slot] = false;
        return used;
    };

    const Case cases[] {
        { 0.5f, 0.5f, kAllUsed, "centre" },
        { 0.25f, 0.1f, kAllUsed, "between slots 0 and 1" },
        { 0.9f, 0.8f, kAllUsed, "near slot 7" },
        { 0.0f, 0.0f, kAllUsed, "on slot 0" },
        { 0.995f, 1.0f, kAllUsed, "within 0.01 of slot 7" },
        { 0.0f, 0.509f, kAllUsed, "within 0.01 of slot 3" },
        { 1.0f, 0.5f, allBut (4), "on the point of empty slot 4" },
        { 0.3f, 0.7f, { false, false, true, false, false, true, false, false }, "two slots" },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh fixture, because storePadSlots writes only the used slots and a
        // shared processor would keep the slots of earlier cases.
        SnapshotFixture f;
        storePadSlots (f, c.used);
        const auto blend = padBlend (c.x, c.y, c.used);

        f.processor->morphSnapshotsXY (c.x, c.y);

        auto rate = 0.0;
        auto depth = 0.0;

        // The expected values are the weighted sums of each slot's values. FILT_1 is compared
        // against the same sum, within half a step, because storePadSlots set padValue as its real
        // value.
        for (size_t slot = 0; slot < 8; ++slot)
        {
            rate += blend.weights[slot] * padValue ((int) slot);
            depth += blend.weights[slot] * padDepth ((int) slot);
        }

        EXPECT_NEAR (f.normalised ("LFO1_RATE"), rate, kRoundTrip) << c.what;
        EXPECT_NEAR (f.depth ("FILT_2", 1), depth, 2.0e-6) << c.what;
        EXPECT_NEAR (f.real ("FILT_1"), rate, kHalfStep) << c.what;
        // Non-float data follows the dominant slot: the choice is dominant mod 4, step 0 plays 10
        // + dominant, and lastXYSlot records the dominant slot.
        EXPECT_EQ (f.real ("DIST_TYPE_1"), (float) (blend.dominant % 4)) << c.what;
        EXPECT_EQ (f.patternStep (0, 0), 10 + blend.dominant) << c.what;
        EXPECT_EQ (f.processor->snapshotGlide.lastXYSlot.load(), blend.dominant) << c.what;
    }
}

// The worked example: at the centre the edge slots weigh 1/6 each, the corners 1/12, and slot 1
// leads among the equals.
TEST (SnapshotMorph, AtTheCentreEdgesWeighASixthAndCornersATwelfth)
{
    SnapshotFixture f;
    storePadSlots (f, kAllUsed);

    f.processor->morphSnapshotsXY (0.5f, 0.5f);

    // Edge slots 1, 3, 4 and 6 sum to 2.12, and so do corner slots 0, 2, 5 and 7. That gives 2.12
    // / 6 + 2.12 / 12 = 0.53, which is already a step of FILT_1.
    const auto expected = (padValue (1) + padValue (3) + padValue (4) + padValue (6)) / 6.0f
                        + (padValue (0) + padValue (2) + padValue (5) + padValue (7)) / 12.0f;
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), expected, kRoundTrip);
    EXPECT_NEAR (f.real ("FILT_1"), expected, kHalfStep);
    // Slot 1 leads among the four equal edges, so DIST_TYPE_1 is 1 mod 4 = 1 and step 0 plays
    // slice 11.
    EXPECT_EQ (f.real ("DIST_TYPE_1"), 1.0f);
    EXPECT_EQ (f.patternStep (0, 0), 11);
}

TEST (SnapshotMorph, ThePadWithNoUsedSlotDoesNothing)
{
    SnapshotFixture f;
    f.setReal ("FILT_1", 0.35f);
    f.processor->setModulationLink ("FILT_1", 3, 0.5f);
    const auto before = f.values();

    // With no slot used there is no dominant slot, so lastXYSlot must stay at -1.
    f.processor->morphSnapshotsXY (0.0f, 0.0f);

    EXPECT_EQ (f.values(), before);
    EXPECT_FLOAT_EQ (f.depth ("FILT_1", 3), 0.5f);
    EXPECT_EQ (f.processor->snapshotGlide.lastXYSlot.load(), -1);
}

TEST (SnapshotMorph, MovingThePadWithoutANewDominantSlotLeavesTheSliceDataAlone)
{
    SnapshotFixture f;
    storePadSlots (f, kAllUsed);

    // (0.1, 0.1) lies nearest slot 0, which becomes dominant and sends its step 10.
    f.processor->morphSnapshotsXY (0.1f, 0.1f);
    ASSERT_EQ (f.patternStep (0, 0), 10);

    // Stands for a user's edit of the slice data. The next move keeps slot 0 dominant, so 42 must
    // survive it.
    f.processor->tracks[0].setPatternStep (0, 42);
    f.processor->morphSnapshotsXY (0.15f, 0.12f);
    EXPECT_EQ (f.patternStep (0, 0), 42);

    // Near (1, 1) slot 7 becomes the new dominant slot and sends its step 17.
    f.processor->morphSnapshotsXY (0.9f, 0.9f);
    EXPECT_EQ (f.patternStep (0, 0), 17);
}

// The pad on slot 7, then something other than the pad sends slice data or replaces the slots,
// then the pad dragged back onto slot 7: it brings slot 7's slice data with slot 7's parameters,
// as on its first visit. The states restored come from a session whose slot 7 plays slice 40 at
// step 0 of track 1.
TEST (SnapshotMorph, ThePadBackOnItsSlotSendsTheSlotsSliceDataAfterARecallAMorphOrARestore)
{
    using Between = std::function<void (SnapshotFixture&, TovalinderAudioProcessor& other)>;

    struct Case
    {
        const char* name;
        Between between;
        // This is 17 where slot 7 is still the fixture's own (10 + 7), and 40 where the in-between
        // step brought in other's slots.
        int slot7Step;
    };

    const Case cases[] {
        { "SNAP_TRIG_1 pressed", [] (SnapshotFixture& f, TovalinderAudioProcessor&)
          {
              f.set ("SNAP_TRIG_1", 1.0f);
              f.tick();
          },
          17 },
        { "a glide started by SNAP_TRIG_1", [] (SnapshotFixture& f, TovalinderAudioProcessor&)
          {
              f.setReal ("SNAPSHOT_GLIDE", 0.1f);
              f.set ("SNAP_TRIG_1", 1.0f);
              f.tick();

              // A glide time of 0.1 s moves a third of the way per tick, so the glide ends within
              // a few ticks. The loop stops at 10, and the assertion catches a glide that never
              // ended.
              for (int tick = 0; tick < 10 && f.processor->snapshotGlide.glideActive.load(); ++tick)
                  f.tick();

              ASSERT_FALSE (f.processor->snapshotGlide.glideActive.load());
          },
          17 },
        { "the value morph between slots 0 and 1", [] (SnapshotFixture& f, TovalinderAudioProcessor&)
          {
              f.processor->morphSlotA = 0;
              f.processor->morphSlotB = 1;
              // The morph is posted through the listener and run by the tick at 0.2 of the way.
              // Below halfway the slice data comes from slot 0, so step 0 plays 10.
              f.set ("SNAPSHOT_MORPH", 0.2f);
              f.tick();
          },
          17 },
        { "a project restored", [] (SnapshotFixture& f, TovalinderAudioProcessor& other) { restore (*f.processor, save (other)); }, 40 },
        { "an older project holding the tree alone", [] (SnapshotFixture& f, TovalinderAudioProcessor& other)
          {
              juce::MemoryOutputStream chunk;
              other.createStateTree().writeToStream (chunk);
              restore (*f.processor, chunk.getMemoryBlock());
          },
          40 },
        { "an older project in the XML form", [] (SnapshotFixture& f, TovalinderAudioProcessor&)
          {
              // Only slot 7's track 0 pattern is given, so after the restore, slot 7's step 0
              // plays 40.
              const auto document = juce::parseXML (R"(<Parameters><SNAPSHOTS><S index="7"><TRACK_DATA><T index="0" slicePattern="40"/>
                                                      </TRACK_DATA></S></SNAPSHOTS></Parameters>)");
              juce::MemoryBlock chunk;
              juce::AudioProcessor::copyXmlToBinary (*document, chunk);
              restore (*f.processor, chunk);
          },
          40 },
        { "a preset loaded", [] (SnapshotFixture& f, TovalinderAudioProcessor& other)
          {
              const auto file = f.home.folder.getChildFile ("Other.marrowd");
              ASSERT_TRUE (other.savePresetFile (file).wasOk());
              ASSERT_TRUE (f.processor->loadPresetFile (file).wasOk());
          },
          40 },
    };

    for (const auto& c : cases)
    {
        SnapshotFixture f;
        storePadSlots (f, kAllUsed);

        // other's slots match the fixture's except that slot 7 plays slice 40, so the step alone
        // tells a restored slot 7 from the fixture's own.
        SnapshotFixture other;
        storePadSlots (other, kAllUsed);
        other.processor->snapshots[7].sliceData[0].slicePattern[0] = 40;

        // Moving the pad onto (1, 1) and ticking makes slot 7 dominant, which puts 17 at step 0.
        f.setReal ("MORPH_X", 1.0f);
        f.setReal ("MORPH_Y", 1.0f);
        f.tick();
        ASSERT_EQ (f.patternStep (0, 0), 17) << c.name;

        c.between (f, *other.processor);
        // This guards the final expectation: without it, that expectation could pass on tracks the
        // in-between step never touched.
        ASSERT_NE (f.patternStep (0, 0), c.slot7Step) << c.name << ": the tracks no longer hold slot 7's slice data";

        // MORPH_X goes to 0.9 and back to 1.0 so that the pad parameter really changes and an XY
        // morph is posted. The tick then reads the pad at (1, 1).
        f.setReal ("MORPH_X", 0.9f);
        f.setReal ("MORPH_X", 1.0f);
        f.setReal ("MORPH_Y", 1.0f);
        f.tick();
        // padValue (7) is 0.81, and slot 7's choice is 7 mod 4 = 3.
        EXPECT_FLOAT_EQ (f.real ("FILT_1"), padValue (7)) << c.name;
        EXPECT_EQ (f.real ("DIST_TYPE_1"), 3.0f) << c.name;
        EXPECT_EQ (f.patternStep (0, 0), c.slot7Step) << c.name;
    }
}

TEST (SnapshotMorph, LockedAndSessionSettingsKeepTheirValuesUnderBothMorphs)
{
    SnapshotFixture f;
    f.setReal ("SNAPSHOT_GLIDE", 2.0f);
    f.setReal ("FILT_1", 0.9f);
    f.setReal ("FILT_4", 0.9f);
    // Both slots hold FILT_1 at 0.9, so any blend of the two writes 0.9.
    f.processor->storeSnapshot (0);
    f.processor->storeSnapshot (1);

    // Settings a slot never stores, written into both slots as a damaged or hand-made state might.
    const auto addToSlots = [&f] (const char* id, double value)
    {
        for (auto* slot : { &f.processor->snapshots[0], &f.processor->snapshots[1] })
            slot->parameterState.appendChild (juce::ValueTree ("PARAM", { { "id", id }, { "value", value } }), nullptr);
    };

    addToSlots ("SYNC", 1.0);
    addToSlots ("SYNC_MODE", 6.0);
    addToSlots ("MIDI_MODE", 1.0);
    addToSlots ("SNAPSHOT_MORPH", 0.9);

    // Slot 1 also holds SNAP_TRIG_2 as pressed, which no morph may write.
    f.processor->snapshots[1].parameterState.getChildWithProperty ("id", "SNAP_TRIG_2").setProperty ("value", 1.0, nullptr);

    f.setReal ("SNAPSHOT_GLIDE", 0.0f);
    f.setReal ("FILT_1", 0.2f);
    f.setReal ("FILT_4", 0.2f);
    // FILT_4 is locked at its live 0.2 while both slots hold 0.9.
    f.processor->lockedParams["FILT_4"] = true;
    f.setReal ("MORPH_X", 0.3f);
    f.setReal ("MORPH_Y", 0.4f);

    f.processor->morphSlotA = 0;
    f.processor->morphSlotB = 1;
    f.processor->morphSnapshots (1.0f);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.9f);
    f.setReal ("FILT_1", 0.2f);

    // The value morph may take the pad from a slot; the XY morph, whose input it is, never.
    addToSlots ("MORPH_X", 0.9);
    addToSlots ("MORPH_Y", 0.9);
    // Only slots 0 and 1 are used, so the pad can only blend those two, and both give FILT_1 0.9.
    f.processor->morphSnapshotsXY (0.5f, 0.0f);
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), 0.9f);

    EXPECT_FLOAT_EQ (f.real ("FILT_4"), 0.2f);
    EXPECT_FLOAT_EQ (f.real ("SNAPSHOT_GLIDE"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("SNAPSHOT_MORPH"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("SYNC"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("SYNC_MODE"), 1.0f);
    EXPECT_FLOAT_EQ (f.real ("MIDI_MODE"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("SNAP_TRIG_2"), 0.0f);
    EXPECT_FLOAT_EQ (f.real ("MORPH_Y"), 0.4f) << "the pad is the XY morph's input";
    EXPECT_FLOAT_EQ (f.real ("MORPH_X"), 0.3f);
}

TEST (SnapshotMorph, DuringAGlideThePadChangesNothing)
{
    SnapshotFixture f;
    storePadSlots (f, kAllUsed);
    f.setReal ("SNAPSHOT_GLIDE", 1.0f);
    // A 1 s glide to slot 2 is running. The recall has already sent slot 2's slice data.
    f.processor->recallSnapshot (2);
    ASSERT_TRUE (f.processor->snapshotGlide.glideActive.load());
    const auto before = f.values();

    f.processor->morphSnapshotsXY (0.0f, 0.0f);

    EXPECT_EQ (f.values(), before);
    // Slot 0 would play 10 at step 0. The step is still the one the recall sent, so the pad sent
    // nothing.
    EXPECT_NE (f.patternStep (0, 0), 10);
}

//==============================================================================
TEST (SnapshotMorph, TheListenerPostsBothMorphsAndTheXYMorphReadsThePadWhenItRuns)
{
    SnapshotFixture f;
    storePadSlots (f, kAllUsed);
    f.processor->morphSlotA = 0;
    f.processor->morphSlotB = 7;

    // set only posts the morph, so before the tick LFO1_RATE still holds storePadSlots' 0.5.
    f.set ("SNAPSHOT_MORPH", 0.25f);
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), 0.5f, kRoundTrip) << "posted, not run inside the listener";
    f.tick();
    // Worked: 0.25 + (0.81 − 0.25) × 0.25 = 0.39.
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), padValue (0) + (padValue (7) - padValue (0)) * 0.25f, kRoundTrip);

    // The pad writes are posted before one tick. The morph reads the pad as it stands at the tick,
    // (1, 0.5), which is slot 4's point, so FILT_1 gets exactly 0.57 and not a blend at (1, 0.2).
    f.setReal ("MORPH_X", 1.0f);
    f.setReal ("MORPH_Y", 0.2f);
    f.setReal ("MORPH_Y", 0.5f);
    f.tick();
    EXPECT_NEAR (f.normalised ("LFO1_RATE"), padValue (4), kRoundTrip) << "the pad as it stands when the morph runs: on slot 4";
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), padValue (4));
}

TEST (SnapshotMorph, PostedRecallsAndMorphsRunInTheOrderAskedFor)
{
    SnapshotFixture f;
    storePadSlots (f, kAllUsed);
    f.processor->morphSlotA = 0;
    f.processor->morphSlotB = 7;

    // The morph is asked for first and the recall second, so FILT_1 ends at slot 2's 0.41.
    f.set ("SNAPSHOT_MORPH", 1.0f);
    f.set ("SNAP_TRIG_3", 1.0f);
    f.tick();
    EXPECT_FLOAT_EQ (f.real ("FILT_1"), padValue (2)) << "the morph to slot 7, then the recall of slot 2";

    // This time the recall of slot 3 comes first (0.49), then the morph: 0.25 + 0.1 × 0.56 =
    // 0.306, which FILT_1's step takes to 0.31.
    f.set ("SNAP_TRIG_4", 1.0f);
    f.set ("SNAPSHOT_MORPH", 0.1f);
    f.tick();
    EXPECT_NEAR (f.real ("FILT_1"), 0.31f, 1.0e-6f) << "the recall of slot 3 (0.49), then the morph 0.1 of the way from 0.25 to 0.81";
}
