#pragma once

#include "engine/FloatLanes.h"

// Linear interpolation at delaySamples behind writeIndex in a circular line of length samples.
// The delay must lie between 0 and length - 1; a whole delay reads one sample exactly.
inline float readLineBehind (const float* line, int length, int writeIndex, float delaySamples) noexcept
{
    const auto whole = (int) delaySamples;
    const auto fraction = delaySamples - (float) whole;

    auto newer = writeIndex - whole;

    if (newer < 0)
        newer += length;

    const auto older = newer > 0 ? newer - 1 : length - 1;
    return line[newer] + fraction * (line[older] - line[newer]);
}

// The write position of a circular line that is emptied by putting the position back to 0 instead
// of zeroing the line, so that emptying costs nothing however long the line: until the position
// has come round once, the samples at and beyond it are from before and read as silence. A line
// that is read before it is written must never read at its write position.
class RingPosition
{
public:
    int index() const noexcept { return position; }
    bool cameRound() const noexcept { return wrapped; }

    // Everything in the line is forgotten.
    void empty() noexcept
    {
        position = 0;
        wrapped = false;
    }

    // After the line was zeroed in full: all of it may be read.
    void restart() noexcept
    {
        position = 0;
        wrapped = true;
    }

    void advance (int length) noexcept
    {
        if (++position == length)
        {
            position = 0;
            wrapped = true;
        }
    }

    // advance (length) count times, for a count that goes no further than the line's end.
    void advanceBy (int count, int length) noexcept
    {
        position += count;

        if (position >= length)
        {
            position = 0;
            wrapped = true;
        }
    }

private:
    int position = 0;
    bool wrapped = true;
};

// readLineBehind for a line written at `writePosition`: the same values as the line would give had
// it been zeroed when it was emptied.
inline float readLineBehind (const float* line, int length, const RingPosition& writePosition, float delaySamples) noexcept
{
    if (writePosition.cameRound())
        return readLineBehind (line, length, writePosition.index(), delaySamples);

    const auto whole = (int) delaySamples;
    const auto fraction = delaySamples - (float) whole;
    const auto newerIndex = writePosition.index() - whole;
    const auto newer = newerIndex >= 0 ? line[newerIndex] : 0.0f;
    const auto older = newerIndex >= 1 ? line[newerIndex - 1] : 0.0f;
    return newer + fraction * (older - newer);
}

// readLineBehind's two positions and fraction for four write positions and delays in a line that
// has come round, worked out in lanes.
struct LinePoints
{
    LaneMask newer, older;
    FloatLanes fraction;
};

inline LinePoints linePointsBehind (int length, LaneMask writeIndices, FloatLanes delaySamples) noexcept
{
    const auto lengths = LaneMask { length, length, length, length };
    const auto whole = __builtin_convertvector (delaySamples, LaneMask);
    const auto wrapped = writeIndices - whole;
    const auto newer = wrapped + ((wrapped < 0) & lengths);
    const auto older = newer - 1 + ((newer <= 0) & lengths);
    return { newer, older, delaySamples - __builtin_convertvector (whole, FloatLanes) };
}

// The interpolation of readLineBehind from the values at a quartet's two positions.
inline FloatLanes interpolateBehind (FloatLanes newer, FloatLanes older, FloatLanes fraction) noexcept
{
    return newer + fraction * (older - newer);
}

// readLineBehind at four write positions and delays in a line that has come round.
inline FloatLanes readLineBehind (const float* line, const LinePoints& points) noexcept
{
    const auto& n = points.newer;
    const auto& o = points.older;
    return interpolateBehind (FloatLanes { line[n[0]], line[n[1]], line[n[2]], line[n[3]] },
                              FloatLanes { line[o[0]], line[o[1]], line[o[2]], line[o[3]] }, points.fraction);
}

// The next four write positions of a line, the position moved on past them.
inline LaneMask takeFourPositions (RingPosition& position, int length) noexcept
{
    LaneMask indices;

    for (int k = 0; k < 4; ++k)
    {
        indices[k] = position.index();
        position.advance (length);
    }

    return indices;
}
