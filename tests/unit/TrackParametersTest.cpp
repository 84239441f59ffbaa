#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

TEST (TrackParameters, SnapRatioToOctaveTakesTheNearestOctaveOnALogScale)
{
    struct Case
    {
        double ratio, expected;
    };

    for (const auto& c : { Case { 1.5, 2.0 }, Case { 0.7, 0.5 }, Case { std::sqrt (2.0), 1.0 }, Case { -3.0, 4.0 },
                           Case { 0.00001, 1.0 }, Case { 100.0, 4.0 }, Case { 0.3, 0.25 } })
        EXPECT_DOUBLE_EQ (snapRatioToOctave (c.ratio), c.expected) << "ratio " << c.ratio;
}

TEST (TrackParameters, PitchIsQuantisedToSemitonesOrSnappedToOctaves)
{
    struct Case
    {
        const char* name;
        float pitch;
        bool quantise, sync, syncPitch;
        double expectedSpeed;
    };

    const Case cases[] = {
        { "free", 1.5f, false, false, false, 1.5 },
        { "semitones", 1.5f, true, false, false, std::pow (2.0, 7.0 / 12.0) },
        { "octave snap up", 1.5f, true, true, true, 2.0 },
        { "octave snap down", 0.7f, false, true, true, 0.5 },
        { "sync without sync pitch quantises", 1.5f, true, true, false, std::pow (2.0, 7.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig;
        rig.track.syncOn = c.sync;
        TrackParameters p;
        p.pitch = c.pitch;
        p.pitchQuant = c.quantise;
        p.syncPitch = c.syncPitch;
        rig.track.setParameters (p);
        EXPECT_NEAR (rig.track.speed, c.expectedSpeed, 1.0e-5) << c.name;
    }
}

TEST (TrackParameters, StopGlidesTheSpeedToZeroAndAnInstantStopClosesTheGate)
{
    LoopTrackRig rig;
    TrackParameters p;
    p.stopped = p.stopActive = true;
    p.stopTime = 2.0f;
    p.stretch = 3.0f;
    rig.track.setParameters (p);

    EXPECT_EQ (rig.track.speed, 0.0);
    EXPECT_EQ (rig.track.stretch, 1.0f) << "a stopping track plays unstretched";
    EXPECT_FALSE (rig.track.pitchQuantActive);

    p = {};
    p.gateOpen = false;
    rig.track.setParameters (p);
    EXPECT_FALSE (rig.track.gateOpen);
}

TEST (TrackParameters, WindowAndPitchWaitForAGridStepWhenTheGridIsActive)
{
    LoopTrackRig rig;
    TrackParameters p;
    p.gridActive = true;
    p.loopStart = 0.25f;
    p.pitch = 2.0f;
    p.pitchQuant = false;
    rig.track.setParameters (p);

    EXPECT_EQ (rig.track.window.startFraction, 0.0f);
    EXPECT_EQ (rig.track.speed, 1.0);

    p.gridStepCrossed = true;
    p.gridPosition = 16.0;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.25f);
    EXPECT_EQ (rig.track.speed, 2.0);
    EXPECT_EQ (rig.track.syncAnchorPpq, 16.0);
    EXPECT_EQ (rig.track.loopBeats, -1.0);

    // A change below 0.001 never counts as a change at a step.
    p.loopStart = 0.2505f;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.25f);

    p.applyAtOnce = true;
    p.gridStepCrossed = false;
    p.loopStart = 0.5f;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.5f) << "loads and snapshot glides apply at once";
}
