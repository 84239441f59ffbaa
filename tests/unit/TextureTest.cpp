/*
 * Tests for the texture noise generator: runs repeat exactly, a fresh generator follows a fixed
 * reference sequence, silent calls leave state untouched, spectra and tones sit where pitch puts
 * them, outputs stay inside fixed bounds, bad inputs never leave non-finite state, and generating
 * never allocates. Every test drives a TextureState through generate, which calls
 * updateTextureCoefficients at the start of each block and then nextTextureSample once per sample,
 * so a pitch change reaches the coefficients only at a block boundary. The other helpers only
 * measure finished sample vectors: averagePowerSpectrum feeds spectralCentroidHz and the tonal
 * peak search, and energy sums squares.
 */
#include "engine/TextureGenerator.h"
#include "tests/support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Block length between coefficient updates: 10 ms at 48 kHz.
constexpr int kBlockSize = 480;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The eight sounding types; TextureState::off is left out and is only used as a pause in the
// silence test.
const TextureState::Type kAllTypes[] = {
    TextureState::vinylDust, TextureState::tapeHiss, TextureState::brokenMotor, TextureState::abyss,
    TextureState::eightBit,  TextureState::rain,     TextureState::radio,       TextureState::mechanical,
};

// Drives the generator as the block driver does: the coefficients once per block, then one
// value per sample.
std::vector<float> generate (TextureState& texture, int type, float amount, float pitch, int length)
{
    std::vector<float> samples ((size_t) length);

    // The last block may be short: a length of 3000 gives six full blocks and one of 120 samples.
    for (int start = 0; start < length; start += kBlockSize)
    {
        // Called even when the pitch has not changed, so the generator's own tolerance, and not
        // this helper, decides whether anything is recomputed.
        texture.updateTextureCoefficients (pitch);

        for (int i = start; i < juce::jmin (length, start + kBlockSize); ++i)
            samples[(size_t) i] = texture.nextTextureSample (type, amount, pitch);
    }

    return samples;
}

// Each call starts from a newly built state, so two calls with the same arguments see the same
// starting sequence.
std::vector<float> generateFresh (int type, float amount, float pitch, int length, double sampleRate = 48000.0)
{
    TextureState texture;
    texture.setSampleRate (sampleRate);
    return generate (texture, type, amount, pitch, length);
}

// Power spectrum averaged over Hann-windowed frames; bin b is b x sampleRate / frame size.
std::vector<double> averagePowerSpectrum (const std::vector<float>& samples, int order)
{
    const auto frameSize = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) frameSize, juce::dsp::WindowingFunction<float>::hann, false);
    std::vector<double> power ((size_t) frameSize / 2 + 1, 0.0);
    // Twice the frame size, because JUCE's frequency-only transform works in place and needs that
    // much room.
    std::vector<float> frame ((size_t) frameSize * 2);

    // Only whole, non-overlapping frames are used; trailing samples shorter than a frame are
    // dropped.
    for (size_t start = 0; start + (size_t) frameSize <= samples.size(); start += (size_t) frameSize)
    {
        // The previous transform overwrote the buffer, so it is cleared before the next frame is
        // copied in.
        std::fill (frame.begin(), frame.end(), 0.0f);
        std::copy (samples.begin() + (long) start, samples.begin() + (long) start + frameSize, frame.begin());
        window.multiplyWithWindowingTable (frame.data(), (size_t) frameSize);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        // Magnitudes are squared into power and summed rather than divided by the frame count; a
        // constant factor moves neither the centroid nor the peak bin.
        for (size_t bin = 0; bin < power.size(); ++bin)
            power[bin] += (double) frame[bin] * frame[bin];
    }

    return power;
}

double spectralCentroidHz (const std::vector<float>& samples, double sampleRate)
{
    // A 4096-sample frame: at 48 kHz each bin is about 11.7 Hz wide.
    constexpr int kOrder = 12;
    const auto power = averagePowerSpectrum (samples, kOrder);
    double weighted = 0.0, total = 0.0;

    // Bin 0 (DC) is skipped so an offset does not pull the centroid down.
    for (size_t bin = 1; bin < power.size(); ++bin)
    {
        weighted += (double) bin * power[bin];
        total += power[bin];
    }

    // Power-weighted mean bin index, times the bin width sampleRate / 4096, gives hertz.
    return weighted / total * sampleRate / (1 << kOrder);
}

// Absolute sum of squares with no division by length; the reference energies below are sums over
// 48000 samples.
double energy (const std::vector<float>& samples)
{
    double sum = 0.0;

    for (auto sample : samples)
        sum += (double) sample * sample;

    return sum;
}
} // namespace

// Two independent states fed identical arguments must give bit-identical blocks for every type.
TEST (TextureDeterminism, SameSettingsGiveIdenticalOutput)
{
    for (const auto type : kAllTypes)
    {
        SCOPED_TRACE ("type " + juce::String (type));

        TextureState first, second;
        first.setSampleRate (44100.0);
        second.setSampleRate (44100.0);

        // Amount and pitch move between blocks, as automation would move them.
        for (int block = 0; block < 200; ++block)
        {
            // Amount cycles through 17 values from 0.3 to 1.0 and pitch through 23 values from 0.5
            // to 2.0; at block 16 amount is 0.3 + 0.7 x 16 / 16 = 1.0.
            const auto amount = 0.3f + 0.7f * (float) (block % 17) / 16.0f;
            const auto pitch = 0.5f + 1.5f * (float) (block % 23) / 22.0f;
            const auto a = generate (first, type, amount, pitch, kBlockSize);
            const auto b = generate (second, type, amount, pitch, kBlockSize);
            // ASSERT ends the test at the first diverging block, so one divergence is reported
            // once rather than for every later block.
            ASSERT_EQ (a, b) << "block " << block;
        }
    }
}

// Reference values from an independent double-precision model of the same noise source and the
// same draw order, at 48 kHz, amount 0.8 and pitch 1.3: a draw out of order or a wrong seed moves
// the energy of the first second far outside the tolerance.
TEST (TextureDeterminism, FreshGeneratorFollowsTheSeededSequence)
{
    struct Case
    {
        TextureState::Type type;
        float first, second, third;
        double energyOfFirstSecond;
    };

    const Case cases[] = {
        { TextureState::vinylDust, 0.0f, 0.0f, 0.0f, 33.4259432 },
        { TextureState::tapeHiss, 0.0405220762f, 0.0124215095f, 0.00726296677f, 81.3443499 },
        { TextureState::brokenMotor, 0.00224886814f, 0.00433159661f, 0.00654061256f, 1574.67371 },
        { TextureState::abyss, 0.0126511788f, 0.0101287262f, 0.0102722396f, 118.983779 },
        { TextureState::eightBit, 0.10390276f, 0.10390276f, 0.10390276f, 376.906603 },
        { TextureState::rain, 0.00441067214f, 0.00353852434f, 0.00359553268f, 28.0667327 },
        { TextureState::radio, 0.0443677384f, -0.00991921597f, 0.00222265056f, 151.648224 },
        { TextureState::mechanical, 0.0134096435f, 0.0259117195f, 0.0388933781f, 2744.04813 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("type " + juce::String (c.type));
        // 48000 samples at 48 kHz make up exactly the first second the reference energy covers.
        const auto samples = generateFresh (c.type, 0.8f, 1.3f, 48000);

        EXPECT_NEAR (samples[0], c.first, 1.0e-6f);
        EXPECT_NEAR (samples[1], c.second, 1.0e-6f);
        EXPECT_NEAR (samples[2], c.third, 1.0e-6f);
        // The energy tolerance is relative: one part in ten thousand of each reference value.
        EXPECT_NEAR (energy (samples), c.energyOfFirstSecond, c.energyOfFirstSecond * 1.0e-4);
    }
}

// A silent call returns 0 and moves nothing, so the noise resumes exactly where it paused.
TEST (TextureSilence, SilentCallsGiveZeroAndHoldEveryState)
{
    constexpr int kTypeUnderTest = std::numeric_limits<int>::min();

    struct Case
    {
        const char* name;
        int type;
        float amount;
    };

    // The first three pauses silence through amount (0, exactly 0.001 and NaN all count as
    // silent); the last three silence through a type outside the sounding list.
    const Case pauses[] = {
        { "amount 0", kTypeUnderTest, 0.0f },
        { "amount at the threshold", kTypeUnderTest, 0.001f },
        { "amount NaN", kTypeUnderTest, kNaN },
        { "type OFF", TextureState::off, 0.9f },
        { "type 0", 0, 0.9f },
        { "type beyond the list", 42, 0.9f },
    };

    constexpr int kSegment = 3000;

    for (const auto& pause : pauses)
    {
        for (const auto type : kAllTypes)
        {
            SCOPED_TRACE (juce::String (pause.name) + ", type " + juce::String (type));

            // Reference run: the first segment is discarded and the second becomes what the paused
            // state must reproduce after its pause.
            TextureState uninterrupted;
            generate (uninterrupted, type, 0.7f, 1.2f, kSegment);
            const auto expected = generate (uninterrupted, type, 0.7f, 1.2f, kSegment);

            TextureState paused;
            generate (paused, type, 0.7f, 1.2f, kSegment);
            const auto pauseType = pause.type == kTypeUnderTest ? (int) type : pause.type;
            // The pause sits between the same two segments; if it advanced any random draw or
            // filter state, the resumed segment would differ from expected.
            const auto silence = generate (paused, pauseType, pause.amount, 1.2f, kSegment);
            EXPECT_EQ (energy (silence), 0.0);
            EXPECT_EQ (generate (paused, type, 0.7f, 1.2f, kSegment), expected);
        }
    }
}

TEST (TextureSpectrum, DarkerTypesAndLowerPitchesHaveLowerCentroids)
{
    struct Sound
    {
        TextureState::Type type;
        float pitch;
    };

    struct Case
    {
        const char* name;
        Sound darker, brighter;
    };

    const Case cases[] = {
        { "rain below tape hiss", { TextureState::rain, 1.0f }, { TextureState::tapeHiss, 1.0f } },
        { "drone below radio", { TextureState::abyss, 1.0f }, { TextureState::radio, 1.0f } },
        { "8-bit below tape hiss", { TextureState::eightBit, 1.0f }, { TextureState::tapeHiss, 1.0f } },
        { "tape hiss at pitch 0.5 below pitch 2", { TextureState::tapeHiss, 0.5f }, { TextureState::tapeHiss, 2.0f } },
        { "rain at pitch 0.5 below pitch 2", { TextureState::rain, 0.5f }, { TextureState::rain, 2.0f } },
        { "drone at pitch 0.5 below pitch 2", { TextureState::abyss, 0.5f }, { TextureState::abyss, 2.0f } },
        { "8-bit at pitch 0.5 below pitch 2", { TextureState::eightBit, 0.5f }, { TextureState::eightBit, 2.0f } },
    };

    constexpr double kSampleRate = 48000.0;
    // 2^19 samples give 128 frames of 4096 for the centroid average.
    constexpr int kLength = 1 << 19;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto darker = spectralCentroidHz (generateFresh (c.darker.type, 1.0f, c.darker.pitch, kLength), kSampleRate);
        const auto brighter = spectralCentroidHz (generateFresh (c.brighter.type, 1.0f, c.brighter.pitch, kLength), kSampleRate);
        // Darker must sit below 70% of the brighter centroid, a margin rather than a bare
        // ordering.
        EXPECT_LT (darker, 0.7 * brighter) << darker << " Hz against " << brighter << " Hz";
    }
}

TEST (TextureSpectrum, TonalTypesPeakAtTheirPitch)
{
    struct Case
    {
        const char* name;
        TextureState::Type type;
        float pitch;
        double expectedHz;
        bool squared; // the radio's tone lives in its envelope: look at the squared signal
    };

    const Case cases[] = {
        { "motor hums at 50 Hz", TextureState::brokenMotor, 1.0f, 50.0, false },
        { "motor at pitch 2 hums at 100 Hz", TextureState::brokenMotor, 2.0f, 100.0, false },
        { "motor at pitch 0.5 hums at 25 Hz", TextureState::brokenMotor, 0.5f, 25.0, false },
        { "mechanical beats at 40 Hz", TextureState::mechanical, 1.0f, 40.0, false },
        { "mechanical at pitch 1.5 beats at 60 Hz", TextureState::mechanical, 1.5f, 60.0, false },
        { "radio at pitch 0.5 whistles at 500 Hz", TextureState::radio, 0.5f, 500.0, true },
        { "radio at pitch 2 whistles at 2 kHz", TextureState::radio, 2.0f, 2000.0, true },
    };

    constexpr double kSampleRate = 48000.0;
    constexpr int kOrder = 15;
    // 48000 / 32768 gives about 1.46 Hz per bin, fine enough to tell 25 Hz from 50 Hz.
    constexpr double kBinHz = kSampleRate / (1 << kOrder);
    constexpr double kLowestHz = 10.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto samples = generateFresh (c.type, 1.0f, c.pitch, 1 << 19, kSampleRate);

        // Squaring an amplitude-modulated signal moves its envelope's frequency into the spectrum,
        // where the peak search can find it.
        if (c.squared)
            for (auto& sample : samples)
                sample *= sample;

        const auto power = averagePowerSpectrum (samples, kOrder);
        // Bins below 10 Hz (the first six here) are skipped so DC and slow drift cannot win the
        // peak search.
        const auto lowestBin = (size_t) (kLowestHz / kBinHz);
        const auto peak = std::max_element (power.begin() + (long) lowestBin, power.end()) - power.begin();
        // The peak may be up to two bins, about 2.9 Hz, from the expected tone.
        EXPECT_NEAR ((double) peak * kBinHz, c.expectedHz, 2.0 * kBinHz);
    }
}

TEST (TextureEightBit, StepsLastBetweenTheirPitchBounds)
{
    const float pitches[] = { 0.5f, 1.0f, 1.7f, 2.0f };

    for (const auto pitch : pitches)
    {
        SCOPED_TRACE ("pitch " + juce::String (pitch));
        const auto samples = generateFresh (TextureState::eightBit, 1.0f, pitch, 400000);

        // Run lengths of equal values; the last run may be cut off by the end of the signal.
        std::vector<int> runs { 1 };

        for (size_t i = 1; i < samples.size(); ++i)
        {
            if (samples[i] == samples[i - 1])
                ++runs.back();
            else
                runs.push_back (1);
        }

        runs.pop_back();
        // At least 100 complete runs so that the bounds below are tested on a spread of step
        // lengths.
        ASSERT_GT (runs.size(), 100u);

        const auto shortest = *std::min_element (runs.begin(), runs.end());
        const auto longest = *std::max_element (runs.begin(), runs.end());
        // The cast truncates: at pitch 1.7 the floor is 58 samples, and at pitch 2 runs must last
        // from 50 to under 250 samples.
        EXPECT_GE (shortest, (int) (100.0f / pitch));
        EXPECT_LT ((float) longest, 500.0f / pitch);
        // The spread is used, not only one length.
        EXPECT_LT ((float) shortest, 150.0f / pitch);
        EXPECT_GT ((float) longest, 450.0f / pitch);
    }
}

TEST (TextureAbyss, OutputNeverExceedsHalfTheAmount)
{
    struct Case
    {
        const char* name;
        float amount;
        float pitch;
        bool reachesTheBound;
    };

    const Case cases[] = {
        // The lowest pitch the generator takes puts the pole so close to 1 that the state
        // wanders well beyond 1.
        { "wandering state, full amount", 1.0f, 0.1f, true },
        { "wandering state, amount 0.4", 0.4f, 0.1f, true },
        { "pitch 0.5", 1.0f, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A million samples, about 21 seconds at 48 kHz, give the slow state time to reach the
        // bound.
        const auto samples = generateFresh (TextureState::abyss, c.amount, c.pitch, 1000000);
        float largest = 0.0f;

        for (auto sample : samples)
            largest = juce::jmax (largest, std::abs (sample));

        EXPECT_LE (largest, 0.5f * c.amount);

        if (c.reachesTheBound)
        {
            // At pitch 0.1 the output must reach exactly half the amount, so the bound is met by
            // limiting and not just by chance.
            EXPECT_FLOAT_EQ (largest, 0.5f * c.amount);
        }
    }
}

// A click starts on the draws above 0.9995 - 0.0004 x amount x pitch; counting the samples whose
// magnitude rises (a decaying click only falls) counts the clicks.
TEST (TextureVinylDust, ClicksBecomeMoreFrequentWithAmountAndPitch)
{
    struct Case
    {
        float amount;
        float pitch;
    };

    const Case cases[] = { { 0.01f, 1.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f }, { 1.0f, 2.0f }, { 0.5f, 0.5f } };
    constexpr int kLength = 2000000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("amount " + juce::String (c.amount) + ", pitch " + juce::String (c.pitch));
        const auto samples = generateFresh (TextureState::vinylDust, c.amount, c.pitch, kLength);
        // The first sample has no predecessor, so it counts as a click start if it is not silent.
        int clicks = std::abs (samples[0]) > 0.0f ? 1 : 0;

        for (size_t i = 1; i < samples.size(); ++i)
            if (std::abs (samples[i]) > std::abs (samples[i - 1]))
                ++clicks;

        // With uniform draws, the click chance per sample is 0.0005 + 0.0004 x amount x pitch; at
        // amount 1 and pitch 2 that is 0.0013 x 2000000 = 2600 clicks, allowed to differ by 5 x
        // sqrt(2600), about 255, roughly five standard deviations of a Poisson count.
        const auto expected = (0.0005 + 0.0004 * c.amount * c.pitch) * kLength;
        EXPECT_NEAR (clicks, expected, 5.0 * std::sqrt (expected));
    }
}

// Only a pitch move of more than 0.001 from the pitch of the last computation recomputes the
// rain's poles; the rain depends on the pitch through them alone.
TEST (TextureCoefficients, RecomputedOnlyWhenPitchMovesBeyondTolerance)
{
    struct Case
    {
        const char* name;
        std::vector<float> pitchSteps; // after 1.0
        float effectivePitch;
    };

    // Tolerance is measured from the pitch of the last recompute, not the last call: 1.0006 is
    // ignored, yet 1.0012 is 0.0012 from 1.0 and recomputes; 0.9995 is only 0.0005 from 1.0.
    const Case cases[] = {
        { "small move ignored", { 1.0009f }, 1.0f },
        { "move beyond tolerance", { 1.0011f }, 1.0011f },
        { "slow drift recomputes once past the tolerance", { 1.0006f, 1.0012f }, 1.0012f },
        { "slow drift below the tolerance never recomputes", { 1.0004f, 1.0008f, 0.9995f }, 1.0f },
        { "NaN keeps the last poles", { kNaN }, 1.0f },
    };

    constexpr int kSegment = 4000;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        TextureState moved, reference;
        // Both states first run 4000 samples at pitch 1.0, so their poles start equal before the
        // steps are applied.
        generate (moved, TextureState::rain, 1.0f, 1.0f, kSegment);
        generate (reference, TextureState::rain, 1.0f, 1.0f, kSegment);

        for (auto pitch : c.pitchSteps)
            moved.updateTextureCoefficients (pitch);

        reference.updateTextureCoefficients (c.effectivePitch);
        std::vector<float> a, b;

        // nextTextureSample receives the same pitch 1.0 for both states, so only the poles set by
        // updateTextureCoefficients can make the outputs differ.
        for (int i = 0; i < kSegment; ++i)
        {
            a.push_back (moved.nextTextureSample (TextureState::rain, 1.0f, 1.0f));
            b.push_back (reference.nextTextureSample (TextureState::rain, 1.0f, 1.0f));
        }

        EXPECT_EQ (a, b);
    }
}

TEST (TextureFaults, EveryRateAndPitchGivesFiniteBoundedOutput)
{
    const double sampleRates[] = { 22050.0, 32000.0, 44100.0, 48000.0, 96000.0, 192000.0 };
    const float pitches[] = { 0.5f, 1.0f, 2.0f };

    for (const auto sampleRate : sampleRates)
    {
        for (const auto type : kAllTypes)
        {
            for (const auto pitch : pitches)
            {
                SCOPED_TRACE (juce::String (sampleRate) + " Hz, type " + juce::String (type) + ", pitch " + juce::String (pitch));
                // One second of samples at each rate, since the length equals the rate.
                const auto samples = generateFresh (type, 1.0f, pitch, (int) sampleRate, sampleRate);
                const auto bounded = std::all_of (samples.begin(), samples.end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 1.0f; });
                EXPECT_TRUE (bounded);
                // Positive energy means a type did not fall silent at an extreme rate.
                EXPECT_GT (energy (samples), 0.0);
            }
        }
    }
}

TEST (TextureFaults, BadValuesNeverLeaveNonFiniteStates)
{
    struct Case
    {
        const char* name;
        float amount;
        float pitch;
        double sampleRate;
    };

    // Raised to a pitch of -1000, the poles would lie far above 1.
    const Case cases[] = {
        { "NaN pitch", 0.8f, kNaN, 48000.0 },
        { "infinite pitch", 0.8f, kInfinity, 48000.0 },
        { "minus infinite pitch", 0.8f, -kInfinity, 48000.0 },
        { "pitch far below the range", 0.8f, -1000.0f, 48000.0 },
        { "huge pitch", 0.8f, 1.0e30f, 48000.0 },
        { "infinite amount", kInfinity, 1.0f, 48000.0 },
        { "zero sample rate", 0.8f, 1.0f, 0.0 },
        { "NaN sample rate", 0.8f, 1.0f, std::numeric_limits<double>::quiet_NaN() },
    };

    for (const auto& c : cases)
    {
        for (const auto type : kAllTypes)
        {
            SCOPED_TRACE (juce::String (c.name) + ", type " + juce::String (type));

            TextureState texture;
            // 5000 samples at normal settings first, so the bad values reach a running state
            // rather than a fresh one.
            generate (texture, type, 0.8f, 1.0f, 5000);
            texture.setSampleRate (c.sampleRate);

            // Under bad values only finiteness is required; the magnitude may go beyond 1.
            const auto during = generate (texture, type, c.amount, c.pitch, 20000);
            EXPECT_TRUE (std::all_of (during.begin(), during.end(), [] (float x) { return std::isfinite (x); }));

            // Back at normal settings, output must be finite, within 1 and not silent: the state
            // recovered instead of sticking at zero or non-finite values.
            texture.setSampleRate (48000.0);
            const auto after = generate (texture, type, 0.8f, 1.0f, 20000);
            EXPECT_TRUE (std::all_of (after.begin(), after.end(), [] (float x) { return std::isfinite (x) && std::abs (x) <= 1.0f; }));
            EXPECT_GT (energy (after), 0.0);
        }
    }
}

TEST (TextureRealtime, GeneratingDoesNotAllocate)
{
    TextureState texture;
    texture.setSampleRate (44100.0);
    // Summing every sample gives the loop an observable result and lets a single finiteness check
    // cover all of them.
    float sink = 0.0f;
    std::size_t allocations = 0;

    {
        ScopedAllocationCount count;

        for (const auto type : kAllTypes)
        {
            for (int block = 0; block < 8; ++block)
            {
                // Pitch moves by 0.2 each block, far past the tolerance, so coefficient
                // recomputation runs inside the counted region too.
                const auto pitch = 0.5f + 0.2f * (float) block;
                texture.updateTextureCoefficients (pitch);

                for (int i = 0; i < kBlockSize; ++i)
                    sink += texture.nextTextureSample (type, 0.9f, pitch);
            }
        }

        // Read before the counter leaves scope; only allocations are checked, not deallocations.
        allocations = count.allocations();
    }

    EXPECT_EQ (allocations, 0u);
    EXPECT_TRUE (std::isfinite (sink));
}
