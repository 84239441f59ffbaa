#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    constexpr float kCentreGain = 0.70710678f; // the track bus at the default centre pan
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

    // Loads a fresh instance and records the take; a table row calls it again to start clean.
    void startWithTake()
    {
        juce::String error;
        host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
        ASSERT_NE (host, nullptr) << error;

        host->plugin().enableAllBuses();
        host->prepare (kSampleRate, kBlockSize);
        clock = 0;

        set ("TRIG_1", 1.0f);
        run (kTakeBlocks, true);
        set ("TRIG_1", 0.0f);
    }

    void set (const juce::String& id, float normalised) { host->setParameter (id, normalised); }

    void apply (const std::vector<Setting>& settings)
    {
        for (const auto& setting : settings)
            set (setting.id, setting.normalised);
    }

    // Runs numBlocks blocks, feeding the tone or silence, and returns the left side of the
    // "Track 1 Out" bus end to end.
    std::vector<float> run (int numBlocks, bool feedTone = false)
    {
        auto block = host->makeBuffer (kBlockSize);
        const auto trackChannel = host->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
        std::vector<float> heard;
        heard.reserve ((size_t) numBlocks * kBlockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();

            if (feedTone)
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < kBlockSize; ++i)
                        block.setSample (channel, i, kToneLevel * (float) std::sin (kTwoPi * kToneHz * (double) (clock + i) / kSampleRate));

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

    BeforeAndAfter listenAcross (const std::vector<Setting>& settings)
    {
        BeforeAndAfter heard;
        run (kSettleBlocks);
        heard.before = run (kListenBlocks);
        apply (settings);
        run (kTakeBlocks - kListenBlocks);
        heard.after = run (kListenBlocks);
        return heard;
    }

    std::unique_ptr<PluginHost> host;
    juce::int64 clock = 0;
};

using HostVoiceChainFilter = HostVoiceChain;
using HostVoiceChainDistortion = HostVoiceChain;
using HostVoiceChainStutter = HostVoiceChain;
using HostVoiceChainEffects = HostVoiceChain;
using HostVoiceChainStretch = HostVoiceChain;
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
TEST_F (HostVoiceChainEffects, PlayAndStayFinite)
{
    struct Case
    {
        const char* name;
        Setting setting;
        bool changesTheTrack;
    };

    const Case cases[] = {
        { "SLICE_DIV_1 2", { "SLICE_DIV_1", intNormalised (2, 7) }, false },
        { "DIVIDER_1 2", { "DIVIDER_1", intNormalised (2, 6) }, false },
        { "FLUX_1 1", { "FLUX_1", 1.0f }, true },
        { "AURA_1 1", { "AURA_1", 1.0f }, true },
    };

    for (const auto& c : cases)
    {
        startWithTake();
        ASSERT_NE (host, nullptr);
        const auto heard = listenAcross ({ c.setting });

        EXPECT_TRUE (allFinite (heard.after)) << c.name;
        EXPECT_LE (largestMagnitude (heard.after), 4.0f) << c.name;
        EXPECT_GT (rms (heard.after), kSoundingRms) << c.name << ": the track plays";

        if (c.changesTheTrack)
        {
            EXPECT_GT (largestDifference (heard.after, heard.before), 0.05f) << c.name << ": the track changes";
        }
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
