#include "tests/support/AllocationCounter.h"
#include "tests/unit/LoopTrackRig.h"
#include "tests/support/ToneAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
float sine1k (juce::int64 n) { return sineAt (n, 1000.0, 48000.0); }

// What a track records of the input at 48 kHz: the input through its DC blocker and low-pass.
std::vector<float> filteredInput (int numSamples, const std::function<float (juce::int64)>& source)
{
    juce::dsp::StateVariableTPTFilter<float> lowPass;
    lowPass.prepare ({ 48000.0, 8192, 1 });
    lowPass.setType (juce::dsp::StateVariableTPTFilterType::lowpass);
    lowPass.setCutoffFrequency (20000.0f);

    const auto pole = 1.0f - (float) (2.0 * juce::MathConstants<double>::pi * 35.0 / 48000.0);
    auto x1 = 0.0f, y1 = 0.0f;
    std::vector<float> result;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto x = source (n);
        const auto y = pole * y1 + (x - x1);
        x1 = x;
        y1 = y;
        result.push_back (lowPass.processSample (0, y));
    }

    return result;
}


// The closed loop that a take gives: beyond the take, the take again from its start; when the take
// was rounded up and is longer than 100 samples, its last 100 samples and the first 100 of the
// repeat (as far as the loop reaches) fade by m / 100 towards the seam; then the edge fades.
std::vector<float> closedLoop (const std::vector<float>& take, int length, int edgeFade)
{
    const auto recorded = (int) take.size();
    std::vector<float> loop;

    for (int j = 0; j < length; ++j)
        loop.push_back (take[(size_t) (j < recorded ? j : (j - recorded) % recorded)]);

    if (length > recorded && recorded > 100)
    {
        for (int m = 0; m < 100; ++m)
        {
            const auto gain = (float) m / 100.0f;
            loop[(size_t) (recorded - 1 - m)] *= gain;

            if (recorded + m < length)
                loop[(size_t) (recorded + m)] *= gain;
        }
    }

    for (int k = 0; k < edgeFade; ++k)
    {
        const auto gain = (float) k / (float) edgeFade;
        loop[(size_t) k] *= gain;
        loop[(size_t) (length - 1 - k)] *= gain;
    }

    return loop;
}

juce::AudioBuffer<float> sineLoop()
{
    juce::AudioBuffer<float> audio (2, 48000);

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < audio.getNumSamples(); ++k)
            audio.setSample (channel, k, 0.5f * sine1k (k));

    return audio;
}

juce::AudioBuffer<float> silentLoop (int length)
{
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    return audio;
}

juce::AudioBuffer<float> rampLoop (int length, int channels = 2)
{
    juce::AudioBuffer<float> audio (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int k = 0; k < length; ++k)
            audio.setSample (channel, k, (float) k / (float) length * (channel == 0 ? 1.0f : -1.0f));

    return audio;
}
} // namespace

TEST (LoopTrackBuffers, CapacityIsSixtySecondsWithAFloor)
{
    EXPECT_EQ (LoopTrack::capacityFor (44100.0), 2646000);
    EXPECT_EQ (LoopTrack::capacityFor (48000.0), 2880000);
    EXPECT_EQ (LoopTrack::capacityFor (16.0), 441000);
}

TEST (LoopTrackRecording, TakeClosesToExactlyItsLengthAndPlaysFromTheStart)
{
    LoopTrackRig rig;
    rig.press();
    ASSERT_EQ (rig.track.getState(), LoopTrack::recording);

    // Odd block sizes: the loop length must not depend on where blocks begin.
    for (const auto n : { 17, 512, 333, 1000 })
        rig.runBlock (n, sine1k);

    const auto silentWhileRecording = rig.output.getMagnitude (0, 0, 1000);
    rig.press();

    EXPECT_EQ (silentWhileRecording, 0.0f);
    EXPECT_EQ (rig.track.getState(), LoopTrack::playing);
    ASSERT_EQ (rig.track.getLoopLength(), 17 + 512 + 333 + 1000);

    // The recording is the input through a 35 Hz DC blocker and a 20 kHz low-pass, sample for
    // sample from the press on.
    const auto reference = filteredInput (rig.track.getLoopLength(), sine1k);
    for (int k = 0; k < rig.track.getLoopLength(); ++k)
        ASSERT_NEAR (rig.loopSample (0, k), reference[(size_t) k], 1.0e-6f) << "sample " << k;

    // Playback starts at the loop's first sample and follows it sample by sample, through the
    // track's voice chain.
    const auto played = rig.run (1000);
    ReferenceVoiceChain chain (48000.0);
    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ (played[(size_t) k], chain (rig.loopSample (0, k))) << "sample " << k;
}

TEST (LoopTrackRecording, SyncRoundsTheTakeToWholeBeatsAtLeastOne)
{
    // 120 BPM at 48 kHz: one beat is 24,000 samples.
    struct Case
    {
        const char* name;
        int take;
        bool sync;
        int expected;
    };

    const Case cases[] = {
        { "1.4 beats", 33600, true, 24000 },
        { "1.6 beats", 38400, true, 48000 },
        { "just under half a beat", 11999, true, 24000 },
        { "just over half a beat", 12001, true, 24000 },
        { "just under 1.5 beats", 35999, true, 24000 },
        { "just over 1.5 beats", 36001, true, 48000 },
        { "sync off keeps the take", 33600, false, 33600 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig;
        rig.track.syncOn = c.sync;
        rig.recordTake (c.take, sine1k);
        EXPECT_EQ (rig.track.getLoopLength(), c.expected) << c.name;
    }
}

TEST (LoopTrackRecording, RoundingUpRepeatsTheTakeAndFadesItsLast100SamplesIntoTheSeam)
{
    // 120 BPM at 48 kHz: one beat is 24,000 samples. A take rounded up by fewer than 100 samples
    // still fades over its last 100.
    struct Case
    {
        const char* name;
        int take;
        int length;
        float recFadeSeconds;
        int edgeFade;
    };

    const Case cases[] = {
        { "rounded up by 0.4 beats", 38400, 48000, 0.0f, 0 },
        { "rounded up by 10 samples", 47990, 48000, 0.0f, 0 },
        { "a short take repeats many times", 1000, 24000, 0.0f, 0 },
        { "a take of 100 samples has no seam fade", 100, 24000, 0.0f, 0 },
        { "an edge fade longer than the take", 1000, 24000, 0.1f, 4800 },
        { "rounded down, with edge fades", 33600, 24000, 0.01f, 480 },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig;
        rig.track.syncOn = true;
        rig.track.recFadeSeconds = c.recFadeSeconds;
        rig.press();
        rig.run (c.take, sine1k);

        std::vector<float> take;
        for (int k = 0; k < c.take; ++k)
            take.push_back (rig.loopSample (0, k));

        rig.press();
        ASSERT_EQ (rig.track.getLoopLength(), c.length) << c.name;

        // The closing is finished over the blocks after the press.
        rig.run (c.length);

        const auto expected = closedLoop (take, c.length, c.edgeFade);
        for (int k = 0; k < c.length; ++k)
            ASSERT_EQ (rig.loopSample (0, k), expected[(size_t) k]) << c.name << ", sample " << k;
    }
}

TEST (LoopTrackRecording, ClosingIsSpreadOverTheBlocksAfterThePressAndReadsSeeTheFinishedLoop)
{
    constexpr int kBlock = 64;
    constexpr int kTake = 38400;
    constexpr int kLength = 48000;

    LoopTrackRig rig (48000.0, kBlock);
    rig.track.syncOn = true;
    rig.track.recFadeSeconds = 0.01f;
    rig.press();
    rig.run (kTake, sine1k);

    // Beyond the take lies nothing of this loop yet: mark it, so that a read of it shows.
    auto& audio = const_cast<ReferenceCountedBuffer*> (rig.track.getActiveBuffer())->buffer;
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (audio.getWritePointer (channel, kTake), std::numeric_limits<float>::quiet_NaN(), kLength - kTake);

    rig.press();
    ASSERT_EQ (rig.track.getLoopLength(), kLength);
    rig.track.syncOn = false; // a synced track waits for the host to play

    // Reads all over the loop, its edges and both sides of the seam included, right after the
    // press and after each block while the closing is under way.
    std::vector<double> positions;
    for (auto position = -0.5; position < kLength; position += 37.25)
        positions.push_back (position);
    for (const auto position : { 0.0, 0.5, 1.25, 479.5, 38298.75, 38399.5, 38400.0, 38450.5, 47519.5, 47998.5, 47999.75 })
        positions.push_back (position);

    const auto readEverywhere = [&]
    {
        std::vector<float> values;
        for (const auto position : positions)
            values.push_back (rig.track.readCubic (0, position, audio));
        return values;
    };

    std::vector<std::vector<float>> readsWhileClosing { readEverywhere() };
    const auto played = rig.run (kBlock);
    readsWhileClosing.push_back (readEverywhere());

    for (const auto value : played)
        ASSERT_TRUE (std::isfinite (value));
    EXPECT_GT (std::abs (played.back()), 0.0f);

    auto finished = 0;
    for (int k = kTake; k < kLength; ++k)
        finished += std::isnan (rig.loopSample (0, k)) ? 0 : 1;

    EXPECT_GT (finished, 0);
    EXPECT_LE (finished, LoopTrack::kClosingSpeed * kBlock) << "one block's share of the repeat";

    for (int block = 0; block < 4; ++block)
    {
        rig.run (kBlock);
        readsWhileClosing.push_back (readEverywhere());
    }

    rig.run (kLength);
    const auto finishedLoop = readEverywhere();

    for (size_t when = 0; when < readsWhileClosing.size(); ++when)
        for (size_t i = 0; i < positions.size(); ++i)
            ASSERT_EQ (readsWhileClosing[when][i], finishedLoop[i]) << "block " << when << ", position " << positions[i];
}

TEST (LoopTrackRecording, SyncModesCloseByThemselvesAfterTheirBeats)
{
    // 100 BPM at 44.1 kHz: one beat is 26,460 samples.
    struct Case
    {
        int syncMode;
        int expectedLength; // 0: still recording
    };

    for (const auto& c : { Case { 2, 26460 }, Case { 4, 105840 }, Case { 7, 0 }, Case { 1, 0 } })
    {
        LoopTrackRig rig (44100.0);
        rig.track.syncOn = true;
        rig.track.bpm = 100.0;
        rig.context.syncMode = c.syncMode;
        rig.press();
        rig.run (110000, [] (juce::int64 n) { return sineAt (n, 500.0, 44100.0); });

        if (c.expectedLength == 0)
        {
            EXPECT_EQ (rig.track.getState(), LoopTrack::recording) << "mode " << c.syncMode;
        }
        else
        {
            EXPECT_EQ (rig.track.getState(), LoopTrack::playing) << "mode " << c.syncMode;
            EXPECT_EQ (rig.track.getLoopLength(), c.expectedLength) << "mode " << c.syncMode;
        }
    }
}

TEST (LoopTrackRecording, AFullBufferClosesTheLoopInEverySyncMode)
{
    // At 2 kHz the buffer holds 120,000 samples; at 11 BPM sixteen beats would need 174,545.
    for (int syncMode = 1; syncMode <= 7; ++syncMode)
    {
        LoopTrackRig rig (2000.0);
        rig.track.syncOn = true;
        rig.track.bpm = 11.0;
        rig.context.syncMode = syncMode;
        rig.press();
        rig.run (125000, [] (juce::int64 n) { return sineAt (n, 50.0, 2000.0); });

        EXPECT_EQ (rig.track.getState(), LoopTrack::playing) << "mode " << syncMode;
        EXPECT_LE (rig.track.getLoopLength(), rig.track.getCapacity()) << "mode " << syncMode;
        EXPECT_GT (rig.track.getLoopLength(), 0) << "mode " << syncMode;
    }
}

TEST (LoopTrackRecording, ArmedTrackStartsAtTheFirstBlockThatReachesTheThreshold)
{
    LoopTrackRig rig;
    rig.context.recordThreshold = 0.1f;
    rig.press();
    ASSERT_EQ (rig.track.getState(), LoopTrack::armed);

    rig.run (2048, [] (juce::int64 n) { return sineAt (n, 1000.0, 48000.0, 0.05f); });
    EXPECT_EQ (rig.track.getState(), LoopTrack::armed);

    rig.run (512, [] (juce::int64 n) { return sineAt (n, 1000.0, 48000.0, 0.1f); });
    EXPECT_EQ (rig.track.getState(), LoopTrack::recording);
    EXPECT_EQ (rig.track.getRecordedSamples(), 512);
}

TEST (LoopTrackRecording, PressWithoutAnySampleGivesAOneSampleOrOneBeatSilentLoop)
{
    for (const auto sync : { false, true })
    {
        LoopTrackRig rig;
        rig.track.syncOn = sync;
        rig.press();
        rig.press();

        EXPECT_EQ (rig.track.getLoopLength(), sync ? 24000 : 1);
        EXPECT_EQ (rig.track.getState(), LoopTrack::playing);

        const auto played = rig.run (2048);
        for (const auto value : played)
            ASSERT_EQ (value, 0.0f);
    }
}

TEST (LoopTrackRecording, EdgeFadesShapeTheClosedLoop)
{
    struct Case
    {
        int take;
        int fadeLength;
    };

    // 10 ms at 44.1 kHz is 441 samples; a 300-sample loop gets half its length.
    for (const auto& c : { Case { 20000, 441 }, Case { 300, 150 } })
    {
        LoopTrackRig rig (44100.0);
        rig.track.recFadeSeconds = 0.01f;
        rig.press();
        rig.run (c.take, [] (juce::int64) { return 0.0f; });

        // Write a constant loop under the fades: the audio thread owns the buffer here.
        auto& audio = const_cast<ReferenceCountedBuffer*> (rig.track.getActiveBuffer())->buffer;
        for (int channel = 0; channel < 2; ++channel)
            juce::FloatVectorOperations::fill (audio.getWritePointer (channel), 1.0f, c.take);

        rig.press();
        ASSERT_EQ (rig.track.getLoopLength(), c.take);

        // The fades are written over the blocks after the press.
        rig.run (c.take);

        for (const auto k : { 0, 1, c.fadeLength / 2, c.fadeLength - 1 })
        {
            EXPECT_FLOAT_EQ (rig.loopSample (0, k), (float) k / (float) c.fadeLength) << "take " << c.take << ", start " << k;
            EXPECT_FLOAT_EQ (rig.loopSample (1, c.take - 1 - k), (float) k / (float) c.fadeLength) << "take " << c.take << ", end " << k;
        }

        if (c.take > 2 * c.fadeLength)
        {
            EXPECT_EQ (rig.loopSample (0, c.fadeLength), 1.0f);
        }
    }
}

TEST (LoopTrackRecording, NonFiniteInputRecordsSilenceAndLeavesTheFiltersWorking)
{
    LoopTrackRig rig;
    rig.press();
    rig.run (1000, [] (juce::int64 n)
    {
        if (n % 3 == 0)
            return std::numeric_limits<float>::quiet_NaN();
        return n % 3 == 1 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    });
    rig.run (2000, sine1k);
    rig.press();

    for (int k = 0; k < rig.track.getLoopLength(); ++k)
        ASSERT_TRUE (std::isfinite (rig.loopSample (0, k))) << k;

    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ (rig.loopSample (0, k), 0.0f) << k;

    EXPECT_GT (std::abs (rig.loopSample (0, 2500)) + std::abs (rig.loopSample (0, 2512)), 0.1f);
}

TEST (LoopTrackOverdub, OverdubThenUndoThenRedo)
{
    LoopTrackRig rig;
    rig.recordTake (4800, sine1k);
    const auto length = rig.track.getLoopLength();
    std::vector<float> original;
    for (int k = 0; k < length; ++k)
        original.push_back (rig.loopSample (0, k));

    rig.press();
    ASSERT_EQ (rig.track.getState(), LoopTrack::overdubbing);
    rig.run (4800, [] (juce::int64 n) { return sineAt (n, 3000.0, 48000.0, 0.3f); });
    rig.press();
    rig.run (512);

    std::vector<float> overdubbed;
    for (int k = 0; k < length; ++k)
        overdubbed.push_back (rig.loopSample (0, k));
    ASSERT_NE (overdubbed, original);

    rig.track.undoRequested = true;
    rig.run (1);
    EXPECT_EQ (rig.track.getState(), LoopTrack::playing);
    EXPECT_EQ (rig.track.getLoopLength(), length);
    for (int k = 0; k < length; ++k)
        ASSERT_EQ (rig.loopSample (0, k), original[(size_t) k]) << "undo, sample " << k;

    rig.track.undoRequested = true;
    rig.run (1);
    for (int k = 0; k < length; ++k)
        ASSERT_EQ (rig.loopSample (0, k), overdubbed[(size_t) k]) << "redo, sample " << k;
}

TEST (LoopTrackOverdub, WritesAlongThePathTheHeadTravelled)
{
    struct Case
    {
        double speed;
        bool writes;
    };

    for (const auto& c : { Case { 1.0, true }, Case { 2.0, true }, Case { 8.0, true }, Case { 9.0, false } })
    {
        LoopTrackRig rig;
        rig.track.installBuffer (silentLoop (48000));
        rig.run (1);
        rig.track.speed = c.speed;
        rig.track.pitchQuantActive = true; // no glide: the head moves at this speed at once
        rig.press();
        rig.run (4096, [] (juce::int64) { return 0.5f; });

        auto written = 0;
        for (int k = 0; k < 48000; ++k)
            written += rig.loopSample (0, k) != 0.0f ? 1 : 0;

        if (c.writes)
            EXPECT_GT (written, (int) (3000 * c.speed)) << "speed " << c.speed;
        else
            EXPECT_EQ (written, 0) << "speed " << c.speed;
    }
}

TEST (LoopTrackOverdub, StoppingTheOverdubFadesTheWriteOut)
{
    LoopTrackRig rig;
    rig.track.recFadeSeconds = 0.01f;
    rig.track.installBuffer (silentLoop (48000));
    rig.run (1);
    rig.press();
    rig.run (4800, sine1k);
    rig.press();
    const auto stoppedAt = (int) rig.track.getPlayPosition();
    rig.run (4800, sine1k);

    // Written at a falling gain for a short while after the press, then nothing.
    EXPECT_NE (rig.loopSample (0, stoppedAt + 10), 0.0f);
    EXPECT_LT (std::abs (rig.loopSample (0, stoppedAt + 200)), std::abs (rig.loopSample (0, stoppedAt + 10)));
    EXPECT_EQ (rig.loopSample (0, stoppedAt + 2000), 0.0f);
}

// An overdub starts from fresh input filters, as a take does: what came in while the loop only
// played never reaches the loop.
TEST (LoopTrackOverdub, WhatCameInBeforeThePressLeavesNoTrace)
{
    const auto overdubAfter = [] (const std::function<float (juce::int64)>& beforePress)
    {
        LoopTrackRig rig;
        rig.track.installBuffer (silentLoop (48000));
        rig.run (4800, beforePress);
        rig.press();
        rig.run (4800, sine1k);
        rig.press();
        rig.run (512);

        std::vector<float> loop;
        for (int k = 0; k < 48000; ++k)
            loop.push_back (rig.loopSample (0, k));
        return loop;
    };

    const auto afterSilence = overdubAfter ([] (juce::int64) { return 0.0f; });
    const auto afterOffset = overdubAfter ([] (juce::int64) { return 0.8f; });

    ASSERT_GT (*std::max_element (afterSilence.begin(), afterSilence.end()), 0.5f);
    EXPECT_EQ (afterOffset, afterSilence);
}

TEST (LoopTrackOverdub, EmptyLoopOfLengthZeroIsHarmless)
{
    LoopTrackRig rig;
    rig.track.installBuffer (silentLoop (0));
    rig.run (1);
    ASSERT_EQ (rig.track.getState(), LoopTrack::playing);
    ASSERT_EQ (rig.track.getLoopLength(), 0);

    rig.press();
    const auto played = rig.run (2048, sine1k);
    for (const auto value : played)
        ASSERT_EQ (value, 0.0f);
}

TEST (LoopTrackRequests, ClearEmptiesTheTrackAndANewTakeStartsClean)
{
    LoopTrackRig rig;
    rig.recordTake (9600, sine1k);
    rig.track.clearRequested = true;
    const auto afterClear = rig.run (2048);

    EXPECT_EQ (rig.track.getState(), LoopTrack::empty);
    EXPECT_EQ (rig.track.getLoopLength(), 0);
    for (const auto value : afterClear)
        ASSERT_EQ (value, 0.0f);

    rig.recordTake (4800, [] (juce::int64) { return 0.0f; });
    EXPECT_EQ (rig.track.getLoopLength(), 4800);
    for (int k = 0; k < 4800; ++k)
        ASSERT_EQ (rig.loopSample (0, k), 0.0f) << k;
}

TEST (LoopTrackHandOver, OnlyTheLastOfTwoPostedBuffersBecomesActive)
{
    LoopTrackRig rig;
    rig.track.installBuffer (rampLoop (1000));
    rig.track.installBuffer (rampLoop (2000, 1));
    rig.run (1);

    EXPECT_EQ (rig.track.getLoopLength(), 2000);
    EXPECT_EQ (rig.track.getState(), LoopTrack::playing);
    // A mono source fills both channels.
    EXPECT_EQ (rig.loopSample (1, 1500), 0.75f);
    EXPECT_EQ (rig.loopSample (0, 1500), 0.75f);
}

TEST (LoopTrackHandOver, ASourceLongerThanTheCapacityIsCut)
{
    LoopTrackRig rig (100.0);
    rig.track.installBuffer (rampLoop (7000));
    rig.run (1);
    EXPECT_EQ (rig.track.getLoopLength(), 6000);
}

TEST (LoopTrackHandOver, ReplacedBuffersWaitForTheMessageThreadToFreeThem)
{
    LoopTrackRig rig;
    const auto* first = rig.track.getActiveBuffer();
    rig.track.installBuffer (rampLoop (1000));
    rig.run (1);

    std::vector<ReferenceCountedBuffer::Ptr> retired;
    rig.track.collectRetiredBuffers (retired);
    ASSERT_EQ (retired.size(), 1u);
    EXPECT_EQ (retired[0].get(), first);
    EXPECT_EQ (retired[0]->getReferenceCount(), 1);

    retired.clear();
    rig.track.collectRetiredBuffers (retired);
    EXPECT_TRUE (retired.empty());
}

// A prepare that moves the loop into a new buffer (another rate, more capacity) leaves the old one
// on the retired list, as a block does: a reader on another thread may still hold it. So does the
// undo buffer it replaces, which an undo may have made the loop such a reader holds.
TEST (LoopTrackHandOver, ABufferAPrepareReplacesWaitsForTheMessageThreadToFreeIt)
{
    for (const auto newRate : { 96000.0, 22050.0 })
    {
        LoopTrackRig rig;
        rig.track.installBuffer (rampLoop (30000));
        rig.run (1);

        std::vector<ReferenceCountedBuffer::Ptr> retired;
        rig.track.collectRetiredBuffers (retired);
        retired.clear();

        const auto* before = rig.track.getActiveBuffer();
        rig.track.prepare (newRate, 8192, 0);
        ASSERT_NE (rig.track.getActiveBuffer(), before) << newRate;

        rig.track.collectRetiredBuffers (retired);
        ASSERT_EQ (retired.size(), 2u) << newRate << ": the loop's buffer and the undo buffer";
        EXPECT_TRUE (retired[0].get() == before || retired[1].get() == before) << newRate;

        for (const auto& buffer : retired)
            EXPECT_EQ (buffer->getReferenceCount(), 1) << newRate;
    }
}

// A loop made at 48 kHz keeps its duration at any rate the host changes to: the same number of
// samples at the same rate, proportionally more or fewer at another. A buffer posted before the
// host changed its rate holds audio at the old rate too.
TEST (LoopTrackHandOver, PrepareKeepsTheLoopAndABufferStillPending)
{
    struct Case
    {
        const char* name;
        double newRate;
        bool pending;
        int length;
    };

    for (const auto& c : { Case { "same rate", 48000.0, false, 30000 }, Case { "higher rate", 96000.0, false, 60000 },
                           Case { "lower rate", 22050.0, false, 13781 }, Case { "pending, same rate", 48000.0, true, 30000 },
                           Case { "pending, higher rate", 96000.0, true, 60000 } })
    {
        LoopTrackRig rig;
        rig.track.installBuffer (rampLoop (30000));

        if (! c.pending)
            rig.run (1);

        rig.track.prepare (c.newRate, 8192, 0);
        rig.run (1);

        ASSERT_EQ (rig.track.getLoopLength(), c.length) << c.name;
        EXPECT_EQ (rig.track.getState(), LoopTrack::playing) << c.name;
        EXPECT_NEAR (rig.loopSample (0, c.length / 2), 0.5f, 1.0e-4f) << c.name;
        EXPECT_NEAR (rig.loopSample (1, c.length / 4), -0.25f, 1.0e-4f) << c.name;
        EXPECT_GE (rig.track.getActiveBuffer()->getNumSamples(), LoopTrack::capacityFor (c.newRate)) << c.name;
    }
}

// A take of a 1 kHz tone recorded at 44.1 kHz and overdubbed with 3 kHz, the host then moving to
// 48 kHz and back: the loop and its undo copy keep their pitch and their length in seconds, and
// the head keeps its place in the loop.
TEST (LoopTrackHandOver, ARateChangeKeepsPitchLengthAndPlaceOfTheLoopAndItsUndo)
{
    constexpr double kFirstRate = 44100.0;
    LoopTrackRig rig (kFirstRate);
    rig.recordTake (44100, [] (juce::int64 n) { return sineAt (n, 1000.0, kFirstRate); });

    std::vector<float> take;
    for (int k = 0; k < 44100; ++k)
        take.push_back (rig.loopSample (0, k));

    rig.press();
    rig.run (22050, [] (juce::int64 n) { return sineAt (n, 3000.0, kFirstRate, 0.3f); });
    rig.press();
    rig.run (11025 + 1000);

    // One second of what the track plays, after its fade-in.
    const auto playedSecond = [&rig] (double rate)
    {
        const auto played = rig.run ((int) rate + 4800);
        return std::vector<float> (played.begin() + 4800, played.end());
    };

    for (const auto rate : { 48000.0, 44100.0 })
    {
        const auto placeBefore = rig.track.getPlayPosition() / rig.track.getLoopLength();
        rig.track.prepare (rate, 8192, 0);

        EXPECT_EQ (rig.track.getLoopLength(), (int) rate) << rate << " Hz: one second";
        EXPECT_NEAR (rig.track.getPlayPosition() / rig.track.getLoopLength(), placeBefore, 1.0e-4) << rate << " Hz";

        const auto overdubbed = playedSecond (rate);
        EXPECT_NEAR (amplitudeAt (overdubbed, 1000.0, rate), 0.49f, 0.01f) << rate << " Hz";
        EXPECT_NEAR (amplitudeAt (overdubbed, 3000.0, rate), 0.15f, 0.02f) << rate << " Hz: overdub on half the loop";

        rig.track.undoRequested = true;
        const auto undone = playedSecond (rate);
        EXPECT_EQ (rig.track.getLoopLength(), (int) rate) << rate << " Hz: the undo copy, one second";
        EXPECT_NEAR (amplitudeAt (undone, 1000.0, rate), 0.5f, 0.01f) << rate << " Hz";
        EXPECT_LT (amplitudeAt (undone, 3000.0, rate), 0.002f) << rate << " Hz";

        rig.track.undoRequested = true;
        rig.run (1);
    }

    // Back at the first rate, to within what two cubic resamplings make of the tone.
    rig.track.undoRequested = true;
    rig.run (1);
    for (int k = 0; k < 44100; ++k)
        ASSERT_NEAR (rig.loopSample (0, k), take[(size_t) k], 2.0e-3f) << "sample " << k;
}

// A take that is still being recorded when the rate changes goes on at the new rate as one take
// of one pitch.
TEST (LoopTrackHandOver, ARateChangeDuringATakeKeepsWhatWasRecorded)
{
    LoopTrackRig rig (44100.0);
    rig.press();
    rig.run (22050, [] (juce::int64 n) { return sineAt (n, 1000.0, 44100.0); });

    rig.track.prepare (48000.0, 8192, 0);
    EXPECT_EQ (rig.track.getRecordedSamples(), 24000);

    rig.run (24000, [] (juce::int64 n) { return sineAt (n, 1000.0, 48000.0); });
    rig.press();
    ASSERT_EQ (rig.track.getLoopLength(), 48000);

    std::vector<float> loop;
    for (int k = 0; k < 48000; ++k)
        loop.push_back (rig.loopSample (0, k));

    EXPECT_NEAR (amplitudeAt ({ loop.begin() + 2400, loop.begin() + 21600 }, 1000.0, 48000.0), 0.5f, 0.01f) << "recorded at 44.1 kHz";
    EXPECT_NEAR (amplitudeAt ({ loop.begin() + 26400, loop.begin() + 45600 }, 1000.0, 48000.0), 0.5f, 0.01f) << "recorded at 48 kHz";
}

TEST (LoopTrackHandOver, OverviewAndWaveformFollowTheLoop)
{
    LoopTrackRig rig;
    rig.track.installBuffer (rampLoop (4000));
    rig.run (1);

    std::vector<float> overview;
    rig.track.getOverview (overview);
    ASSERT_EQ (overview.size(), 400u);
    EXPECT_EQ (overview[200], 0.5f);

    // The points are the loop at the moment of the call, without waiting for a block.
    const auto points = rig.track.getWaveformPoints (100);
    ASSERT_EQ (points.size(), 100u);
    EXPECT_EQ (points[50], 0.5f);

    rig.track.installBuffer (rampLoop (8000));
    EXPECT_EQ (rig.track.getWaveformPoints (100)[25], 0.25f) << "a loop posted but not yet taken";
    EXPECT_TRUE (rig.track.getWaveformPoints (0).empty());
}

TEST (LoopTrackRealTime, ProcessingNeverTouchesTheHeap)
{
    LoopTrackRig rig;
    rig.track.recFadeSeconds = 0.01f;
    rig.run (512);

    std::size_t heapCalls = 0;
    const auto countedRun = [&] (int samples, const std::function<float (juce::int64)>& source)
    {
        for (int done = 0; done < samples; done += rig.block)
        {
            heapCalls += heapCallsDuring ([&] { rig.runBlock (rig.block, source); });
        }
    };

    // Record, close, overdub, undo, clear: every path of the state machine.
    rig.press();
    countedRun (24000, sine1k);
    rig.press();
    countedRun (4096, sine1k);
    rig.press();
    countedRun (4096, sine1k);
    rig.track.undoRequested = true;
    rig.track.requestedPlayhead = 1000.0;
    countedRun (4096, sine1k);
    rig.track.clearRequested = true;
    countedRun (1024, sine1k);

    EXPECT_EQ (heapCalls, 0u);
}

TEST (LoopTrackOverdub, PingPongWritesWhereTheHeadGoesOnItsWayBack)
{
    LoopTrackRig rig;
    rig.track.installBuffer (silentLoop (48000));
    rig.run (1);
    rig.track.pitchQuantActive = true;
    rig.track.playMode = LoopTrack::pingPong;
    rig.track.requestedPlayhead = 47000.0;
    rig.run (512);

    rig.press();
    rig.run (2000, sine1k);
    rig.press();

    // Up to the window's last sample and back: nothing may land at the loop's start.
    for (int k = 0; k < 40000; ++k)
        ASSERT_EQ (rig.loopSample (0, k), 0.0f) << k;

    EXPECT_NE (rig.loopSample (0, 46600), 0.0f) << "written on the way back";
}

// A track that has just been cleared, handed an output that is all zeros or one left dirty, leaves
// it silent, says it put no sound there, keeps its meter at 0, and records from the block after a
// press. The block size changes on the way.
TEST (LoopTrack, AnEmptyTrackLeavesItsOutputSilentAndRecordsAfterAPress)
{
    struct Case
    {
        const char* name;
        bool handsOverSilence;
    };

    for (const auto& c : { Case { "output handed over silent", true }, Case { "output left dirty", false } })
    {
        LoopTrackRig rig;
        rig.track.installBuffer (sineLoop());

        for (int block = 0; block < 4; ++block)
            EXPECT_TRUE (rig.track.process (rig.input, rig.output, 512, rig.context)) << c.name << ": a playing loop sounds";

        ASSERT_GT (rig.track.outputLevel.load(), 0.1f) << c.name;
        rig.track.clearRequested = true;
        rig.context.outputSilent = c.handsOverSilence;

        for (const auto blockSize : { 512, 512, 64, 64, 512 })
        {
            for (int channel = 0; channel < 2; ++channel)
                juce::FloatVectorOperations::fill (rig.output.getWritePointer (channel), c.handsOverSilence ? 0.0f : 1.0f, 512);

            EXPECT_FALSE (rig.track.process (rig.input, rig.output, blockSize, rig.context)) << c.name;
            EXPECT_EQ (rig.track.getState(), LoopTrack::empty) << c.name;
            EXPECT_EQ (rig.track.outputLevel.load(), 0.0f) << c.name;

            for (int channel = 0; channel < 2; ++channel)
                EXPECT_EQ (rig.output.getMagnitude (channel, 0, blockSize), 0.0f) << c.name << ", channel " << channel;
        }

        rig.press();
        rig.input.clear();
        rig.input.setSample (0, 0, 0.25f);
        rig.track.process (rig.input, rig.output, 512, rig.context);

        EXPECT_EQ (rig.track.getState(), LoopTrack::recording) << c.name;
        EXPECT_EQ (rig.track.getRecordedSamples(), 512) << c.name;
    }
}

// The meter of a block that follows silence reads the loudest sample the block put out, in either
// channel and wherever it falls in the block, a negative one included.
TEST (LoopTrack, TheMeterReadsTheLoudestSampleOfTheBlock)
{
    struct Case
    {
        int blockSize, spikeAt, spikeChannel;
    };

    // Past the fade in of the first blocks.
    constexpr int kSilentBlocks = 200;

    for (const auto& c : { Case { 32, 5, 1 }, Case { 32, 31, 0 }, Case { 37, 36, 1 }, Case { 37, 33, 0 }, Case { 3, 2, 1 } })
    {
        juce::AudioBuffer<float> loop (2, 48000);
        loop.clear();
        loop.setSample (c.spikeChannel, kSilentBlocks * c.blockSize + c.spikeAt, -0.9f);

        LoopTrackRig rig (48000.0, c.blockSize);
        rig.track.installBuffer (loop);
        rig.run (kSilentBlocks * c.blockSize);
        ASSERT_EQ (rig.track.outputLevel.load(), 0.0f) << "block of " << c.blockSize;
        rig.runBlock (c.blockSize);

        const auto loudest = std::max (rig.output.getMagnitude (0, 0, c.blockSize), rig.output.getMagnitude (1, 0, c.blockSize));
        ASSERT_GT (loudest, 0.5f) << "block of " << c.blockSize << ", the spike is heard";
        EXPECT_EQ (rig.track.outputLevel.load(), loudest) << "block of " << c.blockSize << ", spike at " << c.spikeAt;
    }
}

// A synced loop whose host stops renders nothing more, and its meter falls by each block's share
// of 150 ms, whatever the size of the block.
TEST (LoopTrack, TheMeterOfALoopStoppedByTheHostFallsByEachBlocksShare)
{
    LoopTrackRig rig;
    rig.track.installBuffer (sineLoop());
    rig.track.syncOn = true;
    rig.context.hostPlaying = true;
    rig.run (2048);

    ASSERT_GT (rig.track.outputLevel.load(), 0.1f);
    rig.context.hostPlaying = false;

    for (const auto blockSize : { 512, 512, 64, 64, 512 })
    {
        const auto levelBefore = rig.track.outputLevel.load();
        const auto fall = std::pow (std::exp (-1.0 / (0.15 * 48000.0)), (double) blockSize);
        rig.runBlock (blockSize);

        EXPECT_NEAR (rig.track.outputLevel.load(), levelBefore * fall, 1.0e-4 * levelBefore) << "block of " << blockSize;
    }
}
