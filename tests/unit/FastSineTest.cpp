#include "engine/FastSine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

struct Range
{
    const char* name;
    double from, to;
};

// Lanes are copied out first: clang takes no address of a vector's element.
bool sameBits (float a, float b)
{
    return std::memcmp (&a, &b, sizeof (float)) == 0;
}
} // namespace

// Within 1.5e-7 of the exact sine over the arguments the effects give it: the LFO and window
// angles (0 to a little over 2 pi, with an offset), the fold's driven samples, and far out where
// the argument reduction must still be exact. The steps are not round numbers, so that the points
// fall everywhere between the quadrants.
TEST (FastSine, FollowsTheExactSine)
{
    const Range ranges[] {
        { "LFO angles", 0.0, 2.0 * kPi + 2.5 },
        { "window angles", 0.0, kPi },
        { "near zero", -1.0e-3, 1.0e-3 },
        { "folded samples", -40.0, 40.0 },
        { "far out", -kFastSineLimit, kFastSineLimit },
    };

    for (const auto& range : ranges)
    {
        constexpr int kPoints = 200003;
        auto worst = 0.0;
        auto worstAt = 0.0f;

        for (int point = 0; point <= kPoints; ++point)
        {
            const auto x = (float) (range.from + (range.to - range.from) * point / kPoints);
            const auto error = std::abs ((double) fastSin (x) - std::sin ((double) x));

            if (error > worst)
            {
                worst = error;
                worstAt = x;
            }
        }

        EXPECT_LE (worst, 1.5e-7) << range.name << ", worst at " << worstAt;
    }
}

// Whole multiples of pi / 2 land on 0 and +-1 with the right sign: each quadrant is taken from
// the right series.
TEST (FastSine, EachQuadrantHasItsSign)
{
    for (int quadrant = -9; quadrant <= 9; ++quadrant)
    {
        const auto x = (float) (quadrant * kPi / 2.0);
        EXPECT_NEAR (fastSin (x), std::sin ((double) x), 1.5e-7) << "quadrant " << quadrant;
        const auto past = x + 0.3f;
        EXPECT_NEAR (fastSin (past), std::sin ((double) past), 1.5e-7) << "quadrant " << quadrant << " + 0.3";
    }
}

// Beyond the limit the library's sine is used, and what is not a number stays so; a lane's sine
// is the same bits whatever its neighbours hold.
TEST (FastSine, OutOfRangeLanesTakeTheLibrarySineAndLanesStayApart)
{
    const auto large = 3.0f * kFastSineLimit;
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();

    const auto mixed = lanes::sine (FloatLanes { 0.5f, large, -large, 2.0f });
    EXPECT_EQ (mixed[1], std::sin (large));
    EXPECT_EQ (mixed[2], std::sin (-large));

    const auto inRange = lanes::sine (FloatLanes { 0.5f, 1.0f, 1.5f, 2.0f });

    for (const auto lane : { 0, 3 })
        EXPECT_TRUE (sameBits (mixed[lane], inRange[lane])) << "lane " << lane;

    EXPECT_TRUE (std::isnan (fastSin (nan)));
    EXPECT_TRUE (std::isnan (fastSin (infinity)));
    EXPECT_TRUE (std::isnan (fastSin (-infinity)));
}

// A lane that is not a number, infinite or far beyond any quadrant an int could count leaves its
// neighbours' bits as they are, and gives the library's sine (or stays not a number).
TEST (FastSine, NonFiniteAndHugeLanesLeaveTheirNeighboursAlone)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto infinity = std::numeric_limits<float>::infinity();
    const FloatLanes finite { 0.5f, -1.25f, 3.0f, 100.0f };

    struct Case
    {
        const char* name;
        FloatLanes x;
    };

    const Case cases[] {
        { "NaN in lane 0", { nan, -1.25f, 3.0f, 100.0f } },
        { "infinity in lane 1", { 0.5f, infinity, 3.0f, 100.0f } },
        { "minus infinity in lane 2", { 0.5f, -1.25f, -infinity, 100.0f } },
        { "1e30 in lane 3", { 0.5f, -1.25f, 3.0f, 1.0e30f } },
        { "-1e30 and NaN", { -1.0e30f, -1.25f, nan, 100.0f } },
        { "3e9 and -3e9", { 0.5f, 3.0e9f, -3.0e9f, 100.0f } },
    };

    const auto expected = lanes::sine (finite);

    for (const auto& c : cases)
    {
        const auto y = lanes::sine (c.x);

        for (int lane = 0; lane < 4; ++lane)
        {
            const auto x = c.x[lane];

            if (std::isnan (x) || std::isinf (x))
                EXPECT_TRUE (std::isnan (y[lane])) << c.name << ", lane " << lane;
            else if (std::abs (x) > kFastSineLimit)
                EXPECT_EQ (y[lane], std::sin (x)) << c.name << ", lane " << lane;
            else
                EXPECT_TRUE (sameBits (y[lane], expected[lane])) << c.name << ", lane " << lane;
        }
    }
}
