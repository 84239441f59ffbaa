#include "engine/DcBlocker.h"
#include "engine/SliceStep.h"
#include "engine/TrackVoiceChain.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <limits>
#include <vector>

namespace
{
SliceState equalSlices (std::initializer_list<int> pattern)
{
    SliceState state;
    int step = 0;
    for (const auto entry : pattern)
        state.slicePattern[(size_t) step++] = entry;
    return state;
}

// The chain (before its DC blocker) over a signal in blocks of 512, the same on both channels;
// each block begins with a call to beginBlock.
std::vector<float> throughChain (TrackVoiceChain& chain, const std::function<float (int)>& input, int samples,
                                 const std::function<void()>& beginBlock)
{
    std::vector<float> output ((size_t) samples);
    std::array<float, 512> left {}, right {};

    for (int start = 0; start < samples; start += 512)
    {
        const auto length = std::min (512, samples - start);

        for (int i = 0; i < length; ++i)
            left[(size_t) i] = right[(size_t) i] = input (start + i);

        beginBlock();
        chain.process (left.data(), right.data(), 0, length, {});
        EXPECT_EQ (left, right);
        std::copy (left.begin(), left.begin() + length, output.begin() + start);
    }

    return output;
}

// RMS of a sine of the given frequency after it has passed the chain set to `filter`.
float rmsThroughChain (float filter, float frequency, double rate = 48000.0)
{
    TrackVoiceChain chain;
    chain.prepare (rate, 512);
    chain.snapToTargets (filter, 0.0f, TrackVoiceChain::off);

    const auto samples = 48000;
    const auto output = throughChain (chain, [=] (int n) { return sineAt (n, frequency, rate, 1.0f); }, samples,
                                      [&] { chain.beginBlock (filter, 0.0f, TrackVoiceChain::off, 0.0f); });
    auto sum = 0.0;

    for (int n = samples / 2 + 1; n < samples; ++n)
        sum += (double) output[(size_t) n] * output[(size_t) n];

    return (float) std::sqrt (sum / (samples / 2));
}

// Where each burst of a train of separated bursts begins, from sample `from` on: the first sample
// above threshold after at least `gap` samples at or below it.
std::vector<size_t> burstOnsets (const std::vector<float>& signal, size_t from, float threshold, size_t gap)
{
    std::vector<size_t> onsets;
    auto quietSince = from;

    for (auto i = from; i < signal.size(); ++i)
    {
        if (std::abs (signal[i]) <= threshold)
            continue;

        if (i - quietSince >= gap)
            onsets.push_back (i);

        quietSince = i + 1;
    }

    return onsets;
}
} // namespace

TEST (SliceStep, FourSlicesPlayedBackwardsReadTheQuartersInReverseOrderAtNormalPace)
{
    const auto state = equalSlices ({ 3, 2, 1, 0 });

    struct Case
    {
        double f, expectedRead;
        int step;
    };

    for (const auto& c : { Case { 0.0, 0.75, 0 }, Case { 0.1, 0.85, 0 }, Case { 0.3, 0.55, 1 }, Case { 0.6, 0.35, 2 }, Case { 0.99, 0.24, 3 } })
    {
        const auto step = computeSliceStep (state, 2, c.f, 1.0f, 0.0f);
        EXPECT_TRUE (step.active);
        EXPECT_EQ (step.step, c.step) << "f " << c.f;
        EXPECT_NEAR (step.readFraction, c.expectedRead, 1.0e-9) << "f " << c.f;
    }
}

TEST (SliceStep, MutedStepsDecayStutterAndOutOfRangeEntries)
{
    auto state = equalSlices ({ -1, 1, 2, 3 });
    state.decay[1] = 0.5f;
    state.stutter[2] = 1.0f;
    state.slicePattern[3] = 63; // beyond four slices: wraps to slice 3

    const auto muted = computeSliceStep (state, 2, 0.1, 1.0f, 0.0f);
    EXPECT_EQ (muted.step, 0) << "the step still shows";
    EXPECT_EQ (muted.gain, 0.0f);

    // Decay 0.5: open for half the step, closing over the last 2 % before that.
    EXPECT_FLOAT_EQ (computeSliceStep (state, 2, 0.25 + 0.25 * 0.3, 1.0f, 0.0f).gain, 1.0f);
    EXPECT_NEAR (computeSliceStep (state, 2, 0.25 + 0.25 * 0.49, 1.0f, 0.0f).gain, 0.5f, 1.0e-4f);
    EXPECT_EQ (computeSliceStep (state, 2, 0.25 + 0.25 * 0.6, 1.0f, 0.0f).gain, 0.0f);

    // Stutter 1 repeats the slice 16 times within the step.
    const auto a = computeSliceStep (state, 2, 0.5 + 0.25 * (0.5 / 16.0), 1.0f, 0.0f);
    const auto b = computeSliceStep (state, 2, 0.5 + 0.25 * (1.5 / 16.0), 1.0f, 0.0f);
    EXPECT_NEAR (a.readFraction, b.readFraction, 1.0e-9);

    const auto wrapped = computeSliceStep (state, 2, 0.8, 1.0f, 0.0f);
    EXPECT_GE (wrapped.readFraction, 0.75);
    EXPECT_LT (wrapped.readFraction, 1.0);
}

TEST (SliceStep, ReadsNeverLeaveTheWindow)
{
    SliceState state;
    state.transientCount = 3;
    state.transients[0] = 0.3f; // a first marker above 0
    state.transients[1] = 0.5f;
    state.transients[2] = 0.8f;
    state.slicePattern[0] = -7;
    state.slicePattern[1] = 100;

    for (const auto sliceDiv : { 1, 3, 6, 7 })
    {
        for (double f = 0.0; f < 1.0; f += 0.0137)
        {
            const auto step = computeSliceStep (state, sliceDiv, f, 1.0f, 0.5f);
            ASSERT_GE (step.phase, 0.0) << "division " << sliceDiv << ", f " << f;
            ASSERT_LE (step.phase, 1.0) << "division " << sliceDiv << ", f " << f;
            ASSERT_GE (step.readFraction, 0.0) << "division " << sliceDiv << ", f " << f;
            ASSERT_LT (step.readFraction, 1.0) << "division " << sliceDiv << ", f " << f;
        }
    }
}

TEST (TrackVoiceChain, FilterPositionChoosesLowPassOrHighPass)
{
    // 0.5 is open; 0.25 a low-pass and 0.75 a high-pass near 632 Hz.
    EXPECT_NEAR (rmsThroughChain (0.5f, 5000.0f), 0.7071f, 0.01f);
    EXPECT_NEAR (rmsThroughChain (0.5f, 100.0f), 0.7071f, 0.02f);
    EXPECT_LT (rmsThroughChain (0.25f, 5000.0f), 0.05f);
    EXPECT_GT (rmsThroughChain (0.25f, 100.0f), 0.6f);
    EXPECT_LT (rmsThroughChain (0.75f, 100.0f), 0.05f);
    EXPECT_GT (rmsThroughChain (0.75f, 5000.0f), 0.6f);
}

TEST (TrackVoiceChain, StaysFiniteWithTheFilterAtItsExtremesAtEveryRate)
{
    for (const auto rate : { 22050.0, 32000.0, 44100.0, 96000.0, 192000.0 })
        for (const auto filter : { 0.0f, 1.0f })
            EXPECT_TRUE (std::isfinite (rmsThroughChain (filter, 1000.0f, rate))) << rate << " Hz, filter " << filter;
}

TEST (TrackVoiceChain, BitcrushAtFullAmountQuantisesToQuarters)
{
    TrackVoiceChain chain;
    chain.prepare (48000.0, 512);
    chain.beginBlock (0.5f, 0.0f, TrackVoiceChain::bitcrush, 1.0f);
    chain.snapToTargets (0.5f, 0.0f, TrackVoiceChain::bitcrush);

    // A slow sine of 0.9 passes every quarter from -1 to 1. The open filter pair after the
    // crusher rings for a few samples on each step, so the output is held to its quarter only
    // where the input lies clear of the boundary between two quarters.
    constexpr float kClearOfBoundary = 0.4f; // in quarters from the nearest level
    auto worst = 0.0f;
    const auto input = [] (int n) { return 0.9f * std::sin (0.002f * (float) n); };
    const auto output = throughChain (chain, input, 48000, [&] { chain.beginBlock (0.5f, 0.0f, TrackVoiceChain::bitcrush, 1.0f); });

    for (int n = 0; n < 48000; ++n)
    {
        const auto x = input (n);
        const auto y = output[(size_t) n];

        const auto quarter = std::lround (4.0f * x);

        if (n > 100 && std::abs (4.0f * x - (float) quarter) < kClearOfBoundary)
        {
            worst = std::max (worst, std::abs (y - (float) quarter / 4.0f));
        }
    }

    EXPECT_LT (worst, 0.01f) << "every sample sits on the quarter nearest its input";
}

// With distortion every sample takes the chain's full way; without, the filters run a stretch
// at a time. The cleared filters go on as a fresh chain's would from a silent first sample.
TEST (TrackVoiceChain, ANonFiniteValueGivesSilenceAndTheNextSampleIsClean)
{
    for (const auto distType : { (int) TrackVoiceChain::crunch, (int) TrackVoiceChain::off })
    {
        TrackVoiceChain chain, fresh;
        std::array<std::array<float, 100>, 2> played {}, expected {};

        for (auto* c : { &chain, &fresh })
        {
            c->prepare (48000.0, 512);
            c->beginBlock (0.3f, 0.5f, distType, 0.7f);
        }

        for (auto* signal : { &played, &expected })
            for (auto& channel : *signal)
                channel.fill (0.5f);

        played[0][0] = std::numeric_limits<float>::quiet_NaN();
        expected[0][0] = 0.0f;
        chain.process (played[0].data(), played[1].data(), 0, 100, {});
        fresh.process (expected[0].data(), expected[1].data(), 0, 100, {});

        EXPECT_EQ (played[0][0], 0.0f) << "distortion type " << distType;
        EXPECT_GT (std::abs (played[0][99]), 0.1f) << "distortion type " << distType;
        EXPECT_EQ (played, expected) << "distortion type " << distType;
    }
}

// A sample that is not finite in a channel is silent there and clears the filters of both
// channels: the left channel's sample in the same frame is the one it would have been, the right
// channel's is filtered from the cleared state, and every later sample is that of a fresh chain
// fed silence up to there. The controls do not depend on the samples, so the fresh chain's are
// the same. Low-pass at rest, the mix moving into the high-pass (both filters running), and
// distortion's own way.
TEST (TrackVoiceChain, ANonFiniteSampleInEitherChannelClearsTheFiltersOfBoth)
{
    struct Case
    {
        const char* name;
        float filter;
        int distType;
        bool leftBad, rightBad;
    };

    const Case cases[] = {
        { "low-pass, left NaN", 0.3f, TrackVoiceChain::off, true, false },
        { "low-pass, right infinite", 0.3f, TrackVoiceChain::off, false, true },
        { "low-pass, both not finite", 0.3f, TrackVoiceChain::off, true, true },
        { "into the high-pass, left NaN", 0.8f, TrackVoiceChain::off, true, false },
        { "into the high-pass, right infinite", 0.8f, TrackVoiceChain::off, false, true },
        { "crunch, right infinite", 0.3f, TrackVoiceChain::crunch, false, true },
        { "crunch, left NaN", 0.3f, TrackVoiceChain::crunch, true, false },
    };

    constexpr int kLength = 400;
    constexpr int kBad = 150;
    constexpr double kRate = 48000.0;
    using Signal = std::array<std::array<float, kLength>, 2>;

    const auto run = [&] (const Case& c, Signal signal)
    {
        TrackVoiceChain chain;
        chain.prepare (kRate, kLength);
        chain.snapToTargets (c.filter, 0.5f, c.distType);
        chain.beginBlock (c.filter, 0.5f, c.distType, 0.7f);
        chain.process (signal[0].data(), signal[1].data(), 0, kLength, {});
        return signal;
    };

    for (const auto& c : cases)
    {
        Signal intact {};

        for (int i = 0; i < kLength; ++i)
        {
            intact[0][(size_t) i] = sineAt (i, 220.0, kRate, 0.8f);
            intact[1][(size_t) i] = sineAt (i, 330.0, kRate, 0.8f);
        }

        auto bad = intact, silenced = intact;
        bad[0][kBad] = c.leftBad ? std::numeric_limits<float>::quiet_NaN() : intact[0][kBad];
        bad[1][kBad] = c.rightBad ? std::numeric_limits<float>::infinity() : intact[1][kBad];

        for (auto& channel : silenced)
            std::fill_n (channel.begin(), kBad, 0.0f);

        silenced[0][kBad] = 0.0f;
        silenced[1][kBad] = c.rightBad ? 0.0f : intact[1][kBad];

        const auto played = run (c, bad);
        const auto expectedIntact = run (c, intact);
        const auto expectedFresh = run (c, silenced);

        for (int i = 0; i < kBad; ++i)
            for (size_t channel = 0; channel < 2; ++channel)
                ASSERT_EQ (played[channel][(size_t) i], expectedIntact[channel][(size_t) i]) << c.name << ", sample " << i;

        EXPECT_EQ (played[0][kBad], c.leftBad ? 0.0f : expectedIntact[0][kBad]) << c.name;
        EXPECT_EQ (played[1][kBad], c.rightBad ? 0.0f : expectedFresh[1][kBad]) << c.name;
        EXPECT_NE (expectedFresh[1][kBad + 1], expectedIntact[1][kBad + 1]) << c.name << ": the clearing must be heard";

        for (int i = kBad + 1; i < kLength; ++i)
            for (size_t channel = 0; channel < 2; ++channel)
                ASSERT_EQ (played[channel][(size_t) i], expectedFresh[channel][(size_t) i]) << c.name << ", sample " << i;
    }
}

// Past the output limit a sample stops at it, on either side and in either channel, and a sample
// too small to matter leaves as 0.
TEST (TrackVoiceChain, TheOutputStopsAtItsLimitAndTinySamplesLeaveAsZero)
{
    struct Case
    {
        const char* name;
        float amplitude;
        float expectedPeak;
    };

    const Case cases[] = {
        { "loud", 100.0f, TrackVoiceChain::kOutputLimit },
        { "tiny", 1.0e-12f, 0.0f },
    };

    constexpr int kLength = 512;
    constexpr double kRate = 48000.0;

    for (const auto& c : cases)
    {
        TrackVoiceChain chain;
        chain.prepare (kRate, kLength);
        chain.snapToTargets (0.5f, 0.0f, TrackVoiceChain::off);
        chain.beginBlock (0.5f, 0.0f, TrackVoiceChain::off, 0.0f);

        std::array<std::array<float, kLength>, 2> signal {};

        for (int i = 0; i < kLength; ++i)
        {
            signal[0][(size_t) i] = sineAt (i, 440.0, kRate, c.amplitude);
            signal[1][(size_t) i] = -signal[0][(size_t) i];
        }

        chain.process (signal[0].data(), signal[1].data(), 0, kLength, {});

        for (size_t channel = 0; channel < 2; ++channel)
        {
            const auto [lowest, highest] = std::minmax_element (signal[channel].begin(), signal[channel].end());
            EXPECT_EQ (*highest, c.expectedPeak) << c.name << ", channel " << channel;
            EXPECT_EQ (*lowest, -c.expectedPeak) << c.name << ", channel " << channel;
        }
    }
}

TEST (LoopTrackGrains, StretchSlowsTheHeadButKeepsThePitch)
{
    LoopTrackRig rig;
    juce::AudioBuffer<float> loop (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, sineAt (n, 480.0, 48000.0));

    rig.track.installBuffer (loop);
    rig.run (1);
    rig.track.pitchQuantActive = true;
    rig.track.stretch = 0.5f;
    rig.track.snapToTargets();

    const auto before = rig.track.getPlayPosition();
    const auto played = rig.run (24000);
    const auto travelled = rig.track.getPlayPosition() - before;

    EXPECT_NEAR (travelled, 12000.0, 50.0) << "the head moves at half speed";

    auto crossings = 0;
    for (size_t k = 12001; k < played.size(); ++k)
        crossings += (played[k - 1] < 0.0f) != (played[k] < 0.0f) ? 1 : 0;

    // 480 Hz over a quarter of a second: 120 cycles, 240 crossings; the grains keep the pitch.
    EXPECT_NEAR (crossings, 240, 24);
}

TEST (LoopTrackGrains, StutterFiresGrainsAtItsRate)
{
    struct Case
    {
        float rate; // STUTTER_RATE_
        double grainsPerSecond;
    };

    constexpr double rate = 48000.0;
    constexpr int seconds = 3;

    juce::AudioBuffer<float> loop (2, (int) rate);
    for (int n = 0; n < loop.getNumSamples(); ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, sineAt (n, 2000.0, rate));

    for (const auto& c : { Case { 0.0f, 2.0 }, Case { 0.25f, 14.0 }, Case { 0.5f, 26.0 }, Case { 1.0f, 50.0 } })
    {
        LoopTrackRig rig (rate);
        rig.track.installBuffer (loop);
        rig.run (1);

        // The shortest grains (100 samples), all from one point of the loop: a train of equal
        // bursts with silence between them, one burst per grain.
        TrackParameters p;
        p.pitchQuant = false;
        p.stutterOn = true;
        p.stutterRate = c.rate;
        p.stutterSize = 0.0f;
        rig.track.setParameters (p);

        const auto played = rig.run (seconds * (int) rate);

        // Past the plain read, which fades out over the first hundreds of samples.
        const auto onsets = burstOnsets (played, 1000, 0.05f, 400);
        const auto period = rate / c.grainsPerSecond;

        ASSERT_GE (onsets.size(), 4u) << c.grainsPerSecond << " grains a second";

        // A grain starts in the first sample at which the period has passed: intervals of the
        // whole samples on either side of it.
        auto worst = 0.0;
        for (size_t k = 1; k < onsets.size(); ++k)
            worst = std::max (worst, std::abs ((double) (onsets[k] - onsets[k - 1]) - period));

        EXPECT_LT (worst, 1.0) << c.grainsPerSecond << " grains a second: a grain every " << period << " samples";
    }
}

TEST (LoopTrackGrains, TheFirstStutterGrainStartsAtOnce)
{
    LoopTrackRig rig (44100.0);
    juce::AudioBuffer<float> loop (2, 44100);
    for (int n = 0; n < 44100; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, sineAt (n, 441.0, 44100.0));

    rig.track.installBuffer (loop);
    rig.run (1);

    TrackParameters p;
    p.pitchQuant = false;
    p.stutterOn = true;
    p.stutterRate = 0.0f; // two grains a second
    p.stutterSize = 0.1f;
    rig.track.setParameters (p);

    // Also at two grains a second: no silent gap of up to half a second after switching the
    // stutter on.
    const auto played = rig.run (4410);
    auto peak = 0.0f;
    for (const auto value : played)
        peak = std::max (peak, std::abs (value));

    EXPECT_GT (peak, 0.05f);
}

// Spread scatters stutter grains up to half a window before the stutter point; those before the
// window's start begin inside it, wrapped to its end. In PingPong a grain moving forwards below the
// start would otherwise play the loop outside the window: here the only sound there is.
TEST (LoopTrackGrains, ScatteredStutterGrainsStartInsideTheWindow)
{
    constexpr int length = 48000;
    juce::AudioBuffer<float> loop (2, length);
    for (int n = 0; n < length; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, n < 23000 ? sineAt (n, 1000.0, 48000.0) : 0.0f);

    LoopTrackRig rig;
    rig.track.installBuffer (loop);

    TrackParameters p;
    p.pitchQuant = false;
    p.loopStart = 0.5f; // the window is 24000..36000
    p.loopSize = 0.25f;
    p.playMode = LoopTrack::pingPong;
    rig.track.setParameters (p);
    rig.run (1);

    p.stutterOn = true;
    p.stutterRate = 1.0f;
    p.stutterSize = 0.2f;
    p.stutterSpread = 1.0f;
    rig.track.setParameters (p);

    auto peak = 0.0f;
    for (const auto value : rig.run (48000))
        peak = std::max (peak, std::abs (value));

    EXPECT_LT (peak, 1.0e-6f);
}

TEST (LoopTrackDivider, RepeatsTheSegmentTheHeadIsInAndFadesOutWhenSwitchedOff)
{
    // A 4-beat loop as a ramp; the divider at 2 cuts the window in four and repeats the quarter
    // in which the head stands when it is switched on.
    LoopTrackRig rig;
    juce::AudioBuffer<float> ramp (2, 96000);
    for (int n = 0; n < 96000; ++n)
        for (int channel = 0; channel < 2; ++channel)
            ramp.setSample (channel, n, (float) n / 96000.0f);

    rig.track.installBuffer (ramp);
    rig.run (1);
    rig.track.pitchQuantActive = true;
    rig.run (24000 * 2 + 1000); // into the third quarter

    TrackParameters p;
    p.pitchQuant = true;
    p.divider = 2;
    p.dividerSmooth = 0.0f;
    rig.track.setParameters (p);

    auto lowest = 1.0e9, highest = 0.0;
    for (int block = 0; block < 200; ++block)
    {
        rig.runBlock (512);
        const auto position = rig.track.getPlayPosition();
        lowest = std::min (lowest, position);
        highest = std::max (highest, position);
    }

    EXPECT_GE (lowest, 48000.0);
    EXPECT_LT (highest, 72000.0);

    // Off with sync off: a 10 ms fade, then the loop starts again from the window start.
    p.divider = 0;
    rig.track.setParameters (p);
    rig.run (480 + 10);
    EXPECT_LT (rig.track.getPlayPosition(), 1000.0);
}

TEST (LoopTrackSlices, AMutedStepIsSilentAndTheOthersPlay)
{
    LoopTrackRig rig;
    juce::AudioBuffer<float> loop (2, 48000);
    for (int n = 0; n < 48000; ++n)
        for (int channel = 0; channel < 2; ++channel)
            loop.setSample (channel, n, sineAt (n, 1000.0, 48000.0));

    rig.track.installBuffer (loop);
    rig.run (1);
    rig.track.pitchQuantActive = true;
    rig.track.sliceDiv = 2;
    rig.track.setPatternStep (0, -1);
    rig.run (48000 - 1); // back at the loop's start

    const auto played = rig.run (48000);
    const auto peakOf = [&played] (int from, int to)
    {
        auto peak = 0.0f;
        for (int k = from; k < to; ++k)
            peak = std::max (peak, std::abs (played[(size_t) k]));
        return peak;
    };

    EXPECT_LT (peakOf (100, 11900), 0.001f) << "step 0 is muted";
    EXPECT_GT (peakOf (12500, 23500), 0.3f) << "step 1 plays";
    EXPECT_EQ (rig.track.currentStep.load(), 3);
}

// A block run in one call takes its stretches at rest in one loop; the samples must be those of
// the same block run one sample at a time, where every sample steps the controls. At 44.1 kHz the
// filter's ramp ends between two of its 16-sample updates.
TEST (TrackVoiceChain, ABlockInOneCallGivesTheSamplesOfOneSampleAtATime)
{
    struct Case
    {
        const char* name;
        float filterFrom, filterTo, resonance;
        int distFrom, distTo;
        float lfoDepth;
        bool nanInput;
    };

    constexpr int kBlock = 512;
    constexpr int kBlocks = 12;

    const Case cases[] = {
        { "open filter at rest", 0.5f, 0.5f, 0.0f, TrackVoiceChain::off, TrackVoiceChain::off, 0.0f, false },
        { "low-pass ramping down with resonance", 0.5f, 0.2f, 0.6f, TrackVoiceChain::off, TrackVoiceChain::off, 0.0f, false },
        { "low-pass crossing into the high-pass", 0.3f, 0.8f, 0.3f, TrackVoiceChain::off, TrackVoiceChain::off, 0.0f, false },
        { "filter moved by an LFO", 0.4f, 0.4f, 0.5f, TrackVoiceChain::off, TrackVoiceChain::off, 0.3f, false },
        { "crunch crossfading into fold", 0.45f, 0.45f, 0.2f, TrackVoiceChain::crunch, TrackVoiceChain::fold, 0.0f, false },
        { "distortion switched off", 0.6f, 0.6f, 0.2f, TrackVoiceChain::bitcrush, TrackVoiceChain::off, 0.2f, false },
        { "a non-finite input", 0.3f, 0.3f, 0.9f, TrackVoiceChain::off, TrackVoiceChain::off, 0.0f, true },
        { "a non-finite input while the mix moves", 0.3f, 0.8f, 0.3f, TrackVoiceChain::off, TrackVoiceChain::off, 0.0f, true },
    };

    std::vector<float> lfo ((size_t) kBlock);
    for (int i = 0; i < kBlock; ++i)
        lfo[(size_t) i] = std::sin (0.05f * (float) i);

    for (const auto kRate : { 48000.0, 44100.0 })
    {
        for (const auto& c : cases)
        {
            TrackVoiceChain whole, sampleWise;
            TrackVoiceChain::FilterModulation modulation;
            juce::Random random (7);

            if (c.lfoDepth != 0.0f)
            {
                modulation.samples[0] = lfo.data();
                modulation.depths[0] = c.lfoDepth;
                modulation.count = 1;
            }

            for (auto* chain : { &whole, &sampleWise })
            {
                chain->prepare (kRate, kBlock);
                chain->snapToTargets (c.filterFrom, c.resonance, c.distFrom);
            }

            for (int block = 0; block < kBlocks; ++block)
            {
                const auto filter = block < 2 ? c.filterFrom : c.filterTo;
                const auto distType = block < 3 ? c.distFrom : c.distTo;
                std::array<std::array<float, kBlock>, 2> a {}, b {};

                for (int i = 0; i < kBlock; ++i)
                {
                    const auto n = block * kBlock + i;
                    a[0][(size_t) i] = sineAt (n, 220.0, kRate, 0.8f) + 0.1f * random.nextFloat();
                    a[1][(size_t) i] = sineAt (n, 330.0, kRate, 0.8f);
                }

                if (c.nanInput && block == 4)
                    a[0][100] = std::numeric_limits<float>::quiet_NaN();

                b = a;

                whole.beginBlock (filter, c.resonance, distType, 0.7f);
                sampleWise.beginBlock (filter, c.resonance, distType, 0.7f);
                whole.process (a[0].data(), a[1].data(), 0, kBlock, modulation);

                for (int i = 0; i < kBlock; ++i)
                    sampleWise.process (b[0].data(), b[1].data(), i, i + 1, modulation);

                ASSERT_EQ (a, b) << c.name << " at " << kRate << " Hz, block " << block;
            }
        }
    }
}

// A track's chain runs its output DC blockers in the same pass as the filters and the distortion;
// the samples must be those of the chain followed by a DC blocker on each channel.
TEST (TrackVoiceChain, TheDcBlockersInThePassGiveTheSamplesOfBlockersAfterTheChain)
{
    struct Case
    {
        const char* name;
        float filter;
        int distType;
    };

    const Case cases[] = {
        { "open filter", 0.5f, TrackVoiceChain::off },
        { "high-pass", 0.7f, TrackVoiceChain::off },
        { "crunch", 0.4f, TrackVoiceChain::crunch },
    };

    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;

    for (const auto& c : cases)
    {
        TrackVoiceChain inPass, before;
        std::array<DcBlocker, 2> after;

        for (auto* chain : { &inPass, &before })
        {
            chain->prepare (kRate, kBlock);
            chain->snapToTargets (c.filter, 0.3f, c.distType);
        }

        for (auto& blocker : after)
            blocker.prepare (kRate);

        for (int block = 0; block < 4; ++block)
        {
            std::array<std::array<float, kBlock>, 2> a {}, b {};

            for (int i = 0; i < kBlock; ++i)
            {
                const auto n = block * kBlock + i;
                a[0][(size_t) i] = 0.3f + sineAt (n, 220.0, kRate, 0.5f);
                a[1][(size_t) i] = -0.2f + sineAt (n, 50.0, kRate, 0.5f);
            }

            b = a;

            for (auto* chain : { &inPass, &before })
                chain->beginBlock (c.filter, 0.3f, c.distType, 0.6f);

            inPass.process (a[0].data(), a[1].data(), 0, kBlock, {}, TrackVoiceChain::DcBlocking::on);
            before.process (b[0].data(), b[1].data(), 0, kBlock, {});

            for (size_t channel = 0; channel < 2; ++channel)
                for (auto& sample : b[channel])
                    sample = after[channel].processSample (sample);

            ASSERT_EQ (a, b) << c.name << ", block " << block;
        }
    }
}

// The distortion's way runs both channels side by side: a channel's samples must be those it gives
// with the same signal on both channels, whatever the other channel plays. Each type, a crossfade
// from one type into another and one into no distortion, with an LFO on the filter.
TEST (TrackVoiceChain, UnderDistortionEachChannelIsUntouchedByTheOther)
{
    struct Case
    {
        const char* name;
        int distFrom, distTo;
    };

    const Case cases[] = {
        { "crunch", TrackVoiceChain::crunch, TrackVoiceChain::crunch },
        { "fold", TrackVoiceChain::fold, TrackVoiceChain::fold },
        { "bitcrush", TrackVoiceChain::bitcrush, TrackVoiceChain::bitcrush },
        { "crunch crossfading into bitcrush", TrackVoiceChain::crunch, TrackVoiceChain::bitcrush },
        { "fold crossfading into none", TrackVoiceChain::fold, TrackVoiceChain::off },
    };

    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    using Block = std::array<std::array<float, kBlock>, 2>;

    std::vector<float> lfo ((size_t) kBlock);
    for (int i = 0; i < kBlock; ++i)
        lfo[(size_t) i] = std::sin (0.03f * (float) i);

    TrackVoiceChain::FilterModulation modulation;
    modulation.samples[0] = lfo.data();
    modulation.depths[0] = 0.3f;
    modulation.count = 1;

    for (const auto& c : cases)
    {
        TrackVoiceChain mixed, leftOnly, rightOnly;

        for (auto* chain : { &mixed, &leftOnly, &rightOnly })
        {
            chain->prepare (kRate, kBlock);
            chain->snapToTargets (0.45f, 0.4f, c.distFrom);
        }

        for (int block = 0; block < 4; ++block)
        {
            Block both {}, left {}, right {};

            for (int i = 0; i < kBlock; ++i)
            {
                const auto n = block * kBlock + i;
                both[0][(size_t) i] = left[0][(size_t) i] = left[1][(size_t) i] = sineAt (n, 220.0, kRate, 0.9f);
                both[1][(size_t) i] = right[0][(size_t) i] = right[1][(size_t) i] = sineAt (n, 1330.0, kRate, 0.5f);
            }

            const auto distType = block < 1 ? c.distFrom : c.distTo;

            for (auto* chain : { &mixed, &leftOnly, &rightOnly })
                chain->beginBlock (0.45f, 0.4f, distType, 0.75f);

            mixed.process (both[0].data(), both[1].data(), 0, kBlock, modulation, TrackVoiceChain::DcBlocking::on);
            leftOnly.process (left[0].data(), left[1].data(), 0, kBlock, modulation, TrackVoiceChain::DcBlocking::on);
            rightOnly.process (right[0].data(), right[1].data(), 0, kBlock, modulation, TrackVoiceChain::DcBlocking::on);

            ASSERT_EQ (left[0], left[1]) << c.name << ", block " << block << ", the same signal on both channels";
            ASSERT_EQ (right[0], right[1]) << c.name << ", block " << block << ", the same signal on both channels";
            ASSERT_EQ (both[0], left[0]) << c.name << ", block " << block << ", left";
            ASSERT_EQ (both[1], right[0]) << c.name << ", block " << block << ", right";
        }
    }
}

// Distortion switched off fades out over its 10 ms crossfade: its first samples are still those of
// the distortion, far from a chain that never distorted, and once the crossfade is over the two agree.
TEST (TrackVoiceChain, DistortionSwitchedOffFadesOutOverItsCrossfade)
{
    constexpr int kBlock = 512;
    constexpr double kRate = 48000.0;
    using Block = std::array<std::array<float, kBlock>, 2>;

    for (const auto type : { TrackVoiceChain::crunch, TrackVoiceChain::fold, TrackVoiceChain::bitcrush })
    {
        TrackVoiceChain switchedOff, neverOn;
        switchedOff.prepare (kRate, kBlock);
        neverOn.prepare (kRate, kBlock);
        switchedOff.snapToTargets (0.5f, 0.0f, type);
        neverOn.snapToTargets (0.5f, 0.0f, TrackVoiceChain::off);

        for (int block = 0; block < 3; ++block)
        {
            Block a {}, b {};

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlock; ++i)
                    a[(size_t) channel][(size_t) i] = sineAt (block * kBlock + i, 220.0 * (channel + 1), kRate, 0.9f);

            b = a;
            switchedOff.beginBlock (0.5f, 0.0f, block < 1 ? type : TrackVoiceChain::off, 1.0f);
            neverOn.beginBlock (0.5f, 0.0f, TrackVoiceChain::off, 1.0f);
            switchedOff.process (a[0].data(), a[1].data(), 0, kBlock, {}, TrackVoiceChain::DcBlocking::on);
            neverOn.process (b[0].data(), b[1].data(), 0, kBlock, {}, TrackVoiceChain::DcBlocking::on);

            const auto largestDifference = [&] (int from, int to)
            {
                auto largest = 0.0f;

                for (size_t channel = 0; channel < 2; ++channel)
                    for (auto i = (size_t) from; i < (size_t) to; ++i)
                        largest = std::max (largest, std::abs (a[channel][i] - b[channel][i]));

                return largest;
            };

            if (block == 1)
                EXPECT_GT (largestDifference (16, 48), 0.1f) << type << ": the first millisecond still distorts";
            if (block == 2)
                EXPECT_LT (largestDifference (0, kBlock), 0.01f) << type << ": the crossfade is over";
        }
    }
}
