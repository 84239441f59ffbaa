#include "tests/host/PluginHost.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <set>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr double kTwoPi = 6.283185307179586;

constexpr double kToneHz = 2000.0;
constexpr float kToneLevel = 0.3f;

// About one second: 93 blocks hold 1984 whole periods of the tone, so the loop joins without a
// step and a stretch of playback one pass later lines up with the first, sample for sample.
constexpr int kTakeBlocks = 93;

// Long enough for the 50 ms parameter smoothing and the 10 ms crossfades to finish many times
// over: about 0.2 s.
constexpr int kSettleBlocks = 20;

// How much of the track a check listens to: about 0.2 s, 400 periods of the tone.
constexpr int kListenBlocks = 20;

// A track that sounds carries far more than this; a silent one carries nothing.
constexpr float kSoundingRms = 0.01f;

struct Setting
{
    const char* id;
    float normalised;
};

float intNormalised (int index, int maximum) { return (float) index / (float) maximum; }

float linearNormalised (float value, float minimum, float maximum) { return (value - minimum) / (maximum - minimum); }

// Distortion types, in the order the choice lists them: Off, Crunch, Fold, Bitcrush.
constexpr int kDistortionTypes = 4;
constexpr int kFold = 2;
constexpr int kBitcrush = 3;

float rms (const std::vector<float>& signal)
{
    auto sum = 0.0;
    for (const auto sample : signal)
        sum += (double) sample * (double) sample;
    return signal.empty() ? 0.0f : (float) std::sqrt (sum / (double) signal.size());
}

float largestMagnitude (const std::vector<float>& signal)
{
    auto peak = 0.0f;
    for (const auto sample : signal)
        peak = std::max (peak, std::abs (sample));
    return peak;
}

bool allFinite (const std::vector<float>& signal)
{
    return std::all_of (signal.begin(), signal.end(), [] (float sample) { return std::isfinite (sample); });
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    auto worst = 0.0f;
    for (size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));
    return worst;
}

// Upward zero crossings per second.
double zeroCrossingRate (const std::vector<float>& signal)
{
    auto crossings = 0;
    for (size_t i = 1; i < signal.size(); ++i)
        if (signal[i - 1] < 0.0f && signal[i] >= 0.0f)
            ++crossings;
    return (double) crossings * kSampleRate / (double) signal.size();
}

// The track bus at the default centre pan carries cos (pi / 4) of the track.
constexpr float kCentreGain = 0.70710678f;

// A take of four quarters that each hold their own tone, so that what the track plays tells where
// in its loop it reads. 96 blocks make quarters of 12,288 samples; each tone fits whole periods
// into a quarter, so the quarters join without a step and the loop without a seam.
constexpr int kQuarterTakeBlocks = 96;
constexpr int kQuarterSamples = kQuarterTakeBlocks * kBlockSize / 4;
constexpr double kQuarterHz[] = { 500.0, 750.0, 1000.0, 1500.0 };

float quarterTone (juce::int64 n)
{
    const auto quarter = (size_t) ((n / kQuarterSamples) % 4);
    return kToneLevel * (float) std::sin (kTwoPi * kQuarterHz[quarter] * (double) n / kSampleRate);
}

// Stretches that hold whole periods of every quarter's tone: 24 of 500 Hz ... 72 of 1500 Hz, and
// twice as many.
constexpr size_t kShortToneWindow = 2304;
constexpr size_t kToneWindow = 4608;

float amplitudeAt (const std::vector<float>& signal, size_t from, size_t count, double hz)
{
    return ::amplitudeAt (signal, from, count, hz, kSampleRate);
}

// Which quarter's tone the track plays over a stretch of its bus: the loudest of the four, with
// its level and the level of the loudest other one, on the track's own scale.
struct QuarterHeard
{
    int quarter;
    float level, others;
};

QuarterHeard quarterHeard (const std::vector<float>& busSignal, size_t from, size_t count = kToneWindow)
{
    std::array<float, 4> levels {};
    for (size_t k = 0; k < 4; ++k)
        levels[k] = amplitudeAt (busSignal, from, count, kQuarterHz[k]) / kCentreGain;

    const auto loudest = std::max_element (levels.begin(), levels.end());
    auto others = 0.0f;
    for (auto level = levels.begin(); level != levels.end(); ++level)
        if (level != loudest)
            others = std::max (others, *level);

    return { (int) (loudest - levels.begin()), *loudest, others };
}

float rmsOver (const std::vector<float>& signal, size_t from, size_t count)
{
    return rms ({ signal.begin() + (std::ptrdiff_t) from, signal.begin() + (std::ptrdiff_t) (from + count) });
}

// What the track looks like against the steps of 1/4 that "Bitcrush" at amount 1 leaves: how
// many of them it uses, and how much of the time it rests on one. The 20 kHz low-pass of the
// open filter and the output DC blocker behind the crusher ring on its steps for a few samples,
// so only most samples of a crushed wave lie on a step, and only within kOnALevel.
struct Levels
{
    size_t count;
    float fractionOnALevel;
};

Levels levelsOf (const std::vector<float>& busSignal)
{
    constexpr float kStepsPerUnit = 4.0f;
    constexpr float kOnALevel = 0.015f;

    std::set<long> levels;
    size_t onALevel = 0;

    for (const auto sample : busSignal)
    {
        const auto value = sample / kCentreGain;
        const auto step = std::lround (value * kStepsPerUnit);
        levels.insert (step);

        if (std::abs (value - (float) step / kStepsPerUnit) < kOnALevel)
            ++onALevel;
    }

    return { levels.size(), busSignal.empty() ? 0.0f : (float) onALevel / (float) busSignal.size() };
}

// The plug-in loaded from its bundle with every bus on, holding a take of the tone on track 1
// that plays from the block after the take closes.
class HostVoiceChain : public ::testing::Test
{
protected:
    void SetUp() override { startWithTake(); }

    // Loads a fresh instance and records a take of `blocks` blocks of `signal`, which plays from
    // the block after the take: loop sample n is signal (n), heard at every clock that is n plus
    // a whole number of loop lengths. A table row calls it again to start clean.
    void startWithTake (int blocks = kTakeBlocks, std::function<float (juce::int64)> signal = tone)
    {
        juce::String error;
        host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
        ASSERT_NE (host, nullptr) << error;

        host->plugin().enableAllBuses();
        host->prepare (kSampleRate, kBlockSize);
        clock = 0;
        takeSignal = std::move (signal);

        set ("TRIG_1", 1.0f);
        run (blocks, true);
        set ("TRIG_1", 0.0f);
    }

    static float tone (juce::int64 n) { return kToneLevel * (float) std::sin (kTwoPi * kToneHz * (double) n / kSampleRate); }

    void set (const juce::String& id, float normalised) { host->setParameter (id, normalised); }

    void apply (const std::vector<Setting>& settings)
    {
        for (const auto& setting : settings)
            set (setting.id, setting.normalised);
    }

    // Runs numBlocks blocks, feeding the take's signal or silence, and returns the left side of
    // the "Track 1 Out" bus end to end.
    std::vector<float> run (int numBlocks, bool feedTake = false)
    {
        auto block = host->makeBuffer (kBlockSize);
        const auto trackChannel = host->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
        std::vector<float> heard;
        heard.reserve ((size_t) numBlocks * kBlockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();

            if (feedTake)
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < kBlockSize; ++i)
                        block.setSample (channel, i, takeSignal (clock + i));

            host->process (block);
            clock += kBlockSize;

            const auto* data = block.getReadPointer (trackChannel);
            heard.insert (heard.end(), data, data + kBlockSize);
        }

        return heard;
    }

    // The track over the same stretch of its loop before and after the settings change: the
    // second listen starts exactly one pass after the first.
    struct BeforeAndAfter
    {
        std::vector<float> before, after;
    };

    // Runs on until the loop is at its start again (its length is the take's).
    void runToLoopStart (int takeBlocks)
    {
        const auto blocksIntoLoop = (int) ((clock / kBlockSize) % takeBlocks);
        run ((takeBlocks - blocksIntoLoop) % takeBlocks);
    }

    BeforeAndAfter listenAcross (const std::vector<Setting>& settings, bool hostPaced = true)
    {
        BeforeAndAfter heard;
        run (kSettleBlocks);
        heard.before = run (kListenBlocks);
        apply (settings);
        // The blocks after a change come at a host's pace, not all at once: a line that an effect
        // turned up for the first time needs (its memory is committed by the plug-in's own thread
        // within a few milliseconds) is there before they are all run. A host rendering offline
        // runs them at once.
        run (1);
        if (hostPaced)
            PluginHost::pumpMessages (50);
        run (kTakeBlocks - kListenBlocks - 1);
        heard.after = run (kListenBlocks);
        return heard;
    }

    std::unique_ptr<PluginHost> host;
    juce::int64 clock = 0;
    std::function<float (juce::int64)> takeSignal;
};

using HostVoiceChainFilter = HostVoiceChain;
using HostVoiceChainDistortion = HostVoiceChain;
using HostVoiceChainStutter = HostVoiceChain;
using HostVoiceChainEffects = HostVoiceChain;
using HostVoiceChainStretch = HostVoiceChain;
using HostVoiceChainSlices = HostVoiceChain;
using HostVoiceChainDivider = HostVoiceChain;
} // namespace

//==============================================================================
TEST_F (HostVoiceChainFilter, FilterFarFromTheToneQuietensTheTrack)
{
    struct Case
    {
        const char* name;
        float filter;
        float largestGain; // of the track's level at FILT_1 0.5
    };

    // 0.5 leaves the track open. A second-order filter at Q 0.707 passes a tone far beyond its
    // cutoff at (cutoff / tone)^2 for a low-pass, (tone / cutoff)^2 for a high-pass: 0.0016 at
    // 80 Hz, 0.16 at 5 kHz.
    const Case cases[] = {
        { "FILT_1 0.1, low-pass at 20 x 1000^0.2 = 80 Hz", 0.1f, 0.005f },
        { "FILT_1 0.9, high-pass at 20 x 1000^0.8 = 5 kHz", 0.9f, 0.2f },
    };

    for (const auto& c : cases)
    {
        startWithTake();
        ASSERT_NE (host, nullptr);
        const auto heard = listenAcross ({ { "FILT_1", c.filter } });
        const auto open = rms (heard.before);

        ASSERT_GT (open, 0.1f) << c.name << ": the open track plays the tone";
        EXPECT_TRUE (allFinite (heard.after)) << c.name;
        EXPECT_LT (rms (heard.after), c.largestGain * open) << c.name;
        EXPECT_GT (rms (heard.after), 0.0f) << c.name << ": filtered, not cut off";
    }
}

//==============================================================================
TEST_F (HostVoiceChainDistortion, FoldReshapesTheWaveWithinBounds)
{
    ASSERT_NE (host, nullptr);
    const auto heard = listenAcross ({ { "DIST_TYPE_1", intNormalised (kFold, kDistortionTypes - 1) }, { "DIST_AMOUNT_1", 1.0f } });

    ASSERT_GT (rms (heard.before), 0.1f);
    ASSERT_TRUE (allFinite (heard.after));
    EXPECT_GT (largestDifference (heard.after, heard.before), 0.1f) << "the folded wave differs from the clean one";
    EXPECT_LE (largestMagnitude (heard.after), 4.0f);
    EXPECT_GT (rms (heard.after), kSoundingRms);
}

TEST_F (HostVoiceChainDistortion, BitcrushLeavesAHandfulOfLevels)
{
    ASSERT_NE (host, nullptr);
    const auto heard = listenAcross ({ { "DIST_TYPE_1", intNormalised (kBitcrush, kDistortionTypes - 1) }, { "DIST_AMOUNT_1", 1.0f } });

    ASSERT_TRUE (allFinite (heard.after));
    ASSERT_GT (rms (heard.after), kSoundingRms) << "the crushed track still sounds";

    const auto crushed = levelsOf (heard.after);
    const auto clean = levelsOf (heard.before);

    EXPECT_LE (crushed.count, 5u) << "quarter steps a wave of 0.3 can reach";
    EXPECT_GT (crushed.fractionOnALevel, 0.4f);
    EXPECT_LT (clean.fractionOnALevel, 0.2f) << "the clean tone passes the levels without resting on them";
}

//==============================================================================
TEST_F (HostVoiceChainStutter, TrackKeepsSoundingAsRateAndSizeChange)
{
    ASSERT_NE (host, nullptr);

    // At STUTTER_RATE_1 0 a grain starts every 0.5 s and sounds for STUTTER_SIZE_1 (0.1 s at
    // first): a listen must span a whole spawn period to hear one. 50 blocks are 0.53 s.
    constexpr int kStutterListenBlocks = 50;

    struct Step
    {
        const char* name;
        std::vector<Setting> settings;
    };

    const Step steps[] = {
        { "STUTTER_1 on", { { "STUTTER_1", 1.0f } } },
        { "STUTTER_RATE_1 0", { { "STUTTER_RATE_1", 0.0f } } },
        { "STUTTER_RATE_1 1", { { "STUTTER_RATE_1", 1.0f } } },
        { "STUTTER_SIZE_1 0.01 s", { { "STUTTER_SIZE_1", linearNormalised (0.01f, 0.01f, 0.5f) } } },
        { "STUTTER_SIZE_1 0.5 s", { { "STUTTER_SIZE_1", linearNormalised (0.5f, 0.01f, 0.5f) } } },
        { "STUTTER_RATE_1 0.3, STUTTER_SIZE_1 0.2 s", { { "STUTTER_RATE_1", 0.3f }, { "STUTTER_SIZE_1", linearNormalised (0.2f, 0.01f, 0.5f) } } },
    };

    for (const auto& step : steps)
    {
        apply (step.settings);
        const auto during = run (kSettleBlocks);
        const auto heard = run (kStutterListenBlocks);

        EXPECT_TRUE (allFinite (during) && allFinite (heard)) << step.name;
        EXPECT_LE (largestMagnitude (during), 4.0f) << step.name << ": while it changes";
        EXPECT_GT (rms (heard), kSoundingRms) << step.name << ": the track is not silent";
    }
}

//==============================================================================
// A host rendering offline runs blocks far faster than real time: the Aura turned up is heard in
// the rendered pass as it is live, although the plug-in's own thread had no time to commit its
// line.
TEST_F (HostVoiceChainEffects, AnOfflineRenderHearsTheAuraItTurnsUp)
{
    ASSERT_NE (host, nullptr);
    host->plugin().setNonRealtime (true);
    host->prepare (kSampleRate, kBlockSize);
    ASSERT_TRUE (host->plugin().isNonRealtime());

    const auto heard = listenAcross ({ { "AURA_1", 1.0f } }, false);

    EXPECT_GT (rms (heard.before), kSoundingRms) << "the track plays";
    EXPECT_GT (largestDifference (heard.after, heard.before), 0.05f) << "the Aura is heard";
}

//==============================================================================
TEST_F (HostVoiceChainEffects, PlayAndStayFinite)
{
    struct Case
    {
        const char* name;
        Setting setting;
    };

    const Case cases[] = {
        { "FLUX_1 1", { "FLUX_1", 1.0f } },
        { "AURA_1 1", { "AURA_1", 1.0f } },
    };

    for (const auto& c : cases)
    {
        startWithTake();
        ASSERT_NE (host, nullptr);
        const auto heard = listenAcross ({ c.setting });

        EXPECT_TRUE (allFinite (heard.after)) << c.name;
        EXPECT_LE (largestMagnitude (heard.after), 4.0f) << c.name;
        EXPECT_GT (rms (heard.after), kSoundingRms) << c.name << ": the track plays";
        EXPECT_GT (largestDifference (heard.after, heard.before), 0.05f) << c.name << ": the track changes";
    }
}

//==============================================================================
TEST_F (HostVoiceChainStretch, HalfSpeedKeepsThePitch)
{
    ASSERT_NE (host, nullptr);
    set ("STRETCH_1", linearNormalised (0.5f, 0.25f, 4.0f));
    run (kSettleBlocks);
    const auto heard = run (kListenBlocks);

    ASSERT_TRUE (allFinite (heard));
    ASSERT_GT (rms (heard), kSoundingRms);
    EXPECT_NEAR (zeroCrossingRate (heard), kToneHz, 0.1 * kToneHz);
}

//==============================================================================
// SLICE_DIV_1 2 cuts the loop into four slices that the default pattern plays in order, one per
// step; SLICE_DECAY_1 0.5 opens every step for its first half only.
TEST_F (HostVoiceChainSlices, DecayOpensEachSliceForTheFirstHalfOfItsStep)
{
    startWithTake (kQuarterTakeBlocks, quarterTone);
    ASSERT_NE (host, nullptr);
    set ("SLICE_DIV_1", intNormalised (2, 7));
    set ("SLICE_DECAY_1", linearNormalised (0.5f, 0.01f, 1.0f));
    run (kSettleBlocks);
    runToLoopStart (kQuarterTakeBlocks);
    const auto heard = run (kQuarterTakeBlocks);

    for (int step = 0; step < 4; ++step)
    {
        const auto stepStart = (size_t) (step * kQuarterSamples);

        // Open from 2 % into the step, closing from 48 %: listen within.
        const auto open = quarterHeard (heard, stepStart + kQuarterSamples / 16);
        EXPECT_EQ (open.quarter, step) << "step " << step << " plays its own quarter";
        EXPECT_NEAR (open.level, kToneLevel, 0.1f * kToneLevel) << "step " << step;
        EXPECT_LT (open.others, 0.02f * kToneLevel) << "step " << step;

        EXPECT_LT (rmsOver (heard, stepStart + kQuarterSamples * 52 / 100, kQuarterSamples * 46 / 100), 1.0e-3f) << "step " << step << " is closed in its second half";
    }
}

// SLICE_SHIFT_1 0.25 moves every slice's read back by a quarter of a slice: each step starts
// with the last quarter of the slice before it (the first step with the end of the last slice),
// then plays its own slice's start.
TEST_F (HostVoiceChainSlices, ShiftStartsEachStepInTheSliceBefore)
{
    startWithTake (kQuarterTakeBlocks, quarterTone);
    ASSERT_NE (host, nullptr);
    set ("SLICE_DIV_1", intNormalised (2, 7));
    set ("SLICE_SHIFT_1", linearNormalised (0.25f, -0.5f, 0.5f));
    run (kSettleBlocks);
    runToLoopStart (kQuarterTakeBlocks);
    const auto heard = run (kQuarterTakeBlocks);

    for (int step = 0; step < 4; ++step)
    {
        const auto stepStart = (size_t) (step * kQuarterSamples);
        const auto early = quarterHeard (heard, stepStart + kQuarterSamples / 48, kShortToneWindow);
        const auto late = quarterHeard (heard, stepStart + kQuarterSamples * 4 / 10);

        EXPECT_EQ (early.quarter, (step + 3) % 4) << "step " << step << " starts in the slice before";
        EXPECT_LT (early.others, 0.05f * early.level) << "step " << step;
        EXPECT_EQ (late.quarter, step) << "step " << step << " goes on in its own slice";
        EXPECT_LT (late.others, 0.05f * late.level) << "step " << step;
    }
}

//==============================================================================
// DIVIDER_1 2 cuts the window in four and repeats the quarter in which the head stands when it is
// switched on; switched off (sync off), the track fades out and plays on from the loop's start.
TEST_F (HostVoiceChainDivider, RepeatsTheQuarterTheHeadIsInUntilSwitchedOff)
{
    startWithTake (kQuarterTakeBlocks, quarterTone);
    ASSERT_NE (host, nullptr);
    runToLoopStart (kQuarterTakeBlocks);
    run (kQuarterTakeBlocks * 5 / 8); // halfway through the third quarter

    set ("DIVIDER_1", intNormalised (2, 6));
    const auto heard = run (2 * kQuarterTakeBlocks);

    // The segment's repeats begin at every quarter of the loop's time: the first half a quarter in.
    // DIVIDER_SMOOTH_1 1 fades each repeat in and out over 50 ms (2,400 samples): listen between.
    for (size_t repeat = kQuarterSamples / 2; repeat + kQuarterSamples <= heard.size(); repeat += kQuarterSamples)
    {
        const auto middle = quarterHeard (heard, repeat + kQuarterSamples / 4);
        EXPECT_EQ (middle.quarter, 2) << "the repeat from " << repeat;
        EXPECT_NEAR (middle.level, kToneLevel, 0.1f * kToneLevel) << "the repeat from " << repeat;
        EXPECT_LT (middle.others, 0.02f * kToneLevel) << "the repeat from " << repeat;
    }

    auto largestChange = 0.0f;
    for (size_t i = kQuarterSamples / 2; i + kQuarterSamples < heard.size(); ++i)
        largestChange = std::max (largestChange, std::abs (heard[i + kQuarterSamples] - heard[i]));
    EXPECT_LT (largestChange, 1.0e-3f) << "every repeat is the same, sample for sample";

    set ("DIVIDER_1", 0.0f);
    const auto after = run (kQuarterTakeBlocks / 4);
    const auto restarted = quarterHeard (after, 1024);
    EXPECT_EQ (restarted.quarter, 0) << "after a 10 ms fade the loop plays from its start";
    EXPECT_NEAR (restarted.level, kToneLevel, 0.1f * kToneLevel);
}
