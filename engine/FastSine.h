#pragma once

#include "engine/FloatLanes.h"

#include <cmath>

// Beyond this magnitude the argument reduction of lanes::sine would no longer be exact.
constexpr float kFastSineLimit = 12000.0f;

namespace lanes
{
// The lanes of y whose x lies beyond the limit, from the library: out of the way of the inlined
// sine, as it is almost never taken.
[[gnu::noinline, gnu::cold]] inline FloatLanes librarySineBeyondLimit (FloatLanes x, FloatLanes y) noexcept
{
    for (int lane = 0; lane < 4; ++lane)
        if (std::abs (x[lane]) > kFastSineLimit)
            y[lane] = std::sin (x[lane]);

    return y;
}

// sin x of each lane, within about 1.5e-7 of the exact value (a float step or two): four sines
// for less than the price of one of the library's. Every lane takes the same path, so a sine
// does not depend on the lane it is in nor on its neighbours. A lane beyond kFastSineLimit goes to
// the library's sinf.
[[gnu::always_inline]] inline FloatLanes sine (FloatLanes x) noexcept
{
    constexpr float kTwoOverPi = 0.636619772367581343f;
    // pi / 2 in three parts, the first two with their low bits zero (8 and 11 significant bits),
    // so that k pi / 2 comes off x exactly for every quadrant k up to the limit.
    constexpr float kHalfPiHigh = 1.5703125f;
    constexpr float kHalfPiMiddle = 4.837512969970703125e-4f;
    constexpr float kHalfPiLow = 7.54978995489188216e-8f;
    // Adding and taking off 1.5 x 2^23 rounds a float below 2^22 to the nearest whole number.
    constexpr float kRoundingShift = 12582912.0f;

    const auto quadrant = (x * kTwoOverPi + kRoundingShift) - kRoundingShift;
    const auto r = ((x - quadrant * kHalfPiHigh) - quadrant * kHalfPiMiddle) - quadrant * kHalfPiLow; // |r| <= pi / 4
    const auto z = r * r;

    // Taylor series of sin r to r^9 and of cos r to r^10: the first terms left out are below 2e-9.
    const auto sinR = r + r * z * (-1.0f / 6.0f + z * (1.0f / 120.0f + z * (-1.0f / 5040.0f + z * (1.0f / 362880.0f))));
    const auto cosR = 1.0f - 0.5f * z
                    + z * z * (1.0f / 24.0f + z * (-1.0f / 720.0f + z * (1.0f / 40320.0f + z * (-1.0f / 3628800.0f))));

    // Quadrants 1 and 3 take the cosine, 2 and 3 the opposite sign. A lane that is not a number,
    // infinite or beyond the limit converts quadrant 0 instead of its own, which need not fit an
    // int (converting it would be undefined); its sine is the library's or stays not a number.
    const auto beyond = abs (x) > splat (kFastSineLimit);
    const auto withinLimit = abs (x) <= splat (kFastSineLimit);
    const auto k = __builtin_convertvector (select (withinLimit, quadrant, splat (0.0f)), LaneMask);
    const auto cosineQuadrant = (k & 1) != 0;
    const auto signBit = (k & 2) << 30;
    const auto y = (FloatLanes) ((LaneMask) select (cosineQuadrant, cosR, sinR) ^ signBit);


    if (__builtin_expect (beyond[0] | beyond[1] | beyond[2] | beyond[3], 0))
        return librarySineBeyondLimit (x, y);

    return y;
}
} // namespace lanes

// lanes::sine of one value: the same bits as the lane that holds it.
inline float fastSin (float x) noexcept
{
    return lanes::sine (lanes::splat (x))[0];
}
