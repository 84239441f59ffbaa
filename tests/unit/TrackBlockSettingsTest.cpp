#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

// Values a track works out once per block from settings that seldom move (the meter's fall, the
// stop glide's and the overdub fade's coefficients, the pan gains): each must follow its settings
// from the block in which they change, whatever the track was given before.

namespace
{
juce::AudioBuffer<float> toneLoop (int length, float amplitude = 0.5f)
{
    juce::AudioBuffer<float> audio (2, length);

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < length; ++k)
            audio.setSample (channel, k, sineAt (k, 440.0 + 110.0 * channel, 48000.0, amplitude));

    return audio;
}

using Settings = std::function<void (LoopTrackRig&)>;

// A track prepared at 48 kHz that, given earlier settings, runs a block with them; then prepared
// at `rate`, given a loop and driven by `drive`, which returns what it observes. Without earlier
// settings, the track has worked nothing out before it is driven.
template <typename Drive>
auto afterWarmUp (const Settings& earlier, double rate, Drive&& drive)
{
    LoopTrackRig rig (48000.0, 512);

    if (earlier)
    {
        earlier (rig);
        rig.runBlock (512);
    }

    if (rate != 48000.0)
        rig.track.prepare (rate, 8192, 0);

    rig.track.installBuffer (toneLoop (24000));
    rig.runBlock (1);
    return drive (rig);
}
} // namespace

// The meter falls by its per-sample decay to the power of each block's length, at the rate of
// the last prepare.
TEST (TrackBlockSettings, TheMeterFallFollowsTheBlockLengthAndTheRate)
{
    struct Step
    {
        double rate;
        int samples;
    };

    LoopTrackRig rig (48000.0, 32);
    auto preparedRate = 48000.0;

    for (const auto& step : { Step { 48000.0, 32 }, Step { 48000.0, 512 }, Step { 48000.0, 32 }, Step { 96000.0, 32 },
                              Step { 96000.0, 7 }, Step { 44100.0, 7 } })
    {
        if (step.rate != preparedRate)
            rig.track.prepare (preparedRate = step.rate, 8192, 0);

        rig.track.outputLevel.store (1.0f);
        rig.runBlock (step.samples);

        const auto perSample = (float) std::exp (-1.0 / (0.15 * step.rate));
        EXPECT_EQ (rig.track.outputLevel.load(), std::pow (perSample, (float) step.samples)) << step.rate << " Hz, " << step.samples << " samples";
    }
}

// The glide to a stop runs at the stop time and rate of its own blocks, not at those the track
// was given before, while it had no loop to glide on.
TEST (TrackBlockSettings, TheStopGlideFollowsTheStopTimeAndTheRate)
{
    struct Case
    {
        const char* name;
        float earlierStopTime;
        double rate;
    };

    const auto stopWith = [] (float stopTime)
    {
        return [stopTime] (LoopTrackRig& rig)
        {
            TrackParameters p;
            p.pitchQuant = false;
            p.stopped = p.stopActive = true;
            p.stopTime = stopTime;
            std::vector<float> played;

            for (int block = 0; block < 12; ++block)
            {
                rig.track.setParameters (p);
                rig.runBlock (512);
                played.insert (played.end(), rig.output.getReadPointer (0), rig.output.getReadPointer (0) + 512);
            }

            return played;
        };
    };

    const auto playWith = [] (float stopTime) -> Settings
    {
        return [stopTime] (LoopTrackRig& rig)
        {
            TrackParameters p;
            p.pitchQuant = false;
            p.stopTime = stopTime;
            rig.track.setParameters (p);
        };
    };

    for (const auto& c : { Case { "stop time", 2.0f, 48000.0 }, Case { "rate", 0.3f, 96000.0 } })
    {
        const auto glide = afterWarmUp (playWith (c.earlierStopTime), c.rate, stopWith (0.3f));
        const auto reference = afterWarmUp ({}, c.rate, stopWith (0.3f));
        const auto slower = afterWarmUp ({}, c.rate, stopWith (2.0f));

        ASSERT_NE (reference, slower) << c.name << ": the stop time is heard";
        EXPECT_EQ (glide, reference) << c.name;
    }
}

// An overdub fades in at the record fade and rate of its own blocks, not at those of the blocks
// that only played.
TEST (TrackBlockSettings, TheOverdubFadeFollowsTheRecordFadeAndTheRate)
{
    struct Case
    {
        const char* name;
        float earlierFade;
        double rate;
    };

    const auto overdubWith = [] (float fadeSeconds)
    {
        return [fadeSeconds] (LoopTrackRig& rig)
        {
            rig.track.recFadeSeconds = fadeSeconds;
            rig.press();
            rig.run (2048, [] (juce::int64) { return 0.25f; });

            std::vector<float> loop;
            for (int k = 0; k < rig.track.getLoopLength(); ++k)
                loop.push_back (rig.loopSample (0, k));
            return loop;
        };
    };

    // The fade is worked out in a block that plays, and only there.
    const auto playWithFade = [] (float fadeSeconds) -> Settings
    {
        return [fadeSeconds] (LoopTrackRig& rig)
        {
            rig.track.installBuffer (toneLoop (24000));
            rig.track.recFadeSeconds = fadeSeconds;
        };
    };

    for (const auto& c : { Case { "record fade", 0.002f, 48000.0 }, Case { "rate", 0.01f, 96000.0 } })
    {
        const auto overdub = afterWarmUp (playWithFade (c.earlierFade), c.rate, overdubWith (0.01f));
        const auto reference = afterWarmUp ({}, c.rate, overdubWith (0.01f));
        const auto quicker = afterWarmUp ({}, c.rate, overdubWith (0.002f));

        ASSERT_NE (reference, quicker) << c.name << ": the record fade is heard";
        EXPECT_EQ (overdub, reference) << c.name;
    }
}

// A track's own output carries its pan of this block: after another pan in the block before, the
// same samples as with this pan all along.
TEST (TrackBlockSettings, TheTrackOutputFollowsThePan)
{
    TemporaryHome home;

    const auto trackOutputAfter = [] (float earlierPan, float pan)
    {
        TovalinderAudioProcessor processor;
        processor.enableAllBuses();
        processor.prepareToPlay (48000.0, 512);
        processor.tracks[0].installBuffer (toneLoop (24000));

        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), 512);
        juce::MidiBuffer midi;
        auto* panParameter = processor.apvts.getParameter ("PAN_1");
        const auto firstChannel = processor.getBus (false, 1)->getChannelIndexInProcessBlockBuffer (0);

        for (const auto position : { earlierPan, pan })
        {
            panParameter->setValueNotifyingHost (panParameter->convertTo0to1 (position));
            buffer.clear();
            processor.processBlock (buffer, midi);
        }

        std::vector<float> output;
        for (int channel = firstChannel; channel < firstChannel + 2; ++channel)
            output.insert (output.end(), buffer.getReadPointer (channel), buffer.getReadPointer (channel) + 512);
        return output;
    };

    const auto reference = trackOutputAfter (0.6f, 0.6f);
    ASSERT_NE (trackOutputAfter (-0.7f, -0.7f), reference) << "the pan is heard";

    for (const auto earlierPan : { -0.7f, 0.0f, 1.0f })
        EXPECT_EQ (trackOutputAfter (earlierPan, 0.6f), reference) << "after pan " << earlierPan;
}
