#include "engine/PitchShifters.h"

#include "engine/CommittedBuffer.h"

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

void TrianglePitchShifter::prepare (double sampleRate)
{
    jassert (sampleRate > 0.0);
    windowLength = (float) (sampleRate / kWindowsPerSecond);
    phaseIncrement = (float) (kWindowsPerSecond / sampleRate);
    prepareRing (windowLength);
}
