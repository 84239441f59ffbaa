#include "engine/GrainPool.h"
#include "engine/LoopReader.h"
#include "LoopTrackRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

struct ByVoiceCase
{
    const char* name;
    int blockSize;
    double increment;      // of every grain; a reversed pool moves down the loop
    bool pingPong;
    int startEvery;        // samples between asked-for grains
    int heardRun;          // the pool's sum is heard for this many samples, then not as many; 0: always
    bool shiftPartnerRuns; // the seam's partner takes the shift on every other run of 50 samples
    int shortestGrain = 20; // samples; grains last up to 300 more
    LoopWindow window { 500.0, 3000.0, 700.0 };
};

// Runs one case through a pool rendering voice by voice and one rendering sample by sample, and
// stops at the first difference.
void compareByVoiceWithBySample (const ByVoiceCase& c, const TestLoop& loop)
{
    const auto& window = c.window;
    LoopReader reader;
    reader.setLoop (loop.left.data(), loop.right.data(), kLoopSamples, nullptr);
    reader.setWindow (window, ! c.pingPong, c.increment < 0.0, 700.0);

    GrainPool<4> sampleBySample, byVoice;
    byVoice.prepare (c.blockSize);
    juce::Random random (11);

    std::vector<std::uint8_t> heard ((size_t) c.blockSize), shiftPartner ((size_t) c.blockSize);
    std::vector<float> expected ((size_t) (2 * c.blockSize)), sums ((size_t) (2 * c.blockSize));
    auto dropped = 0;

    for (int n = 0; n < 6144;)
    {
        byVoice.beginBlockByVoice();

        for (int i = 0; i < c.blockSize; ++i, ++n)
        {
            if (n % c.startEvery == 0)
            {
                const auto position = window.start + window.length * random.nextDouble();
                const auto phaseIncrement = 1.0f / (float) (c.shortestGrain + random.nextInt (300));
                const auto left = random.nextFloat(), right = random.nextFloat();
                const auto started = sampleBySample.start (position, c.increment, phaseIncrement, left, right);
                ASSERT_EQ (byVoice.start (position, c.increment, phaseIncrement, left, right), started) << c.name << ", sample " << n;
                dropped += started ? 0 : 1;
            }

            heard[(size_t) i] = c.heardRun == 0 || (n / c.heardRun) % 2 == 0;
            shiftPartner[(size_t) i] = c.shiftPartnerRuns && (n / 50) % 2 == 0;
            LoopReader::Frame sum {};

            if (heard[(size_t) i])
                sum = sampleBySample.sumAndAdvance<true> (reader, shiftPartner[(size_t) i] != 0, window, c.pingPong, true);
            else
                sampleBySample.advance (window, c.pingPong, true);

            expected[(size_t) (2 * i)] = sum[0];
            expected[(size_t) (2 * i + 1)] = sum[1];
            byVoice.advancePhases();
        }

        GrainBlockReads reads;
        reads.reader = &reader;
        reads.window = &window;
        reads.pingPong = c.pingPong;
        reads.shiftPartner = shiftPartner.data();
        reads.heard = heard.data();
        std::fill (sums.begin(), sums.end(), 0.0f);
        reads.sums = sums.data();
        reads.numSamples = c.blockSize;
        byVoice.renderByVoice<true> (reads);

        for (size_t k = 0; k < sums.size(); ++k)
            ASSERT_EQ (bitsOf (sums[k]), bitsOf (expected[k])) << c.name << ", sample " << n - c.blockSize + (int) k / 2 << ", channel " << k % 2;

        for (size_t v = 0; v < byVoice.voices.size(); ++v)
        {
            const auto& a = sampleBySample.voices[v];
            const auto& b = byVoice.voices[v];
            ASSERT_TRUE (a.active == b.active && a.position == b.position && a.increment == b.increment && a.phase == b.phase)
                << c.name << ", voice " << v << " after sample " << n;
        }
    }

    if (c.startEvery <= 5)
    {
        EXPECT_GT (dropped, 0) << c.name;
    }
}
} // namespace

// A pool rendering each block voice by voice gives, sample for sample and bit for bit, the sums that
// the sample-by-sample pass gives, and leaves its voices the same: grains that start and end inside
// a block, a voice index used twice in one block, grains dropped from a full pool, reads at the
// seam and the loop's edges, and sums that are not heard for a while; at speed one, up and down,
// where runs of samples in a row are read as one, in blocks that are no multiple of four; grains
// short and long, whose steps cross a segment of the window's table at each sample or share one.
TEST (GrainPool, RendersABlockVoiceByVoiceAsSampleBySample)
{
    const ByVoiceCase cases[] = {
        { "forwards, block of 512", 512, 1.3, false, 37, 0, false },
        { "reversed, with the seam's partner shifted", 512, -0.7, false, 29, 0, true },
        { "PingPong", 512, 1.9, true, 31, 0, false },
        { "full pool, indices reused within a block", 512, 1.0, false, 5, 0, false },
        { "heard on and off", 512, -1.1, false, 23, 13, true },
        { "block of 1", 1, 1.3, false, 37, 0, false },
        { "block of 32", 32, 0.6, false, 17, 7, false },
        { "reversed at speed one, heard on and off, block of 509", 509, -1.0, false, 23, 13, true },
        { "PingPong at speed one, block of 37", 37, 1.0, true, 19, 0, false },
        { "PingPong reversed at speed one, heard on and off", 64, -1.0, true, 13, 6, false },
        { "long grains at speed one, four samples in one segment of the window's table", 512, 1.0, false, 37, 0, false, 4000 },
        { "long grains reversed, heard on and off", 256, -1.3, false, 41, 13, true, 4000 },
        { "PingPong reversed, window at the loop's start", 512, -2.55, true, 29, 0, false, 20, { 0.0, 2000.0, 300.0 } },
        { "PingPong, window at the loop's end", 512, 2.55, true, 29, 0, false, 20, { 2000.0, 2000.0, 300.0 } },
        { "reversed, window at the loop's start", 512, -1.7, false, 29, 0, false, 20, { 0.0, 2000.0, 300.0 } },
        { "forwards, window at the loop's end", 512, 1.7, false, 29, 0, false, 20, { 2000.0, 2000.0, 300.0 } },
    };

    const TestLoop loop;

    for (const auto& c : cases)
        compareByVoiceWithBySample (c, loop);
}

// A block rendered voice by voice keeps to its bounds: a start beyond the room prepared for the
// block is dropped, not written past the notes, and a block of no samples adds nothing.
TEST (GrainPool, ABlockByVoiceKeepsToItsRoomAndItsLength)
{
    const LoopWindow window { 500.0, 3000.0, 700.0 };
    const TestLoop loop;
    LoopReader reader;
    reader.setLoop (loop.left.data(), loop.right.data(), kLoopSamples, nullptr);
    reader.setWindow (window, true, false, 0.0);

    GrainPool<4> pool;
    pool.prepare (1);
    pool.beginBlockByVoice();
    EXPECT_TRUE (pool.start (1000.0, 1.0, 0.25f, 1.0f, 1.0f));
    EXPECT_FALSE (pool.start (2000.0, 1.0, 0.25f, 1.0f, 1.0f));
    EXPECT_EQ (std::count_if (pool.voices.begin(), pool.voices.end(), [] (const GrainVoice& v) { return v.active; }), 1);

    const std::uint8_t yes[8] { 1, 1, 1, 1, 1, 1, 1, 1 };
    std::array<float, 16> sums {};
    GrainBlockReads reads;
    reads.reader = &reader;
    reads.window = &window;
    reads.shiftPartner = yes;
    reads.heard = yes;
    reads.sums = sums.data();
    reads.numSamples = 0;
    pool.renderByVoice<true> (reads);

    for (size_t k = 0; k < sums.size(); ++k)
        EXPECT_EQ (sums[k], 0.0f) << "sum " << k;
}

namespace
{
struct TrackByVoiceCase
{
    const char* name;
    double rate;
    int blockSize;
    std::function<void (TrackParameters&)> first;  // the parameters of the first half
    std::function<void (TrackParameters&)> second; // of the second half
};

// A second of noise, different on each channel.
juce::AudioBuffer<float> noiseLoop (int length)
{
    juce::AudioBuffer<float> loop (2, length);
    juce::Random random (5);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            loop.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return loop;
}
} // namespace

// A track whose grains render voice by voice plays, bit for bit on both channels, what the same
// track plays with every grain rendered sample by sample: stutter and stretch grains in every
// play mode and direction, their mixes fading in and out, a divider over grain tails and one
// fading out, slices whose gain decays from sample to sample, a stretch and a window that move,
// and blocks of every size.
TEST (GrainEngine, ATrackRendersItsGrainsVoiceByVoiceAsSampleBySample)
{
    const auto same = [] (TrackParameters&) {};
    const TrackByVoiceCase cases[] = {
        { "stretch", 48000.0, 512, [] (TrackParameters& p) { p.stretch = 1.5f; }, same },
        { "stutter with spread", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 1.0f;
              p.stutterSize = 0.02f;
              p.stutterSpread = 0.8f;
              p.stutterPosition = 0.3f;
          }, same },
        { "PingPong", 48000.0, 512, [] (TrackParameters& p)
          {
              p.playMode = LoopTrack::pingPong;
              p.stretch = 0.6f;
              p.loopSize = 0.3f;
          }, same },
        { "reversed", 48000.0, 512, [] (TrackParameters& p)
          {
              p.reverse = true;
              p.stretch = 1.4f;
              p.pitch = 1.2f;
          }, same },
        { "Alt Drop with an offset", 48000.0, 512, [] (TrackParameters& p)
          {
              p.playMode = LoopTrack::alternateDrop;
              p.playOffset = 0.3f;
              p.loopSize = 0.2f;
              p.stretch = 0.8f;
          }, same },
        { "stutter on, then off", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.5f;
              p.stutterSize = 0.05f;
              p.stretch = 1.3f;
          }, [] (TrackParameters& p) { p.stretch = 1.3f; } },
        { "stretch back to 1", 48000.0, 512, [] (TrackParameters& p) { p.stretch = 1.5f; }, same },
        { "divider over the tails", 48000.0, 512, [] (TrackParameters& p) { p.stretch = 1.5f; },
          [] (TrackParameters& p) { p.divider = 2; } },
        { "divider fading out under stretch", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stretch = 1.5f;
              p.divider = 2;
          }, [] (TrackParameters& p) { p.stretch = 1.5f; } },
        { "a full stutter pool", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 1.0f;
              p.stutterSize = 1.0f;
              p.stutterSpread = 0.5f;
          }, same },
        { "voices reused within a block", 8000.0, 8192, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 1.0f;
              p.stutterSize = 0.0f;
          }, same },
        { "stutter, blocks of 1", 48000.0, 1, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.8f;
              p.stutterSize = 0.01f;
              p.stutterSpread = 0.3f;
          }, same },
        { "stretch, blocks of 32", 48000.0, 32, [] (TrackParameters& p) { p.stretch = 0.7f; }, same },
        { "stutter coming in under stretch, blocks of 37", 44100.0, 37, [] (TrackParameters& p) { p.stretch = 1.4f; },
          [] (TrackParameters& p)
          {
              p.stretch = 1.4f;
              p.stutterOn = true;
              p.stutterRate = 0.7f;
              p.stutterSize = 0.02f;
          } },
        { "stretch moving from 1.5 to 0.7", 48000.0, 512, [] (TrackParameters& p) { p.stretch = 1.5f; },
          [] (TrackParameters& p) { p.stretch = 0.7f; } },
        { "Alt Full with an offset", 48000.0, 512, [] (TrackParameters& p)
          {
              p.playMode = LoopTrack::alternateFull;
              p.playOffset = 0.4f;
              p.loopSize = 0.25f;
              p.stretch = 1.2f;
          }, same },
        { "stretch back to 1 on a window that moves", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stretch = 1.5f;
              p.loopSize = 0.5f;
          }, [] (TrackParameters& p)
          {
              p.loopSize = 0.5f;
              p.loopStart = 0.4f;
          } },
        { "stutter coming in over plain play", 48000.0, 512, same, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.7f;
              p.stutterSize = 0.03f;
              p.stutterSpread = 0.4f;
          } },
        { "stutter moving its position", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.6f;
              p.stutterPosition = 0.1f;
          }, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.6f;
              p.stutterPosition = 0.8f;
          } },
        { "stutter reversed and pitched", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.9f;
              p.stutterSpread = 0.6f;
              p.reverse = true;
              p.pitch = 1.3f;
          }, same },
        { "stutter in PingPong on a small window", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.4f;
              p.stutterSize = 0.2f;
              p.playMode = LoopTrack::pingPong;
              p.loopSize = 0.1f;
              p.loopStart = 0.5f;
          }, same },
        { "stutter in Alt Drop", 48000.0, 512, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 0.5f;
              p.stutterSpread = 0.2f;
              p.playMode = LoopTrack::alternateDrop;
              p.loopSize = 0.2f;
          }, same },
        { "stutter at full rate, blocks of 32 at 96 kHz", 96000.0, 32, [] (TrackParameters& p)
          {
              p.stutterOn = true;
              p.stutterRate = 1.0f;
              p.stutterSize = 0.05f;
              p.stutterSpread = 1.0f;
          }, same },
        { "slices decaying under stretch, blocks of 37", 48000.0, 37, [] (TrackParameters& p)
          {
              p.stretch = 1.5f;
              p.sliceDiv = 2;
              p.sliceDecay = 0.3f;
          }, same },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig byVoice (c.rate, c.blockSize), bySample (c.rate, c.blockSize);
        bySample.track.grainsByVoiceAllowed = false;
        const auto loop = noiseLoop ((int) c.rate);
        const auto half = (int) c.rate;
        auto mismatches = 0;

        for (auto* rig : { &byVoice, &bySample })
        {
            rig->track.installBuffer (loop);
            rig->runBlock (1);
        }

        for (int done = 0; done < 2 * half && mismatches == 0; done += c.blockSize)
        {
            TrackParameters p;
            p.syncPitch = p.syncLoop = p.pitchQuant = false;
            (done < half ? c.first : c.second) (p);

            for (auto* rig : { &byVoice, &bySample })
            {
                rig->track.setParameters (p);
                // The slicing reaches a track beside its parameter record, as the processor gives it.
                rig->track.sliceDiv.store (p.sliceDiv);
                rig->track.sliceDecay = p.sliceDecay;
                rig->runBlock (c.blockSize);
            }

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < c.blockSize; ++i)
                    if (bitsOf (byVoice.output.getSample (channel, i)) != bitsOf (bySample.output.getSample (channel, i)) && mismatches++ == 0)
                        ADD_FAILURE() << c.name << ": sample " << done + i << ", channel " << channel << ": "
                                      << byVoice.output.getSample (channel, i) << " by voice, " << bySample.output.getSample (channel, i) << " by sample";
        }
    }
}

// A moved window sends the head into a jump crossfade; stutter coming in right after hears the
// faded plain read while its mix rises.
TEST (GrainEngine, StutterComingInDuringAJumpFadeSoundsVoiceByVoiceAsSampleBySample)
{
    constexpr auto blockSize = 64;
    LoopTrackRig byVoice (48000.0, blockSize), bySample (48000.0, blockSize);
    bySample.track.grainsByVoiceAllowed = false;
    const auto loop = noiseLoop (48000);
    auto mismatches = 0;

    for (auto* rig : { &byVoice, &bySample })
    {
        rig->track.installBuffer (loop);
        rig->runBlock (1);
    }

    for (int block = 0; block < 40 && mismatches == 0; ++block)
    {
        TrackParameters p;
        p.syncPitch = p.syncLoop = p.pitchQuant = false;
        p.loopSize = 0.5f;
        p.loopStart = block < 20 ? 0.0f : 0.6f;
        p.stutterOn = block >= 21;
        p.stutterRate = 0.8f;

        for (auto* rig : { &byVoice, &bySample })
        {
            rig->track.setParameters (p);
            rig->runBlock (blockSize);
        }

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (bitsOf (byVoice.output.getSample (channel, i)) != bitsOf (bySample.output.getSample (channel, i)) && mismatches++ == 0)
                    ADD_FAILURE() << "block " << block << ", sample " << i << ", channel " << channel << ": "
                                  << byVoice.output.getSample (channel, i) << " by voice, " << bySample.output.getSample (channel, i) << " by sample";
    }
}
