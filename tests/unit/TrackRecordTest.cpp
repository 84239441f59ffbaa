#include "tests/support/PageFaultCounter.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace
{
constexpr double kRate = 1000.0; // small buffers: a capacity of 60,000 samples
constexpr int kBlock = 64;

juce::AudioBuffer<float> stereoLoop (int length)
{
    juce::AudioBuffer<float> audio (2, length);

    for (int k = 0; k < length; ++k)
    {
        audio.setSample (0, k, std::sin (0.01f * (float) k));
        audio.setSample (1, k, 0.5f * std::cos (0.037f * (float) k));
    }

    return audio;
}

std::vector<float> valuesFrom (float first, float step, int count)
{
    std::vector<float> values;

    for (int i = 0; i < count; ++i)
        values.push_back (first + step * (float) i);

    return values;
}

// A record written by hand, field by field, as a foreign or damaged writer would write it.
class RecordBytes
{
public:
    RecordBytes& int32 (int value) { stream.writeInt (value); return *this; }
    RecordBytes& float32 (float value) { stream.writeFloat (value); return *this; }

    RecordBytes& header (int numSamples, int state, double playPosition, bool hasAudio = true)
    {
        stream.writeInt (numSamples);
        stream.writeInt (state);
        stream.writeDouble (playPosition);
        stream.writeBool (hasAudio);
        return *this;
    }

    RecordBytes& samples (const std::vector<float>& values)
    {
        for (const auto value : values)
            stream.writeFloat (value);

        return *this;
    }

    RecordBytes& ints (const std::vector<int>& values)
    {
        stream.writeInt ((int) values.size());

        for (const auto value : values)
            stream.writeInt (value);

        return *this;
    }

    RecordBytes& floats (const std::vector<float>& values)
    {
        stream.writeInt ((int) values.size());
        return samples (values);
    }

    // sliceDiv, the pattern and five rows of `count` entries, decay, shift and no markers.
    RecordBytes& sliceFields (int sliceDiv, int count)
    {
        int32 (sliceDiv);
        std::vector<int> pattern;

        for (int step = 0; step < count; ++step)
            pattern.push_back (count - 1 - step);

        ints (pattern);

        for (int row = 0; row < TrackRecord::kNumStepRows; ++row)
            floats (valuesFrom (0.1f * (float) (row + 1), 0.01f, count));

        return float32 (0.5f).float32 (0.1f).ints ({});
    }

    juce::MemoryBlock block() const { return stream.getMemoryBlock(); }

    juce::MemoryBlock cutTo (size_t size) const { return { stream.getData(), std::min (size, stream.getDataSize()) }; }

    juce::MemoryOutputStream stream;
};

bool readInto (LoopTrack& track, const juce::MemoryBlock& bytes, int version = 7)
{
    juce::MemoryInputStream stream (bytes, false);
    return track.readFromStream (stream, version);
}

juce::MemoryBlock recordOf (const LoopTrack& track, bool includeAudio = true)
{
    juce::MemoryOutputStream stream;
    track.writeToStream (stream, includeAudio);
    return stream.getMemoryBlock();
}

SliceData sliceDataOf (const LoopTrack& track)
{
    SliceData data;
    track.getSliceData (data);
    return data;
}

void expectSameSliceData (const SliceData& a, const SliceData& b, const char* name)
{
    EXPECT_EQ (a.sliceDiv, b.sliceDiv) << name;
    EXPECT_EQ (a.slicePattern, b.slicePattern) << name;
    EXPECT_EQ (a.transients, b.transients) << name;
    EXPECT_EQ (a.stutter, b.stutter) << name;
    EXPECT_EQ (a.decay, b.decay) << name;
    EXPECT_EQ (a.pan, b.pan) << name;
    EXPECT_EQ (a.width, b.width) << name;
    EXPECT_EQ (a.reverse, b.reverse) << name;
}

SliceData manualSlices()
{
    SliceData slices;
    slices.sliceDiv = TrackSliceData::kManualDivision;
    slices.slicePattern = { 3, -1, 0, 2, 1 };
    slices.transients = { 0.0f, 0.2f, 0.45f, 0.7f, 0.9f };
    slices.stutter = { 0.1f, 0.0f, 0.3f, 0.0f, 0.5f };
    slices.decay = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f };
    slices.pan = { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f };
    slices.width = { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f };
    slices.reverse = { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f };
    return slices;
}

// A take and an overdub on it, so that an undo has something to go back to.
void recordTakeAndOverdub (LoopTrackRig& rig)
{
    rig.recordTake (500, [] (juce::int64 n) { return sineAt (n, 50.0, kRate); });
    rig.run (kBlock);
    rig.press();
    rig.run (kBlock);
    rig.press();
    rig.run (kBlock);
}

} // namespace

TEST (TrackRecord, RoundTripKeepsTheLoopItsPlaceAndTheSliceData)
{
    LoopTrackRig source (kRate, kBlock);
    const auto loop = stereoLoop (3000);
    source.track.installBuffer (loop);
    source.run (kBlock);
    source.track.setSliceData (manualSlices());
    source.track.sliceDecay = 0.4f;
    source.track.sliceShift = -0.2f;

    LoopTrackRig restored (kRate, kBlock);
    ASSERT_TRUE (readInto (restored.track, recordOf (source.track)));
    source.run (kBlock);
    restored.run (kBlock);

    EXPECT_EQ (restored.track.getLoopLength(), 3000);
    EXPECT_EQ (restored.track.getState(), LoopTrack::playing);
    EXPECT_EQ (restored.track.getPlayPosition(), source.track.getPlayPosition()) << "the loop goes on from where it was";

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < 3000; ++k)
            ASSERT_EQ (restored.loopSample (channel, k), loop.getSample (channel, k)) << channel << ", " << k;

    expectSameSliceData (sliceDataOf (restored.track), manualSlices(), "slices");
    EXPECT_EQ (restored.track.sliceDecay, 0.4f);
    EXPECT_EQ (restored.track.sliceShift, -0.2f);
}

// A track that holds no loop comes back empty, ready to record, whatever it was doing.
TEST (TrackRecord, StoredStatesComeBackAsPlayingOrEmpty)
{
    struct Case
    {
        const char* name;
        int numSamples;
        int storedState;
        int expectedState;
    };

    for (const auto& c : { Case { "empty", 0, 0, LoopTrack::empty }, Case { "armed", 100, 1, LoopTrack::playing },
                           Case { "armed without a loop", 0, 1, LoopTrack::empty },
                           Case { "recording its first take", 0, 2, LoopTrack::empty },
                           Case { "playing without a loop", 0, 3, LoopTrack::empty },
                           Case { "overdubbing without a loop", 0, 4, LoopTrack::empty },
                           Case { "playing", 100, 3, LoopTrack::playing }, Case { "overdubbing", 100, 4, LoopTrack::playing } })
    {
        LoopTrackRig rig (kRate, kBlock);
        RecordBytes bytes;
        bytes.header (c.numSamples, c.storedState, 0.0).samples (std::vector<float> ((size_t) (2 * c.numSamples), 0.25f));

        ASSERT_TRUE (readInto (rig.track, bytes.block())) << c.name;
        rig.run (kBlock);
        EXPECT_EQ (rig.track.getState(), c.expectedState) << c.name;
        EXPECT_EQ (rig.track.getLoopLength(), c.numSamples) << c.name;
    }
}

TEST (TrackRecord, ARecordEndingAfterItsLeftChannelPlaysItOnBothSidesAndKeepsTheSliceData)
{
    LoopTrackRig rig (kRate, kBlock);
    rig.track.setSliceData (manualSlices());
    const auto left = valuesFrom (-0.5f, 0.001f, 800);

    RecordBytes bytes;
    bytes.header (800, 3, 10.0).samples (left);
    ASSERT_TRUE (readInto (rig.track, bytes.block()));
    rig.run (kBlock);

    ASSERT_EQ (rig.track.getLoopLength(), 800);
    for (int k = 0; k < 800; ++k)
    {
        ASSERT_EQ (rig.loopSample (0, k), left[(size_t) k]) << k;
        ASSERT_EQ (rig.loopSample (1, k), left[(size_t) k]) << k;
    }

    expectSameSliceData (sliceDataOf (rig.track), manualSlices(), "slices kept");
}

TEST (TrackRecord, ManualSlicesWithFiveMarkersRestoreFiveStepsAndTheIdentityAfterThem)
{
    LoopTrackRig rig (kRate, kBlock);
    std::vector<int> reversedPattern;
    for (int step = 0; step < 64; ++step)
        reversedPattern.push_back (63 - step);
    rig.track.setSliceData ({ 0, reversedPattern, {}, {}, {}, {}, {}, {} });

    RecordBytes bytes;
    bytes.header (0, 0, 0.0).int32 (TrackSliceData::kManualDivision).ints ({ 9, 8, 7, 6, 5 });
    for (int row = 0; row < TrackRecord::kNumStepRows; ++row)
        bytes.floats (valuesFrom (0.1f, 0.1f, 5));
    bytes.float32 (1.0f).float32 (0.0f).floats ({ 0.0f, 0.1f, 0.2f, 0.3f, 0.4f });

    ASSERT_TRUE (readInto (rig.track, bytes.block()));

    for (int step = 0; step < 64; ++step)
        EXPECT_EQ (rig.track.slicePattern[(size_t) step], step < 5 ? 9 - step : step) << step;
    EXPECT_EQ (rig.track.transientCount, 5);
}

// A count above 64 is skipped whole, so that what follows it still reads as what it is.
TEST (TrackRecord, ListsLongerThanAPatternAreSkippedAndTheRestStaysInStep)
{
    LoopTrackRig rig (kRate, kBlock);
    rig.track.setSliceData (manualSlices());

    std::vector<int> longPattern (70, 1);
    RecordBytes bytes;
    bytes.header (0, 0, 0.0).int32 (TrackSliceData::kManualDivision).ints (longPattern)
        .floats ({ -0.1f, -0.2f, -0.3f })         // stutter: three steps
        .floats (valuesFrom (0.0f, 0.0f, 100))   // decay: skipped
        .floats ({ 0.25f, 0.75f })               // pan: two steps
        .floats ({})                             // width: nothing
        .int32 (-5)                              // reverse: nothing
        .float32 (0.3f).float32 (0.2f)
        .floats (valuesFrom (0.0f, 0.01f, 65));  // markers: skipped

    ASSERT_TRUE (readInto (rig.track, bytes.block()));

    const auto before = manualSlices();
    for (size_t step = 0; step < 5; ++step)
    {
        EXPECT_EQ (rig.track.slicePattern[step], before.slicePattern[step]) << step;
        EXPECT_EQ (rig.track.stutter[step], step < 3 ? -0.1f * (float) (step + 1) : before.stutter[step]) << step;
        EXPECT_EQ (rig.track.decay[step], before.decay[step]) << step;
        EXPECT_EQ (rig.track.pan[step], step == 0 ? 0.25f : step == 1 ? 0.75f : before.pan[step]) << step;
        EXPECT_EQ (rig.track.width[step], before.width[step]) << step;
        EXPECT_EQ (rig.track.reverse[step], before.reverse[step]) << step;
    }

    EXPECT_EQ (rig.track.sliceDecay, 0.3f);
    EXPECT_EQ (rig.track.sliceShift, 0.2f);
    EXPECT_EQ (rig.track.getTransients(), before.transients);
}

TEST (TrackRecord, VersionFiveRecordsHaveNoAudioFlag)
{
    LoopTrackRig rig (kRate, kBlock);
    RecordBytes bytes;
    bytes.int32 (3).int32 (3);
    bytes.stream.writeDouble (1.0);
    bytes.samples ({ 0.1f, 0.2f, 0.3f, -0.1f, -0.2f, -0.3f });

    ASSERT_TRUE (readInto (rig.track, bytes.block(), 5));
    rig.run (kBlock);
    EXPECT_EQ (rig.track.getLoopLength(), 3);
    EXPECT_EQ (rig.loopSample (0, 2), 0.3f);
    EXPECT_EQ (rig.loopSample (1, 2), -0.3f);
}

TEST (TrackRecord, ARecordWithoutAudioGivesASilentLoopNoLongerThanTheBuffer)
{
    for (const auto length : { 500, 10'000'000 })
    {
        LoopTrackRig rig (kRate, kBlock);
        rig.track.installBuffer (stereoLoop (1000));
        rig.run (kBlock);

        RecordBytes bytes;
        bytes.header (length, 3, 0.0, false);
        ASSERT_TRUE (readInto (rig.track, bytes.block())) << length;
        rig.run (kBlock);

        const auto expected = std::min (length, LoopTrack::capacityFor (kRate));
        EXPECT_EQ (rig.track.getLoopLength(), expected) << length;
        EXPECT_EQ (rig.track.getActiveBuffer()->getNumSamples(), LoopTrack::capacityFor (kRate)) << length;
        EXPECT_EQ (rig.track.getActiveBuffer()->buffer.getMagnitude (0, expected), 0.0f) << length;
    }
}

TEST (TrackRecord, NonFiniteSamplesAndPositionsOutsideTheLoopAreRepaired)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    for (const auto position : { std::nan (""), -5.0, 50.0, 1.0e300, 20.5 })
    {
        LoopTrackRig rig (kRate, kBlock);
        std::vector<float> left (50, 0.5f), right (50, 0.5f);
        left[3] = nan;
        right[10] = infinity;
        right[11] = -infinity;
        RecordBytes bytes;
        bytes.header (50, 3, position).samples (left).samples (right);

        ASSERT_TRUE (readInto (rig.track, bytes.block())) << position;
        rig.run (1);
        EXPECT_EQ (rig.track.getPlayPosition(), (position == 20.5 ? 20.5 : 0.0) + 1.0) << position;
        EXPECT_EQ (rig.loopSample (0, 3), 0.0f);
        EXPECT_EQ (rig.loopSample (1, 10), 0.0f);
        EXPECT_EQ (rig.loopSample (1, 11), 0.0f);
        EXPECT_EQ (rig.loopSample (1, 12), 0.5f);
    }
}

TEST (TrackRecord, MalformedRecordsChangeNothing)
{
    struct Case
    {
        const char* name;
        std::function<juce::MemoryBlock()> bytes;
    };

    const auto withSliceFieldsCutTo = [] (size_t cut)
    {
        RecordBytes bytes;
        bytes.header (0, 0, 0.0).sliceFields (3, 8);
        return bytes.cutTo (cut);
    };

    const Case cases[] = {
        { "a negative sample count", [] { RecordBytes b; b.header (-1, 3, 0.0); return b.block(); } },
        { "audio shorter than its count", [] { RecordBytes b; b.header (1000, 3, 0.0).samples (valuesFrom (0.0f, 0.0f, 10)); return b.block(); } },
        { "a sample count of two billion", [] { RecordBytes b; b.header (std::numeric_limits<int>::max(), 3, 0.0).samples ({ 0.1f }); return b.block(); } },
        { "a right channel cut short", [] { RecordBytes b; b.header (100, 3, 0.0).samples (valuesFrom (0.0f, 0.0f, 150)); return b.block(); } },
        { "a header cut short", [] { RecordBytes b; b.header (0, 3, 0.0); return b.cutTo (10); } },
        { "a slice division cut short", [&] { return withSliceFieldsCutTo (17 + 2); } },
        { "a pattern count without its steps", [] { RecordBytes b; b.header (0, 0, 0.0).int32 (3).int32 (10).int32 (1).int32 (2); return b.block(); } },
        { "a row count beyond the bytes", [] { RecordBytes b; b.header (0, 0, 0.0).int32 (0).ints ({ 0 }).int32 (1'000'000'000); return b.block(); } },
        { "a marker count of two billion", [] { RecordBytes b; b.header (0, 0, 0.0).int32 (0).ints ({ 0 });
                                                for (int row = 0; row < 5; ++row) b.floats ({ 0.5f });
                                                b.float32 (1.0f).float32 (0.0f).int32 (std::numeric_limits<int>::max()); return b.block(); } },
        { "a decay cut short", [&] { return withSliceFieldsCutTo (17 + 4 + 4 + 8 * 4 + 5 * (4 + 8 * 4) + 2); } },
    };

    for (const auto& c : cases)
    {
        LoopTrackRig rig (kRate, kBlock);
        const auto loop = stereoLoop (700);
        rig.track.installBuffer (loop);
        rig.run (kBlock);
        rig.track.setSliceData (manualSlices());

        EXPECT_FALSE (readInto (rig.track, c.bytes())) << c.name;
        rig.run (kBlock);

        EXPECT_EQ (rig.track.getLoopLength(), 700) << c.name;
        EXPECT_EQ (rig.loopSample (1, 123), loop.getSample (1, 123)) << c.name;
        expectSameSliceData (sliceDataOf (rig.track), manualSlices(), c.name);
    }
}

TEST (TrackRecord, ABufferPostedOverAnUntakenOneIsFreedOnlyThroughTheSupersededList)
{
    LoopTrackRig rig (kRate, kBlock);
    RecordBytes first, second;
    first.header (10, 3, 0.0).samples (valuesFrom (0.1f, 0.0f, 20));
    second.header (20, 3, 0.0).samples (valuesFrom (0.2f, 0.0f, 40));

    ASSERT_TRUE (readInto (rig.track, first.block()));
    std::vector<ReferenceCountedBuffer::Ptr> retired;
    rig.track.collectSupersededBuffers (retired);
    ASSERT_TRUE (retired.empty());

    ASSERT_TRUE (readInto (rig.track, second.block()));
    rig.track.collectSupersededBuffers (retired);
    ASSERT_EQ (retired.size(), 1u) << "a reader on another thread may still be writing the superseded buffer";
    EXPECT_EQ (retired[0]->getReferenceCount(), 1);
    EXPECT_EQ (retired[0]->buffer.getSample (0, 5), 0.1f);

    rig.run (kBlock);
    EXPECT_EQ (rig.track.getLoopLength(), 20);
}

// A record without audio gets no buffer of its own: the track empties the loop it held into the
// buffer it has, reads as empty at once, and an undo cannot bring the earlier project's loop back.
// A track saved in its first take comes back empty too, ready to record, and so does a record that
// says the track is empty, whatever length and audio a foreign writer left in it.
TEST (TrackRecord, ARecordWithoutAudioEmptiesTheLoopInTheTracksOwnBuffer)
{
    struct Case
    {
        const char* name;
        int numSamples;
        int storedState;
        bool hasAudio;
    };

    for (const auto& c : { Case { "empty", 0, 0, true }, Case { "its audio left out", 0, 0, false },
                           Case { "an empty track's length without audio", 400, 0, false },
                           Case { "an empty track's length and audio, as a foreign writer left them", 400, 0, true },
                           Case { "recording its first take", 0, 2, true } })
    {
        LoopTrackRig rig (kRate, kBlock);
        recordTakeAndOverdub (rig);
        const auto* ownBuffer = rig.track.getActiveBuffer();

        RecordBytes bytes;
        bytes.header (c.numSamples, c.storedState, 0.0, c.hasAudio);
        bytes.samples (std::vector<float> (c.hasAudio ? (size_t) (2 * c.numSamples) : 0, 0.25f));
        ASSERT_TRUE (readInto (rig.track, bytes.block())) << c.name;

        const auto posted = rig.track.getLoopAudio();
        EXPECT_EQ (posted.buffer, nullptr) << c.name;
        EXPECT_EQ (posted.length, 0) << c.name;
        EXPECT_EQ (posted.state, LoopTrack::empty) << c.name;

        rig.run (kBlock);
        rig.track.undoRequested = true;
        rig.run (kBlock);

        EXPECT_EQ (rig.track.getActiveBuffer(), ownBuffer) << c.name;
        EXPECT_EQ (rig.track.getState(), LoopTrack::empty) << c.name;
        EXPECT_EQ (rig.track.getLoopLength(), 0) << c.name;
    }
}

TEST (TrackRecord, AClearOrUndoAskedForBeforeARestoreLeavesTheRestoredLoop)
{
    for (const auto* request : { "clear", "undo" })
    {
        LoopTrackRig rig (kRate, kBlock);
        recordTakeAndOverdub (rig);

        (juce::String (request) == "clear" ? rig.track.clearRequested : rig.track.undoRequested) = true;

        RecordBytes bytes;
        bytes.header (300, 3, 0.0).samples (valuesFrom (0.3f, 0.0f, 600));
        ASSERT_TRUE (readInto (rig.track, bytes.block())) << request;
        rig.run (kBlock);

        EXPECT_EQ (rig.track.getState(), LoopTrack::playing) << request;
        EXPECT_EQ (rig.track.getLoopLength(), 300) << request;
        EXPECT_EQ (rig.loopSample (0, 100), 0.3f) << request;
    }
}

// A restored loop is taken to be at the rate the track was prepared at when it was restored, or,
// restored before the first preparation, at the rate of that preparation: nothing else is known of
// it. A later change of rate resamples it like any loop.
TEST (TrackRecord, ARestoredLoopSurvivesPreparation)
{
    struct Case
    {
        const char* name;
        double restoreRate; // 0: restored before the track was ever prepared
        int numSamples;
        std::vector<double> preparedRates;
        int stretch; // samples of the loop per sample restored
    };

    for (const auto& c : { Case { "before the first preparation", 0.0, 2000, { 1000.0 }, 1 },
                           Case { "before the first preparation, then a higher rate", 0.0, 2000, { 1000.0, 2000.0 }, 2 },
                           Case { "longer than the capacity", 100.0, 7000, { 100.0, 100.0 }, 1 },
                           Case { "longer than the capacity, then a higher rate", 100.0, 7000, { 200.0 }, 2 } })
    {
        LoopTrack track;
        if (c.restoreRate > 0.0)
            track.prepare (c.restoreRate, 8192, 0);

        const auto loop = stereoLoop (c.numSamples);
        RecordBytes record;
        record.header (c.numSamples, 3, 0.0);
        for (int channel = 0; channel < 2; ++channel)
            record.samples ({ loop.getReadPointer (channel), loop.getReadPointer (channel) + c.numSamples });
        ASSERT_TRUE (readInto (track, record.block())) << c.name;

        juce::AudioBuffer<float> input (2, kBlock), output (2, kBlock);
        input.clear();

        for (const auto rate : c.preparedRates)
        {
            track.prepare (rate, 8192, 0);
            track.process (input, output, kBlock, {});
        }

        ASSERT_EQ (track.getLoopLength(), c.stretch * c.numSamples) << c.name;
        const auto& audio = track.getActiveBuffer()->buffer;

        // At twice the rate every other sample is one of the restored ones.
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < c.numSamples; ++k)
                ASSERT_EQ (audio.getSample (channel, c.stretch * k), loop.getSample (channel, k)) << c.name << ": " << channel << ", " << k;
    }
}

// The audio thread writes into a restored buffer when it records a new take there after a clear;
// the pages of the whole buffer were written when it was read, so none faults in then. Each
// attempt runs a track of its own, kept until the last attempt, so that no attempt meets a page
// an earlier one wrote.
TEST (TrackRecord, RecordingIntoARestoredBufferTakesNoPageFault)
{
    std::vector<std::unique_ptr<LoopTrackRig>> rigs;

    const auto faults = fewestPageFaults (3, [&rigs] (int)
    {
        auto& rig = *rigs.emplace_back (std::make_unique<LoopTrackRig> (48000.0, 512));
        rig.recordTake (4800, [] (juce::int64 n) { return sineAt (n, 440.0, 48000.0); });
        rig.run (48000);

        RecordBytes bytes;
        bytes.header (4800, 3, 0.0).samples (valuesFrom (0.1f, 0.0f, 9600));
        EXPECT_TRUE (readInto (rig.track, bytes.block()));
        rig.run (4800);
        rig.track.clearRequested = true;
        rig.run (512);
        rig.press();

        const std::function<float (juce::int64)> tone = [] (juce::int64 n) { return sineAt (n, 440.0, 48000.0); };
        const auto attemptFaults = pageFaultsDuring ([&]
        {
            for (int block = 0; block < 5 * 48000 / 512; ++block)
                rig.runBlock (512, tone);
        });

        EXPECT_EQ (rig.track.getState(), LoopTrack::recording);
        return attemptFaults;
    });

    EXPECT_EQ (faults, 0) << "five seconds recorded into the restored buffer";
}

namespace
{
// A take of 1.6 beats at 120 BPM and 48 kHz that closing rounds up to two beats: the closing
// repeats 9,600 samples of the take and fades its start and end over the blocks after the press.
// Pressed once more here; no block has run since.
void closeARoundedTake (LoopTrackRig& rig)
{
    rig.track.syncOn = true;
    rig.track.recFadeSeconds = 0.01f;
    rig.press();
    rig.run (38400, [] (juce::int64 n) { return sineAt (n, 440.0, 48000.0); });
    rig.press();
    rig.track.syncOn = false; // a synced track waits for the host to play
}

std::vector<float> savedLoop (const juce::MemoryBlock& bytes)
{
    juce::MemoryInputStream stream (bytes, false);
    TrackRecord record;
    EXPECT_TRUE (TrackRecord::read (stream, 7, 0, record));
    std::vector<float> samples;

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < record.numSamples; ++k)
            samples.push_back (record.audio->buffer.getSample (channel, k));

    return samples;
}

// Both channels of the loop as getLoopAudio gives it, as the clipboard copies it.
std::vector<float> loopAudioOf (const LoopTrack& track)
{
    const auto loop = track.getLoopAudio();
    std::vector<float> samples;

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < loop.length; ++k)
            samples.push_back (loop.buffer->buffer.getSample (channel, k));

    return samples;
}

std::vector<float> loopNow (const LoopTrackRig& rig)
{
    std::vector<float> samples;

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < rig.track.getLoopLength(); ++k)
            samples.push_back (rig.loopSample (channel, k));

    return samples;
}
} // namespace

// The closing of a take writes its repeat and its fades over the blocks after the press; a save
// or a copy of the track in between holds the loop as the closing leaves it, not the half-written
// buffer.
TEST (TrackRecord, ASaveWhileALoopIsBeingClosedHoldsTheClosedLoop)
{
    LoopTrackRig rig (48000.0, 64);
    closeARoundedTake (rig);
    ASSERT_EQ (rig.track.getLoopLength(), 48000);

    std::vector<juce::MemoryBlock> saves { recordOf (rig.track) };
    std::vector<std::vector<float>> copies { loopAudioOf (rig.track) };

    for (int block = 0; block < 6; ++block)
    {
        rig.run (64);
        saves.push_back (recordOf (rig.track));
        copies.push_back (loopAudioOf (rig.track));
    }

    const auto closed = loopNow (rig);

    for (size_t save = 0; save < saves.size(); ++save)
    {
        EXPECT_TRUE (savedLoop (saves[save]) == closed) << "saved after " << save << " blocks";
        EXPECT_TRUE (copies[save] == closed) << "copied after " << save << " blocks";
    }
}

// The same with the blocks on their own thread: each save either sees the closing at rest or
// tries again. A block leaves the closing's writes for a later one while a save copies the loop,
// so the blocks after the saves finish it.
TEST (TrackRecord, SavesOnAnotherThreadWhileLoopsCloseHoldTheClosedLoops)
{
    for (int round = 0; round < 20; ++round)
    {
        LoopTrackRig rig (48000.0, 64);
        closeARoundedTake (rig);

        std::atomic<bool> stop { false };
        std::atomic<int> saved { 0 };
        std::vector<juce::MemoryBlock> saves;
        std::thread saver ([&]
        {
            while (! stop && saves.size() < 50)
            {
                saves.push_back (recordOf (rig.track));
                ++saved;
            }
        });

        // The blocks begin once the saver runs, and leave it time between them.
        while (saved.load() == 0)
            std::this_thread::yield();

        for (int block = 0; block < 10; ++block)
        {
            rig.run (64);
            std::this_thread::sleep_for (std::chrono::microseconds (100 * (round % 4)));
        }

        stop = true;
        saver.join();
        rig.run (64 * 10);

        const auto closed = loopNow (rig);

        for (size_t save = 0; save < saves.size(); ++save)
            ASSERT_TRUE (savedLoop (saves[save]) == closed) << "round " << round << ", save " << save;
    }
}

// A restore without a loop and a file loaded into the same track before the next block: the later
// wins whole, a save before the block reads what the block then plays, and a loop posted and
// replaced before any block is freed through the superseded list.
TEST (TrackRecord, OfARestoreWithoutALoopAndALoadTheLaterWinsWhole)
{
    RecordBytes emptyRecord;
    emptyRecord.header (0, 0, 0.0);
    const auto loaded = stereoLoop (700);

    for (const auto loadFirst : { true, false })
    {
        const auto name = loadFirst ? "load, then restore" : "restore, then load";
        LoopTrackRig rig (kRate, kBlock);
        recordTakeAndOverdub (rig);

        if (loadFirst)
            rig.track.installBuffer (loaded, kRate);

        ASSERT_TRUE (readInto (rig.track, emptyRecord.block())) << name;

        if (! loadFirst)
            rig.track.installBuffer (loaded, kRate);

        const auto read = rig.track.getLoopAudio();
        EXPECT_EQ (read.length, loadFirst ? 0 : 700) << name;

        std::vector<ReferenceCountedBuffer::Ptr> superseded;
        rig.track.collectSupersededBuffers (superseded);
        EXPECT_EQ (superseded.size(), loadFirst ? 1u : 0u) << name;

        rig.run (kBlock);
        EXPECT_EQ (rig.track.getLoopLength(), read.length) << name;
        EXPECT_EQ (rig.track.getState(), read.state) << name;
    }

    // A track let go of with a restore without a loop still waiting.
    LoopTrackRig rig (kRate, kBlock);
    ASSERT_TRUE (readInto (rig.track, emptyRecord.block()));
}

// A restored project's loop replaces the loop that an overdub kept for undo: an undo then does
// nothing, and the next overdub keeps a step of its own again.
TEST (TrackRecord, AnUndoAfterARestoreDoesNothing)
{
    LoopTrackRig rig (kRate, kBlock);
    rig.recordTake (500, [] (juce::int64 n) { return sineAt (n, 50.0, kRate); });
    rig.run (kBlock);
    rig.press();
    rig.run (kBlock, [] (juce::int64 n) { return sineAt (n, 120.0, kRate); });
    rig.press();
    rig.run (2000); // the undo copy is complete

    RecordBytes bytes;
    bytes.header (300, 3, 0.0).samples (valuesFrom (0.3f, 0.0f, 600));
    ASSERT_TRUE (readInto (rig.track, bytes.block()));
    rig.run (kBlock);

    rig.track.undoRequested = true;
    rig.run (kBlock);
    EXPECT_EQ (rig.track.getState(), LoopTrack::playing);
    EXPECT_EQ (rig.track.getLoopLength(), 300);
    EXPECT_EQ (rig.loopSample (0, 100), 0.3f);

    rig.press();
    rig.run (400, [] (juce::int64 n) { return sineAt (n, 120.0, kRate); });
    rig.press();
    rig.run (kBlock);
    ASSERT_NE (rig.loopSample (0, 100), 0.3f);

    rig.track.undoRequested = true;
    rig.run (2000);
    EXPECT_EQ (rig.track.getLoopLength(), 300);
    EXPECT_EQ (rig.loopSample (0, 100), 0.3f) << "the overdub after the restore is taken back";
}
