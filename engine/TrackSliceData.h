#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <type_traits>
#include <vector>

// The fixed-size record that carries a track's slice pattern, step rows and markers to the
// audio thread, so that taking it there is one copy and no allocation.
struct SliceState
{
    static constexpr int kSteps = 64;
    static constexpr int kMaxMarkers = 64;

    using Pattern = std::array<std::int32_t, kSteps>;
    using StepRow = std::array<float, kSteps>;
    using Markers = std::array<float, kMaxMarkers>;

    static constexpr Pattern identityPattern() noexcept
    {
        Pattern pattern {};

        for (int step = 0; step < kSteps; ++step)
            pattern[(size_t) step] = step;

        return pattern;
    }

    static constexpr StepRow filledRow (float value) noexcept
    {
        StepRow row {};

        for (auto& entry : row)
            entry = value;

        return row;
    }

    static constexpr float kDefaultStutter = 0.0f;
    static constexpr float kDefaultDecay = 1.0f;
    static constexpr float kDefaultPan = 0.0f;
    static constexpr float kDefaultWidth = 0.5f;
    static constexpr float kDefaultReverse = 0.0f;

    // Slice index played at each step; -1 mutes the step.
    Pattern slicePattern = identityPattern();
    StepRow stutter = filledRow (kDefaultStutter);
    StepRow decay = filledRow (kDefaultDecay);
    // -1 (left) .. +1 (right).
    StepRow pan = filledRow (kDefaultPan);
    StepRow width = filledRow (kDefaultWidth);
    // 1 plays the step reversed, 0 forwards.
    StepRow reverse = filledRow (kDefaultReverse);
    // Fractions 0..1 of the span the slices divide, ascending; only the first
    // transientCount are valid.
    Markers transients {};
    std::int32_t transientCount = 0;
};

static_assert (sizeof (SliceState) == 449 * 4, "SliceState is 449 packed four-byte values");
static_assert (std::is_trivially_copyable_v<SliceState>, "SliceState crosses threads by plain copy");

// The variable-size copy of a track's slice data used by snapshots, the track clipboard and the
// state files.
struct SliceData
{
    std::int32_t sliceDiv = 0;
    std::vector<std::int32_t> slicePattern;
    std::vector<float> transients;
    std::vector<float> stutter;
    std::vector<float> decay;
    std::vector<float> pan;
    std::vector<float> width;
    std::vector<float> reverse;
};

// A track's slice and step data: the edit copy that the message thread changes, and the queue
// that carries it to the audio thread's copy. LoopTrack derives from this.
//
// Threads: everything is message-thread only except where noted. The edit copy, the random
// source and the write side of the queue belong to the message thread; audioSliceState and the
// read side belong to the audio thread. The queue is their only path (single writer, single
// reader, no lock).
class TrackSliceData
{
public:
    static constexpr int kSteps = SliceState::kSteps;
    static constexpr int kMaxSlices = 64;
    // A pattern entry that mutes its step.
    static constexpr int kMutedStep = -1;
    static constexpr int kMaxMarkers = SliceState::kMaxMarkers;
    static constexpr int kMaxDivision = 7;
    // Slices begin at the markers instead of dividing the span equally.
    static constexpr int kManualDivision = 7;
    // Holds at most kSliceQueueCapacity - 1 unread states.
    static constexpr int kSliceQueueCapacity = 16;
    // Fraction of the span; a new marker closer than this to an existing one is refused.
    static constexpr float kMinimumMarkerSpacing = 0.005f;
    // Fraction of the span within which a moved marker is found again after sorting.
    static constexpr float kMarkerMatchTolerance = 0.00001f;

    static constexpr int kStutterRow = 1;
    static constexpr int kDecayRow = 2;
    static constexpr int kPanRow = 3;
    static constexpr int kWidthRow = 4;
    static constexpr int kReverseRow = 5;

    // Slice count for a division: 1 for 0 (slicing off), 2^division up to 64 for 1..6, and the
    // marker count, at least 1, for kManualDivision. Divisions below 0 count as 0, above 7 as 6.
    static int sliceCountFor (int division, int markerCount) noexcept;

    void setPatternStep (int step, int sliceIndex);
    void setRowValue (int row, int step, float value);
    void addTransient (float position);
    void removeTransient (int index);
    // Returns the marker's index after sorting, so a drag can follow it; -1 when none matches.
    int moveTransient (int index, float position);
    void randomizeRow (int row);
    // All five rows in row order from one random sequence, then a single push.
    void randomizeAllRows();
    void shufflePattern (int division);
    void randomizeTransients();
    void resetSliceData();

    // Data from outside (files, snapshots, the clipboard) is clamped to the ranges the audio
    // thread relies on: division 0..7, pattern entries -1..63, markers finite, 0..1 and sorted.
    void setSliceData (const SliceData& data);
    void getSliceData (SliceData& destination) const;

    // These return the entries of the current slice count, at least one; the count may be one
    // block old.
    std::vector<std::int32_t> getSlicePattern() const;
    std::vector<float> getStutterRow() const;
    std::vector<float> getDecayRow() const;
    std::vector<float> getPanRow() const;
    std::vector<float> getWidthRow() const;
    std::vector<float> getReverseRow() const;
    std::vector<float> getTransients() const;

    // Queues a copy of the edit copy for the audio thread. When the queue is full the update is
    // dropped; the next push carries the whole edit copy again.
    void pushSliceState();

    // Message thread: pushes the edit copy again when the last push found the queue full, so that
    // an edit made while the audio thread was not running still reaches it.
    void retryDroppedPush();

    // Called from the track's prepare, while the audio thread is stopped: data applied by
    // setSliceData before the first prepare survives it.
    void prepareSliceData();

    // Audio thread, once at the start of each block: adopts the newest queued state and updates
    // sliceCount from sliceDiv. Returns true when a queued state was taken.
    bool takeNewestSliceState() noexcept;

    // Makes the random operations repeatable; the source is seeded from the clock otherwise.
    void setSliceRandomSeed (juce::int64 seed);

    // Written by setSliceData and by the audio thread every block from the track's parameter;
    // relaxed, as nothing else is published through it.
    std::atomic<int> sliceDiv { 0 };
    // 1..64 once the audio thread has run a block, 0 before. Written by the audio thread only.
    std::atomic<int> sliceCount { 0 };

    // The edit copy; the audio thread sees it only through the queue.
    SliceState::Pattern slicePattern = SliceState::identityPattern();
    SliceState::StepRow stutter = SliceState::filledRow (SliceState::kDefaultStutter);
    SliceState::StepRow decay = SliceState::filledRow (SliceState::kDefaultDecay);
    SliceState::StepRow pan = SliceState::filledRow (SliceState::kDefaultPan);
    SliceState::StepRow width = SliceState::filledRow (SliceState::kDefaultWidth);
    SliceState::StepRow reverse = SliceState::filledRow (SliceState::kDefaultReverse);
    SliceState::Markers transients {};
    int transientCount = 0;

    // Audio thread only.
    SliceState audioSliceState;

    bool sliceDataInitialised = false;

private:
    SliceState::StepRow* rowFor (int row) noexcept;
    void drawRandomRow (int row);
    void sortMarkers() noexcept;
    int validMarkerCount() const noexcept;
    int visibleStepCount() const noexcept;
    std::vector<float> firstSteps (const SliceState::StepRow& row) const;

    juce::AbstractFifo sliceFifo { kSliceQueueCapacity };
    bool pushDropped = false; // message thread only
    std::array<SliceState, kSliceQueueCapacity> sliceSlots {};
    juce::Random sliceRandom;
};
