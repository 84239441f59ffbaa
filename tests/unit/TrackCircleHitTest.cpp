#include "editor/TrackCircleHit.h"
#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// The row of the window at its own size.
const juce::Rectangle<int> kRow (0, 171, 1380, 124);

juce::Point<float> atTurn (const TrackCircle& circle, float radius, float turn)
{
    return { circle.centre.x + radius * std::sin (kTwoPi * turn), circle.centre.y - radius * std::cos (kTwoPi * turn) };
}
} // namespace

// The mouse meets the circles where the window paints them, for every track count: the painting
// places each circle in its column of the layout, the mouse in an equal share of the row.
TEST (TrackCircleHit, TheMouseFindsTheCirclesWhereTheyArePainted)
{
    for (int count = 1; count <= 8; ++count)
    {
        EditorFixture f (count);
        const auto row = f.editor->getCircleRowArea();

        for (int track = 0; track < count; ++track)
        {
            const auto column = f.editor->getColumnBounds (track);
            const auto painted = trackCircleInColumn (row, column.getX(), column.getWidth());
            const auto hit = trackCircleOf (row, count, track);

            EXPECT_EQ (hit.centre, painted.centre) << count << " tracks, track " << track;
            EXPECT_EQ (hit.radius, painted.radius) << count << " tracks, track " << track;
        }
    }
}

// Four tracks: columns of 345, cells of 329 x 108, centres at x = 172 + 345 i, y = 233, radius 54.
TEST (TrackCircleHit, APositionHitsTheFirstCircleThatHoldsItRimIncluded)
{
    struct Case
    {
        const char* name;
        juce::Point<float> position;
        int track; // -1: none
    };

    const Case cases[] = {
        { "centre of track 1", { 172.0f, 233.0f }, 0 },
        { "centre of track 3", { 862.0f, 233.0f }, 2 },
        { "on the rim of track 2", { 517.0f + 54.0f, 233.0f }, 1 },
        { "just beyond the rim of track 2", { 517.0f + 54.01f, 233.0f }, -1 },
        { "top of track 4", { 1207.0f, 179.0f }, 3 },
        { "between two circles", { 345.0f, 233.0f }, -1 },
        { "in the row above the circles", { 172.0f, 175.0f }, -1 },
    };

    for (const auto& c : cases)
    {
        const auto hit = trackCircleAt (kRow, 4, c.position);
        EXPECT_EQ (hit.has_value() ? hit->trackIndex : -1, c.track) << c.name;

        if (hit.has_value())
        {
            EXPECT_FLOAT_EQ (hit->distance, hit->circle.centre.getDistanceFrom (c.position)) << c.name;
        }
    }

    EXPECT_EQ (trackCircleAt (kRow, 0, { 690.0f, 233.0f })->trackIndex, 0) << "no tracks counts as one";
}

TEST (TrackCircleHit, TheTurnGrowsClockwiseFromTwelve)
{
    const TrackCircle circle { { 100.0f, 100.0f }, 50.0f };

    struct Case
    {
        juce::Point<float> position;
        float turn;
    };

    const Case cases[] = {
        { { 100.0f, 60.0f }, 0.0f },   { { 140.0f, 60.0f }, 0.125f }, { { 140.0f, 100.0f }, 0.25f },
        { { 100.0f, 140.0f }, 0.5f },  { { 60.0f, 100.0f }, 0.75f },  { { 60.0f, 60.0f }, 0.875f },
        { { 100.0f, 100.0f }, 0.25f }, // the centre itself: atan2 (0, 0) is 0
    };

    for (const auto& c : cases)
        EXPECT_NEAR (turnAround (circle.centre, c.position), c.turn, 1.0e-6f) << c.position.toString();

    for (const auto turn : { 0.01f, 0.3f, 0.6f, 0.99f, 0.999999f })
        EXPECT_NEAR (turnAround (circle.centre, atTurn (circle, 40.0f, turn)), turn, 1.0e-5f) << turn;

    // A hair left of 12 o'clock: a whole turn rounds to 12 o'clock itself, never to 1.
    const auto justLeft = turnAround (circle.centre, { 100.0f - 1.0e-6f, 60.0f });
    EXPECT_GE (justLeft, 0.0f);
    EXPECT_LT (justLeft, 1.0f);
}

// The stutter goes to the mouse's turn of the loop, counted from where it was switched on, and
// the position stays within 0..1 even when that point lies beyond a loop that has become shorter.
TEST (TrackCircleHit, TheStutterPositionIsTheTurnLessTheAnchorWrappedIntoOne)
{
    struct Case
    {
        float turn;
        double anchor;
        int loopLength;
        float position;
    };

    const Case cases[] = {
        { 0.5f, 0.0, 1000, 0.5f },     { 0.5f, 250.0, 1000, 0.25f },  { 0.1f, 600.0, 1000, 0.5f },
        { 0.25f, 3000.0, 1000, 0.25f }, { 0.25f, 3500.0, 1000, 0.75f }, { 0.0f, 999.0, 1000, 0.001f },
        { 0.7f, 700.0, 1000, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto position = stutterPositionFor (c.turn, c.anchor, c.loopLength);
        EXPECT_NEAR (position, c.position, 1.0e-6f) << c.turn << " turn, anchor " << c.anchor << " of " << c.loopLength;
        EXPECT_GE (position, 0.0f);
        EXPECT_LT (position, 1.0f);
    }
}
