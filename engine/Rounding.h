#pragma once

#include <cmath>

// Every rounding to a whole number in the system: to the nearest, halves away from zero, so that
// 2.5 gives 3 and -0.5 gives -1. juce::roundToInt rounds halves to even and must not stand in.
inline double roundHalfAway (double value) noexcept
{
    return std::round (value);
}
