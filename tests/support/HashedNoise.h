#pragma once

#include <juce_core/juce_core.h>

// Noise in -0.5..0.5 from an index alone: the same input on every run, at any block split, without
// a generator's state.
inline float hashedNoise (juce::uint32 index)
{
    auto x = index * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return (float) ((double) x / 4294967296.0 - 0.5);
}
