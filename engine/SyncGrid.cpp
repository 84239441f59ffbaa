/*
 * Moves a host transport position on by a block and measures the sync grid for each block:
 * gridStepLength turns a sync mode into quarter notes per step, and measureGridStep compares the
 * step index at this block's position with the index at the previous block's position.
 */
#include "engine/SyncGrid.h"

#include <cmath>

namespace
{
// A host that moves back by more than this many quarter notes has looped or been relocated: the
// grid starts again there.
constexpr double kJumpBackBeats = 1.0;
}

HostPosition HostPosition::advancedBy (int numSamples, double sampleRate, double bpm) const noexcept
{
    auto later = *this;

    if (playing && sampleRate > 0.0)
        later.ppq += (double) numSamples / sampleRate * bpm / 60.0;

    return later;
}

double gridStepLength (int syncMode, int beatsPerBar) noexcept
{
    const auto bar = (double) beatsPerBar;

    switch (syncMode)
    {
        case 2: return 1.0;
        case 3: return 2.0;
        case 5: return 2.0 * bar;
        case 6: return 4.0 * bar;
        default: return bar;
    }
}

GridStep measureGridStep (bool sync, int syncMode, const HostPosition& host, double lastPpq) noexcept
{
    GridStep step;
    step.active = sync && syncMode > 1;

    if (! (step.active && host.playing))
        return step;

    step.length = gridStepLength (syncMode, host.beatsPerBar);
    const auto index = std::floor (host.ppq / step.length);
    // With a 4-beat step, going from 3.9 to 4.1 crosses (index 1 > 0), and position becomes 4. A
    // jump back from 8 to 2 also crosses. The first block at lastPpq -1 crosses at ppq 0.
    step.crossed = index > std::floor (lastPpq / step.length) || lastPpq - kJumpBackBeats > host.ppq;

    if (step.crossed)
        step.position = step.length * index;

    return step;
}
