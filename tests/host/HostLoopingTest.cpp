#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 480;
constexpr int kBeatSamples = 24000; // at the play head's 120 BPM
constexpr double kTwoPi = 6.283185307179586;

// A track heard at its default pan: cos (pi / 4) on each side.
constexpr float kCentreGain = 0.70710678f;

// A loop reads across its end through a crossfade of this many samples with its start.
constexpr int kSeamSamples = 220;

// The input filters of a recording start from rest; their transient is gone after this long.
constexpr int kFilterSettleSamples = 1500;

// How far apart two passes of one loop, heard at different times, may be: far below what a slip
// of one sample makes of the test tones (about 0.05).
constexpr float kPassTolerance = 1.0e-3f;

// How far a played loop may stray from the 1.2 kHz tone it recorded: the filters on the way in
// and out shift its phase a little; a slip of one sample makes about 0.08 of the loudest parts.
constexpr float kTakeTolerance = 0.01f;

// The main output leaves through the master chain. At rest (MASTER_FILT 0.5, MASTER_RES 0, no
// flutter, tube, reverb, delay send or ducking) it carries a quiet mix x as
// kLimiterMakeUpGain * tanh (kRestFilterGain * x), kMasterDelaySamples later: the DJ filter's
// input gain at its lowest resonance (Q 0.707) and its padeTanh (tanh to float precision at these
// levels), the flutter line's 5 ms, and the make-up gain of the framework's limiter, whose first
// stage leaves the signal alone below -10 dB (0.316 after the DJ filter, a mix of about 0.28).
// The DJ filter's 20 Hz high-pass and 20 kHz low-pass and the 35 Hz DC blocker shift the phase of
// a tone, but at kMainToneHz their shifts cancel: there the chain is the gain, the saturation and
// the delay alone.
const float kRestFilterGain = (float) (1.0 / std::pow (0.707, 0.35));
const float kLimiterMakeUpGain = (float) std::pow (10.0, 7.5 / 40.0);
constexpr size_t kMasterDelaySamples = 240; // 0.005 s
constexpr double kMainToneHz = 2000.0;

// How far the main output may stray from that model for a looped 2 kHz tone of up to 0.3: the
// chain's filters ring for a few hundred samples after the loop's seam, by up to 0.7 % of the
// level. A slip of one sample makes 0.26 of the level, a gain 2 % off makes 0.006.
constexpr float kRestChainTolerance = 3.0e-3f;

// What the host feeds the main input: sample index since the session began, and channel.
using Input = std::function<float (juce::int64, int)>;

float silence (juce::int64, int) { return 0.0f; }

Input sine (double hz, float amplitude)
{
    return [hz, amplitude] (juce::int64 n, int) { return amplitude * (float) std::sin (kTwoPi * hz * (double) n / kSampleRate); };
}

Input stereoSines (double leftHz, double rightHz, float amplitude)
{
    return [leftHz, rightHz, amplitude] (juce::int64 n, int channel)
    {
        return amplitude * (float) std::sin (kTwoPi * (channel == 0 ? leftHz : rightHz) * (double) n / kSampleRate);
    };
}

// A 1.2 kHz tone whose level swells and falls without repeating or mirroring itself within a
// take, so that no stretch of it looks like another one, forwards or backwards. 1.2 kHz is where
// the phase lead of the 35 Hz DC blockers and the lag of the 20 kHz low-passes on the way into
// and out of a loop come close to cancelling.
float swellingTone (juce::int64 n, int)
{
    const auto t = (double) n / kSampleRate;
    const auto level = 0.6 + 0.25 * std::sin (kTwoPi * 2.5 * t) + 0.15 * std::sin (kTwoPi * 3.7 * t + 1.0);
    return (float) (0.5 * level * std::sin (kTwoPi * 1200.0 * t));
}

float pitchNormalised (float ratio)
{
    juce::NormalisableRange<float> range (0.25f, 4.0f, 0.01f);
    range.setSkewForCentre (1.0f);
    return range.convertTo0to1 (ratio);
}

float linearNormalised (float value, float minimum, float maximum) { return (value - minimum) / (maximum - minimum); }

std::vector<float> channelOf (const juce::AudioBuffer<float>& audio, int channel)
{
    const auto* data = audio.getReadPointer (channel);
    return { data, data + audio.getNumSamples() };
}

float largestMagnitude (const std::vector<float>& signal, size_t from = 0, size_t to = std::numeric_limits<size_t>::max())
{
    auto peak = 0.0f;
    for (auto i = from; i < to && i < signal.size(); ++i)
        peak = std::max (peak, std::abs (signal[i]));
    return peak;
}

// Largest |a[aFrom + i] - gain * b[bFrom + i]| for i in [0, count).
float largestDifference (const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom, size_t count, float gain = 1.0f)
{
    auto worst = 0.0f;
    for (size_t i = 0; i < count; ++i)
        worst = std::max (worst, std::abs (a[aFrom + i] - gain * b[bFrom + i]));
    return worst;
}

// Largest distance of the main output from the mix (times gain) through the master chain at rest,
// over the samples whose mix lies in the same stretch: main[i] against mix[i - kMasterDelaySamples].
float distanceFromMixAtRest (const std::vector<float>& main, const std::vector<float>& mix, float gain = 1.0f)
{
    auto worst = 0.0f;
    for (auto i = kMasterDelaySamples; i < main.size(); ++i)
        worst = std::max (worst, std::abs (main[i] - kLimiterMakeUpGain * std::tanh (kRestFilterGain * gain * mix[i - kMasterDelaySamples])));
    return worst;
}

float amplitudeAt (const std::vector<float>& signal, double hz)
{
    return ::amplitudeAt (signal, hz, kSampleRate);
}

// Frequency in Hz from the positive-going zero crossings (with hysteresis, linearly
// interpolated). A loop's seam crossfade reads the start of the window backwards and can bend a
// period or two at every wrap, so the periods are averaged only where they agree with their
// median.
double measuredFrequency (const std::vector<float>& signal)
{
    constexpr float hysteresis = 0.05f;
    auto armed = false;
    auto previousCrossing = -1.0;
    std::vector<double> periods;

    for (size_t i = 1; i < signal.size(); ++i)
    {
        if (signal[i] < -hysteresis)
            armed = true;

        if (armed && signal[i - 1] < 0.0f && signal[i] >= 0.0f)
        {
            const auto at = (double) (i - 1) + (double) (-signal[i - 1] / (signal[i] - signal[i - 1]));

            if (previousCrossing >= 0.0)
                periods.push_back (at - previousCrossing);

            previousCrossing = at;
            armed = false;
        }
    }

    if (periods.empty())
        return 0.0;

    auto sorted = periods;
    std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
    const auto median = sorted[sorted.size() / 2];
    auto sum = 0.0;
    auto count = 0;

    for (const auto period : periods)
    {
        if (std::abs (period - median) < 0.005 * median)
        {
            sum += period;
            ++count;
        }
    }

    return kSampleRate * count / sum;
}

// The plug-in loaded from its bundle with every bus on, prepared for 480-sample blocks, and a
// clock that counts the samples fed to it so that a test can name what it played in.
class HostLooping : public ::testing::Test
{
protected:
    void SetUp() override { host = loadPrepared(); }

    static std::unique_ptr<PluginHost> loadPrepared()
    {
        juce::String error;
        auto loaded = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);

        if (loaded == nullptr)
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        loaded->plugin().enableAllBuses();
        loaded->prepare (kSampleRate, kBlockSize);
        return loaded;
    }

    // Feeds numBlocks blocks of input to the main input (the sidechain stays silent) and returns
    // every channel the plug-in gave back, end to end.
    juce::AudioBuffer<float> run (int numBlocks, const Input& input)
    {
        return runOn (*host, clock, numBlocks, input);
    }

    static juce::AudioBuffer<float> runOn (PluginHost& target, juce::int64& sampleClock, int numBlocks, const Input& input)
    {
        auto block = target.makeBuffer (kBlockSize);
        juce::AudioBuffer<float> output (block.getNumChannels(), numBlocks * kBlockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlockSize; ++i)
                    block.setSample (channel, i, input (sampleClock + i, channel));

            target.process (block);
            sampleClock += kBlockSize;

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                output.copyFrom (channel, b * kBlockSize, block, channel, 0, kBlockSize);
        }

        return output;
    }

    void set (const juce::String& id, float normalised) { host->setParameter (id, normalised); }
    float valueOf (const juce::String& id) const { return host->parameter (id)->getValue(); }

    // Toggles the track's record button: both directions are a press.
    void pressRecord (int track)
    {
        const auto id = "TRIG_" + juce::String (track);
        set (id, valueOf (id) > 0.5f ? 0.0f : 1.0f);
    }

    // Presses record on the tracks, feeds the take, and presses again: the loops close in the
    // next block run. Returns the clock at the take's first sample.
    juce::int64 recordTake (std::initializer_list<int> tracks, int numBlocks, const Input& input)
    {
        for (auto track : tracks)
            pressRecord (track);

        const auto start = clock;
        run (numBlocks, input);

        for (auto track : tracks)
            pressRecord (track);

        return start;
    }

    std::vector<float> inputFrom (juce::int64 start, size_t count, const Input& input, int channel = 0) const
    {
        std::vector<float> samples (count);
        for (size_t i = 0; i < count; ++i)
            samples[i] = input (start + (juce::int64) i, channel);
        return samples;
    }

    // Channel side (0 left, 1 right) of "Track n Out" or, for track 0, of the main output.
    std::vector<float> outputOf (const juce::AudioBuffer<float>& audio, int track, int side) const
    {
        return channelOf (audio, host->plugin().getChannelIndexInProcessBlockBuffer (false, track, side));
    }

    // What track n plays, from its output bus at the default centre pan.
    std::vector<float> trackSignal (const juce::AudioBuffer<float>& audio, int track, int side = 0) const
    {
        auto signal = outputOf (audio, track, side);
        for (auto& sample : signal)
            sample /= kCentreGain;
        return signal;
    }

    std::unique_ptr<PluginHost> host;
    juce::int64 clock = 0;
};

using HostLoopingRecord = HostLooping;
using HostLoopingPlayback = HostLooping;
using HostLoopingMix = HostLooping;
using HostLoopingTriggers = HostLooping;
using HostLoopingState = HostLooping;
using HostLoopingRealtime = HostLooping;
using HostLoopingLatency = HostLooping;

// The fraction of a sample by which b[bFrom...] lags a[aFrom...] over count samples, from the
// slope of a (for small delays of smooth signals).
double delayBetween (const std::vector<float>& a, size_t aFrom, const std::vector<float>& b, size_t bFrom, size_t count)
{
    auto numerator = 0.0, denominator = 0.0;

    for (size_t i = 1; i + 1 < count; ++i)
    {
        const auto slope = 0.5 * ((double) a[aFrom + i + 1] - (double) a[aFrom + i - 1]);
        numerator += ((double) a[aFrom + i] - (double) b[bFrom + i]) * slope;
        denominator += slope * slope;
    }

    return denominator > 0.0 ? numerator / denominator : 0.0;
}

// The integer lag in [-range, range] at which `played` best matches `reference` shifted by it.
int bestLag (const std::vector<float>& played, size_t from, size_t to, const std::vector<float>& reference, size_t referenceFrom, int range)
{
    auto best = 0;
    auto bestError = std::numeric_limits<float>::max();

    for (int lag = -range; lag <= range; ++lag)
    {
        const auto error = largestDifference (played, from, reference, (size_t) ((int) (referenceFrom + from) + lag), to - from);

        if (error < bestError)
        {
            bestError = error;
            best = lag;
        }
    }

    return best;
}
} // namespace

//==============================================================================
TEST_F (HostLoopingRecord, TakePlaysBackFromTheBlockOfTheClosingPress)
{
    ASSERT_NE (host, nullptr);
    constexpr int takeBlocks = 40;
    constexpr size_t loop = takeBlocks * kBlockSize;

    run (4, swellingTone);
    pressRecord (1);
    const auto takeStart = clock;
    const auto during = run (takeBlocks, swellingTone);
    pressRecord (1);
    const auto after = run (3 * takeBlocks, silence);

    for (int side = 0; side < 2; ++side)
        EXPECT_EQ (largestMagnitude (outputOf (during, 1, side), 0, loop), 0.0f) << "a recording track is silent, side " << side;

    const auto played = trackSignal (after, 1);
    const auto take = inputFrom (takeStart, 2 * loop, swellingTone);

    EXPECT_EQ (bestLag (played, kFilterSettleSamples, loop - kSeamSamples, take, 0, 3), 0)
        << "the loop's first sample is the take's first sample, heard in the closing block's first sample";
    EXPECT_LT (largestDifference (played, kFilterSettleSamples, take, kFilterSettleSamples, loop - kSeamSamples - kFilterSettleSamples), kTakeTolerance);
    EXPECT_LT (largestDifference (played, loop, played, 2 * loop, loop), kPassTolerance) << "every later pass is the same loop";
    EXPECT_GT (largestMagnitude (played, 0, loop), 0.2f);
}

// "Retro Grab 1 Bar" turns the last bar of the input (four beats at the host's 120 bpm, up to the
// end of the block that takes it) into the selected track's loop, which plays from that block on.
TEST_F (HostLoopingRecord, RetroGrabLoopsTheLastBarOfTheInput)
{
    ASSERT_NE (host, nullptr);
    constexpr size_t bar = 4 * kBeatSamples;

    run (250, swellingTone);
    set ("RETRO_1BAR", 1.0f);
    const auto during = run (1, swellingTone);
    const auto grabEnd = clock;
    const auto after = run (620, silence);

    auto played = trackSignal (during, 1);
    const auto later = trackSignal (after, 1);
    played.insert (played.end(), later.begin(), later.end());
    const auto grabbed = inputFrom (grabEnd - (juce::int64) bar, bar, swellingTone);

    EXPECT_EQ (bestLag (played, kFilterSettleSamples, bar - kSeamSamples, grabbed, 0, 3), 0)
        << "the loop's first sample is the bar's first sample, heard in the grab's block";
    EXPECT_LT (largestDifference (played, kFilterSettleSamples, grabbed, kFilterSettleSamples, bar - kSeamSamples - kFilterSettleSamples), kTakeTolerance);
    EXPECT_LT (largestDifference (played, bar, played, 2 * bar, bar), kPassTolerance) << "the loop is one bar long";
    EXPECT_GT (largestMagnitude (played, 0, bar), 0.2f);
}

TEST_F (HostLoopingRecord, LengthIsRoundedToWholeBeatsOnlyWithSync)
{
    struct Case
    {
        const char* name;
        bool sync;
        int takeBlocks;
        size_t loop;
    };

    const Case cases[] = {
        { "1.4 beats with sync", true, 70, (size_t) kBeatSamples },
        { "1.6 beats with sync", true, 80, 2 * (size_t) kBeatSamples },
        { "0.3 beats with sync", true, 15, (size_t) kBeatSamples },
        { "1.4 beats without sync", false, 70, 70 * kBlockSize },
    };

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        set ("SYNC", c.sync ? 1.0f : 0.0f);
        host->playHead.setPlaying (true);

        run (4, swellingTone);
        const auto takeStart = recordTake ({ 1 }, c.takeBlocks, swellingTone);
        const auto take = (size_t) c.takeBlocks * kBlockSize;
        const auto played = trackSignal (run ((int) (3 * c.loop / kBlockSize), silence), 1);

        EXPECT_LT (largestDifference (played, c.loop, played, 2 * c.loop, c.loop), kPassTolerance) << c.name << ": repeats every " << c.loop;

        // A loop longer than its take goes on with the take again from its start (the first join
        // faded over 100 samples on each side).
        const auto input = inputFrom (takeStart, take, swellingTone);
        auto worst = 0.0f;
        for (size_t j = 0; j < c.loop - kSeamSamples; ++j)
            if (j % take >= kFilterSettleSamples && j % take + 100 < take)
                worst = std::max (worst, std::abs (played[j] - input[j % take]));

        EXPECT_LT (worst, kTakeTolerance) << c.name << ": the loop holds the take from its first sample";

        if (c.loop > take)
        {
            EXPECT_LT (largestMagnitude (played, take - 2, take + 2), 0.02f) << c.name << ": the join is faded to silence";
        }
    }
}

TEST_F (HostLoopingRecord, ArmedTrackWaitsForTheThresholdThenRecordsFromThatBlock)
{
    ASSERT_NE (host, nullptr);
    constexpr int loudBlocks = 30;
    constexpr size_t loop = loudBlocks * kBlockSize;
    const auto quiet = sine (1200.0, 0.05f);
    const auto loud = sine (1200.0, 0.3f);

    set ("REC_THRESH", linearNormalised (0.1f, 0.0f, 0.5f));
    pressRecord (1);
    const auto armed = run (20, quiet);
    EXPECT_EQ (largestMagnitude (outputOf (armed, 1, 0)), 0.0f);

    const auto loudStart = clock;
    run (loudBlocks, loud);
    pressRecord (1);
    const auto played = trackSignal (run (3 * loudBlocks, silence), 1);

    EXPECT_LT (largestDifference (played, loop, played, 2 * loop, loop), kPassTolerance) << "the loop is the loud blocks alone";
    const auto take = inputFrom (loudStart, loop, loud);
    EXPECT_EQ (bestLag (played, kFilterSettleSamples, loop - kSeamSamples, take, 0, 3), 0);
    EXPECT_LT (largestDifference (played, kFilterSettleSamples, take, kFilterSettleSamples, loop - kSeamSamples - kFilterSettleSamples), kTakeTolerance);
}

TEST_F (HostLoopingRecord, TracksBeyondTheActiveFourNeitherRecordNorPlay)
{
    ASSERT_NE (host, nullptr);
    recordTake ({ 1, 5 }, 10, swellingTone);
    const auto after = run (20, silence);

    EXPECT_GT (largestMagnitude (outputOf (after, 1, 0)), 0.1f);
    EXPECT_EQ (largestMagnitude (outputOf (after, 5, 0)), 0.0f);
}

// The undo reaches the plug-in on the message thread while the host is stopped, and with the
// block on the audio thread while it plays.
TEST_F (HostLoopingRecord, OverdubUndoesToTheFirstTakeAndASecondUndoBringsItBack)
{
    constexpr int loopBlocks = 20;
    constexpr size_t loop = loopBlocks * kBlockSize;
    const auto overdubInput = sine (1100.0, 0.25f);

    for (const auto transportPlaying : { false, true })
    {
        const auto* transport = transportPlaying ? "host playing" : "host stopped";
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        host->playHead.setPlaying (transportPlaying);

        recordTake ({ 1 }, loopBlocks, sine (1200.0, 0.3f));
        run (loopBlocks, silence);
        const auto firstTake = trackSignal (run (loopBlocks, silence), 1);

        pressRecord (1);
        const auto overdubStart = clock;
        run (loopBlocks, overdubInput);
        pressRecord (1);
        run (loopBlocks, silence);
        const auto overdubbed = trackSignal (run (loopBlocks, silence), 1);

        // Each input sample lands where the head read in the same sample, over the old audio
        // kept at 1 - 0.01999998.
        const auto added = inputFrom (overdubStart, loop, overdubInput);
        auto worst = 0.0f;
        for (auto j = (size_t) kFilterSettleSamples; j < loop - kSeamSamples; ++j)
            worst = std::max (worst, std::abs (overdubbed[j] - (0.98000002f * firstTake[j] + added[j])));
        EXPECT_LT (worst, kTakeTolerance) << transport << ": the overdub is mixed into the loop";

        const auto undoAndListen = [this]
        {
            set ("MASTER_UNDO", 1.0f);
            run (1, silence);
            PluginHost::pumpMessages (50);
            run (loopBlocks - 1, silence);
            return trackSignal (run (loopBlocks, silence), 1);
        };

        EXPECT_LT (largestDifference (undoAndListen(), 0, firstTake, 0, loop), kPassTolerance) << transport << ": undo";
        EXPECT_EQ (valueOf ("MASTER_UNDO"), 0.0f) << transport;
        EXPECT_LT (largestDifference (undoAndListen(), 0, overdubbed, 0, loop), kPassTolerance) << transport << ": second undo";
        EXPECT_EQ (valueOf ("MASTER_UNDO"), 0.0f) << transport;
    }
}

TEST_F (HostLoopingRecord, ClearEmptiesTheTrackAndTheNextTakeIsHeardAlone)
{
    ASSERT_NE (host, nullptr);
    recordTake ({ 1 }, 40, sine (700.0, 0.4f));
    run (10, silence);

    set ("CLEAR_1", 1.0f);
    PluginHost::pumpMessages (50);
    const auto cleared = run (10, silence);
    EXPECT_EQ (largestMagnitude (outputOf (cleared, 1, 0)), 0.0f);
    // The button springs back through the message thread, which a loaded machine may reach late.
    EXPECT_TRUE (PluginHost::pumpUntil ([&] { return valueOf ("CLEAR_1") == 0.0f; }));

    // The shorter take after the clear must not bring back what lay beyond it in the old loop.
    constexpr int takeBlocks = 10;
    constexpr size_t loop = takeBlocks * kBlockSize;
    const auto takeStart = recordTake ({ 1 }, takeBlocks, swellingTone);
    const auto played = trackSignal (run (4 * takeBlocks, silence), 1);

    EXPECT_LT (largestDifference (played, loop, played, 2 * loop, 2 * loop), kPassTolerance);
    const auto take = inputFrom (takeStart, loop, swellingTone);
    EXPECT_LT (largestDifference (played, kFilterSettleSamples, take, kFilterSettleSamples, loop - kSeamSamples - kFilterSettleSamples), kTakeTolerance);
}

//==============================================================================
TEST_F (HostLoopingPlayback, WindowAndDirectionChooseWhatRepeats)
{
    struct Case
    {
        const char* name;
        float start, length;
        bool reversed;
    };

    const Case cases[] = {
        { "second half's first quarter", 0.5f, 0.25f, false },
        { "first half", 0.0f, 0.5f, false },
        { "last quarter", 0.75f, 0.25f, false },
        { "whole loop reversed", 0.0f, 1.0f, true },
        { "second quarter reversed", 0.25f, 0.25f, true },
    };

    constexpr int loopBlocks = 48;
    constexpr auto loop = (size_t) (loopBlocks * kBlockSize);

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        const auto take = inputFrom (recordTake ({ 1 }, loopBlocks, swellingTone), loop, swellingTone);
        run (loopBlocks, silence);

        set ("LOOP_START_1", c.start);
        set ("LOOP_LENGTH_1", linearNormalised (c.length, 0.01f, 1.0f));
        set ("REV_1", c.reversed ? 1.0f : 0.0f);

        const auto windowStart = (size_t) std::lround ((double) c.start * (double) loop);
        const auto windowLength = (size_t) std::lround ((double) c.length * (double) loop);
        const auto windowBlocks = (int) (windowLength / kBlockSize);
        run (windowBlocks + 2, silence);
        const auto played = trackSignal (run (2 * windowBlocks, silence), 1);

        EXPECT_LT (largestDifference (played, 0, played, windowLength, windowLength), kPassTolerance) << c.name << ": repeats every window";

        // Away from the window's seams and the start of the take, each played sample is the take
        // at the head, for some starting point of the head.
        const auto compared = [&] (size_t head)
        {
            return head >= kFilterSettleSamples && head >= windowStart + kSeamSamples && head + kSeamSamples < windowStart + windowLength;
        };
        const auto headAt = [&] (size_t phase, size_t j)
        {
            const auto step = c.reversed ? windowLength - j % windowLength : j % windowLength;
            return windowStart + (phase + step) % windowLength;
        };

        auto best = std::numeric_limits<float>::max();
        for (size_t phase = 0; phase < windowLength; ++phase)
        {
            auto worst = 0.0f;
            for (size_t j = 0; j < windowLength && worst < best; ++j)
                if (const auto head = headAt (phase, j); compared (head))
                    worst = std::max (worst, std::abs (played[j] - take[head]));

            best = std::min (best, worst);
        }

        EXPECT_LT (best, kTakeTolerance) << c.name << ": plays the window of the take " << (c.reversed ? "backwards" : "forwards");
    }
}

// Every pass of a loop at its full length reads the same whole-sample positions, however long
// it plays; a window a fraction of a sample short of the loop would move the head along the
// audio by that fraction on every pass.
TEST_F (HostLoopingPlayback, FullLengthLoopKeepsItsPlaceOverManyPasses)
{
    ASSERT_NE (host, nullptr);
    constexpr int loopBlocks = 10;
    constexpr size_t loop = loopBlocks * kBlockSize;
    constexpr size_t passes = 40;

    set ("LOOP_LENGTH_1", 1.0f);
    recordTake ({ 1 }, loopBlocks, swellingTone);
    const auto played = trackSignal (run ((int) passes * loopBlocks, silence), 1);

    EXPECT_LT (std::abs (delayBetween (played, loop, played, (passes - 1) * loop, loop)), 1.0e-3)
        << "samples the last pass has moved against the second";
}

TEST_F (HostLoopingPlayback, PitchScalesTheFrequencyOfTheLoop)
{
    struct Case
    {
        const char* name;
        float pitch;
        bool quantise;
        double ratio;
    };

    const Case cases[] = {
        { "2 quantised", 2.0f, true, 2.0 },
        { "1.5 quantised to a fifth", 1.5f, true, 1.4983070768766815 },
        { "1.5 free", 1.5f, false, 1.5 },
        { "0.5 quantised", 0.5f, true, 0.5 },
        { "1", 1.0f, true, 1.0 },
    };

    // 300 whole periods: the loop joins without a step.
    constexpr double toneHz = 600.0;
    constexpr int takeBlocks = 50;

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        set ("REC_FADE", 0.0f);
        recordTake ({ 1 }, takeBlocks, sine (toneHz, 0.5f));

        set ("PITCH_QUANT_1", c.quantise ? 1.0f : 0.0f);
        set ("PITCH_1", pitchNormalised (c.pitch));
        // An unquantised pitch glides with the stop-time constant (0.5 s) before it settles.
        run (500, silence);
        const auto played = trackSignal (run (100, silence), 1);

        EXPECT_NEAR (measuredFrequency (played) / toneHz, c.ratio, 2.0e-4) << c.name;
    }
}

TEST_F (HostLoopingPlayback, InstantStopSilencesTheTrackWithinTheDeclick)
{
    struct Case
    {
        const char* name;
        float stopTimeSeconds;
        bool silentAtOnce;
    };

    const Case cases[] = {
        { "stop time 0", 0.0f, true },
        { "stop time 0.5 s glides", 0.5f, false },
    };

    constexpr int declickSamples = 240; // PLAY_FADE 5 ms

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        recordTake ({ 1 }, 20, sine (1200.0, 0.4f));
        run (5, silence);

        set ("STOP_TIME_1", linearNormalised (c.stopTimeSeconds, 0.0f, 2.0f));
        set ("STOP_1", 1.0f);
        const auto stopped = outputOf (run (3, silence), 1, 0);
        const auto rest = largestMagnitude (stopped, declickSamples);

        if (c.silentAtOnce)
        {
            EXPECT_EQ (rest, 0.0f) << c.name;
        }
        else
        {
            EXPECT_GT (rest, 0.1f) << c.name;
        }

        set ("STOP_1", 0.0f);
        const auto resumed = outputOf (run (5, silence), 1, 0);
        EXPECT_GT (largestMagnitude (resumed), 0.1f) << c.name << ": plays again";
    }
}

// A synced track whose divider repeats a quarter of its window while the host plays: the head
// circles the quarter in step with the host's beat, without a jump at any block.
TEST_F (HostLoopingPlayback, DividerOnASyncedTrackRepeatsItsQuarterWithoutAClick)
{
    struct Case
    {
        const char* name;
        float stretch;
    };

    const Case cases[] = {
        { "stretch 1", 1.0f },
        { "stretch 1.5", 1.5f },
    };

    // SYNC_MODE 2 closes a take after one beat. The take's second half is the tone half a period
    // on: a read from the wrong quarter, or a jump of the head by anything but whole periods,
    // breaks the wave. A quarter beat holds 30 periods, so the repeated quarter has no seam.
    constexpr double toneHz = 240.0;
    constexpr int beatBlocks = kBeatSamples / kBlockSize;
    constexpr int quarterBlocks = beatBlocks / 4;

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        set ("SYNC", 1.0f);
        set ("SYNC_MODE", linearNormalised (2.0f, 1.0f, 7.0f));
        set ("SYNC_PITCH", 0.0f);
        set ("DIVIDER_SMOOTH_1", 0.0f);
        host->playHead.setPlaying (true);

        // The take starts on a beat, so that the loop plays in phase with the beat it was taken on.
        run (beatBlocks, silence);
        const auto takeStart = clock;
        const Input tone = [takeStart] (juce::int64 n, int)
        {
            const auto inTake = n - takeStart;
            const auto shift = inTake % kBeatSamples >= kBeatSamples / 2 ? 0.5 : 0.0;
            return 0.5f * (float) std::sin (kTwoPi * (toneHz * (double) inTake / kSampleRate + shift));
        };

        pressRecord (1);
        run (beatBlocks, tone);

        // The divider cuts the window in four and repeats the second quarter, where the head
        // stands a quarter beat and a bit into a beat. The stretch, which the divider's head does
        // not follow, comes after.
        run (beatBlocks + quarterBlocks + 2, silence);
        set ("DIVIDER_1", 2.0f / 6.0f);
        run (2, silence);
        set ("STRETCH_1", linearNormalised (c.stretch, 0.25f, 4.0f));
        run (beatBlocks, silence);
        const auto played = trackSignal (run (8 * beatBlocks, silence), 1);

        const auto peak = largestMagnitude (played);
        ASSERT_GT (peak, 0.4f) << c.name << ": the track plays";

        auto largestStep = 0.0f;
        for (size_t i = 1; i < played.size(); ++i)
            largestStep = std::max (largestStep, std::abs (played[i] - played[i - 1]));

        // A tone of this level steps by at most peak x 2 sin (pi f / fs) from one sample to the next.
        const auto clean = peak * 2.0f * (float) std::sin (kTwoPi * 0.5 * toneHz / kSampleRate);
        EXPECT_LE (largestStep, clean * 1.02f) << c.name;
    }
}

//==============================================================================
TEST_F (HostLoopingMix, VolumePanMuteAndSoloSetTheTrackGains)
{
    ASSERT_NE (host, nullptr);
    constexpr int loopBlocks = 10;
    constexpr size_t loop = loopBlocks * kBlockSize;

    // Quiet enough that the loudest mix below (1.71 times the take, with PAN_1 left) passes the
    // master chain at rest without touching its limiter. kPassTolerance is set for tones of 0.4:
    // the track outputs are held to the same fraction of this quieter take.
    constexpr float level = 0.1f;
    constexpr float busTolerance = kPassTolerance * level / 0.4f;

    set ("DRY_VOL", 0.0f);
    recordTake ({ 1, 2 }, loopBlocks, sine (kMainToneHz, level));
    run (loopBlocks, silence);
    const auto signal = trackSignal (run (loopBlocks, silence), 1);
    ASSERT_LT (largestDifference (signal, 0, trackSignal (run (loopBlocks, silence), 2), 0, loop), kPassTolerance)
        << "both tracks hold the same take";

    struct Setting
    {
        const char* id;
        float normalised;
    };

    struct Case
    {
        const char* name;
        std::vector<Setting> settings;
        float track1Left, track1Right, track2Left, track2Right;
    };

    constexpr auto c = kCentreGain;
    const Case cases[] = {
        { "defaults", {}, c, c, c, c },
        { "VOL_1 0.5", { { "VOL_1", 0.5f } }, 0.25f * c, 0.25f * c, c, c },
        { "PAN_1 left", { { "PAN_1", 0.0f } }, 1.0f, 0.0f, c, c },
        { "PAN_1 right", { { "PAN_1", 1.0f } }, 0.0f, 1.0f, c, c },
        { "MUTE_1", { { "MUTE_1", 1.0f } }, 0.0f, 0.0f, c, c },
        { "SOLO_2", { { "SOLO_2", 1.0f } }, 0.0f, 0.0f, c, c },
        { "SOLO_1 over MUTE_1", { { "SOLO_1", 1.0f }, { "MUTE_1", 1.0f } }, c, c, 0.0f, 0.0f },
        { "SOLO_1 and SOLO_2", { { "SOLO_1", 1.0f }, { "SOLO_2", 1.0f } }, c, c, c, c },
        { "SOLO_3 on an empty track", { { "SOLO_3", 1.0f } }, 0.0f, 0.0f, 0.0f, 0.0f },
    };

    const Setting defaults[] = { { "VOL_1", 1.0f }, { "PAN_1", 0.5f }, { "MUTE_1", 0.0f }, { "SOLO_1", 0.0f },
                                 { "SOLO_2", 0.0f }, { "SOLO_3", 0.0f } };

    for (const auto& row : cases)
    {
        for (const auto& setting : defaults)
            set (setting.id, setting.normalised);
        for (const auto& setting : row.settings)
            set (setting.id, setting.normalised);

        run (loopBlocks, silence); // the gains ramp over the first block
        const auto heard = run (loopBlocks, silence);

        EXPECT_LT (largestDifference (outputOf (heard, 1, 0), 0, signal, 0, loop, row.track1Left), busTolerance) << row.name << ", track 1 left";
        EXPECT_LT (largestDifference (outputOf (heard, 1, 1), 0, signal, 0, loop, row.track1Right), busTolerance) << row.name << ", track 1 right";
        EXPECT_LT (largestDifference (outputOf (heard, 2, 0), 0, signal, 0, loop, row.track2Left), busTolerance) << row.name << ", track 2 left";
        EXPECT_LT (largestDifference (outputOf (heard, 2, 1), 0, signal, 0, loop, row.track2Right), busTolerance) << row.name << ", track 2 right";
        EXPECT_LT (distanceFromMixAtRest (outputOf (heard, 0, 0), signal, row.track1Left + row.track2Left), kRestChainTolerance) << row.name << ", main left";
        EXPECT_LT (distanceFromMixAtRest (outputOf (heard, 0, 1), signal, row.track1Right + row.track2Right), kRestChainTolerance) << row.name << ", main right";
    }
}

TEST_F (HostLoopingMix, WidthScalesTheSideOfTheTrack)
{
    ASSERT_NE (host, nullptr);
    constexpr int loopBlocks = 10;
    constexpr size_t loop = loopBlocks * kBlockSize;

    recordTake ({ 1 }, loopBlocks, stereoSines (1200.0, 700.0, 0.4f));
    run (loopBlocks, silence);
    const auto heard = run (loopBlocks, silence);
    const auto left = trackSignal (heard, 1, 0);
    const auto right = trackSignal (heard, 1, 1);
    ASSERT_GT (largestDifference (left, 0, right, 0, loop), 0.1f);

    struct Case
    {
        const char* name;
        float width;
        float side; // what the side signal is multiplied by
    };

    const Case cases[] = {
        { "0 makes the track mono", 0.0f, 0.0f },
        { "0.5 leaves it as recorded", 0.5f, 1.0f },
        { "1 doubles the side", 1.0f, 2.0f },
    };

    for (const auto& c : cases)
    {
        set ("WIDTH_1", c.width);
        run (loopBlocks, silence);
        const auto widened = run (loopBlocks, silence);
        const auto outLeft = trackSignal (widened, 1, 0);
        const auto outRight = trackSignal (widened, 1, 1);

        auto worst = 0.0f;
        for (size_t i = 0; i < loop; ++i)
        {
            const auto mid = (left[i] + right[i]) * 0.5f;
            const auto side = (left[i] - right[i]) * 0.5f * c.side;
            worst = std::max ({ worst, std::abs (outLeft[i] - (mid + side)), std::abs (outRight[i] - (mid - side)) });
        }

        EXPECT_LT (worst, kPassTolerance) << "WIDTH_1 " << c.name;
    }
}

TEST_F (HostLoopingMix, DryInputLeavesTheMainOutputWhileTracksPlayOn)
{
    struct Case
    {
        const char* id;
        float normalised;
        int settleBlocks;
    };

    // DRY_VOL glides with a 50 ms smoother before it reaches 0.
    const Case cases[] = {
        { "DRY_VOL", 0.0f, 100 },
        { "MASTER_RESAMPLE", 1.0f, 0 },
    };

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        clock = 0;
        // Quiet enough to pass the master chain at rest without touching its limiter.
        recordTake ({ 1 }, 10, sine (kMainToneHz, 0.15f));
        run (2, silence);

        set (c.id, c.normalised);
        constexpr double liveHz = 1905.0;
        const auto live = sine (liveHz, 0.5f);
        run (c.settleBlocks, live);
        const auto heard = run (20, live);

        for (int side = 0; side < 2; ++side)
        {
            const auto main = outputOf (heard, 0, side);
            EXPECT_GT (largestMagnitude (main), 0.1f) << c.id << ": the track is heard";
            EXPECT_LT (distanceFromMixAtRest (main, outputOf (heard, 1, side)), kRestChainTolerance)
                << c.id << ": the main output is the track alone, side " << side;
            // 20 blocks hold whole periods of the live tone and of everything the 10-block loop
            // plays (multiples of 10 Hz), and 1905 Hz is none of those: only the input could put
            // anything there.
            EXPECT_LT (amplitudeAt (main, liveHz), 1.0e-5f) << c.id << ": no trace of the live input, side " << side;
        }
    }
}

// The latency the host is told is where a click comes out of the main output: from the input,
// and from a track (its own output bus shows when it played the click) routed straight to the mix
// or, with the morph on, through Bus A.
TEST_F (HostLoopingLatency, AClickLeavesTheMainOutputExactlyTheReportedLatencyLater)
{
    ASSERT_NE (host, nullptr);
    const auto clickAt = [] (juce::int64 at, float level) -> Input { return [at, level] (juce::int64 n, int) { return n == at ? level : 0.0f; }; };
    const auto peakIndex = [] (const std::vector<float>& signal, size_t from, size_t to)
    {
        auto best = from;
        for (auto i = from; i < to; ++i)
            if (std::abs (signal[i]) > std::abs (signal[best]))
                best = i;
        return best;
    };
    const auto reportedLatency = [this] (int expected)
    {
        PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == expected; });
        return (size_t) host->plugin().getLatencySamples();
    };

    ASSERT_EQ (reportedLatency (240), kMasterDelaySamples);

    const auto start = clock;
    const auto fromInput = outputOf (run (20, clickAt (start + 3000, 0.5f)), 0, 0);
    EXPECT_EQ (peakIndex (fromInput, 0, fromInput.size()), 3000 + kMasterDelaySamples) << "from the input";

    // A take of 9,600 samples with a click in it, loud enough to stand out after the low-passes
    // on its way into and out of the loop.
    constexpr size_t loop = 20 * kBlockSize;
    recordTake ({ 1 }, 20, clickAt (clock + 2000, 0.9f));
    run (20, silence);

    struct Case
    {
        const char* routing;
        float morphAssign, morphEnable;
        int latency;
    };

    for (const auto& c : { Case { "Direct", 0.0f, 0.0f, 240 }, Case { "Bus A, morph on", 0.5f, 1.0f, 240 + 1024 } })
    {
        set ("MORPH_ASSIGN_1", c.morphAssign);
        set ("MORPH_ENABLE", c.morphEnable);
        const auto latency = reportedLatency (c.latency);
        EXPECT_EQ (latency, (size_t) c.latency) << c.routing;
        run (20, silence);

        const auto heard = run (60, silence);
        const auto track = outputOf (heard, 1, 0);
        const auto main = outputOf (heard, 0, 0);
        const auto played = peakIndex (track, loop, 2 * loop);

        ASSERT_GT (std::abs (track[played]), 0.1f) << c.routing;
        EXPECT_EQ (peakIndex (main, played, played + loop), played + latency) << c.routing;
    }
}

// The host's bypass keeps the latency it is told: bypassed, a click from the input leaves the main
// output the reported latency later, at both latencies, so that a toggle never moves the track
// against the host's delay compensation; the track outputs fall silent while bypassed. (With the
// morph on, what reaches the mix through its buses carries the 1,024 samples more, as the test
// above shows.)
TEST_F (HostLoopingLatency, BypassedAClickLeavesTheMainOutputTheReportedLatencyLater)
{
    ASSERT_NE (host, nullptr);
    auto* bypass = host->plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    const auto clickAt = [] (juce::int64 at) -> Input { return [at] (juce::int64 n, int) { return n == at ? 0.5f : 0.0f; }; };
    const auto peakIndex = [] (const std::vector<float>& signal)
    {
        return (size_t) std::distance (signal.begin(), std::max_element (signal.begin(), signal.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    };

    // A quiet loop, so that the click stands out in the main output while track 1's output shows
    // whether the tracks play.
    recordTake ({ 1 }, 20, sine (300.0, 0.02f));

    struct Case
    {
        float morphEnable;
        int expected;
    };

    for (const auto& c : { Case { 0.0f, 240 }, Case { 1.0f, 240 + 1024 } })
    {
        const auto morphEnable = c.morphEnable;
        const auto expected = c.expected;
        set ("MORPH_ENABLE", morphEnable);
        PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == expected; });
        ASSERT_EQ (host->plugin().getLatencySamples(), expected);

        for (const auto bypassed : { false, true, false })
        {
            const auto name = juce::String (bypassed ? "bypassed" : "processed") + " at latency " + juce::String (expected);
            bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
            run (10, silence);

            const auto heard = run (20, clickAt (clock + 1000));

            if (bypassed || morphEnable == 0.0f)
            {
                EXPECT_EQ (peakIndex (outputOf (heard, 0, 0)), 1000 + (size_t) expected) << name;
            }

            if (bypassed)
            {
                EXPECT_EQ (largestMagnitude (outputOf (heard, 1, 0)), 0.0f) << name << ": track 1's output";
            }
            else
            {
                EXPECT_GT (largestMagnitude (outputOf (heard, 1, 0)), 0.005f) << name << ": track 1's output";
            }
        }
    }
}

// Switched either way on a steady tone, the main output goes from the processed tone to the input
// (the master's gain and saturation to none) without a step larger than the tone makes itself.
TEST_F (HostLoopingLatency, SwitchingBypassDoesNotClick)
{
    ASSERT_NE (host, nullptr);
    auto* bypass = host->plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    // Not a whole number of periods in a block or in the latency, so that the processed and the
    // bypassed tone differ where the switch falls.
    const auto tone = sine (233.0, 0.3f);
    const auto largestStep = [] (const std::vector<float>& signal)
    {
        auto largest = 0.0f;
        for (size_t i = 1; i < signal.size(); ++i)
            largest = std::max (largest, std::abs (signal[i] - signal[i - 1]));
        return largest;
    };

    run (20, tone);
    const auto steady = largestStep (outputOf (run (20, tone), 0, 0));
    ASSERT_GT (steady, 0.005f);

    for (const auto bypassed : { true, false, true, false })
    {
        bypass->setValueNotifyingHost (bypassed ? 1.0f : 0.0f);
        EXPECT_LT (largestStep (outputOf (run (10, tone), 0, 0)), 1.1f * steady) << (bypassed ? "into bypass" : "out of bypass");
    }
}

TEST_F (HostLoopingMix, NonFiniteInputIsSilenceInTheOutputAndInTheTake)
{
    ASSERT_NE (host, nullptr);
    auto reference = loadPrepared();
    ASSERT_NE (reference, nullptr);
    juce::int64 referenceClock = 0;

    const auto tone = sine (1200.0, 0.4f);
    const auto faulty = [&tone] (juce::int64 n, int channel)
    {
        switch (n % 997)
        {
            case 10: return std::numeric_limits<float>::quiet_NaN();
            case 20: return std::numeric_limits<float>::infinity();
            case 30: return channel == 0 ? -std::numeric_limits<float>::infinity() : tone (n, channel);
            default: return tone (n, channel);
        }
    };
    const auto cleaned = [&tone] (juce::int64 n, int channel)
    {
        const auto k = n % 997;
        return k == 10 || k == 20 || (k == 30 && channel == 0) ? 0.0f : tone (n, channel);
    };

    const auto bothRun = [&] (int numBlocks, const Input& faultyInput, const Input& cleanInput)
    {
        const auto got = run (numBlocks, faultyInput);
        const auto expected = runOn (*reference, referenceClock, numBlocks, cleanInput);

        for (int channel = 0; channel < got.getNumChannels(); ++channel)
            for (int i = 0; i < got.getNumSamples(); ++i)
                ASSERT_EQ (got.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << ", sample " << i;
    };

    for (auto* target : { host.get(), reference.get() })
        target->setParameter ("TRIG_1", 1.0f);
    bothRun (20, faulty, cleaned);

    for (auto* target : { host.get(), reference.get() })
        target->setParameter ("TRIG_1", 0.0f);
    bothRun (40, faulty, cleaned);
}

//==============================================================================
TEST_F (HostLoopingTriggers, ButtonsComeBackToZeroAfterAPress)
{
    struct Case
    {
        const char* id;
        bool transportPlaying;
    };

    const Case cases[] = {
        { "CLEAR_1", false }, { "CLEAR_4", true }, { "MASTER_UNDO", false },
        { "MASTER_UNDO", true }, { "RND_ALL", false }, { "RND_ALL", true },
    };

    for (const auto& c : cases)
    {
        host = loadPrepared();
        ASSERT_NE (host, nullptr);
        host->playHead.setPlaying (c.transportPlaying);
        run (2, silence);

        set (c.id, 1.0f);

        for (int attempt = 0; attempt < 10 && valueOf (c.id) != 0.0f; ++attempt)
        {
            run (1, silence);
            PluginHost::pumpMessages (40);
        }

        EXPECT_EQ (valueOf (c.id), 0.0f) << c.id << (c.transportPlaying ? " while playing" : " while stopped");
    }
}

TEST_F (HostLoopingTriggers, ClearWorksWhileTheHostPlays)
{
    ASSERT_NE (host, nullptr);
    host->playHead.setPlaying (true);
    recordTake ({ 3 }, 10, sine (1200.0, 0.4f));
    ASSERT_GT (largestMagnitude (outputOf (run (5, silence), 3, 0)), 0.1f);

    set ("CLEAR_3", 1.0f);
    run (1, silence);
    PluginHost::pumpMessages (100);
    const auto after = run (10, silence);

    EXPECT_EQ (largestMagnitude (outputOf (after, 3, 0)), 0.0f);
    EXPECT_EQ (valueOf ("CLEAR_3"), 0.0f);
}

//==============================================================================
TEST_F (HostLoopingState, RestoringARecordButtonIsNotAPress)
{
    ASSERT_NE (host, nullptr);
    const auto loud = sine (1200.0, 0.4f);

    juce::MemoryBlock withButtonDown;
    {
        auto other = loadPrepared();
        ASSERT_NE (other, nullptr);
        other->setParameter ("TRIG_1", 1.0f);
        PluginHost::pumpMessages (20);
        withButtonDown = other->saveState();
    }

    run (5, loud);
    host->restoreState (withButtonDown);
    PluginHost::pumpMessages (50);
    ASSERT_EQ (valueOf ("TRIG_1"), 1.0f);

    // Had the load started a take, this press would close it and the track would play.
    const auto afterLoad = run (20, loud);
    pressRecord (1);
    const auto afterPress = run (20, loud);
    EXPECT_EQ (largestMagnitude (outputOf (afterLoad, 1, 0)), 0.0f);
    EXPECT_EQ (largestMagnitude (outputOf (afterPress, 1, 0)), 0.0f) << "the first real press starts the take";

    pressRecord (1);
    constexpr size_t loop = 20 * kBlockSize;
    const auto played = trackSignal (run (60, silence), 1);
    EXPECT_GT (largestMagnitude (played, 0, loop), 0.2f);
    EXPECT_LT (largestDifference (played, loop, played, 2 * loop, loop), kPassTolerance) << "the loop is the take between the two real presses";
}

//==============================================================================
TEST_F (HostLoopingRealtime, FourPlayingTracksDoNotTouchTheHeap)
{
    ASSERT_NE (host, nullptr);
    host->playHead.setPlaying (true);
    recordTake ({ 1, 2, 3, 4 }, 10, stereoSines (1200.0, 700.0, 0.4f));

    set ("PITCH_QUANT_1", 0.0f);
    set ("PITCH_1", pitchNormalised (1.5f));
    set ("WIDTH_2", 0.0f);
    set ("PAN_3", 0.0f);
    set ("REV_4", 1.0f);
    run (1, silence);
    pressRecord (4); // overdub
    run (4, silence);

    auto buffer = host->makeBuffer (kBlockSize);
    std::size_t heapCalls = 0;

    for (int block = 0; block < 32; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (channel, i, swellingTone (clock + i, channel));
        clock += kBlockSize;

        heapCalls += heapCallsDuring ([&] { host->process (buffer); });
    }

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (largestMagnitude (outputOf (buffer, 1, 0)), 0.05f) << "the tracks were playing";
}

