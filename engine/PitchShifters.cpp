/*
 * Two pitch shifters over one ring history. Each sample is written at the write position, read
 * back through two taps half a window apart, and the taps are crossfaded by window gains before
 * the phase and position move on. The sine shifter's tap delay falls as the phase rises, with sine
 * gains. The triangle shifter's delay grows with the phase, with triangle gains. Every run takes a
 * cursor copy of position and phase and keeps it back afterwards; processPair works out read
 * positions and gains once for two shifters in step, four samples at a time, and leaves the rest
 * to each shifter alone.
 */
#include "engine/PitchShifters.h"

#include "engine/CommittedBuffer.h"
#include "engine/FastSine.h"

#include <cmath>

void PitchShiftLine::prepareRing (double longestDelaySamples)
{
    // A tap at the longest delay interpolates towards the sample one further back.
    const auto length = (int) std::ceil (longestDelaySamples) + 2;
    setSizeCommitted (ring, 1, length);
    // Both taps start again at the window start, so prepare must come before any process call for
    // the ring to have its length.
    writePosition.restart();
    phase = 0.0f;
}

void SinePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    // At 48000 Hz the window is 0.136 * 48000 = 6528 samples, and the ring is 6528 + 2 = 6530.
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
    // The gains are sin(pi*phase) and sin(pi*secondPhase), which equals |cos(pi*phase)|, so their
    // squares sum to 1. Each gain is 0 where its delay jumps from 0 back to a full window. Lanes 2
    // and 3 are unused.
    const auto gains = lanes::sine (FloatLanes { cursor.phase, secondPhase, 0.0f, 0.0f } * juce::MathConstants<float>::pi);

    cursor.advance (1.0f / windowLength);
    keepCursor (cursor);

    return kOutputGain * (gains[0] * first + gains[1] * second);
}

void TrianglePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    // At 48000 Hz the window is 9600 samples and the phase advances 1/9600 per sample.
    windowLength = (float) (sampleRate / kWindowsPerSecond);
    phaseIncrement = (float) (kWindowsPerSecond / sampleRate);
    prepareRing (windowLength);
}

float TrianglePitchShifter::step (Cursor& cursor, float x) const noexcept
{
    cursor.write (x);

    const auto secondPhase = cursor.secondTapPhase();
    const auto first = cursor.readBehind (cursor.phase * windowLength);
    const auto second = cursor.readBehind (secondPhase * windowLength);
    // The triangle gains are 0 at phase 0 and 1 and 1 at phase 0.5, and the two always sum to 1.
    // For example, phase 0.25 gives 0.5, and its partner at 0.75 gives 0.5.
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

namespace
{
// A tap's positions, fractions and window gains for four samples.
struct TapQuartet
{
    LinePoints points;
    FloatLanes gain;
};

TapQuartet tapQuartet (FloatLanes phases, LaneMask writes, float windowLength, int length) noexcept
{
    return { linePointsBehind (length, writes, phases * windowLength), 1.0f - lanes::abs (2.0f * phases - 1.0f) };
}
} // namespace

void TrianglePitchShifter::processPair (TrianglePitchShifter& left, TrianglePitchShifter& right, const float* leftInput,
                                        const float* rightInput, float* leftOutput, float* rightOutput, int count) noexcept
{
    // Both shifters must match in ring length, write index, wrap state, phase, window and
    // increment. If not, the loop never runs, i stays 0, and each shifter does the whole block
    // alone.
    const auto inStep = left.inStepWith (right) && left.windowLength == right.windowLength
                     && left.phaseIncrement == right.phaseIncrement;
    auto cursor = left.takeCursor();
    auto* leftRing = cursor.ring;
    // Only the right ring's pointer is used: its position and phase equal the left's, so one
    // cursor serves both.
    auto* rightRing = right.takeCursor().ring;
    int i = 0;

    // Once the lines have come round every read finds a written sample. Four samples at a time,
    // their phases and write positions step on as the cursor would, the positions, fractions and
    // gains go in lanes, and each sample reads just after its own write as one at a time does.
    for (; inStep && cursor.writePosition.cameRound() && i + 4 <= count; i += 4)
    {
        FloatLanes phases, secondPhases;

        // The phases are stepped one at a time with advancedPhase, so the float rounding matches
        // the scalar path exactly.
        for (int k = 0; k < 4; ++k)
        {
            phases[k] = cursor.phase;
            secondPhases[k] = cursor.secondTapPhase();
            cursor.phase = cursor.advancedPhase (left.phaseIncrement);
        }

        const auto writes = takeFourPositions (cursor.writePosition, cursor.length);

        const auto first = tapQuartet (phases, writes, left.windowLength, cursor.length);
        const auto second = tapQuartet (secondPhases, writes, left.windowLength, cursor.length);
        float firstNewerLeft[4], firstOlderLeft[4], secondNewerLeft[4], secondOlderLeft[4];
        float firstNewerRight[4], firstOlderRight[4], secondNewerRight[4], secondOlderRight[4];

        for (int k = 0; k < 4; ++k)
        {
            // Each sample is written before its taps are read, as in step, so a zero delay reads
            // the sample just written.
            leftRing[writes[k]] = leftInput[i + k];
            rightRing[writes[k]] = rightInput[i + k];
            firstNewerLeft[k] = leftRing[first.points.newer[k]];
            firstOlderLeft[k] = leftRing[first.points.older[k]];
            secondNewerLeft[k] = leftRing[second.points.newer[k]];
            secondOlderLeft[k] = leftRing[second.points.older[k]];
            firstNewerRight[k] = rightRing[first.points.newer[k]];
            firstOlderRight[k] = rightRing[first.points.older[k]];
            secondNewerRight[k] = rightRing[second.points.newer[k]];
            secondOlderRight[k] = rightRing[second.points.older[k]];
        }

        const auto out = [&] (const float (&firstNewer)[4], const float (&firstOlder)[4], const float (&secondNewer)[4],
                              const float (&secondOlder)[4])
        {
            const auto firstValues = interpolateBehind (lanes::load (firstNewer), lanes::load (firstOlder), first.points.fraction);
            const auto secondValues = interpolateBehind (lanes::load (secondNewer), lanes::load (secondOlder), second.points.fraction);
            return kOutputGain * (first.gain * firstValues + second.gain * secondValues);
        };

        lanes::store (leftOutput + i, out (firstNewerLeft, firstOlderLeft, secondNewerLeft, secondOlderLeft));
        lanes::store (rightOutput + i, out (firstNewerRight, firstOlderRight, secondNewerRight, secondOlderRight));
    }

    if (inStep)
    {
        // Both shifters keep the same advanced cursor, so they stay in step for the next call.
        left.keepCursor (cursor);
        right.keepCursor (cursor);
    }

    // The last samples short of a quartet, and lines that have not come round (which read as if
    // they had been zeroed), each shifter on its own.
    left.process (leftInput + i, leftOutput + i, count - i);
    right.process (rightInput + i, rightOutput + i, count - i);
}
