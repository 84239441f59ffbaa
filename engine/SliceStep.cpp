/*
 * Finds, for a point f of the loop window, which slice step plays, where it reads and how loud.
 * The window is cut into equal steps or at the state's markers, and the step found picks its pan,
 * width, pattern target, stutter, reverse and decay. The target slice's span gives the read
 * position, and the step's phase shapes a short fade-in and a fade-out at its decay point.
 */
#include "engine/SliceStep.h"

#include "engine/LoopWindow.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kManualDivision = 7;
// Keeps duplicate markers from giving a zero width that phase would divide by.
constexpr double kMinimumMarkerSpan = 0.00001;
constexpr double kEdgeFraction = 0.02; // a step opens and closes within 2 % of its length
constexpr float kStutterThreshold = 0.01f;
constexpr float kMaxStutterRepeats = 15.0f;

struct Span
{
    double start;
    double width;
};

// The last marker's span runs to the window's end at 1.0.
Span markerSpan (const SliceState& state, int index, int count)
{
    const auto start = (double) state.transients[(size_t) index];
    const auto end = index + 1 < count ? (double) state.transients[(size_t) index + 1] : 1.0;
    return { start, std::max (kMinimumMarkerSpan, end - start) };
}
} // namespace

SliceStep computeSliceStep (const SliceState& state, int sliceDiv, double f, float sliceDecay, float sliceShift) noexcept
{
    SliceStep result;
    const auto manual = sliceDiv == kManualDivision;
    // Equal slices: 2 to the clamped division, e.g. 3 gives 8 steps; a manual division with no
    // markers returns an inactive step.
    const auto count = manual ? std::min (state.transientCount, SliceState::kMaxMarkers)
                              : 1 << juce::jlimit (0, 6, sliceDiv);

    if (count < 1)
        return result;

    Span current {};
    int s = 0;

    if (manual)
    {
        const auto* markers = state.transients.data();
        // Markers {0.1, 0.4, 0.7} and f 0.5: the first marker above is at index 2, so s is 1,
        // spanning 0.4 to 0.7.
        const auto above = std::upper_bound (markers, markers + count, (float) f);
        s = juce::jlimit (0, count - 1, (int) (above - markers) - 1);
        current = markerSpan (state, s, count);
    }
    else
    {
        const auto width = 1.0 / count;
        // The min keeps f 1.0 in the last step.
        s = std::min (count - 1, (int) (f / width));
        current = { s * width, width };
    }

    // Before a first marker above 0 the first step holds at its start.
    const auto phase = juce::jlimit (0.0, 1.0, (f - current.start) / current.width);
    // Per-step tables are read at no more than kSteps - 1, so later marker steps share the last
    // entry.
    const auto j = (size_t) std::min (s, SliceState::kSteps - 1);

    result.active = true;
    result.step = s;
    result.phase = phase;
    result.pan = state.pan[j];
    result.width = state.width[j];

    const auto target = state.slicePattern[j];

    if (target == -1)
    {
        result.gain = 0.0f;
        result.readFraction = f;
        return result;
    }

    // A negative target wraps from the top: -3 with 8 slices gives slice 5.
    const auto wrapped = ((target % count) + count) % count;
    const auto slice = manual ? markerSpan (state, wrapped, count) : Span { wrapped / (double) count, 1.0 / count };

    auto within = std::max (0.0, f - current.start);
    if (state.stutter[j] > kStutterThreshold)
        within = wrapPositive ((state.stutter[j] * kMaxStutterRepeats + 1.0) * phase, 1.0) * slice.width;
    if (state.reverse[j] > 0.5f)
        within = (1.0 - phase) * slice.width;

    result.readFraction = wrapPositive (within + slice.start - sliceShift * slice.width, 1.0);

    const auto open = std::max (0.01, (double) sliceDecay * state.decay[j]);
    const auto attack = std::min (1.0, phase / kEdgeFraction);
    // With open 0.5, phase 0.49 gives release 0.5, and from phase 0.5 on the step is silent.
    const auto release = phase > open ? 0.0 : (open - phase < kEdgeFraction ? (open - phase) / kEdgeFraction : 1.0);
    result.gain = (float) (attack * release);
    return result;
}
