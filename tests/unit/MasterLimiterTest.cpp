#include "engine/MasterLimiter.h"
#include "tests/support/HashedNoise.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Quiet passages, loud bursts far past 0 dB and sudden silences, different on each side, so that
// both stages attack and release.
float testInput (int channel, int n)
{
    const auto noise = hashedNoise ((juce::uint32) (n * 2 + channel));
    const auto section = (n / (2000 + 700 * channel)) % 4;
    const auto level = section == 0 ? 0.05f : section == 1 ? 3.0f : section == 2 ? 0.0f : 0.6f;
    return level * (noise + 0.8f * (float) std::sin (0.02 * (channel + 1) * n));
}
} // namespace

// The same samples bit for bit as the framework's limiter set up as the master sets it up, once
// its output gain has settled, on one channel and on two.
TEST (MasterLimiter, GivesTheFrameworkLimitersSamplesExactly)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (const auto channels : { 1, 2 })
        {
            juce::dsp::Limiter<float> framework;
            framework.prepare ({ rate, 512, (juce::uint32) channels });
            framework.setThreshold (0.0f);
            framework.setRelease (MasterLimiter::kReleaseMilliseconds);
            framework.reset();

            MasterLimiter limiter;
            limiter.prepare (rate);

            juce::AudioBuffer<float> block (channels, 512);

            for (int start = 0; start < 40 * 512; start += 512)
            {
                for (int channel = 0; channel < channels; ++channel)
                    for (int i = 0; i < 512; ++i)
                        block.setSample (channel, i, testInput (channel, start + i));

                juce::dsp::AudioBlock<float> audio (block);
                framework.process (juce::dsp::ProcessContextReplacing<float> (audio));

                for (int i = 0; i < 512; ++i)
                    for (int channel = 0; channel < channels; ++channel)
                        ASSERT_EQ (limiter.processSample (channel, testInput (channel, start + i)), block.getSample (channel, i))
                            << rate << " Hz, " << channels << " channels, sample " << start + i << ", channel " << channel;
            }
        }
    }
}

// Something not finite comes out as it is, so that the master sees it; after a reset the
// limiter works as new.
TEST (MasterLimiter, PassesWhatIsNotFiniteAndForgetsItOnReset)
{
    MasterLimiter limiter;
    limiter.prepare (48000.0);
    MasterLimiter fresh;
    fresh.prepare (48000.0);

    EXPECT_TRUE (std::isnan (limiter.processSample (0, std::numeric_limits<float>::quiet_NaN())));
    EXPECT_TRUE (std::isnan (limiter.processSample (0, 0.1f)));

    limiter.reset();

    for (int n = 0; n < 1000; ++n)
        ASSERT_EQ (limiter.processSample (0, testInput (0, n)), fresh.processSample (0, testInput (0, n))) << n;
}

// Both channels side by side give the samples each channel gives alone, through the loud
// sections where the gain is a power and the quiet ones where it is 1, and a NaN in one channel
// stays in that channel.
TEST (MasterLimiter, BothChannelsAtOnceGiveTheSamplesOfEachAlone)
{
    MasterLimiter pair, single;
    pair.prepare (48000.0);
    single.prepare (48000.0);

    for (int n = 0; n < 20000; ++n)
    {
        const auto left = n == 7000 ? std::numeric_limits<float>::quiet_NaN() : testInput (0, n);
        const auto right = testInput (1, n);
        const auto both = pair.processPair (FloatLanes { left, right, 0.0f, 0.0f });
        const auto expectedLeft = single.processSample (0, left);
        const auto expectedRight = single.processSample (1, right);

        if (std::isnan (expectedLeft))
            ASSERT_TRUE (std::isnan (both[0])) << n;
        else
            ASSERT_EQ (both[0], expectedLeft) << n;

        ASSERT_EQ (both[1], expectedRight) << n;

        if (n == 7100)
        {
            pair.reset();
            single.reset();
        }
    }
}
