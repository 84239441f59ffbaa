/*
 * Saves presets with savePresetFile and reads them back with loadPresetFile, covering the file
 * layout, the folder of WAV sample files beside each preset, the conversion of loops between
 * rates, the preset list and stepping through it, and what failed or damaged saves and loads leave
 * behind. Sessions come from fillSession and fillOtherSession. Files are compared byte for byte,
 * or as whole folder listings through contentsOf. Older and damaged files are built by hand with
 * oldPreset, writeOldRecord and byte offsets found through treeEnd. Each test that uses the disk
 * works in its own ScratchFolder under a TemporaryHome, and the tests that need immutable files
 * skip themselves where that flag cannot be set.
 */
#include "processor/CheckedValueTree.h"
#include "processor/PresetFile.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ImmutableFile.h"
#include "tests/support/PageFaultCounter.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <optional>

namespace
{
constexpr double kRate = 2000.0; // loop buffers of 120,000 samples
constexpr int kBlock = 256;
// The header read back at 735 is twelve characters, and writeString ends it with a zero byte: 12 +
// 1 = 13 bytes before the state tree begins.
constexpr size_t kHeaderBytes = 13;

// Two steps of 24 bits: the sample files hold the loops at that depth.
constexpr float kSampleFileTolerance = 1.0f / (float) (1 << 22);

// A folder of its own under the system's temporary folder, removed with everything in it.
struct ScratchFolder
{
    // createTempFile gives an unused name in the temporary folder without creating anything, so
    // the constructor makes that name a directory.
    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }

    // Copies are refused, so that two objects never delete the same folder.
    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    // Members are initialised before the constructor body runs, so the folder name exists by the
    // time createDirectory is called.
    juce::File folder = juce::File::createTempFile ("quillmere-presets");
};

float normalised (TovalinderAudioProcessor& processor, const juce::String& id)
{
    // The normalised value in 0 to 1, as the host sees it, rather than the value in the
    // parameter's own range.
    return processor.apvts.getParameter (id)->getValue();
}

void process (TovalinderAudioProcessor& processor, int numBlocks) { processSilence (processor, numBlocks, kBlock); }

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

// Lists only the folder's own entries, files and folders alike, without descending into
// subfolders.
juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());

    // A case-sensitive sort puts capitals first, so the listing at 803 reads "Track_9.wav
    // notes.txt track_1.wav".
    names.sort (false);
    return names;
}

juce::StringArray namesOf (const std::vector<juce::File>& files)
{
    juce::StringArray names;

    for (const auto& file : files)
        names.add (file.getFileName());

    return names;
}

// Three loops of different lengths, track 2 reversed with a window, slices on track 1, and
// settings of every kind the state tree carries.
void fillSession (TovalinderAudioProcessor& processor)
{
    // The processor is prepared before any loop is installed, so every loop of the session belongs
    // to kRate.
    processor.prepareToPlay (kRate, kBlock);
    // All eight tracks are active, so a track's loop is not left out of the save for lying beyond
    // the active count.
    processor.activeTrackCount = 8;
    processor.tracks[0].installBuffer (toneLoop (5000, 0.05f));
    processor.tracks[1].installBuffer (toneLoop (12345, 0.021f));
    processor.tracks[2].installBuffer (toneLoop (7000, 0.09f));
    processor.tracks[0].setSliceData (manualSlices());
    set (processor, "SLICE_DIV_1", 1.0f);
    set (processor, "REV_2", 1.0f);
    set (processor, "LOOP_START_2", 0.25f);
    set (processor, "LOOP_LENGTH_2", 0.5f);
    set (processor, "PAN_6", 0.1f);
    set (processor, "VOL_1", 0.3f);
    processor.setModulationLink ("FILT_3", 4, 0.6f);
    processor.lockedParams["PAN_2"] = true;
    processor.randomizeConfig.rndPitch = false;

    // Point 5 of LFO 3's table is moved, so that the comparison of state trees covers the tables
    // as well.
    auto table = processor.lfoBank[2].getTable();
    table[5] = -0.75f;
    processor.lfoBank[2].setTable (table);

    processor.storeSnapshot (3);
    // Blocks run so that what was installed and set has reached the tracks before anything is
    // saved.
    process (processor, 2);
}

// A processor with a session of its own, to load into.
void fillOtherSession (TovalinderAudioProcessor& processor)
{
    // Six active tracks with loops, slices on track 5, and VOL_2 and PAN_5 moved: values that a
    // load must either replace or reset.
    processor.prepareToPlay (kRate, kBlock);
    processor.activeTrackCount = 6;

    for (size_t track = 0; track < 6; ++track)
        processor.tracks[track].installBuffer (toneLoop (900 + 100 * (int) track, 0.2f));

    processor.tracks[4].setSliceData (manualSlices());
    set (processor, "VOL_2", 0.1f);
    set (processor, "PAN_5", 0.9f);
    process (processor, 1);
}

void expectLoopNear (const LoopTrack& track, const juce::AudioBuffer<float>& expected, int length, const juce::String& name)
{
    // An ASSERT inside this helper returns from the helper only, so the first wrong sample ends
    // the comparison instead of reporting every sample after it.
    ASSERT_EQ (track.getLoopLength(), length) << name;
    ASSERT_NE (track.getActiveBuffer(), nullptr) << name;

    for (int channel = 0; channel < 2; ++channel)
        for (int k = 0; k < length; ++k)
            ASSERT_NEAR (track.getActiveBuffer()->buffer.getSample (channel, k), expected.getSample (channel, k), kSampleFileTolerance)
                << name << ", channel " << channel << ", sample " << k;
}

juce::MemoryBlock withBytes (const juce::MemoryBlock& bytes, size_t size)
{
    // A size beyond the block gives the whole block, because of std::min.
    return { bytes.getData(), std::min (size, bytes.getSize()) };
}

size_t treeEnd (const juce::MemoryBlock& preset)
{
    // The tree is read for its length only. The position after it is where the track count begins,
    // and that count is followed by the first record 4 bytes later.
    juce::MemoryInputStream stream (preset, false);
    stream.setPosition ((juce::int64) kHeaderBytes);
    CheckedValueTree::read (stream);
    return (size_t) stream.getPosition();
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
{
    // The old file is deleted first, because a file output stream opened on an existing file
    // writes behind its old content.
    file.deleteFile();
    auto stream = file.createOutputStream();
    juce::WavAudioFormat format;
    // Two channels of 24 bits at the given rate, with no metadata.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));

    if (writer == nullptr)
        return false;

    // Once the writer exists it owns the stream. When creation fails, the unique_ptr still deletes
    // the stream on return.
    stream.release();
    return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

// A track record as the older versions wrote it: version 6 with its hasAudio byte (0: the loop
// lies in a sample file), version 5 without it and with the audio inside. Four slices played
// backwards.
void writeOldRecord (juce::OutputStream& stream, int version, const juce::AudioBuffer<float>& loop)
{
    const auto length = loop.getNumSamples();
    stream.writeInt (length);
    stream.writeInt (LoopTrack::playing);
    stream.writeDouble (0.0);

    // Version 6 writes a false flag and no audio; version 5 writes no flag, but each channel's
    // samples as raw floats, length samples per channel.
    if (version == 6)
        stream.writeBool (false);
    else
        for (int channel = 0; channel < 2; ++channel)
            stream.write (loop.getReadPointer (channel), (size_t) length * sizeof (float));

    stream.writeInt (2);
    stream.writeInt (4);

    // The steps read back at 1893 and 1894: the first is 3 and the fourth 0.
    for (const auto step : { 3, 2, 1, 0 })
        stream.writeInt (step);

    // Five rows of four values each, 0.1 × (row + step); for example, row 2 at step 3 holds 0.5.
    for (int row = 0; row < 5; ++row)
    {
        stream.writeInt (4);

        for (int step = 0; step < 4; ++step)
            stream.writeFloat (0.1f * (float) (row + step));
    }

    stream.writeFloat (0.5f);
    stream.writeFloat (0.1f);
    stream.writeInt (0);
}

juce::MemoryBlock oldPreset (const char* header, const juce::String& document, int version, const std::vector<juce::AudioBuffer<float>>& loops)
{
    // The layout: the header string, the document as a string, the track count as an int, then one
    // record per loop.
    juce::MemoryOutputStream stream;
    stream.writeString (header);
    stream.writeString (document);
    stream.writeInt ((int) loops.size());

    for (const auto& loop : loops)
        writeOldRecord (stream, version, loop);

    return stream.getMemoryBlock();
}

// The empty entry between the commas reads as 0; the test at 1884 expects that.
const char* const kOldDocument = R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters><PARAM id="VOL_1" value="0.25"/><LFO_TABLES><LFO index="0" table="0.5,,1"/></LFO_TABLES></Parameters>)";
} // namespace

TEST (PresetFile, ASavedPresetGivesAFreshInstanceEverySettingAndEveryLoop)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Dub.marrowd");

    TovalinderAudioProcessor source;
    fillSession (source);
    ASSERT_TRUE (source.savePresetFile (file).wasOk());

    juce::MemoryInputStream stream (bytesOf (file), true);
    // A fresh save starts with the current header, the same one kHeaderBytes counts.
    EXPECT_EQ (stream.readString(), "MARROWIND_V7");

    TovalinderAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    const auto result = restored.loadPresetFile (file);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    process (restored, 1);

    const auto expected = source.createStateTree();
    const auto actual = restored.createStateTree();
    // The whole state trees are compared, so that every setting made by fillSession is covered in
    // one check, with both trees printed on a mismatch.
    EXPECT_TRUE (actual.isEquivalentTo (expected)) << actual.toXmlString() << "\nexpected\n" << expected.toXmlString();
    EXPECT_EQ (restored.activeTrackCount.load(), 8);

    for (size_t track = 0; track < 3; ++track)
    {
        const auto& loop = source.tracks[track].getActiveBuffer()->buffer;
        expectLoopNear (restored.tracks[track], loop, source.tracks[track].getLoopLength(), "track " + juce::String (track + 1));
        EXPECT_EQ (restored.tracks[track].getState(), LoopTrack::playing) << track;
    }

    // Tracks 4 to 8 held no loop, so they come back empty.
    for (size_t track = 3; track < 8; ++track)
        EXPECT_EQ (restored.tracks[track].getLoopLength(), 0) << track;

    SliceData slices;
    restored.tracks[0].getSliceData (slices);
    EXPECT_EQ (slices.slicePattern, manualSlices().slicePattern);
    EXPECT_EQ (slices.transients, manualSlices().transients);
    EXPECT_EQ (slices.pan, manualSlices().pan);

    // The sample files: 24-bit stereo at the session's rate, one loop length each.
    juce::WavAudioFormat format;
    // Sample files are named after the 1-based track number, so tracks[1] is stored as
    // Track_2.wav. The reader takes ownership of the stream.
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (scratch.file ("Dub_Samples/Track_2.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, kRate);
    EXPECT_EQ (reader->lengthInSamples, 12345);
}

TEST (PresetFile, SampleFilesFollowTheTracksThatHaveALoopAtEachSave)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Dub.marrowd");
    const auto samples = scratch.file ("Dub_Samples");

    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    source.tracks[0].installBuffer (toneLoop (3000, 0.1f));
    source.tracks[2].installBuffer (toneLoop (4000, 0.2f));
    process (source, 1);

    ASSERT_TRUE (source.savePresetFile (file).wasOk());
    // Only tracks 1 and 3 held loops, so only their files are written, and the sample folder is
    // named after the preset.
    EXPECT_EQ (namesIn (samples).joinIntoString (" "), "Track_1.wav Track_3.wav");
    EXPECT_EQ (namesIn (scratch.folder).joinIntoString (" "), "Dub.marrowd Dub_Samples");

    // Files of other names in the folder are left alone.
    for (const auto* name : { "notes.txt", "Track_9.wav", "track_1.wav" })
        samples.getChildFile (name).replaceWithText ("kept");

    // Track 1 cleared, and track 3 beyond the active tracks: neither comes back from its old file.
    source.requestClear (0);
    // Track 5 (index 4) gets a loop, but with two active tracks both it and track 3 lie beyond the
    // active count and get no sample file.
    source.tracks[4].installBuffer (toneLoop (500, 0.3f));
    source.activeTrackCount = 2;
    process (source, 1);
    ASSERT_EQ (source.tracks[0].getLoopLength(), 0);

    ASSERT_TRUE (source.savePresetFile (file).wasOk());
    // Track_1.wav and Track_3.wav are removed and no Track_5.wav is written; the files the user
    // put there remain.
    EXPECT_EQ (namesIn (samples).joinIntoString (" "), "Track_9.wav notes.txt track_1.wav");

    // Saved over an old file, the preset is what a save to a new file writes: nothing of the old
    // content stays behind it.
    ASSERT_TRUE (source.savePresetFile (scratch.file ("Fresh.marrowd")).wasOk());
    // The two presets are byte for byte the same, so the file does not hold its own name.
    EXPECT_EQ (bytesOf (file), bytesOf (scratch.file ("Fresh.marrowd")));

    TovalinderAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    ASSERT_TRUE (restored.loadPresetFile (file).wasOk());
    process (restored, 1);
    EXPECT_EQ (restored.tracks[0].getLoopLength(), 0);
    // The cleared track comes back empty, not with the loop its old sample file held.
    EXPECT_EQ (restored.tracks[0].getState(), LoopTrack::empty);
    EXPECT_EQ (restored.tracks[2].getLoopLength(), 0);
}

TEST (PresetFile, ASampleFileBesideATrackThePresetHoldsEmptyIsNotLoaded)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Dub.marrowd");

    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    source.tracks[0].installBuffer (toneLoop (3000, 0.1f));
    process (source, 1);
    ASSERT_TRUE (source.savePresetFile (file).wasOk());

    // As an earlier version left them: a loop of a track that was empty at the last save.
    ASSERT_TRUE (writeWav (scratch.file ("Dub_Samples/Track_2.wav"), toneLoop (800, 0.3f), kRate));

    TovalinderAudioProcessor restored;
    restored.prepareToPlay (kRate, kBlock);
    ASSERT_TRUE (restored.loadPresetFile (file).wasOk());
    process (restored, 1);
    EXPECT_EQ (restored.tracks[0].getLoopLength(), 3000);
    EXPECT_EQ (restored.tracks[1].getLoopLength(), 0);
    EXPECT_EQ (restored.tracks[1].getState(), LoopTrack::empty);
}

TEST (PresetFile, APresetOfTwoTracksLoadsFourActiveWithTheOthersClearedAndReset)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Two.marrowd");

    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    // Only two tracks are active in the saved session.
    source.activeTrackCount = 2;
    source.tracks[1].installBuffer (toneLoop (2500, 0.1f));
    process (source, 1);
    ASSERT_TRUE (source.savePresetFile (file).wasOk());

    TovalinderAudioProcessor processor;
    fillOtherSession (processor);
    ASSERT_TRUE (processor.loadPresetFile (file).wasOk());
    process (processor, 1);

    // A preset of two active tracks still loads with four active.
    EXPECT_EQ (processor.activeTrackCount.load(), 4);
    EXPECT_EQ (processor.tracks[0].getLoopLength(), 0);
    EXPECT_EQ (processor.tracks[1].getLoopLength(), 2500);

    for (size_t track = 2; track < 8; ++track)
    {
        if (track < 4)
        {
            EXPECT_EQ (processor.tracks[track].getLoopLength(), 0) << track;
            EXPECT_EQ (processor.tracks[track].getState(), LoopTrack::empty) << track;
        }
        else
        {
            // Tracks 5 to 8 are beyond the active count, so they are only marked for clearing
            // here.
            EXPECT_TRUE (processor.tracks[track].clearRequested.load()) << track << ": cleared once it is in use again";
        }
    }

    // PAN_5 was moved to 0.9 by fillOtherSession and is back at its reset value of 0.5.
    EXPECT_NEAR (normalised (processor, "PAN_5"), 0.5f, 1.0e-6f) << "reset";
    // fillOtherSession gave track 5 slices; the load resets them.
    EXPECT_EQ (processor.tracks[4].slicePattern[0], 0) << "slice data reset";
    EXPECT_EQ (processor.tracks[4].getTransients().size(), 0u) << "slice data reset";
}

TEST (PresetFile, APresetSavedAtAnotherRateHasItsLoopsResampled)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Rate.marrowd");

    TovalinderAudioProcessor source;
    source.prepareToPlay (48000.0, kBlock);
    source.tracks[0].installBuffer (toneLoop (48000, 0.01f));
    process (source, 1);
    ASSERT_TRUE (source.savePresetFile (file).wasOk());

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (44100.0, kBlock);
    ASSERT_TRUE (processor.loadPresetFile (file).wasOk());
    process (processor, 1);

    // 48,000 divided by the ratio 48,000 / 44,100 comes out just below 44,100 and is truncated.
    EXPECT_EQ (processor.tracks[0].getLoopLength(), 44099);
}

// A preset or a project restored into an instance the host has not prepared yet keeps its loops
// until the first prepare, which gives them as a load into a prepared instance would: a sample
// file at its own rate, converted to the host's; a project's loop, which carries no rate, at the
// host's rate.
TEST (PresetFile, ALoopRestoredBeforeTheFirstPrepareKeepsItsLength)
{
    struct Case
    {
        const char* name;
        bool preset; // else the host's project chunk
        double savedRate;
        double hostRate;
        int expectedLength;
    };

    // The second case doubles the rate: 96,123 samples at 48 kHz become 96,123 × 2 = 192,246 at 96
    // kHz.
    const Case cases[] = {
        { "preset at 96 kHz", true, 96000.0, 96000.0, 96123 },
        { "preset at 48 kHz, host at 96 kHz", true, 48000.0, 96000.0, 192246 },
        { "project at 96 kHz", false, 96000.0, 96000.0, 96123 },
    };

    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Early.marrowd");

    for (const auto& c : cases)
    {
        juce::MemoryBlock chunk;

        {
            TovalinderAudioProcessor source;
            source.prepareToPlay (c.savedRate, kBlock);
            source.tracks[0].installBuffer (toneLoop (96123, 0.02f));
            process (source, 1);
            ASSERT_TRUE (source.savePresetFile (file).wasOk()) << c.name;
            // The host's project chunk of the same session, for the cases that restore a project
            // instead of loading the preset.
            chunk = save (source);
        }

        // restoreFirst puts the load before the first prepare; otherwise the processor is prepared
        // first and loads into a prepared instance.
        const auto loopAfter = [&] (bool restoreFirst)
        {
            TovalinderAudioProcessor processor;

            if (! restoreFirst)
                processor.prepareToPlay (c.hostRate, kBlock);

            if (c.preset)
                EXPECT_TRUE (processor.loadPresetFile (file).wasOk()) << c.name;
            else
                restore (processor, chunk);

            if (restoreFirst)
                processor.prepareToPlay (c.hostRate, kBlock);

            process (processor, 1);
            const auto& track = processor.tracks[0];
            const auto* audio = track.getActiveBuffer();
            // The copy has the track's loop length. With no active buffer it stays silent at that
            // length, so a length mismatch is still caught by the asserts below.
            juce::AudioBuffer<float> loop (2, track.getLoopLength());

            for (int channel = 0; channel < 2 && audio != nullptr; ++channel)
                loop.copyFrom (channel, 0, audio->buffer, channel, 0, loop.getNumSamples());

            return loop;
        };

        const auto early = loopAfter (true);
        const auto late = loopAfter (false);
        ASSERT_EQ (early.getNumSamples(), c.expectedLength) << c.name;
        ASSERT_EQ (late.getNumSamples(), c.expectedLength) << c.name;

        // The early and late loops must match exactly, sample for sample, not within a tolerance.
        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < c.expectedLength; ++k)
                ASSERT_EQ (early.getSample (channel, k), late.getSample (channel, k)) << c.name << ", channel " << channel << ", sample " << k;
    }
}

// A file loaded before the first prepare is still at its own rate when a preset is saved then:
// its sample file says so, and the loop keeps its length in seconds wherever the preset is loaded.
TEST (PresetFile, APresetSavedBeforeTheFirstPrepareKeepsTheRateOfItsLoadedLoops)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto second = scratch.file ("Second.wav");
    const auto file = scratch.file ("Unprepared.marrowd");
    // 48,000 samples at 48 kHz, one second of audio.
    ASSERT_TRUE (writeWav (second, toneLoop (48000, 0.02f), 48000.0));

    {
        TovalinderAudioProcessor source;
        // The file is loaded into an instance that has never been prepared, so its loop is still
        // at 48 kHz when the preset is saved.
        ASSERT_TRUE (source.loadFileIntoTrack (0, second).wasOk());
        ASSERT_TRUE (source.savePresetFile (file).wasOk());
    }

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (8000.0, kBlock);
    ASSERT_TRUE (processor.loadPresetFile (file).wasOk());
    process (processor, 1);

    // One second at the host's 8,000 Hz is 8,000 samples.
    EXPECT_EQ (processor.tracks[0].getLoopLength(), 8000);
}

// The first prepare converts loops loaded before it on the message thread, into buffers as
// committed as any other: the blocks after it neither touch the heap nor fault a page.
TEST (PresetFile, LoopsConvertedByTheFirstPrepareNeitherTouchTheHeapNorFaultAPage)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Slow.marrowd");

    {
        TovalinderAudioProcessor source;
        source.prepareToPlay (4000.0, kBlock);
        source.activeTrackCount = 8;

        // Track 8 (index 7) gets 200,000 − 7 × 1,000 = 193,000 samples at 4,000 Hz; doubled by the
        // load at 8,000 Hz, that gives the 386,000 checked below.
        for (size_t track = 0; track < 8; ++track)
            source.tracks[track].installBuffer (toneLoop (200000 - 1000 * (int) track, 0.01f * (float) (track + 1)));

        process (source, 1);
        ASSERT_TRUE (source.savePresetFile (file).wasOk());
    }

    std::size_t heapCalls = 0;
    auto lastLength = 0;

    const auto faults = fewestPageFaults (3, [&] (int)
    {
        TovalinderAudioProcessor processor;
        EXPECT_TRUE (processor.loadPresetFile (file).wasOk());
        // The preset is loaded before the first prepare, so the conversion happens inside
        // prepareToPlay.
        processor.prepareToPlay (8000.0, kBlock);

        // The block buffer needs as many channels as the wider of the input and output buses.
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
        const auto blockFaults = pageFaultsOfSilentBlocks (processor, buffer, 50, heapCalls);
        lastLength = processor.tracks[7].getLoopLength();
        return blockFaults;
    });

    // heapCalls is shared by all attempts, so zero means none of them touched the heap.
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (faults, 0);
    EXPECT_EQ (lastLength, 386000);
}

TEST (PresetFile, TheListHoldsThePresetsOfTheFolderInNaturalOrder)
{
    TemporaryHome home;
    ScratchFolder scratch;

    // Of these, only the three regular .marrowd files are listed. Excluded are the text file, the
    // .bak file with its extension in capitals, the hidden name starting with a dot, and the
    // folder made below.
    for (const auto* name : { "Preset 10.marrowd", "preset 2.marrowd", "Preset 1.marrowd", "notes.txt", "Preset 3.MARROWD.bak", ".Preset 4_temp3f2a.marrowd" })
        scratch.file (name).replaceWithText ("x");

    scratch.file ("Folder.marrowd").createDirectory();

    TovalinderAudioProcessor processor;
    processor.setPresetFolder (scratch.folder);
    // Natural order sorts by number and ignores case: 1, 2, 10, with "preset 2" between the
    // capitalised names.
    EXPECT_EQ (namesOf (processor.getPresetFiles()).joinIntoString ("|"), "Preset 1.marrowd|preset 2.marrowd|Preset 10.marrowd");
    EXPECT_EQ (processor.currentPresetIndex, -1);

    const auto missing = scratch.file ("gone");
    // A missing folder gives an empty list, but it is still kept as the folder and stored in the
    // user settings.
    processor.setPresetFolder (missing);
    EXPECT_TRUE (processor.getPresetFiles().empty());
    EXPECT_EQ (processor.getPresetFolder(), missing);
    EXPECT_EQ (processor.getUserSettings()->getValue ("PresetFolder"), missing.getFullPathName());
    auto settings = juce::XmlDocument::parse (home.settingsFile());
    ASSERT_NE (settings, nullptr);
    EXPECT_TRUE (settings->toString().contains (missing.getFullPathName())) << "written to the settings file at once";
}

// Three presets in the preset folder, each with its own VOL_1.
class PresetBrowsing : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TovalinderAudioProcessor writer;
        writer.prepareToPlay (kRate, kBlock);
        writer.setPresetFolder (scratch.folder);

        // Each preset gets its own VOL_1, so the volume shows which preset was loaded.
        for (size_t i = 0; i < std::size (kNames); ++i)
        {
            set (writer, "VOL_1", kVolumes[i]);
            ASSERT_TRUE (writer.savePresetFile (scratch.file (kNames[i])).wasOk());
            EXPECT_EQ (writer.currentPresetIndex, (int) i) << "a save into the preset folder selects the preset";
        }

        processor.prepareToPlay (kRate, kBlock);
        // A processor given the folder starts with no preset selected.
        processor.setPresetFolder (scratch.folder);
    }

    float volume() { return normalised (processor, "VOL_1"); }

    // Names sort as A, B, C, so a name's place in this array is its index in the list.
    static constexpr const char* kNames[] = { "A.marrowd", "B.marrowd", "C.marrowd" };
    static constexpr float kVolumes[] = { 0.1f, 0.2f, 0.3f };

    TemporaryHome home;
    ScratchFolder scratch;
    TovalinderAudioProcessor processor;
};

TEST_F (PresetBrowsing, NextAndPreviousWrapAround)
{
    struct Case
    {
        const char* name;
        int startIndex; // -1: none loaded
        bool next;
        int expectedIndex;
    };

    const Case cases[] = {
        { "next with none loaded: the first", -1, true, 0 },
        { "previous with none loaded: the last", -1, false, 2 },
        { "next on the last: the first", 2, true, 0 },
        { "previous on the first: the last", 0, false, 2 },
        { "next in the middle", 0, true, 1 },
        { "previous in the middle", 2, false, 1 },
    };

    for (const auto& c : cases)
    {
        if (c.startIndex >= 0)
            ASSERT_TRUE (processor.loadPresetByIndex (c.startIndex).wasOk()) << c.name;
        else
            processor.setPresetFolder (scratch.folder);

        ASSERT_EQ (processor.currentPresetIndex, c.startIndex) << c.name;
        EXPECT_TRUE ((c.next ? processor.loadNextPreset() : processor.loadPreviousPreset()).wasOk()) << c.name;
        EXPECT_EQ (processor.currentPresetIndex, c.expectedIndex) << c.name;
        EXPECT_NEAR (volume(), kVolumes[c.expectedIndex], 1.0e-6f) << c.name;
    }

    // Index 3 is past the last of the three presets, and -1 is before the first.
    EXPECT_TRUE (processor.loadPresetByIndex (3).failed());
    EXPECT_TRUE (processor.loadPresetByIndex (-1).failed());
    // The failed loads keep index 1, where the last case, a previous step from 2, left the
    // selection.
    EXPECT_EQ (processor.currentPresetIndex, 1);
}

// A step onto an entry that cannot be loaded keeps the loaded entry selected, and the next step
// in the same direction goes on past the damaged one.
TEST_F (PresetBrowsing, AStepOntoADamagedEntryKeepsTheLoadedOneAndTheNextStepGoesPastIt)
{
    // B is at index 1, between the two cases' start indexes, so every first step lands on it.
    scratch.file ("B.marrowd").replaceWithText ("damaged");

    struct Case
    {
        const char* name;
        int startIndex;
        bool next;
        int indexAfterSecondStep;
    };

    const Case cases[] = {
        { "next from the first", 0, true, 2 },
        { "previous from the last", 2, false, 0 },
    };

    for (const auto& c : cases)
    {
        const auto step = [&] { return c.next ? processor.loadNextPreset() : processor.loadPreviousPreset(); };
        ASSERT_TRUE (processor.loadPresetByIndex (c.startIndex).wasOk()) << c.name;

        const auto failed = step();
        EXPECT_TRUE (failed.failed()) << c.name;
        // The error names the file that failed, not the one that stays loaded.
        EXPECT_TRUE (failed.getErrorMessage().contains ("B.marrowd")) << c.name << ": " << failed.getErrorMessage();
        EXPECT_EQ (processor.currentPresetIndex, c.startIndex) << c.name << ": the loaded preset stays selected";
        EXPECT_NEAR (volume(), kVolumes[c.startIndex], 1.0e-6f) << c.name << ": nothing changed";

        EXPECT_TRUE (step().wasOk()) << c.name;
        EXPECT_EQ (processor.currentPresetIndex, c.indexAfterSecondStep) << c.name;
        EXPECT_NEAR (volume(), kVolumes[c.indexAfterSecondStep], 1.0e-6f) << c.name;
    }

    // A preset loaded after a failed step is where the next step starts from.
    ASSERT_TRUE (processor.loadPresetByIndex (0).wasOk());
    // This step fails on B again. Loading C by index then sets the start of the next step, which
    // wraps to A.
    ASSERT_TRUE (processor.loadNextPreset().failed());
    ASSERT_TRUE (processor.loadPresetByIndex (2).wasOk());
    EXPECT_TRUE (processor.loadNextPreset().wasOk());
    EXPECT_EQ (processor.currentPresetIndex, 0);
}

TEST_F (PresetBrowsing, SavingElsewhereLeavesTheListAndSavingIntoTheFolderRebuildsIt)
{
    ScratchFolder elsewhere;
    ASSERT_TRUE (processor.loadPresetByIndex (1).wasOk());

    // A save outside the preset folder changes neither the list nor the selection of B at index 1.
    ASSERT_TRUE (processor.savePresetFile (elsewhere.file ("Away.marrowd")).wasOk());
    EXPECT_EQ (namesOf (processor.getPresetFiles()).joinIntoString ("|"), "A.marrowd|B.marrowd|C.marrowd");
    EXPECT_EQ (processor.currentPresetIndex, 1);

    ASSERT_TRUE (processor.savePresetFile (scratch.file ("AB.marrowd")).wasOk());
    // AB sorts between A and B. The save selects it, at index 1, while B moves to index 2.
    EXPECT_EQ (namesOf (processor.getPresetFiles()).joinIntoString ("|"), "A.marrowd|AB.marrowd|B.marrowd|C.marrowd");
    EXPECT_EQ (processor.currentPresetIndex, 1);

    // Loading a file outside the folder selects no entry.
    ASSERT_TRUE (processor.loadPresetFile (elsewhere.file ("Away.marrowd")).wasOk());
    EXPECT_EQ (processor.currentPresetIndex, -1);
}

TEST (PresetFile, AFailedSaveSaysSoAndLeavesTheOldPresetWhole)
{
    TemporaryHome home;
    ScratchFolder scratch;

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    processor.tracks[0].installBuffer (toneLoop (3000, 0.1f));
    process (processor, 1);

    struct Case
    {
        const char* name;
        const char* preset;
        std::function<void()> spoil;
    };

    const Case cases[] = {
        { "a sample file's place is taken by a folder", "Dub.marrowd", [&]
          {
              scratch.file ("Dub_Samples/Track_1.wav").deleteFile();
              scratch.file ("Dub_Samples/Track_1.wav/inside").create();
          } },
        { "the sample folder's place is taken by a file", "Solo.marrowd", [&]
          {
              scratch.file ("Solo_Samples").deleteRecursively();
              scratch.file ("Solo_Samples").replaceWithText ("a file");
          } },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.preset);
        ASSERT_TRUE (processor.savePresetFile (file).wasOk()) << c.name;
        const auto before = bytesOf (file);
        c.spoil();
        // The listing is taken after the damage, so it holds what a failed save must leave in
        // place.
        const auto entries = namesIn (scratch.folder);

        set (processor, "VOL_1", 0.05f);
        // The loop and VOL_1 differ from the saved ones, so the save must write every file again,
        // not find them all as they were.
        processor.tracks[0].installBuffer (toneLoop (2000, 0.3f));
        process (processor, 1);

        const auto result = processor.savePresetFile (file);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_FALSE (result.getErrorMessage().isEmpty()) << c.name;
        EXPECT_EQ (bytesOf (file), before) << c.name;
        EXPECT_EQ (namesIn (scratch.folder), entries) << c.name << ": no temporary file stays behind";
    }

    const auto nowhere = scratch.file ("missing/Lost.marrowd");
    EXPECT_TRUE (processor.savePresetFile (nowhere).failed());
    // A save into a missing folder fails without creating that folder.
    EXPECT_FALSE (nowhere.getParentDirectory().exists());
    // A folder given as the preset's path is refused as well.
    EXPECT_TRUE (processor.savePresetFile (scratch.folder).failed());
}

namespace
{
// Every file and folder under `folder`, hidden ones included, by its path from there (folders
// with a trailing slash), with the bytes of each file.
std::map<juce::String, juce::MemoryBlock> contentsOf (const juce::File& folder)
{
    std::map<juce::String, juce::MemoryBlock> contents;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto& file = entry.getFile();

        if (entry.isDirectory())
            contents[file.getRelativePathFrom (folder) + "/"] = {};
        else
            contents[file.getRelativePathFrom (folder)] = bytesOf (file);
    }

    return contents;
}

juce::String pathsOf (const std::map<juce::String, juce::MemoryBlock>& contents)
{
    juce::StringArray paths;

    for (const auto& [path, bytes] : contents)
        paths.add (path);

    // The map keeps its keys sorted, so equal sets of paths give the same string.
    return paths.joinIntoString (" | ");
}

void expectSameContents (const std::map<juce::String, juce::MemoryBlock>& actual,
                         const std::map<juce::String, juce::MemoryBlock>& expected, const juce::String& name)
{
    ASSERT_EQ (pathsOf (actual), pathsOf (expected)) << name;

    // The framework's comparison hands memcmp the null data of an empty block.
    const auto same = [] (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    {
        return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
    };

    for (const auto& [path, bytes] : expected)
        EXPECT_TRUE (same (actual.at (path), bytes)) << name << ": " << path << " changed";
}

// Whether files in `folder` can be made immutable here; not on every file system, and not without
// the right to.
bool canMakeFilesImmutable (const juce::File& folder)
{
    const auto probe = folder.getChildFile ("probe");
    // A probe counts as immutable only when the flag is set and deleting the file then fails.
    probe.replaceWithText ("probe");
    auto set = false;

    {
        const ImmutableFile locked (probe);
        set = locked.isSet() && ! probe.deleteFile();
    }

    // This delete runs after the ImmutableFile has left its scope.
    probe.deleteFile();
    return set;
}

// A preset "Dub" saved with loops on tracks 1 to 3, a note of the user's in its sample folder,
// and the session moved on since: tracks 1 and 2 hold other loops, track 3 is empty and VOL_1 has
// moved. A save over the old preset must leave the folder with all of the old one or all of the
// new one.
struct OldPresetAndNewSession
{
    OldPresetAndNewSession()
    {
        processor.prepareToPlay (kRate, kBlock);

        // Tracks 1 to 3 get loops of 3,000, 4,000 and 5,000 samples, which the first save writes
        // to Track_1.wav to Track_3.wav.
        for (size_t track = 0; track < 3; ++track)
            processor.tracks[track].installBuffer (toneLoop (3000 + 1000 * (int) track, 0.1f * (float) (track + 1)));

        process (processor, 1);
        saved = processor.savePresetFile (file).wasOk();
        samples.getChildFile ("notes.txt").replaceWithText ("the user's");

        set (processor, "VOL_1", 0.05f);
        processor.tracks[0].installBuffer (toneLoop (2000, 0.3f));
        processor.tracks[1].installBuffer (toneLoop (2500, 0.4f));
        // Track 3 becomes empty, so a save over the old preset has to remove Track_3.wav as well.
        processor.requestClear (2);
        process (processor, 1);
    }

    void expectRefusedWithOldPresetWhole (const juce::String& name, const juce::String& namedFile)
    {
        // The folder is taken, contents included, before the attempt, so anything the failed save
        // changed or left behind shows up.
        const auto before = contentsOf (scratch.folder);
        const auto result = processor.savePresetFile (file);
        EXPECT_TRUE (result.failed()) << name;
        EXPECT_TRUE (result.getErrorMessage().contains (namedFile)) << name << ": " << result.getErrorMessage();
        expectSameContents (contentsOf (scratch.folder), before, name + ", after the failed save");
    }

    // Byte for byte what a save into an empty folder writes, beside the user's note.
    void expectSavedWhole (const juce::String& name)
    {
        ASSERT_TRUE (processor.savePresetFile (file).wasOk()) << name;

        ScratchFolder fresh;
        ASSERT_TRUE (processor.savePresetFile (fresh.file ("Dub.marrowd")).wasOk()) << name;
        // The fresh save has no note, so the user's note is added to what the folder is expected
        // to hold.
        auto expected = contentsOf (fresh.folder);
        expected["Dub_Samples/notes.txt"] = bytesOf (samples.getChildFile ("notes.txt"));
        expectSameContents (contentsOf (scratch.folder), expected, name + ", after the save that went through");
    }

    TemporaryHome home;
    ScratchFolder scratch;
    juce::File file = scratch.file ("Dub.marrowd");
    juce::File samples = scratch.file ("Dub_Samples");
    TovalinderAudioProcessor processor;
    bool saved = false;
};
} // namespace

TEST (PresetFile, AFolderInThePlaceOfASampleFileFailsTheSaveBeforeAnyFileIsReplaced)
{
    OldPresetAndNewSession session;
    ASSERT_TRUE (session.saved);

    const auto track2 = session.samples.getChildFile ("Track_2.wav");
    ASSERT_TRUE (track2.deleteFile());
    // A folder holding a file now takes Track_2.wav's name, so that file cannot be replaced.
    ASSERT_TRUE (track2.getChildFile ("inside").create().wasOk());

    session.expectRefusedWithOldPresetWhole ("a folder in the place of Track_2.wav", "Track_2.wav");

    ASSERT_TRUE (track2.deleteRecursively());
    session.expectSavedWhole ("Track_2.wav's place free again");
}

TEST (PresetFile, AFileThatCannotBeReplacedOrRemovedLeavesTheWholeOldPreset)
{
    {
        ScratchFolder probe;

        // The probe works in a folder of its own, which is gone before the cases begin.
        if (! canMakeFilesImmutable (probe.folder))
            GTEST_SKIP() << "files cannot be made immutable here";
    }

    struct Case
    {
        const char* name;
        const char* lockedFile;
        const char* namedFile;
    };

    const Case cases[] = {
        { "a sample file that cannot be replaced", "Dub_Samples/Track_2.wav", "Track_2.wav" },
        { "the sample file of a track that is empty now, which cannot be removed", "Dub_Samples/Track_3.wav", "Track_3.wav" },
        { "the preset file, which cannot be replaced", "Dub.marrowd", "Dub.marrowd" },
    };

    for (const auto& c : cases)
    {
        OldPresetAndNewSession session;
        ASSERT_TRUE (session.saved) << c.name;

        {
            // The lock holds only inside this scope, so the save after it runs with the file free
            // again.
            const ImmutableFile locked (session.scratch.file (c.lockedFile));
            ASSERT_TRUE (locked.isSet()) << c.name;
            session.expectRefusedWithOldPresetWhole (c.name, c.namedFile);
        }

        session.expectSavedWhole (c.name);
    }
}

// A save that fails takes away what it made: the staged files, and the sample folder when there
// was none before.
TEST (PresetFile, AFailedSaveRemovesTheSampleFolderItMade)
{
    TemporaryHome home;
    ScratchFolder scratch;

    if (! canMakeFilesImmutable (scratch.folder))
        GTEST_SKIP() << "files cannot be made immutable here";

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    processor.tracks[0].installBuffer (toneLoop (3000, 0.1f));
    process (processor, 1);

    // As an older version left it, with its audio inside and no sample folder.
    const auto file = scratch.file ("Old.marrowd");
    // A version 5 preset holds its audio inside the file and has no sample folder.
    const auto old = oldPreset (PresetFile::kVersion5Header, kOldDocument, 5, { toneLoop (1000, 0.2f) });
    ASSERT_TRUE (file.replaceWithData (old.getData(), old.getSize()));

    const ImmutableFile locked (file);
    ASSERT_TRUE (locked.isSet());

    EXPECT_TRUE (processor.savePresetFile (file).failed());
    // Old_Samples, made for the new save, is removed again along with every staged file.
    EXPECT_EQ (pathsOf (contentsOf (scratch.folder)), "Old.marrowd");
    EXPECT_TRUE (bytesOf (file) == old);
}

// A preset's name may be as long as the file system allows a file name, 255 bytes with its
// extension; its sample folder's name is as long. Longer names, and names that reach into a folder
// that does not exist, are refused and leave nothing behind.
TEST (PresetFile, NamesUpToTheLongestTheFileSystemTakesAreSaved)
{
    TemporaryHome home;
    ScratchFolder scratch;

    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    source.tracks[0].installBuffer (toneLoop (1200, 0.1f));
    process (source, 1);

    // Repeats a UTF-8 sequence a number of times, so that name lengths can be counted in bytes.
    const auto letters = [] (const char* letter, int count) { return juce::String::repeatedString (juce::CharPointer_UTF8 (letter), count); };

    struct Case
    {
        const char* name;
        juce::String presetName;
        bool valid;
    };

    // 247 bytes plus ".marrowd" is 255, and 247 plus "_Samples" is 255 too. 123 two-byte letters
    // and one of one byte make 247 bytes, while 124 two-byte letters make 248.
    const Case cases[] = {
        { "200 letters", letters ("a", 200), true },
        { "234 letters", letters ("b", 234), true },
        { "247 letters, the longest", letters ("c", 247), true },
        { "247 bytes in letters of two bytes and one", letters ("\xc3\xa9", 123) + "d", true },
        { "248 letters", letters ("e", 248), false },
        { "248 bytes in letters of two bytes", letters ("\xc3\xa9", 124), false },
        { "a name that reaches into a missing folder", "Missing/Dub", false },
    };

    for (const auto& c : cases)
    {
        const auto file = scratch.file (c.presetName + ".marrowd");

        // Each valid name is saved twice, into an empty place and then over itself.
        for (const auto* save : { "a new preset", "saved over" })
        {
            const auto result = source.savePresetFile (file);

            if (! c.valid)
            {
                EXPECT_TRUE (result.failed()) << c.name;
                EXPECT_TRUE (result.getErrorMessage().contains (file.getFileName())) << c.name << ": " << result.getErrorMessage();
                EXPECT_EQ (pathsOf (contentsOf (scratch.folder)), "") << c.name << ": nothing is left behind";
                // A refused name is not saved a second time.
                break;
            }

            ASSERT_TRUE (result.wasOk()) << c.name << ", " << save << ": " << result.getErrorMessage();
            const auto samples = c.presetName + "_Samples";
            EXPECT_EQ (pathsOf (contentsOf (scratch.folder)), c.presetName + ".marrowd | " + samples + "/ | " + samples + "/Track_1.wav")
                << c.name << ", " << save;
        }

        if (! c.valid)
            continue;

        TovalinderAudioProcessor restored;
        restored.prepareToPlay (kRate, kBlock);
        ASSERT_TRUE (restored.loadPresetFile (file).wasOk()) << c.name;
        process (restored, 1);
        expectLoopNear (restored.tracks[0], source.tracks[0].getActiveBuffer()->buffer, 1200, c.name);

        // The files are removed so that the next case starts from an empty folder; the checks that
        // nothing is left behind depend on it.
        file.deleteFile();
        PresetFile::sampleFolderFor (file).deleteRecursively();
    }
}

TEST (PresetFile, ASampleFolderAlwaysLiesBesideItsPreset)
{
    ScratchFolder scratch;

    for (const auto* name : { "Dub.marrowd", "my.song.v2.marrowd", "..marrowd", "No extension", ".hidden.marrowd" })
    {
        const auto folder = PresetFile::sampleFolderFor (scratch.file (name));
        EXPECT_EQ (folder.getParentDirectory(), scratch.folder) << name;
        EXPECT_TRUE (folder.getFileName().endsWith ("_Samples")) << name;
    }

    // Only the last extension is removed: "my.song.v2.marrowd" gives "my.song.v2_Samples".
    EXPECT_EQ (PresetFile::sampleFolderFor (scratch.file ("my.song.v2.marrowd")).getFileName(), "my.song.v2_Samples");
}

TEST (PresetFile, AnUnreadableDamagedOrForeignPresetChangesNothing)
{
    TemporaryHome home;
    ScratchFolder scratch;
    juce::MemoryBlock good;
    juce::MemoryBlock hostChunk;

    {
        TovalinderAudioProcessor source;
        fillSession (source);
        // With four active tracks, the record count at countAt is 4.
        source.activeTrackCount = 4;
        ASSERT_TRUE (source.savePresetFile (scratch.file ("Good.marrowd")).wasOk());
        good = bytesOf (scratch.file ("Good.marrowd"));
        hostChunk = save (source);
    }

    const auto countAt = treeEnd (good);
    // The first record starts after the 4 bytes of the track count.
    const auto firstRecord = countAt + 4;
    const auto patched = [&good] (size_t at, int value)
    {
        auto bytes = good;
        // Writes an int into a copy of the good file at a given byte offset.
        std::memcpy (static_cast<char*> (bytes.getData()) + at, &value, sizeof (value));
        return bytes;
    };
    const auto headed = [] (const char* header, const juce::MemoryBlock& rest)
    {
        juce::MemoryOutputStream stream;
        stream.writeString (header);
        stream.write (rest.getData(), rest.getSize());
        return stream.getMemoryBlock();
    };

    juce::Random random (11);
    juce::MemoryBlock noise (4000);
    // A fixed seed gives the same noise on every run.
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random.nextInt (256);

    auto unknownVersion = good;
    // Byte 11 is the last character of the header, its version digit, made 8.
    static_cast<char*> (unknownVersion.getData())[11] = '8';

    juce::MemoryOutputStream invalidTree;
    invalidTree.writeString (PresetFile::kHeader);
    // An empty ValueTree written where the state tree belongs.
    juce::ValueTree().writeToStream (invalidTree);
    invalidTree.writeInt (0);

    juce::MemoryOutputStream unendedText;
    unendedText.writeString (PresetFile::kVersion6Header);
    // The text is written without the zero byte that would end it.
    unendedText.writeText ("<Parameters/>", false, false, nullptr);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };

    const Case cases[] = {
        { "an empty file", {} },
        { "half a header", withBytes (good, 6) },
        { "the header alone", withBytes (good, kHeaderBytes) },
        { "an unknown version", unknownVersion },
        { "a host chunk", hostChunk },
        { "cut inside the tree", withBytes (good, kHeaderBytes + 300) },
        { "cut after the tree", withBytes (good, countAt) },
        { "cut inside the track count", withBytes (good, countAt + 2) },
        { "cut inside a record's header", withBytes (good, firstRecord + 9) },
        { "a negative track count", patched (countAt, -1) },
        { "a record longer than the file with its audio inside", [&] { auto bytes = patched (firstRecord, std::numeric_limits<int>::max());
                                                                       // Byte 16 of the record, after its two ints and its
                                                                       // double, is the flag for audio inside, set here.
                                                                       static_cast<char*> (bytes.getData())[firstRecord + 16] = 1;
                                                                       return bytes; }() },
        { "a pattern count beyond the file", patched (firstRecord + 17 + 4, 1 << 28) },
        { "an invalid tree", invalidTree.getMemoryBlock() },
        { "noise behind the header", headed (PresetFile::kHeader, noise) },
        { "noise behind an older header", headed (PresetFile::kVersion5Header, noise) },
        { "an older document without its end", unendedText.getMemoryBlock() },
        { "noise", noise },
    };

    TovalinderAudioProcessor processor;
    fillOtherSession (processor);
    // The host chunk is taken before the loads, so any change made by a failed load shows up.
    const auto before = save (processor);
    const auto file = scratch.file ("Case.marrowd");

    for (const auto& c : cases)
    {
        // An empty file is written by deleting the old one.
        file.replaceWithData (c.bytes.getData(), c.bytes.getSize());
        // Creating the file afterwards makes the empty case exist as a file of no bytes.
        ASSERT_TRUE (file.create().wasOk()) << c.name;
        ASSERT_EQ (file.getSize(), (juce::int64) c.bytes.getSize()) << c.name;

        const auto result = processor.loadPresetFile (file);
        EXPECT_TRUE (result.failed()) << c.name;
        EXPECT_TRUE (result.getErrorMessage().contains ("Case.marrowd")) << c.name;
        EXPECT_EQ (save (processor), before) << c.name;
    }

    EXPECT_TRUE (processor.loadPresetFile (scratch.file ("nothing here.marrowd")).failed());
    EXPECT_TRUE (processor.loadPresetFile (scratch.folder).failed());
}

namespace
{
// Where the samples of a WAV file begin: behind the "data" chunk's name and size.
size_t wavDataStart (const juce::MemoryBlock& wav)
{
    const auto* bytes = static_cast<const char*> (wav.getData());

    // The search starts behind the 12 bytes of the RIFF header. With no data chunk, it returns the
    // file's size.
    for (size_t at = 12; at + 8 <= wav.getSize(); ++at)
        if (std::memcmp (bytes + at, "data", 4) == 0)
            return at + 8;

    return wav.getSize();
}

juce::MemoryBlock aiffBytes (const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock bytes;
    auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
    juce::AiffAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), rate, 2, 24, {}, 0));

    if (writer != nullptr)
    {
        // The writer owns the stream from here on and writes into bytes through it.
        stream.release();
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }

    // The writer is destroyed before bytes is returned, so the file is finished by then.
    writer.reset();
    return bytes;
}
} // namespace

// One damaged sample file costs no more than what it lost: its track plays what could be read of
// it, silent beyond that (or silent throughout), every other track and setting is loaded, and the
// load names the file.
TEST (PresetFile, ADamagedSampleFileGivesItsTrackWhatCouldBeReadAndIsNamed)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto file = scratch.file ("Dub.marrowd");

    TovalinderAudioProcessor source;
    fillSession (source);
    ASSERT_TRUE (source.savePresetFile (file).wasOk());

    const auto sampleFile = scratch.file ("Dub_Samples/Track_2.wav");
    const auto whole = bytesOf (sampleFile);
    const auto& loop = source.tracks[1].getActiveBuffer()->buffer;
    constexpr int kLength = 12345;
    constexpr int kFramesKept = 1000;
    // A stereo frame of 24-bit samples takes 2 × 3 = 6 bytes. The cut keeps 1,000 frames: the data
    // start plus 6,000 bytes.
    constexpr size_t kFrameBytes = 6;

    auto brokenHeader = whole;
    // The RIFF id at the very start of the file is overwritten.
    std::memcpy (brokenHeader.getData(), "JUNK", 4);

    struct Case
    {
        const char* name;
        std::optional<juce::MemoryBlock> bytes; // none: no file
        int framesRead;
        bool damaged;
    };

    const Case cases[] = {
        { "cut short in the audio", withBytes (whole, wavDataStart (whole) + kFramesKept * kFrameBytes), kFramesKept, true },
        { "a broken header", brokenHeader, 0, true },
        { "an empty file", juce::MemoryBlock(), 0, true },
        { "an AIFF file in its place", aiffBytes (loop, kRate), 0, true },
        { "whole", whole, kLength, false },
        { "missing", std::nullopt, 0, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The file is deleted before each case, so the missing case really has none.
        sampleFile.deleteFile();

        if (c.bytes.has_value())
            ASSERT_TRUE (sampleFile.replaceWithData (c.bytes->getData(), c.bytes->getSize()) && sampleFile.create().wasOk());

        TovalinderAudioProcessor processor;
        fillOtherSession (processor);
        const auto result = processor.loadPresetFile (file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        process (processor, 1);

        if (c.damaged)
        {
            ASSERT_EQ (result.getDamagedSampleFiles().size(), 1u);
            EXPECT_EQ (result.getDamagedSampleFiles().front().file, sampleFile);
            EXPECT_TRUE (result.getWarningMessage().contains ("Track_2.wav")) << result.getWarningMessage();
        }
        else
        {
            EXPECT_FALSE (result.hasWarnings()) << result.getWarningMessage();
        }

        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (loop);
        // Everything from framesRead on is cleared. For 1,000 frames, samples 1,000 to 12,344 are
        // silent; for 0, the whole loop is.
        expected.clear (c.framesRead, expected.getNumSamples() - c.framesRead);
        expectLoopNear (processor.tracks[1], expected, kLength, "track 2");
        EXPECT_EQ (processor.tracks[1].getState(), LoopTrack::playing);

        for (const size_t track : { 0u, 2u })
            expectLoopNear (processor.tracks[track], source.tracks[track].getActiveBuffer()->buffer,
                            source.tracks[track].getLoopLength(), "track " + juce::String (track + 1));

        const auto expectedTree = source.createStateTree();
        EXPECT_TRUE (processor.createStateTree().isEquivalentTo (expectedTree));
        EXPECT_EQ (processor.activeTrackCount.load(), 8);
    }
}

TEST (PresetFile, ValuesReadFromAPresetAreCheckedLikeAnyOther)
{
    TemporaryHome home;
    ScratchFolder scratch;
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();

    TovalinderAudioProcessor source;
    source.prepareToPlay (kRate, kBlock);
    auto tree = source.createStateTree();

    juce::Array<juce::var> points;
    // Three points: one that is no number, one above the table's range, and one inside it.
    points.add (nan, 7.0, -0.25);
    tree.getChildWithName ("LFOTables").getChild (0).setProperty ("table", points, nullptr);

    auto modulation = tree.getChildWithName ("Modulation");
    modulation.removeAllChildren (nullptr);
    // One link with a depth that is no number and one with a depth far above 1.
    modulation.appendChild (juce::ValueTree ("Link").setProperty ("param", "FILT_1", nullptr).setProperty ("lfo", 1, nullptr).setProperty ("depth", nan, nullptr), nullptr);
    modulation.appendChild (juce::ValueTree ("Link").setProperty ("param", "FILT_2", nullptr).setProperty ("lfo", 2, nullptr).setProperty ("depth", 1.0e30, nullptr), nullptr);

    // One record with non-finite and out-of-range slice data.
    juce::MemoryOutputStream stream;
    stream.writeString (PresetFile::kHeader);
    tree.writeToStream (stream);
    stream.writeInt (1);
    // The record: loop length 0, an empty state, a double, no audio inside, then the slice data.
    stream.writeInt (0);
    stream.writeInt (LoopTrack::empty);
    stream.writeDouble (0.0);
    stream.writeBool (false);
    stream.writeInt (2);
    stream.writeInt (4);
    // 99 and -7 lie outside the range checked at 1808.
    for (const auto step : { 99, -7, 1, 0 })
        stream.writeInt (step);
    for (int row = 0; row < 5; ++row)
    {
        stream.writeInt (4);
        for (const auto value : { nan, 0.5f, std::numeric_limits<float>::infinity(), 0.25f })
            stream.writeFloat (value);
    }
    stream.writeFloat (nan);
    stream.writeFloat (0.0f);
    stream.writeInt (2);
    stream.writeFloat (7.0f);
    stream.writeFloat (nan);

    const auto file = scratch.file ("Odd.marrowd");
    ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getDataSize()));

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    const auto tableBefore = processor.lfoBank[0].getTable();
    ASSERT_TRUE (processor.loadPresetFile (file).wasOk());

    const auto table = processor.lfoBank[0].getTable();
    EXPECT_EQ (table[0], tableBefore[0]) << "a point that is no number keeps its value";
    // The point of 7 is brought down to 1.
    EXPECT_EQ (table[1], 1.0f);
    EXPECT_EQ (table[2], -0.25f);

    // The link whose depth is no number ends up with a depth of 0.
    EXPECT_EQ (processor.modulation.getDepth (processor.getParameterIndex ("FILT_1"), 1), 0.0f);
    const auto depth = processor.modulation.getDepth (processor.getParameterIndex ("FILT_2"), 2);
    // A depth of 1e30 ends up above 0 and at most 1.
    EXPECT_TRUE (std::isfinite (depth) && depth > 0.0f && depth <= 1.0f) << depth;

    SliceData slices;
    processor.tracks[0].getSliceData (slices);

    for (const auto step : slices.slicePattern)
        EXPECT_TRUE (step >= -1 && step < 64) << step;

    for (const auto* row : { &slices.stutter, &slices.decay, &slices.pan, &slices.width, &slices.reverse })
        for (const auto value : *row)
            EXPECT_TRUE (std::isfinite (value)) << value;

    for (const auto marker : slices.transients)
        EXPECT_TRUE (marker >= 0.0f && marker <= 1.0f) << marker;

    EXPECT_TRUE (std::isfinite (processor.tracks[0].sliceDecay.load()));
}

TEST (PresetFile, OlderPresetsHaveTheirDocumentAndTheirTracksRead)
{
    TemporaryHome home;
    ScratchFolder scratch;
    const auto first = toneLoop (1500, 0.05f);
    const auto second = toneLoop (2200, 0.11f);
    const auto fromSampleFile = toneLoop (1700, 0.07f);

    // Elements nested far deeper than any document of these files, which the parser would
    // follow until the stack ran out.
    const auto deep = juce::String::repeatedString ("<a x=\"/>\">", 200000);

    struct Case
    {
        const char* name;
        const char* header;
        int version;
        juce::String document;
        bool documentApplies;
    };

    const Case cases[] = {
        { "version 6", PresetFile::kVersion6Header, 6, kOldDocument, true },
        { "version 5", PresetFile::kVersion5Header, 5, kOldDocument, true },
        { "version 6 with a text that is no XML", PresetFile::kVersion6Header, 6, "<Parameters><unclosed", false },
        { "version 5 with a document nested 200,000 deep", PresetFile::kVersion5Header, 5, deep, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Commas are replaced in the file name made from the case's name.
        const auto file = scratch.file (juce::String (c.name).replaceCharacter (',', '_') + ".marrowd");
        const auto bytes = oldPreset (c.header, c.document, c.version, { first, second });
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        // Version 6 takes the loop of a track from its sample file; version 5 has it inside.
        ASSERT_TRUE (PresetFile::sampleFolderFor (file).createDirectory().wasOk());
        // Only track 2 gets a sample file.
        ASSERT_TRUE (writeWav (PresetFile::sampleFileFor (PresetFile::sampleFolderFor (file), 2), fromSampleFile, kRate));

        TovalinderAudioProcessor processor;
        fillOtherSession (processor);
        const auto result = processor.loadPresetFile (file);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        process (processor, 1);

        // Two records still load with four active tracks, like the two-track preset at 861.
        EXPECT_EQ (processor.activeTrackCount.load(), 4);

        if (c.version == 6)
        {
            // Version 6 held no audio for track 1 and there is no file for it.
            EXPECT_EQ (processor.tracks[0].getLoopLength(), 1500) << "no sample file: a silent loop of the stored length";
            EXPECT_EQ (processor.tracks[0].getActiveBuffer()->buffer.getMagnitude (0, 1500), 0.0f);
            expectLoopNear (processor.tracks[1], fromSampleFile, 1700, "track 2");
        }
        else
        {
            expectLoopNear (processor.tracks[0], first, 1500, "track 1");
            expectLoopNear (processor.tracks[1], second, 2200, "track 2");
        }

        const auto table = processor.lfoBank[0].getTable();

        if (c.documentApplies)
        {
            EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("VOL_1")->load(), 0.25f);
            EXPECT_FLOAT_EQ (table[1], 0.0f);
            EXPECT_FLOAT_EQ (table[2], 1.0f);
        }
        else
        {
            // The document is rejected, so VOL_1 is not set to the document's 0.25.
            EXPECT_FLOAT_EQ (processor.apvts.getRawParameterValue ("VOL_1")->load(), 1.0f);
        }

        EXPECT_EQ (processor.tracks[2].getLoopLength(), 0);
        // The pattern written by writeOldRecord, 3, 2, 1, 0, is read back in that order; the fifth
        // step, beyond the stored four, reads 4.
        EXPECT_EQ (processor.tracks[1].slicePattern[0], 3);
        EXPECT_EQ (processor.tracks[1].slicePattern[3], 0);
        EXPECT_EQ (processor.tracks[1].slicePattern[4], 4);
    }
}

// The loading thread makes and fills every buffer; the audio thread only swaps pointers.
TEST (PresetFile, TheBlocksAfterALoadNeitherTouchTheHeapNorFaultAPage)
{
    TemporaryHome home;
    ScratchFolder scratch;
    constexpr double rate = 8000.0;
    const auto file = scratch.file ("Eight.marrowd");

    {
        TovalinderAudioProcessor source;
        source.prepareToPlay (rate, kBlock);
        source.activeTrackCount = 8;

        for (size_t track = 0; track < 8; ++track)
            source.tracks[track].installBuffer (toneLoop (400000 - 1000 * (int) track, 0.01f * (float) (track + 1)));

        process (source, 1);
        ASSERT_TRUE (source.savePresetFile (file).wasOk());
    }

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (rate, kBlock);
    // Eight active tracks play before the load, so the load replaces buffers on tracks already in
    // use.
    processor.activeTrackCount = 8;
    process (processor, 50);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
    std::size_t heapCalls = 0;

    // Each attempt loads the file afresh, so every attempt's first blocks meet new buffers.
    const auto faults = fewestPageFaults (3, [&] (int)
    {
        EXPECT_TRUE (processor.loadPresetFile (file).wasOk());
        return pageFaultsOfSilentBlocks (processor, buffer, 50, heapCalls);
    });

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_EQ (faults, 0);
    // 400,000 − 7 × 1,000 = 393,000 samples for track 8, unchanged since the rates match.
    EXPECT_EQ (processor.tracks[7].getLoopLength(), 393000);
    // The output block is not silent, so the loops that were loaded are playing.
    EXPECT_GT (buffer.getMagnitude (0, 0, kBlock), 0.01f) << "the loaded loops play";
}
