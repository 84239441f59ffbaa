/*
 * Turns the circle row's rectangle into one circle per track and back again. trackCircleOf splits
 * the row into equal columns, trackCircleInColumn fits a circle inside each, and trackCircleAt
 * tests a point against each circle in turn. turnAround and stutterPositionFor turn a pointer's
 * angle into a fraction of the loop.
 */
#include "editor/TrackCircleHit.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kCircleInset = 8;
} // namespace

TrackCircle trackCircleInColumn (juce::Rectangle<int> circleRow, int columnX, int columnWidth)
{
    // Sizes below zero are clamped to 0, so a column or row narrower than 16 gives a circle of
    // radius 0 rather than a negative one.
    const juce::Rectangle<int> cell (columnX + kCircleInset, circleRow.getY() + kCircleInset,
                                     std::max (0, columnWidth - 2 * kCircleInset),
                                     std::max (0, circleRow.getHeight() - 2 * kCircleInset));
    const auto cx = cell.getX() + cell.getWidth() / 2;
    const auto cy = cell.getY() + cell.getHeight() / 2;
    // The radius is half the shorter side: a 150-wide column in a 200-high row gives a 134 x 184
    // cell and a radius of 67.
    return { { (float) cx, (float) cy }, (float) std::min (cell.getWidth(), cell.getHeight()) * 0.5f };
}

TrackCircle trackCircleOf (juce::Rectangle<int> circleRow, int trackCount, int trackIndex)
{
    // Integer division leaves the remainder unused at the right, e.g. 1380 / 8 = 172 with 4 pixels
    // spare; a trackCount of 0 or less counts as 1.
    const auto columnWidth = circleRow.getWidth() / std::max (1, trackCount);
    return trackCircleInColumn (circleRow, circleRow.getX() + trackIndex * columnWidth, columnWidth);
}

std::optional<TrackCircleHit> trackCircleAt (juce::Rectangle<int> circleRow, int trackCount, juce::Point<float> position)
{
    if (! circleRow.toFloat().contains (position))
        return std::nullopt;

    // Each circle lies inside its own column, so circles never overlap and the first hit is the
    // only one.
    for (int track = 0; track < std::max (1, trackCount); ++track)
    {
        const auto circle = trackCircleOf (circleRow, trackCount, track);
        const auto distance = circle.centre.getDistanceFrom (position);

        if (distance <= circle.radius)
            return TrackCircleHit { track, circle, distance };
    }

    return std::nullopt;
}

float turnAround (juce::Point<float> centre, juce::Point<float> position)
{
    constexpr auto twoPi = juce::MathConstants<float>::twoPi;
    // atan2 with y growing downwards measures clockwise on screen from 3 o'clock; a quarter turn
    // more puts 0 at 12 o'clock, giving -pi/2..3pi/2, whose negative part is wrapped below.
    auto angle = std::atan2 (position.y - centre.y, position.x - centre.x) + juce::MathConstants<float>::halfPi;

    if (angle < 0.0f)
        angle += twoPi;

    // Just left of 12 o'clock the sum rounds up to a whole turn, which is 12 o'clock itself.
    const auto turn = angle / twoPi;
    return turn < 1.0f ? turn : 0.0f;
}

float stutterPositionFor (float turn, double anchor, int loopLength)
{
    // E.g. turn 0.25, anchor 3000, loop 4000: 0.25 - 0.75 = -0.5, and subtracting its floor gives
    // 0.5.
    const auto position = (double) turn - anchor / (double) loopLength;

    // A hair below a whole turn rounds up to 1 in float, which is the start of the loop again.
    const auto wrapped = (float) (position - std::floor (position));
    return wrapped < 1.0f ? wrapped : 0.0f;
}
