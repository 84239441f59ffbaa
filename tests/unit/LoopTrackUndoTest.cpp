#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

float overdubTone (juce::int64 n) { return sineAt (n, 3000.0, kRate, 0.3f); }

// Noise, different on the two channels: each sample of the loop tells where it came from.
juce::AudioBuffer<float> noiseLoop (int length)
{
    juce::AudioBuffer<float> loop (2, length);
    juce::Random random (42);

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < length; ++k)
            loop.setSample (channel, k, random.nextFloat() - 0.5f);

    return loop;
}

using StereoLoop = std::array<std::vector<float>, 2>;

StereoLoop loopOf (const LoopTrackRig& rig)
{
    StereoLoop loop;

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < rig.track.getLoopLength(); ++k)
            loop[(size_t) channel].push_back (rig.loopSample (channel, k));

    return loop;
}

// Blocks of blockSize samples after which the undo copy of a loop of `length` samples has ended
// for certain.
int blocksToKeep (int length, int blockSize = kBlock)
{
    return length / (LoopTrack::kUndoCopySpeed * blockSize) + 2;
}

// Asks for an undo and runs blocks until the loops have changed places, so that the loop can be
// looked at in the very block that first plays it. False when no block did the undo in time.
bool undoAndWait (LoopTrackRig& rig)
{
    const auto* before = rig.track.getActiveBuffer();
    rig.track.undoRequested = true;

    for (int b = 0; b < blocksToKeep (rig.track.getCapacity(), rig.block); ++b)
    {
        rig.run (rig.block);

        if (rig.track.getActiveBuffer() != before)
            return true;
    }

    return false;
}

// The buffer that holds the undo copy: the one that an undo swaps in. A second undo swaps it
// back out, so the track is left as it was.
ReferenceCountedBuffer& undoBufferOf (LoopTrackRig& rig)
{
    rig.track.undoRequested = true;
    rig.run (1);
    auto* undo = const_cast<ReferenceCountedBuffer*> (rig.track.getActiveBuffer());
    rig.track.undoRequested = true;
    rig.run (1);
    return *undo;
}
} // namespace

TEST (LoopTrackUndo, UndoAndRedoRestoreTheLoopSampleForSample)
{
    struct Case
    {
        const char* name;
        int length;
        double startAt;
        int overdubSamples;
        double speed = 1.0;
        bool reversed = false;
        int playMode = LoopTrack::normal;
        float stretch = 1.0f;
    };

    // Ten-second loops take 15 blocks to keep: the overdub writes far ahead of the sweep, and the
    // undo is asked for before the copy has ended.
    const Case cases[] = {
        { "partial pass", 480000, 240000.0, 3000 },
        { "full pass", 48000, 1000.0, 60000 },
        { "across the seam", 480000, 478000.0, 6000 },
        { "reversed across the seam", 480000, 2000.0, 6000, 1.0, true },
        { "PingPong turning at the end", 480000, 478500.0, 4000, 1.0, false, LoopTrack::pingPong },
        { "three writes per sample", 480000, 100000.0, 3000, 3.0 },
        { "stretched", 480000, 300000.0, 4000, 1.0, false, LoopTrack::normal, 1.5f },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        rig.track.installBuffer (noiseLoop (c.length));
        rig.run (kBlock);
        rig.track.speed = c.speed;
        rig.track.pitchQuantActive = true;
        rig.track.reversed = c.reversed;
        rig.track.playMode = c.playMode;
        rig.track.stretch = c.stretch;
        rig.track.requestedPlayhead = c.startAt;
        rig.run (kBlock);

        const auto original = loopOf (rig);
        rig.press();
        rig.run (c.overdubSamples, overdubTone);
        rig.press();
        rig.run (kBlock);

        const auto overdubbed = loopOf (rig);
        ASSERT_NE (overdubbed, original) << c.name;

        ASSERT_TRUE (undoAndWait (rig)) << c.name;
        EXPECT_EQ (rig.track.getState(), LoopTrack::playing) << c.name;
        EXPECT_TRUE (loopOf (rig) == original) << c.name << ": undo";

        ASSERT_TRUE (undoAndWait (rig)) << c.name;
        EXPECT_TRUE (loopOf (rig) == overdubbed) << c.name << ": redo";
    }
}

TEST (LoopTrackUndo, ThePressBlockKeepsOnlyItsShareOfAMinuteAndAnUndoHurriesTheRest)
{
    LoopTrackRig rig (kRate, kBlock);
    const auto length = rig.track.getCapacity();
    rig.track.installBuffer (noiseLoop (length));
    rig.run (kBlock);
    const auto original = loopOf (rig);

    // Mark the undo buffer, so that whatever the undo copy writes into it shows.
    auto& undo = undoBufferOf (rig).buffer;
    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::fill (undo.getWritePointer (channel), std::numeric_limits<float>::quiet_NaN(), length);

    const auto kept = [&undo, length]
    {
        auto count = 0;
        for (int k = 0; k < length; ++k)
            count += std::isnan (undo.getSample (0, k)) ? 0 : 1;
        return count;
    };

    rig.press();
    rig.run (kBlock, overdubTone);

    // The sweep's share of one block, and the chunks that the overdub was about to write into.
    EXPECT_GT (kept(), 0);
    EXPECT_LE (kept(), LoopTrack::kUndoCopySpeed * kBlock + 2 * UndoCapture::kChunkSamples);

    // An undo asked for straight away hurries the copy along: it comes within a quarter second.
    rig.press();
    const auto* overdubbed = rig.track.getActiveBuffer();
    rig.track.undoRequested = true;
    auto blocks = 0;

    while (rig.track.getActiveBuffer() == overdubbed && blocks < blocksToKeep (length))
    {
        rig.run (kBlock);
        ++blocks;
    }

    EXPECT_LE (blocks, length / (LoopTrack::kUndoCopySpeedWhileAsked * kBlock) + 2);
    EXPECT_TRUE (loopOf (rig) == original);
}

TEST (LoopTrackUndo, AnOverdubPressedRightAfterTheCloseKeepsTheClosedLoop)
{
    // 64-sample blocks: closing the 1.6-beat take to two beats takes three of them, and the fade
    // at the loop's start comes last.
    constexpr int kSmallBlock = 64;
    const auto take = [] (juce::int64 n) { return sineAt (n, 440.0, kRate); };

    LoopTrackRig reference (kRate, kSmallBlock), rig (kRate, kSmallBlock);

    for (auto* r : { &reference, &rig })
    {
        r->track.syncOn = true;
        r->track.recFadeSeconds = 0.01f;
        r->press();
        r->run (38400, take);
        r->press();
        r->track.syncOn = false; // a synced track waits for the host to play
    }

    rig.press();
    rig.run (4800, overdubTone);
    rig.press();
    rig.run (4800); // the write fades out over REC_FADE
    reference.run (9600);
    ASSERT_NE (loopOf (rig), loopOf (reference));

    ASSERT_TRUE (undoAndWait (rig));
    EXPECT_TRUE (loopOf (rig) == loopOf (reference));
}

// The block that redoes a take starts on an empty track and brings the loop back on its way: it
// plays, and leaves its head, in the window of the loop it brought back.
TEST (LoopTrackUndo, TheBlockOfARedoPlaysTheWindowOfTheLoopItBringsBack)
{
    constexpr int kTake = 48000;
    LoopTrackRig rig (kRate, kBlock);
    rig.track.window.startFraction = 0.5f;
    rig.recordTake (kTake, overdubTone);
    rig.run (4 * kBlock);

    ASSERT_TRUE (undoAndWait (rig));
    ASSERT_EQ (rig.track.getState(), LoopTrack::empty);

    ASSERT_TRUE (undoAndWait (rig));
    ASSERT_EQ (rig.track.getLoopLength(), kTake);
    EXPECT_GE (rig.track.getPlayPosition(), 0.5 * kTake);
    EXPECT_LT (rig.track.getPlayPosition(), (double) kTake);
}
