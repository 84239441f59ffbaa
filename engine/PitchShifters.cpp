#include "engine/PitchShifters.h"

#include "engine/CommittedBuffer.h"
#include "engine/FastSine.h"

#include <cmath>

void PitchShiftLine::prepareRing (double longestDelaySamples)
{
    // A tap at the longest delay interpolates towards the sample one further back.
    const auto length = (int) std::ceil (longestDelaySamples) + 2;
    setSizeCommitted (ring, 1, length);
    writePosition.restart();
    phase = 0.0f;
}

void SinePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    windowLength = (float) (kWindowSeconds * sampleRate);
    prepareRing (windowLength);
}

float SinePitchShifter::process (float x) noexcept
{
    constexpr float kOutputGain = 0.5f;

    write (x);

    const auto secondPhase = secondTapPhase();
    const auto first = readBehind ((1.0f - phase) * windowLength);
    const auto second = readBehind ((1.0f - secondPhase) * windowLength);
    const auto gains = lanes::sine (FloatLanes { phase, secondPhase, 0.0f, 0.0f } * juce::MathConstants<float>::pi);

    advancePhase (1.0f / windowLength);
    advanceWriteIndex();

    return kOutputGain * (gains[0] * first + gains[1] * second);
}

void TrianglePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    windowLength = (float) (sampleRate / kWindowsPerSecond);
    phaseIncrement = (float) (kWindowsPerSecond / sampleRate);
    prepareRing (windowLength);
}

float TrianglePitchShifter::process (float x) noexcept
{
    constexpr float kOutputGain = 0.7f;

    write (x);

    const auto secondPhase = secondTapPhase();
    const auto first = readBehind (phase * windowLength);
    const auto second = readBehind (secondPhase * windowLength);
    const auto firstGain = 1.0f - std::abs (2.0f * phase - 1.0f);
    const auto secondGain = 1.0f - std::abs (2.0f * secondPhase - 1.0f);

    advancePhase (phaseIncrement);
    advanceWriteIndex();

    return kOutputGain * (firstGain * first + secondGain * second);
}
