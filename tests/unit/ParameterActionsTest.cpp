/*
 * Tests how the processor turns parameter changes into actions: navigation buttons that move the
 * selected track, one-shot triggers that raise track requests and spring back to zero, synced
 * requests parked until the grid, a shape choice that cancels draw mode, locks that shield values
 * from a track reset, and restores that drop requests made before them. Each test builds a
 * ProcessorFixture, sets parameters through their normalised values and reads the processor's
 * atomics or parameters back. Changes sent from a second thread show what the listener does at
 * once and what waits for runHousekeeping.
 */
#include "processor/TovalinderAudioProcessor.h"

#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <thread>

namespace
{
// A processor whose settings file goes to a temporary HOME.
struct ProcessorFixture
{
    ProcessorFixture()
    {
        // Created in the body, after the home member exists, so the processor's settings file
        // lands under the temporary HOME.
        processor = std::make_unique<TovalinderAudioProcessor>();
    }

    ~ProcessorFixture()
    {
        // Destroys the processor before any member, including home, is torn down.
        processor.reset();
    }

    // Takes a normalised 0..1 value, so a toggle or trigger is pressed with 1 and released with 0.
    void set (const juce::String& id, float normalised) { processor->apvts.getParameter (id)->setValueNotifyingHost (normalised); }
    float normalised (const juce::String& id) const { return processor->apvts.getParameter (id)->getValue(); }

    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor;
};
} // namespace

TEST (ParameterActions, NavigationWrapsAroundTheActiveTracks)
{
    ProcessorFixture f;
    // Four active tracks by default, so navigation wraps between indices 0 and 3.
    ASSERT_EQ (f.processor->activeTrackCount.load(), 4);

    // From the starting selection, stepping back wraps to the last active track, 3.
    f.set ("NAV_PREV", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 3);
    // Released before NAV_NEXT is pressed, because the processor leaves navigation buttons where
    // the sender puts them, as the last check shows.
    f.set ("NAV_PREV", 0.0f);

    f.set ("NAV_NEXT", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 0);
    EXPECT_EQ (f.normalised ("NAV_NEXT"), 1.0f) << "held by its sender, not reset";
}

// A count above eight, as a race of "+ TRACK" with a retro grab could once leave it, still keeps
// the selection on one of the eight tracks.
TEST (ParameterActions, NavigationStaysWithinEightTracksWhateverTheCount)
{
    ProcessorFixture f;
    // Twelve is more than the eight tracks, so the wrap must be bounded by eight and not by this
    // count: 7 + 1 goes to 0, and 0 − 1 goes back to 7.
    f.processor->activeTrackCount = 12;
    f.processor->selectedTrack = 7;

    f.set ("NAV_NEXT", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 0);
    f.set ("NAV_NEXT", 0.0f);

    f.set ("NAV_PREV", 1.0f);
    EXPECT_EQ (f.processor->selectedTrack.load(), 7);
}

TEST (ParameterActions, TriggersActAndComeBackToZero)
{
    ProcessorFixture f;
    // MASTER_UNDO carries no track number, so its request lands on the selected index 1. CLEAR_3
    // maps to index 2.
    f.processor->selectedTrack = 1;

    f.set ("CLEAR_3", 1.0f);
    EXPECT_TRUE (f.processor->tracks[2].clearRequested.load());
    EXPECT_EQ (f.normalised ("CLEAR_3"), 0.0f);

    f.set ("MASTER_UNDO", 1.0f);
    EXPECT_TRUE (f.processor->tracks[1].undoRequested.load());
    EXPECT_EQ (f.normalised ("MASTER_UNDO"), 0.0f);

    // For these triggers only the return to zero is checked.
    for (const auto* id : { "RND_ALL", "RND_LFO", "MASTER_HARM_TRIG", "RND_TRK_4", "SNAP_TRIG_8" })
    {
        f.set (id, 1.0f);
        EXPECT_EQ (f.normalised (id), 0.0f) << id;
    }
}

TEST (ParameterActions, SyncedSnapshotAndRandomiseRequestsWaitForTheGrid)
{
    ProcessorFixture f;
    f.set ("SNAP_TRIG_3", 1.0f);
    // Without SYNC the recall is not parked, so the pending index keeps its idle value of -1.
    EXPECT_EQ (f.processor->pendingSnapshotIndex.load(), -1) << "sync off: nothing waits";

    f.set ("SYNC", 1.0f);
    f.set ("SNAP_TRIG_3", 1.0f);
    // Snapshot IDs start at 1, so SNAP_TRIG_3 parks index 2 until the grid.
    EXPECT_EQ (f.processor->pendingSnapshotIndex.load(), 2);
    EXPECT_EQ (f.normalised ("SNAP_TRIG_3"), 0.0f);

    f.set ("RND_ALL", 1.0f);
    EXPECT_TRUE (f.processor->pendingRandomizeAll.load());

    f.set ("RETRO_HALF", 1.0f);
    EXPECT_EQ (f.processor->retroGrabBars.load(), 0.5f);
}

TEST (ParameterActions, ChoosingAShapeLeavesDrawMode)
{
    ProcessorFixture f;
    // LFO2 enters draw mode. Picking shape 2 afterwards must switch it off.
    f.set ("LFO2_DRAW", 1.0f);
    f.set ("LFO2_SHAPE", f.processor->apvts.getParameter ("LFO2_SHAPE")->convertTo0to1 (2.0f));
    EXPECT_EQ (f.normalised ("LFO2_DRAW"), 0.0f);

    // Changing LFO3's shape leaves LFO3 out of draw mode and does not touch LFO2.
    f.set ("LFO3_SHAPE", f.processor->apvts.getParameter ("LFO3_SHAPE")->convertTo0to1 (4.0f));
    EXPECT_EQ (f.normalised ("LFO3_DRAW"), 0.0f);
    EXPECT_EQ (f.normalised ("LFO2_DRAW"), 0.0f);
}

// Host automation arrives on the audio thread: the listener must not write parameters there.
TEST (ParameterActions, ATriggerFromAnotherThreadIsResetByTheNextHousekeepingTick)
{
    ProcessorFixture f;

    // Set from a thread other than the message thread: the request is raised at once, but the
    // trigger stays at 1 until housekeeping writes it back.
    std::thread audioThread ([&f] { f.set ("CLEAR_2", 1.0f); });
    audioThread.join();

    EXPECT_TRUE (f.processor->tracks[1].clearRequested.load());
    EXPECT_EQ (f.normalised ("CLEAR_2"), 1.0f);

    f.processor->runHousekeeping();
    EXPECT_EQ (f.normalised ("CLEAR_2"), 0.0f);
}

TEST (ParameterActions, LatencyAskedForFromAnotherThreadIsAppliedByHousekeeping)
{
    ProcessorFixture f;
    // Prepared at 48 kHz, where the flutter line reports 240 samples of latency.
    f.processor->prepareToPlay (48000.0, 512);

    // The flutter line's 240 samples at 48 kHz, and the morph's 1,024 once the tick applies them.
    std::thread audioThread ([&f] { f.set ("MORPH_ENABLE", 1.0f); });
    audioThread.join();
    EXPECT_EQ (f.processor->getLatencySamples(), 240);

    // Only this tick reports the new latency. The listener on the other thread left it unchanged.
    f.processor->runHousekeeping();
    EXPECT_EQ (f.processor->getLatencySamples(), 240 + 1024);
}

TEST (ParameterLocks, LockingAllTracksAndUnlocking)
{
    ProcessorFixture f;
    // Locking by prefix covers that prefix on every track, FILT_1 through FILT_8.
    f.processor->setLockForAllTracks ("FILT_", true);

    for (int track = 1; track <= 8; ++track)
        EXPECT_TRUE (f.processor->isParameterLocked ("FILT_" + juce::String (track))) << track;

    f.processor->setLockForAllTracks ("FILT_", false);
    EXPECT_FALSE (f.processor->isParameterLocked ("FILT_1"));
    // An ID that was never locked reads as unlocked.
    EXPECT_FALSE (f.processor->isParameterLocked ("NEVER_LOCKED"));
}

TEST (ParameterLocks, TrackResetSkipsLockedParameters)
{
    ProcessorFixture f;

    // A normalised 0.2 is away from what the reset writes, so a value that stays the same proves
    // the lock held.
    for (const auto* id : { "PAN_1", "WIDTH_1", "VOL_1", "LOOP_LENGTH_1", "RES_1", "STRETCH_2" })
        f.set (id, 0.2f);
    const auto before = [&f] (const char* id) { return f.normalised (id); };
    const auto pan = before ("PAN_1"), resonance = before ("RES_1"), stretch = before ("STRETCH_2");
    // Gives track 0 a non-zero slice step, so the reset of slice data can be seen.
    f.processor->tracks[0].setPatternStep (0, 5);

    f.processor->setLockForAllTracks ("PAN_", true);
    // Locks one track's parameter directly through the lock map, leaving STRETCH_1 and the rest
    // unlocked.
    f.processor->lockedParams["STRETCH_2"] = true;
    f.processor->resetTrackParameters (0);
    f.processor->resetTrackParameters (1);
    // Index 8 is past the last track. The checks below need only tracks 0 and 1 to come through as
    // described.
    f.processor->resetTrackParameters (8);

    EXPECT_EQ (f.normalised ("PAN_1"), pan) << "locked";
    EXPECT_EQ (f.normalised ("WIDTH_1"), 0.5f);
    // The reset writes volume as 0.8 normalised, compared within 1e-6.
    EXPECT_NEAR (f.normalised ("VOL_1"), 0.8f, 1.0e-6f);
    EXPECT_FLOAT_EQ (f.normalised ("LOOP_LENGTH_1"), 1.0f);
    EXPECT_EQ (f.normalised ("RES_1"), resonance) << "not part of the reset";
    EXPECT_EQ (f.processor->tracks[0].slicePattern[0], 0) << "slice data reset whatever is locked";
    EXPECT_EQ (f.normalised ("STRETCH_2"), stretch) << "locked";
}

// A restore of every form and a preset load give exactly what they hold: the randomisers,
// harmonise, a shape's leaving draw mode and a clear asked for before them (here from another
// thread, as host automation) are dropped, not carried out by the next housekeeping tick. A
// refused chunk changes nothing, those requests included.
TEST (ParameterActions, ARestoreOrAPresetLoadDropsWhatWasAskedForBeforeIt)
{
    // createTempFile only supplies a unique name and createDirectory makes the folder. The guard
    // removes it on every exit, ASSERT failures included.
    juce::File folder = juce::File::createTempFile ("quillmere-restore");
    ASSERT_TRUE (folder.createDirectory());
    const juce::ScopeGuard removeFolder { [&] { folder.deleteRecursively(); } };

    struct Form
    {
        const char* name;
        std::function<void (TovalinderAudioProcessor&)> save;
        std::function<void (TovalinderAudioProcessor&)> restore;
        // False only for the damaged chunk, which must be refused and leave the earlier requests
        // pending.
        bool restores;
        int savedTracks; // a preset load resets the settings of the tracks past those it holds
    };

    juce::MemoryBlock saved;
    const auto preset = folder.getChildFile ("Before.marrowd");
    const auto restoreSaved = [&saved] (TovalinderAudioProcessor& p) { p.setStateInformation (saved.getData(), (int) saved.getSize()); };

    const Form forms[] = {
        { "host chunk", [&] (auto& p) { p.getStateInformation (saved); }, restoreSaved, true, kNumTracks },
        { "settings tree alone", [&] (auto& p) { juce::MemoryOutputStream s (saved, false); p.createStateTree().writeToStream (s); }, restoreSaved, true, kNumTracks },
        { "XML chunk of an older version", [&] (auto& p) { juce::AudioProcessor::copyXmlToBinary (*p.apvts.copyState().createXml(), saved); }, restoreSaved, true, kNumTracks },
        { "preset", [&] (auto& p) { ASSERT_TRUE (p.savePresetFile (preset).wasOk()); }, [&] (auto& p) { ASSERT_TRUE (p.loadPresetFile (preset).wasOk()); }, true, 4 },
        { "damaged host chunk", [&] (auto&) { saved = juce::MemoryBlock ("MARROWIND_DAW_V1\0\x05", 19); }, restoreSaved, false, kNumTracks },
    };

    for (const auto& form : forms)
    {
        ProcessorFixture f;
        f.processor->prepareToPlay (48000.0, 512);
        // Draw mode on LFO1 and a non-default volume on track 2 make the saved state differ from
        // the defaults. Housekeeping settles them before saving.
        f.set ("LFO1_DRAW", 1.0f);
        f.set ("VOL_2", 0.35f);
        f.processor->runHousekeeping();

        form.save (*f.processor);
        std::map<juce::String, float> before;
        // Records every parameter's normalised value right after saving, because the restore must
        // bring back exactly these.
        for (auto* parameter : f.processor->getParameters())
            before[dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID] = parameter->getValue();

        // Sent from another thread, as host automation would be, so each request waits for
        // housekeeping instead of being carried out in the listener.
        std::thread ([&f] {
            for (const auto* id : { "RND_ALL", "RND_TRK_2", "RND_LFO", "MASTER_HARM_TRIG", "CLEAR_1" })
                f.set (id, 1.0f);
            // Moves LFO1_SHAPE to whichever end is far from its current value, so the shape is
            // sure to change and would end draw mode.
            f.set ("LFO1_SHAPE", f.normalised ("LFO1_SHAPE") > 0.5f ? 0.0f : 1.0f);
        }).join();

        form.restore (*f.processor);
        // The tick that would carry out the requests. After a restore it must find none.
        f.processor->runHousekeeping();

        if (! form.restores)
        {
            EXPECT_TRUE (f.processor->tracks[0].clearRequested.load()) << form.name << ": the clear is still asked for";
            // A change in either value is enough to show that track 2 was randomised.
            EXPECT_TRUE (f.normalised ("FILT_2") != before["FILT_2"] || f.normalised ("WIDTH_2") != before["WIDTH_2"])
                << form.name << ": track 2 was randomised";
            continue;
        }

        EXPECT_FALSE (f.processor->tracks[0].clearRequested.load()) << form.name;

        for (const auto& [id, value] : before)
        {
            const auto track = id.getTrailingIntValue();

            // A preset holds four tracks, so for it any ID ending in a number above 4, such as
            // VOL_5 or SNAP_TRIG_8, is skipped. IDs beginning with LFO are always compared.
            if (! id.startsWith ("LFO") && track > form.savedTracks)
                continue;

            EXPECT_EQ (f.normalised (id), value) << form.name << ": " << id;
        }
    }
}
