/*
 * Tests how a track takes a TrackParameters record through setParameters: snapping and quantising
 * pitch, stopping, the gate, changes held for a grid step, and values that are not finite. Each
 * case builds a fresh LoopTrackRig, sets fields on a record, hands it to the track and reads back
 * what the track keeps, such as speed, stretch and its window. The last two tests spoil one float
 * field at a time through a member-pointer table. The first does so on a track playing a silent
 * loop and the second on one that is overdubbing; both check that the play position and the output
 * stay finite.
 */
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

TEST (TrackParameters, SnapRatioToOctaveTakesTheNearestOctaveOnALogScale)
{
    struct Case
    {
        double ratio, expected;
    };

    // Each pair is a ratio and the octave it must snap to. 1.5 lies about 0.58 octaves up and goes
    // to 2.0, and 0.3 lies about 1.74 octaves down and goes to 0.25. The table also pins 100 to
    // 4.0, a negative ratio to 4.0 and a tiny one to 1.0.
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

    // With quantise on, 1.5 is 12*log2(1.5) ≈ 7.02 semitones, which rounds to 7 and gives 2^(7/12)
    // ≈ 1.4983. Octave snapping needs both the track's sync and syncPitch; sync alone falls back
    // to semitones.
    const Case cases[] = {
        { "free", 1.5f, false, false, false, 1.5 },
        { "semitones", 1.5f, true, false, false, std::pow (2.0, 7.0 / 12.0) },
        { "octave snap up", 1.5f, true, true, true, 2.0 },
        { "octave snap down", 0.7f, false, true, true, 0.5 },
        { "sync without sync pitch quantises", 1.5f, true, true, false, std::pow (2.0, 7.0 / 12.0) },
    };

    for (const auto& c : cases)
    {
        // Each case gets a fresh rig so that no speed from an earlier case carries over.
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

    // Stopped with stopActive, the speed is exactly zero and stretch and pitch quantising are
    // dropped, whatever the record asks for.
    EXPECT_EQ (rig.track.speed, 0.0);
    EXPECT_EQ (rig.track.stretch, 1.0f) << "a stopping track plays unstretched";
    EXPECT_FALSE (rig.track.pitchQuantActive);

    // Resetting to the defaults clears stopped, so the closed gate is the only change under test.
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
    // Without a crossed step, the new loop start and pitch are held back, so the window and speed
    // keep their defaults.
    rig.track.setParameters (p);

    EXPECT_EQ (rig.track.window.startFraction, 0.0f);
    EXPECT_EQ (rig.track.speed, 1.0);

    p.gridStepCrossed = true;
    p.gridPosition = 16.0;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.25f);
    EXPECT_EQ (rig.track.speed, 2.0);
    // At the step, the grid position becomes the sync anchor and loopBeats reads -1.
    EXPECT_EQ (rig.track.syncAnchorPpq, 16.0);
    EXPECT_EQ (rig.track.loopBeats, -1.0);

    // A change below 0.001 never counts as a change at a step.
    p.loopStart = 0.2505f;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.25f);

    // applyAtOnce lets the change land without a step being crossed.
    p.applyAtOnce = true;
    p.gridStepCrossed = false;
    p.loopStart = 0.5f;
    rig.track.setParameters (p);
    EXPECT_EQ (rig.track.window.startFraction, 0.5f) << "loads and snapshot glides apply at once";
}

TEST (TrackParameters, RoundingTakesHalvesAwayFromZero)
{
    struct Case
    {
        double value, expected;
    };

    // 0.49999999 and 2.4999999 sit just under a half and round toward zero. Only exact halves move
    // away from zero, so -2.5 gives -3.
    for (const auto& c : { Case { 0.5, 1.0 }, Case { 1.5, 2.0 }, Case { 2.5, 3.0 }, Case { -0.5, -1.0 },
                           Case { -2.5, -3.0 }, Case { 0.49999999, 0.0 }, Case { 2.4999999, 2.0 }, Case { -1.2, -1.0 } })
        EXPECT_EQ (roundHalfAway (c.value), c.expected) << c.value;
}

namespace
{
constexpr auto kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr auto kInfinity = std::numeric_limits<float>::infinity();

// Pairs a printable name with a pointer to a float member, so a test can overwrite any one
// measured field through p.*field.
struct MeasuredField
{
    const char* name;
    float TrackParameters::*field;
};

// Every measured value of the record; flags and whole numbers cannot be anything but finite.
constexpr MeasuredField kMeasuredFields[] = {
    { "pitch", &TrackParameters::pitch }, { "masterSpeed", &TrackParameters::masterSpeed },
    { "filter", &TrackParameters::filter }, { "resonance", &TrackParameters::resonance },
    { "stopTime", &TrackParameters::stopTime }, { "stutterRate", &TrackParameters::stutterRate },
    { "stutterPosition", &TrackParameters::stutterPosition }, { "stutterSize", &TrackParameters::stutterSize },
    { "stutterSpread", &TrackParameters::stutterSpread }, { "stretch", &TrackParameters::stretch },
    { "distAmount", &TrackParameters::distAmount }, { "dividerSmooth", &TrackParameters::dividerSmooth },
    { "loopStart", &TrackParameters::loopStart }, { "loopSize", &TrackParameters::loopSize },
    { "playOffset", &TrackParameters::playOffset },
};

// A record unlike the defaults in every measured value the track keeps, with the stutter on so
// that its values are taken.
TrackParameters distinctRecord()
{
    TrackParameters p;
    p.pitch = 1.5f;
    p.pitchQuant = false;
    p.masterSpeed = 0.8f;
    p.filter = 0.3f;
    p.resonance = 0.4f;
    p.stutterOn = true;
    p.stutterRate = 0.2f;
    p.stutterPosition = 0.6f;
    p.stutterSize = 0.3f;
    p.stutterSpread = 0.7f;
    p.stretch = 1.25f;
    p.distAmount = 0.45f;
    p.dividerSmooth = 0.35f;
    p.loopStart = 0.1f;
    p.loopSize = 0.8f;
    p.playOffset = 0.2f;
    return p;
}

// What a track keeps of the record it was given.
std::vector<double> takenValues (const LoopTrack& track)
{
    // Float fields widen to double here, so two snapshots compare with exact equality.
    return { track.speed, track.stretch, track.filterValue, track.resonanceValue, track.stutterRate, track.stutterSize,
             track.stutterSpread, track.distAmount, track.dividerSmooth, track.window.startFraction,
             track.window.lengthFraction, track.window.offsetFraction };
}
} // namespace

TEST (TrackParameters, AValueThatIsNotFiniteKeepsTheOneTakenBefore)
{
    for (const auto& measured : kMeasuredFields)
    {
        for (const auto bad : { kNaN, kInfinity, -kInfinity })
        {
            // Each field and bad value gets a new rig and a silent one-second stereo loop, run for
            // one sample before any record arrives.
            LoopTrackRig rig;
            juce::AudioBuffer<float> loop (2, 48000);
            loop.clear();
            rig.track.installBuffer (loop);
            rig.run (1);

            const auto good = distinctRecord();
            rig.track.setParameters (good);
            const auto before = takenValues (rig.track);

            auto p = good;
            p.*measured.field = bad;
            rig.track.setParameters (p);
            // The spoiled record must leave every kept value exactly as the good record set it.
            EXPECT_EQ (takenValues (rig.track), before) << measured.name << " = " << bad;

            // Running 2048 samples of playback shows that the bad value never reached the play
            // head.
            rig.run (2048);
            EXPECT_TRUE (std::isfinite (rig.track.getPlayPosition())) << measured.name << " = " << bad;
        }
    }
}

// A track overdubbing writes where its head stands: a NaN head would write at a NaN index. Each
// measured value in turn is not finite for a while; the track keeps playing and overdubbing.
TEST (TrackParameters, ValuesThatAreNotFiniteWhileOverdubbingLeaveTheTrackPlaying)
{
    // A 500 Hz sine at 0.4 amplitude records the take and is fed again as input during the overdub
    // blocks.
    const auto tone = [] (juce::int64 n) { return sineAt (n, 500.0, 48000.0, 0.4f); };

    for (const auto& measured : kMeasuredFields)
    {
        for (const auto bad : { kNaN, kInfinity, -kInfinity })
        {
            LoopTrackRig rig;
            TrackParameters p;
            p.pitchQuant = false;
            rig.track.setParameters (p);
            rig.recordTake (24000, tone);
            rig.press();
            // The ASSERT ends this case if the press did not start an overdub, since nothing after
            // it would then test overdubbing.
            ASSERT_EQ (rig.track.getState(), LoopTrack::overdubbing);

            auto broken = p;
            broken.*measured.field = bad;

            // Forty blocks of 512 samples, about 0.43 s at 48 kHz, run with the broken record
            // resent before each block.
            for (int block = 0; block < 40; ++block)
            {
                rig.track.setParameters (broken);
                rig.runBlock (512, tone);
            }

            // Forty more blocks then run with the good record, keeping the left channel of each
            // output block.
            std::vector<float> played;
            for (int block = 0; block < 40; ++block)
            {
                rig.track.setParameters (p);
                rig.runBlock (512, tone);
                played.insert (played.end(), rig.output.getReadPointer (0), rig.output.getReadPointer (0) + 512);
            }

            const auto name = juce::String (measured.name) + " = " + juce::String (bad);
            EXPECT_EQ (rig.track.getState(), LoopTrack::overdubbing) << name;
            EXPECT_TRUE (std::isfinite (rig.track.getPlayPosition())) << name;

            auto sum = 0.0;
            for (const auto sample : played)
            {
                // The ASSERT stops at the first sample that is not finite instead of reporting
                // every one.
                ASSERT_TRUE (std::isfinite (sample)) << name;
                sum += (double) sample * sample;
            }

            // A sine of amplitude 0.4 has an RMS of about 0.28; the kept output must stay above
            // 0.1.
            EXPECT_GT (std::sqrt (sum / (double) played.size()), 0.1) << name << ": the track still sounds";
        }
    }
}
