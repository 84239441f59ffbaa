/*
 * Tests the window's controls through EditorFixture. Each test builds a processor and its window
 * offscreen, then drives controls by clicks, setValue or setState. It pumps pending messages with
 * dispatchPendingMessages so that handlers posted to the message thread run before the checks. The
 * checks then read parameters, processor fields or visibility. The binding test takes
 * expectedBindings as its table, and uses shownValue and moveControl to see which control follows
 * a parameter and whether that control drives it back.
 */
#include "tests/unit/EditorFixture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>

namespace
{
// The parameters the window binds, each with the name of its control: the window's own tables.
std::map<juce::String, juce::String> expectedBindings()
{
    // Keys are parameter IDs and values the names of the controls expected to show them; most
    // entries map an ID to itself.
    std::map<juce::String, juce::String> bindings;

    for (const auto* id : { "REVERB", "MASTER_FILT", "MASTER_RES", "MASTER_PITCH", "MASTER_STOP_TIME", "MASTER_FLUTTER",
                            "MASTER_FLUTTER_RATE", "SC_DEPTH", "SC_RELEASE", "REC_THRESH", "REC_FADE", "PLAY_FADE", "DRY_VOL",
                            "DELAY_TIME", "DELAY_FDBK", "DELAY_MIX", "DELAY_TYPE", "SYNC_MODE", "TEXTURE_TYPE",
                            "TEXTURE_AMOUNT", "TEXTURE_PITCH", "MASTER_PITCH_QUANT", "MORPH_BALANCE", "MORPH_BLUR",
                            "MORPH_CONTRAST", "MORPH_ENABLE", "MASTER_STOP", "SYNC", "SNAPSHOT_GLIDE" })
        bindings[id] = id;

    // The only two entries whose control name differs from the parameter ID.
    bindings["MASTER_TUBE"] = "TUBE_DRIVE";
    bindings["MASTER_RESAMPLE"] = "RESAMPLE";

    // Per-LFO and per-track IDs for n from 1 to 8, such as LFO3_RATE and PAN_3. The 4 suffixes and
    // 36 prefixes give 40 entries for each n, 320 in all.
    for (int n = 1; n <= 8; ++n)
    {
        for (const auto* suffix : { "_SYNC", "_DIV", "_SHAPE", "_RATE" })
            bindings["LFO" + juce::String (n) + suffix] = "LFO" + juce::String (n) + suffix;

        for (const auto* prefix : { "REV_", "MUTE_", "SOLO_", "SC_FEED_", "VOL_", "PITCH_", "STRETCH_", "FILT_", "RES_",
                                    "SEND_", "DELAY_SEND_", "WIDTH_", "PAN_", "FLUX_", "AURA_", "DIST_TYPE_",
                                    "DIST_AMOUNT_", "STOP_TIME_", "DIVIDER_", "DIVIDER_SMOOTH_", "STUTTER_RATE_",
                                    "STUTTER_POS_", "STUTTER_SIZE_", "STUTTER_SPREAD_", "STOP_", "STUTTER_",
                                    "PITCH_QUANT_", "HARM_", "SLICE_DIV_", "SLICE_DECAY_", "SLICE_SHIFT_",
                                    "MORPH_ASSIGN_", "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "LOOP_GRID_" })
            bindings[prefix + juce::String (n)] = prefix + juce::String (n);
    }

    // The 29 fixed IDs, the 2 renamed ones and the 320 per-n entries make 351 keys, the count the
    // binding test expects as bound.
    return bindings;
}

// What a control shows of its parameter; nothing for components that show no value.
std::optional<double> shownValue (juce::Component& component)
{
    // Each kind of control reduces to a double, so snapshots compare directly: a slider's value, a
    // box's selected ID (0 when nothing is selected) and a button's toggle as 1 or 0.
    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        return slider->getValue();

    if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        return box->getSelectedId();

    if (auto* button = dynamic_cast<juce::Button*> (&component))
        return button->getToggleState() ? 1.0 : 0.0;

    // Other components give nullopt, which compares equal to nullopt, so they never count as
    // moved.
    return std::nullopt;
}

// Moves the control to another value as a user would, so that an attachment passes it on.
void moveControl (juce::Component& component)
{
    // A slider jumps to whichever end lies farther away. For example, at 0.7 in 0..1 it drops to
    // 0, and at 0.5 or below it rises to the maximum. sendNotificationSync makes listeners hear
    // the change before the call returns.
    if (auto* slider = dynamic_cast<juce::Slider*> (&component))
        slider->setValue (slider->getValue() > 0.5 * (slider->getMinimum() + slider->getMaximum()) ? slider->getMinimum() : slider->getMaximum(),
                          juce::sendNotificationSync);
    else if (auto* box = dynamic_cast<juce::ComboBox*> (&component))
        box->setSelectedId (box->getSelectedId() == 1 ? box->getNumItems() : 1, juce::sendNotificationSync);
    else if (auto* button = dynamic_cast<juce::Button*> (&component))
        button->setToggleState (! button->getToggleState(), juce::sendNotification);
}

// Pairs a control name with a function that picks that control out of a TrackStrip.
struct TrackControlNames
{
    const char* name;
    juce::Component* (*control) (TrackStrip&);
};
} // namespace

// Each parameter moves exactly the control the window's tables bind it to, that control moves the
// parameter back, and every other parameter moves no control at all.
TEST (EditorControls, EveryParameterIsBoundToItsOneControlOrToNone)
{
    EditorFixture f (8);
    const auto bindings = expectedBindings();
    // Collected once and indexed in step with before, so the i-th snapshot always belongs to the
    // i-th component.
    const auto components = f.allComponents();
    int bound = 0, unbound = 0;

    // For each parameter: snapshot every shown value, push the parameter across its range, list
    // the controls whose value changed, restore it, then compare that list with the table.
    for (auto* parameter : f.processor.getParameters())
    {
        // A reference dynamic_cast throws std::bad_cast for any parameter that is not a
        // RangedAudioParameter, which fails the test instead of skipping the parameter.
        auto& ranged = dynamic_cast<juce::RangedAudioParameter&> (*parameter);
        const auto id = ranged.getParameterID();
        std::vector<std::optional<double>> before;

        for (auto* component : components)
            before.push_back (shownValue (*component));

        const auto original = ranged.getValue();
        // Normalised values above 0.5 go to 0 and all others to 1. For example, 0.3 moves to 1 and
        // 0.8 moves to 0.
        ranged.setValueNotifyingHost (original > 0.5f ? 0.0f : 1.0f);
        std::vector<juce::Component*> moved;

        for (size_t i = 0; i < components.size(); ++i)
            if (shownValue (*components[i]) != before[i])
                moved.push_back (components[i]);

        // Restored before any check, so the next parameter starts from the state this one found.
        ranged.setValueNotifyingHost (original);
        const auto binding = bindings.find (id);

        if (binding == bindings.end())
        {
            ++unbound;
            // The streamed message is only built when the expectation fails, that is when moved
            // has an element, so moved.front() is never read on an empty vector.
            EXPECT_TRUE (moved.empty()) << id << " moves " << moved.size() << " controls, the first named " << moved.front()->getName();
            continue;
        }

        ++bound;
        // ASSERT ends the test here, because moved.front() below needs exactly one element.
        ASSERT_EQ (moved.size(), 1u) << id;
        EXPECT_EQ (moved.front()->getName(), binding->second) << id;

        // The control, now back at the original value, is pushed to its other end; the parameter
        // must follow through the attachment before it is restored again.
        moveControl (*moved.front());
        EXPECT_NE (ranged.getValue(), original) << "the control of " << id << " does not reach it";
        ranged.setValueNotifyingHost (original);
    }

    // 351 equals the table's key count. The 76 unbound parameters are the IDs with no table entry,
    // such as TRIG_3 and NAV_NEXT.
    EXPECT_EQ (bound, 351);
    EXPECT_EQ (unbound, 76);
}

// Controls that act without a binding still carry the names other parts of the window look for.
TEST (EditorControls, UnboundControlsCarryTheirNames)
{
    // Only four tracks are visible, yet each name of all eight strips must occur exactly once,
    // since named also searches hidden components.
    EditorFixture f;
    juce::StringArray names { "RND_ALL", "RND_LFO", "MASTER_UNDO", "NAV_PREV", "NAV_NEXT", "MON_MOD" };

    for (int n = 1; n <= 8; ++n)
    {
        for (const auto* prefix : { "GHOST_", "CLEAR_", "RND_TRK_", "PLAY_MODE_" })
            names.add (prefix + juce::String (n));

        // Snapshot buttons are numbered from 0, so n from 1 to 8 gives Snap0 to Snap7.
        names.add ("Snap" + juce::String (n - 1));
    }

    for (const auto& name : names)
        EXPECT_EQ (f.named (name).size(), 1u) << name;

    // These buttons have no name and are found by their text among the window's direct children;
    // HALL is the reverb button's text in a fresh window.
    for (const auto* text : { "HARM", "CTRL ALL", "<", ">", "FILE", "+ TRACK", "HALL" })
        EXPECT_NE (f.unnamedButton (text), nullptr) << text;

    for (int t = 0; t < 8; ++t)
        EXPECT_NEAR (f.editor->trackStrip (t).recordButton.getAlpha(), 0.01f, 1.0f / 255.0f); // stored in 8 bits
}

TEST (EditorControls, GuiScaleIsKeptOnlyNearAMenuValue)
{
    // The cases show a stored scale being kept only near 0.5, 0.7 or 1.5: 0.705 and 1.491 are
    // kept, but 1.511, 0.55 and 1.25 fall back to 1.0. Zero, negative, NaN and infinite values
    // also fall back to 1.0.
    const struct
    {
        float stored, opened;
    } cases[] = {
        { 1.25f, 1.0f }, { 0.5f, 0.5f }, { 1.5f, 1.5f }, { 0.7f, 0.7f }, { 0.705f, 0.705f }, { 0.55f, 1.0f },
        { 1.6f, 1.0f },  { 0.4f, 1.0f }, { 0.0f, 1.0f }, { -1.0f, 1.0f }, { 1.491f, 1.491f }, { 1.511f, 1.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f }, { std::numeric_limits<float>::infinity(), 1.0f },
    };

    for (const auto& c : cases)
    {
        // A new fixture per case, because the scale is read when the window is built.
        EditorFixture f (4, c.stored);
        EXPECT_EQ (f.processor.guiScale, c.opened) << c.stored;
        EXPECT_FLOAT_EQ (juce::Component::getApproximateScaleFactorForComponent (f.editor.get()), c.opened) << c.stored;
        // The logical size stays 1380 x 1000 at every scale; only the component's scale factor
        // changes.
        EXPECT_EQ (f.editor->getWidth(), 1380) << c.stored;
        EXPECT_EQ (f.editor->getHeight(), 1000) << c.stored;
    }
}

// A count out of range, as a race between "+ TRACK" and a retro grab could once leave it, shows
// the nearest valid number of strips.
TEST (EditorControls, TrackStripsAreShownForTheVisibleTracksOnly)
{
    // One window serves every case: each case writes the count into the processor and calls
    // updateTrackVisibility, so the cases run in sequence on the same strips.
    EditorFixture f;
    const struct
    {
        // Counts below 1 show one strip and counts above 8 show eight; for example, -3 shows 1 and
        // 12 shows 8.
        int count, shown;
    } cases[] = { { 1, 1 }, { 2, 2 }, { 3, 3 }, { 4, 4 }, { 5, 5 }, { 6, 6 }, { 7, 7 }, { 8, 8 }, { 0, 1 }, { -3, 1 }, { 9, 8 }, { 12, 8 } };

    for (const auto& c : cases)
    {
        f.processor.activeTrackCount = c.count;
        f.editor->updateTrackVisibility();

        for (int t = 0; t < 8; ++t)
        {
            auto& strip = const_cast<TrackStrip&> (f.editor->trackStrip (t));

            for (auto* control : strip.controls())
                ASSERT_EQ (control->isVisible(), t < c.shown) << "count " << c.count << ", track " << t + 1 << ", " << control->getName();
        }
    }
}

// + TRACK adds one track up to eight. Counts already at or above eight are left unchanged, for
// example 9 stays 9, while the window still shows at most eight strips.
TEST (EditorControls, AddTrackShowsTheNextStripAndStopsAtEight)
{
    const struct
    {
        int before, after;
    } cases[] = { { 1, 2 }, { 4, 5 }, { 7, 8 }, { 8, 8 }, { 9, 9 }, { 12, 12 } };

    for (const auto& c : cases)
    {
        EditorFixture f (c.before);
        auto* addTrack = f.unnamedButton ("+ TRACK");
        ASSERT_NE (addTrack, nullptr);

        addTrack->triggerClick();
        dispatchPendingMessages();

        EXPECT_EQ (f.processor.activeTrackCount.load(), c.after) << c.before;
        // The shown number is the count clamped to 1..8, so 9 and 12 both show 8 strips.
        const auto shown = juce::jlimit (1, 8, c.after);

        for (int t = 0; t < 8; ++t)
        {
            EXPECT_EQ (f.editor->trackStrip (t).volumeSlider.isVisible(), t < shown) << c.before << ", track " << t + 1;
            // Columns split 1380 pixels by integer division: 5 tracks give 276 each and 8 give
            // 172, dropping the half pixel.
            EXPECT_EQ (f.editor->getColumnBounds (t).getWidth(), 1380 / shown) << c.before;
        }
    }
}

namespace
{
// Clicks the one button with that name and pumps messages. An ASSERT failure only returns from
// this void helper, so the calling test carries on after it.
void click (EditorFixture& f, const juce::String& name)
{
    auto* button = dynamic_cast<juce::Button*> (f.find (name));
    ASSERT_NE (button, nullptr) << name;
    button->triggerClick();
    dispatchPendingMessages();
}
} // namespace

// The first click on another track's circle only selects it; then each click toggles its record
// trigger.
TEST (EditorControls, RecordButtonSelectsItsTrackThenTogglesItsTrigger)
{
    EditorFixture f (8);
    // selectedTrack is 0-based while names are 1-based: GHOST_3 belongs to index 2 and drives
    // TRIG_3.
    f.processor.selectedTrack = 0;

    click (f, "GHOST_3");
    EXPECT_EQ (f.processor.selectedTrack.load(), 2);
    EXPECT_EQ (f.parameter ("TRIG_3").getValue(), 0.0f);

    // With track 3 now selected, each click flips TRIG_3 between 1 and 0, and the trigger of the
    // track selected before is left at 0.
    click (f, "GHOST_3");
    EXPECT_EQ (f.parameter ("TRIG_3").getValue(), 1.0f);
    click (f, "GHOST_3");
    EXPECT_EQ (f.parameter ("TRIG_3").getValue(), 0.0f);
    EXPECT_EQ (f.parameter ("TRIG_1").getValue(), 0.0f);
}

TEST (EditorControls, PlayModeButtonStepsThroughTheFourModes)
{
    EditorFixture f;
    auto& mode = dynamic_cast<juce::AudioParameterChoice&> (f.parameter ("PLAY_MODE_2"));

    // Starting from index 0, each click advances PLAY_MODE_2 by one and wraps from 3 back to 0,
    // while track 1's mode stays at 0.
    for (const auto expected : { 1, 2, 3, 0, 1 })
    {
        click (f, "PLAY_MODE_2");
        EXPECT_EQ (mode.getIndex(), expected);
    }

    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (f.parameter ("PLAY_MODE_1")).getIndex(), 0);
}

// The reverb type is no parameter: the button starts from the processor's type, also in a window
// opened again.
TEST (EditorControls, ReverbButtonStepsFromTheProcessorsType)
{
    EditorFixture f;
    f.processor.setReverbType (3);
    // The type is set before a new window replaces the fixture's, so the button's first text,
    // SHIM, comes from the processor rather than from an earlier click.
    f.editor = std::make_unique<TovalinderAudioProcessorEditor> (f.processor);
    auto* button = f.unnamedButton ("SHIM");
    ASSERT_NE (button, nullptr);

    for (const auto* expected : { "ROOM", "HALL", "CATH", "SHIM", "ROOM" })
    {
        button->triggerClick();
        dispatchPendingMessages();
        EXPECT_EQ (button->getButtonText(), expected);
        // The processor's type is the index of the button text in ROOM, HALL, CATH, SHIM, so SHIM
        // is 3 and the next click wraps to ROOM, 0.
        EXPECT_EQ (f.processor.getReverbType(), juce::StringArray ({ "ROOM", "HALL", "CATH", "SHIM" }).indexOf (expected));
    }
}

// NAV_NEXT is 1 exactly while its button is held down.
TEST (EditorControls, NavButtonHoldsItsParameterWhileDown)
{
    EditorFixture f;
    auto* button = dynamic_cast<juce::Button*> (f.find ("NAV_NEXT"));
    ASSERT_NE (button, nullptr);
    auto& parameter = f.parameter ("NAV_NEXT");

    // setState drives the button's state directly without a mouse; buttonOver counts as up, so
    // only buttonDown gives 1.
    button->setState (juce::Button::buttonOver);
    EXPECT_EQ (parameter.getValue(), 0.0f);
    button->setState (juce::Button::buttonDown);
    EXPECT_EQ (parameter.getValue(), 1.0f);
    button->setState (juce::Button::buttonOver);
    EXPECT_EQ (parameter.getValue(), 0.0f);
}

// The processor resets a trigger as soon as it has seen it, so the test watches what is sent.
TEST (EditorControls, TriggerButtonsSetTheirParameterToOne)
{
    // Listens on one parameter and keeps each value in arrival order; the first must be the 1 that
    // the click sends.
    struct Watcher : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float value) override { values.push_back (value); }
        void parameterGestureChanged (int, bool) override {}
        std::vector<float> values;
    };

    const struct
    {
        const char* control;
        const char* parameter;
        // named chooses between lookup by component name and lookup by text among unnamed buttons;
        // the HARM button drives MASTER_HARM_TRIG.
        bool named;
    } cases[] = {
        { "CLEAR_2", "CLEAR_2", true },         { "RND_TRK_5", "RND_TRK_5", true }, { "RND_ALL", "RND_ALL", true },
        { "RND_LFO", "RND_LFO", true },         { "MASTER_UNDO", "MASTER_UNDO", true },
        { "HARM", "MASTER_HARM_TRIG", false },
    };

    for (const auto& c : cases)
    {
        // A fresh eight-track window for each case, so no earlier click leaves state behind.
        EditorFixture f (8);
        Watcher watcher;
        f.parameter (c.parameter).addListener (&watcher);
        auto* button = c.named ? dynamic_cast<juce::Button*> (f.find (c.control)) : f.unnamedButton (c.control);
        ASSERT_NE (button, nullptr) << c.control;

        button->triggerClick();
        dispatchPendingMessages();
        // Removed before the watcher leaves scope at the end of the iteration, so the parameter
        // keeps no pointer to a destroyed listener.
        f.parameter (c.parameter).removeListener (&watcher);

        ASSERT_FALSE (watcher.values.empty()) << c.control;
        EXPECT_EQ (watcher.values.front(), 1.0f) << c.control;
    }
}

TEST (EditorControls, PresetBoxSaysWhenThereAreNoPresets)
{
    EditorFixture f;
    juce::ComboBox* presetBox = nullptr;

    // The preset box is the window's unnamed ComboBox; the loop keeps the last such child. An
    // empty temporary home holds no preset files, so the box has no items.
    for (auto* child : f.editor->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getName().isEmpty())
            presetBox = box;

    ASSERT_NE (presetBox, nullptr);
    EXPECT_EQ (presetBox->getNumItems(), 0);
    EXPECT_EQ (presetBox->getTextWhenNothingSelected(), "No Presets Found");
}

// The box names the preset that plays: an arrow or a choice in the box that meets a preset that
// cannot be loaded leaves it where it was.
TEST (EditorControls, APresetThatCannotBeLoadedLeavesTheBoxOnTheLoadedOne)
{
    EditorFixture f;
    const auto folder = f.home.folder.getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    f.processor.setPresetFolder (folder);

    // Three presets are saved and B is then overwritten with text, so B still appears as a file in
    // the list but cannot be loaded.
    for (const auto* name : { "A.marrowd", "B.marrowd", "C.marrowd" })
        ASSERT_TRUE (f.processor.savePresetFile (folder.getChildFile (name)).wasOk()) << name;

    folder.getChildFile ("B.marrowd").replaceWithText ("damaged");
    // The list is reread so the box holds the three files, with B as entry 1 and item ID 2.
    f.editor->refreshPresetList();

    juce::ComboBox* presetBox = nullptr;

    for (auto* child : f.editor->getChildren())
        if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getName().isEmpty())
            presetBox = box;

    auto* forward = f.unnamedButton (">");
    auto* back = f.unnamedButton ("<");
    ASSERT_NE (presetBox, nullptr);
    ASSERT_NE (forward, nullptr);
    ASSERT_NE (back, nullptr);

    struct Case
    {
        const char* name;
        std::function<void()> stepOntoB;
        int loadedEntry;
    };

    // Each case first loads a neighbour of B: A is entry 0 and C entry 2. The > button from A, the
    // < button from C, and choosing ID 2 in the box all land on B.
    const Case cases[] = {
        { "forward from A", [&] { forward->triggerClick(); }, 0 },
        { "back from C", [&] { back->triggerClick(); }, 2 },
        { "B chosen in the box", [&] { presetBox->setSelectedId (2); }, 0 },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (f.processor.loadPresetByIndex (c.loadedEntry).wasOk()) << c.name;
        f.editor->refreshPresetList();

        c.stepOntoB();
        dispatchPendingMessages();

        // After the failed load, the processor's index, the box's selected ID (entry + 1, as item
        // IDs start at 1) and the box's text must still name the preset loaded before.
        EXPECT_EQ (f.processor.currentPresetIndex, c.loadedEntry) << c.name;
        EXPECT_EQ (presetBox->getSelectedId(), c.loadedEntry + 1) << c.name;
        EXPECT_EQ (presetBox->getText(), presetBox->getItemText (c.loadedEntry)) << c.name;
    }
}

TEST (EditorControls, InitializeRestoresTheCleanState)
{
    EditorFixture f (8);
    f.parameter ("PITCH_3").setValueNotifyingHost (0.9f);
    // Sets a depth of 0.5 on the link between FILT_1 and LFO index 2, so that reset has a link to
    // clear.
    f.processor.setModulationLink ("FILT_1", 2, 0.5f);
    f.processor.lockedParams["PAN_1"] = true;
    f.processor.snapshots[4].used = true;
    f.processor.currentPresetIndex = 2;

    f.editor->initializePluginState();

    // Initialisation returns to four tracks, so strip index 4 (track 5) is hidden and index 3
    // (track 4) shown; -1 marks no current preset.
    EXPECT_EQ (f.processor.activeTrackCount.load(), 4);
    EXPECT_EQ (f.parameter ("PITCH_3").getValue(), f.parameter ("PITCH_3").getDefaultValue());
    EXPECT_EQ (f.processor.modulation.getDepth (f.processor.getParameterIndex ("FILT_1"), 2), 0.0f);
    EXPECT_TRUE (f.processor.lockedParams.empty());
    EXPECT_FALSE (f.processor.snapshots[4].used);
    EXPECT_EQ (f.processor.currentPresetIndex, -1);
    EXPECT_FALSE (f.editor->trackStrip (4).volumeSlider.isVisible());
    EXPECT_TRUE (f.editor->trackStrip (3).volumeSlider.isVisible());
}

namespace
{
template <typename Child>
std::vector<Child*> childrenOfType (EditorFixture& f)
{
    std::vector<Child*> found;

    for (auto* child : f.editor->getChildren())
        if (auto* typed = dynamic_cast<Child*> (child))
            found.push_back (typed);

    return found;
}
} // namespace

// A count changed elsewhere (a preset, the host's state, a retro grab) shows at the next tick.
TEST (EditorControls, TimerFollowsTheTrackCount)
{
    EditorFixture f (4);
    f.processor.activeTrackCount = 6;
    // timerCallback is called directly instead of waiting for the timer; 6 tracks give columns of
    // 1380 / 6 = 230.
    f.editor->timerCallback();

    EXPECT_TRUE (f.editor->trackStrip (5).volumeSlider.isVisible());
    EXPECT_FALSE (f.editor->trackStrip (6).volumeSlider.isVisible());
    EXPECT_EQ (f.editor->getColumnBounds (0).getWidth(), 230);
}

// While the modulation overlay is shown, clicks on a slider cycle its link to the selected LFO
// through +0.5, -0.5 and off; the MAP button of LFO 3 opens the overlay for LFO 3.
TEST (EditorControls, MapButtonOpensTheOverlayAndSliderClicksCycleTheLink)
{
    EditorFixture f (4);
    auto panels = childrenOfType<LfoPanel> (f);
    auto overlays = childrenOfType<ModulationInteractionOverlay> (f);
    // All eight LfoPanel children exist even with four tracks, next to a single overlay whose
    // lfoIndex says which panel opened it.
    ASSERT_EQ (panels.size(), 8u);
    ASSERT_EQ (overlays.size(), 1u);
    auto& overlay = *overlays.front();

    panels[2]->mapButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_EQ (overlay.lfoIndex, 2);
    EXPECT_EQ (overlay.getBounds(), f.editor->getLocalBounds());

    auto* slider = dynamic_cast<juce::Slider*> (f.find ("FILT_2"));
    ASSERT_NE (slider, nullptr);
    const auto row = f.processor.getParameterIndex ("FILT_2");

    // Starting from no link, successive clicks set the depth between the FILT_2 row and LFO index
    // 2 to 0.5, then -0.5, then 0, then 0.5 again.
    for (const auto expected : { 0.5f, -0.5f, 0.0f, 0.5f })
    {
        overlay.onSliderClicked (slider);
        EXPECT_EQ (f.processor.modulation.getDepth (row, 2), expected);
    }

    // Dismissing the overlay hides it and also turns the MAP button's toggle back off.
    overlay.onDismiss();
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (panels[2]->mapButton.getToggleState());
}

TEST (EditorControls, EditButtonOpensTheSliceEditorForItsTrack)
{
    EditorFixture f (4);
    auto editors = childrenOfType<SliceEditorOverlay> (f);
    ASSERT_EQ (editors.size(), 1u);
    EXPECT_FALSE (editors.front()->isVisible());

    // The cast is needed because trackStrip hands out a const strip and triggerClick is not const;
    // track index 2's EDIT button must open the editor for index 2.
    const_cast<juce::TextButton&> (f.editor->trackStrip (2).editButton).triggerClick();
    dispatchPendingMessages();

    EXPECT_TRUE (editors.front()->isVisible());
    EXPECT_EQ (editors.front()->getTrack(), 2);
    EXPECT_EQ (editors.front()->getBounds(), f.editor->getLocalBounds());

    editors.front()->onClose();
    EXPECT_FALSE (editors.front()->isVisible());
}

// 400 points on the unit circle from 12 o'clock, clockwise on screen (y grows downwards).
TEST (EditorControls, CirclePointsRunClockwiseFromTwelve)
{
    EditorFixture f;
    const auto& points = f.editor->getCirclePoints();
    // The expected points fit x = sin(2π i / 400) and y = -cos(2π i / 400): index 100 is a quarter
    // turn, (1, 0), and index 50 an eighth, (0.70711, -0.70711).
    ASSERT_EQ (points.size(), 400u);

    const struct
    {
        size_t index;
        float x, y;
    } cases[] = { { 0, 0.0f, -1.0f }, { 100, 1.0f, 0.0f }, { 200, 0.0f, 1.0f }, { 300, -1.0f, 0.0f }, { 50, 0.70711f, -0.70711f } };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (points[c.index].x, c.x, 1.0e-5f) << c.index;
        EXPECT_NEAR (points[c.index].y, c.y, 1.0e-5f) << c.index;
    }
}
