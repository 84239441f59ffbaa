#include "engine/GrainPool.h"
#include "engine/LoopReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kHalfPi = 1.5707963267948966;
constexpr int kLoopSamples = 4000;

// A loop with a different, unpredictable value at every sample of each channel.
struct TestLoop
{
    TestLoop()
    {
        for (int i = 0; i < kLoopSamples; ++i)
        {
            left.push_back (std::sin (0.37f * (float) i) + 0.01f * (float) (i % 7));
            right.push_back (std::cos (0.91f * (float) i) - 0.02f * (float) (i % 5));
        }
    }

    std::vector<float> left, right;
};

// The loop read as a musician's track reads it, written out sample by sample: the Catmull-Rom
// cubic over four samples wrapped into the loop, then the equal-power crossfade with the samples
// after the wrap over the 220 samples before the window's end (its start when reversed).
float referenceCubic (const std::vector<float>& data, double position)
{
    const auto length = (juce::int64) data.size();
    const auto i = (juce::int64) std::floor (position);
    const auto at = [&] (juce::int64 index) { return data[(size_t) (((index % length) + length) % length)]; };
    const auto t = (float) (position - std::floor (position));
    const auto p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
    return ((((p3 - p0) * 0.5f + (p1 - p2) * 1.5f) * t + (p0 - 2.5f * p1 + 2.0f * p2 - 0.5f * p3)) * t + (p2 - p0) * 0.5f) * t + p1;
}

struct SeamCase
{
    const char* name;
    LoopWindow window;
    bool crossfadeSeam;
    bool reversed;
    bool shiftPartner;
};

float referenceWithSeam (const std::vector<float>& data, double position, const SeamCase& c)
{
    auto value = referenceCubic (data, position);
    const auto start = c.window.start, length = c.window.length;

    if (! c.crossfadeSeam || length <= 440.0)
        return value;

    const auto distance = c.reversed ? position - start + 1.0 : start + length - position;

    if (distance < 0.0 || distance >= 220.0)
        return value;

    const auto w = 1.0 - distance / 220.0;
    auto partner = c.reversed ? start + length - distance : start + distance;

    if (c.shiftPartner)
        partner = start + wrapPositive (partner + (c.reversed ? -c.window.offset : c.window.offset) - start, length);

    return referenceCubic (data, partner) * (float) std::sin (w * kHalfPi) + value * (float) std::cos (w * kHalfPi);
}

const SeamCase seamCases[] = {
    { "whole loop forwards", { 0.0, 4000.0, 0.0 }, true, false, false },
    { "whole loop reversed", { 0.0, 4000.0, 0.0 }, true, true, false },
    { "inner window forwards", { 1000.0, 2000.0, 500.0 }, true, false, false },
    { "inner window reversed", { 1000.0, 2000.0, 500.0 }, true, true, false },
    { "Alt Drop first pass", { 1000.0, 2000.0, 500.0 }, true, false, true },
    { "Alt Drop first pass reversed", { 1000.0, 2000.0, 500.0 }, true, true, true },
    { "PingPong has no seam", { 1000.0, 2000.0, 0.0 }, false, false, false },
    { "a short window has no seam", { 1000.0, 440.0, 0.0 }, true, false, false },
};
} // namespace

// Every position of the loop, in fine steps and beyond its ends, reads as the written-out rule: the
// span the reader takes without wrapping or seam must not reach the loop's edges or the seam.
TEST (LoopReader, ReadsBothChannelsAsTheCubicWithItsSeamCrossfade)
{
    const TestLoop loop;

    for (const auto& c : seamCases)
    {
        LoopReader reader;
        reader.setLoop (loop.left.data(), loop.right.data(), kLoopSamples, nullptr);
        reader.setWindow (c.window, c.crossfadeSeam, c.reversed, c.window.offset);

        for (double position = -10.0; position < kLoopSamples + 10.0; position += 0.37)
        {
            const auto frame = reader.readWithSeam (position, c.shiftPartner);
            ASSERT_EQ (frame[0], referenceWithSeam (loop.left, position, c)) << c.name << " at " << position;
            ASSERT_EQ (frame[1], referenceWithSeam (loop.right, position, c)) << c.name << " at " << position;
        }
    }
}

TEST (LoopReader, AnEmptyLoopReadsSilence)
{
    LoopReader reader;
    reader.setLoop (nullptr, nullptr, 0, nullptr);
    reader.setWindow ({}, true, false, 0.0);

    EXPECT_EQ (reader.readWithSeam (12.5, false), (LoopReader::Frame {}));
    EXPECT_EQ (reader.readCubic (3.0), (LoopReader::Frame {}));
}

TEST (GrainWindow, IsTheRaisedCosine)
{
    for (float phase = 0.0f; phase < 1.0f; phase += 0.001f)
        ASSERT_NEAR (grainWindow (phase), 0.5 * (1.0 - std::cos (2.0 * 3.141592653589793 * phase)), 4.0e-5) << phase;

    EXPECT_NEAR (grainWindow (0.0f), 0.0f, 4.0e-5);
    EXPECT_NEAR (grainWindow (0.5f), 1.0f, 4.0e-5);
}

// The pool's one pass gives, sample after sample, what summing every active voice in the order of
// its index and then moving each on gives; voices that end and start in between included.
TEST (GrainPool, SumsTheSoundingGrainsInOnePassAsEveryVoiceWouldOneByOne)
{
    const TestLoop loop;
    const LoopWindow window { 500.0, 3000.0, 0.0 };
    LoopReader reader;
    reader.setLoop (loop.left.data(), loop.right.data(), kLoopSamples, nullptr);
    reader.setWindow (window, true, false, 0.0);
    const auto read = [&reader] (double position) { return reader.readWithSeam (position, false); };

    GrainPool<8> pool;
    juce::Random random (3);

    for (int n = 0; n < 6000; ++n)
    {
        if (n % 37 == 0)
            pool.start (500.0 + 3000.0 * random.nextDouble(), random.nextBool() ? 1.3 : -0.7,
                        1.0f / (float) (50 + random.nextInt (400)), random.nextFloat(), random.nextFloat());

        auto expected = pool.voices;
        LoopReader::Frame expectedSum {};

        for (auto& voice : expected)
        {
            if (! voice.active)
                continue;

            const auto value = read (voice.position);
            expectedSum[0] += value[0] * grainWindow (voice.phase) * voice.gainLeft;
            expectedSum[1] += value[1] * grainWindow (voice.phase) * voice.gainRight;
        }

        const auto sum = pool.sumAndAdvance<true> (reader, false, window, false, true);
        ASSERT_EQ (sum, expectedSum) << "sample " << n;

        auto sounding = 0;
        for (const auto& voice : pool.voices)
            sounding += voice.active ? 1 : 0;

        ASSERT_EQ (pool.anyActive(), sounding > 0) << "sample " << n;
    }
}

TEST (GrainPool, WithoutALoopEveryGrainEnds)
{
    GrainPool<4> pool;
    pool.start (10.0, 1.0, 0.01f, 1.0f, 1.0f);
    pool.start (20.0, 1.0, 0.01f, 1.0f, 1.0f);

    const TestLoop loop;
    LoopReader reader;
    reader.setLoop (loop.left.data(), loop.right.data(), kLoopSamples, nullptr);
    reader.setWindow ({ 0.0, 100.0, 0.0 }, true, false, 0.0);

    const auto sum = pool.sumAndAdvance<false> (reader, false, { 0.0, 100.0, 0.0 }, false, false);

    EXPECT_EQ (sum, (LoopReader::Frame {}));
    EXPECT_FALSE (pool.anyActive());
    EXPECT_FALSE (pool.voices[0].active);
    EXPECT_FALSE (pool.voices[1].active);
}

TEST (GrainPool, AFullPoolDropsNewGrains)
{
    GrainPool<4> pool;

    for (int k = 0; k < 4; ++k)
        EXPECT_TRUE (pool.start (100.0 * k, 1.0, 0.01f, 1.0f, 1.0f)) << k;

    EXPECT_FALSE (pool.start (500.0, 1.0, 0.01f, 1.0f, 1.0f));

    const LoopWindow window { 0.0, 1000.0, 0.0 };
    for (int n = 0; n < 101; ++n)
        pool.advance (window, false, true);

    EXPECT_FALSE (pool.anyActive()) << "each grain ends when its window is through";
    EXPECT_TRUE (pool.start (500.0, 1.0, 0.01f, 1.0f, 1.0f));
}

TEST (GrainPool, InPingPongAGrainTurnsBackAtTheWindowEdge)
{
    GrainPool<2> pool;
    const LoopWindow window { 100.0, 100.0, 0.0 };
    pool.start (197.0, 1.0, 0.001f, 1.0f, 1.0f);

    for (int n = 0; n < 5; ++n)
        pool.advance (window, true, true);

    // 198, 199, then 200 reflects to 198, 197, 196.
    EXPECT_NEAR (pool.voices[0].position, 196.0, 1.0e-9);
    EXPECT_LT (pool.voices[0].increment, 0.0);
}
