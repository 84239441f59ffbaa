/*
 * Checks the four-lane float operations against their scalar counterparts. forEachQuartet builds
 * quartets from kValues, which span silence, the flush edges, overload, infinities and NaN, and
 * each lane's result is compared bit for bit with sameBits. A second test checks that select and
 * swapHalves move whole lanes.
 */
#include "engine/FloatLanes.h"
#include "engine/Saturation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr auto kInfinity = std::numeric_limits<float>::infinity();
constexpr auto kLargest = std::numeric_limits<float>::max();

// Values from silence to overload, the edges of the flush and of the finite range, and the
// values that are not numbers.
const std::vector<float> kValues { 0.0f, -0.0f, 1.0e-12f, -9.9e-10f, 1.0e-9f, -1.0e-9f, 1.1e-9f, 0.001f, -0.3f,
                                   0.9f, 1.0f, -2.5f, 4.0f, 37.0f, -1.0e6f, kLargest, -kLargest, kInfinity,
                                   -kInfinity, std::numeric_limits<float>::quiet_NaN() };

bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}

template <typename Each>
void forEachQuartet (Each&& each)
{
    // Each quartet adds the values 5, 11 and 17 places on, wrapping round. With 20 values, i = 4
    // gives indices 4, 9, 15 and 1, so every value reaches every lane beside different neighbours.
    for (size_t i = 0; i < kValues.size(); ++i)
        each (FloatLanes { kValues[i], kValues[(i + 5) % kValues.size()], kValues[(i + 11) % kValues.size()], kValues[(i + 17) % kValues.size()] });
}
} // namespace

// Every lane is what the scalar function gives for it, bit for bit.
TEST (FloatLanes, EachLaneIsTheScalarResult)
{
    forEachQuartet ([] (FloatLanes x)
    {
        const auto saturated = lanes::padeTanh (x);
        const auto kept = lanes::flushed (x);
        const auto finite = lanes::isFinite (x);
        const auto magnitude = lanes::abs (x);

        for (int lane = 0; lane < 4; ++lane)
        {
            const auto v = x[lane];
            // A NaN lane passes whenever the scalar result is also NaN, whatever its bits.
            EXPECT_TRUE (sameBits (saturated[lane], padeTanh (v)) || (std::isnan (saturated[lane]) && std::isnan (padeTanh (v)))) << v;
            EXPECT_TRUE (sameBits (kept[lane], flushed (v))) << v;
            EXPECT_EQ (finite[lane] != 0, std::isfinite (v)) << v;
            // The magnitude is not checked for a NaN input.
            EXPECT_TRUE (sameBits (magnitude[lane], std::abs (v)) || std::isnan (v)) << v;
        }
    });
}

TEST (FloatLanes, SelectAndSwapHalvesMoveWholeLanes)
{
    const auto a = FloatLanes { 1.0f, 2.0f, 3.0f, 4.0f };
    const auto b = FloatLanes { -1.0f, -2.0f, -3.0f, -4.0f };
    // A mask lane of -1 takes a and 0 takes b, so lanes 0 and 3 come from a.
    const auto chosen = lanes::select (LaneMask { -1, 0, 0, -1 }, a, b);
    const auto swapped = lanes::swapHalves (a);

    for (int lane = 0; lane < 4; ++lane)
    {
        EXPECT_EQ (chosen[lane], lane == 0 || lane == 3 ? a[lane] : b[lane]) << lane;
        // The halves trade places: lane 0 holds a[2] and lane 3 holds a[1].
        EXPECT_EQ (swapped[lane], a[(lane + 2) % 4]) << lane;
    }
}
