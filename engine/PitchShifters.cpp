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

    auto cursor = takeCursor();
    cursor.write (x);

    const auto secondPhase = cursor.secondTapPhase();
    const auto first = cursor.readBehind ((1.0f - cursor.phase) * windowLength);
    const auto second = cursor.readBehind ((1.0f - secondPhase) * windowLength);
    const auto gains = lanes::sine (FloatLanes { cursor.phase, secondPhase, 0.0f, 0.0f } * juce::MathConstants<float>::pi);

    cursor.advance (1.0f / windowLength);
    keepCursor (cursor);

    return kOutputGain * (gains[0] * first + gains[1] * second);
}

void TrianglePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    windowLength = (float) (sampleRate / kWindowsPerSecond);
    phaseIncrement = (float) (kWindowsPerSecond / sampleRate);
    prepareRing (windowLength);
}

float TrianglePitchShifter::step (Cursor& cursor, float x) const noexcept
{
    constexpr float kOutputGain = 0.7f;

    cursor.write (x);

    const auto secondPhase = cursor.secondTapPhase();
    const auto first = cursor.readBehind (cursor.phase * windowLength);
    const auto second = cursor.readBehind (secondPhase * windowLength);
    const auto firstGain = 1.0f - std::abs (2.0f * cursor.phase - 1.0f);
    const auto secondGain = 1.0f - std::abs (2.0f * secondPhase - 1.0f);

    cursor.advance (phaseIncrement);

    return kOutputGain * (firstGain * first + secondGain * second);
}

float TrianglePitchShifter::process (float x) noexcept
{
    auto cursor = takeCursor();
    const auto y = step (cursor, x);
    keepCursor (cursor);
    return y;
}

void TrianglePitchShifter::process (const float* input, float* output, int count) noexcept
{
    auto cursor = takeCursor();

    for (int i = 0; i < count; ++i)
        output[i] = step (cursor, input[i]);

    keepCursor (cursor);
}
