#include "engine/DjFilter.h"
#include "tests/support/HashedNoise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Loud noise with a slow tone under it, different on each side, and a stretch of silence, so that
// the filters ring, swing and die away.
float filterInput (int channel, int n)
{
    const auto silent = n % 3000 > 2600;
    return silent ? 0.0f : 0.8f * hashedNoise ((juce::uint32) (2 * n + channel)) + 0.5f * (float) std::sin (0.003 * (channel + 1) * n);
}

struct Output
{
    std::vector<float> left, right;
};

// numBlocks blocks of blockSize samples through a filter set to position and resonance, either
// sample by sample or at rest; nanAt, when not negative, is a left sample that is not a number.
Output run (double rate, float position, float resonance, bool steady, int blockSize, int numBlocks, int nanAt = -1)
{
    DjFilter filter;
    filter.prepare (rate);
    filter.setPositionAndResonance (position, resonance);
    Output out;

    for (int block = 0; block < numBlocks; ++block)
    {
        const auto start = block * blockSize;
        const auto input = [start, nanAt] (int i, float& left, float& right)
        {
            left = start + i == nanAt ? std::numeric_limits<float>::quiet_NaN() : filterInput (0, start + i);
            right = filterInput (1, start + i);
        };
        const auto take = [&out] (int, float left, float right)
        {
            out.left.push_back (left);
            out.right.push_back (right);
        };

        if (steady)
            filter.processSteadyBlock (blockSize, position, input, take);
        else
            filter.processBlock (blockSize, [&] (int i, float& left, float& right) { input (i, left, right); return position; }, take);
    }

    return out;
}

// The largest difference between two runs, relative to the largest sample of the second.
float largestRelativeDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    auto worst = 0.0f, peak = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
    {
        worst = std::max (worst, std::abs (a[i] - b[i]));
        peak = std::max (peak, std::abs (b[i]));
    }

    return worst / peak;
}
} // namespace

// At rest the filters run several samples at a time: the samples are those of the filters run
// one sample at a time to within 2e-5 of their peak (the rounding of floats; 0.001 dB is
// 1.2e-4), across the sweep (where the low-pass or the high-pass stands near 20 Hz and hardly
// moves from sample to sample), the resonances, the rates, and blocks that do not divide into
// whole groups.
TEST (DjFilter, AtRestGivesTheSamplesOfTheFilterRunSampleBySample)
{
    struct Case
    {
        double rate;
        float position, resonance;
        int blockSize;
    };

    for (const auto& c : { Case { 48000.0, 0.5f, 0.0f, 512 }, Case { 48000.0, 0.5f, 1.0f, 512 }, Case { 48000.0, 0.02f, 1.0f, 509 },
                           Case { 48000.0, 0.25f, 0.6f, 64 }, Case { 48000.0, 0.75f, 0.3f, 3 }, Case { 48000.0, 0.98f, 1.0f, 512 },
                           Case { 96000.0, 0.1f, 0.8f, 32 }, Case { 44100.0, 0.9f, 0.0f, 130 }, Case { 22050.0, 1.0f, 1.0f, 512 } })
    {
        const auto numBlocks = 48000 / c.blockSize;
        const auto exact = run (c.rate, c.position, c.resonance, false, c.blockSize, numBlocks);
        const auto steady = run (c.rate, c.position, c.resonance, true, c.blockSize, numBlocks);
        const auto name = ::testing::Message() << c.rate << " Hz, position " << c.position << ", resonance " << c.resonance << ", blocks of " << c.blockSize;

        EXPECT_LT (largestRelativeDifference (steady.left, exact.left), 2.0e-5f) << name;
        EXPECT_LT (largestRelativeDifference (steady.right, exact.right), 2.0e-5f) << name;
    }
}

// A sample that is not a number clears the filters where the sample-by-sample filters clear
// them: it comes out as silence, the other channel's sample beside it as it is, and what follows
// is what they give after it.
TEST (DjFilter, AtRestANonFiniteSampleClearsTheFiltersAsSampleBySample)
{
    constexpr int nanAt = 1000 * 4 + 2;
    const auto exact = run (48000.0, 0.3f, 0.7f, false, 512, 20, nanAt);
    const auto steady = run (48000.0, 0.3f, 0.7f, true, 512, 20, nanAt);

    EXPECT_EQ (steady.left[nanAt], 0.0f);
    EXPECT_EQ (exact.left[nanAt], 0.0f);
    EXPECT_NEAR (steady.right[nanAt], exact.right[nanAt], 1.0e-5f);

    for (size_t i = 0; i < steady.left.size(); ++i)
        ASSERT_TRUE (std::isfinite (steady.left[i]) && std::isfinite (steady.right[i])) << i;

    EXPECT_LT (largestRelativeDifference (steady.left, exact.left), 2.0e-5f);
    EXPECT_LT (largestRelativeDifference (steady.right, exact.right), 2.0e-5f);
}

// The steady form is kept from block to block while the position stands, so whatever else makes
// the filters new must discard it: a resonance that moves at the same position, and prepare at
// another rate. Each row runs steady blocks at one setting, then changes to the next and runs on;
// every stretch must still give the samples of the filters run sample by sample.
TEST (DjFilter, AtRestTheSteadyFormFollowsResonanceAndRateAtTheSamePosition)
{
    struct Step
    {
        double rate;
        float resonance;
    };

    struct Case
    {
        const char* name;
        float position;
        std::vector<Step> steps;
    };

    const Case cases[] = {
        { "resonance 0 then 1", 0.3f, { { 48000.0, 0.0f }, { 48000.0, 1.0f } } },
        { "resonance 1 then 0", 0.8f, { { 48000.0, 1.0f }, { 48000.0, 0.0f } } },
        { "48 kHz then 96 kHz", 0.3f, { { 48000.0, 0.0f }, { 48000.0, 1.0f }, { 96000.0, 1.0f } } },
        { "96 kHz then 22.05 kHz", 0.7f, { { 96000.0, 0.5f }, { 22050.0, 0.5f } } },
    };

    constexpr int blockSize = 512, blocksPerStep = 20;

    for (const auto& c : cases)
    {
        Output outputs[2];

        for (const auto steady : { false, true })
        {
            DjFilter filter;
            auto& out = outputs[steady ? 1 : 0];
            auto preparedRate = 0.0;
            auto n = 0;

            for (const auto& step : c.steps)
            {
                if (step.rate != preparedRate)
                {
                    filter.prepare (step.rate);
                    preparedRate = step.rate;
                }

                filter.setPositionAndResonance (c.position, step.resonance);

                for (int block = 0; block < blocksPerStep; ++block, n += blockSize)
                {
                    const auto input = [n] (int i, float& left, float& right)
                    {
                        left = filterInput (0, n + i);
                        right = filterInput (1, n + i);
                    };
                    const auto take = [&out] (int, float left, float right)
                    {
                        out.left.push_back (left);
                        out.right.push_back (right);
                    };

                    if (steady)
                        filter.processSteadyBlock (blockSize, c.position, input, take);
                    else
                        filter.processBlock (blockSize, [&] (int i, float& left, float& right) { input (i, left, right); return c.position; }, take);
                }
            }
        }

        EXPECT_LT (largestRelativeDifference (outputs[1].left, outputs[0].left), 2.0e-5f) << c.name;
        EXPECT_LT (largestRelativeDifference (outputs[1].right, outputs[0].right), 2.0e-5f) << c.name;
    }
}
