#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

// The track circles of the window's circle row, as painted and as the mouse meets them.
struct TrackCircle
{
    juce::Point<float> centre;
    float radius;
};

// The circle of the column that starts at columnX and is columnWidth wide: inside the column's part
// of the row less 8 on every side, centred on whole pixels.
TrackCircle trackCircleInColumn (juce::Rectangle<int> circleRow, int columnX, int columnWidth);

// The circle of track trackIndex when the row is shared by trackCount equal columns.
TrackCircle trackCircleOf (juce::Rectangle<int> circleRow, int trackCount, int trackIndex);

struct TrackCircleHit
{
    int trackIndex;
    TrackCircle circle;
    float distance; // from the circle's centre to the position
};

// The first of the trackCount circles that holds the position, its rim included; none when the
// position lies outside the row or outside every circle.
std::optional<TrackCircleHit> trackCircleAt (juce::Rectangle<int> circleRow, int trackCount, juce::Point<float> position);

// The position's angle around the centre as a fraction of a turn, 0 at 12 o'clock and growing
// clockwise on screen: 0 <= turn < 1.
float turnAround (juce::Point<float> centre, juce::Point<float> position);

// The STUTTER_POS_ that puts the stutter at a turn of the loop when it was switched on at anchor
// (samples) of a loop loopLength samples long (above 0): the turn less the anchor's share of the
// loop, wrapped into 0..1. The anchor may lie beyond a loop that has since become shorter.
float stutterPositionFor (float turn, double anchor, int loopLength);
