/*
 * Unit tests for `Lfo` and `LfoBank`. They cover each shape, held random steps, playback of a
 * drawn table, free and tempo-synced rates, locking to the host position, bank preparation, block
 * rendering and the exactness of `phaseAfter`. Most tests call `prepareToPlay` for the sample
 * rate, then `setBlockParameters` (rate, sync, division, shape, draw mode, bpm) for each block,
 * then `advance` or `render`. They read the LFO's atomic `phase` and `value` after each step. Some
 * write fields such as `rateHz`, `sampleRate`, `bpm` or table points directly, to reach states the
 * block set-up would not produce. `lockToHostPosition` is called before `advance` so the block
 * starts from the host's phase.
 */
#include "engine/Lfo.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <climits>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
// Non-finite inputs, fed to rates, sample rates, tempos, host positions and table points to check
// that each is rejected or neutralised.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();
constexpr double kNaNDouble = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinityDouble = std::numeric_limits<double>::infinity();

// 750 Hz at 48 kHz moves the phase by exactly 1/64 per sample, so every sample lands on a known
// phase with no accumulated rounding.
constexpr double kSampleRate = 48000.0;
constexpr float kSixtyFourthRate = 750.0f;
constexpr int kSamplesPerCycle = 64;

// A prepared free-running LFO, as the block driver leaves it after the block set-up.
void setUp (Lfo& lfo, float rateHz, int shape, bool drawMode = false)
{
    lfo.prepareToPlay (kSampleRate);
    // Sync is off here, so division 2 and 120 bpm do not affect the rate; the free rate `rateHz`
    // alone sets the phase step.
    lfo.setBlockParameters (rateHz, false, 2, shape, drawMode, 120.0);
}

// Small seeds start juce::Random's sequence with small draws, so tests spread theirs out.
juce::int64 testSeed (int index)
{
    // Each test seeds the LFO's generator and a reference `juce::Random` with the same value, so
    // the reference reproduces the LFO's draws one for one.
    return juce::Random (index + 1).nextInt64();
}

bool isWithinUnitRange (float value)
{
    // Both ends are inclusive: an output of exactly +1 or -1 is valid.
    return std::isfinite (value) && value >= -1.0f && value <= 1.0f;
}

bool isValidPhase (float phase)
{
    // A phase of exactly 1 is invalid: every wrap must land strictly below one cycle.
    return std::isfinite (phase) && phase >= 0.0f && phase < 1.0f;
}
} // namespace

TEST (LfoShapes, EachShapeOverOneCycle)
{
    // The sine's value at 1/8 and 3/8 of a cycle, negated for 5/8 and 7/8.
    constexpr float h = 0.70710678f; // sin (pi / 4)

    struct Case
    {
        const char* name;
        int shape;
        // Output at phases 0, 1/8, 2/8, ..., 7/8.
        std::array<float, 8> eighths;
    };

    // The unknown shapes 7 and -1 have all-zero expectations, so they must play 0 at every eighth
    // and stay in range in between.
    const Case cases[] {
        { "Sine", Lfo::sine, { 0.0f, h, 1.0f, h, 0.0f, -h, -1.0f, -h } },
        { "Tri", Lfo::tri, { 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -0.5f, 0.0f, 0.5f } },
        { "Saw", Lfo::saw, { -1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f } },
        { "Square", Lfo::square, { 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, -1.0f, -1.0f, -1.0f } },
        { "RampUp", Lfo::rampUp, { -1.0f, -0.75f, -0.5f, -0.25f, 0.0f, 0.25f, 0.5f, 0.75f } },
        { "RampDown", Lfo::rampDown, { 1.0f, 0.75f, 0.5f, 0.25f, 0.0f, -0.25f, -0.5f, -0.75f } },
        { "unknown shape 7", 7, {} },
        { "negative shape", -1, {} },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        setUp (lfo, kSixtyFourthRate, c.shape);

        // Sample n of the cycle sits at phase n/64; the last sample wraps to phase 0.
        for (int n = 1; n <= kSamplesPerCycle; ++n)
        {
            lfo.advance (1);
            const auto value = lfo.value.load();
            EXPECT_TRUE (isWithinUnitRange (value)) << c.name << " sample " << n << ": " << value;

            if (n % 8 == 0)
            {
                // Sample n is at phase n/64, so eighth (n/8) % 8 applies. For example, n = 16
                // gives index 2 (phase 1/4, where Sine expects 1), and n = 64 gives index 0
                // because the phase has wrapped.
                EXPECT_NEAR (value, c.eighths[(size_t) ((n / 8) % 8)], 2.0e-5f) << c.name << " at phase " << n % kSamplesPerCycle << "/64";
            }
        }
    }
}

TEST (LfoShapes, SineFollowsTheTrueSineEverywhere)
{
    Lfo lfo;
    setUp (lfo, 1.0f, Lfo::sine);

    // At 1 Hz, 48000 samples are exactly one cycle. The value is checked against the sine of the
    // phase read after the same step, so output and phase must agree at every sample.
    for (int i = 0; i < 48000; ++i)
    {
        lfo.advance (1);
        const auto p = (double) lfo.phase.load();
        ASSERT_NEAR (lfo.value.load(), std::sin (juce::MathConstants<double>::twoPi * p), 2.0e-5) << "phase " << p;
    }
}

TEST (LfoShapes, SquareAtExactlyHalfACycleIsLow)
{
    Lfo lfo;
    setUp (lfo, kSixtyFourthRate, Lfo::square);
    lfo.phase = 31.0f / 64.0f;

    lfo.advance (1);

    // 31/64 + 1/64 lands exactly on 0.5; the square is high only below half a cycle, so the
    // boundary sample is already low.
    EXPECT_EQ (lfo.phase.load(), 0.5f);
    EXPECT_EQ (lfo.value.load(), -1.0f);
}

TEST (LfoRandom, HoldsEightSeededValuesPerCycleAcrossWraps)
{
    constexpr int kCycles = 3;
    // 64 samples per cycle divided by the number of steps; with eight steps each value holds for 8
    // samples.
    constexpr int kSamplesPerStep = kSamplesPerCycle / Lfo::kRandomStepsPerCycle;

    Lfo lfo;
    setUp (lfo, kSixtyFourthRate, Lfo::randomSteps);
    lfo.random.setSeed (testSeed (0));
    juce::Random reference (testSeed (0));

    // Phase 0 is on step 0, which has no value yet, so the first sample draws one.
    lfo.phase = 63.0f / 64.0f;
    float expected = 0.0f;
    int changes = 0;
    float previous = lfo.value.load();

    for (int n = 0; n < kCycles * kSamplesPerCycle; ++n)
    {
        lfo.advance (1);
        const auto value = lfo.value.load();

        // The reference draws once at the first sample of each step. 2 × [0, 1) − 1 maps a draw
        // into [-1, 1), the range the LFO must use.
        if (n % kSamplesPerStep == 0)
            expected = 2.0f * reference.nextFloat() - 1.0f;

        ASSERT_EQ (value, expected) << "sample " << n;
        // `lastRandomStep` must name the step the current sample is on, counting 0 up to
        // `kRandomStepsPerCycle` − 1 and restarting after each wrap.
        EXPECT_EQ (lfo.lastRandomStep, (n / kSamplesPerStep) % Lfo::kRandomStepsPerCycle) << "sample " << n;
        EXPECT_TRUE (isWithinUnitRange (value)) << "sample " << n;

        changes += value != previous ? 1 : 0;
        previous = value;
    }

    // Every step's first value must differ from the one before, the starting value included, so
    // there is one change per step: 3 × 8 = 24 with eight steps.
    EXPECT_EQ (changes, kCycles * Lfo::kRandomStepsPerCycle);
}

TEST (LfoRandom, NewStepAfterAWrapEvenWhenOneSampleSpansTheCycle)
{
    // At 7/8 of a cycle per sample every sample lands on a different step from the last.
    Lfo lfo;
    setUp (lfo, (float) kSampleRate * 7.0f / 8.0f, Lfo::randomSteps);
    lfo.random.setSeed (testSeed (1));
    juce::Random reference (testSeed (1));

    for (int n = 0; n < 16; ++n)
    {
        lfo.advance (1);
        // The phase runs 0.875, 0.75, 0.625 … 0.0, 0.875, so the step index falls or jumps on a
        // wrap rather than rising. A new value must still be drawn on every sample.
        EXPECT_EQ (lfo.value.load(), 2.0f * reference.nextFloat() - 1.0f) << "sample " << n;
    }
}

TEST (LfoDrawTable, PlaysTheTableWithInterpolationAndWraps)
{
    // 375 Hz at 48 kHz: two samples per table point, one on the point and one halfway.
    Lfo lfo;
    // 375 Hz gives a step of 1/128, two samples per point. The table overrides the square because
    // draw mode is on. Points run from (0 − 31.5)/32 to (63 − 31.5)/32, so neighbours differ.
    setUp (lfo, kSixtyFourthRate / 2.0f, Lfo::square, true);
    Lfo::Table points {};

    for (int k = 0; k < Lfo::kTablePoints; ++k)
        points[(size_t) k] = ((float) k - 31.5f) / 32.0f;

    lfo.setTable (points);

    for (int n = 1; n <= 2 * Lfo::kTablePoints; ++n)
    {
        lfo.advance (1);
        // n = 128 reaches point 64 % 64 = 0: the phase has wrapped to the table's start.
        const auto point = (n / 2) % Lfo::kTablePoints;
        const auto expected = n % 2 == 0 ? points[(size_t) point]
                                         : 0.5f * (points[(size_t) point] + points[(size_t) ((point + 1) % Lfo::kTablePoints)]);
        EXPECT_FLOAT_EQ (lfo.value.load(), expected) << "sample " << n;
    }
}

TEST (LfoDrawTable, LastPointLeadsBackToTheFirst)
{
    Lfo lfo;
    setUp (lfo, kSixtyFourthRate / 2.0f, Lfo::sine, true);
    lfo.table[63] = 1.0f;
    lfo.table[0] = -1.0f;
    // One step of 1/128 moves to 127/128, halfway between point 63 (+1) and point 0 (−1). The
    // interpolation must wrap, giving (1 − 1) / 2 = 0.
    lfo.phase = 126.0f / 128.0f;

    lfo.advance (1);

    EXPECT_EQ (lfo.phase.load(), 127.0f / 128.0f);
    EXPECT_FLOAT_EQ (lfo.value.load(), 0.0f);
}

TEST (LfoDrawTable, UnplayablePointsAreReadAsSilenceOrClamped)
{
    struct Case
    {
        const char* name;
        float point;
        float playedAs;
    };

    const Case cases[] {
        { "NaN", kNaN, 0.0f },
        { "+infinity", kInfinity, 0.0f },
        { "-infinity", -kInfinity, 0.0f },
        { "above 1", 3.0f, 1.0f },
        { "below -1", -3.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        setUp (lfo, kSixtyFourthRate / 2.0f, Lfo::sine, true);

        for (auto& point : lfo.table)
            point = 0.5f;

        lfo.table[10] = c.point;
        // Steps from here land at 19/128, 20/128 and 21/128: halfway into point 10, on it, then
        // halfway out to point 11. Every other point plays 0.5.
        lfo.phase = 18.0f / 128.0f;

        lfo.advance (1);
        EXPECT_FLOAT_EQ (lfo.value.load(), 0.5f * (0.5f + c.playedAs)) << c.name << " approached";
        lfo.advance (1);
        EXPECT_FLOAT_EQ (lfo.value.load(), c.playedAs) << c.name << " on the point";
        lfo.advance (1);
        EXPECT_FLOAT_EQ (lfo.value.load(), 0.5f * (c.playedAs + 0.5f)) << c.name << " left";
    }
}

TEST (LfoDrawTable, TableRewrittenWhilePlayingKeepsTheOutputInRange)
{
    // The loop keeps sampling until both minimums are met, so the output is checked across many
    // concurrent rewrites whatever the thread speeds.
    constexpr int kMinimumWrites = 100000;
    constexpr int kMinimumSamples = 200000;

    Lfo lfo;
    setUp (lfo, 37.0f, Lfo::sine, true);
    std::atomic<bool> stop { false };
    std::atomic<int> writes { 0 };

    std::thread editor ([&lfo, &stop, &writes]
    {
        const float garbage[] { kNaN, kInfinity, -kInfinity, 1.0e9f, -1.0e9f, 0.25f };

        for (int i = 0; ! stop.load(); ++i)
        {
            // 64 and 6 share a factor of 2, so even points receive NaN, −infinity and −1e9, and
            // odd points receive +infinity, 1e9 and 0.25.
            lfo.table[(size_t) (i % Lfo::kTablePoints)] = garbage[i % 6];
            writes.store (i + 1);
        }
    });

    int outOfRange = 0;

    for (int n = 0; n < kMinimumSamples || writes.load() < kMinimumWrites; ++n)
    {
        lfo.advance (1);
        outOfRange += isWithinUnitRange (lfo.value.load()) ? 0 : 1;
    }

    stop = true;
    editor.join();
    EXPECT_EQ (outOfRange, 0);
}

TEST (LfoRate, FreeRunningPhaseStepsAndWrapsOncePerCycle)
{
    Lfo lfo;
    setUp (lfo, 1.0f, Lfo::saw);

    lfo.advance (1);
    // A prepared LFO starts at phase 0, so the first step at 1 Hz is exactly 1/48000.
    EXPECT_EQ (lfo.phase.load(), 1.0f / 48000.0f);

    int wraps = 0;
    float previous = lfo.phase.load();

    for (int n = 1; n < 48000; ++n)
    {
        lfo.advance (1);
        wraps += lfo.phase.load() < previous ? 1 : 0;
        previous = lfo.phase.load();
    }

    EXPECT_EQ (wraps, 1);
    // The sum of 48000 rounded steps lands near, not exactly on, a whole cycle, hence the
    // tolerance rather than zero.
    EXPECT_LT (lfo.phase.load(), 1.0e-3f);
}

TEST (LfoRate, SyncedRateFollowsTempoAndDivision)
{
    struct Case
    {
        const char* name;
        double bpm;
        int division;
        float cyclesPerSecond;
    };

    // The cycle lasts 16 beats at index 0, halving at each index up to 1/16 of a beat at index 8.
    // At 120 bpm (2 beats per second), 1/1 is 4 beats, giving 0.5 Hz; at 10.5 bpm it is 0.175 / 4
    // = 0.04375 Hz. Indices outside 0..8 play the nearest end.
    const Case cases[] {
        { "4/1 at 120", 120.0, 0, 0.125f },
        { "2/1 at 120", 120.0, 1, 0.25f },
        { "1/1 at 120", 120.0, 2, 0.5f },
        { "1/2 at 120", 120.0, 3, 1.0f },
        { "1/4 at 120", 120.0, 4, 2.0f },
        { "1/8 at 120", 120.0, 5, 4.0f },
        { "1/16 at 120", 120.0, 6, 8.0f },
        { "1/32 at 120", 120.0, 7, 16.0f },
        { "1/64 at 120", 120.0, 8, 32.0f },
        { "1/4 at 90", 90.0, 4, 1.5f },
        { "1/1 at 10.5", 10.5, 2, 0.04375f },
        { "index below 0 plays 4/1", 120.0, -3, 0.125f },
        { "index above 8 plays 1/64", 120.0, 12, 32.0f },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.prepareToPlay (kSampleRate);
        // A free rate of 7 Hz is set only to show it is ignored while synced.
        lfo.setBlockParameters (7.0f, true, c.division, Lfo::saw, false, c.bpm);

        EXPECT_FLOAT_EQ (lfo.currentRate(), c.cyclesPerSecond) << c.name;

        lfo.advance (1000);
        // After 1000 samples the phase is rate × 1000 / 48000 wrapped; for 1/4 at 120 that is 2 ×
        // 1000 / 48000 ≈ 0.0417.
        EXPECT_NEAR (lfo.phase.load(), std::fmod (c.cyclesPerSecond * 1000.0 / kSampleRate, 1.0), 1.0e-6) << c.name;
    }
}

TEST (LfoRate, SyncWithoutAUsableTempoPlaysTheFreeRate)
{
    struct Case
    {
        const char* name;
        double bpm;
    };

    const Case cases[] {
        { "10", 10.0 },
        { "5", 5.0 },
        { "0", 0.0 },
        { "negative", -120.0 },
        { "NaN", kNaNDouble },
        { "infinite", kInfinityDouble },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.prepareToPlay (kSampleRate);
        lfo.setBlockParameters (3.0f, true, 4, Lfo::saw, false, 120.0);
        // Writing `bpm` after the block set-up keeps the unusable tempo that `setBlockParameters`
        // would have replaced. Tempos of 10 or below, and non-finite ones, fall back to the free 3
        // Hz.
        lfo.bpm = c.bpm;

        EXPECT_EQ (lfo.currentRate(), 3.0f) << c.name;
    }
}

TEST (LfoRate, BlockSetUpReplacesAMissingTempoWith120)
{
    struct Case
    {
        const char* name;
        double hostBpm;
        double bpm;
    };

    // The boundary is exclusive: 10.5 is kept, while exactly 10 is replaced by 120.
    const Case cases[] {
        { "host tempo", 140.0, 140.0 },
        { "just above 10", 10.5, 10.5 },
        { "10", 10.0, 120.0 },
        { "none (0)", 0.0, 120.0 },
        { "negative", -90.0, 120.0 },
        { "NaN", kNaNDouble, 120.0 },
        { "infinite", kInfinityDouble, 120.0 },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.setBlockParameters (1.0f, true, 4, Lfo::sine, false, c.hostBpm);
        EXPECT_EQ (lfo.bpm, c.bpm) << c.name;
    }
}

TEST (LfoRate, UnusableRateFreezesPhaseAndOutput)
{
    struct Case
    {
        const char* name;
        float rateHz;
        double sampleRate;
    };

    // Rates up to 0.0001 Hz, non-finite rates and unusable sample rates must hold the LFO where it
    // was rather than step it.
    const Case cases[] {
        { "0.0001 Hz", 0.0001f, kSampleRate },
        { "0 Hz", 0.0f, kSampleRate },
        { "negative", -2.0f, kSampleRate },
        { "NaN", kNaN, kSampleRate },
        { "+infinity", kInfinity, kSampleRate },
        { "-infinity", -kInfinity, kSampleRate },
        { "sample rate 0", 1.0f, 0.0 },
        { "negative sample rate", 1.0f, -48000.0 },
        { "NaN sample rate", 1.0f, kNaNDouble },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        setUp (lfo, 5.0f, Lfo::saw);
        lfo.advance (1234);
        const auto phase = lfo.phase.load();
        const auto value = lfo.value.load();

        lfo.rateHz = c.rateHz;
        // Written directly, after 1234 samples at 5 Hz have left a nonzero phase and value to
        // compare against.
        lfo.sampleRate = c.sampleRate;

        for (int n = 0; n < 100; ++n)
            lfo.advance (1);

        EXPECT_EQ (lfo.phase.load(), phase) << c.name;
        EXPECT_EQ (lfo.value.load(), value) << c.name;
    }
}

TEST (LfoRate, ExtremeStepsKeepPhaseAndOutputValid)
{
    struct Case
    {
        const char* name;
        float rateHz;
        double sampleRate;
        int numSamples;
    };

    // Steps too large for float accumulation, INT_MAX samples at once, a step of exactly one
    // cycle, and a step just above the freeze must all still wrap into [0, 1).
    const Case cases[] {
        { "largest rate", std::numeric_limits<float>::max(), kSampleRate, 1 },
        { "largest rate, largest block", std::numeric_limits<float>::max(), kSampleRate, INT_MAX },
        { "huge block", 100.0f, kSampleRate, 1 << 30 },
        { "tiny sample rate", 1.0f, 1.0e-30, 1 },
        { "rate just above the freeze", 0.00011f, kSampleRate, 1 },
        { "step of exactly one cycle", 48000.0f, kSampleRate, 1 },
    };

    for (const auto& c : cases)
    {
        for (int shape = Lfo::sine; shape <= Lfo::rampDown + 1; ++shape)
        {
            Lfo lfo;
            // The extra shape past `rampDown` runs with draw mode on, so the drawn-table path is
            // covered too.
            setUp (lfo, c.rateHz, shape, shape > Lfo::rampDown);
            lfo.sampleRate = c.sampleRate;

            for (int n = 0; n < 100; ++n)
            {
                lfo.advance (c.numSamples);
                ASSERT_TRUE (isValidPhase (lfo.phase.load())) << c.name << ", shape " << shape << ": " << lfo.phase.load();
                ASSERT_TRUE (isWithinUnitRange (lfo.value.load())) << c.name << ", shape " << shape << ": " << lfo.value.load();
            }
        }
    }
}

TEST (LfoPhaseLock, PhaseComesFromTheHostPosition)
{
    struct Case
    {
        const char* name;
        double ppq;
        int division;
        float phase;
    };

    // The phase is the fractional part of the host position over the cycle length in quarters. For
    // example, 17 / 16 for 4/1 leaves 1/16, and (1/32) / (1/16) for 1/64 gives 0.5. Negative
    // positions wrap upward, so −0.25 gives 0.75. A position a hair below 0 must give 0, not a
    // rounded 1.
    const Case cases[] {
        { "1/4 at 5.5", 5.5, 4, 0.5f },
        { "1/1 at 0", 0.0, 2, 0.0f },
        { "1/1 at 6", 6.0, 2, 0.5f },
        { "1/1 at 8 (two whole bars)", 8.0, 2, 0.0f },
        { "4/1 at 17", 17.0, 0, 1.0f / 16.0f },
        { "1/64 at 1/32", 0.03125, 8, 0.5f },
        { "1/1 at -1", -1.0, 2, 0.75f },
        { "1/4 at -0.25", -0.25, 4, 0.75f },
        { "1/1 a hair before 0", -1.0e-18, 2, 0.0f },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.prepareToPlay (kSampleRate);
        lfo.setBlockParameters (1.0f, true, c.division, Lfo::saw, false, 120.0);
        // Starting away from every expected result, so each outcome can only come from the lock.
        lfo.phase = 0.3f;

        lfo.lockToHostPosition (c.ppq);

        EXPECT_NEAR (lfo.phase.load(), c.phase, 1.0e-6f) << c.name;
        EXPECT_TRUE (isValidPhase (lfo.phase.load())) << c.name;
    }
}

TEST (LfoPhaseLock, BlockStartsFromTheLockedPhase)
{
    Lfo lfo;
    lfo.prepareToPlay (kSampleRate);
    lfo.setBlockParameters (1.0f, true, 4, Lfo::saw, false, 120.0);

    lfo.lockToHostPosition (5.5);
    lfo.advance (1);

    // The lock at 5.5 quarters gives 0.5. One sample at 2 Hz (1/4 at 120) then adds 2/48000, and
    // the saw is 0 at half a cycle.
    EXPECT_FLOAT_EQ (lfo.phase.load(), 0.5f + 2.0f / 48000.0f);
    EXPECT_NEAR (lfo.value.load(), 0.0f, 1.0e-4f);
}

TEST (LfoPhaseLock, IgnoredWhenFreeOrWithoutAPosition)
{
    struct Case
    {
        const char* name;
        bool sync;
        double ppq;
    };

    const Case cases[] {
        { "free-running", false, 5.5 },
        { "NaN position", true, kNaNDouble },
        { "infinite position", true, kInfinityDouble },
        { "-infinite position", true, -kInfinityDouble },
    };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.setBlockParameters (1.0f, c.sync, 4, Lfo::saw, false, 120.0);
        lfo.phase = 0.3f;

        lfo.lockToHostPosition (c.ppq);

        // The phase must stay at 0.3 exactly: free-running LFOs and non-finite positions skip the
        // lock entirely.
        EXPECT_EQ (lfo.phase.load(), 0.3f) << c.name;
    }
}

TEST (LfoBank, FirstPrepareFillsEveryTableWithOneSineCycle)
{
    LfoBank bank;
    bank.prepareToPlay (96000.0);

    for (int k = 0; k < LfoBank::kNumLfos; ++k)
    {
        const auto& lfo = bank[k];
        EXPECT_TRUE (lfo.tableFilled.load()) << "LFO " << k + 1;
        EXPECT_EQ (lfo.sampleRate, 96000.0) << "LFO " << k + 1;
        EXPECT_NEAR (lfo.table[0].load(), 0.0f, 1.0e-6f) << "LFO " << k + 1;
        // The default table is sin(2π k / 63): point 16 is sin(2π · 16/63) ≈ 0.99969, and point 63
        // returns to 0.
        EXPECT_NEAR (lfo.table[16].load(), 0.99969f, 1.0e-5f) << "LFO " << k + 1;
        EXPECT_NEAR (lfo.table[63].load(), 0.0f, 1.0e-6f) << "LFO " << k + 1;
    }
}

TEST (LfoBank, LaterPreparesAndRestoredTablesKeepTheirPoints)
{
    Lfo::Table drawn {};
    drawn.fill (-0.25f);
    drawn[5] = 0.75f;

    LfoBank bank;
    // `setTable` before the first prepare marks the table as written, so preparation must leave it
    // alone.
    bank[2].setTable (drawn);     // restored before the first prepare
    bank.prepareToPlay (kSampleRate);
    bank[6].table[40] = 0.5f;     // drawn after it
    // A second prepare updates the sample rate but keeps every table, including points written
    // directly.
    bank.prepareToPlay (44100.0);

    EXPECT_EQ (bank[2].getTable(), drawn);
    EXPECT_EQ (bank[6].table[40].load(), 0.5f);
    EXPECT_EQ (bank[6].sampleRate, 44100.0);
}

TEST (LfoBank, UnusableSampleRateKeepsThePreviousOne)
{
    LfoBank bank;
    bank.prepareToPlay (kSampleRate);

    for (const auto sampleRate : { 0.0, -44100.0, kNaNDouble, kInfinityDouble })
    {
        // Zero, negative, NaN and infinite rates are each rejected, leaving the 48 kHz from the
        // first prepare.
        bank.prepareToPlay (sampleRate);
        EXPECT_EQ (bank[0].sampleRate, kSampleRate) << sampleRate;
    }
}

TEST (LfoBank, RenderBlockWritesEachLfoIntoItsChannelWithoutAllocating)
{
    constexpr int kBlock = 256;
    LfoBank bank;
    LfoBank reference;

    for (auto* lfos : { &bank, &reference })
    {
        lfos->prepareToPlay (kSampleRate);

        // Each LFO differs: rate 1 + 3k, odd ones synced, division k, shape k, and LFO 8 drawing.
        // Both banks get identical settings and seeds.
        for (int k = 0; k < LfoBank::kNumLfos; ++k)
        {
            (*lfos)[k].setBlockParameters (1.0f + 3.0f * (float) k, k % 2 == 1, k, k, k == 7, 128.0);
            (*lfos)[k].random.setSeed (testSeed (k));
        }
    }

    juce::AudioBuffer<float> lfoBuffer (LfoBank::kNumLfos, kBlock);
    lfoBuffer.clear();

    {
        ScopedAllocationCount count;
        // `ScopedAllocationCount` counts heap allocations within its scope; rendering must make
        // none.
        bank.renderBlock (lfoBuffer, kBlock);
        EXPECT_EQ (count.allocations(), 0u);
    }

    for (int k = 0; k < LfoBank::kNumLfos; ++k)
    {
        for (int i = 0; i < kBlock; ++i)
        {
            reference[k].advance (1);
            // Sample i of channel k must equal the reference LFO's value after i + 1 single-sample
            // steps.
            ASSERT_EQ (lfoBuffer.getSample (k, i), reference[k].value.load()) << "LFO " << k + 1 << " sample " << i;
        }

        EXPECT_EQ (bank[k].phase.load(), reference[k].phase.load()) << "LFO " << k + 1;
    }
}

// A block rendered at once is the same, sample for sample, as the LFO moved on one sample at a
// time: every shape, a drawn table, a tempo-synced rate and a frozen one.
TEST (LfoBlocks, ARenderedBlockIsTheLfoMovedOnSampleBySample)
{
    struct Case
    {
        int shape;
        bool draw, sync;
        float rateHz;
    };

    // Every shape at a free 7.3 Hz, a drawn table, synced random steps (division 5 at 133 bpm),
    // and a saw frozen at 0 Hz.
    std::vector<Case> cases;
    for (int shape = Lfo::sine; shape <= Lfo::rampDown; ++shape)
        cases.push_back ({ shape, false, false, 7.3f });
    cases.push_back ({ Lfo::sine, true, false, 3.1f });
    cases.push_back ({ Lfo::randomSteps, false, true, 1.0f });
    cases.push_back ({ Lfo::saw, false, false, 0.0f });

    for (const auto& c : cases)
    {
        Lfo stepped, rendered;

        for (auto* lfo : { &stepped, &rendered })
        {
            lfo->prepareToPlay (48000.0);
            lfo->random.setSeed (3);
            lfo->setBlockParameters (c.rateHz, c.sync, 5, c.shape, c.draw, 133.0);
        }

        std::vector<float> block (300);

        for (int blockIndex = 0; blockIndex < 40; ++blockIndex)
        {
            rendered.render (block.data(), (int) block.size());

            for (size_t i = 0; i < block.size(); ++i)
            {
                stepped.advance (1);
                ASSERT_EQ (block[i], stepped.value.load()) << "shape " << c.shape << ", block " << blockIndex << ", sample " << i;
            }

            // After each 300-sample block, phase and value must match the stepped LFO bit for bit,
            // so rounding errors cannot drift apart over 40 blocks.
            ASSERT_EQ (rendered.phase.load(), stepped.phase.load()) << "shape " << c.shape;
            ASSERT_EQ (rendered.value.load(), stepped.value.load()) << "shape " << c.shape;
        }
    }
}

// LFOs that only give their value at the start of each block move on exactly as rendered ones:
// the same phase and value after every block, their channel left as it was; the rendered ones
// are untouched by the choice. Every shape, a drawn table, a synced and a frozen rate.
TEST (LfoBank, LfosHeldOverTheBlockMoveOnAsRenderedOnes)
{
    constexpr int kBlock = 256;
    LfoBank held, rendered;

    for (auto* lfos : { &held, &rendered })
    {
        lfos->prepareToPlay (kSampleRate);

        for (int k = 0; k < LfoBank::kNumLfos; ++k)
        {
            (*lfos)[k].setBlockParameters (k == 6 ? 0.0f : 0.7f + 5.3f * (float) k, k == 3, k, k % 7, k == 5, 133.0);
            (*lfos)[k].random.setSeed (testSeed (k));
        }
    }

    juce::AudioBuffer<float> heldBuffer (LfoBank::kNumLfos, kBlock), renderedBuffer (LfoBank::kNumLfos, kBlock);
    // Bits 1 and 7 ask for LFOs 2 and 8 to be rendered into their channels; the others only move
    // on.
    constexpr unsigned kRenderedInHeld = 0b10000010u;

    // Outside ±1, so any sample written into a held channel shows up.
    constexpr float kLeftBefore = 7.0f;

    for (int block = 0; block < 200; ++block)
    {
        for (int k = 0; k < LfoBank::kNumLfos; ++k)
            juce::FloatVectorOperations::fill (heldBuffer.getWritePointer (k), kLeftBefore, kBlock);

        {
            ScopedAllocationCount count;
            // Block lengths cycle through 256, 255 and 254, so the held jump is checked at lengths
            // other than the buffer's.
            held.renderBlock (heldBuffer, kBlock - block % 3, kRenderedInHeld);
            EXPECT_EQ (count.allocations(), 0u);
        }
        rendered.renderBlock (renderedBuffer, kBlock - block % 3);

        for (int k = 0; k < LfoBank::kNumLfos; ++k)
        {
            ASSERT_EQ (held[k].phase.load(), rendered[k].phase.load()) << "LFO " << k + 1 << ", block " << block;
            ASSERT_EQ (held[k].value.load(), rendered[k].value.load()) << "LFO " << k + 1 << ", block " << block;

            // The LFO whose shape index is `randomSteps` (shape k % 7 equals k there) is expected
            // in its channel too, though its bit in the mask is clear.
            const auto renderedInHeld = (kRenderedInHeld & (1u << k)) != 0 || k == Lfo::randomSteps;
            const auto expected = [&] (int i) { return renderedInHeld ? renderedBuffer.getSample (k, i) : kLeftBefore; };

            for (int i = 0; i < kBlock - block % 3; ++i)
                ASSERT_EQ (heldBuffer.getSample (k, i), expected (i)) << "LFO " << k + 1 << ", block " << block << ", sample " << i;
        }
    }
}

// The phase a held LFO jumps to is the one that a step per sample reaches, to the bit: at rates
// whose step rounds differently in every binade of the phase, at steps that fall exactly halfway
// between two floats of a binade (where the rounding depends on the phase), at steps too small to
// move the phase, at steps of a cycle or more, from phases at a wrap, near 1 and tiny.
TEST (LfoBlocks, APhaseJumpedOverABlockIsThePhaseSteppedSampleBySample)
{
    // `phaseAfter(start, increment, n)` must give the float that n single steps reach, wrapping
    // each time the phase reaches 1.
    struct Case
    {
        const char* name;
        float increment;
    };

    const Case cases[] = {
        { "1 Hz at 48 kHz", 1.0f / 48000.0f },
        { "0.37 Hz at 44.1 kHz", 0.37f / 44100.0f },
        { "19.3 Hz at 96 kHz", 19.3f / 96000.0f },
        { "the slowest rate at 192 kHz", 0.00011f / 192000.0f },
        { "a sixty-fourth", 1.0f / 64.0f },
        { "half a ulp of [0.5, 1)", 0x1p-25f },
        { "one and a half ulps of [0.5, 1)", 0x1.8p-24f },
        { "one and a half ulps of [2^-8, 2^-7)", 0x1.8p-32f },
        { "a quarter ulp of [0.25, 0.5)", 0x1p-27f },
        { "a third of a cycle", 1.0f / 3.0f },
        { "0.7 of a cycle", 0.7f },
        { "a whole cycle", 1.0f },
        { "two and a half cycles", 2.5f },
    };

    // Includes a tiny start (2^-120) and the largest float below 1 (1 − 2^-24), where one step
    // wraps at once.
    const float starts[] = { 0.0f, 0x1p-120f, 1.0e-7f, 0.3f, 0.5f, 0.75f, 1.0f - 0x1p-24f, 0.999f };

    for (const auto& c : cases)
    {
        for (const auto start : starts)
        {
            // Zero samples must return the start unchanged.
            for (const auto numSamples : { 0, 1, 2, 31, 512, 4096 })
            {
                auto stepped = start;

                for (int i = 0; i < numSamples; ++i)
                {
                    stepped += c.increment;

                    // Removing the integer part rather than 1 wraps steps of a cycle or more: 2.5
                    // from 0.3 reaches 2.8 and becomes 0.8.
                    if (stepped >= 1.0f)
                        stepped -= std::trunc (stepped);
                }

                ASSERT_EQ (Lfo::phaseAfter (start, c.increment, numSamples), stepped)
                    << c.name << ", from " << start << ", " << numSamples << " samples";
            }
        }
    }

    juce::Random random (11);

    for (int draw = 0; draw < 2000; ++draw)
    {
        // Random increments span [0.5, 1.5) × 2^-6 down to × 2^-29, covering many binades of step
        // size.
        const auto increment = std::ldexp (random.nextFloat() + 0.5f, -6 - random.nextInt (24));
        auto stepped = random.nextFloat();
        const auto start = stepped;
        // Between 0 and 1999 samples per draw, from a random start in [0, 1).
        const auto numSamples = random.nextInt (2000);

        for (int i = 0; i < numSamples; ++i)
        {
            stepped += increment;

            if (stepped >= 1.0f)
                stepped -= std::trunc (stepped);
        }

        ASSERT_EQ (Lfo::phaseAfter (start, increment, numSamples), stepped)
            << "step " << increment << " from " << start << ", " << numSamples << " samples";
    }
}
