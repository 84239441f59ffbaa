/*
 * Unit tests for TrackSliceData, which keeps an edit copy of a track's slice pattern, its five
 * per-step rows and its transient markers, and passes snapshots of them to an audio copy through a
 * bounded queue. Edits such as setPatternStep, setRowValue, the marker calls and the randomizers
 * change the edit copy and push a state. takeNewestSliceState drains the queue into
 * audioSliceState and sets sliceCount from sliceDiv and the audio copy's markers. Most tests first
 * empty the queue with prepareAndDrain, so a later take returns true only if the step under test
 * pushed. Random tests seed through setSliceRandomSeed, so every run repeats.
 */
#include "engine/TrackSliceData.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <limits>
#include <numeric>
#include <set>
#include <thread>
#include <vector>

namespace
{
// Non-finite inputs, used to check that setters and setSliceData clamp or replace what they
// receive.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// Small seeds start juce::Random's sequence with small draws, so tests spread theirs out.
juce::int64 testSeed (int index)
{
    // Index 0 seeds juce::Random with 1, and the first 64-bit draw becomes the seed the test
    // passes on, so neighbouring indices give widely spread seeds.
    return juce::Random (index + 1).nextInt64();
}

// A track as it is after its first prepare and first block: defaults, nothing queued.
void prepareAndDrain (TrackSliceData& slices)
{
    // Prepare queues exactly one state, as a later test checks, and the take consumes it, so only
    // pushes made after this call can be seen.
    slices.prepareSliceData();
    slices.takeNewestSliceState();
}

SliceData withMarkers (std::vector<float> markers)
{
    // Only the transient list differs from the defaults; setSliceData sorts and clamps it on the
    // way in.
    SliceData data;
    data.transients = std::move (markers);
    return data;
}

std::vector<float> evenMarkers (int count)
{
    // For example, a count of 4 gives 0, 0.25, 0.5, 0.75. The first marker is always 0, the last
    // stays below 1, and a count of 0 gives an empty list.
    std::vector<float> markers;

    for (int i = 0; i < count; ++i)
        markers.push_back ((float) i / (float) count);

    return markers;
}

std::vector<std::int32_t> fullPattern (const TrackSliceData& slices)
{
    // Takes every entry of the pattern array, whatever sliceCount is, so steps past the current
    // slice count are compared as well.
    return { slices.slicePattern.begin(), slices.slicePattern.end() };
}

std::vector<SliceState::StepRow> rowsOf (const TrackSliceData& slices)
{
    // The rows are listed stutter, decay, pan, width, reverse, so index row - 1 matches the row
    // numbers kStutterRow to kReverseRow.
    return { slices.stutter, slices.decay, slices.pan, slices.width, slices.reverse };
}

std::vector<SliceState::StepRow> rowsOf (const SliceState& state)
{
    return { state.stutter, state.decay, state.pan, state.width, state.reverse };
}

// The audio copy holds exactly what the edit copy held when it was pushed.
void expectAudioCopyMatchesEditCopy (const TrackSliceData& slices)
{
    // Compares the fields directly rather than through the getters, which return only sliceCount
    // entries.
    EXPECT_EQ (slices.audioSliceState.slicePattern, slices.slicePattern);
    EXPECT_EQ (rowsOf (slices.audioSliceState), rowsOf (slices));
    EXPECT_EQ (slices.audioSliceState.transientCount, slices.transientCount);
    EXPECT_EQ (slices.audioSliceState.transients, slices.transients);
}
} // namespace

TEST (TrackSliceData, SliceCountFollowsTheDivision)
{
    struct Case
    {
        const char* name;
        int division;
        int markers;
        int expectedCount;
    };

    // For divisions 0 to 6 the count is 2 to the power of the division, so 3 gives 8 and 6 gives
    // 64. Division 7 counts the markers, and no markers still gives one slice. A negative division
    // gives 1 and 9 gives 64.
    const Case cases[] = {
        { "slicing off", 0, 3, 1 },
        { "division 1", 1, 3, 2 },
        { "division 3", 3, 3, 8 },
        { "division 6", 6, 3, 64 },
        { "manual without markers", 7, 0, 1 },
        { "manual with five markers", 7, 5, 5 },
        { "manual with 64 markers", 7, 64, 64 },
        { "negative division", -2, 3, 1 },
        { "division above the range", 9, 3, 64 },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        // setSliceData pushes a state, and sliceDiv is stored afterwards, so the single take both
        // delivers the markers and computes the count from the division stored here.
        slices.setSliceData (withMarkers (evenMarkers (row.markers)));
        slices.sliceDiv.store (row.division);
        slices.takeNewestSliceState();
        EXPECT_EQ (slices.sliceCount.load(), row.expectedCount);
    }
}

TEST (TrackSliceData, ManualSliceCountUsesTheAudioCopyOfTheMarkers)
{
    TrackSliceData slices;
    slices.setSliceData (withMarkers (evenMarkers (5)));
    slices.sliceDiv.store (TrackSliceData::kManualDivision);
    slices.takeNewestSliceState();

    // This changes only the edit copy's count and pushes nothing. The count stays 5 after the next
    // take, so the value 9 here never feeds sliceCount.
    slices.transientCount = 9;
    slices.takeNewestSliceState();

    EXPECT_EQ (slices.sliceCount.load(), 5);
}

TEST (TrackSliceData, AddTransient)
{
    struct Case
    {
        const char* name;
        float position;
        std::vector<float> expected;
        bool pushes;
    };

    const std::vector<float> start { 0.0f, 0.5f, 0.75f };
    // Against the marker at 0.5, a gap of 0.003 is refused and 0.006 is accepted. Input below 0
    // and NaN both become 0, which lands on the existing marker and is refused. Input above 1
    // becomes 1.0 and is appended. A refused marker pushes no state.
    const Case cases[] = {
        { "0.503 is too close to 0.5", 0.503f, start, false },
        { "0.497 is too close to 0.5", 0.497f, start, false },
        { "0.506 goes between its neighbours", 0.506f, { 0.0f, 0.5f, 0.506f, 0.75f }, true },
        { "0.25 sorts into place", 0.25f, { 0.0f, 0.25f, 0.5f, 0.75f }, true },
        { "below 0 clamps onto the marker at 0", -0.3f, start, false },
        { "above 1 clamps to 1", 1.4f, { 0.0f, 0.5f, 0.75f, 1.0f }, true },
        { "NaN counts as 0", kNaN, start, false },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        slices.setSliceData (withMarkers (start));
        prepareAndDrain (slices);

        slices.addTransient (row.position);

        EXPECT_EQ (slices.getTransients(), row.expected);
        EXPECT_EQ (slices.takeNewestSliceState(), row.pushes);
    }
}

TEST (TrackSliceData, AddTransientWithSixtyFourMarkersDoesNothing)
{
    TrackSliceData slices;
    slices.setSliceData (withMarkers (evenMarkers (64)));
    prepareAndDrain (slices);

    // This sits halfway between 32/64 and 33/64, 1/128 (about 0.0078) from each. That is wider
    // than the 0.006 gap accepted above, so only the 64-marker limit refuses it.
    slices.addTransient (0.5f + 1.0f / 128.0f);

    EXPECT_EQ (slices.getTransients(), evenMarkers (64));
    EXPECT_FALSE (slices.takeNewestSliceState());
}

TEST (TrackSliceData, RandomMarkersLeaveFiveToSixteenStartingAtZero)
{
    std::set<int> countsSeen;

    for (int seed = 0; seed < 200; ++seed)
    {
        SCOPED_TRACE ("seed " + std::to_string (seed));
        TrackSliceData slices;
        // Thirty even markers are set up, so the checks below show the random set replaces them
        // rather than adding to them.
        slices.setSliceData (withMarkers (evenMarkers (30)));
        prepareAndDrain (slices);
        slices.setSliceRandomSeed (testSeed (seed));

        slices.randomizeTransients();

        const auto markers = slices.getTransients();
        countsSeen.insert ((int) markers.size());
        EXPECT_GE (markers.size(), 5u);
        EXPECT_LE (markers.size(), 16u);
        EXPECT_EQ (markers.front(), 0.0f);
        EXPECT_TRUE (std::is_sorted (markers.begin(), markers.end()));
        EXPECT_LT (markers.back(), 1.0f);
        EXPECT_TRUE (slices.takeNewestSliceState());
    }

    // Across 200 seeds the smallest and the largest count seen must both be reached, not only stay
    // inside the range.
    EXPECT_EQ (*countsSeen.begin(), 5);
    EXPECT_EQ (*countsSeen.rbegin(), 16);
}

TEST (TrackSliceData, RemoveTransient)
{
    struct Case
    {
        const char* name;
        int index;
        std::vector<float> expected;
        bool pushes;
    };

    const std::vector<float> start { 0.0f, 0.25f, 0.5f, 0.75f };
    // Marker 0 cannot be removed, and indices outside 0 to 3 are ignored. A call that changes
    // nothing pushes no state.
    const Case cases[] = {
        { "marker 0 stays", 0, start, false },
        { "negative index", -1, start, false },
        { "index past the markers", 4, start, false },
        { "a middle marker", 1, { 0.0f, 0.5f, 0.75f }, true },
        { "the last marker", 3, { 0.0f, 0.25f, 0.5f }, true },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        slices.setSliceData (withMarkers (start));
        prepareAndDrain (slices);

        slices.removeTransient (row.index);

        EXPECT_EQ (slices.getTransients(), row.expected);
        EXPECT_EQ (slices.takeNewestSliceState(), row.pushes);
    }
}

TEST (TrackSliceData, MoveTransient)
{
    struct Case
    {
        const char* name;
        int index;
        float position;
        int expectedIndex;
        std::vector<float> expected;
        bool pushes;
    };

    const std::vector<float> start { 0.0f, 0.25f, 0.5f, 0.75f };
    // The return value is the marker's index after it is sorted back into place. Moving marker 1
    // to 0.9 passes 0.5 and 0.75, so it ends at index 3. Position 1.5 becomes 1.0. An invalid
    // index comes back unchanged, as with -2 and 4.
    const Case cases[] = {
        { "marker 0 stays", 0, 0.3f, 0, start, false },
        { "negative index", -2, 0.3f, -2, start, false },
        { "index past the markers", 4, 0.3f, 4, start, false },
        { "within its neighbours", 1, 0.3f, 1, { 0.0f, 0.3f, 0.5f, 0.75f }, true },
        { "past one neighbour", 1, 0.6f, 2, { 0.0f, 0.5f, 0.6f, 0.75f }, true },
        { "past two neighbours", 1, 0.9f, 3, { 0.0f, 0.5f, 0.75f, 0.9f }, true },
        { "back past a neighbour", 3, 0.4f, 2, { 0.0f, 0.25f, 0.4f, 0.5f }, true },
        { "above 1 clamps to 1", 2, 1.5f, 3, { 0.0f, 0.25f, 0.75f, 1.0f }, true },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        slices.setSliceData (withMarkers (start));
        prepareAndDrain (slices);

        EXPECT_EQ (slices.moveTransient (row.index, row.position), row.expectedIndex);
        EXPECT_EQ (slices.getTransients(), row.expected);
        EXPECT_EQ (slices.takeNewestSliceState(), row.pushes);
    }
}

TEST (TrackSliceData, SetPatternStep)
{
    struct Case
    {
        const char* name;
        int step;
        int sliceIndex;
        std::int32_t expectedEntry;
        bool pushes;
    };

    // Slice indices above 63 are stored as 63, and any negative index stores -1, which these cases
    // call muting. Steps outside 0 to 63 change nothing and push nothing.
    const Case cases[] = {
        { "slice 99 stores 63", 3, 99, 63, true },
        { "slice -5 mutes the step", 3, -5, -1, true },
        { "slice -1 mutes the step", 3, -1, -1, true },
        { "a valid slice", 3, 12, 12, true },
        { "the last step", 63, 0, 0, true },
        { "step 64 does nothing", 64, 1, 0, false },
        { "step -1 does nothing", -1, 1, 0, false },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        prepareAndDrain (slices);

        slices.setPatternStep (row.step, row.sliceIndex);

        // The expected pattern starts from a fresh track's pattern, so the test does not depend on
        // the default entries.
        auto expected = fullPattern (TrackSliceData {});
        if (row.pushes)
            expected[(size_t) row.step] = row.expectedEntry;

        EXPECT_EQ (fullPattern (slices), expected);
        EXPECT_EQ (slices.takeNewestSliceState(), row.pushes);
        // Where nothing was pushed, the copies still match, because prepareAndDrain had already
        // delivered that same edit copy.
        expectAudioCopyMatchesEditCopy (slices);
    }
}

TEST (TrackSliceData, SetRowValue)
{
    struct Case
    {
        const char* name;
        int row;
        int step;
        float value;
        int changedRow;
        bool pushes;
    };

    // changedRow is the 1-based position in rowsOf, and 0 means no row changes. Row numbers 0 and
    // 6 change nothing yet still push a state. Steps outside 0 to 63 neither change nor push. Pan
    // keeps 3.0 as given.
    const Case cases[] = {
        { "stutter", TrackSliceData::kStutterRow, 5, 0.25f, 1, true },
        { "decay", TrackSliceData::kDecayRow, 5, 0.1f, 2, true },
        { "pan is not clamped", TrackSliceData::kPanRow, 5, 3.0f, 3, true },
        { "width", TrackSliceData::kWidthRow, 0, 0.9f, 4, true },
        { "reverse", TrackSliceData::kReverseRow, 63, 1.0f, 5, true },
        { "row 0 changes nothing", 0, 5, 0.7f, 0, true },
        { "row 6 changes nothing", 6, 5, 0.7f, 0, true },
        { "step 64 does nothing", TrackSliceData::kStutterRow, 64, 0.7f, 0, false },
        { "step -1 does nothing", TrackSliceData::kStutterRow, -1, 0.7f, 0, false },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        prepareAndDrain (slices);

        slices.setRowValue (row.row, row.step, row.value);

        auto expected = rowsOf (SliceState {});
        if (row.changedRow > 0)
            expected[(size_t) row.changedRow - 1][(size_t) row.step] = row.value;

        EXPECT_EQ (rowsOf (slices), expected);
        EXPECT_EQ (slices.takeNewestSliceState(), row.pushes);
        expectAudioCopyMatchesEditCopy (slices);
    }
}

TEST (TrackSliceData, RandomRowsStayInTheirRangesAndLeaveOtherRowsAlone)
{
    struct Case
    {
        const char* name;
        int row;
        float lowest;
        float highestBelow;
        bool onlyEnds;
    };

    // Stutter draws fall in [0, 0.5), decay in [0.2, 1), pan in [-1, 1) and width in [0, 1).
    // Reverse takes only the values 0 or 1.
    const Case cases[] = {
        { "stutter", TrackSliceData::kStutterRow, 0.0f, 0.5f, false },
        { "decay", TrackSliceData::kDecayRow, 0.2f, 1.0f, false },
        { "pan", TrackSliceData::kPanRow, -1.0f, 1.0f, false },
        { "width", TrackSliceData::kWidthRow, 0.0f, 1.0f, false },
        { "reverse", TrackSliceData::kReverseRow, 0.0f, 1.0f, true },
    };

    for (const auto& row : cases)
    {
        for (int seed = 0; seed < 20; ++seed)
        {
            SCOPED_TRACE (std::string (row.name) + ", seed " + std::to_string (seed));
            TrackSliceData slices;
            prepareAndDrain (slices);
            slices.setSliceRandomSeed (testSeed (seed));

            slices.randomizeRow (row.row);

            auto rows = rowsOf (slices);
            const auto& values = rows[(size_t) row.row - 1];
            const std::set<float> distinct (values.begin(), values.end());
            // At least two distinct values must appear, so a row filled with one constant would
            // fail even if that constant were in range.
            EXPECT_GT (distinct.size(), 1u);

            for (auto value : values)
            {
                if (row.onlyEnds)
                    EXPECT_TRUE (value == row.lowest || value == row.highestBelow) << value;
                else
                    EXPECT_TRUE (value >= row.lowest && value < row.highestBelow) << value;
            }

            // The randomized row is put back to its default, so the comparison that follows shows
            // the other four rows were left alone.
            rows[(size_t) row.row - 1] = rowsOf (SliceState {})[(size_t) row.row - 1];
            EXPECT_EQ (rows, rowsOf (SliceState {}));
            EXPECT_TRUE (slices.takeNewestSliceState());
        }
    }
}

TEST (TrackSliceData, RandomizeRowWithAnotherNumberOnlyPushes)
{
    for (int rowNumber : { 0, 6 })
    {
        SCOPED_TRACE ("row " + std::to_string (rowNumber));
        TrackSliceData slices;
        prepareAndDrain (slices);

        // Row numbers outside kStutterRow to kReverseRow leave every row at its default, yet a
        // state is still pushed.
        slices.randomizeRow (rowNumber);

        EXPECT_EQ (rowsOf (slices), rowsOf (SliceState {}));
        EXPECT_TRUE (slices.takeNewestSliceState());
    }
}

TEST (TrackSliceData, RandomizeAllRowsDrawsTheRowsInOrderAndPushesOnce)
{
    const auto seed = testSeed (0);
    TrackSliceData allAtOnce;
    TrackSliceData oneByOne;
    prepareAndDrain (allAtOnce);
    prepareAndDrain (oneByOne);
    allAtOnce.setSliceRandomSeed (seed);
    oneByOne.setSliceRandomSeed (seed);

    allAtOnce.randomizeAllRows();
    for (int row = TrackSliceData::kStutterRow; row <= TrackSliceData::kReverseRow; ++row)
        oneByOne.randomizeRow (row);

    // The same seed gives equal rows, so randomizeAllRows draws stutter through reverse in the
    // same order as five randomizeRow calls.
    EXPECT_EQ (rowsOf (allAtOnce), rowsOf (oneByOne));

    // Fifteen calls fit the queue only if each pushes once; otherwise later ones would be
    // dropped and the audio copy would lag behind.
    for (int call = 1; call < TrackSliceData::kSliceQueueCapacity - 1; ++call)
        allAtOnce.randomizeAllRows();

    // With the one call above this makes fifteen. A single take must then yield the last of them,
    // identical to the edit copy.
    EXPECT_TRUE (allAtOnce.takeNewestSliceState());
    expectAudioCopyMatchesEditCopy (allAtOnce);
}

TEST (TrackSliceData, ShufflePatternPermutesTheSlicesOfTheDivision)
{
    struct Case
    {
        const char* name;
        int division;
        int markers;
        int shuffledSteps;
    };

    // The first n steps get a permutation of slices 0 to n-1, where n follows the same rule as
    // sliceCount. That is 2 to the power of the division, or the marker count for division 7.
    // Division -4 gives 1 and 9 gives 64.
    const Case cases[] = {
        { "division 0 sets step 0 only", 0, 0, 1 },
        { "division 3 sets steps 0..7", 3, 0, 8 },
        { "division 6 sets every step", 6, 0, 64 },
        { "manual without markers shuffles one slice", 7, 0, 1 },
        { "manual with five markers", 7, 5, 5 },
        { "negative division", -4, 0, 1 },
        { "division above the range", 9, 0, 64 },
    };

    for (const auto& row : cases)
    {
        for (int seed = 0; seed < 10; ++seed)
        {
            SCOPED_TRACE (std::string (row.name) + ", seed " + std::to_string (seed));
            TrackSliceData slices;
            auto data = withMarkers (evenMarkers (row.markers));
            // Every step starts muted, so any step past n that the shuffle wrote would show up in
            // the check that follows.
            data.slicePattern.assign (TrackSliceData::kSteps, TrackSliceData::kMutedStep);
            slices.setSliceData (data);
            prepareAndDrain (slices);
            slices.setSliceRandomSeed (testSeed (seed));

            slices.shufflePattern (row.division);

            const auto pattern = fullPattern (slices);
            const auto split = pattern.begin() + row.shuffledSteps;
            std::vector<std::int32_t> shuffled (pattern.begin(), split);
            std::sort (shuffled.begin(), shuffled.end());
            std::vector<std::int32_t> slices0ToN ((size_t) row.shuffledSteps);
            std::iota (slices0ToN.begin(), slices0ToN.end(), 0);
            // Sorted, the first n entries must equal 0 to n-1, which means each slice appears
            // exactly once.
            EXPECT_EQ (shuffled, slices0ToN);
            EXPECT_TRUE (std::all_of (split, pattern.end(), [] (std::int32_t entry) { return entry == TrackSliceData::kMutedStep; }));
            EXPECT_TRUE (slices.takeNewestSliceState());
        }
    }
}

TEST (TrackSliceData, ShufflePatternVariesWithTheRandomSource)
{
    std::set<std::vector<std::int32_t>> orders;

    for (int seed = 0; seed < 20; ++seed)
    {
        TrackSliceData slices;
        slices.setSliceRandomSeed (testSeed (seed));
        // There is no prepare here; the shuffle works on a track that has not been prepared.
        slices.shufflePattern (3);
        const auto pattern = fullPattern (slices);
        orders.emplace (pattern.begin(), pattern.begin() + 8);
    }

    // More than 10 distinct orders of 8 slices across 20 seeds shows the seed drives the shuffle.
    EXPECT_GT (orders.size(), 10u);
}

TEST (TrackSliceData, QueueDropsAPushWhenFifteenStatesAreUnread)
{
    TrackSliceData slices;
    prepareAndDrain (slices);

    // Pushes slices 1 to 15 into step 0, which fills the queue. The push of 16 that follows is
    // dropped.
    for (int slice = 1; slice <= TrackSliceData::kSliceQueueCapacity - 1; ++slice)
        slices.setPatternStep (0, slice);

    slices.setPatternStep (0, 16);

    // The take returns the newest stored state, 15, and empties the queue, so the second take
    // finds nothing.
    EXPECT_TRUE (slices.takeNewestSliceState());
    EXPECT_EQ (slices.audioSliceState.slicePattern[0], 15);
    EXPECT_FALSE (slices.takeNewestSliceState());

    // Every push carries the whole edit copy, and step 0 already holds 16 there. So this edit to
    // step 1 also delivers the earlier dropped value.
    slices.setPatternStep (1, 30);

    EXPECT_TRUE (slices.takeNewestSliceState());
    EXPECT_EQ (slices.audioSliceState.slicePattern[0], 16);
    EXPECT_EQ (slices.audioSliceState.slicePattern[1], 30);
}

TEST (TrackSliceData, TakingTheNewestStateAllocatesNothing)
{
    TrackSliceData slices;
    prepareAndDrain (slices);

    for (int slice = 0; slice < 5; ++slice)
        slices.setPatternStep (slice, 40);

    // Five states wait in the queue, and taking the newest of them must report no allocations at
    // all.
    ScopedAllocationCount count;
    EXPECT_TRUE (slices.takeNewestSliceState());
    EXPECT_EQ (count.allocations(), 0u);
}

TEST (TrackSliceData, StatesTakenWhilePushingArriveWhole)
{
    constexpr int kPushes = 20000;
    TrackSliceData slices;
    prepareAndDrain (slices);

    std::atomic<bool> readerStarted { false };
    std::atomic<bool> writerDone { false };
    std::atomic<int> tornStates { 0 };
    std::atomic<int> stepsBackwards { 0 };

    // The reader thread plays the audio side. A torn state is one whose stutter entries differ or
    // whose step 63 disagrees with the stutter value. For example, push 70 must show stutter 70
    // and pattern entry 6.
    std::thread audio ([&]
                       {
                           // This starts below any push number, so the first state taken can never
                           // count as going backwards.
                           float previous = -1.0f;
                           readerStarted.store (true);

                           while (! writerDone.load())
                           {
                               if (! slices.takeNewestSliceState())
                                   continue;

                               const auto& state = slices.audioSliceState;
                               const auto value = state.stutter[0];

                               if (! std::all_of (state.stutter.begin(), state.stutter.end(), [value] (float entry) { return entry == value; })
                                   || state.slicePattern[63] != (std::int32_t) value % TrackSliceData::kSteps)
                                   ++tornStates;

                               // Values going down would mean a take delivered an older push after
                               // a newer one.
                               if (value < previous)
                                   ++stepsBackwards;

                               previous = value;
                           }
                       });

    // The writer waits until the reader runs, so pushes overlap takes instead of all finishing
    // first.
    while (! readerStarted.load())
        std::this_thread::yield();

    for (int push = 0; push < kPushes; ++push)
    {
        // Each push writes one uniform value per array, so a snapshot mixing two pushes is easy to
        // detect.
        slices.stutter.fill ((float) push);
        slices.slicePattern.fill (push % TrackSliceData::kSteps);
        slices.pushSliceState();
    }

    writerDone.store (true);
    audio.join();

    EXPECT_EQ (tornStates.load(), 0);
    EXPECT_EQ (stepsBackwards.load(), 0);

    // The last pushes may have been dropped on a full queue; once it is read, a push carries
    // the latest edit copy.
    slices.takeNewestSliceState();
    slices.pushSliceState();
    slices.takeNewestSliceState();
    expectAudioCopyMatchesEditCopy (slices);
}

TEST (TrackSliceData, GettersShowTheCurrentSliceCount)
{
    struct Case
    {
        const char* name;
        int sliceCount;
        size_t expectedSteps;
    };

    // The getters and getSliceData return sliceCount entries per row. A count of 0 before any
    // block still gives one step.
    const Case cases[] = {
        { "before the first block", 0, 1 },
        { "one slice", 1, 1 },
        { "eight slices", 8, 8 },
        { "64 slices", 64, 64 },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        slices.sliceCount.store (row.sliceCount);

        SliceData copy;
        slices.getSliceData (copy);

        for (const auto size : { slices.getSlicePattern().size(),
                                 slices.getStutterRow().size(),
                                 slices.getDecayRow().size(),
                                 slices.getPanRow().size(),
                                 slices.getWidthRow().size(),
                                 slices.getReverseRow().size(),
                                 copy.slicePattern.size(),
                                 copy.stutter.size(),
                                 copy.decay.size(),
                                 copy.pan.size(),
                                 copy.width.size(),
                                 copy.reverse.size() })
            EXPECT_EQ (size, row.expectedSteps);
    }
}

TEST (TrackSliceData, SliceDataCopiedFromOneTrackReproducesItOnAnother)
{
    TrackSliceData source;
    source.setSliceRandomSeed (testSeed (0));
    source.randomizeTransients();
    source.randomizeAllRows();
    // Shuffling with division 4 and then storing sliceDiv 4 lets the take set sliceCount to 16.
    // That is why the copy holds 16 pattern entries.
    source.shufflePattern (4);
    source.setPatternStep (2, TrackSliceData::kMutedStep);
    source.sliceDiv.store (4);
    source.takeNewestSliceState();

    SliceData copy;
    source.getSliceData (copy);
    EXPECT_EQ (copy.sliceDiv, 4);
    EXPECT_EQ (copy.slicePattern.size(), 16u);
    EXPECT_EQ (copy.transients, source.getTransients());

    TrackSliceData destination;
    destination.setSliceData (copy);
    // The destination never takes a state, so its sliceCount is set by hand. Otherwise it would
    // stay 0 and getSliceData would return a single step.
    destination.sliceCount.store (source.sliceCount.load());

    SliceData copyOfCopy;
    destination.getSliceData (copyOfCopy);
    EXPECT_EQ (copyOfCopy.sliceDiv, copy.sliceDiv);
    EXPECT_EQ (copyOfCopy.slicePattern, copy.slicePattern);
    EXPECT_EQ (copyOfCopy.transients, copy.transients);
    EXPECT_EQ ((std::vector<std::vector<float>> { copyOfCopy.stutter, copyOfCopy.decay, copyOfCopy.pan, copyOfCopy.width, copyOfCopy.reverse }),
               (std::vector<std::vector<float>> { copy.stutter, copy.decay, copy.pan, copy.width, copy.reverse }));
}

TEST (TrackSliceData, SetSliceDataCopiesAtMostSixtyFourEntries)
{
    TrackSliceData slices;
    SliceData longData;

    // Pattern entries are (i * 7) mod 64, so all are valid. The markers i / 200 already rise in
    // order, so the first 64 should come out unchanged.
    for (int i = 0; i < 200; ++i)
    {
        longData.slicePattern.push_back ((i * 7) % TrackSliceData::kSteps);
        longData.stutter.push_back ((float) i);
        longData.transients.push_back ((float) i / 200.0f);
    }

    slices.setSliceData (longData);

    EXPECT_EQ (fullPattern (slices), std::vector<std::int32_t> (longData.slicePattern.begin(), longData.slicePattern.begin() + 64));
    EXPECT_EQ (std::vector<float> (slices.stutter.begin(), slices.stutter.end()),
               std::vector<float> (longData.stutter.begin(), longData.stutter.begin() + 64));
    // Only the first 64 markers are kept, from 0 up to 63/200.
    EXPECT_EQ (slices.transientCount, 64);
    EXPECT_EQ (slices.getTransients(), std::vector<float> (longData.transients.begin(), longData.transients.begin() + 64));
}

TEST (TrackSliceData, SetSliceDataWithFewEntriesKeepsTheRest)
{
    TrackSliceData slices;
    SliceData shortData;
    // Vectors shorter than 64 overwrite only the leading entries, and all later entries keep their
    // defaults.
    shortData.slicePattern = { 40, 41, 42 };
    shortData.decay = { 0.3f, 0.3f, 0.3f };

    slices.setSliceData (shortData);

    auto expectedPattern = fullPattern (TrackSliceData {});
    std::copy (shortData.slicePattern.begin(), shortData.slicePattern.end(), expectedPattern.begin());
    auto expectedRows = rowsOf (SliceState {});
    // Index 1 of rowsOf is the decay row.
    std::copy (shortData.decay.begin(), shortData.decay.end(), expectedRows[1].begin());

    EXPECT_EQ (fullPattern (slices), expectedPattern);
    EXPECT_EQ (rowsOf (slices), expectedRows);
    EXPECT_TRUE (slices.takeNewestSliceState());
    expectAudioCopyMatchesEditCopy (slices);
}

TEST (TrackSliceData, SetSliceDataClampsTheDivision)
{
    struct Case
    {
        const char* name;
        std::int32_t division;
        int expected;
    };

    // The division is clamped into 0 to 7, including the int extremes. So 9 becomes the manual
    // division 7 here, while a plain store of 9 earlier counted 64 slices.
    const Case cases[] = {
        { "most negative", INT_MIN, 0 },
        { "negative", -3, 0 },
        { "equal slices", 4, 4 },
        { "manual", 7, 7 },
        { "above the range", 9, 7 },
        { "largest", INT_MAX, 7 },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;
        SliceData data;
        data.sliceDiv = row.division;

        slices.setSliceData (data);

        EXPECT_EQ (slices.sliceDiv.load(), row.expected);
    }
}

TEST (TrackSliceData, SetSliceDataClampsPatternEntriesAndMarkers)
{
    TrackSliceData slices;
    SliceData data;
    data.slicePattern = { -7, 64, 200, -1, 5, 63, INT_MIN, INT_MAX };
    data.transients = { 0.7f, kNaN, -0.2f, kInfinity, 0.3f, -kInfinity, 1.5f };

    slices.setSliceData (data);

    // Negative entries become -1 and entries above 63 become 63.
    const std::vector<std::int32_t> expectedEntries { -1, 63, 63, -1, 5, 63, -1, 63 };
    EXPECT_EQ (std::vector<std::int32_t> (slices.slicePattern.begin(), slices.slicePattern.begin() + 8), expectedEntries);
    // NaN and values below 0 become 0, and values above 1 and infinity become 1. The result is
    // then sorted: 0.7, 0, 0, 1, 0.3, 0, 1 becomes 0, 0, 0, 0.3, 0.7, 1, 1. Unlike addTransient,
    // duplicates are kept here.
    EXPECT_EQ (slices.getTransients(), (std::vector<float> { 0.0f, 0.0f, 0.0f, 0.3f, 0.7f, 1.0f, 1.0f }));

    EXPECT_TRUE (slices.takeNewestSliceState());
    expectAudioCopyMatchesEditCopy (slices);
}

TEST (TrackSliceData, SetSliceDataTurnsNonFiniteStepValuesIntoNeutralOnes)
{
    TrackSliceData slices;
    SliceData data;
    const std::vector<float> damaged { kNaN, kInfinity, -kInfinity, 0.25f };
    data.stutter = data.decay = data.pan = data.width = data.reverse = damaged;

    slices.setSliceData (data);

    const SliceState neutral;
    struct Row
    {
        const char* name;
        const std::array<float, 64>& values;
        float neutralValue;
    };

    // Each non-finite value is replaced by that row's default, taken from step 0 of a default
    // SliceState. The finite 0.25 at step 3 must come through as given.
    for (const auto& row : { Row { "stutter", slices.stutter, neutral.stutter[0] }, Row { "decay", slices.decay, neutral.decay[0] },
                             Row { "pan", slices.pan, neutral.pan[0] }, Row { "width", slices.width, neutral.width[0] },
                             Row { "reverse", slices.reverse, neutral.reverse[0] } })
    {
        for (size_t step = 0; step < 3; ++step)
            EXPECT_EQ (row.values[step], row.neutralValue) << row.name << " step " << step;

        EXPECT_EQ (row.values[3], 0.25f) << row.name;
    }
}

TEST (TrackSliceData, ResetRestoresTheDefaultsButKeepsTheDivision)
{
    TrackSliceData slices;
    SliceData data = withMarkers ({ 0.0f, 0.4f });
    data.sliceDiv = 5;
    slices.setSliceData (data);
    slices.setSliceRandomSeed (testSeed (0));
    // Markers, division 5, random rows and a full shuffle all depart from the defaults before the
    // reset.
    slices.randomizeAllRows();
    slices.shufflePattern (6);
    prepareAndDrain (slices);

    slices.resetSliceData();

    const SliceState defaults;
    EXPECT_EQ (slices.slicePattern, defaults.slicePattern);
    EXPECT_EQ (rowsOf (slices), rowsOf (defaults));
    EXPECT_TRUE (slices.getTransients().empty());
    // The reset restores the pattern and rows, clears the markers and pushes a state, but the
    // division stays 5.
    EXPECT_EQ (slices.sliceDiv.load(), 5);
    EXPECT_TRUE (slices.takeNewestSliceState());
    expectAudioCopyMatchesEditCopy (slices);
}

TEST (TrackSliceData, PrepareDeliversTheEditCopyEvenWhenTheQueueWasFull)
{
    TrackSliceData slices;
    prepareAndDrain (slices);

    // Sixteen pushes: the last one, slice 16, finds the queue full and is dropped.
    for (int slice = 1; slice <= TrackSliceData::kSliceQueueCapacity; ++slice)
        slices.setPatternStep (0, slice);

    // Prepare still gets the current edit copy through, so the take sees step 0 equal to
    // kSliceQueueCapacity, and then nothing more.
    slices.prepareSliceData();

    EXPECT_TRUE (slices.takeNewestSliceState());
    EXPECT_EQ (slices.audioSliceState.slicePattern[0], TrackSliceData::kSliceQueueCapacity);
    EXPECT_FALSE (slices.takeNewestSliceState());
}

TEST (TrackSliceData, PrepareKeepsAppliedDataAndQueuesExactlyOneState)
{
    struct Case
    {
        const char* name;
        bool applySliceData;
        std::int32_t expectedStep0;
    };

    // An edit made before the first prepare is reset to the default 0. Data given through
    // setSliceData before it survives as 40.
    const Case cases[] = {
        { "edits before the first prepare are reset", false, 0 },
        { "data applied before the first prepare survives", true, 40 },
    };

    for (const auto& row : cases)
    {
        SCOPED_TRACE (row.name);
        TrackSliceData slices;

        if (row.applySliceData)
        {
            SliceData data;
            data.slicePattern = { 40 };
            slices.setSliceData (data);
        }
        else
        {
            slices.setPatternStep (0, 40);
        }

        slices.prepareSliceData();

        EXPECT_EQ (slices.slicePattern[0], row.expectedStep0);
        EXPECT_TRUE (slices.sliceDataInitialised);
        EXPECT_TRUE (slices.takeNewestSliceState());
        EXPECT_FALSE (slices.takeNewestSliceState());
        expectAudioCopyMatchesEditCopy (slices);

        // After the first prepare, a later prepare keeps edits made since, so step 1 stays 50.
        slices.setPatternStep (1, 50);
        slices.prepareSliceData();
        EXPECT_EQ (slices.slicePattern[1], 50);
    }
}

TEST (TrackSliceData, AnEditDroppedByAFullQueueIsDeliveredByTheRetry)
{
    TrackSliceData slices;
    slices.prepareSliceData();
    // The first prepare queued one state, and this take empties the queue before the fill.
    ASSERT_TRUE (slices.takeNewestSliceState());

    for (int step = 0; step < 15; ++step)
        slices.setPatternStep (step, 7);

    slices.setPatternStep (20, 9); // the queue holds 15 unread states: this push is dropped
    ASSERT_TRUE (slices.takeNewestSliceState());
    EXPECT_NE (slices.audioSliceState.slicePattern[20], 9);

    // retryDroppedPush pushes the edit copy again after the drop, so step 20 finally arrives as 9.
    // A second retry, with nothing dropped since, queues nothing.
    slices.retryDroppedPush();
    ASSERT_TRUE (slices.takeNewestSliceState());
    EXPECT_EQ (slices.audioSliceState.slicePattern[20], 9);

    slices.retryDroppedPush();
    EXPECT_FALSE (slices.takeNewestSliceState()) << "nothing left to retry";
}
