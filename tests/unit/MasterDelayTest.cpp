/*
 * Unit tests for MasterDelay that drive it the way the master chain does: each test prepares a
 * fresh delay with the processor's line length, feeds stereo vectors through it in place in
 * 512-sample blocks, and then measures the result. The checks cover where the echoes land, how
 * they decay, how the mix blends dry and wet, and how each delay type changes the loop. They also
 * cover lifecycle and bad input: an unusable delay, reset, non-finite samples and parameters, and
 * allocation during process. Inputs are built deterministically (impulses, seeded noise, windowed
 * sine bursts), so a run can be compared sample for sample with a reference run.
 */
#include "engine/MasterDelay.h"
#include "engine/Saturation.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>
#include <vector>

namespace
{
// Lengths used here are not multiples of 512, so the last block of a run is usually shorter, which
// also exercises partial blocks.
constexpr int kBlockSize = 512;
// The impulse passes through the write saturation, so the expected peaks are padeTanh of this
// level rather than the level itself.
constexpr float kImpulse = 0.8f;
constexpr double kGlideSeconds = 0.2;

// Tests loop over this list so each check covers every named delay type.
const MasterDelay::Type kAllTypes[] = { MasterDelay::digital, MasterDelay::tape, MasterDelay::pingPong, MasterDelay::ghost };

// Two zero-filled channels of equal length; size() reports the left one and relies on both having
// the same length.
struct Stereo
{
    std::vector<float> left, right;

    explicit Stereo (int length) : left ((size_t) length, 0.0f), right ((size_t) length, 0.0f) {}
    int size() const { return (int) left.size(); }
};

// The defaults (time 0, no feedback, mix 1, digital) give the shortest, fully wet single echo.
struct Settings
{
    float time = 0.0f;
    float feedback = 0.0f;
    float mix = 1.0f;
    int type = MasterDelay::digital;
};

void prepareAsTheProcessorDoes (MasterDelay& delay, double sampleRate)
{
    // The line holds two seconds plus 100 samples, e.g. 88,300 samples at 44.1 kHz. That is more
    // than the longest delay the time tests expect (1.5 s plus 100, here 66,250), which leaves
    // room for interpolation.
    delay.prepare (sampleRate, 100 + (int) (2.0 * sampleRate));
}

// Runs the signal through the delay in place, in blocks as the master chain hands them over.
void run (MasterDelay& delay, Stereo& signal, const Settings& settings, int blockSize = kBlockSize)
{
    // The view refers to the vectors' storage instead of copying it, so process() writes its
    // output straight back into signal.
    float* channels[] = { signal.left.data(), signal.right.data() };

    for (int start = 0; start < signal.size(); start += blockSize)
    {
        // jmin trims the final block when the length is not a multiple of blockSize.
        juce::AudioBuffer<float> view (channels, 2, start, juce::jmin (blockSize, signal.size() - start));
        delay.process (view, settings.time, settings.feedback, settings.mix, settings.type);
    }
}

// Lets the delay time glide all the way to its target, which takes about 22 time constants from
// 100 samples to the longest delay.
void settle (MasterDelay& delay, double sampleRate, const Settings& settings)
{
    // 25 glide periods of silence, i.e. five seconds; at 44.1 kHz that is 220,500 samples. Silence
    // keeps the lines empty, so the following run starts from a settled time with no leftover
    // echoes.
    Stereo silence ((int) (25.0 * kGlideSeconds * sampleRate));
    run (delay, silence, settings);
}

// juce::Random::nextFloat returns values in [0, 1), so each sample lies in [-0.5, 0.5). The same
// seed always gives the same signal, which the reference comparisons rely on.
Stereo noise (int length, int seed)
{
    juce::Random random (seed);
    Stereo signal (length);

    for (int i = 0; i < length; ++i)
    {
        signal.left[(size_t) i] = random.nextFloat() - 0.5f;
        signal.right[(size_t) i] = random.nextFloat() - 0.5f;
    }

    return signal;
}

bool allFinite (const Stereo& signal)
{
    for (int i = 0; i < signal.size(); ++i)
        if (! std::isfinite (signal.left[(size_t) i]) || ! std::isfinite (signal.right[(size_t) i]))
            return false;

    return true;
}

// Returns the first index of the largest magnitude; the strict comparison keeps the earlier index
// on ties.
int loudestIndex (const std::vector<float>& samples)
{
    int loudest = 0;

    for (int i = 1; i < (int) samples.size(); ++i)
        if (std::abs (samples[(size_t) i]) > std::abs (samples[(size_t) loudest]))
            loudest = i;

    return loudest;
}

// Sums squares in double over [start, start + length) without bounds checks. A length of zero or
// less gives 0, so an empty range passes the zero-energy checks.
double energy (const std::vector<float>& samples, int start, int length)
{
    double sum = 0.0;

    for (int i = start; i < start + length; ++i)
        sum += (double) samples[(size_t) i] * samples[(size_t) i];

    return sum;
}
} // namespace

TEST (MasterDelayTime, ImpulseReturnsAfterTheDelayOfDelayTime)
{
    struct Case
    {
        const char* name;
        double sampleRate;
        float time;
        // For example, at 44.1 kHz with time 0.5, 1.5 × 0.5 × 44,100 = 33,075, plus 100 gives
        // 33,175.
        double delaySamples; // 1.5 s x time + 100 samples
    };

    const Case cases[] = {
        { "shortest at 44.1 kHz", 44100.0, 0.0f, 100.0 },
        { "half at 44.1 kHz", 44100.0, 0.5f, 33175.0 },
        { "longest at 44.1 kHz", 44100.0, 1.0f, 66250.0 },
        { "longest at 22.05 kHz", 22050.0, 1.0f, 33175.0 },
        { "quarter at 48 kHz", 48000.0, 0.25f, 18100.0 },
        { "three quarters at 96 kHz", 96000.0, 0.75f, 108100.0 },
        { "longest at 192 kHz", 192000.0, 1.0f, 288100.0 },
        { "between samples at 44.1 kHz", 44100.0, 0.125f, 8368.75 },
        { "between samples at 32 kHz", 32000.0, 0.3f, 14500.0057 },
    };

    for (const auto& c : cases)
    {
        for (const auto type : kAllTypes)
        {
            SCOPED_TRACE (juce::String (c.name) + ", type " + juce::String (type));

            MasterDelay delay;
            prepareAsTheProcessorDoes (delay, c.sampleRate);
            // Mix 1 leaves out the dry impulse at index 0, which would otherwise be the loudest
            // sample. Zero feedback means only one echo falls in the window.
            const Settings settings { c.time, 0.0f, 1.0f, type };
            settle (delay, c.sampleRate, settings);

            // The extra 1,000 samples leave a tail after the peak that must stay silent.
            Stereo signal ((int) c.delaySamples + 1000);
            signal.left[0] = kImpulse;
            // Opposite signs in the two channels show that each channel keeps its own echo and
            // polarity.
            signal.right[0] = -kImpulse;
            run (delay, signal, settings);

            // Fractional delays round to the nearest sample: 8,368.75 gives 8,369 and 14,500.0057
            // gives 14,500.
            const auto expectedIndex = (int) std::lround (c.delaySamples);
            EXPECT_EQ (loudestIndex (signal.left), expectedIndex);
            EXPECT_EQ (loudestIndex (signal.right), expectedIndex);

            // The interpolation spreads an impulse over four samples at most.
            const auto outside = energy (signal.left, 0, expectedIndex - 2) + energy (signal.right, 0, expectedIndex - 2)
                               + energy (signal.left, expectedIndex + 3, signal.size() - expectedIndex - 3);
            // Anything further than two samples before or after the peak must be exactly zero. The
            // right channel's tail is not summed here.
            EXPECT_EQ (outside, 0.0);

            // Only a whole-sample delay leaves the impulse unspread by interpolation, so its peak
            // is exactly one write saturation of the input.
            if (c.delaySamples == std::floor (c.delaySamples))
            {
                EXPECT_FLOAT_EQ (signal.left[(size_t) expectedIndex], padeTanh (kImpulse));
                EXPECT_FLOAT_EQ (signal.right[(size_t) expectedIndex], padeTanh (-kImpulse));
            }
        }
    }
}

TEST (MasterDelayFeedback, EchoesDecayThroughTheSaturatedLoop)
{
    struct Case
    {
        const char* name;
        float feedback;
        float effectiveFeedback;
    };

    // These rows pin the feedback clamp to [0, 0.99]: -0.5 behaves as 0 and 1.5 behaves as 0.99.
    const Case cases[] = {
        { "no feedback: heard once", 0.0f, 0.0f },
        { "negative acts as none", -0.5f, 0.0f },
        { "light", 0.3f, 0.3f },
        { "strong", 0.8f, 0.8f },
        { "at the limit", 0.99f, 0.99f },
        { "above the limit acts as 0.99", 1.5f, 0.99f },
    };

    // Time 0 gives the 100-sample shortest delay, so the echoes land at 100, 200 and so on with no
    // settling run first.
    constexpr int kDelay = 100;
    constexpr int kEchoes = 8;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, 44100.0);
        // 900 samples hold the impulse and echoes 1 to 8.
        Stereo signal (kDelay * (kEchoes + 1));
        signal.left[0] = signal.right[0] = kImpulse;
        run (delay, signal, { 0.0f, c.feedback, 1.0f, MasterDelay::digital });

        // Written once through the saturation, each echo goes round again through the feedback
        // saturation and the write saturation.
        auto echo = padeTanh (kImpulse);

        for (int n = 1; n <= kEchoes; ++n)
        {
            SCOPED_TRACE ("echo " + juce::String (n));
            EXPECT_NEAR (signal.left[(size_t) (n * kDelay)], echo, 1.0e-6f);
            EXPECT_NEAR (signal.right[(size_t) (n * kDelay)], echo, 1.0e-6f);
            // Between consecutive echoes the left channel must be exactly silent, which shows that
            // a whole-sample delay adds no interpolation spread.
            EXPECT_EQ (energy (signal.left, (n - 1) * kDelay + 1, kDelay - 1), 0.0);

            // For example, with feedback 0 the second expected echo is padeTanh(0) = 0, and every
            // later one stays 0.
            echo = padeTanh (c.effectiveFeedback * padeTanh (echo));
        }
    }
}

TEST (MasterDelayPingPong, EchoesAlternateBetweenTheSides)
{
    struct Case
    {
        const char* name;
        bool inputOnLeft;
        int echo;
        bool heardOnLeft;
    };

    // With a left input the odd echoes return on the left and the even echoes on the right; a
    // right input mirrors this.
    const Case cases[] = {
        { "left input, first echo", true, 1, true },
        { "left input, second echo", true, 2, false },
        { "left input, third echo", true, 3, true },
        { "left input, fourth echo", true, 4, false },
        { "right input, first echo", false, 1, false },
        { "right input, second echo", false, 2, true },
        { "right input, third echo", false, 3, false },
    };

    constexpr int kDelay = 100;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, 44100.0);
        Stereo signal (kDelay * 5);
        (c.inputOnLeft ? signal.left : signal.right)[0] = kImpulse;
        run (delay, signal, { 0.0f, 0.7f, 1.0f, MasterDelay::pingPong });

        const auto at = (size_t) (c.echo * kDelay);
        const auto& heard = c.heardOnLeft ? signal.left : signal.right;
        const auto& silent = c.heardOnLeft ? signal.right : signal.left;
        // 0.05 only asks that the echo is clearly present after the 0.7 feedback and saturation.
        // The other side must be exactly zero.
        EXPECT_GT (std::abs (heard[at]), 0.05f);
        EXPECT_EQ (silent[at], 0.0f);
    }
}

TEST (MasterDelayMix, OutputBlendsDryInputWithTheTaps)
{
    const float mixes[] = { 0.0f, 0.25f, 0.5f, 0.8f, 1.0f };
    constexpr int kLength = 20000;
    const auto input = noise (kLength, 7);

    for (const auto type : kAllTypes)
    {
        // The delay time is 1.5 × 0.05 × 48,000 + 100 = 3,700 samples. No settle runs, but the wet
        // run and each mixed run start fresh with the same input and settings, so they glide
        // identically.
        const Settings wetOnly { 0.05f, 0.6f, 1.0f, type };
        MasterDelay wetDelay;
        prepareAsTheProcessorDoes (wetDelay, 48000.0);
        // The wet reference is the same input run at mix 1, i.e. only the taps.
        auto wet = input;
        run (wetDelay, wet, wetOnly);

        for (const auto mix : mixes)
        {
            SCOPED_TRACE ("type " + juce::String (type) + ", mix " + juce::String (mix));

            MasterDelay delay;
            prepareAsTheProcessorDoes (delay, 48000.0);
            auto output = input;
            run (delay, output, { wetOnly.time, wetOnly.feedback, mix, type });

            for (size_t i = 0; i < (size_t) kLength; ++i)
            {
                const auto expectedLeft = (1.0f - mix) * input.left[i] + mix * wet.left[i];
                const auto expectedRight = (1.0f - mix) * input.right[i] + mix * wet.right[i];

                if (mix == 0.0f)
                {
                    // Mix 0 must return the dry input bit for bit, not merely within tolerance.
                    ASSERT_TRUE (output.left[i] == input.left[i] && output.right[i] == input.right[i]) << "sample " << i;
                }
                else
                {
                    // Any other mix must be the linear blend (1 - mix) × dry + mix × wet, to
                    // within 1e-6.
                    ASSERT_TRUE (std::abs (output.left[i] - expectedLeft) < 1.0e-6f
                                 && std::abs (output.right[i] - expectedRight) < 1.0e-6f)
                        << "sample " << i;
                }
            }
        }
    }
}

TEST (MasterDelayTypes, UnknownTypesActAsDigital)
{
    // These values are not among the four named types; each must reproduce the digital reference
    // exactly.
    const int unknownTypes[] = { 0, -1, 5, 100 };
    constexpr int kLength = 30000;
    const Settings digital { 0.1f, 0.85f, 0.7f, MasterDelay::digital };

    MasterDelay reference;
    prepareAsTheProcessorDoes (reference, 44100.0);
    auto expected = noise (kLength, 3);
    run (reference, expected, digital);

    for (const auto type : unknownTypes)
    {
        SCOPED_TRACE ("type " + juce::String (type));

        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, 44100.0);
        auto output = noise (kLength, 3);
        run (delay, output, { digital.time, digital.feedback, digital.mix, type });
        // vector equality compares every sample exactly, including the feedback tail.
        EXPECT_TRUE (output.left == expected.left && output.right == expected.right);
    }
}

// A sine burst goes round the loop once: the second echo has passed the feedback path once more
// than the first, so their energy ratio measures that path against the plain digital one.
TEST (MasterDelayTypes, TapeDarkensAndGhostThinsTheFeedback)
{
    struct Case
    {
        const char* name;
        int type;
        double frequencyHz;
        bool attenuated; // relative to digital
    };

    const Case cases[] = {
        { "tape dulls highs", MasterDelay::tape, 8000.0, true },
        { "tape keeps lows", MasterDelay::tape, 100.0, false },
        { "ghost removes lows", MasterDelay::ghost, 100.0, true },
        { "ghost keeps highs", MasterDelay::ghost, 8000.0, false },
        { "ping-pong keeps lows", MasterDelay::pingPong, 100.0, false },
    };

    constexpr double kSampleRate = 48000.0;
    // 1.5 × 0.125 × 48,000 = 9,000, plus 100 gives 9,100.
    constexpr float kTime = 0.125f; // 9,100 samples
    constexpr int kDelay = 9100;
    constexpr int kBurst = 4096;
    constexpr float kLevel = 0.2f;

    const auto secondToFirstEcho = [&] (int type, double frequencyHz) {
        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, kSampleRate);
        const Settings settings { kTime, 0.9f, 1.0f, type };
        settle (delay, kSampleRate, settings);

        // The buffer holds the 4,096-sample burst and the first two echoes, which start 9,100 and
        // 18,200 samples in.
        Stereo signal (3 * kDelay + kBurst);

        for (int i = 0; i < kBurst; ++i)
        {
            // A Hann window fades the burst in and out so its energy stays at the test frequency
            // instead of spreading from abrupt edges.
            const auto window = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * i / kBurst);
            const auto value = (float) (kLevel * window * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * i / kSampleRate));
            signal.left[(size_t) i] = signal.right[(size_t) i] = value;
        }

        run (delay, signal, settings);
        // Measured on the left channel only: the energy of the second echo window divided by that
        // of the first.
        return energy (signal.left, 2 * kDelay, kBurst) / energy (signal.left, kDelay, kBurst);
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Dividing by the digital ratio at the same frequency cancels the 0.9 feedback gain and
        // the saturation the paths share. What remains is the type's own filtering.
        const auto relative = secondToFirstEcho (c.type, c.frequencyHz) / secondToFirstEcho (MasterDelay::digital, c.frequencyHz);

        if (c.attenuated)
            EXPECT_LT (relative, 0.01);
        else
            EXPECT_GT (relative, 0.8);
    }
}

TEST (MasterDelayLifecycle, UnusableDelayLeavesTheBusUntouched)
{
    struct Case
    {
        const char* name;
        bool prepare;
        int lineLength;
        int channels;
    };

    // The three rows are: no prepare at all, a prepared line of length 0, and a one-channel bus.
    const Case cases[] = {
        { "never prepared", false, 0, 2 },
        { "prepared with no line", true, 0, 2 },
        { "one-channel bus", true, 1000, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        MasterDelay delay;

        if (c.prepare)
            delay.prepare (44100.0, c.lineLength);

        juce::AudioBuffer<float> bus (c.channels, 256);

        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < 256; ++i)
                bus.setSample (channel, i, (float) (i + channel) * 0.001f);

        // The copy keeps the input values for the exact comparison after process().
        juce::AudioBuffer<float> original (bus);
        delay.process (bus, 0.5f, 0.5f, 0.5f, MasterDelay::digital);

        for (int channel = 0; channel < c.channels; ++channel)
            for (int i = 0; i < 256; ++i)
                ASSERT_EQ (bus.getSample (channel, i), original.getSample (channel, i)) << "channel " << channel << ", sample " << i;
    }
}

TEST (MasterDelayLifecycle, PrepareAndResetSilenceTheLines)
{
    // Captureless lambdas convert to plain function pointers, so both restart paths fit into one
    // array.
    const std::pair<const char*, void (*) (MasterDelay&)> restarts[] = {
        { "prepare again", [] (MasterDelay& d) { prepareAsTheProcessorDoes (d, 44100.0); } },
        { "reset", [] (MasterDelay& d) { d.reset(); } },
    };

    for (const auto& [name, restart] : restarts)
    {
        SCOPED_TRACE (name);

        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, 44100.0);
        auto loud = noise (5000, 11);
        // Heavy feedback with tape fills the lines, and the state behind them, before the restart.
        run (delay, loud, { 0.0f, 0.9f, 0.5f, MasterDelay::tape });

        restart (delay);
        Stereo silence (5000);
        run (delay, silence, { 0.0f, 0.9f, 0.5f, MasterDelay::tape });
        // After the restart, silence in must give exactly zero out: no echo of the noise can be
        // left in the lines or state.
        EXPECT_EQ (energy (silence.left, 0, silence.size()) + energy (silence.right, 0, silence.size()), 0.0);
    }
}

TEST (MasterDelayFaults, NonFiniteInputDoesNotPoisonLaterOutput)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float poison;
    };

    const Case cases[] = {
        { "NaN", kNaN },
        { "infinity", kInfinity },
        { "minus infinity", -kInfinity },
        { "too large to saturate", 1.0e30f },
    };

    // Early enough that the line under the read head is still silent, so the reference with
    // silence in place of the poison writes the same into the lines.
    constexpr size_t kPoisonAt = 50;
    constexpr int kLength = 40000;

    for (const auto& c : cases)
    {
        for (const auto type : kAllTypes)
        {
            SCOPED_TRACE (juce::String (c.name) + ", type " + juce::String (type));
            // At 0.02 the target delay is 1.5 × 0.02 × 44,100 + 100 = 1,423 samples, and the delay
            // never falls below 100 samples.
            const Settings settings { 0.02f, 0.95f, 1.0f, type };

            MasterDelay reference;
            prepareAsTheProcessorDoes (reference, 44100.0);
            auto expected = noise (kLength, 5);
            // The reference puts silence where the poison goes, so the two runs differ only at
            // that sample.
            expected.left[kPoisonAt] = expected.right[kPoisonAt] = 0.0f;
            run (reference, expected, settings);

            MasterDelay delay;
            prepareAsTheProcessorDoes (delay, 44100.0);
            auto output = noise (kLength, 5);
            output.left[kPoisonAt] = output.right[kPoisonAt] = c.poison;
            run (delay, output, settings);

            // The whole output must be finite, including the poisoned sample itself.
            EXPECT_TRUE (allFinite (output));
            // From the sample after the poison on, both channels must match the reference exactly.
            // This means the poison left no trace in the lines or the feedback state.
            EXPECT_TRUE (std::equal (output.left.begin() + kPoisonAt + 1, output.left.end(), expected.left.begin() + kPoisonAt + 1));
            EXPECT_TRUE (std::equal (output.right.begin() + kPoisonAt + 1, output.right.end(), expected.right.begin() + kPoisonAt + 1));
        }
    }
}

TEST (MasterDelayFaults, NonFiniteParametersKeepTheOutputFinite)
{
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();

    // Each row makes one parameter non-finite; the rows are traced by index because Settings has
    // no name field.
    const Settings cases[] = {
        { kNaN, 0.5f, 0.5f, MasterDelay::digital },
        { kInfinity, 0.5f, 0.5f, MasterDelay::tape },
        { -kInfinity, 0.5f, 0.5f, MasterDelay::pingPong },
        { 0.3f, kNaN, 0.5f, MasterDelay::ghost },
        { 0.3f, kInfinity, 0.5f, MasterDelay::digital },
        { 0.3f, 0.5f, kNaN, MasterDelay::tape },
        { 0.3f, 0.5f, -kInfinity, MasterDelay::ghost },
    };

    for (size_t row = 0; row < std::size (cases); ++row)
    {
        SCOPED_TRACE ("row " + juce::String ((int) row));

        MasterDelay delay;
        prepareAsTheProcessorDoes (delay, 44100.0);
        auto signal = noise (50000, 9);
        run (delay, signal, cases[row]);
        EXPECT_TRUE (allFinite (signal));

        // The same delay then runs with finite settings, to show it recovers rather than staying
        // broken.
        auto after = noise (50000, 10);
        run (delay, after, { 0.3f, 0.5f, 0.5f, cases[row].type });
        EXPECT_TRUE (allFinite (after));
    }
}

TEST (MasterDelayRealtime, ProcessDoesNotAllocate)
{
    MasterDelay delay;
    // Preparing at 96 kHz gives the largest line of these tests. All allocation happens here,
    // outside the counted scope.
    prepareAsTheProcessorDoes (delay, 96000.0);
    auto signal = noise (4 * kBlockSize, 13);
    float* channels[] = { signal.left.data(), signal.right.data() };
    // One 2,048-sample block in a single call, referring to the noise vectors without copying.
    juce::AudioBuffer<float> bus (channels, 2, signal.size());

    for (const auto type : kAllTypes)
    {
        SCOPED_TRACE ("type " + juce::String (type));
        std::size_t allocations = 0;

        {
            ScopedAllocationCount count;
            delay.process (bus, 0.4f, 0.9f, 0.5f, type);
            // The second call jumps time to 1.0 and passes feedback 2.0, above the clamp. This
            // changes the targets mid-stream, and that must still need no allocation.
            delay.process (bus, 1.0f, 2.0f, 1.0f, type);
            allocations = count.allocations();
        }

        EXPECT_EQ (allocations, 0u);
    }
}
