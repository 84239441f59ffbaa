#include "engine/SidechainFollower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr int kBlock = 512;
constexpr double kTwoPi = 6.283185307179586;

// The ducking's follower at 48 kHz: a 10 ms attack and the given release.
SidechainFollower followerReleasingOver (double releaseSeconds)
{
    SidechainFollower follower;
    follower.attack = 1.0f - (float) std::exp (-1.0 / (48000.0 * 0.01));
    follower.release = 1.0f - (float) std::exp (-1.0 / (48000.0 * releaseSeconds));
    return follower;
}

// A 100 Hz key at `level` for `soundingSamples`, silence after it.
std::vector<float> keyThatStops (float level, int soundingSamples, int totalSamples)
{
    std::vector<float> key ((size_t) totalSamples, 0.0f);

    for (int i = 0; i < soundingSamples; ++i)
        key[(size_t) i] = level * (float) std::sin (kTwoPi * 100.0 * i / 48000.0);

    return key;
}
} // namespace

// A follower run beside other work ends every block where one stepped sample by sample does, to
// the bit, and runs the work once for every sample in order: a steady key, a key whose release
// falls through the level taken as silence, a key too quiet ever to rise above it, silence, and
// a key with samples that are not numbers.
TEST (SidechainFollower, FollowingBesideOtherWorkIsSteppingSampleBySample)
{
    struct Case
    {
        const char* name;
        double releaseSeconds;
        std::vector<float> key;
        bool fallsToSilence; // its envelope is flushed to 0 on the way
    };

    auto withNaNs = keyThatStops (0.5f, 6000, 40 * kBlock);
    withNaNs[100] = std::numeric_limits<float>::quiet_NaN();
    withNaNs[5000] = std::numeric_limits<float>::infinity();

    const Case cases[] = {
        { "a steady key", 0.1, keyThatStops (0.3f, 40 * kBlock, 40 * kBlock), false },
        { "a key that stops, fast release", 0.005, keyThatStops (0.8f, 3000, 40 * kBlock), true },
        { "a key that stops, slow release", 0.01, keyThatStops (0.8f, 3000, 40 * kBlock), true },
        { "a key far below silence", 0.005, keyThatStops (1.0e-12f, 40 * kBlock, 40 * kBlock), true },
        { "silence", 0.1, std::vector<float> (40 * kBlock, 0.0f), false },
        { "a key with samples that are not numbers", 0.01, withNaNs, true },
    };

    for (const auto& c : cases)
    {
        auto beside = followerReleasingOver (c.releaseSeconds);
        auto stepped = beside;
        auto flushed = false;

        for (int start = 0; start < (int) c.key.size(); start += kBlock)
        {
            const auto* key = c.key.data() + start;
            auto nextSample = 0;

            beside.followBeside (key, kBlock, [&] (int i) { EXPECT_EQ (i, nextSample++) << c.name; });
            EXPECT_EQ (nextSample, kBlock) << c.name;

            for (int i = 0; i < kBlock; ++i)
            {
                const auto before = stepped.envelope;
                stepped.step (key[i]);
                const auto unflushed = before + (std::abs (key[i]) - before) * stepped.release;
                flushed = flushed || (stepped.envelope == 0.0f && unflushed != 0.0f && std::isfinite (key[i]));
            }

            ASSERT_EQ (beside.envelope, stepped.envelope) << c.name << ", block from sample " << start;
            ASSERT_EQ (beside.peak, stepped.peak) << c.name << ", block from sample " << start;
        }

        EXPECT_EQ (flushed, c.fallsToSilence) << c.name;
    }
}
