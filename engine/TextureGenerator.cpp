/*
 * Produces one mono noise sample per call for the selected texture type, drawing on one shared
 * xorshift source. updateTextureCoefficients caches the rain and drone poles once per block for
 * the current pitch. nextTextureSample clamps amount and pitch and then dispatches to one
 * generator, which advances only its own state and the shared random state. The oscillating types
 * wrap their phases through advancePhase.
 */
#include "engine/TextureGenerator.h"

#include "engine/Flush.h"
#include "engine/Saturation.h"

#include <cmath>

namespace
{
constexpr double kTwoPi = 2.0 * 3.14159265358979323846;
constexpr float kMinimumPitch = 0.1f;

void advancePhase (double& phase, double increment) noexcept
{
    phase += increment;

    // A single subtraction is enough while the increment stays below one cycle, which keeps the
    // phase in [0, 2π).
    if (phase >= kTwoPi)
        phase -= kTwoPi;

    // Only a pitch far outside its range steps by more than a cycle; a NaN phase fails too.
    if (! (phase < kTwoPi))
        phase = 0.0;
}
} // namespace

void TextureState::setSampleRate (double newSampleRate) noexcept
{
    if (std::isfinite (newSampleRate) && newSampleRate > 0.0)
        sampleRate = newSampleRate;
}

void TextureState::updateTextureCoefficients (float pitch) noexcept
{
    constexpr float kPitchTolerance = 0.001f;

    // cachedPitch starts at -1, so the first pitch that is not within 0.001 of it computes the
    // poles. A drift from 1.0 to 1.0005 keeps the old poles.
    if (! std::isfinite (pitch) || std::abs (pitch - cachedPitch) <= kPitchTolerance)
        return;

    // Per-sample poles at pitch 1; raising them to the pitch moves them towards 0 as it rises.
    // The pitch floor of the samples applies here too, so that no pitch outside the control's
    // range can lift a pole to 1 or above and let the rain or the drone grow without bound.
    const auto p = juce::jmax (kMinimumPitch, pitch);
    // At pitch 2 the pole is 0.99886² ≈ 0.9977, which decays faster. At the floor of 0.1 it is
    // about 0.99989, which is still below 1.
    rainCoefficient1 = std::pow (0.99886f, p);
    rainCoefficient2 = std::pow (0.99332f, p);
    rainCoefficient3 = std::pow (0.969f, p);
    droneCoefficient = std::pow (0.98f, p);
    cachedPitch = pitch;
}

float TextureState::nextRandom() noexcept
{
    constexpr juce::uint32 kMantissaMask = 0xFFFFFF;
    constexpr float kMantissaScale = 1.0f / 16777216.0f;

    // A 13/17/5 xorshift never reaches 0 from a nonzero state, and the seed is nonzero.
    auto x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    // The low 24 bits fit a float's mantissa exactly, so the result is at most 1 − 2⁻²⁴ and never
    // rounds up to 1.
    return (float) (x & kMantissaMask) * kMantissaScale;
}

float TextureState::nextBipolar() noexcept
{
    return 2.0f * nextRandom() - 1.0f;
}

float TextureState::nextTextureSample (int type, float amount, float pitch) noexcept
{
    constexpr float kSilentAmount = 0.001f;

    // Written as a negated comparison, so a NaN amount also returns silence.
    if (! (amount > kSilentAmount))
        return 0.0f;

    const auto a = juce::jmin (amount, 1.0f);
    const auto p = std::isfinite (pitch) ? juce::jmax (kMinimumPitch, pitch) : kMinimumPitch;

    switch (type)
    {
        case vinylDust:   return nextVinylDust (a, p);
        case tapeHiss:    return nextTapeHiss (a, p);
        case brokenMotor: return nextBrokenMotor (a, p);
        case abyss:       return nextAbyss (a);
        case eightBit:    return nextEightBit (a, p);
        case rain:        return nextRain (a);
        case radio:       return nextRadio (a, p);
        case mechanical:  return nextMechanical (a, p);
        default:          return 0.0f;
    }
}

float TextureState::nextVinylDust (float amount, float p) noexcept
{
    // Clicks start with a probability of 0.0005 per sample at amount 0, rising with amount and pitch.
    constexpr float kQuietThreshold = 0.9995f;
    constexpr float kThresholdDrop = 0.0004f;
    constexpr float kClickLevel = 0.95f;
    constexpr float kDecayAtPitchOne = 0.9f;

    // At amount 1 and pitch 1 the threshold is 0.9991, so a click starts on about 0.09% of
    // samples.
    if (nextRandom() > kQuietThreshold - amount * kThresholdDrop * p)
        crackle = nextBipolar() * kClickLevel;

    // Each sample scales the click by 0.9^p, for example by 0.9 at pitch 1.
    crackle *= std::pow (kDecayAtPitchOne, p);
    return amount * crackle;
}

float TextureState::nextTapeHiss (float amount, float p) noexcept
{
    constexpr float kLevel = 0.15f;
    constexpr float kCoefficientPerPitch = 0.4f;
    constexpr float kMaximumCoefficient = 0.95f;

    // A one-pole smoother moving toward fresh noise. Its coefficient is 0.4 at pitch 1 and is
    // capped at 0.95 from pitch 2.375 upward.
    hissState += juce::jmin (kMaximumCoefficient, kCoefficientPerPitch * p) * (kLevel * nextBipolar() - hissState);
    hissState = flushed (hissState);
    return amount * hissState;
}

float TextureState::nextBrokenMotor (float amount, float p) noexcept
{
    constexpr double kHumHzPerPitch = 50.0;
    constexpr float kWobble = 0.04f;
    constexpr float kSteady = 0.8f;
    constexpr float kLevel = 0.4f;

    // At 44100 Hz and pitch 1 the step is 2π·50/44100 ≈ 0.0071 rad.
    advancePhase (motorPhase, kTwoPi * kHumHzPerPitch * p / sampleRate);
    const auto w = nextBipolar();
    return (float) std::sin (motorPhase) * (kWobble * w + kSteady) * amount * kLevel;
}

float TextureState::nextAbyss (float amount) noexcept
{
    constexpr float kStep = 0.05f;
    constexpr float kLevel = 0.5f;

    // A leaky random walk: the pole below 1 pulls it back toward 0, and the clamp bounds what it
    // gives out.
    droneState = flushed ((kStep * nextBipolar() + droneState) * droneCoefficient);
    return juce::jlimit (-1.0f, 1.0f, droneState) * amount * kLevel;
}

float TextureState::nextEightBit (float amount, float p) noexcept
{
    constexpr float kLevel = 0.2f;
    constexpr float kStepSpreadSamples = 400.0f;
    constexpr float kShortestStepSamples = 100.0f;

    // holdCounter starts at 0, so the first call picks a value at once.
    if (--holdCounter <= 0)
    {
        heldValue = kLevel * nextBipolar();
        // At pitch 1 a step lasts 100 to 500 samples, and at pitch 10 it lasts 10 to 50. The cast
        // truncates, and jmax keeps every step at least 1 sample long.
        holdCounter = juce::jmax (1, (int) ((kStepSpreadSamples * nextRandom() + kShortestStepSamples) / p));
    }

    return amount * heldValue;
}

float TextureState::nextRain (float amount) noexcept
{
    constexpr float kLevel = 0.1f;
    constexpr float kGain1 = 0.055f;
    constexpr float kGain2 = 0.075f;
    constexpr float kGain3 = 0.153f;
    constexpr float kOutputLevel = 0.3f;

    const auto g = kLevel * nextBipolar();
    // Three one-pole filters with different poles and gains run on the same noise sample, and
    // their outputs are summed.
    rainState1 = flushed (rainCoefficient1 * rainState1 + kGain1 * g);
    rainState2 = flushed (rainCoefficient2 * rainState2 + kGain2 * g);
    rainState3 = flushed (rainCoefficient3 * rainState3 + kGain3 * g);
    return (rainState1 + rainState2 + rainState3) * amount * kOutputLevel;
}

float TextureState::nextRadio (float amount, float p) noexcept
{
    constexpr double kWhistleHzPerPitch = 1000.0;
    constexpr float kWhistleLevel = 0.5f;
    constexpr float kNoiseLevel = 0.2f;
    constexpr float kOutputLevel = 0.3f;

    advancePhase (radioPhase, kTwoPi * kWhistleHzPerPitch * p / sampleRate);
    const auto w = nextBipolar();
    // The whistle's sine is multiplied by the same noise sample that is added on top.
    return ((float) std::sin (radioPhase) * w * kWhistleLevel + w * kNoiseLevel) * amount * kOutputLevel;
}

float TextureState::nextMechanical (float amount, float p) noexcept
{
    constexpr double kBeatHzPerPitch = 40.0;
    constexpr float kDrive = 8.0f;
    constexpr float kRattleLevel = 0.2f;
    constexpr float kThumpLevel = 0.3f;

    advancePhase (mechanicalPhase, kTwoPi * kBeatHzPerPitch * p / sampleRate);
    const auto s = (float) std::sin (mechanicalPhase);
    const auto w = nextBipolar();
    // Half the phase rises from 0 to π over each cycle, so the gate opens and closes once per
    // beat.
    const auto gate = juce::jmax (0.0f, (float) std::sin (mechanicalPhase / 2.0));
    return (gate * w * kRattleLevel + padeTanh (kDrive * s) * kThumpLevel) * amount;
}
