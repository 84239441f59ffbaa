/*
 * Unit tests for SpectralMorphEngine that push whole test signals through it with render(), which
 * splits them into blocks the way a block driver would. Each test compares the output against a
 * reference built from the inputs, delayed by kReportedLatency, to check balance, contrast and
 * blur, latency, reset, handling of non-finite input and settings, output mixing and
 * allocation-free processing. Most tests build a fresh engine per case through preparedEngine(),
 * so no state carries over between cases. Only the reset test reuses an engine, and it calls
 * reset() between its two renders.
 */
#include "engine/SpectralMorphEngine.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>

namespace
{
// The latency the processor reports while the morph is on.
constexpr int kReportedLatency = 1024;
// Default rate for preparedEngine() and makeSignal(); the blur and robustness tests pass other
// rates explicitly.
constexpr double kSampleRate = 44100.0;
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;
// Poison values fed in as input samples and as settings to check that neither leaves a trace in
// the output.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The three per-block parameters passed to processBlock; the defaults (balance 0, blur 0, contrast
// 1) give plain bus A, delayed by the latency, in these tests.
struct MorphSettings
{
    // 0 yields bus A and 1 yields bus B; values between blend their magnitudes geometrically.
    float balance = 0.0f;
    // Per-frame hold factor on the magnitudes, scaled to keep the same time constant at every
    // rate; 0.01 or less turns it off.
    float blur = 0.0f;
    // Exponent on level ratios between bins; within 0.01 of 1 the tests expect no change.
    float contrast = 1.0f;
};

// The engine holds about 80 kB of state, more than a test's stack should carry.
std::unique_ptr<SpectralMorphEngine> preparedEngine (double sampleRate = kSampleRate)
{
    // The engine is prepared once here with the requested rate and 512; tests still hand it blocks
    // of 2048 and 4096 samples and expect it to cope.
    auto engine = std::make_unique<SpectralMorphEngine>();
    engine->prepare ({ sampleRate, 512, 2 });
    return engine;
}

// Feeds whole signals through the engine block by block, as the block driver does, and returns
// what it added to a cleared output.
juce::AudioBuffer<float> render (SpectralMorphEngine& engine, const juce::AudioBuffer<float>& busA,
                                 const juce::AudioBuffer<float>& busB, MorphSettings settings,
                                 int blockSize = 512, int outputChannels = 2)
{
    // The output length follows bus A, so bus B must be at least as long, and bus A and bus B must
    // each have at least the channels used here.
    const auto length = busA.getNumSamples();
    juce::AudioBuffer<float> output (outputChannels, length);
    output.clear();

    juce::AudioBuffer<float> blockA (busA.getNumChannels(), blockSize);
    juce::AudioBuffer<float> blockB (busB.getNumChannels(), blockSize);
    juce::AudioBuffer<float> blockOut (outputChannels, blockSize);

    // The last block may be short: with 5000 samples and blocks of 1000 every block is full, but
    // with 8192 and 441 the last one carries 254 samples; the block buffers keep their full size
    // and only n tells the engine how much is valid.
    for (int start = 0; start < length; start += blockSize)
    {
        const auto n = std::min (blockSize, length - start);

        for (int c = 0; c < busA.getNumChannels(); ++c)
            blockA.copyFrom (c, 0, busA, c, start, n);

        for (int c = 0; c < busB.getNumChannels(); ++c)
            blockB.copyFrom (c, 0, busB, c, start, n);

        // The engine adds into its output rather than overwriting it, so each block must start
        // from zero or the previous block's samples would be counted twice.
        blockOut.clear();
        engine.processBlock (blockA, blockB, blockOut, n, settings.balance, settings.blur, settings.contrast);

        for (int c = 0; c < outputChannels; ++c)
            output.copyFrom (c, start, blockOut, c, 0, n);
    }

    return output;
}

// Test signals; channel 1 differs from channel 0 so that crossed channels would show.
using Fill = void (*) (float* samples, int length, int channel, double sampleRate);

void silence (float* samples, int length, int, double)
{
    std::fill (samples, samples + length, 0.0f);
}

// Channel 0 is 440 Hz and channel 1 is 880 Hz, both at amplitude 0.5.
void sine (float* samples, int length, int channel, double sampleRate)
{
    const auto hz = 440.0 * (1 + channel);

    for (int n = 0; n < length; ++n)
        samples[n] = (float) (0.5 * std::sin (kTwoPi * hz * n / sampleRate));
}

// Three partials at 0.25 each, with each frequency used as its own starting phase in radians;
// channel 1 doubles every frequency.
void chord (float* samples, int length, int channel, double sampleRate)
{
    for (int n = 0; n < length; ++n)
    {
        auto sum = 0.0;

        for (auto hz : { 261.63, 329.63, 392.0 })
            sum += 0.25 * std::sin (kTwoPi * hz * (1 + channel) * n / sampleRate + hz);

        samples[n] = (float) sum;
    }
}

// Each channel gets its own fixed seed (4711 or 4712), so the noise repeats across runs and values
// lie in [-0.5, 0.5).
void noise (float* samples, int length, int channel, double)
{
    juce::Random random (4711 + channel);

    for (int n = 0; n < length; ++n)
        samples[n] = random.nextFloat() - 0.5f;
}

// Partials at every fourth bin centre from bin 4 to bin 496, random in level and phase.
void multitone (float* samples, int length, int channel, double)
{
    // The bins run 4, 8, …, 496, giving 124 partials of up to 0.02 each, so the peak cannot exceed
    // 2.48; the loop stops before 500 and so leaves DC and Nyquist empty.
    juce::Random random (99 + channel);
    std::fill (samples, samples + length, 0.0f);

    for (int bin = 4; bin < 500; bin += 4)
    {
        const auto amplitude = 0.02f * random.nextFloat();
        const auto phase = kTwoPi * random.nextDouble();

        for (int n = 0; n < length; ++n)
            samples[n] += amplitude * (float) std::sin (kTwoPi * bin * n / SpectralMorphEngine::kFrameSize + phase);
    }
}

// Same noise as noise() at 80 dB lower level, to check that a quiet bus is not brought up to the
// level of a loud one.
void quietNoise (float* samples, int length, int channel, double sampleRate)
{
    noise (samples, length, channel, sampleRate);
    juce::FloatVectorOperations::multiply (samples, 1.0e-4f, length);
}

// A 0.9 click every 333 samples; channel 0 clicks at 0, 333, 666, … and channel 1 at 283, 616, …,
// so the two never coincide.
void clicks (float* samples, int length, int channel, double)
{
    for (int n = 0; n < length; ++n)
        samples[n] = (n + 50 * channel) % 333 == 0 ? 0.9f : 0.0f;
}

// Exponential sweep, with phase integrated so that the instantaneous frequency is from·e^(rate·t):
// it starts at 40 Hz (80 Hz on channel 1) and reaches 16 kHz at the last sample.
void sweep (float* samples, int length, int channel, double sampleRate)
{
    const auto from = 40.0 * (1 + channel);
    const auto to = 16000.0;
    const auto seconds = length / sampleRate;
    // Chosen so that from·e^(rate·seconds) = to.
    const auto rate = std::log (to / from) / seconds;

    // This is 2π times the integral of the instantaneous frequency, so the sweep has no phase
    // jumps.
    for (int n = 0; n < length; ++n)
        samples[n] = (float) (0.7 * std::sin (kTwoPi * from * (std::exp (rate * n / sampleRate) - 1.0) / rate));
}

// Always two channels; fill receives the channel index so that the channels differ.
juce::AudioBuffer<float> makeSignal (Fill fill, int length, double sampleRate = kSampleRate)
{
    juce::AudioBuffer<float> buffer (2, length);

    for (int c = 0; c < 2; ++c)
        fill (buffer.getWritePointer (c), length, c, sampleRate);

    return buffer;
}

// A sine at a whole number of cycles per frame, so that it fills its FFT bins cleanly.
void addBinSine (juce::AudioBuffer<float>& buffer, int bin, float amplitude)
{
    // Adds the same sine to every channel, so a mono reading of channel 0 represents the whole
    // buffer.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            buffer.getWritePointer (c)[n] += amplitude * (float) std::sin (kTwoPi * bin * n / SpectralMorphEngine::kFrameSize);
}


// Largest absolute sample over all channels; 0 for a silent buffer, which makes relative
// tolerances built from it demand exact silence.
float peakOf (const juce::AudioBuffer<float>& buffer)
{
    auto peak = 0.0f;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        peak = std::max (peak, buffer.getMagnitude (c, 0, buffer.getNumSamples()));

    return peak;
}

// Largest difference between output and gain times input delayed by the reported latency, with
// silence before the input starts.
float largestDelayedError (const juce::AudioBuffer<float>& output, const juce::AudioBuffer<float>& input,
                           float gain = 1.0f)
{
    auto largest = 0.0f;

    for (int c = 0; c < output.getNumChannels(); ++c)
        for (int n = 0; n < output.getNumSamples(); ++n)
        {
            // The input is read only at n − kReportedLatency, so it needs at least as many
            // channels as the output and samples as long.
            const auto expected = n >= kReportedLatency ? gain * input.getSample (c, n - kReportedLatency) : 0.0f;
            largest = std::max (largest, std::abs (output.getSample (c, n) - expected));
        }

    return largest;
}

// Stops at the first NaN or infinity on any channel.
bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int n = 0; n < buffer.getNumSamples(); ++n)
            if (! std::isfinite (buffer.getSample (c, n)))
                return false;

    return true;
}

// Compares x's channels and samples from `from` on; y must have at least as many of each.
float largestDifference (const juce::AudioBuffer<float>& x, const juce::AudioBuffer<float>& y, int from = 0)
{
    auto largest = 0.0f;

    for (int c = 0; c < x.getNumChannels(); ++c)
        for (int n = from; n < x.getNumSamples(); ++n)
            largest = std::max (largest, std::abs (x.getSample (c, n) - y.getSample (c, n)));

    return largest;
}
} // namespace

// With balance exactly 0 or 1 the output must equal the chosen bus, delayed, whatever the other
// bus holds, including silence, level mismatch, transients and mono output.
TEST (SpectralMorphBalance, EachEndReturnsItsBusAtItsOwnLevel)
{
    struct Case
    {
        const char* name;
        Fill busA;
        Fill busB;
        float balance;
        int outputChannels;
    };

    const Case cases[] {
        { "sine on A, B silent, balance 0", sine, silence, 0.0f, 2 },
        { "chord on A, noise on B, balance 0", chord, noise, 0.0f, 2 },
        { "noise on A, sine on B, balance 0", noise, sine, 0.0f, 2 },
        { "clicks on A, sweep on B, balance 0", clicks, sweep, 0.0f, 2 },
        { "quiet noise on A, loud noise on B, balance 0", quietNoise, noise, 0.0f, 2 },
        { "sweep on A, chord on B, balance 0, mono output", sweep, chord, 0.0f, 1 },
        { "A silent, noise on B, balance 0", silence, noise, 0.0f, 2 },
        { "A silent, sine on B, balance 1", silence, sine, 1.0f, 2 },
        { "noise on A, B silent, balance 1", noise, silence, 1.0f, 2 },
        { "noise on A, chord on B, balance 1", noise, chord, 1.0f, 2 },
        { "sweep on A, clicks on B, balance 1", sweep, clicks, 1.0f, 2 },
        { "noise on A, quiet noise on B, balance 1", noise, quietNoise, 1.0f, 2 },
        { "chord on A, sweep on B, balance 1, mono output", chord, sweep, 1.0f, 1 },
    };

    // Twelve frames, long enough for the signals to pass through the latency and be compared well
    // beyond it.
    constexpr int length = 12 * SpectralMorphEngine::kFrameSize;

    for (const auto& c : cases)
    {
        const auto busA = makeSignal (c.busA, length);
        const auto busB = makeSignal (c.busB, length);
        // Only the ends 0 and 1 appear, so balance below 0.5 always means bus A.
        const auto& expected = c.balance < 0.5f ? busA : busB;

        auto engine = preparedEngine();
        const auto output = render (*engine, busA, busB, { c.balance, 0.0f, 1.0f }, 512, c.outputChannels);

        // The tolerance scales with the expected bus, so a silent expected bus demands an exactly
        // silent output; with mono output only channel 0 is checked.
        EXPECT_LE (largestDelayedError (output, expected), 1.0e-5f * peakOf (expected)) << c.name;
    }
}

TEST (SpectralMorphBalance, MagnitudesBlendGeometrically)
{
    // Bus B is bus A at a quarter of its level, so every bin of the morph is A's bin scaled by
    // 0.25 to the power of the balance. DC and Nyquist blend linearly, so the signal leaves them
    // empty.
    const float balances[] { 0.005f, 0.25f, 0.5f, 0.75f, 0.995f };

    // Eight frames of multitone; B is the same signal scaled by 0.25, so a ratio per bin is the
    // only difference between the buses.
    constexpr int length = 8 * SpectralMorphEngine::kFrameSize;
    const auto busA = makeSignal (multitone, length);
    auto busB = busA;
    busB.applyGain (0.25f);

    for (auto balance : balances)
    {
        auto engine = preparedEngine();
        const auto output = render (*engine, busA, busB, { balance, 0.0f, 1.0f });
        // For example, balance 0.5 gives 0.25^0.5 = 0.5, and 0.25 gives about 0.707.
        const auto gain = std::pow (0.25f, balance);

        EXPECT_LE (largestDelayedError (output, busA, gain), 1.0e-4f) << "balance " << balance;
    }
}

// At balance 0.5 a shared partial comes out at the geometric mean of its two levels, and a partial
// present on only one bus vanishes because the product with zero is zero.
TEST (SpectralMorphBalance, HalfwayRemovesWhatOnlyOneBusHolds)
{
    // Both bins hold a whole number of cycles per frame, so they fall cleanly into their bins.
    constexpr int sharedBin = 40;
    constexpr int onlyInABin = 100;
    constexpr int length = 16 * SpectralMorphEngine::kFrameSize;

    juce::AudioBuffer<float> busA (2, length), busB (2, length);
    busA.clear();
    busB.clear();
    addBinSine (busA, sharedBin, 0.4f);
    addBinSine (busA, onlyInABin, 0.4f);
    addBinSine (busB, sharedBin, 0.1f);

    auto engine = preparedEngine();
    const auto output = render (*engine, busA, busB, { 0.5f, 0.0f, 1.0f });

    // Well past the start, over whole cycles of both sines.
    const auto* steady = output.getReadPointer (0) + 8 * SpectralMorphEngine::kFrameSize;
    constexpr int span = 4 * SpectralMorphEngine::kFrameSize;

    // sqrt(0.4 · 0.1) = 0.2, the geometric mean of A's and B's levels; the frequency is given in
    // cycles per sample.
    EXPECT_NEAR (amplitudeAt (steady, span, sharedBin / 1024.0), std::sqrt (0.4f * 0.1f), 0.004f);
    // At least 60 dB below the 0.4 it had on bus A.
    EXPECT_LT (amplitudeAt (steady, span, onlyInABin / 1024.0), 0.4f * 0.001f);
}

// A unit click on bus A at balance 0 must come back out unchanged, exactly kReportedLatency
// samples later, however it falls against block boundaries.
TEST (SpectralMorphLatency, AClickOnBusAComesOutExactlyTheReportedLatencyLater)
{
    struct Case
    {
        int clickAt;
        int blockSize;
    };

    // Positions around 256 and 1024 and just before 5120, with block sizes from 1 up to 2048, so
    // the click lands at many points within a block; the latest, 5119, still fits in 8192 once the
    // 1024 delay is added.
    const Case cases[] {
        { 0, 512 }, { 1, 1 }, { 255, 64 }, { 256, 441 }, { 700, 256 }, { 1023, 2048 }, { 5000, 7 }, { 5119, 480 },
    };

    // Every case has a click at or before 5119, so its delayed peak lands inside this length.
    constexpr int length = 8192;

    for (const auto& c : cases)
    {
        juce::AudioBuffer<float> busA (2, length), busB (2, length);
        busA.clear();
        busB.clear();
        busA.setSample (0, c.clickAt, 1.0f);
        busA.setSample (1, c.clickAt, 1.0f);

        auto engine = preparedEngine();
        const auto output = render (*engine, busA, busB, {}, c.blockSize);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* samples = output.getReadPointer (channel);
            // Index of the sample with the largest absolute value, so a negative peak would also
            // be found.
            const auto peak = (int) (std::max_element (samples, samples + length,
                                                       [] (float x, float y) { return std::abs (x) < std::abs (y); })
                                     - samples);

            // Checks the exact delay; the later check against the whole delayed input catches any
            // spread around the peak.
            EXPECT_EQ (peak - c.clickAt, kReportedLatency) << "click at " << c.clickAt << ", block " << c.blockSize << ", channel " << channel;
            EXPECT_NEAR (samples[peak], 1.0f, 1.0e-5f) << "click at " << c.clickAt << ", block " << c.blockSize << ", channel " << channel;
        }

        EXPECT_LE (largestDelayedError (output, busA), 1.0e-5f) << "click at " << c.clickAt << ", block " << c.blockSize;
    }
}

// Two partials on bus A at 0.5 and 0.05, which is −20 dB; the test measures the contrast's effect
// on the level ratio between them.
TEST (SpectralMorphContrast, RaisesLevelRatiosToThePowerOfTheContrast)
{
    // A loud and a quiet partial 20 dB apart on bus A, bus B silent, balance 0: the contrast
    // scales the distance in decibels between them.
    constexpr int loudBin = 40;
    // A whole number of cycles per frame, like loudBin, so each partial stays in its own bin.
    constexpr int quietBin = 100;
    constexpr int length = 16 * SpectralMorphEngine::kFrameSize;

    const float contrasts[] { 0.5f, 1.0f, 1.005f, 1.5f, 2.0f, 3.0f };

    juce::AudioBuffer<float> busA (2, length), busB (2, length);
    busA.clear();
    busB.clear();
    addBinSine (busA, loudBin, 0.5f);
    addBinSine (busA, quietBin, 0.05f);

    for (auto contrast : contrasts)
    {
        auto engine = preparedEngine();
        const auto output = render (*engine, busA, busB, { 0.0f, 0.0f, contrast });

        const auto* steady = output.getReadPointer (0) + 8 * SpectralMorphEngine::kFrameSize;
        constexpr int span = 4 * SpectralMorphEngine::kFrameSize;
        const auto loud = amplitudeAt (steady, span, loudBin / 1024.0);
        const auto quiet = amplitudeAt (steady, span, quietBin / 1024.0);
        // Contrasts within 0.01 of 1 are taken as exactly 1, so 1.005 must still give −20 dB;
        // otherwise 0.5 gives −10 dB and 3 gives −60 dB.
        const auto expectedContrast = std::abs (contrast - 1.0f) > 0.01f ? contrast : 1.0f;

        // Only the ratio is checked, so the test does not fix the engine's overall gain.
        EXPECT_NEAR (juce::Decibels::gainToDecibels (quiet / loud), -20.0f * expectedContrast, 0.05f) << "contrast " << contrast;
    }
}

// The measured level 0.15 s after the drop must match 0.1 + 0.9·blur^(frames at 44.1 kHz),
// whatever the sample rate.
TEST (SpectralMorphBlur, HoldsALevelDropForTheSameTimeAtEveryRate)
{
    // Bus A drops from 1 to 0.1 in level. With blur, the magnitudes follow by the blur factor per
    // frame at 44.1 kHz, the same time constant at other rates; blur 0.01 or less does nothing.
    struct Case
    {
        double sampleRate;
        float blur;
    };

    const Case cases[] {
        { 22050.0, 0.95f }, { 44100.0, 0.95f }, { 88200.0, 0.95f }, { 192000.0, 0.95f },
        { 44100.0, 0.9f }, { 96000.0, 0.9f },
        { 44100.0, 0.01f }, { 44100.0, 0.0f }, { 192000.0, 0.0f },
    };

    constexpr double dropSeconds = 0.5;
    constexpr double measureSeconds = 0.15;
    // A period of 64 samples, so 256 samples span four whole cycles; at 44.1 kHz this is about 689
    // Hz.
    constexpr int samplesPerCycle = 64;
    constexpr int measureSpan = 4 * samplesPerCycle;

    for (const auto& c : cases)
    {
        // One second at each rate, with the drop at the halfway point.
        const auto length = (int) (c.sampleRate * 1.0);
        const auto drop = (int) (c.sampleRate * dropSeconds);

        juce::AudioBuffer<float> busA (2, length), busB (2, length);
        busB.clear();

        for (int channel = 0; channel < 2; ++channel)
            for (int n = 0; n < length; ++n)
                busA.setSample (channel, n, (n < drop ? 1.0f : 0.1f) * (float) std::sin (kTwoPi * n / samplesPerCycle));

        auto engine = preparedEngine (c.sampleRate);
        const auto output = render (*engine, busA, busB, { 0.0f, c.blur, 1.0f });

        // The centre of the measuring window, counting the latency; at 44.1 kHz it is 22050 + 1024
        // + 6615 = 29689.
        const auto centre = drop + kReportedLatency + (int) (measureSeconds * c.sampleRate);
        const auto level = amplitudeAt (output.getReadPointer (0) + centre - measureSpan / 2, measureSpan, 1.0 / samplesPerCycle);

        // Counts hops at 44.1 kHz even at other rates, so the expected hold depends only on time.
        const auto framesAt44k = measureSeconds * 44100.0 / SpectralMorphEngine::kHopSize;
        // At blur 0.01 or below, or at 0, nothing is held, and the level should already be the
        // dropped 0.1.
        const auto held = c.blur > 0.01f ? std::pow ((double) c.blur, framesAt44k) : 0.0;
        // The held fraction of the 0.9 difference rides on top of the new level; if held were 0.5,
        // this would expect 0.55.
        const auto expected = (float) (0.1 + 0.9 * held);

        EXPECT_NEAR (level, expected, 0.02f) << c.sampleRate << " Hz, blur " << c.blur;
    }
}

TEST (SpectralMorphBlur, RingsOnAfterTheBusesFallSilentAndThenFallsSilentItself)
{
    // Bus A sounds, then both buses are silent. Without blur the morph is silent once the last
    // frame holding sound has gone out; with blur its smeared magnitudes ring on over the frames
    // of silent input, until they die away and the output is silence again.
    constexpr int soundLength = 8 * SpectralMorphEngine::kFrameSize;
    constexpr int length = 96 * SpectralMorphEngine::kFrameSize;
    // Two frames after bus A falls silent, so without blur the last frame holding sound has left
    // the output.
    constexpr int quietFrom = soundLength + 2 * SpectralMorphEngine::kFrameSize;
    constexpr int ringingSpan = 2 * SpectralMorphEngine::kFrameSize;

    auto busA = makeSignal (chord, length);
    busA.clear (soundLength, length - soundLength);
    juce::AudioBuffer<float> busB (2, length);
    busB.clear();

    for (const auto blockSize : { 32, 512, 1000 })
    {
        for (const auto blur : { 0.0f, 0.9f })
        {
            auto engine = preparedEngine();
            const auto output = render (*engine, busA, busB, { 0.0f, blur, 1.0f }, blockSize);

            for (int channel = 0; channel < 2; ++channel)
            {
                // The first two frames of quiet output, where blur should still be ringing.
                const auto ringing = output.getMagnitude (channel, quietFrom, ringingSpan);
                const auto end = output.getMagnitude (channel, length - ringingSpan, ringingSpan);

                // Without blur this span must be exactly zero, not just small.
                if (blur > 0.0f)
                    EXPECT_GT (ringing, 1.0e-3f) << "block " << blockSize << ", channel " << channel;
                else
                    EXPECT_EQ (ringing, 0.0f) << "block " << blockSize << ", channel " << channel;

                // After 96 frames even the blurred tail must have reached exact silence for both
                // blur settings and all block sizes.
                EXPECT_EQ (end, 0.0f) << "blur " << blur << ", block " << blockSize << ", channel " << channel;
            }
        }
    }
}

// Extreme settings at eight sample rates, from 22.05 to 192 kHz, with inputs that jump between
// loud noise and silence and clicks, must never give NaN or infinity nor run past the ceiling.
TEST (SpectralMorphRobustness, OutputStaysFiniteAndBoundedAtEveryRate)
{
    // A sanity ceiling, six times the loudest these inputs come out at (low contrast flattens the
    // spectrum and so raises the level): nothing may run away.
    constexpr float ceiling = 32.0f;
    const double rates[] { 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const MorphSettings extremes[] {
        { 0.5f, 0.95f, 3.0f }, { 0.3f, 0.95f, 0.5f }, { 1.0f, 0.95f, 3.0f }, { 0.0f, 0.0f, 0.5f }, { 0.7f, 0.2f, 1.0f },
    };

    for (auto rate : rates)
    {
        // Half a second at each rate.
        const auto length = (int) rate / 2;
        auto busA = makeSignal (noise, length, rate);
        busA.applyGain (2.0f);
        // Clears the middle third, so bus A goes silent and then loud again.
        busA.clear (length / 3, length / 3);
        auto busB = makeSignal (clicks, length, rate);
        // Adds a sine at amplitude 1 to channel 0 of bus B, on top of the 0.9 clicks there.
        busB.addFrom (0, 0, makeSignal (sine, length, rate), 0, 0, length, 2.0f);

        for (const auto& settings : extremes)
        {
            auto engine = preparedEngine (rate);
            const auto output = render (*engine, busA, busB, settings, 300);

            EXPECT_TRUE (allFinite (output)) << rate << " Hz, balance " << settings.balance << ", blur " << settings.blur << ", contrast " << settings.contrast;
            // Blocks of 300 match none of the round sizes used elsewhere.
            EXPECT_LT (peakOf (output), ceiling) << rate << " Hz, balance " << settings.balance << ", blur " << settings.blur << ", contrast " << settings.contrast;
        }
    }
}

// After reset() an engine must give bit-identical output to a new one, with no trace of blur
// history or partial frames.
TEST (SpectralMorphRobustness, ResetForgetsEverythingThatCameBefore)
{
    // Blur on, so that the magnitude history would carry over too, and stopped mid-hop.
    const MorphSettings settings { 0.4f, 0.95f, 2.0f };
    constexpr int earlierLength = 5000;
    constexpr int laterLength = 8 * SpectralMorphEngine::kFrameSize;

    // The later signal starts with silence, which an engine with stale state would fill.
    constexpr int silentLead = 3000;
    auto later = makeSignal (chord, laterLength);
    later.clear (0, silentLead);

    auto used = preparedEngine();
    // 5000 samples in blocks of 1000, so the engine stops partway into a frame.
    render (*used, makeSignal (noise, earlierLength), makeSignal (sweep, earlierLength), settings, 1000);
    // Without this call the later render would start with leftover input and blurred magnitudes.
    used->reset();
    const auto afterReset = render (*used, later, later, settings, 256);

    auto fresh = preparedEngine();
    const auto fromFresh = render (*fresh, later, later, settings, 256);

    // Requires exact equality, not a tolerance: any stale state, however small, fails the test.
    EXPECT_EQ (largestDifference (afterReset, fromFresh), 0.0f);
    // A silent lead needs exact zeros in the output; the delay shifts the chord later still, so
    // these samples hold only the engine's own state.
    EXPECT_EQ (afterReset.getMagnitude (0, 0, silentLead), 0.0f);
    EXPECT_EQ (afterReset.getMagnitude (1, 0, silentLead), 0.0f);
}

// Non-finite samples on either bus and channel must give exactly the output those samples would
// give if they were zero.
TEST (SpectralMorphRobustness, NonFiniteSamplesCountAsSilence)
{
    struct Case
    {
        const char* name;
        float value;
        bool onBusA;
        int channel;
    };

    const Case cases[] {
        { "NaN on bus A, left", kNaN, true, 0 },
        { "NaN on bus B, right", kNaN, false, 1 },
        { "+inf on bus A, right", kInfinity, true, 1 },
        { "-inf on bus B, left", -kInfinity, false, 0 },
    };

    const MorphSettings settings { 0.5f, 0.95f, 1.5f };
    constexpr int length = 10 * SpectralMorphEngine::kFrameSize;
    constexpr int poisonedFrom = 3000;
    constexpr int poisonedLength = 5;

    const auto busA = makeSignal (noise, length);
    const auto busB = makeSignal (chord, length);

    for (const auto& c : cases)
    {
        // The zeroed and poisoned copies differ from the clean buses only in the five samples of
        // the chosen bus and channel.
        auto zeroedA = busA, zeroedB = busB, poisonedA = busA, poisonedB = busB;
        auto& zeroed = c.onBusA ? zeroedA : zeroedB;
        auto& poisoned = c.onBusA ? poisonedA : poisonedB;

        // Five samples from 3000 on, far from both the start and the end of the ten frames.
        for (int n = poisonedFrom; n < poisonedFrom + poisonedLength; ++n)
        {
            zeroed.setSample (c.channel, n, 0.0f);
            poisoned.setSample (c.channel, n, c.value);
        }

        auto engine = preparedEngine();
        const auto output = render (*engine, poisonedA, poisonedB, settings);
        auto reference = preparedEngine();
        const auto expected = render (*reference, zeroedA, zeroedB, settings);

        EXPECT_TRUE (allFinite (output)) << c.name;
        // An exact match, so non-finite input must be handled just as zero, not merely kept
        // finite.
        EXPECT_EQ (largestDifference (output, expected), 0.0f) << c.name;
    }
}

// One block with a NaN or infinite setting must not poison the state: every block stays finite,
// and the output comes back to a real level afterwards.
TEST (SpectralMorphRobustness, NonFiniteSettingsForABlockLeaveNoTrace)
{
    struct Case
    {
        const char* name;
        MorphSettings poisoned;
    };

    const MorphSettings settings { 0.5f, 0.6f, 1.5f };

    const Case cases[] {
        { "NaN balance", { kNaN, settings.blur, settings.contrast } },
        { "NaN blur", { settings.balance, kNaN, settings.contrast } },
        { "NaN contrast", { settings.balance, settings.blur, kNaN } },
        { "infinite contrast", { settings.balance, settings.blur, kInfinity } },
        { "negative infinite blur", { settings.balance, -kInfinity, settings.contrast } },
    };

    constexpr int blockSize = 512;
    constexpr int blocks = 200;
    constexpr int poisonedBlock = 4;

    // One block of input, fed again each time, so the input is periodic over the 200 blocks.
    const auto busA = makeSignal (noise, blockSize);
    const auto busB = makeSignal (sine, blockSize);

    for (const auto& c : cases)
    {
        auto engine = preparedEngine();
        juce::AudioBuffer<float> output (2, blockSize);
        auto lastPeak = 0.0f;
        auto finite = true;

        for (int block = 0; block < blocks; ++block)
        {
            // Only block 4 gets the bad setting; the rest use the valid settings.
            const auto& s = block == poisonedBlock ? c.poisoned : settings;
            output.clear();
            engine->processBlock (busA, busB, output, blockSize, s.balance, s.blur, s.contrast);
            // Records a non-finite value in any block, not just the last.
            finite = finite && allFinite (output);
            lastPeak = peakOf (output);
        }

        EXPECT_TRUE (finite) << c.name;
        // Above 0.01 after 195 clean blocks, so the engine has not been left silent either.
        EXPECT_GT (lastPeak, 0.01f) << c.name;
    }
}

// processBlock adds the delayed morph onto what the output already holds, and a bus with no
// channels means the morph is skipped with the output left as it was.
TEST (SpectralMorphOutput, AddsToTheOutputAndSkipsBusesWithoutChannels)
{
    struct Case
    {
        const char* name;
        int busAChannels;
        int busBChannels;
        bool morphed;
    };

    const Case cases[] {
        { "stereo buses", 2, 2, true },
        { "mono bus B", 2, 1, true },
        { "bus A without channels", 0, 2, false },
        { "bus B without channels", 2, 0, false },
    };

    constexpr int length = 4 * SpectralMorphEngine::kFrameSize;
    constexpr float alreadyThere = 0.25f;
    const auto source = makeSignal (sine, length);

    for (const auto& c : cases)
    {
        // A bus may have zero channels; copying and clearing then touch nothing.
        juce::AudioBuffer<float> busA (c.busAChannels, length), busB (c.busBChannels, length);

        for (int channel = 0; channel < c.busAChannels; ++channel)
            busA.copyFrom (channel, 0, source, channel, 0, length);

        busB.clear();

        juce::AudioBuffer<float> output (2, length);

        // Pre-fills every output sample with 0.25, which must survive under whatever is added.
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (output.getWritePointer (channel), alreadyThere, length);

        auto engine = preparedEngine();
        engine->processBlock (busA, busB, output, length, 0.0f, 0.0f, 1.0f);

        juce::AudioBuffer<float> expected (2, length);
        expected.clear();

        for (int channel = 0; channel < 2; ++channel)
        {
            // With balance 0 the morph is bus A delayed by the latency; a mono bus B still counts
            // as a bus and is only silent here.
            if (c.morphed)
                expected.copyFrom (channel, kReportedLatency, source, channel, 0, length - kReportedLatency);

            // The pre-filled 0.25 appears in every case, morphed or not.
            juce::FloatVectorOperations::add (expected.getWritePointer (channel), alreadyThere, length);
        }

        EXPECT_LE (largestDifference (output, expected), 1.0e-5f) << c.name;
    }
}

// Processing at several block sizes with changing settings, then reset() and one more block, must
// allocate and free nothing.
TEST (SpectralMorphRealTime, ProcessingAndResetDoNotAllocate)
{
    const int blockSizes[] { 1, 64, 480, 4096 };

    for (auto blockSize : blockSizes)
    {
        // The buffers are built before the counting scope, so their own allocation is not counted.
        const auto busA = makeSignal (noise, blockSize);
        const auto busB = makeSignal (chord, blockSize);
        juce::AudioBuffer<float> output (2, blockSize);
        output.clear();

        auto engine = preparedEngine();
        std::size_t allocations = 0, deallocations = 0;

        {
            // The allocation and deallocation counts are read inside this scope, before it closes.
            ScopedAllocationCount count;

            for (int block = 0; block < 8; ++block)
                engine->processBlock (busA, busB, output, blockSize, 0.1f * (float) block, 0.9f, 0.5f + 0.3f * (float) block);

            // Reset must also work without allocating, and so must the first block after it.
            engine->reset();
            engine->processBlock (busA, busB, output, blockSize, 0.5f, 0.0f, 1.0f);
            allocations = count.allocations();
            deallocations = count.deallocations();
        }

        EXPECT_EQ (allocations, 0u) << "block " << blockSize;
        EXPECT_EQ (deallocations, 0u) << "block " << blockSize;
    }
}
