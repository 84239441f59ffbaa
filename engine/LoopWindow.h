#pragma once

#include "engine/Rounding.h"

// The part of a loop that a track plays, in samples.
struct LoopWindow
{
    double start = 0.0;
    double length = 100.0;
    double offset = 0.0;
};

struct LoopWindowSettings
{
    float startFraction = 0.0f;
    float lengthFraction = 1.0f;
    float offsetFraction = 0.0f;
    int grid = 0; // 0 none, 1 one beat, 2..5 a half to a sixteenth of a beat
};

// The window of a loop of loopLength samples, always inside the loop; with a grid, a tempo above
// 10 BPM and a loop at least one grid step long, start, length and offset snap to the grid.
LoopWindow computeLoopWindow (int loopLength, const LoopWindowSettings& settings, double bpm, double sampleRate);

// x modulo m, never negative (m > 0).
double wrapPositive (double x, double m);

// A position brought into the window, its start included and its end not. Most positions lie in
// the window already, where the wrap would give back the same distance. A distance a hair short of
// the length can round to the window's end once the start is added; that position is the start.
inline double wrapIntoWindow (const LoopWindow& window, double position)
{
    const auto distance = position - window.start;
    const auto wrapped = window.start + (distance >= 0.0 && distance < window.length ? distance : wrapPositive (distance, window.length));
    return wrapped < window.start + window.length ? wrapped : window.start;
}
