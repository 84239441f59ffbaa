/*
 * Holds a track's slice pattern, per-step rows and slice markers as an edit copy on the message
 * thread, and hands whole copies of it to the audio thread through a single-writer, single-reader
 * queue. Each method that changes the edit copy ends with pushSliceState, which copies everything
 * into a free slot. takeNewestSliceState adopts only the newest slot and drains the older ones.
 * setSliceData clamps outside data before it joins this path, and sortMarkers keeps the valid
 * markers ascending after every marker change. prepareSliceData empties the queue and pushes once,
 * so the audio thread starts from a complete state.
 */
#include "engine/TrackSliceData.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace
{
// Divisions 1..6 cut the span into 2^division equal slices; 2^6 is the most slices there are.
constexpr int kLargestEqualDivision = 6;
// Guarantees that sliceCountFor's capped shift never exceeds kMaxSlices: division 6 gives 1 << 6 =
// 64.
static_assert ((1 << kLargestEqualDivision) == TrackSliceData::kMaxSlices);

constexpr float kRandomStutterChance = 0.3f;
constexpr float kRandomStutterScale = 0.5f;
constexpr float kRandomDecayFloor = 0.2f;
constexpr float kRandomDecayRange = 0.8f;
constexpr float kRandomReverseChance = 0.2f;

// Random markers: the one at 0 plus kMinRandomMarkers + nextInt (kRandomMarkerSpread) more.
constexpr int kMinRandomMarkers = 4;
constexpr int kRandomMarkerSpread = 12;
// Worst case, nextInt (12) returns 11, giving 1 + 4 + 11 = 16 markers, which stays within
// kMaxMarkers.
static_assert (1 + kMinRandomMarkers + kRandomMarkerSpread - 1 <= TrackSliceData::kMaxMarkers);

float clampedMarkerPosition (float position) noexcept
{
    // NaN passes every range check and breaks the ordering the sort relies on.
    return std::isnan (position) ? 0.0f : juce::jlimit (0.0f, 1.0f, position);
}

template <typename Value, size_t size>
int copyFront (const std::vector<Value>& source, std::array<Value, size>& destination) noexcept
{
    // A longer source is cut at the array size; a shorter one leaves the destination's later
    // entries as they were. The returned count is what was copied.
    const auto count = std::min (source.size(), size);
    std::copy_n (source.begin(), count, destination.begin());
    return (int) count;
}
// A step value from a file, snapshot or clipboard: a non-finite one would reach the audio thread
// and stay in whatever it feeds, so it becomes the row's neutral value.
template <size_t size>
void copyFrontFinite (const std::vector<float>& source, std::array<float, size>& destination, float neutral) noexcept
{
    const auto count = copyFront (source, destination);

    for (int i = 0; i < count; ++i)
        if (! std::isfinite (destination[(size_t) i]))
            destination[(size_t) i] = neutral;
}
} // namespace

int TrackSliceData::sliceCountFor (int division, int markerCount) noexcept
{
    // For example, 0 markers gives 1 slice and 80 markers gives 64.
    if (division == kManualDivision)
        return juce::jlimit (1, kMaxSlices, markerCount);

    if (division < 1)
        return 1;

    // Division 3 gives 8 slices. Divisions above 6 other than the manual one cap at 64.
    return 1 << std::min (division, kLargestEqualDivision);
}

void TrackSliceData::setPatternStep (int step, int sliceIndex)
{
    if (! juce::isPositiveAndBelow (step, kSteps))
        return;

    // Out-of-range indices are clamped rather than refused: 100 becomes 63 and -5 becomes
    // kMutedStep.
    slicePattern[(size_t) step] = juce::jlimit (kMutedStep, kMaxSlices - 1, sliceIndex);
    pushSliceState();
}

void TrackSliceData::setRowValue (int row, int step, float value)
{
    if (! juce::isPositiveAndBelow (step, kSteps))
        return;

    // An unknown row number changes nothing, but the state is still pushed.
    if (auto* target = rowFor (row))
        (*target)[(size_t) step] = value;

    pushSliceState();
}

void TrackSliceData::addTransient (float position)
{
    // The clamped count keeps a count outside 0..64 from indexing past the array.
    const auto count = validMarkerCount();

    if (count >= kMaxMarkers)
        return;

    const auto clamped = clampedMarkerPosition (position);
    const auto end = transients.begin() + count;

    // With a marker at 0.5, a new one at 0.503 is refused and one at 0.506 is accepted.
    if (std::any_of (transients.begin(), end, [clamped] (float marker)
                     { return std::abs (marker - clamped) < kMinimumMarkerSpacing; }))
        return;

    // Appended after the valid markers, then sorted back into ascending order.
    transients[(size_t) count] = clamped;
    transientCount = count + 1;
    sortMarkers();
    pushSliceState();
}

void TrackSliceData::removeTransient (int index)
{
    const auto count = validMarkerCount();

    // The marker at 0 starts the first slice and is never removed.
    if (index < 1 || index >= count)
        return;

    // Shifts the later markers down by one; the order stays ascending, so no sort is needed.
    std::copy (transients.begin() + index + 1, transients.begin() + count, transients.begin() + index);
    transientCount = count - 1;
    pushSliceState();
}

int TrackSliceData::moveTransient (int index, float position)
{
    const auto count = validMarkerCount();

    // Index 0 and out-of-range indices leave the markers unchanged and return the index as given.
    if (index < 1 || index >= count)
        return index;

    const auto clamped = clampedMarkerPosition (position);
    transients[(size_t) index] = clamped;
    sortMarkers();
    pushSliceState();

    // Sorting can move the marker, so it is found again by value. With markers 0, 0.2, 0.6, moving
    // index 2 to 0.1 gives 0, 0.1, 0.2 and returns 1. If another marker holds the same value, the
    // first match wins.
    const auto end = transients.begin() + count;
    const auto found = std::find_if (transients.begin(), end, [clamped] (float marker)
                                     { return std::abs (marker - clamped) < kMarkerMatchTolerance; });
    return found == end ? -1 : (int) std::distance (transients.begin(), found);
}

void TrackSliceData::randomizeRow (int row)
{
    drawRandomRow (row);
    pushSliceState();
}

void TrackSliceData::randomizeAllRows()
{
    for (int row = kStutterRow; row <= kReverseRow; ++row)
        drawRandomRow (row);

    pushSliceState();
}

void TrackSliceData::shufflePattern (int division)
{
    // Only the first count steps are rewritten; later steps keep their entries.
    const auto count = sliceCountFor (division, transientCount);

    // Drawing without replacement from an ordered list gives a permutation of the slices.
    std::array<std::int32_t, kMaxSlices> remaining {};
    std::iota (remaining.begin(), remaining.begin() + count, 0);
    auto remainingCount = count;

    for (int step = 0; step < count; ++step)
    {
        // With count 4, remaining starts as 0, 1, 2, 3. A pick of 2 gives step 0 slice 2 and
        // leaves 0, 1, 3, so each slice lands on exactly one step.
        const auto pick = sliceRandom.nextInt (remainingCount);
        slicePattern[(size_t) step] = remaining[(size_t) pick];
        std::copy (remaining.begin() + pick + 1, remaining.begin() + remainingCount, remaining.begin() + pick);
        --remainingCount;
    }

    pushSliceState();
}

void TrackSliceData::randomizeTransients()
{
    // Replaces all markers: the one at 0, then 5 to 16 in total with random positions in [0, 1),
    // sorted afterwards.
    transients[0] = 0.0f;
    transientCount = 1;

    const auto added = kMinRandomMarkers + sliceRandom.nextInt (kRandomMarkerSpread);

    for (int i = 0; i < added; ++i)
        transients[(size_t) transientCount++] = sliceRandom.nextFloat();

    sortMarkers();
    pushSliceState();
}

void TrackSliceData::resetSliceData()
{
    // Defaults come from SliceState's initialisers; sliceDiv is left as it is.
    const SliceState defaults;
    slicePattern = defaults.slicePattern;
    stutter = defaults.stutter;
    decay = defaults.decay;
    pan = defaults.pan;
    width = defaults.width;
    reverse = defaults.reverse;
    transients = defaults.transients;
    transientCount = defaults.transientCount;
    pushSliceState();
}

void TrackSliceData::setSliceData (const SliceData& data)
{
    // Set first, so a later prepareSliceData keeps this data instead of resetting it.
    sliceDataInitialised = true;
    sliceDiv.store (juce::jlimit (0, kMaxDivision, data.sliceDiv), std::memory_order_relaxed);

    const auto patternCount = copyFront (data.slicePattern, slicePattern);

    for (int step = 0; step < patternCount; ++step)
        slicePattern[(size_t) step] = juce::jlimit (kMutedStep, kMaxSlices - 1, slicePattern[(size_t) step]);

    // A default SliceState supplies each row's neutral value: stutter 0, decay 1, pan 0, width
    // 0.5, reverse 0. Steps the source does not cover keep their current values.
    const SliceState neutral;
    copyFrontFinite (data.stutter, stutter, neutral.stutter[0]);
    copyFrontFinite (data.decay, decay, neutral.decay[0]);
    copyFrontFinite (data.pan, pan, neutral.pan[0]);
    copyFrontFinite (data.width, width, neutral.width[0]);
    copyFrontFinite (data.reverse, reverse, neutral.reverse[0]);

    // Markers beyond 64 are dropped. A NaN becomes 0 and other values are clamped to 0..1 before
    // the sort.
    transientCount = copyFront (data.transients, transients);

    for (int i = 0; i < transientCount; ++i)
        transients[(size_t) i] = clampedMarkerPosition (transients[(size_t) i]);

    sortMarkers();
    pushSliceState();
}

void TrackSliceData::getSliceData (SliceData& destination) const
{
    // Only the visible steps are written, so restoring this data later leaves the remaining steps
    // as they stand.
    destination.sliceDiv = sliceDiv.load (std::memory_order_relaxed);
    destination.slicePattern = getSlicePattern();
    destination.transients = getTransients();
    destination.stutter = getStutterRow();
    destination.decay = getDecayRow();
    destination.pan = getPanRow();
    destination.width = getWidthRow();
    destination.reverse = getReverseRow();
}

std::vector<std::int32_t> TrackSliceData::getSlicePattern() const
{
    // Before the audio thread's first block sliceCount is 0, so this returns a single entry.
    return { slicePattern.begin(), slicePattern.begin() + visibleStepCount() };
}

std::vector<float> TrackSliceData::getStutterRow() const { return firstSteps (stutter); }
std::vector<float> TrackSliceData::getDecayRow() const { return firstSteps (decay); }
std::vector<float> TrackSliceData::getPanRow() const { return firstSteps (pan); }
std::vector<float> TrackSliceData::getWidthRow() const { return firstSteps (width); }
std::vector<float> TrackSliceData::getReverseRow() const { return firstSteps (reverse); }

std::vector<float> TrackSliceData::getTransients() const
{
    return { transients.begin(), transients.begin() + validMarkerCount() };
}

void TrackSliceData::retryDroppedPush()
{
    if (pushDropped)
        pushSliceState();
}

void TrackSliceData::pushSliceState()
{
    // size1 is 0 when no slot is free; a capacity of 16 allows 15 unread states.
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    sliceFifo.prepareToWrite (1, start1, size1, start2, size2);

    // Full: the audio thread has not read for a while. The edit is not lost: the next push, or
    // retryDroppedPush, carries the whole edit copy.
    pushDropped = size1 < 1;

    if (pushDropped)
        return;

    // The audio thread reads a slot only after finishedWrite publishes it, so the copy is complete
    // before it can be taken.
    auto& slot = sliceSlots[(size_t) start1];
    slot.slicePattern = slicePattern;
    slot.stutter = stutter;
    slot.decay = decay;
    slot.pan = pan;
    slot.width = width;
    slot.reverse = reverse;
    slot.transients = transients;
    // Stores the clamped count, so the audio copy's count is always within 0..64.
    slot.transientCount = validMarkerCount();
    sliceFifo.finishedWrite (1);
}

void TrackSliceData::prepareSliceData()
{
    if (! sliceDataInitialised)
    {
        resetSliceData();
        sliceDataInitialised = true;
    }

    // Any unread states are discarded; the push that follows gives the audio thread the current
    // edit copy at once.
    sliceFifo.reset();
    pushSliceState();
}

bool TrackSliceData::takeNewestSliceState() noexcept
{
    int start1 = 0, size1 = 0, start2 = 0, size2 = 0;
    // The ready states can wrap around the buffer into two ranges. The newest is the last entry of
    // the second range if there is one, otherwise the last of the first.
    sliceFifo.prepareToRead (sliceFifo.getNumReady(), start1, size1, start2, size2);
    const auto taken = size1 + size2;

    if (taken > 0)
    {
        // Older states were superseded by the edit copy the newest one carries.
        const auto newest = size2 > 0 ? start2 + size2 - 1 : start1 + size1 - 1;
        audioSliceState = sliceSlots[(size_t) newest];
        sliceFifo.finishedRead (taken);
    }

    // Runs even when nothing was taken, because sliceDiv can change every block. It uses the
    // marker count of the audio copy, not the edit copy.
    sliceCount.store (sliceCountFor (sliceDiv.load (std::memory_order_relaxed), audioSliceState.transientCount),
                      std::memory_order_relaxed);
    return taken > 0;
}

void TrackSliceData::setSliceRandomSeed (juce::int64 seed)
{
    sliceRandom.setSeed (seed);
}

SliceState::StepRow* TrackSliceData::rowFor (int row) noexcept
{
    switch (row)
    {
        case kStutterRow: return &stutter;
        case kDecayRow: return &decay;
        case kPanRow: return &pan;
        case kWidthRow: return &width;
        case kReverseRow: return &reverse;
        default: return nullptr;
    }
}

void TrackSliceData::drawRandomRow (int row)
{
    // Each row draws from sliceRandom in step order, so a seed reproduces a row exactly.
    switch (row)
    {
        case kStutterRow:
            for (auto& value : stutter)
                value = sliceRandom.nextFloat() < kRandomStutterChance ? sliceRandom.nextFloat() * kRandomStutterScale : 0.0f;
            break;

        case kDecayRow:
            for (auto& value : decay)
                value = kRandomDecayFloor + kRandomDecayRange * sliceRandom.nextFloat();
            break;

        case kPanRow:
            for (auto& value : pan)
                value = 2.0f * sliceRandom.nextFloat() - 1.0f;
            break;

        case kWidthRow:
            for (auto& value : width)
                value = sliceRandom.nextFloat();
            break;

        case kReverseRow:
            for (auto& value : reverse)
                value = sliceRandom.nextFloat() < kRandomReverseChance ? 1.0f : 0.0f;
            break;

        default:
            break;
    }
}

void TrackSliceData::sortMarkers() noexcept
{
    // Sorts only the valid markers; entries after them are left untouched.
    std::sort (transients.begin(), transients.begin() + validMarkerCount());
}

int TrackSliceData::validMarkerCount() const noexcept
{
    return juce::jlimit (0, kMaxMarkers, transientCount);
}

int TrackSliceData::visibleStepCount() const noexcept
{
    // Clamped to 1..64, so the getters always return at least one step.
    return juce::jlimit (1, kSteps, sliceCount.load (std::memory_order_relaxed));
}

std::vector<float> TrackSliceData::firstSteps (const SliceState::StepRow& row) const
{
    return { row.begin(), row.begin() + visibleStepCount() };
}
