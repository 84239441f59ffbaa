#include "engine/AmbienceProcessor.h"
#include "engine/PitchShifters.h"
#include "tests/support/AllocationCounter.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

constexpr std::array<double, 7> kSupportedRates { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

std::string rateName (double rate)
{
    return std::to_string ((int) rate) + " Hz";
}

int samplesIn (double seconds, double rate)
{
    return (int) std::ceil (seconds * rate);
}

std::vector<float> sine (double frequency, double rate, int length)
{
    std::vector<float> signal ((size_t) length);

    for (size_t n = 0; n < signal.size(); ++n)
        signal[n] = (float) std::sin (kTwoPi * frequency * (double) n / rate);

    return signal;
}

std::vector<float> noise (int length, juce::int64 seed)
{
    juce::Random random (seed);
    std::vector<float> signal ((size_t) length);

    for (auto& sample : signal)
        sample = random.nextFloat() * 2.0f - 1.0f;

    return signal;
}

template <typename Shifter>
std::vector<float> shift (Shifter& shifter, const std::vector<float>& input)
{
    std::vector<float> output;
    output.reserve (input.size());

    for (auto x : input)
        output.push_back (shifter.process (x));

    return output;
}

// The strongest frequency of the signal from start on, from a Hann-windowed FFT of the longest
// power-of-two stretch that fits, refined between bins by a parabola through the peak.
double peakFrequency (const std::vector<float>& signal, size_t start, double rate)
{
    const auto order = (int) std::floor (std::log2 ((double) (signal.size() - start)));
    const auto size = (size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> data (2 * size, 0.0f);

    for (size_t n = 0; n < size; ++n)
    {
        const auto window = 0.5 - 0.5 * std::cos (kTwoPi * (double) n / (double) size);
        data[n] = signal[start + n] * (float) window;
    }

    fft.performFrequencyOnlyForwardTransform (data.data());

    size_t peak = 1;

    for (size_t bin = 1; bin < size / 2 - 1; ++bin)
        if (data[bin] > data[peak])
            peak = bin;

    const auto below = (double) data[peak - 1];
    const auto at = (double) data[peak];
    const auto above = (double) data[peak + 1];
    const auto offset = 0.5 * (below - above) / (below - 2.0 * at + above);
    return ((double) peak + offset) * rate / (double) size;
}

float largestStep (const std::vector<float>& signal, size_t start)
{
    auto largest = 0.0f;

    for (auto n = start + 1; n < signal.size(); ++n)
        largest = std::max (largest, std::abs (signal[n] - signal[n - 1]));

    return largest;
}

// A stereo signal, run through the ambience in blocks of blockSize as a track would.
struct Stereo
{
    std::vector<float> left, right;
};

void runAmbience (AmbienceProcessor& ambience, Stereo& signal, float flux, float aura, int blockSize = 512)
{
    const auto length = (int) signal.left.size();

    for (int start = 0; start < length; start += blockSize)
    {
        float* channels[] = { signal.left.data() + start, signal.right.data() + start };
        const auto count = std::min (blockSize, length - start);
        juce::AudioBuffer<float> block (channels, 2, count);
        ambience.process (block, flux, aura, count);
    }
}

bool allFinite (const std::vector<float>& signal, size_t start = 0)
{
    return std::all_of (signal.begin() + (std::ptrdiff_t) start, signal.end(), [] (float x) { return std::isfinite (x); });
}

float peakMagnitude (const std::vector<float>& signal, size_t start, size_t end)
{
    auto peak = 0.0f;

    for (auto n = start; n < end; ++n)
        peak = std::max (peak, std::abs (signal[n]));

    return peak;
}
} // namespace

TEST (PitchShifterSine, ShiftsAnOctaveUp)
{
    struct Case
    {
        double rate;
        double inputHz;
    };

    // Inputs whose cycles fit a whole number of times into one window keep the crossfades in
    // phase, so the spectrum has one clear peak.
    const Case cases[] = {
        { 22050.0, 250.0 }, { 44100.0, 441.0 }, { 48000.0, 500.0 }, { 96000.0, 441.0 },
        { 176400.0, 1000.0 }, { 192000.0, 441.0 },
    };

    for (const auto& c : cases)
    {
        SinePitchShifter shifter;
        shifter.prepare (c.rate);

        const auto output = shift (shifter, sine (c.inputHz, c.rate, samplesIn (1.5, c.rate)));
        const auto settled = (size_t) samplesIn (SinePitchShifter::kWindowSeconds, c.rate);

        EXPECT_NEAR (peakFrequency (output, settled, c.rate), 2.0 * c.inputHz, 0.005 * c.inputHz)
            << c.inputHz << " Hz at " << rateName (c.rate);
    }
}

TEST (PitchShifterSine, StaysSmoothAtEveryRate)
{
    // Two taps at twice the input speed can step no further per sample than a full-scale sine an
    // octave up; a tap that reached round its ring into newer samples would click.
    constexpr double kInputHz = 441.0;

    for (auto rate : kSupportedRates)
    {
        SinePitchShifter shifter;
        shifter.prepare (rate);

        const auto output = shift (shifter, sine (kInputHz, rate, samplesIn (1.0, rate)));
        const auto octaveStep = (float) (kTwoPi * 2.0 * kInputHz / rate);

        EXPECT_LE (largestStep (output, 0), octaveStep) << rateName (rate);
    }
}

TEST (PitchShifterTriangle, HoldsItsInputBetweenCrossfades)
{
    // A held value changes the output only through the window gains, by at most twice the window
    // phase step per tap and sample; following the 441 Hz input would step hundreds of times
    // further, and a tap overwritten by the writer mid-window would jump.
    constexpr double kInputHz = 441.0;
    constexpr float kOutputGain = 0.7f;

    for (auto rate : kSupportedRates)
    {
        TrianglePitchShifter shifter;
        shifter.prepare (rate);

        const auto output = shift (shifter, sine (kInputHz, rate, samplesIn (1.0, rate)));
        const auto gainStep = 2.0f * (float) (TrianglePitchShifter::kWindowsPerSecond / rate);

        EXPECT_LE (largestStep (output, 0), kOutputGain * 4.0f * gainStep) << rateName (rate);
        EXPECT_GT (peakMagnitude (output, 0, output.size()), 0.1f) << rateName (rate);
    }
}

TEST (PitchShifterTriangle, ConstantInputSettlesAtItsGain)
{
    for (auto rate : kSupportedRates)
    {
        TrianglePitchShifter shifter;
        shifter.prepare (rate);

        const auto output = shift (shifter, std::vector<float> ((size_t) samplesIn (0.5, rate), 1.0f));
        const auto window = (size_t) samplesIn (1.0 / TrianglePitchShifter::kWindowsPerSecond, rate);

        for (auto n = window + 1; n < output.size(); ++n)
            ASSERT_NEAR (output[n], 0.7f, 1.0e-5f) << rateName (rate) << ", sample " << n;
    }
}

// A block run through at once, in pieces that carry the state from one to the next, gives the
// samples of a run one sample at a time.
TEST (PitchShifterTriangle, ABlockIsTheSamplesOneAtATime)
{
    constexpr double kRate = 48000.0;
    const auto input = noise (samplesIn (0.5, kRate), 13);

    TrianglePitchShifter oneAtATime, inBlocks;
    oneAtATime.prepare (kRate);
    inBlocks.prepare (kRate);

    const auto expected = shift (oneAtATime, input);
    std::vector<float> output (input.size());
    constexpr size_t kBlock = 333;

    for (size_t start = 0; start < input.size(); start += kBlock)
        inBlocks.process (input.data() + start, output.data() + start, (int) std::min (kBlock, input.size() - start));

    for (size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (output[n], expected[n]) << "sample " << n;
}

// Two shifters run as a pair give what each gives alone: in step, from a clear history that
// comes round within a block, and out of step (one has run further), in blocks of odd sizes.
TEST (PitchShifterTriangle, APairGivesWhatEachGivesAlone)
{
    constexpr double kRate = 48000.0;
    const auto leftInput = noise (samplesIn (0.6, kRate), 21);
    const auto rightInput = noise (samplesIn (0.6, kRate), 22);

    struct Case
    {
        const char* name;
        int headStart; // samples the right shifter runs before the pair
        bool clearFirst;
    };

    const Case cases[] = { { "in step", 0, false }, { "cleared", 0, true }, { "out of step", 37, false } };

    for (const auto& c : cases)
    {
        std::array<TrianglePitchShifter, 2> pair, alone;

        for (auto* shifters : { &pair, &alone })
        {
            for (auto& shifter : *shifters)
                shifter.prepare (kRate);

            shift ((*shifters)[1], std::vector<float> ((size_t) c.headStart, 0.5f));

            if (c.clearFirst)
                for (auto& shifter : *shifters)
                    shifter.clearHistory();
        }

        const auto expectedLeft = shift (alone[0], leftInput);
        const auto expectedRight = shift (alone[1], rightInput);
        std::vector<float> left (leftInput.size()), right (rightInput.size());
        constexpr size_t kBlock = 61;

        for (size_t start = 0; start < leftInput.size(); start += kBlock)
            TrianglePitchShifter::processPair (pair[0], pair[1], leftInput.data() + start, rightInput.data() + start,
                                               left.data() + start, right.data() + start,
                                               (int) std::min (kBlock, leftInput.size() - start));

        for (size_t n = 0; n < leftInput.size(); ++n)
        {
            ASSERT_EQ (left[n], expectedLeft[n]) << c.name << ", left sample " << n;
            ASSERT_EQ (right[n], expectedRight[n]) << c.name << ", right sample " << n;
        }
    }
}

TEST (PitchShifterBounds, FullScaleNoiseStaysFiniteAndBounded)
{
    // Sine windows a quarter cycle apart sum to at most sqrt 2; triangle windows to exactly 1.
    constexpr float kSineBound = 0.5f * 1.41422f;
    constexpr float kTriangleBound = 0.7f * 1.00001f;

    for (auto rate : kSupportedRates)
    {
        const auto input = noise (samplesIn (1.0, rate), 7);

        SinePitchShifter sineShifter;
        sineShifter.prepare (rate);
        const auto sineOutput = shift (sineShifter, input);

        TrianglePitchShifter triangleShifter;
        triangleShifter.prepare (rate);
        const auto triangleOutput = shift (triangleShifter, input);

        EXPECT_TRUE (allFinite (sineOutput)) << rateName (rate);
        EXPECT_TRUE (allFinite (triangleOutput)) << rateName (rate);
        EXPECT_LE (peakMagnitude (sineOutput, 0, sineOutput.size()), kSineBound) << rateName (rate);
        EXPECT_LE (peakMagnitude (triangleOutput, 0, triangleOutput.size()), kTriangleBound) << rateName (rate);
    }
}

TEST (PitchShifterHistory, ClearingSilencesTheTaps)
{
    constexpr double kRate = 48000.0;
    const auto input = noise (samplesIn (0.5, kRate), 11);

    SinePitchShifter sineShifter;
    sineShifter.prepare (kRate);
    shift (sineShifter, input);
    sineShifter.clearHistory();

    TrianglePitchShifter triangleShifter;
    triangleShifter.prepare (kRate);
    shift (triangleShifter, input);
    triangleShifter.clearHistory();

    const std::vector<float> silence ((size_t) samplesIn (0.5, kRate), 0.0f);
    EXPECT_EQ (peakMagnitude (shift (sineShifter, silence), 0, silence.size()), 0.0f);
    EXPECT_EQ (peakMagnitude (shift (triangleShifter, silence), 0, silence.size()), 0.0f);
}

TEST (AmbienceDiffuserLine, RecirculatesAtItsGainAndReturnsDelayMinusInput)
{
    // The same samples however the input is cut into blocks: sample by sample, in runs that end
    // inside a quartet or at the line's end, in one block longer than the line.
    const float inputs[] = { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    const float expected[] = { -1.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.0f, 0.25f };

    for (const auto blockSize : { 1, 2, 3, 7 })
    {
        DiffuserLine line;
        line.setSize (2, 0.5f);
        auto samples = std::vector<float> (std::begin (inputs), std::end (inputs));

        for (size_t start = 0; start < samples.size(); start += (size_t) blockSize)
            line.process (samples.data() + start, std::min (blockSize, (int) (samples.size() - start)));

        for (size_t n = 0; n < std::size (inputs); ++n)
            EXPECT_FLOAT_EQ (samples[n], expected[n]) << "sample " << n << " in blocks of " << blockSize;
    }

    DiffuserLine empty;
    float sample = 0.3f;
    empty.process (&sample, 1);
    EXPECT_EQ (sample, 0.3f);
}

// Cleared halfway, then run on over the line's end: blocks of any size, whether they go four
// samples at a time or one, give the samples of a line run one sample at a time.
TEST (AmbienceDiffuserLine, GivesTheSameSamplesInBlocksOfAnySize)
{
    constexpr int kLength = 9;
    constexpr size_t kSamples = 60;
    constexpr size_t kClearedAt = 22;

    juce::Random random (5);
    std::vector<float> input (kSamples);

    for (auto& x : input)
        x = random.nextFloat() * 2.0f - 1.0f;

    const auto run = [&] (int blockSize)
    {
        DiffuserLine line;
        line.setSize (kLength, 0.5f);
        auto samples = input;

        for (size_t start = 0; start < kSamples;)
        {
            if (start == kClearedAt)
                line.clear();

            const auto end = std::min ({ start + (size_t) blockSize, kSamples, start < kClearedAt ? kClearedAt : kSamples });
            line.process (samples.data() + start, (int) (end - start));
            start = end;
        }

        return samples;
    };

    const auto oneByOne = run (1);

    for (const auto blockSize : { 4, 5, 8, 13, (int) kSamples })
    {
        const auto inBlocks = run (blockSize);

        for (size_t n = 0; n < kSamples; ++n)
            ASSERT_EQ (inBlocks[n], oneByOne[n]) << "sample " << n << " in blocks of " << blockSize;
    }

    // Right after the clear the line reads silence: each sample comes out as minus itself.
    for (size_t n = kClearedAt; n < kClearedAt + (size_t) kLength; ++n)
        EXPECT_EQ (oneByOne[n], -input[n]) << "sample " << n;
}

TEST (AmbienceStillness, AmountZeroLeavesTheSignalUnchanged)
{
    struct Case
    {
        const char* name;
        double rate;
        bool playedFirst; // full amounts on noise, then the ramps run down to 0
    };

    const Case cases[] = {
        { "fresh at 44.1 kHz", 44100.0, false },
        { "fresh at 192 kHz", 192000.0, false },
        { "after full amounts at 22.05 kHz", 22050.0, true },
        { "after full amounts at 48 kHz", 48000.0, true },
        { "after full amounts at 176.4 kHz", 176400.0, true },
    };

    for (const auto& c : cases)
    {
        AmbienceProcessor ambience;
        ambience.prepare (c.rate, 2);

        if (c.playedFirst)
        {
            Stereo loud { noise (samplesIn (0.5, c.rate), 3), noise (samplesIn (0.5, c.rate), 4) };
            runAmbience (ambience, loud, 1.0f, 1.0f);

            Stereo rampDown { noise (samplesIn (0.2, c.rate), 5), noise (samplesIn (0.2, c.rate), 6) };
            runAmbience (ambience, rampDown, 0.0f, 0.0f);
        }

        const Stereo input { noise (samplesIn (1.0, c.rate), 8), noise (samplesIn (1.0, c.rate), 9) };
        auto output = input;
        runAmbience (ambience, output, 0.0f, 0.0f);

        EXPECT_EQ (output.left, input.left) << c.name;
        EXPECT_EQ (output.right, input.right) << c.name;
    }
}

// At rest the ambience only keeps its Flux line and sweep going; a Flux turned up afterwards
// sounds the same, sample for sample, as one that ran its whole way at amount 0. An Aura amount
// below its threshold keeps the reference out of the rest path while adding nothing.
TEST (AmbienceStillness, FluxTurnedUpAfterRestSoundsAsIfItHadRunThroughout)
{
    constexpr double kRate = 48000.0;
    constexpr float kAuraBelowThreshold = 0.0005f;

    AmbienceProcessor rested, reference;
    rested.prepare (kRate, 3);
    reference.prepare (kRate, 3);
    reference.snapAmounts (0.0f, kAuraBelowThreshold);

    Stereo before { noise (samplesIn (0.7, kRate), 21), noise (samplesIn (0.7, kRate), 22) };
    auto beforeReference = before;
    runAmbience (rested, before, 0.0f, 0.0f);
    runAmbience (reference, beforeReference, 0.0f, kAuraBelowThreshold);
    ASSERT_EQ (before.left, beforeReference.left);

    Stereo after { noise (samplesIn (0.3, kRate), 23), noise (samplesIn (0.3, kRate), 24) };
    auto afterReference = after;
    runAmbience (rested, after, 1.0f, 0.0f);
    runAmbience (reference, afterReference, 1.0f, kAuraBelowThreshold);

    EXPECT_EQ (after.left, afterReference.left);
    EXPECT_EQ (after.right, afterReference.right);
}

TEST (AmbienceStillness, OneChannelBufferIsLeftAlone)
{
    AmbienceProcessor ambience;
    ambience.prepare (44100.0, 0);
    ambience.snapAmounts (1.0f, 1.0f);

    const auto input = noise (512, 12);
    juce::AudioBuffer<float> buffer (1, 512);
    buffer.copyFrom (0, 0, input.data(), 512);
    ambience.process (buffer, 1.0f, 1.0f, 512);

    EXPECT_TRUE (std::equal (input.begin(), input.end(), buffer.getReadPointer (0)));
}

TEST (AmbienceFlux, MixesItsDelayedLineByTheAmount)
{
    // A step into an empty line: until the shortest swept delay (7 ms) the line still reads 0,
    // so the output is the dry share alone; past the longest (13 ms) both shares read 1.
    constexpr double kRate = 48000.0;
    const float amounts[] = { 0.0f, 0.25f, 0.5f, 1.0f };

    for (auto amount : amounts)
    {
        AmbienceProcessor ambience;
        ambience.prepare (kRate, 1);
        ambience.snapAmounts (amount, 0.0f);

        const std::vector<float> step ((size_t) samplesIn (0.1, kRate), 1.0f);
        Stereo signal { step, step };
        runAmbience (ambience, signal, amount, 0.0f);

        for (const auto* channel : { &signal.left, &signal.right })
        {
            for (size_t n = 0; n < (size_t) samplesIn (0.0069, kRate); ++n)
                ASSERT_NEAR ((*channel)[n], 1.0f - amount, 1.0e-6f) << "amount " << amount << ", sample " << n;

            for (auto n = (size_t) samplesIn (0.0131, kRate); n < channel->size(); ++n)
                ASSERT_NEAR ((*channel)[n], 1.0f, 1.0e-6f) << "amount " << amount << ", sample " << n;
        }
    }
}

TEST (AmbienceAura, EchoesEachChannelAtItsTapWithTheWetGain)
{
    // An impulse on both channels comes back from the left tap after 150 ms and from the right
    // after 230 ms (each moved by the wander of at most 20 samples), scaled by the wet gain of
    // 0.75 x amount and spread over the two samples the read position straddles.
    struct Case
    {
        double rate;
        float amount;
    };

    const Case cases[] = { { 44100.0, 1.0f }, { 44100.0, 0.5f }, { 22050.0, 1.0f }, { 192000.0, 1.0f }, { 96000.0, 0.0f } };

    for (const auto& c : cases)
    {
        AmbienceProcessor ambience;
        ambience.prepare (c.rate, 5);
        ambience.snapAmounts (0.0f, c.amount);

        std::vector<float> impulse ((size_t) samplesIn (0.3, c.rate), 0.0f);
        impulse[0] = 1.0f;
        Stereo signal { impulse, impulse };
        runAmbience (ambience, signal, 0.0f, c.amount);

        const auto wetGain = 0.75f * c.amount;
        const std::pair<const std::vector<float>*, double> taps[] = { { &signal.left, 0.15 }, { &signal.right, 0.23 } };

        for (const auto& [channel, seconds] : taps)
        {
            const auto centre = (size_t) std::lround (seconds * c.rate);
            const auto label = rateName (c.rate) + ", amount " + std::to_string (c.amount) + ", tap " + std::to_string (seconds);

            EXPECT_EQ ((*channel)[0], 1.0f) << label;
            EXPECT_EQ (peakMagnitude (*channel, 1, centre - 21), 0.0f) << label;

            std::vector<float> echo (channel->begin() + (std::ptrdiff_t) (centre - 21), channel->begin() + (std::ptrdiff_t) (centre + 22));
            std::sort (echo.begin(), echo.end(), [] (float a, float b) { return std::abs (a) > std::abs (b); });
            const auto straddled = std::abs (echo[0]) + std::abs (echo[1]);

            EXPECT_GE (straddled, 0.9f * wetGain) << label;
            EXPECT_LE (straddled, 1.0f * wetGain + 1.0e-6f) << label;
            EXPECT_GE (std::abs (echo[0]), 0.5f * wetGain) << label;
        }
    }
}

TEST (AmbienceAmounts, RampUnlessSnapped)
{
    // Flux fully up over a silent line: a step arriving at sample k is heard at 1 - f, where f
    // is the ramp's value there (k + 1 of 2205 steps at 44.1 kHz, 50 ms).
    constexpr double kRate = 44100.0;
    constexpr int kRampSteps = 2205;

    struct Case
    {
        const char* name;
        bool snapped;
        int stepAt;
        float expected;
    };

    const Case cases[] = {
        { "first sample of the ramp", false, 0, 1.0f - 1.0f / kRampSteps },
        { "half way", false, kRampSteps / 2, 1.0f - (float) (kRampSteps / 2 + 1) / kRampSteps },
        { "last step of the ramp", false, kRampSteps - 1, 0.0f },
        { "snapped", true, 0, 0.0f },
    };

    for (const auto& c : cases)
    {
        AmbienceProcessor ambience;
        ambience.prepare (kRate, 0);

        if (c.snapped)
            ambience.snapAmounts (1.0f, 0.0f);

        std::vector<float> step ((size_t) c.stepAt + 64, 0.0f);
        std::fill (step.begin() + c.stepAt, step.end(), 1.0f);
        Stereo signal { step, step };
        runAmbience (ambience, signal, 1.0f, 0.0f, 64);

        EXPECT_NEAR (signal.left[(size_t) c.stepAt], c.expected, 1.0e-5f) << c.name;
        EXPECT_NEAR (signal.right[(size_t) c.stepAt], c.expected, 1.0e-5f) << c.name;
    }
}

TEST (AmbienceBounds, FullAmountsStayFiniteAndBoundedAtEveryRate)
{
    // The wet taps read lines clamped to 2 at a gain of at most 0.75, on top of the dry signal.
    constexpr float kBound = 1.0f + 0.75f * 2.0f;

    for (auto rate : kSupportedRates)
    {
        AmbienceProcessor ambience;
        ambience.prepare (rate, 7);
        ambience.snapAmounts (1.0f, 1.0f);

        Stereo signal { noise (samplesIn (2.0, rate), 13), noise (samplesIn (2.0, rate), 14) };
        runAmbience (ambience, signal, 1.0f, 1.0f);

        for (const auto* channel : { &signal.left, &signal.right })
        {
            EXPECT_TRUE (allFinite (*channel)) << rateName (rate);
            EXPECT_LE (peakMagnitude (*channel, 0, channel->size()), kBound) << rateName (rate);
        }
    }
}

TEST (AmbienceNonFinite, BadInputSampleDoesNotPoisonLaterOutput)
{
    // After one bad sample the input falls silent: Aura's feedback must go on sounding its tail
    // well past the longest tap (230 ms), which it cannot once any of its state holds the value.
    constexpr double kRate = 44100.0;
    const std::pair<const char*, float> cases[] = { { "NaN", kNaN }, { "+infinity", kInfinity }, { "-infinity", -kInfinity } };

    for (const auto& [name, bad] : cases)
    {
        AmbienceProcessor ambience;
        ambience.prepare (kRate, 3);
        ambience.snapAmounts (1.0f, 1.0f);

        const auto badAt = (size_t) samplesIn (0.5, kRate);
        auto left = noise (samplesIn (1.5, kRate), 15);
        auto right = noise (samplesIn (1.5, kRate), 16);
        std::fill (left.begin() + (std::ptrdiff_t) badAt, left.end(), 0.0f);
        std::fill (right.begin() + (std::ptrdiff_t) badAt, right.end(), 0.0f);
        left[badAt] = right[badAt] = bad;

        Stereo signal { left, right };
        runAmbience (ambience, signal, 1.0f, 1.0f);

        const auto tailFrom = badAt + (size_t) samplesIn (0.3, kRate);

        for (const auto* channel : { &signal.left, &signal.right })
        {
            EXPECT_TRUE (allFinite (*channel, badAt + 1)) << name;
            EXPECT_GT (peakMagnitude (*channel, tailFrom, channel->size()), 1.0e-3f) << name;
        }
    }
}

TEST (AmbienceNonFinite, BadAmountsCountAsZero)
{
    const std::pair<float, float> cases[] = { { kNaN, kNaN }, { kInfinity, -kInfinity }, { -kInfinity, kNaN } };

    for (const auto& [flux, aura] : cases)
    {
        AmbienceProcessor ambience;
        ambience.prepare (48000.0, 4);
        ambience.snapAmounts (flux, aura);

        const Stereo input { noise (4800, 17), noise (4800, 18) };
        auto output = input;
        runAmbience (ambience, output, flux, aura);

        EXPECT_EQ (output.left, input.left) << "flux " << flux << ", aura " << aura;
        EXPECT_EQ (output.right, input.right) << "flux " << flux << ", aura " << aura;
    }
}

TEST (AmbienceDiffusers, EachSeedKeepsItsOwnLengths)
{
    // Only the diffuser lengths depend on the seed, so equal outputs mean equal lengths.
    constexpr double kRate = 48000.0;
    constexpr int kSeed = 3;

    auto render = [] (const std::vector<int>& seeds)
    {
        AmbienceProcessor ambience;

        for (auto seed : seeds)
            ambience.prepare (kRate, seed);

        ambience.snapAmounts (0.0f, 1.0f);
        Stereo signal { noise (samplesIn (1.0, kRate), 19), noise (samplesIn (1.0, kRate), 20) };
        runAmbience (ambience, signal, 0.0f, 1.0f);
        return signal;
    };

    const auto reference = render ({ kSeed });

    struct Case
    {
        const char* name;
        std::vector<int> seeds;
        bool same;
    };

    const Case cases[] = {
        { "the same seed", { kSeed }, true },
        { "prepared again with the same seed", { kSeed + 1, kSeed }, true },
        { "another seed", { kSeed + 1 }, false },
    };

    for (const auto& c : cases)
    {
        const auto output = render (c.seeds);
        EXPECT_EQ (output.left == reference.left && output.right == reference.right, c.same) << c.name;
    }
}

TEST (AmbienceReset, LeavesNoTail)
{
    constexpr double kRate = 44100.0;

    AmbienceProcessor ambience;
    ambience.prepare (kRate, 6);
    ambience.snapAmounts (1.0f, 1.0f);

    Stereo loud { noise (samplesIn (1.0, kRate), 21), noise (samplesIn (1.0, kRate), 22) };
    runAmbience (ambience, loud, 1.0f, 1.0f);
    ambience.reset();

    const std::vector<float> silence ((size_t) samplesIn (1.0, kRate), 0.0f);
    Stereo signal { silence, silence };
    runAmbience (ambience, signal, 1.0f, 1.0f);

    EXPECT_EQ (peakMagnitude (signal.left, 0, silence.size()), 0.0f);
    EXPECT_EQ (peakMagnitude (signal.right, 0, silence.size()), 0.0f);
}

TEST (AmbienceReset, SoundsAsIfEveryLineHadBeenZeroed)
{
    // One processor plays loud noise while the other plays silence for as long: their LFO angles,
    // grain windows and amounts agree, and only the second one's lines, grains, diffusers and
    // filters hold nothing but zeros. After the first one's reset, the same input must come out
    // of both the same to the last bit, for longer than the Aura line is long.
    for (const auto rate : { 44100.0, 192000.0 })
    {
        AmbienceProcessor used, silent;

        for (auto* ambience : { &used, &silent })
        {
            ambience->prepare (rate, 3);
            ambience->snapAmounts (1.0f, 1.0f);
        }

        const auto before = samplesIn (3.5, rate); // every line full of noise
        Stereo loud { noise (before, 31), noise (before, 32) };
        Stereo quiet { std::vector<float> ((size_t) before, 0.0f), std::vector<float> ((size_t) before, 0.0f) };
        runAmbience (used, loud, 1.0f, 1.0f);
        runAmbience (silent, quiet, 1.0f, 1.0f);

        used.reset();

        const auto after = samplesIn (3.5, rate);
        Stereo fromUsed { sine (220.0, rate, after), noise (after, 33) };
        auto fromSilent = fromUsed;
        runAmbience (used, fromUsed, 1.0f, 1.0f);
        runAmbience (silent, fromSilent, 1.0f, 1.0f);

        EXPECT_TRUE (fromUsed.left == fromSilent.left) << rateName (rate);
        EXPECT_TRUE (fromUsed.right == fromSilent.right) << rateName (rate);
    }
}

TEST (AmbienceAllocation, ProcessResetAndSnapDoNotAllocate)
{
    constexpr int kMaxBlock = 4096;

    AmbienceProcessor ambience;
    ambience.prepare (96000.0, 2);

    juce::AudioBuffer<float> buffer (2, kMaxBlock);
    juce::Random random (23);

    for (int channel = 0; channel < 2; ++channel)
        for (int n = 0; n < kMaxBlock; ++n)
            buffer.setSample (channel, n, random.nextFloat() - 0.5f);

    const int blockSizes[] = { 1, 17, 512, kMaxBlock };

    ScopedAllocationCount count;

    for (auto blockSize : blockSizes)
        ambience.process (buffer, 0.7f, 0.9f, blockSize);

    ambience.snapAmounts (1.0f, 1.0f);
    ambience.process (buffer, 1.0f, 1.0f, kMaxBlock);
    ambience.reset();
    ambience.process (buffer, 0.0f, 0.0f, kMaxBlock);

    const auto allocations = count.allocations();
    const auto deallocations = count.deallocations();
    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (deallocations, 0u);
}

// The ambience runs a block in stretches of its own, its sweeps carried from one to the next, so
// that where a host cuts the signal into blocks is never heard. Each row runs one effect alone at
// a steady amount over the same noise in blocks of each size: every size gives the samples of the
// first, bit for bit. The Aura's sizes are whole numbers of its cutoff interval (16 samples), on
// which its filter and gains are worked out again.
TEST (AmbienceBlocks, TheSameSignalGivesTheSameSamplesInBlocksOfAnySize)
{
    struct Case
    {
        const char* name;
        float flux, aura;
        std::vector<int> blockSizes;
    };

    const Case cases[] = {
        { "Flux 0.7", 0.7f, 0.0f, { 1, 3, 64, 65, 509 } },
        { "Flux 1", 1.0f, 0.0f, { 509, 1, 3, 64, 65 } },
        { "Aura 0.6", 0.0f, 0.6f, { 16, 64, 512 } },
        { "Aura 1", 0.0f, 1.0f, { 512, 16, 64 } },
    };

    constexpr double kRate = 48000.0;
    const Stereo input { noise (samplesIn (1.0, kRate), 21), noise (samplesIn (1.0, kRate), 22) };

    for (const auto& c : cases)
    {
        Stereo first;

        for (const auto blockSize : c.blockSizes)
        {
            AmbienceProcessor ambience;
            ambience.prepare (kRate, 7);
            ambience.snapAmounts (c.flux, c.aura);
            auto output = input;
            runAmbience (ambience, output, c.flux, c.aura, blockSize);

            if (first.left.empty())
                first = output;

            const auto label = std::string (c.name) + ", blocks of " + std::to_string (blockSize);
            EXPECT_EQ (output.left, first.left) << label;
            EXPECT_EQ (output.right, first.right) << label;
        }
    }
}

// The right channel's sweep runs 2 radians ahead of the left's. Just after prepare the sweeps
// start from angle 0, so at full Flux an impulse on both channels comes back on the left about
// 0.5 ms past the 10 ms middle of the swept delay's span (sin 0.16 of its 3 ms depth) and on the
// right about 2.5 ms past it (sin 2.16).
TEST (AmbienceFlux, TheRightSweepRunsAheadOfTheLeft)
{
    constexpr double kRate = 48000.0;
    AmbienceProcessor ambience;
    ambience.prepare (kRate, 1);
    ambience.snapAmounts (1.0f, 0.0f);

    std::vector<float> impulse ((size_t) samplesIn (0.05, kRate), 0.0f);
    impulse[0] = 1.0f;
    Stereo signal { impulse, impulse };
    runAmbience (ambience, signal, 1.0f, 0.0f);

    const auto echoAt = [] (const std::vector<float>& channel)
    {
        return (double) std::distance (channel.begin(), std::max_element (channel.begin(), channel.end(), [] (float a, float b) { return std::abs (a) < std::abs (b); }));
    };

    EXPECT_NEAR (echoAt (signal.left) / kRate, 0.0105, 0.0003);
    EXPECT_NEAR (echoAt (signal.right) / kRate, 0.0125, 0.0003);
}
