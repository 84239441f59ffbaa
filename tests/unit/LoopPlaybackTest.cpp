#include "engine/LoopTrack.h"
#include "engine/LoopWindow.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr double kHalfPi = juce::MathConstants<double>::halfPi;
constexpr double kSqrt2 = juce::MathConstants<double>::sqrt2;

// The shortest PLAY_FADE: a declick of 48 samples at 48 kHz.
constexpr float kShortestFade = 0.001f;

// Samples after which the start-up declick and a start-up jump fade of kShortestFade are over.
constexpr size_t kSettled = 64;

// Four beats at 120 BPM and 48 kHz.
constexpr int kFourBeats = 96000;
constexpr double kSamplesPerBeat = 24000.0;

// Sample k is k / length + shift on both channels: a read at a whole position p returns
// p / length + shift exactly, so the output shows where the head was.
juce::AudioBuffer<float> rampLoop (int length, float shift = 0.0f)
{
    juce::AudioBuffer<float> loop (2, length);

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < length; ++k)
            loop.setSample (channel, k, (float) k / (float) length + shift);

    return loop;
}

// What a read at the whole position p returns: sample p of the loop, p wrapped into it.
float loopAt (const juce::AudioBuffer<float>& loop, double position)
{
    return loop.getSample (0, (int) wrapPositive (position, loop.getNumSamples()));
}

float largestStep (const std::vector<float>& played, size_t from, size_t to)
{
    auto largest = 0.0f;

    for (auto n = std::max<size_t> (from, 1); n < std::min (to, played.size()); ++n)
        largest = std::max (largest, std::abs (played[n] - played[n - 1]));

    return largest;
}

// The shortest declick, and the speed smoother snapped to the set speed every block (as it is for
// a semitone-quantised track), so that the head's path shows in the output after kSettled samples.
void setUpExactReads (LoopTrack& track)
{
    track.playFadeSeconds = kShortestFade;
    track.pitchQuantActive = true;
}

// An inclusive run of whole positions, walked forwards or backwards.
struct Sweep
{
    int from, to;
};

// The lead-in runs once, then the cycle repeats until count positions are listed (a lead-in
// without a cycle must list them all).
std::vector<int> pathOf (const std::vector<Sweep>& leadIn, const std::vector<Sweep>& cycle, size_t count)
{
    std::vector<int> positions;

    const auto append = [&positions] (const Sweep& sweep)
    {
        const auto step = sweep.to >= sweep.from ? 1 : -1;

        for (auto p = sweep.from;; p += step)
        {
            positions.push_back (p);

            if (p == sweep.to)
                break;
        }
    };

    for (const auto& sweep : leadIn)
        append (sweep);

    while (positions.size() < count && ! cycle.empty())
        for (const auto& sweep : cycle)
            append (sweep);

    positions.resize (count);
    return positions;
}

// A crossfade after a jump of the head, starting at sample `at` of the reads: the old head reads
// from `from` on, moving by `increment` per sample, while its weight falls over `length` samples.
struct JumpFade
{
    size_t at;
    double from, increment;
    float length;
};

// A PLAY_FADE in samples as the track's crossfades take it, rounded to float: 0.001 s is a little
// more than 48 samples at 48 kHz.
float fadeLength (float seconds)
{
    return (float) (seconds * kRate);
}

// What a track at rest reads, sample by sample, while its head walks a path through its window:
// the loop at the head; within the last kSeamFadeSamples before a wrap, an equal-power crossfade
// towards the samples that follow the wrap (with `seam`, and only in windows longer than two such
// fades); and after each jump fade, one at a time, an equal-power crossfade from the old head. The
// weights are rounded to float and a fade's progress is summed in float, as the track keeps them,
// so that the voice chain's answer to these reads is the track's output to the last bit.
struct ReadModel
{
    const juce::AudioBuffer<float>& loop;
    double start, length;
    bool reversed = false;
    bool seam = true;

    std::vector<float> along (const std::vector<int>& path, const std::vector<JumpFade>& fades = {}) const
    {
        std::vector<float> reads;
        reads.reserve (path.size());

        for (const auto position : path)
            reads.push_back (withSeam (position));

        for (const auto& fade : fades)
        {
            const auto step = 1.0f / fade.length;
            auto progress = 0.0f;

            for (auto n = fade.at; n < reads.size() && progress < 1.0f; ++n)
            {
                const auto old = loopAt (loop, fade.from + fade.increment * (double) (n - fade.at));
                reads[n] = (float) std::cos (progress * kHalfPi) * old + (float) std::sin (progress * kHalfPi) * reads[n];
                progress = std::min (1.0f, progress + step);
            }
        }

        return reads;
    }

    float withSeam (double position) const
    {
        const auto value = loopAt (loop, position);
        // Reversed, the distance counts from one sample below the start.
        const auto distance = reversed ? position - start + 1.0 : start + length - position;

        if (! seam || length <= 2.0 * LoopTrack::kSeamFadeSamples || distance < 0.0 || distance >= LoopTrack::kSeamFadeSamples)
            return value;

        const auto w = 1.0 - distance / LoopTrack::kSeamFadeSamples;
        const auto partner = reversed ? start + length - distance : start + distance;
        return loopAt (loop, partner) * (float) std::sin (w * kHalfPi) + value * (float) std::cos (w * kHalfPi);
    }
};

// The chain's output for each read, going on from everything the chain has heard before.
std::vector<float> feed (ReferenceVoiceChain& chain, const std::vector<float>& reads)
{
    std::vector<float> outputs;
    outputs.reserve (reads.size());

    for (const auto read : reads)
        outputs.push_back (chain (read));

    return outputs;
}

// Reports the first sample, from kSettled on, whose output is not what the voice chain makes of
// the reads along the expected path. A head a thousandth of a sample away reads 1e-3 / length
// apart on the ramp, and the chain passes such a difference on at about its size.
void expectPath (const std::vector<float>& played, const ReadModel& model, const std::vector<int>& path,
                 const std::vector<JumpFade>& fades, const char* row)
{
    ReferenceVoiceChain chain (kRate);
    const auto expected = feed (chain, model.along (path, fades));
    const auto tolerance = 1.0e-3 / model.loop.getNumSamples();

    for (auto n = kSettled; n < played.size(); ++n)
    {
        if (std::abs (played[n] - expected[n]) > tolerance)
        {
            ADD_FAILURE() << row << ": sample " << n << " played " << played[n] << ", expected " << expected[n]
                          << " from a read at " << path[n];
            return;
        }
    }
}

// A track synced to a playing host in SYNC_MODE 2 at 120 BPM, with a four-beat ramp loop as its
// window, anchored at beat 0.
void setUpSynced (LoopTrackRig& rig)
{
    setUpExactReads (rig.track);
    rig.track.syncOn = true;
    rig.track.transportRunning = true;
    rig.track.bpm = 120.0;
    rig.context.hostPlaying = true;
    rig.context.syncMode = 2;
    rig.track.installBuffer (rampLoop (kFourBeats));
}

// Where the host's position puts the head of a forward "Normal" four-beat window anchored at 0.
double phasePosition (const LoopTrackRig& rig)
{
    return wrapPositive (rig.context.hostPositionBeats / 4.0, 1.0) * kFourBeats;
}

// How far the head trails the host's phase, in samples, wrapped into half a window either way.
double driftOf (const LoopTrackRig& rig)
{
    return wrapPositive (phasePosition (rig) - rig.track.getPlayPosition() + kFourBeats / 2.0, kFourBeats) - kFourBeats / 2.0;
}

void stopHost (LoopTrackRig& rig)
{
    rig.context.hostPlaying = false;
    rig.track.transportRunning = false;
}

void startHost (LoopTrackRig& rig)
{
    rig.context.hostPlaying = true;
    rig.track.transportRunning = true;
}
} // namespace

//==============================================================================
TEST (LoopPlaybackWindow, WindowFollowsFractionsGridAndTempo)
{
    struct Case
    {
        const char* name;
        int loopLength;
        LoopWindowSettings settings;
        double bpm;
        double sampleRate;
        LoopWindow expected;
    };

    const Case cases[] = {
        { "empty track", 0, { 0.5f, 0.5f, 0.5f, 1 }, 120.0, 48000.0, { 0.0, 100.0, 0.0 } },
        { "whole loop", 1000, { 0.0f, 1.0f, 0.0f, 0 }, 120.0, 48000.0, { 0.0, 1000.0, 0.0 } },
        { "start near the end keeps 100 samples", 1000, { 0.99f, 1.0f, 0.0f, 0 }, 120.0, 48000.0, { 900.0, 100.0, 0.0 } },
        { "short length grows to 100 samples", 1000, { 0.5f, 0.05f, 0.0f, 0 }, 120.0, 48000.0, { 500.0, 100.0, 0.0 } },
        { "loop shorter than 100 samples", 60, { 0.5f, 0.5f, 0.0f, 0 }, 120.0, 48000.0, { 0.0, 60.0, 0.0 } },
        { "offset without grid", 1000, { 0.5f, 0.2f, 0.5f, 0 }, 120.0, 48000.0, { 500.0, 200.0, 100.0 } },
        { "one-beat grid", 100000, { 0.3f, 0.5f, 0.0f, 1 }, 120.0, 48000.0, { 24000.0, 48000.0, 0.0 } },
        { "grid rounds halves away from zero", 96000, { 0.375f, 0.25f, 0.0f, 1 }, 120.0, 48000.0, { 48000.0, 24000.0, 0.0 } },
        { "length never below one grid step", 100000, { 0.0f, 0.1f, 0.0f, 1 }, 120.0, 48000.0, { 0.0, 24000.0, 0.0 } },
        { "start past the end moves down to the last whole step", 90000, { 1.0f, 0.5f, 0.0f, 1 }, 120.0, 48000.0, { 48000.0, 24000.0, 0.0 } },
        { "start rounded into the last part-step moves down a step", 100000, { 0.99f, 1.0f, 0.0f, 1 }, 120.0, 48000.0, { 72000.0, 24000.0, 0.0 } },
        { "start on the last part-step moves down a step", 100000, { 0.9f, 0.2f, 0.5f, 1 }, 120.0, 48000.0, { 72000.0, 24000.0, 24000.0 } },
        { "a start that fits keeps its place", 100000, { 0.7f, 0.5f, 0.0f, 1 }, 120.0, 48000.0, { 72000.0, 24000.0, 0.0 } },
        { "one step as long as the loop", 24000, { 0.7f, 0.3f, 0.0f, 1 }, 120.0, 48000.0, { 0.0, 24000.0, 0.0 } },
        { "a step longer than the loop leaves the grid out", 20000, { 0.5f, 0.5f, 0.5f, 1 }, 120.0, 48000.0, { 10000.0, 10000.0, 5000.0 } },
        // Four beats at 130 BPM and 44.1 kHz are 81,415.38 samples; a loop closed to them keeps 81,415.
        { "a loop a part of a sample short of four beats keeps all four", 81415, { 0.0f, 1.0f, 0.0f, 1 }, 130.0, 44100.0, { 0.0, 81415.0, 0.0 } },
        { "its last beat ends at the loop's end", 81415, { 0.75f, 0.25f, 0.0f, 1 }, 130.0, 44100.0, { 61061.538461538, 20353.461538462, 0.0 } },
        { "quarter-beat grid snaps the offset", 100000, { 0.0f, 0.5f, 0.3f, 3 }, 120.0, 48000.0, { 0.0, 48000.0, 12000.0 } },
        { "sixteenth grid", 100000, { 0.1f, 0.1f, 0.5f, 5 }, 120.0, 48000.0, { 10500.0, 10500.0, 6000.0 } },
        { "no grid at 10 BPM", 1000, { 0.5f, 0.2f, 0.5f, 1 }, 10.0, 48000.0, { 500.0, 200.0, 100.0 } },
        { "no grid when a step is a sample or less", 1000, { 0.5f, 0.2f, 0.5f, 5 }, 120.0, 8.0, { 500.0, 200.0, 100.0 } },
    };

    for (const auto& c : cases)
    {
        const auto window = computeLoopWindow (c.loopLength, c.settings, c.bpm, c.sampleRate);
        // The fractions are floats: a thousandth of a sample is as close as they get.
        EXPECT_NEAR (window.start, c.expected.start, 1.0e-3) << c.name;
        EXPECT_NEAR (window.length, c.expected.length, 1.0e-3) << c.name;
        EXPECT_NEAR (window.offset, c.expected.offset, 1.0e-3) << c.name;

        if (c.loopLength > 0)
        {
            EXPECT_GE (window.start, 0.0) << c.name;
            EXPECT_LE (window.start + window.length, c.loopLength) << c.name << ": the window lies inside the loop";
        }
    }
}

TEST (LoopPlaybackWindow, TheHeadNeverLeavesALoopWhoseGridWindowIsAtItsEnd)
{
    struct Case
    {
        const char* name;
        LoopWindowSettings settings;
        int mode;
        bool reversed;
    };

    // A 100,000-sample loop with a one-beat grid of 24,000 samples: every start from 0.8 on
    // rounds into the loop's last, part step.
    const Case cases[] = {
        { "start 0.99 Normal", { 0.99f, 1.0f, 0.0f, 1 }, LoopTrack::normal, false },
        { "start 0.99 reversed", { 0.99f, 1.0f, 0.0f, 1 }, LoopTrack::normal, true },
        { "start 0.9 PingPong", { 0.9f, 0.5f, 0.0f, 1 }, LoopTrack::pingPong, false },
        { "start 1 Alt Drop", { 1.0f, 0.3f, 0.5f, 3 }, LoopTrack::alternateDrop, false },
        { "start 0.95 Alt Full", { 0.95f, 1.0f, 0.5f, 2 }, LoopTrack::alternateFull, false },
    };

    constexpr int kLoop = 100000;

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        rig.track.installBuffer (rampLoop (kLoop));
        rig.track.window = c.settings;
        rig.track.playMode = c.mode;
        rig.track.reversed = c.reversed;
        rig.runBlock (1);

        const auto window = rig.track.getLoopWindow();
        EXPECT_LE (window.start + window.length, kLoop) << c.name;

        auto largestFraction = 0.0f;
        auto lowest = (double) kLoop, highest = 0.0;

        for (int block = 0; block < 3 * kLoop / kBlock; ++block)
        {
            rig.runBlock (kBlock);
            largestFraction = std::max (largestFraction, rig.track.playheadFraction.load());
            lowest = std::min (lowest, rig.track.getPlayPosition());
            highest = std::max (highest, rig.track.getPlayPosition());
        }

        EXPECT_LT (largestFraction, 1.0f) << c.name;
        EXPECT_GE (lowest, window.start) << c.name;
        EXPECT_LT (highest, window.start + window.length) << c.name;
    }
}

TEST (LoopPlaybackRead, CubicReadIsExactOnQuadraticsAndWrapsByTheLoop)
{
    LoopTrackRig rig (kRate, kBlock);
    const auto& empty = rig.track.getActiveBuffer()->buffer;
    EXPECT_EQ (rig.track.readCubic (0, 2.5, empty), 0.0f) << "a track without a loop reads 0";

    // Sample k is k squared: a Catmull-Rom read reproduces a quadratic exactly, away from the wrap.
    constexpr int kLength = 8;
    juce::AudioBuffer<float> squares (2, kLength);
    for (int k = 0; k < kLength; ++k)
        for (int channel = 0; channel < 2; ++channel)
            squares.setSample (channel, k, (float) (k * k));

    rig.track.installBuffer (squares);
    rig.runBlock (1);
    const auto& loop = rig.track.getActiveBuffer()->buffer;

    for (const auto position : { 1.0, 2.5, 3.25, 4.75, 5.0 })
        EXPECT_FLOAT_EQ (rig.track.readCubic (1, position, loop), (float) (position * position)) << "position " << position;

    for (const auto position : { -0.5, -3.25, 6.5, 7.75 })
        EXPECT_FLOAT_EQ (rig.track.readCubic (0, position, loop), rig.track.readCubic (0, position + kLength, loop))
            << "position " << position << " and one loop later";
}

//==============================================================================
TEST (LoopPlaybackSpeed, HeadIsBackAtTheWindowStartAfterOneWindowAtItsSpeed)
{
    struct Case
    {
        const char* name;
        int loopLength;
        float startFraction, lengthFraction;
        double speed;
        bool reversed;
        int samplesPerPass;
        double start, length;
    };

    const Case cases[] = {
        { "speed 2 over a 1,000-sample loop", 1000, 0.0f, 1.0f, 2.0, false, 500, 0.0, 1000.0 },
        { "speed 2 over a window inside the loop", 4000, 0.25f, 0.25f, 2.0, false, 500, 1000.0, 1000.0 },
        { "speed 2 reversed", 4000, 0.25f, 0.25f, 2.0, true, 500, 1000.0, 1000.0 },
        { "speed 0.5", 1000, 0.0f, 1.0f, 0.5, false, 2000, 0.0, 1000.0 },
        { "a window inside the loop too short for the seam fade", 4096, 0.25f, 0.09375f, 1.0, false, 384, 1024.0, 384.0 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpExactReads (rig.track);
        rig.track.speed = c.speed;
        rig.track.reversed = c.reversed;
        rig.track.window.startFraction = c.startFraction;
        rig.track.window.lengthFraction = c.lengthFraction;
        rig.track.installBuffer (rampLoop (c.loopLength));

        for (int pass = 1; pass <= 3; ++pass)
        {
            rig.run (c.samplesPerPass / 2);
            EXPECT_NEAR (rig.track.getPlayPosition(), c.start + c.length / 2.0, 1.0e-9) << c.name << ", half of pass " << pass;
            rig.run (c.samplesPerPass / 2);
            EXPECT_NEAR (rig.track.getPlayPosition(), c.start, 1.0e-9) << c.name << ", end of pass " << pass;
        }
    }
}

TEST (LoopPlaybackSpeed, AFreshTrackPlaysAtItsSpeedFromTheFirstBlock)
{
    LoopTrackRig rig (kRate, kBlock);
    rig.track.playFadeSeconds = kShortestFade;
    rig.track.installBuffer (rampLoop (4000));
    rig.run (kBlock);

    EXPECT_NEAR (rig.track.getPlayPosition(), kBlock, 1.0e-6) << "speed 1 moves the head one sample per sample";
}

TEST (LoopPlaybackSeam, AtSpeedTwoOnlyTheLast220SamplesBeforeAWrapLeanIntoTheWindowStart)
{
    constexpr int kLength = 1000;
    LoopTrackRig rig (kRate, kBlock);
    setUpExactReads (rig.track);
    rig.track.speed = 2.0;
    const auto loop = rampLoop (kLength);
    rig.track.installBuffer (loop);
    const auto played = rig.run (2000);

    // A head 220 samples or more before the wrap reads the loop plainly; closer to it, the read
    // fades towards the window's start as the distance shrinks (at distance 2 the plain read
    // would be 0.998, the faded one is below 0.02).
    std::vector<int> heads;
    for (size_t n = 0; n < played.size(); ++n)
        heads.push_back ((int) ((2 * n) % kLength));

    ReferenceVoiceChain chain (kRate);
    const auto expected = feed (chain, ReadModel { loop, 0.0, kLength }.along (heads));

    for (auto n = kSettled; n < played.size(); ++n)
        ASSERT_NEAR (played[n], expected[n], 1.0e-6) << "sample " << n << ", head " << heads[n] << ", " << kLength - heads[n] << " before the wrap";
}

TEST (LoopPlaybackSeam, WrapsStayWithinWhatA220SampleCrossfadeAllows)
{
    struct Case
    {
        const char* name;
        int mode;
        int loopLength;
        float startFraction, lengthFraction, offsetFraction;
        double speed;
        bool reversed;
    };

    const Case cases[] = {
        { "whole loop", LoopTrack::normal, 1000, 0.0f, 1.0f, 0.0f, 1.0, false },
        { "whole loop at speed 2", LoopTrack::normal, 1000, 0.0f, 1.0f, 0.0f, 2.0, false },
        { "window inside the loop at speed 1.5", LoopTrack::normal, 4000, 0.25f, 0.5f, 0.0f, 1.5, false },
        { "window inside the loop reversed at speed 0.75", LoopTrack::normal, 4000, 0.25f, 0.5f, 0.0f, 0.75, true },
        { "Alt Drop fades into its offset", LoopTrack::alternateDrop, 1000, 0.0f, 1.0f, 0.5f, 1.0, false },
        { "Alt Drop reversed", LoopTrack::alternateDrop, 4000, 0.25f, 0.5f, 0.5f, 1.0, true },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpExactReads (rig.track);
        rig.track.playMode = c.mode;
        rig.track.speed = c.speed;
        rig.track.reversed = c.reversed;
        rig.track.window = { c.startFraction, c.lengthFraction, c.offsetFraction, 0 };
        rig.track.installBuffer (rampLoop (c.loopLength));

        const auto windowLength = (double) c.loopLength * c.lengthFraction;
        const auto played = rig.run ((int) (4.0 * windowLength / c.speed));

        // A quarter-sine pair moves its weights by at most pi/2 per 220 samples of head travel,
        // which changes their sum by at most sqrt 2 times the larger of the two reads (all reads of
        // the ramp are below 1); each read also climbs the ramp by speed / loop length.
        const auto bound = kSqrt2 * kHalfPi * c.speed / LoopTrack::kSeamFadeSamples + 2.0 * c.speed / c.loopLength;
        EXPECT_LE (largestStep (played, kSettled, played.size()), bound) << c.name;
    }
}

TEST (LoopPlaybackSeam, ReversedWholeLoopWrapsWithoutAClick)
{

    constexpr int kLength = 1000;
    LoopTrackRig rig (kRate, kBlock);
    setUpExactReads (rig.track);
    rig.track.reversed = true;
    rig.track.installBuffer (rampLoop (kLength));
    const auto played = rig.run (4 * kLength);

    const auto bound = kSqrt2 * kHalfPi / LoopTrack::kSeamFadeSamples + 2.0 / kLength;
    EXPECT_LE (largestStep (played, kSettled, played.size()), bound);
}

//==============================================================================
TEST (LoopPlaybackModes, EachModeWalksTheWindowInItsOrder)
{
    // Too short for the seam crossfade: once the start-up jump has faded in, every sample is a plain
    // read of the ramp at the head.
    constexpr int kLength = 400;

    struct Case
    {
        const char* name;
        int mode;
        bool reversed;
        float offsetFraction;
        double from;
        std::vector<Sweep> leadIn, cycle;
    };

    const Case cases[] = {
        { "Normal", LoopTrack::normal, false, 0.5f, 100.0, { { 100, 399 } }, { { 0, 399 } } },
        { "Normal reversed", LoopTrack::normal, true, 0.5f, 300.0, { { 300, 0 } }, { { 399, 0 } } },
        { "PingPong", LoopTrack::pingPong, false, 0.5f, 100.0, { { 100, 399 }, { 398, 1 } }, { { 0, 399 }, { 398, 1 } } },
        { "PingPong reversed", LoopTrack::pingPong, true, 0.5f, 300.0, { { 300, 0 } }, { { 1, 399 }, { 398, 0 } } },
        { "Alt Drop, offset 1/2", LoopTrack::alternateDrop, false, 0.5f, 100.0, { { 100, 399 } }, { { 200, 399 }, { 0, 399 } } },
        { "Alt Drop, offset 1/4", LoopTrack::alternateDrop, false, 0.25f, 100.0, { { 100, 399 } }, { { 100, 399 }, { 0, 399 } } },
        { "Alt Drop reversed", LoopTrack::alternateDrop, true, 0.5f, 300.0, { { 300, 0 } }, { { 199, 0 }, { 399, 0 } } },
        { "Alt Full, offset 1/2", LoopTrack::alternateFull, false, 0.5f, 100.0, { { 100, 399 } }, { { 200, 399 }, { 0, 199 }, { 0, 399 } } },
        { "Alt Full, offset 1/4", LoopTrack::alternateFull, false, 0.25f, 100.0, { { 100, 399 } }, { { 100, 399 }, { 0, 99 }, { 0, 399 } } },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpExactReads (rig.track);
        rig.track.playMode = c.mode;
        rig.track.reversed = c.reversed;
        rig.track.window.offsetFraction = c.offsetFraction;
        const auto loop = rampLoop (kLength);
        rig.track.installBuffer (loop);
        rig.track.requestedPlayhead = c.from;

        const auto played = rig.run (3000);
        // The jump to the first position crossfades from the fresh head at 0.
        const std::vector<JumpFade> startUp { { 0, 0.0, c.reversed ? -1.0 : 1.0, fadeLength (kShortestFade) } };
        expectPath (played, { loop, 0.0, kLength, c.reversed }, pathOf (c.leadIn, c.cycle, played.size()), startUp, c.name);
    }
}

TEST (LoopPlaybackModes, PingPongReadsUpToTheWindowEdgesWithoutASeamCrossfade)
{
    constexpr int kLength = 1000;
    LoopTrackRig rig (kRate, kBlock);
    setUpExactReads (rig.track);
    rig.track.playMode = LoopTrack::pingPong;
    const auto loop = rampLoop (kLength);
    rig.track.installBuffer (loop);

    const auto played = rig.run (5000);
    const ReadModel plainReads { loop, 0.0, kLength, false, false };
    expectPath (played, plainReads, pathOf ({}, { { 0, 999 }, { 998, 1 } }, played.size()), {}, "PingPong over 1,000 samples");
}

TEST (LoopPlaybackModes, AltFullReversedPlaysAPlainPassAfterEachRotatedOne)
{

    constexpr int kLength = 400;
    LoopTrackRig rig (kRate, kBlock);
    setUpExactReads (rig.track);
    rig.track.playMode = LoopTrack::alternateFull;
    rig.track.reversed = true;
    rig.track.window.offsetFraction = 0.5f;
    const auto loop = rampLoop (kLength);
    rig.track.installBuffer (loop);
    rig.track.requestedPlayhead = 300.0;

    const auto played = rig.run (3000);
    expectPath (played, { loop, 0.0, kLength, true }, pathOf ({ { 300, 0 } }, { { 199, 0 }, { 399, 200 }, { 399, 0 } }, played.size()),
                { { 0, 0.0, -1.0, fadeLength (kShortestFade) } }, "Alt Full reversed, offset 1/2");
}

//==============================================================================
TEST (LoopPlaybackJump, AJumpRequestCrossfadesFromTheOldPositionOverThePlayFade)
{
    struct Case
    {
        const char* name;
        float fadeSeconds;
        int playedBefore;
        int requested;
    };

    const Case cases[] = {
        { "forwards over 5 ms", 0.005f, 4096, 48000 },
        { "backwards over 20 ms", 0.02f, 60000, 10000 },
        { "to the loop's first sample", 0.005f, 4096, 0 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpExactReads (rig.track);
        rig.track.playFadeSeconds = c.fadeSeconds;
        const auto loop = rampLoop (kFourBeats);
        rig.track.installBuffer (loop);
        rig.run (c.playedBefore);

        const auto fadeSamples = (size_t) std::lround (c.fadeSeconds * kRate);
        rig.track.requestedPlayhead = c.requested;
        const auto played = rig.run ((int) (2 * fadeSamples) + kBlock);

        // The fresh head plays from 0 up to the jump; from there the old position fades out as it
        // moves on, while the requested one fades in.
        const auto jumpAt = (size_t) c.playedBefore;
        const auto heads = pathOf ({ { 0, c.playedBefore - 1 }, { c.requested, c.requested + (int) played.size() - 1 } }, { { 0, kFourBeats - 1 } },
                                   jumpAt + played.size());
        ReferenceVoiceChain chain (kRate);
        const auto expected = feed (chain, ReadModel { loop, 0.0, kFourBeats }.along (heads, { { jumpAt, (double) c.playedBefore, 1.0, fadeLength (c.fadeSeconds) } }));

        EXPECT_NEAR (played[0], expected[jumpAt], 1.0e-6) << c.name << ": the first sample still reads the old position";

        for (size_t n = 1; n < played.size(); ++n)
            ASSERT_NEAR (played[n], expected[jumpAt + n], 1.0e-6) << c.name << ", sample " << n;

        // Equal-power weights turn by pi/2 over the fade; both reads are ramp values below 1.
        const auto bound = kSqrt2 * kHalfPi / (double) fadeSamples + 2.0 / kFourBeats;
        EXPECT_LE (largestStep (played, 0, played.size()), bound) << c.name;
    }
}

TEST (LoopPlaybackJump, AJumpOutsideTheWindowLandsInsideItWithoutAClick)
{

    constexpr int kLength = 4000;
    constexpr float kFadeSeconds = 0.005f;
    LoopTrackRig rig (kRate, kBlock);
    setUpExactReads (rig.track);
    rig.track.playFadeSeconds = kFadeSeconds;
    rig.track.window.startFraction = 0.25f;
    rig.track.window.lengthFraction = 0.5f;
    // Centred on 0, so that the old and the new reads have opposite signs, as music often does.
    constexpr float kShift = -0.5f;
    const auto loop = rampLoop (kLength, kShift);
    rig.track.installBuffer (loop);
    rig.run (2048);

    rig.track.requestedPlayhead = 500.0;
    const auto played = rig.run (2048);

    // The loop starts playing at the window [1000, 3000) and wraps once before the jump comes at
    // 1048. 500 lies 500 samples before the window: it wraps to 2500, so that 500 samples later the
    // head wraps again to the window's start.
    constexpr size_t kJumpAt = 2048;
    const auto heads = pathOf ({ { 1000, 2999 }, { 1000, 1047 }, { 2500, 2999 } }, { { 1000, 2999 } }, kJumpAt + played.size());
    ReferenceVoiceChain chain (kRate);
    const auto expected = feed (chain, ReadModel { loop, 1000.0, 2000.0 }.along (heads, { { kJumpAt, 1048.0, 1.0, fadeLength (kFadeSeconds) } }));

    for (size_t n = 0; n < played.size(); ++n)
        ASSERT_NEAR (played[n], expected[kJumpAt + n], 1.0e-6) << "sample " << n << ", head " << heads[kJumpAt + n];

    const auto bound = kSqrt2 * kHalfPi / (kFadeSeconds * kRate) + 2.0 / kLength;
    EXPECT_LE (largestStep (played, 0, played.size()), bound);
}

//==============================================================================
TEST (LoopPlaybackRetrigger, FadesOutRestartsAtTheWindowEdgeAndFadesIn)
{
    constexpr int kLength = 4000;
    constexpr float kFadeSeconds = 0.005f;
    constexpr size_t kFade = 240;
    constexpr size_t kBefore = 2048;

    struct Case
    {
        const char* name;
        bool reversed;
        std::vector<Sweep> heads; // from the loop's first block to the end of the restart's blocks
        std::vector<JumpFade> fades;
    };

    // The loop starts playing at the window [1000, 3000) and goes on for 240 samples after the
    // retrigger while the declick fades out. Reversed, the restart reads the window's end once and
    // wraps back inside, crossfading from there.
    const Case cases[] = {
        { "forwards restarts at the window start", false, { { 1000, 2999 }, { 1000, 1287 }, { 1000, 1719 } }, {} },
        { "reversed restarts at the window end", true, { { 1000, 1000 }, { 2999, 1000 }, { 2999, 2713 }, { 3000, 3000 }, { 2999, 2281 } },
          { { kBefore + kFade + 1, 3000.0, -1.0, fadeLength (kFadeSeconds) } } },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpExactReads (rig.track);
        rig.track.playFadeSeconds = kFadeSeconds;
        rig.track.reversed = c.reversed;
        rig.track.window.startFraction = 0.25f;
        rig.track.window.lengthFraction = 0.5f;
        const auto loop = rampLoop (kLength);
        rig.track.installBuffer (loop);
        rig.run ((int) kBefore);

        rig.track.retriggerRequested = true;
        const auto played = rig.run (4 * (int) kFade);

        EXPECT_FALSE (rig.track.retriggerRequested) << c.name;

        const auto heads = pathOf (c.heads, {}, kBefore + played.size());
        ReferenceVoiceChain chain (kRate);
        const auto expected = feed (chain, ReadModel { loop, 1000.0, 2000.0, c.reversed }.along (heads, c.fades));
        const auto expectedAt = [&] (size_t n) { return (double) expected[kBefore + n]; };

        for (size_t n = 0; n < kFade; ++n)
        {
            const auto gain = 1.0 - (double) (n + 1) / (double) kFade;
            ASSERT_NEAR (played[n], gain * expectedAt (n), 2.0e-5) << c.name << ", fading out at " << n;
        }

        EXPECT_NEAR (played[kFade], expectedAt (kFade) / (double) kFade, 2.0e-5) << c.name << ": the restart's first sample";

        for (auto n = kFade + 1; n < 2 * kFade; ++n)
        {
            const auto gain = (double) (n - kFade + 1) / (double) kFade;
            ASSERT_NEAR (played[n], gain * expectedAt (n), 2.0e-5) << c.name << ", fading in at " << n << ", head " << heads[kBefore + n];
        }

        // From here on the declick is over.
        for (auto n = 2 * kFade; n < played.size(); ++n)
            ASSERT_NEAR (played[n], expectedAt (n), 1.0e-6) << c.name << ", sample " << n << ", head " << heads[kBefore + n];
    }
}

//==============================================================================
TEST (LoopPlaybackSync, HeadFollowsTheHostsPhase)
{
    struct Case
    {
        const char* name;
        int mode;
        double hostStartBeats;
        double beatsPlayed;
        bool reversed;
        double expectedFraction;
    };

    // A "PingPong" cycle is two windows long; with the offset at 1/2 an "Alt Drop" cycle is one and
    // a half, and an "Alt Full" cycle two, its second pass rotated by half a window.
    const Case cases[] = {
        { "10 beats from beat 0", LoopTrack::normal, 0.0, 10.0, false, 0.5 },
        { "host starts at beat 3", LoopTrack::normal, 3.0, 7.0, false, 0.5 },
        { "host counts in from beat -1", LoopTrack::normal, -1.0, 6.0, false, 0.25 },
        { "reversed", LoopTrack::normal, 0.0, 5.0, true, 0.75 },
        { "PingPong on its way back", LoopTrack::pingPong, 0.0, 5.0, false, 0.75 },
        { "Alt Drop in its half pass", LoopTrack::alternateDrop, 0.0, 5.0, false, 0.75 },
        { "Alt Drop in its next whole pass", LoopTrack::alternateDrop, 0.0, 6.5, false, 0.125 },
        { "Alt Full in its rotated pass", LoopTrack::alternateFull, 0.0, 5.0, false, 0.75 },
        { "Alt Full past the rotated pass's wrap", LoopTrack::alternateFull, 0.0, 7.0, false, 0.25 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpSynced (rig);
        rig.track.playMode = c.mode;
        rig.track.window.offsetFraction = 0.5f;
        rig.track.reversed = c.reversed;
        rig.context.hostPositionBeats = c.hostStartBeats;
        rig.run ((int) (c.beatsPlayed * kSamplesPerBeat));

        // Half a sample: "PingPong" turns on the window's last sample, so its path is two samples a
        // cycle shorter than the phase's, and the lock leaves a fraction of a sample of that behind.
        EXPECT_NEAR (rig.track.getPlayPosition(), c.expectedFraction * kFourBeats, 0.5) << c.name;
        EXPECT_NEAR (rig.track.playheadFraction.load(), c.expectedFraction, 1.0e-5) << c.name;
    }
}

TEST (LoopPlaybackSync, SmallDriftIsPulledInByFivePercentPerBlockLargeDriftJumps)
{
    struct Case
    {
        const char* name;
        double driftSamples;
        bool jumps;
    };

    const Case cases[] = {
        { "30 samples behind", 30.0, false },
        { "30 samples ahead", -30.0, false },
        { "39 samples behind", 39.0, false },
        { "41 samples behind", 41.0, true },
        { "50 samples behind", 50.0, true },
        { "50 samples ahead", -50.0, true },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpSynced (rig);
        rig.run (10 * kBlock);
        ASSERT_NEAR (driftOf (rig), 0.0, 1.0e-6) << c.name << ": locked before the drift";

        rig.context.hostPositionBeats += c.driftSamples / kSamplesPerBeat;
        ASSERT_NEAR (driftOf (rig), c.driftSamples, 1.0e-6) << c.name;

        for (int block = 1; block <= 20; ++block)
        {
            rig.runBlock (kBlock);
            const auto expected = c.jumps ? 0.0 : c.driftSamples * std::pow (1.0 - LoopTrack::kSyncCorrectionPerBlock, block);
            ASSERT_NEAR (driftOf (rig), expected, 1.0e-6) << c.name << ", after block " << block;
        }
    }
}

TEST (LoopPlaybackSync, PingPongStartingOnATurnStartsAtTheWindowsEnd)
{

    struct Case
    {
        const char* name;
        bool reversed;
        double hostStartBeats;
    };

    // Both hosts start where the phase puts the head on the window's last sample, heading back.
    const Case cases[] = {
        { "forwards, host starts at beat 4", false, 4.0 },
        { "reversed, host starts at beat 0", true, 0.0 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpSynced (rig);
        rig.track.playMode = LoopTrack::pingPong;
        rig.track.reversed = c.reversed;
        rig.context.hostPositionBeats = c.hostStartBeats;
        rig.runBlock (kBlock);

        EXPECT_NEAR (rig.track.getPlayPosition(), kFourBeats - kBlock, 2.0) << c.name;
    }
}

TEST (LoopPlaybackSync, ASpeedChangeKeepsThePhase)
{
    LoopTrackRig rig (kRate, kBlock);
    setUpSynced (rig);
    rig.run (10 * kBlock);

    // At speed 2 the window lasts two beats: the anchor moves so that the head need not jump.
    const auto before = rig.track.getPlayPosition();
    rig.track.speed = 2.0;
    rig.runBlock (kBlock);
    EXPECT_NEAR (rig.track.getPlayPosition(), before + 2 * kBlock, 1.0e-6);
    EXPECT_NEAR (rig.track.loopBeats, 2.0, 1.0e-9);
}

TEST (LoopPlaybackSync, AJumpRequestMovesTheAnchorSoTheLockKeepsTheNewPosition)
{
    LoopTrackRig rig (kRate, kBlock);
    setUpSynced (rig);
    rig.run (10 * kBlock);

    rig.track.requestedPlayhead = 72000.0;
    rig.run (10 * kBlock);

    EXPECT_NEAR (rig.track.getPlayPosition(), 72000.0 + 10 * kBlock, 1.0e-6);
}

// A take recorded with sync on over whole beats of a host playing from beat 0 and closed by a
// press is rounded to those beats and cut to whole samples: where a beat is not a whole number of
// samples, the loop lacks a fraction of a sample of its beats. Its window still plays in step with
// the host's beats, pass after pass: a head that took the loop's samples for its length would
// fall behind the host's bars by that fraction on every pass (0.7 samples a bar at 97.3 BPM and
// 48 kHz).
TEST (LoopPlaybackSync, ALoopClosedToWholeBeatsStaysOnTheHostsBeatsForAsLongAsTheHostPlays)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int takeBeats;
        LoopWindowSettings window;
        double speed;
        double windowBeats; // the host's beats in one pass of the window
    };

    const Case cases[] = {
        { "one bar at 97.3 BPM, 48 kHz", 48000.0, 97.3, 4, {}, 1.0, 4.0 },
        { "two bars at 97.3 BPM, 44.1 kHz", 44100.0, 97.3, 8, {}, 1.0, 8.0 },
        { "four bars at 97.3 BPM, 44.1 kHz", 44100.0, 97.3, 16, {}, 1.0, 16.0 },
        { "one beat at 173 BPM, 44.1 kHz", 44100.0, 173.0, 1, {}, 1.0, 1.0 },
        { "one bar at 120 BPM, 44.1 kHz: whole samples", 44100.0, 120.0, 4, {}, 1.0, 4.0 },
        { "the first half of a bar", 48000.0, 97.3, 4, { 0.0f, 0.5f, 0.0f, 0 }, 1.0, 2.0 },
        { "the middle beats of a bar on a quarter-beat grid", 48000.0, 97.3, 4, { 0.25f, 0.5f, 0.0f, 3 }, 1.0, 2.0 },
        { "the last three quarters of a bar on a quarter-beat grid", 44100.0, 97.3, 4, { 0.25f, 1.0f, 0.0f, 3 }, 1.0, 3.0 },
        { "a bar at twice its speed", 44100.0, 97.3, 4, {}, 2.0, 2.0 },
    };

    constexpr double kBars = 60.0;

    for (const auto& c : cases)
    {
        LoopTrackRig rig (c.rate, kBlock);
        setUpExactReads (rig.track);
        rig.track.syncOn = true;
        rig.track.transportRunning = true;
        rig.track.bpm = c.bpm;
        rig.context.hostPlaying = true;
        rig.context.syncMode = 7; // locks, and leaves the closing to the press

        const auto beatSamples = 60.0 / c.bpm * c.rate;
        rig.recordTake ((int) std::ceil (c.takeBeats * beatSamples), [&c] (juce::int64 n) { return sineAt (n, 220.0, c.rate); });
        ASSERT_EQ (rig.track.getLoopLength(), (int) (c.takeBeats * beatSamples)) << c.name;

        rig.track.window = c.window;
        rig.track.speed = c.speed;
        const auto window = rig.track.getLoopWindow();
        auto worst = 0.0;

        while (rig.context.hostPositionBeats < 4.0 * kBars)
        {
            rig.runBlock (kBlock);
            const auto phase = wrapPositive (rig.context.hostPositionBeats, c.windowBeats) / c.windowBeats;
            const auto error = wrapPositive (rig.track.getPlayPosition() - window.start - phase * window.length + window.length / 2.0,
                                             window.length) - window.length / 2.0;
            worst = std::max (worst, std::abs (error));
        }

        EXPECT_LT (worst, 1.0) << c.name << ": samples from the host's phase, at worst";
    }
}

// The lock's pull on a head a few millionths of a sample ahead of the host, spread over a block of
// 4,096 samples, is a hundred-billionth of a sample per sample: next to the end of a loop of two
// million samples, less than half the step between two positions a double can hold there, so the
// head moves on whole samples and lands on the window's start at the wrap. There the pull takes it
// a hair below the start, which must be the start again, not the window's end.
TEST (LoopPlaybackSync, AHeadPulledBelowTheStartAtTheWrapPlaysOnFromTheStart)
{
    constexpr int kLength = 1 << 21;
    constexpr int kLongBlock = 4096;

    LoopTrackRig rig (kRate, kLongBlock);
    setUpSynced (rig);
    rig.track.installBuffer (rampLoop (kLength));

    const auto phase = [&rig] { return wrapPositive (rig.context.hostPositionBeats * kSamplesPerBeat, kLength); };
    rig.context.hostPositionBeats = (kLength - 3.5 * kLongBlock) / kSamplesPerBeat;
    rig.runBlock (kLongBlock);
    ASSERT_NEAR (rig.track.getPlayPosition(), phase(), 1.0e-6) << "the lock's first block puts the head on the phase";

    rig.context.hostPositionBeats -= 3.0e-6 / kSamplesPerBeat;

    for (int block = 0; block < 6; ++block)
    {
        rig.runBlock (kLongBlock);
        ASSERT_NEAR (wrapPositive (rig.track.getPlayPosition() - phase() + kLength / 2.0, kLength) - kLength / 2.0, 0.0, 1.0e-3)
            << "after block " << block;
    }
}

// A tone with a whole number of periods in a bar, starting at its crest: a loop of one bar of it
// (cut to whole samples) repeats without a seam, and its seam crossfade, which reads the window's
// start backwards, meets the same wave.
struct BarTone
{
    double rate, bpm;

    double barSamples() const { return 240.0 / bpm * rate; }
    double hz() const { return std::round (220.0 * barSamples() / rate) * rate / barSamples(); }
    double at (double n) const { return 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * hz() * n / rate); }

    juce::AudioBuffer<float> loop() const
    {
        juce::AudioBuffer<float> audio (2, (int) barSamples());

        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < audio.getNumSamples(); ++k)
                audio.setSample (channel, k, (float) at (k));

        return audio;
    }
};

// A track locked to a playing host at the tone's tempo, sync mode 4 bars, playing the tone's bar.
void playSyncedTone (LoopTrackRig& rig, const BarTone& tone)
{
    setUpExactReads (rig.track);
    rig.track.syncOn = true;
    rig.track.transportRunning = true;
    rig.track.bpm = tone.bpm;
    rig.context.hostPlaying = true;
    rig.context.syncMode = 4;
    rig.track.installBuffer (tone.loop());
}

// The amplitude and phase of a tone of angular frequency w (radians per sample) in samples
// [from, to) of a signal: the least-squares fit of a cos (w n) + b sin (w n).
struct ToneFit
{
    double a = 0.0, b = 0.0;

    ToneFit (const std::vector<float>& signal, double w, size_t from, size_t to)
    {
        auto cc = 0.0, ss = 0.0, cs = 0.0, yc = 0.0, ys = 0.0;

        for (auto n = from; n < to; ++n)
        {
            const auto cosine = std::cos (w * (double) n), sine = std::sin (w * (double) n);
            cc += cosine * cosine, ss += sine * sine, cs += cosine * sine;
            yc += signal[n] * cosine, ys += signal[n] * sine;
        }

        const auto determinant = cc * ss - cs * cs;
        a = (yc * ss - ys * cs) / determinant;
        b = (ys * cc - yc * cs) / determinant;
    }

    double level() const { return std::hypot (a, b); }

    // How far this fit's phase lies from another's, in samples of the tone.
    double samplesFrom (const ToneFit& other, double w) const
    {
        return std::abs (std::remainder (std::atan2 (b, a) - std::atan2 (other.b, other.a), 2.0 * juce::MathConstants<double>::pi)) / w;
    }
};

// What a synced loop of a steady tone plays while the host plays steadily is that tone, in step
// with the host: no stretch of it may fall quiet, or leave the host's phase by a sample. Measured
// window by window against the tone the track plays once it has settled, fitted over a bar: the
// voice chain's gain and phase at its frequency.
TEST (LoopPlaybackSync, ASteadyHostKeepsASyncedToneWholeAndInPhase)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
    };

    const Case cases[] = {
        { "120 BPM at 44.1 kHz: a bar of whole samples", 44100.0, 120.0 },
        { "120 BPM at 48 kHz", 48000.0, 120.0 },
        { "97.3 BPM at 48 kHz: a bar of 118,396.711 samples", 48000.0, 97.3 },
        { "97.3 BPM at 44.1 kHz", 44100.0, 97.3 },
    };

    constexpr size_t kWindow = 256;
    constexpr int kBars = 100;

    for (const auto& c : cases)
    {
        const BarTone tone { c.rate, c.bpm };
        LoopTrackRig rig (c.rate, kBlock);
        playSyncedTone (rig, tone);

        const auto played = rig.run ((int) (kBars * tone.barSamples()));
        const auto w = 2.0 * juce::MathConstants<double>::pi * tone.hz() / c.rate;
        const auto bar = (size_t) tone.barSamples();
        const ToneFit settled (played, w, bar, 2 * bar);
        auto quietWindows = 0, windowsOffPhase = 0;
        auto quietest = settled.level(), furthest = 0.0;

        for (auto from = bar; from + kWindow <= played.size(); from += kWindow)
        {
            const ToneFit heard (played, w, from, from + kWindow);
            quietWindows += heard.level() < 0.9 * settled.level() ? 1 : 0;
            quietest = std::min (quietest, heard.level());

            // The seam crossfade before each wrap, on the host's bar line, weighs in the window's
            // start read backwards: there the level swells and the phase is the crossfade's.
            const auto toNextBar = tone.barSamples() - wrapPositive ((double) from, tone.barSamples());
            if (toNextBar < (double) (kWindow + LoopTrack::kSeamFadeSamples))
                continue;

            windowsOffPhase += heard.samplesFrom (settled, w) > 1.0 ? 1 : 0;
            furthest = std::max (furthest, heard.samplesFrom (settled, w));
        }

        EXPECT_EQ (quietWindows, 0) << c.name << ": the quietest window at " << quietest / settled.level() << " of the level";
        EXPECT_EQ (windowsOffPhase, 0) << c.name << ": at worst " << furthest << " samples off the phase";
    }
}

TEST (LoopPlaybackSync, StoppedHostFadesOutInOneBlockAndRestartsInPhase)
{
    struct Case
    {
        const char* name;
        double restartBeats; // < 0: where the host stopped
    };

    const Case cases[] = {
        { "host resumes where it stopped", -1.0 },
        { "host relocated to beat 10", 10.0 },
    };

    const auto loop = rampLoop (kFourBeats);
    const ReadModel reads { loop, 0.0, kFourBeats };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        setUpSynced (rig);
        rig.run (20 * kBlock);

        // The reference chain hears what the track read so far: the lock's first block jumps the
        // fresh head at 0 to the phase position, 0 as well.
        ReferenceVoiceChain chain (kRate);
        feed (chain, reads.along (pathOf ({}, { { 0, kFourBeats - 1 } }, 20 * kBlock), { { 0, 0.0, 1.0, fadeLength (kShortestFade) } }));

        const auto headAtStop = rig.track.getPlayPosition();
        stopHost (rig);
        const auto fading = rig.run (kBlock);

        // The stop fade is the block played on from the head, through the voice chain, under a
        // falling gain.
        const auto played = feed (chain, reads.along (pathOf ({ { (int) headAtStop, (int) headAtStop + kBlock - 1 } }, {}, kBlock)));

        for (size_t i = 0; i < fading.size(); ++i)
        {
            const auto gain = 1.0 - (double) i / kBlock;
            ASSERT_NEAR (fading[i], gain * played[i], 1.0e-6) << c.name << ", stop fade sample " << i;
        }

        const auto headWhileStopped = rig.track.getPlayPosition();
        const auto silent = rig.run (8 * kBlock);
        EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float x) { return x == 0.0f; })) << c.name;
        EXPECT_EQ (rig.track.getPlayPosition(), headWhileStopped) << c.name << ": the head waits while the host stands";

        if (c.restartBeats >= 0.0)
            rig.context.hostPositionBeats = c.restartBeats;

        const auto phase = phasePosition (rig);
        startHost (rig);
        const auto resumed = rig.run (4 * kBlock);

        // The chain heard nothing since the stop fade; the restart jumps from the waiting head to
        // the phase position.
        const auto heads = pathOf ({}, { { (int) std::lround (phase), kFourBeats - 1 } }, resumed.size());
        const auto expected = feed (chain, reads.along (heads, { { 0, headWhileStopped, 1.0, fadeLength (kShortestFade) } }));

        for (auto n = kSettled; n < resumed.size(); ++n)
            ASSERT_NEAR (resumed[n], expected[n], 1.0e-6) << c.name << ", sample " << n << " after the restart";
    }
}

// The block in which the host stops is the track's sound fading out: it goes on from the last
// sample before the stop, and no sample of the fade steps further from the one before than the
// tone itself does (with the fall of the gain, a little further: at most the tone's level over
// the block's length). The stops fall at four places of the tone a block apart.
TEST (LoopPlaybackSync, AStopFadesTheTrackOutFromWhereItIsWithoutAStep)
{
    struct Case
    {
        const char* name;
        double rate, bpm;
        int blocksBeforeStop;
    };

    const Case cases[] = {
        { "120 BPM at 44.1 kHz", 44100.0, 120.0, 301 },
        { "97.3 BPM at 48 kHz", 48000.0, 97.3, 517 },
    };

    for (const auto& c : cases)
    {
        for (int later = 0; later < 4; ++later)
        {
            const BarTone tone { c.rate, c.bpm };
            LoopTrackRig rig (c.rate, kBlock);
            playSyncedTone (rig, tone);

            auto played = rig.run ((c.blocksBeforeStop + later) * kBlock);
            const auto stopAt = played.size();
            const auto level = *std::max_element (played.end() - 4 * kBlock, played.end());
            const auto ownStep = largestStep (played, stopAt - 4 * kBlock, stopAt);

            stopHost (rig);
            const auto fading = rig.run (kBlock);
            played.insert (played.end(), fading.begin(), fading.end());

            EXPECT_LE (largestStep (played, stopAt - kBlock, played.size()), ownStep + level / kBlock) << c.name << ", " << later << " blocks later";
            EXPECT_LT (std::abs (fading.back()), level / kBlock * 1.01f) << c.name << ": faded out by the block's end";

            const auto after = rig.run (kBlock);
            EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float x) { return x == 0.0f; })) << c.name;
        }
    }
}

//==============================================================================
namespace
{
constexpr int kQuarterBeat = 24000;
constexpr double kDividerToneHz = 240.0; // 200 samples a period: a quarter holds 120 of them

// A four-beat loop whose quarters each hold a whole number of periods of one tone, a quarter of a
// period further on in each quarter: every quarter repeats without a seam, and a read from the
// wrong quarter, or a jump of the head by anything but whole periods, breaks the wave.
juce::AudioBuffer<float> quarterPhasedLoop()
{
    juce::AudioBuffer<float> loop (2, kFourBeats);

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < kFourBeats; ++k)
            loop.setSample (channel, k, sineAt (k % kQuarterBeat + (k / kQuarterBeat) * 50, kDividerToneHz, kRate));

    return loop;
}

// The largest sample-to-sample step of the tone itself, played without a break.
float cleanDividerToneStep()
{
    std::vector<float> tone;
    for (juce::int64 n = 0; n < 400; ++n)
        tone.push_back (sineAt (n, kDividerToneHz, kRate));

    return largestStep (tone, 0, tone.size());
}

// The divider at 2 (quarters of the window), stretch, play mode and direction as given, on a
// track synced as setUpSynced has it, with the offset at 0.3 (no whole number of quarters).
TrackParameters dividerParameters (float stretch, int mode, bool reversed)
{
    TrackParameters p;
    p.syncPitch = false;
    p.pitchQuant = true;
    p.stretch = stretch;
    p.divider = 2;
    p.dividerSmooth = 0.0f;
    p.playMode = mode;
    p.reverse = reversed;
    p.playOffset = 0.3f;
    return p;
}

// Plays the quarter-phased loop for the given beats of a host playing from beat 0 with everything
// but the divider, then switches the divider on. Returns the start of the quarter it repeats.
double startSyncedDivider (LoopTrackRig& rig, const TrackParameters& p, double beats)
{
    setUpSynced (rig);
    rig.track.installBuffer (quarterPhasedLoop());

    auto withoutDivider = p;
    withoutDivider.divider = 0;
    rig.track.setParameters (withoutDivider);
    rig.run ((int) (beats * kSamplesPerBeat));

    rig.track.setParameters (p);
    return std::floor (rig.track.getPlayPosition() / kQuarterBeat) * kQuarterBeat;
}

// Where the lock puts the head of a forward "Normal" four-beat window anchored at 0 with the
// divider repeating the third quarter: the host's phase folded into that quarter.
double foldedPhasePosition (const LoopTrackRig& rig)
{
    return 2.0 * kQuarterBeat + wrapPositive (phasePosition (rig), kQuarterBeat);
}

double driftInQuarter (const LoopTrackRig& rig)
{
    return wrapPositive (foldedPhasePosition (rig) - rig.track.getPlayPosition() + kQuarterBeat / 2.0, kQuarterBeat) - kQuarterBeat / 2.0;
}
} // namespace

TEST (LoopPlaybackSyncDivider, RepeatsItsSegmentInStepWithAPlayingHostWithoutAClick)
{
    struct Case
    {
        const char* name;
        float stretch;
        int mode;
        bool reversed;
        double switchBeats;
    };

    // The divider's head circles its segment at the track's pitch alone, in every play mode. Each
    // row switches the divider on with the head in the second or third quarter: the first and the
    // last meet the window's seam, whose crossfade reads the window's start backwards and bends
    // the tone there whether the track is synced or not.
    const Case cases[] = {
        { "stretch 1", 1.0f, LoopTrack::normal, false, 2.2 },
        { "stretch 1.5", 1.5f, LoopTrack::normal, false, 1.0 },
        { "stretch 0.5", 0.5f, LoopTrack::normal, false, 2.2 },
        { "stretch 1.5 reversed", 1.5f, LoopTrack::normal, true, 1.0 },
        { "stretch 1 PingPong", 1.0f, LoopTrack::pingPong, false, 2.2 },
        { "stretch 1.5 Alt Drop", 1.5f, LoopTrack::alternateDrop, false, 1.0 },
        { "stretch 1 Alt Full", 1.0f, LoopTrack::alternateFull, false, 2.2 },
    };

    const auto clean = cleanDividerToneStep();

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        const auto segmentStart = startSyncedDivider (rig, dividerParameters (c.stretch, c.mode, c.reversed), c.switchBeats);
        ASSERT_GE (segmentStart, kQuarterBeat) << c.name;
        ASSERT_LE (segmentStart, 2.0 * kQuarterBeat) << c.name;

        // Past the switch: where the stretch grains' mix gives way to the divider's read, the output
        // steps, and its DC blocker takes a few thousand samples to forget it.
        rig.run ((int) kSamplesPerBeat);
        const auto headAtStart = rig.track.getPlayPosition();
        const auto played = rig.run (8 * (int) kSamplesPerBeat);
        const auto travelled = (c.reversed ? -1.0 : 1.0) * (double) played.size();

        // The output's DC blocker takes a little off the tone; a break in the wave steps by far more.
        EXPECT_LE (largestStep (played, 0, played.size()), clean * 1.001f) << c.name;
        EXPECT_NEAR (rig.track.getPlayPosition(), segmentStart + wrapPositive (headAtStart + travelled - segmentStart, kQuarterBeat), 1.0e-3)
            << c.name << ": the head goes on at the pitch inside its quarter";
    }
}

TEST (LoopPlaybackSyncDivider, DriftIsMeasuredInsideTheSegment)
{
    struct Case
    {
        const char* name;
        double hostShiftSamples;
        double driftSamples; // inside the segment
        bool jumps;
    };

    // A host a whole segment further on is in the same place of the repeated segment.
    const Case cases[] = {
        { "30 samples", 30.0, 30.0, false },
        { "a segment and 30 samples", kQuarterBeat + 30.0, 30.0, false },
        { "two segments less 30 samples", 2.0 * kQuarterBeat - 30.0, -30.0, false },
        { "a segment and 50 samples", kQuarterBeat + 50.0, 50.0, true },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        ASSERT_EQ (startSyncedDivider (rig, dividerParameters (1.0f, LoopTrack::normal, false), 2.2), 2.0 * kQuarterBeat) << c.name;
        rig.run (10 * kBlock);
        ASSERT_NEAR (driftInQuarter (rig), 0.0, 1.0e-6) << c.name << ": locked before the drift";

        rig.context.hostPositionBeats += c.hostShiftSamples / kSamplesPerBeat;
        ASSERT_NEAR (driftInQuarter (rig), c.driftSamples, 1.0e-6) << c.name;

        for (int block = 1; block <= 20; ++block)
        {
            rig.runBlock (kBlock);
            const auto expected = c.jumps ? 0.0 : c.driftSamples * std::pow (1.0 - LoopTrack::kSyncCorrectionPerBlock, block);
            ASSERT_NEAR (driftInQuarter (rig), expected, 1.0e-6) << c.name << ", after block " << block;
            ASSERT_GE (rig.track.getPlayPosition(), 2.0 * kQuarterBeat) << c.name << ", after block " << block;
            ASSERT_LT (rig.track.getPlayPosition(), 3.0 * kQuarterBeat) << c.name << ", after block " << block;
        }
    }
}
