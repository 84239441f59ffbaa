/*
 * Exercises copying one track's settings and pasting them onto another on a prepared processor.
 * The fixture prepares at 48 kHz with eight active tracks and runs one block. Helpers then address
 * a track by its 0-based index, while parameter ids carry the 1-based track number. Each test
 * copies, pastes and checks the target. ChangeRecorder catches the host notifications a paste
 * sends, and blocks run after the paste show what the audio thread makes of it.
 */
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
constexpr int kBlock = 512;
// This is a 0-based index; its parameter ids end in 2 because the helpers add one.
constexpr int kSource = 1; // track 2
constexpr int kTarget = 4; // track 5

// Every parameter change the host would be told of, by index.
struct ChangeRecorder : juce::AudioProcessorListener
{
    // A set, so a parameter notified more than once still counts once when compared with the
    // expected set.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { changed.insert (index); }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::set<int> changed;
};

// Stereo loop with a different shape per channel: 0.5 sin on the left, 0.25 cos on the right. The
// second argument is the phase step per sample, so toneLoop (1000, 0.3f) differs clearly from a
// default loop.
juce::AudioBuffer<float> toneLoop (int length, float frequency = 0.01f)
{
    juce::AudioBuffer<float> loop (2, length);

    for (int i = 0; i < length; ++i)
    {
        loop.setSample (0, i, 0.5f * std::sin (frequency * (float) i));
        loop.setSample (1, i, 0.25f * std::cos (frequency * (float) i));
    }

    return loop;
}

// These are the per-track prefixes the paste must leave alone, so the tests skip them when setting
// and comparing values.
bool isButton (const juce::String& prefix)
{
    return prefix == "TRIG_" || prefix == "CLEAR_" || prefix == "RND_TRK_";
}

void expectSameSliceData (const SliceData& actual, const SliceData& expected)
{
    EXPECT_EQ (actual.sliceDiv, expected.sliceDiv);
    EXPECT_EQ (actual.slicePattern, expected.slicePattern);
    EXPECT_EQ (actual.transients, expected.transients);
    EXPECT_EQ (actual.stutter, expected.stutter);
    EXPECT_EQ (actual.decay, expected.decay);
    EXPECT_EQ (actual.pan, expected.pan);
    EXPECT_EQ (actual.width, expected.width);
    EXPECT_EQ (actual.reverse, expected.reverse);
}

class TrackClipboardTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor.prepareToPlay (48000.0, kBlock);
        processor.activeTrackCount = 8;
        // processBlock takes one buffer for both input and output, so it needs as many channels as
        // the larger side.
        buffer.setSize (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
        runBlocks (1);
    }

    void runBlocks (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            // Cleared every time, so each block starts from silence.
            buffer.clear();
            processor.processBlock (buffer, midi);
        }
    }

    juce::RangedAudioParameter& parameter (const char* prefix, int trackIndex)
    {
        // Track numbers in ids are 1-based; the pointer is dereferenced unchecked, so the prefix
        // must name a per-track parameter.
        return *processor.apvts.getParameter (trackParameterId (prefix, trackIndex + 1));
    }

    float value (const char* prefix, int trackIndex) { return parameter (prefix, trackIndex).getValue(); }

    float depth (const char* prefix, int trackIndex, int lfo)
    {
        // A modulation row is addressed by the parameter's processor index, and a column by the
        // LFO, 0 to 7 here.
        return processor.modulation.getDepth (processor.getParameterIndex (trackParameterId (prefix, trackIndex + 1)), lfo);
    }

    void setDepth (const char* prefix, int trackIndex, int lfo, float newDepth)
    {
        const auto row = processor.getParameterIndex (trackParameterId (prefix, trackIndex + 1));
        processor.modulation.setDepth (row, lfo, newDepth);
    }

    void installLoop (int trackIndex, const juce::AudioBuffer<float>& loop)
    {
        processor.tracks[(size_t) trackIndex].installBuffer (loop);
        // One block after the install lets the track take the loop up before the test goes on.
        runBlocks (1);
    }

    SliceData sliceDataOf (int trackIndex)
    {
        SliceData data;
        processor.tracks[(size_t) trackIndex].getSliceData (data);
        return data;
    }

    // Every sample of both channels must match exactly; the ASSERTs return only from this helper,
    // so the calling test continues after a mismatch.
    void expectLoop (int trackIndex, const juce::AudioBuffer<float>& expected)
    {
        const auto loop = processor.tracks[(size_t) trackIndex].getLoopAudio();
        ASSERT_NE (loop.buffer, nullptr);
        ASSERT_EQ (loop.length, expected.getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < loop.length; ++i)
                ASSERT_EQ (loop.buffer->buffer.getSample (channel, i), expected.getSample (channel, i)) << "channel " << channel << ", sample " << i;
    }

    // Declared before the processor, so it is constructed first and destroyed last.
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};
} // namespace

// Every per-track setting of track 2 lands on track 5, and the host hears of exactly those; the
// record button, clear, randomise and the snapshot recall trigger with the track's number stay.
TEST_F (TrackClipboardTest, PasteCarriesEverySettingOfTheTrackAndNoButton)
{
    std::set<int> expectedChanges;

    for (size_t j = 0; j < kTrackParameterPrefixes.size(); ++j)
    {
        const auto* prefix = kTrackParameterPrefixes[j];

        if (isButton (prefix))
            continue;

        // (j + 1) / 43 gives each parameter its own value, 1/43 for the first, so a paste that
        // crossed two parameters would show. The expected notifications use the target's indices.
        parameter (prefix, kSource).setValueNotifyingHost ((float) (j + 1) / 43.0f);
        expectedChanges.insert (parameter (prefix, kTarget).getParameterIndex());
    }

    // The source's record button stands pressed at the copy, yet the target's must stay at 0.
    parameter ("TRIG_", kSource).setValueNotifyingHost (1.0f);
    processor.copyTrackSettings (kSource);

    ChangeRecorder recorder;
    // Listening only around the paste keeps the copy and earlier changes out of the recorded set.
    processor.addListener (&recorder);
    processor.pasteTrackSettings (kTarget);
    processor.removeListener (&recorder);

    EXPECT_EQ (recorder.changed, expectedChanges);

    for (const auto* prefix : kTrackParameterPrefixes)
    {
        if (isButton (prefix))
            continue;

        EXPECT_EQ (value (prefix, kTarget), value (prefix, kSource)) << prefix;
    }

    EXPECT_EQ (value ("TRIG_", kTarget), 0.0f);
    // The snapshot recall trigger numbered 5 shares the target's number but is not pasted.
    EXPECT_EQ (processor.apvts.getParameter ("SNAP_TRIG_5")->getValue(), 0.0f);
}

// Track 2 was pressed (its record button stands at 1) and records; track 5 plays a loop. The
// paste must not hand track 5 a record button that the next block takes for a press.
TEST_F (TrackClipboardTest, PasteNeverPressesRecord)
{
    installLoop (kTarget, toneLoop (24000));
    parameter ("TRIG_", kSource).setValueNotifyingHost (1.0f);
    runBlocks (1);
    // The source has taken the press, so the copy is made with a raised record button.
    ASSERT_EQ (processor.tracks[(size_t) kSource].getState(), LoopTrack::recording);

    processor.copyTrackSettings (kSource);
    processor.pasteTrackSettings (kTarget);
    // Several blocks give a raised record button on the target time to be read as a press.
    runBlocks (3);

    EXPECT_EQ (processor.tracks[(size_t) kTarget].getState(), LoopTrack::playing);
    EXPECT_EQ (value ("TRIG_", kTarget), 0.0f);
}

TEST_F (TrackClipboardTest, ModulationRowsFollowTheTrack)
{
    setDepth ("PITCH_", kSource, 2, 0.4f);
    setDepth ("PITCH_", kSource, 4, -0.2f);
    // 0.0005 is kept because this row also holds depths above the threshold; the FILT row below,
    // with nothing above it, is not copied.
    setDepth ("PITCH_", kSource, 6, 0.0005f);
    setDepth ("FILT_", kSource, 0, 0.0005f); // not above the threshold: not copied
    // The target's own depths are overwritten: FILT by the source's empty row, and PAN is cleared
    // because the source's PAN row is empty.
    setDepth ("FILT_", kTarget, 0, 0.7f);
    setDepth ("PAN_", kTarget, 1, 0.3f);
    // Track 6's row for the same parameter must be left untouched by the paste.
    setDepth ("PAN_", kTarget + 1, 1, 0.3f);

    processor.copyTrackSettings (kSource);
    processor.pasteTrackSettings (kTarget);

    const std::array<float, 8> pitchRow { 0.0f, 0.0f, 0.4f, 0.0f, -0.2f, 0.0f, 0.0005f, 0.0f };

    for (int lfo = 0; lfo < 8; ++lfo)
    {
        EXPECT_EQ (depth ("PITCH_", kTarget, lfo), pitchRow[(size_t) lfo]) << "LFO " << lfo + 1;
        EXPECT_EQ (depth ("FILT_", kTarget, lfo), 0.0f) << "LFO " << lfo + 1;
        EXPECT_EQ (depth ("PAN_", kTarget, lfo), 0.0f) << "LFO " << lfo + 1;
    }

    EXPECT_EQ (depth ("PAN_", kTarget + 1, 1), 0.3f) << "another track's row";
    EXPECT_EQ (depth ("FILT_", kSource, 0), 0.0005f) << "the source keeps its rows";
}

// The clipboard holds the loop and the slices as they were at the copy, pastes them any number of
// times, and the audio thread takes a pasted loop over without touching the heap.
TEST_F (TrackClipboardTest, LoopAndSlicesArePastedAsTheyWereCopied)
{
    const auto loop = toneLoop (30000);
    installLoop (kSource, loop);

    // Three is converted from a plain value to the normalised range; the check below expects an
    // eight-step pattern from it.
    parameter ("SLICE_DIV_", kSource).setValueNotifyingHost (parameter ("SLICE_DIV_", kSource).convertTo0to1 (3.0f));
    runBlocks (1);
    auto& source = processor.tracks[(size_t) kSource];
    source.setPatternStep (0, 5);
    source.setPatternStep (3, -1);
    source.setRowValue (TrackSliceData::kPanRow, 1, -0.7f);
    source.addTransient (0.5f);
    const auto copiedSlices = sliceDataOf (kSource);
    ASSERT_EQ (copiedSlices.slicePattern.size(), 8u);

    processor.copyTrackSettings (kSource);

    // The source moves on; the clipboard does not.
    source.installBuffer (toneLoop (1000, 0.3f));
    // After the copy, the source changes loop and pattern; the pastes must still bring back the
    // copied ones.
    source.setPatternStep (0, 7);
    runBlocks (1);

    // Two pastes from one copy show that the clipboard is not used up.
    for (const auto target : { kTarget, kTarget + 1 })
    {
        processor.pasteTrackSettings (target);

        std::size_t heapCalls = 0;

        // Counts heap calls over the three blocks after the paste, in which the audio thread takes
        // the pasted loop over.
        for (int i = 0; i < 3; ++i)
            heapCalls += heapCallsDuring ([&] { runBlocks (1); });

        EXPECT_EQ (heapCalls, 0u);
        EXPECT_EQ (processor.tracks[(size_t) target].getState(), LoopTrack::playing);
        expectLoop (target, loop);
        expectSameSliceData (sliceDataOf (target), copiedSlices);
    }
}

// The source has no loop, so the target keeps its 20000-sample loop but still takes the volume and
// the slice pattern.
TEST_F (TrackClipboardTest, AnEmptyTrackPastedOntoALoopKeepsTheLoop)
{
    const auto loop = toneLoop (20000);
    installLoop (kTarget, loop);
    parameter ("VOL_", kSource).setValueNotifyingHost (0.25f);
    processor.tracks[(size_t) kSource].setPatternStep (0, 9);

    processor.copyTrackSettings (kSource);
    processor.pasteTrackSettings (kTarget);
    runBlocks (1);

    expectLoop (kTarget, loop);
    EXPECT_EQ (value ("VOL_", kTarget), 0.25f);
    EXPECT_EQ (processor.tracks[(size_t) kTarget].slicePattern[0], 9);
}

// Pasting onto the source brings back the values, the loop (from its window start) and the
// slices of the copy; a row whose depths were all at most 0.001 comes back as 0.
TEST_F (TrackClipboardTest, PastingOntoTheSourceBringsBackTheCopy)
{
    const auto loop = toneLoop (24000);
    installLoop (kSource, loop);
    parameter ("PITCH_", kSource).setValueNotifyingHost (0.3f);
    // Read back after setting, so the comparison does not rest on 0.3 being stored exactly.
    const auto copiedPitch = value ("PITCH_", kSource);
    setDepth ("FILT_", kSource, 3, 0.6f);
    // This is the row's only depth and is not above 0.001, so the paste restores the whole row as
    // 0.
    setDepth ("PAN_", kSource, 3, 0.001f);
    processor.tracks[(size_t) kSource].setRowValue (TrackSliceData::kStutterRow, 0, 0.5f);
    const auto copiedSlices = sliceDataOf (kSource);

    processor.copyTrackSettings (kSource);

    parameter ("PITCH_", kSource).setValueNotifyingHost (0.9f);
    setDepth ("FILT_", kSource, 3, -0.2f);
    processor.tracks[(size_t) kSource].setRowValue (TrackSliceData::kStutterRow, 0, 0.0f);
    // A 500-sample loop replaces the copied one; the paste must bring back the 24000-sample loop.
    processor.tracks[(size_t) kSource].installBuffer (toneLoop (500, 0.2f));
    runBlocks (1);

    processor.pasteTrackSettings (kSource);

    EXPECT_EQ (value ("PITCH_", kSource), copiedPitch);
    EXPECT_EQ (depth ("FILT_", kSource, 3), 0.6f);
    EXPECT_EQ (depth ("PAN_", kSource, 3), 0.0f);
    EXPECT_EQ (processor.tracks[(size_t) kSource].getLoopAudio().length, loop.getNumSamples());
    expectLoop (kSource, loop);

    // Slices are compared only after a block has run past the paste, unlike the values and the
    // loop.
    runBlocks (1);
    expectSameSliceData (sliceDataOf (kSource), copiedSlices);
}

TEST_F (TrackClipboardTest, TrackIndexesOutsideTheTracksAndAPasteBeforeAnyCopyDoNothing)
{
    installLoop (kTarget, toneLoop (20000));
    ChangeRecorder recorder;
    processor.addListener (&recorder);

    // Before any copy the clipboard is invalid, so this paste changes nothing.
    processor.pasteTrackSettings (kTarget);
    // 8 is one past the last track and -1 is below the first; neither copy makes the clipboard
    // valid.
    processor.copyTrackSettings (8);
    processor.copyTrackSettings (-1);
    EXPECT_FALSE (processor.clipboardValid.load());

    processor.copyTrackSettings (kSource);
    EXPECT_TRUE (processor.clipboardValid.load());
    processor.pasteTrackSettings (8);
    processor.pasteTrackSettings (-1);

    processor.removeListener (&recorder);
    EXPECT_TRUE (recorder.changed.empty());
    // The target's loop survives every ignored call.
    EXPECT_EQ (processor.tracks[(size_t) kTarget].getLoopAudio().length, 20000);
}
