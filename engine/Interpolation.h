#pragma once

// The straight line from a (t = 0) to b (t = 1), as loaded files are converted between rates.
inline float linearBetween (float a, float b, float t) noexcept
{
    return (b - a) * t + a;
}

// Catmull-Rom cubic through p1 (t = 0) and p2 (t = 1), with p0 and p3 their outer neighbours.
// Loop reads and the master flutter line share it; Value is a float or a vector of floats.
template <typename Value>
inline Value catmullRom (Value p0, Value p1, Value p2, Value p3, Value t) noexcept
{
    return ((((p3 - p0) * 0.5f + (p1 - p2) * 1.5f) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t + (p2 - p0) * 0.5f) * t + p1;
}
