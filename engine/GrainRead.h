#pragma once

#include "engine/FloatLanes.h"
#include "engine/Interpolation.h"
#include "engine/LoopReader.h"

#include <array>
#include <cstdint>

// The loop reads of two grains at once, both channels of each, in one four-lane vector
// (left of the first, right of the first, left of the second, right of the second). Each lane
// goes through the same operations in the same order as a single read, so it rounds the same.
namespace GrainRead
{
// Two positions inside the span by their indices i and j and their fractions, in the lanes
// (t, t, u, u).
[[gnu::always_inline]] inline FloatLanes readPairAt (const LoopReader::DirectSpan& span, std::int64_t i, std::int64_t j,
                                                     FloatLanes fractions) noexcept
{
    // Four samples from one below each position, then turned so that each vector holds one tap
    // of the cubic for all four lanes.
    const auto firstLeft = lanes::load (span.left + i - 1), firstRight = lanes::load (span.right + i - 1);
    const auto secondLeft = lanes::load (span.left + j - 1), secondRight = lanes::load (span.right + j - 1);
    const auto firstLow = __builtin_shufflevector (firstLeft, firstRight, 0, 4, 1, 5);
    const auto firstHigh = __builtin_shufflevector (firstLeft, firstRight, 2, 6, 3, 7);
    const auto secondLow = __builtin_shufflevector (secondLeft, secondRight, 0, 4, 1, 5);
    const auto secondHigh = __builtin_shufflevector (secondLeft, secondRight, 2, 6, 3, 7);

    return catmullRom (__builtin_shufflevector (firstLow, secondLow, 0, 1, 4, 5),
                       __builtin_shufflevector (firstLow, secondLow, 2, 3, 6, 7),
                       __builtin_shufflevector (firstHigh, secondHigh, 0, 1, 4, 5),
                       __builtin_shufflevector (firstHigh, secondHigh, 2, 3, 6, 7),
                       fractions);
}

// Both positions inside the span (so positive: truncation is the floor).
[[gnu::always_inline]] inline FloatLanes readPairDirect (const LoopReader::DirectSpan& span, double first, double second) noexcept
{
    const auto i = (std::int64_t) first;
    const auto j = (std::int64_t) second;
    const auto t = (float) (first - (double) i);
    const auto u = (float) (second - (double) j);
    return readPairAt (span, i, j, FloatLanes { t, t, u, u });
}

// Four positions inside the span whose first samples lie one after another from index on, with
// their fractions: each channel in the lanes of one vector, a position to a lane, so that four
// loads give the cubic's four taps as they stand.
[[gnu::always_inline]] inline std::array<FloatLanes, 2> readFourInARow (const LoopReader::DirectSpan& span, std::int64_t index,
                                                                        FloatLanes fractions) noexcept
{
    const auto* left = span.left + index - 1;
    const auto* right = span.right + index - 1;
    return { catmullRom (lanes::load (left), lanes::load (left + 1), lanes::load (left + 2), lanes::load (left + 3), fractions),
             catmullRom (lanes::load (right), lanes::load (right + 1), lanes::load (right + 2), lanes::load (right + 3), fractions) };
}

// Any two positions, with the seam crossfade: the common case in one vector, the rare read near
// the loop's edges or the seam through the reader's full way.
inline FloatLanes readPair (const LoopReader& reader, const LoopReader::DirectSpan& span, bool shiftPartner,
                       double first, double second) noexcept
{
    if (span.contains (first) && span.contains (second))
        return readPairDirect (span, first, second);

    const auto a = reader.readWithSeam (first, shiftPartner);
    const auto b = reader.readWithSeam (second, shiftPartner);
    return FloatLanes { a[0], a[1], b[0], b[1] };
}
} // namespace GrainRead
