#pragma once

#include "engine/TrackSliceData.h"

// Where a track with slices reads, and how loud, at one point of its window.
struct SliceStep
{
    bool active = false;     // false: slices are off here; read at the head with gain 1
    int step = -1;
    double phase = 0.0;      // 0..1 through the step
    double readFraction = 0; // 0..1 of the window to read from
    float gain = 1.0f;
    float pan = 0.0f;
    float width = 0.5f;
};

// The step that plays at fraction f (0..1) of the window, for equal slices (division 1..6) or
// the markers of `state` (division 7). Reads never leave the window: pattern entries outside the
// slice count wrap into it, and a first marker above 0 does not give a negative phase.
SliceStep computeSliceStep (const SliceState& state, int sliceDiv, double f, float sliceDecay, float sliceShift) noexcept;
