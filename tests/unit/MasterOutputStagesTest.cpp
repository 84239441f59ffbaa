#include "engine/MasterOutputStages.h"
#include "tests/support/HashedNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// Quiet, loud past 0 dB, and silent in turn, with an offset for the blockers to take away; the
// silences last long enough for the blockers' tails to fall below the flush.
float stageInput (int channel, int n)
{
    const auto section = (n / (6000 + 500 * channel)) % 3;
    const auto level = section == 0 ? 0.1f : section == 1 ? 4.0f : 0.0f;
    return level * hashedNoise ((juce::uint32) (n * 2 + channel)) + (section == 2 ? 0.0f : 0.2f);
}

struct Blockers
{
    DcBlocker left, right;

    Blockers()
    {
        left.prepare (48000.0);
        right.prepare (44100.0); // a pole of its own, so that a swapped pole shows
    }
};
} // namespace

// The stereo path gives each channel the samples the one-channel path gives it, with the tube
// off and on, and both hand the blockers back in the same state.
TEST (MasterOutputStages, BothChannelsAtOnceGiveTheSamplesOfEachAlone)
{
    for (const auto tube : { 0.0f, 0.7f })
    {
        MasterLimiter limiter;
        limiter.prepare (48000.0);
        Blockers forPair, forSingle;
        auto pair = MasterOutputStages::make (forPair.left, forPair.right, limiter, tube);
        auto single = MasterOutputStages::make (forSingle.left, forSingle.right, limiter, tube);

        for (int n = 0; n < 40000; ++n)
        {
            const auto both = pair.processPair (stageInput (0, n), stageInput (1, n));
            ASSERT_EQ (both[0], single.process (0, stageInput (0, n))) << "tube " << tube << ", sample " << n;
            ASSERT_EQ (both[1], single.process (1, stageInput (1, n))) << "tube " << tube << ", sample " << n;
        }

        pair.takeBlockersBack (forPair.left, forPair.right);
        single.takeBlockersBack (forSingle.left, forSingle.right);

        for (const auto x : { 0.3f, -0.1f, 0.0f })
        {
            EXPECT_EQ (forPair.left.processSample (x), forSingle.left.processSample (x)) << "tube " << tube;
            EXPECT_EQ (forPair.right.processSample (x), forSingle.right.processSample (x)) << "tube " << tube;
        }
    }
}

// What is not finite comes out as silence, on its own channel only, and marks the block unclean.
TEST (MasterOutputStages, NonFiniteSamplesBecomeSilenceAndMarkTheBlock)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);
    Blockers blockers;
    auto stages = MasterOutputStages::make (blockers.left, blockers.right, limiter, 0.0f);

    const auto quiet = stages.processPair (0.1f, 0.1f);
    EXPECT_TRUE (stages.isClean());
    EXPECT_NE (quiet[0], 0.0f);

    const auto broken = stages.processPair (0.1f, std::numeric_limits<float>::infinity());
    EXPECT_FALSE (stages.isClean());
    EXPECT_EQ (broken[1], 0.0f);
    EXPECT_TRUE (std::isfinite (broken[0]));
    EXPECT_NE (broken[0], 0.0f);
}
