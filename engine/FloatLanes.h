#pragma once

#include "engine/Flush.h"

#include <cstdint>
#include <cstring>
#include <limits>

// Four floats in one vector register (SSE or NEON), through the compiler's vector extensions:
// the master's two channels, or its two filters' two channels, worked on side by side. Every
// operation is the scalar one in each lane, in the same order, so a lane gives the very samples
// the scalar code gives; only the number of instructions changes.
using FloatLanes = float __attribute__ ((vector_size (16)));
using LaneMask = int __attribute__ ((vector_size (16)));

namespace lanes
{
inline FloatLanes splat (float x) noexcept { return FloatLanes { x, x, x, x }; }

// Four floats from anywhere in memory, aligned or not.
inline FloatLanes load (const float* samples) noexcept
{
    FloatLanes x;
    std::memcpy (&x, samples, sizeof (x));
    return x;
}

// Four floats to anywhere in memory, aligned or not.
inline void store (float* samples, FloatLanes x) noexcept
{
    std::memcpy (samples, &x, sizeof (x));
}

// Every lane of a comparison's mask set.
inline bool allTrue (LaneMask mask) noexcept
{
    std::uint64_t halves[2];
    std::memcpy (halves, &mask, sizeof (halves));
    return (halves[0] & halves[1]) == ~std::uint64_t { 0 };
}

// Lane by lane, mask ? whenTrue : whenFalse; masks are the all-ones or all-zeros of a comparison.
inline FloatLanes select (LaneMask mask, FloatLanes whenTrue, FloatLanes whenFalse) noexcept
{
    return (FloatLanes) ((mask & (LaneMask) whenTrue) | (~mask & (LaneMask) whenFalse));
}

inline FloatLanes abs (FloatLanes x) noexcept
{
    return (FloatLanes) ((LaneMask) x & LaneMask { 0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff });
}

// std::isfinite of each lane: a NaN fails the comparison, an infinity exceeds the largest float.
inline LaneMask isFinite (FloatLanes x) noexcept
{
    return abs (x) <= splat (std::numeric_limits<float>::max());
}

// flushed() of each lane.
inline FloatLanes flushed (FloatLanes x) noexcept
{
    const auto magnitude = abs (x);
    return select ((magnitude >= splat (kFlushBelow)) & (magnitude <= splat (std::numeric_limits<float>::max())), x, splat (0.0f));
}

// padeTanh() of each lane.
inline FloatLanes padeTanh (FloatLanes x) noexcept
{
    const auto x2 = x * x;
    const auto x4 = x2 * x2;
    const auto x6 = x4 * x2;
    return x * (x6 + 378.0f * x4 + 17325.0f * x2 + 135135.0f) / (28.0f * x6 + 3150.0f * x4 + 62370.0f * x2 + 135135.0f);
}

// Lanes 2 and 3 in the places of 0 and 1, and 0 and 1 in those of 2 and 3.
inline FloatLanes swapHalves (FloatLanes x) noexcept
{
    return __builtin_shufflevector (x, x, 2, 3, 0, 1);
}
} // namespace lanes
