#include "editor/InitOverlay.h"
#include "editor/RandomizeConfigOverlay.h"
#include "editor/ThemePalette.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The randomiser's switch box and the initialise confirmation, driven through their buttons as a
// click would, with the processor's blocks run afterwards so that the requested clears land.

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

RandomizeConfigOverlay& randomizeOverlayOf (EditorFixture& f)
{
    for (auto* child : f.editor->getChildren())
        if (auto* overlay = dynamic_cast<RandomizeConfigOverlay*> (child))
            return *overlay;

    throw std::logic_error ("the window has no randomise overlay");
}

InitOverlay& initOverlayOf (EditorFixture& f)
{
    for (auto* child : f.editor->getChildren())
        if (auto* overlay = dynamic_cast<InitOverlay*> (child))
            return *overlay;

    throw std::logic_error ("the window has no initialise overlay");
}

void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

// Every switch of the randomiser, set to the same value.
void setAllSwitches (RandomizeConfig& config, bool on)
{
    for (const auto& [name, member] : RandomizeConfig::switches)
        config.*member = on;
}

struct ToggleRow
{
    const char* label;
    bool RandomizeConfig::*member;
};

// The box's toggles from top to bottom.
constexpr ToggleRow kToggleRows[] = {
    { "Loop Settings", &RandomizeConfig::rndLoopWindow },
    { "Pitch", &RandomizeConfig::rndPitch },
    { "Filter", &RandomizeConfig::rndFilter },
    { "Pan", &RandomizeConfig::rndPan },
    { "Reverse", &RandomizeConfig::rndReverse },
    { "Stutter / Granular", &RandomizeConfig::rndStutter },
    { "Slice Pattern", &RandomizeConfig::rndSlice },
    { "Ambient (Flux/Aura)", &RandomizeConfig::rndAmbient },
    { "Distortion", &RandomizeConfig::rndDistortion },
};
} // namespace

// Each toggle carries its label and turns exactly its own switch off and on again.
TEST (EditorOverlays, EachToggleEditsItsOwnSwitch)
{
    EditorFixture f;
    auto& overlay = randomizeOverlayOf (f);
    auto& config = f.processor.randomizeConfig;
    ASSERT_EQ (overlay.getToggles().size(), (int) std::size (kToggleRows));

    for (size_t row = 0; row < std::size (kToggleRows); ++row)
    {
        const auto& r = kToggleRows[row];
        setAllSwitches (config, true);
        overlay.setVisible (true);
        auto& toggle = *overlay.getToggles()[(int) row];
        EXPECT_EQ (toggle.getButtonText(), r.label) << row;

        click (toggle);

        for (const auto& [name, member] : RandomizeConfig::switches)
            EXPECT_EQ (config.*member, member != r.member) << r.label << " clicked, " << name;

        click (toggle);
        EXPECT_TRUE (config.*r.member) << r.label << " clicked twice";
        overlay.setVisible (false);
    }
}

// Pitch turned off and the box closed; a state saved with it on is loaded; the box, opened again,
// shows it on and the other switches as they are.
TEST (EditorOverlays, ReopeningShowsTheSwitchesALoadedStateSet)
{
    EditorFixture f;
    auto& overlay = randomizeOverlayOf (f);
    auto& config = f.processor.randomizeConfig;
    config.rndFilter = false;

    juce::MemoryBlock saved;
    f.processor.getStateInformation (saved);

    f.editor->handleSettingsMenuResult (SettingsMenu::randomizeItem);
    ASSERT_TRUE (overlay.isVisible());
    auto& pitch = *overlay.getToggles()[1];
    ASSERT_TRUE (pitch.getToggleState());
    click (pitch);
    click (overlay.getCloseButton());

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (config.rndPitch);

    f.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    dispatchPendingMessages();
    ASSERT_TRUE (config.rndPitch);

    f.editor->handleSettingsMenuResult (SettingsMenu::randomizeItem);

    for (size_t row = 0; row < std::size (kToggleRows); ++row)
        EXPECT_EQ (overlay.getToggles()[(int) row]->getToggleState(), config.*kToggleRows[row].member) << kToggleRows[row].label;

    EXPECT_TRUE (pitch.getToggleState());
    EXPECT_FALSE (overlay.getToggles()[2]->getToggleState());
}

namespace
{
// A window over a prepared processor put far from its clean state: seven tracks, all eight with
// loops, moved parameters, a modulation link, a lock, a stored snapshot, drawn LFO tables and a
// selected preset.
struct UsedPluginFixture : EditorFixture
{
    UsedPluginFixture()
    {
        processor.prepareToPlay (kRate, kBlock);
        processor.activeTrackCount = kNumTracks;

        for (auto& track : processor.tracks)
            track.installBuffer (toneLoop (22050, 0.05f));

        processSilence (processor, 1, kBlock);

        processor.activeTrackCount = 7;
        editor->updateTrackVisibility();

        for (const auto* id : kMovedParameters)
            set (processor, id, 0.8f);

        processor.setModulationLink ("STUTTER_POS_2", 3, 0.5f);
        processor.lockedParams["LOOP_START_2"] = true;
        processor.storeSnapshot (0);

        Lfo::Table table {};
        table.fill (0.75f);

        for (auto& lfo : processor.lfoBank.lfos)
            lfo.setTable (table);

        presetFolder.createDirectory();

        for (const auto* name : { "a.marrowd", "b.marrowd" })
            presetFolder.getChildFile (name).create();

        processor.setPresetFolder (presetFolder);
        processor.currentPresetIndex = 1;
        editor->refreshPresetList();
    }

    ~UsedPluginFixture() { presetFolder.deleteRecursively(); }

    juce::ComboBox& presetBox() const
    {
        for (auto* component : allComponents())
            if (auto* box = dynamic_cast<juce::ComboBox*> (component); box != nullptr && box->getItemText (0) == "a")
                return *box;

        throw std::logic_error ("no preset box");
    }

    int loopsHeld() const
    {
        int count = 0;

        for (const auto& track : processor.tracks)
            count += track.getLoopLength() > 0 ? 1 : 0;

        return count;
    }

    bool anyDepth() const
    {
        for (int row = 0; row < ModulationTable::kNumRows; ++row)
            for (int lfo = 0; lfo < kNumLfos; ++lfo)
                if (processor.modulation.getDepth (row, lfo) != 0.0f)
                    return true;

        return false;
    }

    int shownColumns() const
    {
        int count = 0;

        for (int track = 0; track < kNumTracks; ++track)
            count += editor->trackStrip (track).volumeSlider.isVisible() ? 1 : 0;

        return count;
    }

    static constexpr const char* kMovedParameters[] = { "LOOP_START_2", "STUTTER_POS_2", "PLAY_OFFSET_5" };

    juce::File presetFolder { juce::File::createTempFile ("quillmere-presets") };
};
} // namespace

// CANCEL hides the box and leaves every part of the used state as it was.
TEST (EditorOverlays, CancelChangesNothing)
{
    UsedPluginFixture f;
    auto& overlay = initOverlayOf (f);
    f.editor->handleSettingsMenuResult (SettingsMenu::initializeItem);
    ASSERT_TRUE (overlay.isVisible());

    click (overlay.getCancelButton());
    processSilence (f.processor, 2, kBlock);

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (f.processor.activeTrackCount.load(), 7);
    EXPECT_EQ (f.shownColumns(), 7);
    EXPECT_EQ (f.loopsHeld(), kNumTracks);

    for (const auto* id : UsedPluginFixture::kMovedParameters)
        EXPECT_FLOAT_EQ (f.parameter (id).getValue(), 0.8f) << id;

    EXPECT_TRUE (f.anyDepth());
    EXPECT_TRUE (f.processor.isParameterLocked ("LOOP_START_2"));
    EXPECT_TRUE (f.processor.snapshots[0].used);
    EXPECT_FLOAT_EQ (f.processor.lfoBank.lfos[7].getTable()[63], 0.75f);
    EXPECT_EQ (f.processor.currentPresetIndex, 1);
    EXPECT_EQ (f.presetBox().getSelectedId(), 2);
}

// INITIALIZE puts the plug-in back to its clean state once the audio thread has taken the clears,
// and keeps the settings the action does not own.
TEST (EditorOverlays, InitializeResetsThePluginToACleanState)
{
    UsedPluginFixture f;
    auto& overlay = initOverlayOf (f);
    auto& config = f.processor.randomizeConfig;
    config.rndPan = false;
    f.processor.morphSlotA = 2;
    f.processor.selectedTrack = 5;

    f.editor->handleSettingsMenuResult (SettingsMenu::initializeItem);
    click (overlay.getInitButton());
    processSilence (f.processor, 2, kBlock);

    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (f.processor.activeTrackCount.load(), 4);
    EXPECT_EQ (f.shownColumns(), 4);
    EXPECT_EQ (f.editor->getColumnBounds (0).getWidth(), TovalinderAudioProcessorEditor::kWidth / 4);
    for (int track = 0; track < 4; ++track)
        EXPECT_EQ (f.processor.tracks[(size_t) track].getLoopLength(), 0) << "track " << track + 1;

    // The hidden tracks take their clears at the first block that runs them, so none brings its
    // old loop back when it is shown again.
    auto* addTrack = f.unnamedButton ("+ TRACK");
    ASSERT_NE (addTrack, nullptr);

    for (int shown = 4; shown < kNumTracks; ++shown)
        click (*addTrack);

    ASSERT_EQ (f.processor.activeTrackCount.load(), kNumTracks);
    processSilence (f.processor, 1, kBlock);
    EXPECT_EQ (f.loopsHeld(), 0);

    for (auto* parameter : f.processor.getParameters())
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (40);

    EXPECT_FALSE (f.anyDepth());
    EXPECT_FALSE (f.processor.isParameterLocked ("LOOP_START_2"));

    for (const auto& snapshot : f.processor.snapshots)
        EXPECT_FALSE (snapshot.used);

    for (const auto& lfo : f.processor.lfoBank.lfos)
        for (const auto point : lfo.getTable())
            ASSERT_EQ (point, 0.0f);

    EXPECT_EQ (f.processor.currentPresetIndex, -1);
    EXPECT_EQ (f.presetBox().getSelectedId(), 0);

    EXPECT_FALSE (config.rndPan);
    EXPECT_EQ (f.processor.morphSlotA.load(), 2);
    EXPECT_EQ (f.processor.selectedTrack.load(), 5);
}

// A slot stored before the initialise action recalls nothing afterwards, until it is stored again.
TEST (EditorOverlays, ASlotStoredBeforeInitializingIsNotRecalledUntilStoredAgain)
{
    UsedPluginFixture f;
    auto& overlay = initOverlayOf (f);
    f.editor->handleSettingsMenuResult (SettingsMenu::initializeItem);
    click (overlay.getInitButton());

    auto& start = f.parameter ("LOOP_START_2");
    start.setValueNotifyingHost (0.3f);
    f.processor.recallSnapshot (0);
    EXPECT_FLOAT_EQ (start.getValue(), 0.3f) << "a slot given up by the initialise action was recalled";

    f.processor.storeSnapshot (0);
    start.setValueNotifyingHost (0.6f);
    f.processor.recallSnapshot (0);
    EXPECT_FLOAT_EQ (start.getValue(), 0.3f);
}

namespace
{
struct Rect
{
    int x, y, w, h;
};

juce::Rectangle<int> rect (const Rect& r) { return { r.x, r.y, r.w, r.h }; }
} // namespace

// The switch box is a third of the width and half the height, centred; contents that do not fit
// shrink to nothing instead of spilling.
TEST (EditorOverlays, RandomizeLayoutAtSeveralSizes)
{
    const struct
    {
        int width, height;
        Rect box, close, firstToggle, secondToggle, lastToggle;
    } cases[] = {
        { 1380, 1000, { 460, 250, 460, 500 }, { 500, 710, 380, 30 }, { 480, 290, 420, 25 }, { 480, 320, 420, 25 }, { 480, 530, 420, 25 } },
        { 1380, 300, { 460, 75, 460, 150 }, { 500, 185, 380, 30 }, { 480, 115, 420, 25 }, { 480, 145, 420, 25 }, { 480, 175, 420, 0 } },
        { 300, 200, { 100, 50, 100, 100 }, { 140, 110, 20, 30 }, { 120, 90, 60, 10 }, { 120, 100, 60, 0 }, { 120, 100, 60, 0 } },
        { 90, 60, { 30, 15, 30, 30 }, { 70, 45, 0, 0 }, { 50, 45, 0, 0 }, { 50, 45, 0, 0 }, { 50, 45, 0, 0 } },
        { 0, 0, { 0, 0, 0, 0 }, { 40, 0, 0, 0 }, { 20, 0, 0, 0 }, { 20, 0, 0, 0 }, { 20, 0, 0, 0 } },
    };

    EditorFixture f;
    auto& overlay = randomizeOverlayOf (f);

    for (const auto& c : cases)
    {
        overlay.setSize (c.width, c.height);
        const auto& toggles = overlay.getToggles();
        const auto size = juce::String (c.width) + " x " + juce::String (c.height);

        EXPECT_EQ (RandomizeConfigOverlay::boxWithin (overlay.getLocalBounds()), rect (c.box)) << size;
        EXPECT_EQ (overlay.getCloseButton().getBounds(), rect (c.close)) << size;
        EXPECT_EQ (toggles[0]->getBounds(), rect (c.firstToggle)) << size;
        EXPECT_EQ (toggles[1]->getBounds(), rect (c.secondToggle)) << size;
        EXPECT_EQ (toggles.getLast()->getBounds(), rect (c.lastToggle)) << size;
    }
}

// The confirmation box keeps its 320 x 180 and stays centred, overhanging a smaller component.
TEST (EditorOverlays, InitializeLayoutAtSeveralSizes)
{
    const struct
    {
        int width, height;
        Rect box, cancel, init;
    } cases[] = {
        { 1380, 1000, { 530, 410, 320, 180 }, { 550, 520, 100, 40 }, { 730, 520, 100, 40 } },
        { 321, 181, { 0, 0, 320, 180 }, { 20, 110, 100, 40 }, { 200, 110, 100, 40 } },
        { 100, 50, { -110, -65, 320, 180 }, { -90, 45, 100, 40 }, { 90, 45, 100, 40 } },
        { 0, 0, { -160, -90, 320, 180 }, { -140, 20, 100, 40 }, { 40, 20, 100, 40 } },
    };

    EditorFixture f;
    auto& overlay = initOverlayOf (f);

    for (const auto& c : cases)
    {
        overlay.setSize (c.width, c.height);
        const auto size = juce::String (c.width) + " x " + juce::String (c.height);

        EXPECT_EQ (InitOverlay::boxWithin (overlay.getLocalBounds()), rect (c.box)) << size;
        EXPECT_EQ (overlay.getCancelButton().getBounds(), rect (c.cancel)) << size;
        EXPECT_EQ (overlay.getInitButton().getBounds(), rect (c.init)) << size;
    }
}

// Both boxes drawn over the window in every theme, written for anyone to look at. The window
// behind is dimmed to at most 15 % and the box is filled with the theme's window colour.
TEST (EditorOverlays, RendersOfBothOverlays)
{
    for (const auto& theme : kThemeRenderNames)
        for (const auto item : { SettingsMenu::randomizeItem, SettingsMenu::initializeItem })
        {
            EditorFixture f (4, 1.0f, theme.theme);
            f.editor->handleSettingsMenuResult (item);
            const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
            const auto name = juce::String (item == SettingsMenu::randomizeItem ? "randomize" : "initialize") + "-overlay-" + theme.name;

            EXPECT_TRUE (writeRender (image, name + ".png").existsAsFile()) << name;

            const auto window = image.getPixelAt (20, 990);
            EXPECT_LE (window.getBrightness(), 0.16f) << name;

            // Below the title, left of the buttons and toggles: only the box's fill.
            const auto inBox = item == SettingsMenu::randomizeItem ? juce::Point<int> (465, 700) : juce::Point<int> (535, 500);
            const auto expected = juce::Colours::black.withAlpha (0.85f).overlaidWith (Theme::windowColour);
            const auto actual = image.getPixelAt (inBox.x, inBox.y);
            EXPECT_NEAR (actual.getRed(), expected.getRed(), 3) << name;
            EXPECT_NEAR (actual.getGreen(), expected.getGreen(), 3) << name;
            EXPECT_NEAR (actual.getBlue(), expected.getBlue(), 3) << name;
        }
}
