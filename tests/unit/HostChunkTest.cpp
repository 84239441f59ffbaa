/*
 * Tests the processor's host state chunk, which holds a header, a value tree of settings, a track
 * count and one record per track. Helpers build a session in a processor, save and restore chunks
 * through shared support functions, splice or cut chunks at offsets found by reading past the
 * tree, and parse records with DawStateChunk::read. The tests check the byte layout, round trips
 * that match sample for sample, restores made before preparation or at another rate, and short,
 * oversized and malformed chunks. Others run restores or saves alongside the audio thread and
 * housekeeping. Each test opens with a TemporaryHome before it builds any processor.
 */
#include "processor/CheckedValueTree.h"
#include "processor/HostChunk.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <limits>
#include <set>
#include <chrono>
#include <thread>

namespace
{
constexpr double kRate = 2000.0; // loop buffers of 120,000 samples
constexpr int kBlock = 256;
// The header text together with the terminating null that writeString stores; the tree starts
// right after it.
constexpr size_t kHeaderBytes = 17;

// Reads the parameter's atomic plain value, not the normalised value that getValue returns.
float raw (TovalinderAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

void process (TovalinderAudioProcessor& processor, int numBlocks) { processSilence (processor, numBlocks, kBlock); }

// The chunks of these tests seed the fuzzer of setStateInformation.
void keepAsFuzzSeed (const juce::String& name, const juce::MemoryBlock& chunk)
{
    // The folder comes from a build definition, and each call overwrites the file of that name in
    // it.
    const juce::File folder (QUILLMERE_FUZZ_SEEDS_DIR);
    folder.createDirectory();
    folder.getChildFile (name + ".chunk").replaceWithData (chunk.getData(), chunk.getSize());
}

// Loops of different lengths on three of the four active tracks: track 2 reversed with a window,
// track 3 overdubbing with undo available; slice data on track 1 and some settings.
void fillSession (TovalinderAudioProcessor& processor)
{
    processor.prepareToPlay (kRate, kBlock);
    processor.tracks[0].installBuffer (toneLoop (5000, 0.05f));
    processor.tracks[1].installBuffer (toneLoop (12345, 0.021f));
    processor.tracks[2].installBuffer (toneLoop (7000, 0.09f));
    processor.tracks[0].setSliceData (manualSlices());
    set (processor, "SLICE_DIV_1", 1.0f); // manual slices
    set (processor, "PAN_6", 0.1f);
    set (processor, "REV_2", 1.0f);
    set (processor, "LOOP_START_2", 0.25f);
    set (processor, "LOOP_LENGTH_2", 0.5f);
    set (processor, "VOL_1", 0.3f);
    processor.setModulationLink ("FILT_3", 4, 0.6f);
    processor.lockedParams["PAN_2"] = true;
    // Blocks run before the press so that track 3 is playing its installed loop when TRIG_3
    // arrives. The round-trip test then checks that the track ends up overdubbing.
    process (processor, 3);

    set (processor, "TRIG_3", 1.0f); // overdub, with the loop before it kept for undo
    process (processor, 2);
}

void expectSameRecords (const DawStateChunk& restored, const DawStateChunk& saved, const char* name)
{
    ASSERT_EQ (restored.trackCount, saved.trackCount) << name;

    for (size_t track = 0; track < saved.tracks.size(); ++track)
    {
        const auto& a = restored.tracks[track];
        const auto& b = saved.tracks[track];
        ASSERT_EQ (a.numSamples, b.numSamples) << name << ", track " << track;
        // A saved overdubbing state, like any other non-empty one, comes back as playing; only an
        // empty track stays empty.
        EXPECT_EQ (a.state, b.state == LoopTrack::empty ? LoopTrack::empty : LoopTrack::playing) << name << ", track " << track;
        EXPECT_EQ (a.playPosition, b.playPosition) << name << ", track " << track;
        EXPECT_EQ (a.sliceDiv, b.sliceDiv) << name << ", track " << track;
        EXPECT_EQ (a.slicePattern, b.slicePattern) << name << ", track " << track;
        EXPECT_EQ (a.stepRows, b.stepRows) << name << ", track " << track;
        EXPECT_EQ (a.transients, b.transients) << name << ", track " << track;

        // Every sample of both channels must match exactly, with no tolerance.
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < b.numSamples; ++k)
                ASSERT_EQ (a.audio->buffer.getSample (channel, k), b.audio->buffer.getSample (channel, k))
                    << name << ", track " << track << ", channel " << channel << ", sample " << k;
    }
}

DawStateChunk parsed (const juce::MemoryBlock& chunk)
{
    std::array<int, 8> capacities {};
    auto read = DawStateChunk::read (chunk.getData(), chunk.getSize(), capacities);
    EXPECT_TRUE (read.has_value());
    // A chunk that fails to read records a test failure and gives an empty chunk, so the
    // comparisons after it fail on the track count instead of reading nothing.
    return read.has_value() ? std::move (*read) : DawStateChunk();
}

size_t treeEnd (const juce::MemoryBlock& chunk)
{
    // Skips the header and reads the tree through CheckedValueTree, so the stream's position ends
    // at the offset of the track count that follows the tree.
    juce::MemoryInputStream stream (chunk, false);
    stream.setPosition ((juce::int64) kHeaderBytes);
    CheckedValueTree::read (stream);
    return (size_t) stream.getPosition();
}

// Builds a chunk from the header, the given tree and everything in tracksFrom from its track count
// on, so a different tree can sit in front of real track records.
juce::MemoryBlock withTree (const juce::ValueTree& tree, const juce::MemoryBlock& tracksFrom)
{
    juce::MemoryOutputStream stream;
    stream.writeString (DawStateChunk::kHeader);
    tree.writeToStream (stream);
    const auto start = treeEnd (tracksFrom);
    stream.write (static_cast<const char*> (tracksFrom.getData()) + start, tracksFrom.getSize() - start);
    return stream.getMemoryBlock();
}

// A bare tree with no header and no track part. The format reads this as settings alone.
juce::MemoryBlock treeOnly (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream stream;
    tree.writeToStream (stream);
    return stream.getMemoryBlock();
}
} // namespace

TEST (HostChunk, TheChunkIsTheHeaderTheTreeTheTrackCountAndARecordPerTrack)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    fillSession (processor);
    const auto chunk = save (processor);
    keepAsFuzzSeed ("session", chunk);

    ASSERT_GT (chunk.getSize(), kHeaderBytes);
    EXPECT_EQ (std::memcmp (chunk.getData(), "MARROWIND_DAW_V1\0", kHeaderBytes), 0);

    juce::MemoryInputStream stream (chunk, false);
    stream.setPosition ((juce::int64) kHeaderBytes);
    const auto tree = juce::ValueTree::readFromStream (stream);
    ASSERT_TRUE (tree.hasType ("MarrowindState"));

    juce::StringArray children;
    for (const auto& child : tree)
        children.add (child.getType().toString());
    EXPECT_EQ (children.joinIntoString (" "), "Parameters Modulation Snapshots LFOTables LockedParams Config");

    // The track count follows the tree. Each record then opens with its sample count, its state,
    // its play position as a double and a flag for whether audio follows. These four fields make
    // the 17 bytes (4 + 4 + 8 + 1) that later tests add past the start of a record.
    EXPECT_EQ (stream.readInt(), 4) << "the active tracks";
    EXPECT_EQ (stream.readInt(), 5000) << "track 1's loop length";
    EXPECT_EQ (stream.readInt(), LoopTrack::playing);
    stream.readDouble();
    EXPECT_TRUE (stream.readBool()) << "with its audio";
    // With audio present, the left channel's floats come next, starting at sample 0.
    EXPECT_EQ (stream.readFloat(), processor.tracks[0].getActiveBuffer()->buffer.getSample (0, 0));
}

TEST (HostChunk, LoopsAndSettingsComeBackSampleForSample)
{
    TemporaryHome home;
    TovalinderAudioProcessor source;
    fillSession (source);
    // Track 3 is still overdubbing when it is saved, and the restore must turn this into playing.
    ASSERT_EQ (source.tracks[2].getState(), LoopTrack::overdubbing);
    const auto chunk = save (source);

    TovalinderAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    restore (restored, chunk);

    // Compared as parsed records, not as bytes, because the overdubbing track's state comes back
    // as playing.
    expectSameRecords (parsed (save (restored)), parsed (chunk), "saved again before a block");

    // Tracks 5 to 8 lie beyond the saved count: their loops are cleared, their settings come back.
    for (auto* parameter : source.getParameters())
    {
        // Every parameter, tracks 5 to 8 included, is compared both as its raw value and as its
        // normalised host value.
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        EXPECT_EQ (raw (restored, id), raw (source, id)) << id;
        EXPECT_EQ (parameter->getValue(), restored.getParameters()[parameter->getParameterIndex()]->getValue()) << id;
    }

    EXPECT_EQ (restored.modulation.getDepth (restored.getParameterIndex ("FILT_3"), 4), 0.6f);
    EXPECT_EQ (restored.lockedParams, source.lockedParams);

    // One block runs before the loops are compared, so that the restored buffers are swapped onto
    // the tracks.
    process (restored, 1);

    for (size_t track = 0; track < 3; ++track)
    {
        const auto& expected = *source.tracks[track].getActiveBuffer();
        const auto& actual = *restored.tracks[track].getActiveBuffer();
        const auto length = source.tracks[track].getLoopLength();
        ASSERT_EQ (restored.tracks[track].getLoopLength(), length) << track;
        EXPECT_EQ (restored.tracks[track].getState(), LoopTrack::playing) << track;

        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < length; ++k)
                ASSERT_EQ (actual.buffer.getSample (channel, k), expected.buffer.getSample (channel, k)) << track << ", " << channel << ", " << k;
    }

    // Track 4 held no loop in the session and stays empty.
    EXPECT_EQ (restored.tracks[3].getState(), LoopTrack::empty);
    SliceData slices;
    restored.tracks[0].getSliceData (slices);
    EXPECT_EQ (slices.slicePattern, manualSlices().slicePattern);
    EXPECT_EQ (slices.transients, manualSlices().transients);
    EXPECT_EQ (slices.decay, manualSlices().decay);
}

TEST (HostChunk, RestoresBeforePreparationTwiceInARowAndAtAnotherRate)
{
    TemporaryHome home;
    juce::MemoryBlock chunk, otherChunk, longLoopChunk;
    constexpr int longLength = 200000;
    const auto longLoop = toneLoop (longLength, 0.003f);

    {
        TovalinderAudioProcessor source;
        fillSession (source);
        TovalinderAudioProcessor settled; // its tracks play: a save of it is what it restores
        settled.prepareToPlay (kRate, kBlock);
        restore (settled, save (source));
        // A chunk saved from a restored processor is what a later restore of it saves back byte
        // for byte, and the first two cases below compare against it.
        chunk = save (settled);

        TovalinderAudioProcessor other;
        other.prepareToPlay (kRate, kBlock);
        other.tracks[1].installBuffer (toneLoop (900, 0.2f));
        set (other, "VOL_1", 0.9f);
        process (other, 1);
        otherChunk = save (other);

        // Saved at 4000 Hz with a 200000-sample loop, then restored at 2000 Hz, where the loop is
        // longer than the track's capacity.
        TovalinderAudioProcessor atTwiceTheRate;
        atTwiceTheRate.prepareToPlay (2.0 * kRate, kBlock);
        atTwiceTheRate.tracks[0].installBuffer (longLoop);
        process (atTwiceTheRate, 1);
        longLoopChunk = save (atTwiceTheRate);
    }

    {
        SCOPED_TRACE ("before preparation");
        TovalinderAudioProcessor processor;
        restore (processor, chunk);
        // A restore before prepareToPlay keeps the whole state, and preparing afterwards changes
        // none of it.
        EXPECT_EQ (save (processor), chunk) << "saved again before preparation";
        processor.prepareToPlay (kRate, kBlock);
        EXPECT_EQ (save (processor), chunk) << "saved again after preparation";
        process (processor, 1);
        EXPECT_EQ (processor.tracks[1].getLoopLength(), 12345);
    }

    {
        SCOPED_TRACE ("twice in a row");
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        restore (processor, otherChunk);
        // The second restore replaces all of the first: track 2's 900-sample loop and VOL_1 at 0.9
        // give way to 12345 samples and 0.3.
        restore (processor, chunk);
        EXPECT_EQ (save (processor), chunk);
        process (processor, 1);
        EXPECT_EQ (processor.tracks[1].getLoopLength(), 12345);
        EXPECT_NEAR (processor.apvts.getParameter ("VOL_1")->getValue(), 0.3f, 1.0e-6f);
    }

    {
        SCOPED_TRACE ("at half the rate it was saved at");
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        restore (processor, longLoopChunk);
        process (processor, 1);

        const auto& track = processor.tracks[0];
        // The loop keeps its full length and every sample, even though it exceeds the capacity at
        // this rate.
        ASSERT_EQ (track.getLoopLength(), longLength) << "longer than this rate's capacity of " << track.getCapacity();
        EXPECT_EQ (track.getActiveBuffer()->getNumSamples(), longLength);

        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < longLength; ++k)
                ASSERT_EQ (track.getActiveBuffer()->buffer.getSample (channel, k), longLoop.getSample (channel, k)) << channel << ", " << k;
    }
}

// The reading thread allocates and writes every restored buffer; the audio thread only swaps a
// pointer in the next block.
TEST (HostChunk, TheBlocksAfterARestoreNeitherTouchTheHeapNorFaultAPage)
{
    TemporaryHome home;
    constexpr double rate = 8000.0;
    juce::MemoryBlock chunk;

    {
        TovalinderAudioProcessor source;
        source.prepareToPlay (rate, kBlock);
        source.activeTrackCount = 8;

        // Loops run from 400000 samples down in steps of 1000, so track 8 holds 393000, as checked
        // at the end.
        for (size_t track = 0; track < 8; ++track)
            source.tracks[track].installBuffer (toneLoop (400000 - 1000 * (int) track, 0.01f * (float) (track + 1)));

        process (source, 1);
        chunk = save (source);
    }

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (rate, kBlock);
    processor.activeTrackCount = 8;
    process (processor, 50);

    // The buffer spans the larger of the input and output channel counts, because processBlock
    // works on one buffer for both.
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
    std::size_t heapCalls = 0;

    // Each attempt restores the chunk afresh, so every attempt's first blocks meet new buffers.
    const auto faults = fewestPageFaults (3, [&] (int)
    {
        // The restore runs before pageFaultsOfSilentBlocks is called, so its allocations and
        // writes fall outside the blocks that this function runs and counts.
        restore (processor, chunk);
        return pageFaultsOfSilentBlocks (processor, buffer, 50, heapCalls);
    });

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (processor.tracks[7].getLoopLength(), 393000);
    // A magnitude above 0.01 on the first channel of the last block shows that the restored loops
    // sound, not merely that they are present.
    EXPECT_GT (buffer.getMagnitude (0, 0, kBlock), 0.01f) << "the restored loops play";
}

// While a state is restored the parameter listener takes no action (only MORPH_ENABLE still
// sets the latency): trigger values inside the state start nothing.
TEST (HostChunk, ListenedChangesDuringARestoreCauseNoAction)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    processor.tracks[1].installBuffer (toneLoop (3000, 0.1f));
    process (processor, 1);

    // Starts from the processor's own state tree and edits values in its Parameters child, so only
    // those entries differ from a real save.
    auto tree = processor.createStateTree();
    auto parameters = tree.getChildWithName ("Parameters");
    const auto setInTree = [&] (const juce::String& id, float value)
    {
        // Each parameter is a child whose id property names it and whose value property holds its
        // value.
        parameters.getChildWithProperty ("id", id).setProperty ("value", value, nullptr);
    };

    for (const auto* id : { "SYNC", "SYNC_SNAP", "SYNC_RND", "SNAP_TRIG_3", "RND_ALL", "CLEAR_2", "MASTER_UNDO", "NAV_NEXT",
                            "RETRO_1BAR", "RND_TRK_1", "RND_LFO", "MASTER_HARM_TRIG", "LFO2_DRAW", "MORPH_ENABLE" })
        setInTree (id, 1.0f);

    setInTree ("LFO2_SHAPE", 3.0f);
    setInTree ("SNAPSHOT_MORPH", 0.5f);
    setInTree ("MORPH_X", 0.25f);
    const auto chunk = treeOnly (tree);
    keepAsFuzzSeed ("tree-only-triggers", chunk);

    const auto latencyBefore = processor.getLatencySamples();
    restore (processor, chunk);
    // Housekeeping runs once after the restore, so that any action the listener had queued would
    // surface before the checks.
    processor.runHousekeeping();

    // Each of these would change if one of the triggers set above had acted; all of them must
    // still hold their idle values.
    EXPECT_EQ (processor.pendingSnapshotIndex.load(), -1);
    EXPECT_FALSE (processor.pendingRandomizeAll.load());
    EXPECT_EQ (processor.retroGrabBars.load(), 0.0f);
    EXPECT_EQ (processor.selectedTrack.load(), 0);
    EXPECT_FALSE (processor.tracks[1].clearRequested.load());
    EXPECT_FALSE (processor.tracks[0].undoRequested.load());

    for (const auto* id : { "SNAP_TRIG_3", "RND_ALL", "CLEAR_2", "MASTER_UNDO", "RND_TRK_1", "RND_LFO", "MASTER_HARM_TRIG", "LFO2_DRAW" })
        EXPECT_EQ (raw (processor, id), 1.0f) << id << " was left as the state has it, not reset by an action";

    EXPECT_EQ (processor.getLatencySamples(), latencyBefore + TovalinderAudioProcessor::kMorphLatencySamples)
        << "MORPH_ENABLE still sets the latency";

    process (processor, 1);
    // The chunk carries only a tree, so track 2's 3000-sample loop is still there.
    EXPECT_EQ (processor.tracks[1].getLoopLength(), 3000);
}

TEST (HostChunk, ShortAndOlderChunksReadAsTheFormatAllows)
{
    TemporaryHome home;
    juce::MemoryBlock session, threeTracks;

    {
        TovalinderAudioProcessor source;
        fillSession (source);
        session = save (source);
        // Saved again with three active tracks, so this chunk carries three track records.
        source.activeTrackCount = 3;
        threeTracks = save (source);
        keepAsFuzzSeed ("three-tracks", threeTracks);
    }

    const auto withTrackCount = [] (juce::MemoryBlock chunk, int count, bool withGarbage)
    {
        // Rewrites the four-byte track count that follows the tree and keeps every byte after it.
        const auto at = treeEnd (chunk);
        juce::MemoryOutputStream stream;
        stream.write (chunk.getData(), at);
        stream.writeInt (count);
        stream.write (static_cast<const char*> (chunk.getData()) + at + 4, chunk.getSize() - at - 4);

        // Four more copies of the first record, then noise: records past the eighth are not read.
        const auto firstRecord = at + 4;
        // The size of track 1's record in this session: the 17-byte record header, 5000 samples in
        // each of two channels, and then its slice fields.
        const auto recordSize = (size_t) (17 + 2 * 4 * 5000 + 4 + 4 + 5 * 4 + 5 * (4 + 5 * 4) + 8 + 4 + 5 * 4);
        for (int copy = 0; copy < 4 && withGarbage; ++copy)
            stream.write (static_cast<const char*> (chunk.getData()) + firstRecord, recordSize);
        // Trailing bytes after the copies, which a reader that stops at eight records never
        // reaches.
        if (withGarbage)
            stream.writeRepeatedByte (0x7f, 333);
        return stream.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
        std::function<void (TovalinderAudioProcessor&)> check;
    };

    TovalinderAudioProcessor reference;
    set (reference, "VOL_1", 0.66f);
    auto treeWithFolder = reference.createStateTree();
    // A tree saved with VOL_1 at 0.66 and a preset folder, from a processor with no loops
    // installed.
    treeWithFolder.getChildWithName ("Config").setProperty ("presetFolder", home.folder.getFullPathName(), nullptr);

    const Case cases[] = {
        { "three tracks: four active, tracks 4 to 8 cleared with the tree's settings", threeTracks, [] (TovalinderAudioProcessor& p)
          {
              // The active count is expected to read four although the chunk has three records,
              // and track 4 comes back empty.
              EXPECT_EQ (p.activeTrackCount.load(), 4);
              EXPECT_EQ (p.tracks[2].getLoopLength(), 7000);
              EXPECT_EQ (p.tracks[3].getLoopLength(), 0);
              EXPECT_EQ (p.tracks[3].getState(), LoopTrack::empty);
              EXPECT_NEAR (p.apvts.getParameter ("PAN_6")->getValue(), 0.1f, 1.0e-6f) << "as saved";
              EXPECT_EQ (p.tracks[5].slicePattern[0], 0) << "slice data reset";
          } },
        { "twelve tracks: eight read, the rest ignored", withTrackCount (session, 12, true), [] (TovalinderAudioProcessor& p)
          {
              // Records 5 to 8 are copies of track 1's record, so each of those tracks holds 5000
              // samples.
              EXPECT_EQ (p.activeTrackCount.load(), 8);
              for (size_t track = 4; track < 8; ++track)
                  EXPECT_EQ (p.tracks[track].getLoopLength(), 5000) << track;
          } },
        { "ending right after the tree: no tracks", juce::MemoryBlock (session.getData(), treeEnd (session)), [] (TovalinderAudioProcessor& p)
          {
              EXPECT_EQ (p.activeTrackCount.load(), 4);
              for (size_t track = 0; track < 8; ++track)
              {
                  // The tracks inside the count are emptied at once, while those beyond it wait
                  // with a clear requested.
                  if (track < 4)
                      EXPECT_EQ (p.tracks[track].getLoopLength(), 0) << track;
                  else
                      EXPECT_TRUE (p.tracks[track].clearRequested.load()) << track << ": cleared once it is in use again";
              }
              EXPECT_NEAR (p.apvts.getParameter ("VOL_1")->getValue(), 0.3f, 1.0e-6f) << "the tree's settings";
          } },
        { "a tree of another type: no settings, the tracks beyond the count reset",
          withTree (juce::ValueTree ("Parameters"), session), [] (TovalinderAudioProcessor& p)
          {
              // The foreign tree sets nothing, so VOL_2 keeps its 0.1 from before. VOL_7, on a
              // track beyond the count, goes to 0.8 and does not keep its 0.2.
              EXPECT_NEAR (p.apvts.getParameter ("VOL_2")->getValue(), 0.1f, 1.0e-6f);
              EXPECT_NEAR (p.apvts.getParameter ("VOL_7")->getValue(), 0.8f, 1.0e-6f) << "reset";
              EXPECT_EQ (p.tracks[1].getLoopLength(), 12345);
          } },
        { "the tree alone: its settings and its preset folder, the tracks untouched", treeOnly (treeWithFolder),
          [&home] (TovalinderAudioProcessor& p)
          {
              EXPECT_NEAR (p.apvts.getParameter ("VOL_1")->getValue(), 0.66f, 1.0e-6f);
              EXPECT_EQ (p.getPresetFolder(), home.folder);
              // With no track part, the active count of five and track 5's 777-sample loop stay as
              // they were.
              EXPECT_EQ (p.activeTrackCount.load(), 5);
              EXPECT_EQ (p.tracks[4].getLoopLength(), 777);
          } },
    };

    for (const auto& c : cases)
    {
        // Each case starts from the same processor: five active tracks, a 777-sample loop on track
        // 5, slices on track 6, and VOL_2 and VOL_7 moved. This lets each check tell what a
        // restore kept and what it reset.
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        processor.activeTrackCount = 5;
        processor.tracks[4].installBuffer (toneLoop (777, 0.1f));
        processor.tracks[5].setSliceData (manualSlices());
        set (processor, "VOL_2", 0.1f);
        set (processor, "VOL_7", 0.2f);
        process (processor, 1);

        // A block after the restore carries the track changes onto the tracks before the checks
        // run.
        restore (processor, c.chunk);
        process (processor, 1);
        SCOPED_TRACE (c.name);
        c.check (processor);
    }
}

TEST (HostChunk, MalformedChunksChangeNothing)
{
    TemporaryHome home;
    juce::MemoryBlock session;

    {
        TovalinderAudioProcessor source;
        fillSession (source);
        // Passing through a restore first makes the session chunk one that saves back unchanged,
        // which each case below relies on when it compares saves.
        TovalinderAudioProcessor settled;
        settled.prepareToPlay (kRate, kBlock);
        restore (settled, save (source));
        session = save (settled);
    }

    const auto treeStart = kHeaderBytes;
    // The first record starts after the four-byte track count. Its first int is the sample count,
    // and byte 17 of the record starts the left channel.
    const auto tracksStart = treeEnd (session) + 4;
    const auto cut = [&session] (size_t size) { return juce::MemoryBlock (session.getData(), size); };
    const auto patched = [&session] (size_t at, int value)
    {
        auto chunk = session;
        // Overwrites four bytes at the given offset with the int in the machine's byte order.
        std::memcpy (static_cast<char*> (chunk.getData()) + at, &value, sizeof (value));
        return chunk;
    };

    juce::MemoryOutputStream deep;
    deep.writeString (DawStateChunk::kHeader);
    // Each level is a tree named T with no properties and one child, so a reader would have to
    // nest 100000 levels deep.
    for (int level = 0; level < 100000; ++level)
        deep.writeString ("T"), deep.writeCompressedInt (0), deep.writeCompressedInt (1);

    juce::MemoryOutputStream manyChildren;
    manyChildren.writeString (DawStateChunk::kHeader);
    manyChildren.writeString ("MarrowindState");
    manyChildren.writeCompressedInt (0);
    // A root tree that claims int max children, followed by nothing.
    manyChildren.writeCompressedInt (std::numeric_limits<int>::max());

    juce::Random random (5);
    juce::MemoryBlock noise (5000);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);
    auto headedNoise = juce::MemoryBlock (DawStateChunk::kHeader, kHeaderBytes);
    headedNoise.append (noise.getData(), noise.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };

    // Offsets in a 5000-sample record: 9 falls inside the 17-byte header, 17 + 4 * 2500 is halfway
    // through the left channel and 17 + 4 * 7500 is halfway through the right. 17 + 8 * 5000 + 4
    // lies past both channels and the int after them.
    const Case cases[] = {
        { "the header alone", cut (kHeaderBytes) },
        { "cut inside the tree", cut (treeStart + 5000) },
        { "cut inside the track count", cut (tracksStart - 2) },
        { "cut inside a record's header", cut (tracksStart + 9) },
        { "cut inside the left channel", cut (tracksStart + 17 + 4 * 2500) },
        { "cut inside the right channel", cut (tracksStart + 17 + 4 * 7500) },
        { "a record longer than the chunk", patched (tracksStart, std::numeric_limits<int>::max()) },
        { "a negative sample count", patched (tracksStart, -5) },
        { "a negative track count", patched (tracksStart - 4, -1) },
        { "an invalid tree", [] { juce::MemoryOutputStream stream;
                                  stream.writeString (DawStateChunk::kHeader);
                                  juce::ValueTree().writeToStream (stream);
                                  stream.writeInt (0);
                                  return stream.getMemoryBlock(); }() },
        { "a pattern count beyond the chunk", patched (tracksStart + 17 + 8 * 5000 + 4, 1 << 28) },
        { "trees nested a hundred thousand deep", deep.getMemoryBlock() },
        { "two billion children", manyChildren.getMemoryBlock() },
        { "noise behind the header", headedNoise },
        { "noise", noise },
        { "a misspelt header", [&] { auto chunk = session; static_cast<char*> (chunk.getData())[15] = '2'; return chunk; }() },
    };

    for (const auto& c : cases)
    {
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        // The processor holds the session first, so a refused chunk has to leave its save the same
        // byte for byte.
        restore (processor, session);
        const auto before = save (processor);
        ASSERT_EQ (before, session);

        restore (processor, c.chunk);
        EXPECT_EQ (save (processor), before) << c.name;
        process (processor, 1);
        // Track 2's 12345-sample loop still plays after the refused restore.
        EXPECT_EQ (processor.tracks[1].getLoopLength(), 12345) << c.name;
    }
}

// Only the endings the format names are read; a chunk cut anywhere else is refused whole.
TEST (HostChunk, EveryCutIsRefusedUnlessTheFormatEndsThere)
{
    TemporaryHome home;
    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    source.activeTrackCount = 1;
    constexpr int length = 300;
    source.tracks[0].installBuffer (toneLoop (length, 0.1f));
    source.tracks[0].setSliceData (manualSlices());
    set (source, "SLICE_DIV_1", 1.0f);
    process (source, 1);
    const auto chunk = save (source);
    keepAsFuzzSeed ("one-track", chunk);

    // Each row of the slice layout is 4 + 4 * 5 = 24 bytes.
    constexpr size_t steps = 5, markers = 5, row = 4 + 4 * steps;
    const auto tree = treeEnd (chunk);
    // With 300 samples, the left channel ends 4 + 17 + 1200 bytes past the tree, and the right
    // channel 1200 bytes later.
    const auto left = tree + 4 + 17 + 4 * length;
    const auto right = left + 4 * length;
    // After the right channel come an int and one row, then five more rows. The tail holds three
    // ints and then five marker ints.
    const auto pattern = right + 4 + row;
    const auto decayAt = pattern + 5 * row;
    const auto end = decayAt + 4 + 4 + 4 + 4 * markers;
    ASSERT_EQ (end, chunk.getSize());

    // A read succeeds only at these sizes: right after the tree, after each channel, after each
    // row, after each of the tail's first two ints, and at the full end.
    const std::set<size_t> endings { tree, left, right, pattern, pattern + row, pattern + 2 * row, pattern + 3 * row,
                                     pattern + 4 * row, decayAt, decayAt + 4, decayAt + 8, end };
    const std::array<int, 8> capacities {};

    // Every cut of the tree itself is the tree reader's own test; here every 13th will do.
    for (size_t size = 0; size <= chunk.getSize(); size += size < tree - 13 ? 13 : 1)
        ASSERT_EQ (DawStateChunk::read (chunk.getData(), size, capacities).has_value(), endings.count (size) == 1) << "cut to " << size;
}

TEST (HostChunk, AClearAskedForBeforeARestoreLeavesTheRestoredTrack)
{
    TemporaryHome home;
    TovalinderAudioProcessor source;
    fillSession (source);
    const auto chunk = save (source);

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    processor.tracks[0].installBuffer (toneLoop (100, 0.1f));
    process (processor, 1);
    // Both a CLEAR_1 press and a direct clear request for track 1 are pending when the restore
    // arrives.
    set (processor, "CLEAR_1", 1.0f);
    processor.requestClear (1);

    restore (processor, chunk);
    process (processor, 1);

    // The pending clear does not reach the restored loop: track 1 plays the session's 5000
    // samples, not its own 100.
    EXPECT_EQ (processor.tracks[0].getLoopLength(), 5000);
    EXPECT_EQ (processor.tracks[1].getLoopLength(), 12345);
    EXPECT_EQ (processor.tracks[0].getState(), LoopTrack::playing);
}

// A save on another thread holds a reference to each buffer it writes, while the audio thread
// retires buffers and the timer frees them (run under the address sanitizer to see a buffer freed
// under the writer).
TEST (HostChunk, ASaveOnAnotherThreadWhileTheTimerFreesRetiredBuffers)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    // Two loops of different lengths, installed in turn so that buffers are replaced and retired
    // in every round.
    const std::array<juce::AudioBuffer<float>, 2> loops { toneLoop (20000, 0.01f), toneLoop (30000, 0.02f) };

    std::atomic<bool> stop { false };
    std::atomic<int> saves { 0 };
    // The audio thread runs blocks without pause while the saver writes chunks and checks that
    // each one carries the header.
    std::thread audio ([&] { while (! stop) process (processor, 1); });
    std::thread saver ([&]
    {
        while (! stop)
        {
            const auto chunk = save (processor);
            EXPECT_TRUE (DawStateChunk::hasHeader (chunk.getData(), chunk.getSize()));
            ++saves;
        }
    });

    // At least 400 rounds, and on a loaded machine as many more as the saver needs to save
    // alongside them a few times.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    // Stops once 400 rounds are done and the saver has finished more than ten saves, or at the
    // 20-second deadline.
    for (int round = 0; round < 400 || (saves.load() <= 10 && std::chrono::steady_clock::now() < deadline); ++round)
    {
        // Round r installs loop r % 2 on track r % 4, so four tracks keep getting new buffers, and
        // housekeeping then frees the retired ones.
        processor.tracks[(size_t) round % 4].installBuffer (loops[(size_t) round % 2]);
        processor.runHousekeeping();
        std::this_thread::yield();
    }

    stop = true;
    audio.join();
    saver.join();
    EXPECT_GT (saves.load(), 10);
}

// Without a window open a host restores on its own thread while the plug-in's housekeeping runs on
// the framework's message thread. A restore replaces the snapshot slots that a posted morph reads,
// pushes slice data into the queue whose dropped push housekeeping retries (no block takes it
// here, so it fills), and sets the latency that housekeeping applies: the two take turns, so none
// of these meet (run under ThreadSanitizer to see them meet), and the state ends as restored.
TEST (HostChunk, RestoresOnTheHostsThreadTakeTurnsWithHousekeeping)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);

    // Two states that differ in their used slots and their latency.
    processor.storeSnapshot (1);
    processor.storeSnapshot (4);
    // This first state has slots 1 and 4 in use.
    const auto other = save (processor);
    const auto otherLatency = processor.getLatencySamples();

    const std::set<int> usedSlots { 0, 3, 7 };

    for (const auto slot : usedSlots)
        processor.storeSnapshot (slot);

    // Slots 1 and 4 are unmarked so that the second state uses exactly slots 0, 3 and 7, and
    // MORPH_ENABLE gives it a different latency.
    processor.snapshots[1].used = processor.snapshots[4].used = false;
    set (processor, "MORPH_ENABLE", 1.0f);
    const auto restored = save (processor);
    const auto restoredLatency = processor.getLatencySamples();
    ASSERT_NE (restoredLatency, otherLatency);

    std::atomic<bool> stop { false };
    std::atomic<int> restores { 0 };
    std::thread host ([&]
    {
        while (! stop)
        {
            // Alternates between the two states, so each restore changes both the used slots and
            // the latency.
            restore (processor, restores.load() % 2 == 0 ? other : restored);
            ++restores;
            // Time between restores, in which the message thread posts its morphs.
            std::this_thread::sleep_for (std::chrono::microseconds (300));
        }
    });

    auto& morphX = *processor.apvts.getParameter ("MORPH_X");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    for (int round = 0; round < 300 || (restores.load() <= 20 && std::chrono::steady_clock::now() < deadline); ++round)
    {
        // Moves MORPH_X from 0.0 to 1.0 in tenths, so housekeeping has morphs to run while the
        // slots are being replaced.
        morphX.setValueNotifyingHost ((float) (round % 11) / 10.0f);
        processor.runHousekeeping();
    }

    stop = true;
    host.join();
    EXPECT_GT (restores.load(), 20);

    // A final restore and a housekeeping pass with no other thread running settle the state, so
    // the slots and latency checked are those of the restored state.
    restore (processor, restored);
    processor.runHousekeeping();

    for (int slot = 0; slot < Snapshot::kNumSlots; ++slot)
        EXPECT_EQ (processor.snapshots[(size_t) slot].used, usedSlots.count (slot) == 1) << "slot " << slot;

    EXPECT_EQ (processor.getLatencySamples(), restoredLatency);
}

// States with the record button up and down, restored over and over while blocks run on another
// thread: none of them is a press, so the track never records.
TEST (HostChunk, ARestoredRecordButtonIsNeverAPressWhileBlocksRun)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);

    auto up = processor.createStateTree();
    // With the preset folder removed, the two trees differ only in TRIG_1.
    up.getChildWithName ("Config").removeProperty ("presetFolder", nullptr);
    auto down = up.createCopy();
    down.getChildWithName ("Parameters").getChildWithProperty ("id", "TRIG_1").setProperty ("value", 1.0f, nullptr);
    const auto upChunk = treeOnly (up), downChunk = treeOnly (down);

    std::atomic<bool> stop { false };
    std::thread audio ([&] { while (! stop) process (processor, 1); });

    // Over 150 restores TRIG_1 alternates between 1 and 0 while blocks run, and none of these may
    // read as a record press.
    for (int round = 0; round < 150; ++round)
        restore (processor, round % 2 == 0 ? downChunk : upChunk);

    stop = true;
    audio.join();
    process (processor, 1);

    EXPECT_EQ (processor.tracks[0].getState(), LoopTrack::empty);
    EXPECT_EQ (processor.tracks[0].getLoopLength(), 0);
}

// A track saved in the middle of its first take holds no loop yet. Through a project or a preset
// it comes back empty, and its next two presses record a loop just as a fresh track's do.
TEST (HostChunk, ATrackSavedInItsFirstTakeComesBackEmptyAndRecordsAtItsNextPress)
{
    TemporaryHome home;
    constexpr int kTakeBlock = 250; // eight of them make one second at kRate
    const auto input = toneLoop (8 * kTakeBlock, 0.07f);

    const auto pressRecord = [] (TovalinderAudioProcessor& processor)
    {
        // Toggles TRIG_1, so each call is a press whether the button was up or down.
        set (processor, "TRIG_1", processor.apvts.getParameter ("TRIG_1")->getValue() > 0.5f ? 0.0f : 1.0f);
    };

    const auto feed = [&input] (TovalinderAudioProcessor& processor)
    {
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kTakeBlock);
        juce::MidiBuffer midi;

        // Plays the 2000-sample tone through in eight blocks of 250, the one second that the take
        // records.
        for (int start = 0; start < input.getNumSamples(); start += kTakeBlock)
        {
            buffer.clear();

            for (int channel = 0; channel < 2; ++channel)
                buffer.copyFrom (channel, 0, input, channel, start, kTakeBlock);

            processor.processBlock (buffer, midi);
        }
    };

    // The second press closes the take; the blocks after it finish the closing.
    const auto takeOneSecond = [&] (TovalinderAudioProcessor& processor)
    {
        pressRecord (processor);
        feed (processor);
        pressRecord (processor);
        process (processor, 4);
    };

    TovalinderAudioProcessor fresh;
    fresh.prepareToPlay (kRate, kBlock);
    takeOneSecond (fresh);
    // The reference loop is what a fresh track records from the same input.
    const auto expected = fresh.tracks[0].getLoopAudio();
    ASSERT_EQ (expected.length, input.getNumSamples());
    ASSERT_NE (expected.buffer, nullptr);

    const auto preset = home.folder.getChildFile ("Mid-take.marrowd");

    struct Case
    {
        const char* name;
        std::function<void (TovalinderAudioProcessor& from, TovalinderAudioProcessor& to)> saveAndRestore;
    };

    const Case cases[] {
        { "a project", [] (TovalinderAudioProcessor& from, TovalinderAudioProcessor& to) { restore (to, save (from)); } },
        { "a preset", [&preset] (TovalinderAudioProcessor& from, TovalinderAudioProcessor& to)
          {
              ASSERT_TRUE (from.savePresetFile (preset).wasOk());
              const auto loaded = to.loadPresetFile (preset);
              ASSERT_TRUE (loaded.wasOk()) << loaded.getErrorMessage();
          } },
    };

    for (const auto& c : cases)
    {
        TovalinderAudioProcessor recording;
        recording.prepareToPlay (kRate, kBlock);
        pressRecord (recording);
        feed (recording);
        // The track is mid-take, still recording, when its state is saved.
        ASSERT_EQ (recording.tracks[0].getState(), LoopTrack::recording) << c.name;

        TovalinderAudioProcessor reopened;
        reopened.prepareToPlay (kRate, kBlock);
        c.saveAndRestore (recording, reopened);
        process (reopened, 1);
        // After reopening, the track has no loop, so the partial take does not come back.
        EXPECT_EQ (reopened.tracks[0].getState(), LoopTrack::empty) << c.name;
        EXPECT_EQ (reopened.tracks[0].getLoopLength(), 0) << c.name;

        takeOneSecond (reopened);
        const auto taken = reopened.tracks[0].getLoopAudio();
        EXPECT_EQ (taken.state, LoopTrack::playing) << c.name;
        EXPECT_EQ (taken.length, expected.length) << c.name;

        // Samples are compared only when the lengths agree and a buffer exists; any mismatch has
        // already been reported above.
        if (taken.length != expected.length || taken.buffer == nullptr)
            continue;

        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < expected.length; ++k)
                ASSERT_EQ (taken.buffer->buffer.getSample (channel, k), expected.buffer->buffer.getSample (channel, k))
                    << c.name << ", channel " << channel << ", sample " << k;
    }
}
