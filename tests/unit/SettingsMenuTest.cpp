/*
 * Tests the editor's settings menu through an EditorFixture, without showing any window or dialog.
 * The menu is built, flattened into entries, and checked for order, ids, texts and ticks. Item ids
 * are then fed to handleSettingsMenuResult, and the processor, the look, the settings file and the
 * child components are checked. The file choosers are driven by calling the complete callback of
 * the request that fileChooserFor returns: a chosen file, or an empty File for a cancel.
 * ReplaceQuestions takes over the editor's askToReplaceFile hook so a test can answer each
 * question later, even after the editor is gone.
 */
#include "editor/ThemePalette.h"
#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

// The "FILE" menu of the window: its items against their ids, what each item does, and what the
// four file choosers do with the file chosen in them.

namespace
{
// One flattened menu item; where is the text of the item that opened its sub-menu, empty for the
// top level, and separators come through with their own id and text.
struct MenuEntry
{
    std::string where;
    int id;
    std::string text;
    bool separator, subMenu, ticked, enabled;
};

// Every entry of the menu, sub-menus after the item that opens them, each marked with the menu
// it belongs to.
void flatten (const juce::PopupMenu& menu, const std::string& where, std::vector<MenuEntry>& entries)
{
    // Recursing right after pushing the opening item puts each sub-menu's items directly behind
    // it, the depth-first order the listing test expects; items of a nested sub-menu would be
    // tagged with the innermost opener only.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ where, item.itemID, item.text.toStdString(), item.isSeparator, item.subMenu != nullptr, item.isTicked,
                             item.isEnabled });

        if (item.subMenu != nullptr)
            flatten (*item.subMenu, item.text.toStdString(), entries);
    }
}

std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    flatten (menu, "", entries);
    return entries;
}

// Gathers ticks from every sub-menu into one set, so one comparison covers meters, theme, MIDI
// mode and scale at once; order and repeated ids are lost.
std::set<int> tickedIds (const juce::PopupMenu& menu)
{
    std::set<int> ticked;

    for (const auto& entry : entriesOf (menu))
        if (entry.ticked)
            ticked.insert (entry.id);

    return ticked;
}

// Parses the settings file as XML and returns the val attribute of the first VALUE child whose
// name matches; an unparseable file or an absent key gives an empty string, which the tests read
// as nothing written.
juce::String settingValue (const TemporaryHome& home, const juce::String& key)
{
    if (auto xml = juce::XmlDocument::parse (home.settingsFile()))
        for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
            if (value->getStringAttribute ("name") == key)
                return value->getStringAttribute ("val");

    return {};
}

// A reference dynamic_cast throws std::bad_cast if the look is of another class, so the test fails
// instead of reading a wrong object.
MyModernLook& lookOf (EditorFixture& f) { return dynamic_cast<MyModernLook&> (f.editor->getLookAndFeel()); }

juce::String leadingText (const juce::File& file, int length)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // The length is clamped to the data's size, so a file shorter than length yields only the
    // bytes it has rather than a read past the block.
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), std::min (length, (int) bytes.getSize()));
}

// A folder of its own for the files a test chooses, removed afterwards.
struct ChosenFolder
{
    // createTempFile only yields an unused name, so the folder must be made here; the destructor
    // removes it with its contents even when an assertion ends the test early.
    ChosenFolder() { folder.createDirectory(); }
    ~ChosenFolder() { folder.deleteRecursively(); }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    juce::File folder = juce::File::createTempFile ("quillmere-chosen");
};

// Stands in for the ok/cancel box: keeps each question and its answer until the test answers.
struct ReplaceQuestions
{
    // The lambda captures this, so the object must stay alive as long as the editor may call the
    // hook; nothing is answered until the test calls answers[i] itself.
    explicit ReplaceQuestions (TovalinderAudioProcessorEditor& editor)
    {
        editor.askToReplaceFile = [this] (const juce::File& existing, std::function<void (bool)> answer)
        {
            asked.push_back (existing);
            answers.push_back (std::move (answer));
        };
    }

    // asked[i] and answers[i] belong to the same question, in the order the editor asked.
    std::vector<juce::File> asked;
    std::vector<std::function<void (bool)>> answers;
};

// Track 1 records a second of a tone and plays it.
void recordLoop (EditorFixture& f)
{
    auto& processor = f.processor;
    // At 44100 Hz with 512-sample blocks, the 86 triggered blocks hold 44032 samples, just under
    // one second.
    processor.prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    auto& trigger = f.parameter ("TRIG_1");

    const auto play = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            // The phase index b * 512 + k keeps the sine continuous across blocks, at 0.031 rad
            // per sample and amplitude 0.3 on both channels; the block is refilled each time
            // because processBlock works in place on it.
            for (int k = 0; k < 512; ++k)
                for (int channel = 0; channel < 2; ++channel)
                    block.setSample (channel, k, 0.3f * std::sin (0.031f * (float) (b * 512 + k)));

            processor.processBlock (block, midi);
        }
    };

    // One block before the trigger, 86 with it on, then 4 after release; the theme test asserts
    // the track is playing once this has run.
    play (1);
    trigger.setValueNotifyingHost (1.0f);
    play (86);
    trigger.setValueNotifyingHost (0.0f);
    play (4);
}

// ASSERT_TRUE in a void helper returns only from the helper: the failure is recorded, but the
// calling test carries on.
void complete (EditorFixture& f, int itemId, const juce::File& chosen)
{
    auto request = f.editor->fileChooserFor (itemId);
    ASSERT_TRUE (request.has_value()) << "item " << itemId;
    request->complete (chosen);
}
} // namespace

TEST (SettingsMenu, ListsItsItemsInOrderWithTheirIdsAllEnabled)
{
    EditorFixture f;
    // Separators are expected with id 0, and top-level items with an empty where.
    const auto entries = entriesOf (f.editor->createSettingsMenu());

    std::vector<std::pair<std::string, int>> expected = {
        { "", 1 }, { "", 2 }, { "", 3 }, { "", 0 }, { "", 4 }, { "", 5 }, { "", 0 }, { "", 7 }, { "", 6 },
        { "", 0 }, { "GUI Theme", 100 }, { "GUI Theme", 101 }, { "GUI Theme", 102 },
        { "", 0 }, { "MIDI Mode", 200 }, { "MIDI Mode", 201 }, { "MIDI Mode", 202 }, { "", 0 },
    };

    // Scale ids are 300 plus the percent: 50% is 350 and 150% is 450, eleven items in steps of 10.
    for (int percent = 50; percent <= 150; percent += 10)
        expected.emplace_back ("GUI Scale", percent + 300);

    expected.emplace_back ("", 0);
    expected.emplace_back ("", 8);

    const std::vector<std::string> texts = {
        "Load Preset File...", "Save Preset File...", "Export WAV", "", "Set Default Preset Folder...", "Randomize Settings...", "",
        "Initialize Plugin State...", "Show Level Meters", "GUI Theme", "Classic Blue", "Dark Industrial", "Solid", "MIDI Mode", "Off",
        "Chromatic (Global Pitch)", "Trigger (White Keys C2-C3)", "GUI Scale", "50%", "60%", "70%", "80%", "90%", "100%", "110%",
        "120%", "130%", "140%", "150%", "", "About...",
    };

    // Both sizes are asserted first so the loop below can index entries, expected and texts alike.
    ASSERT_EQ (entries.size(), expected.size());
    ASSERT_EQ (texts.size(), expected.size());

    for (size_t i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries[i];
        EXPECT_EQ (entry.where, expected[i].first) << "entry " << i;
        EXPECT_EQ (entry.id, expected[i].second) << "entry " << i << " " << entry.text;
        EXPECT_EQ (entry.text, texts[i]) << "entry " << i;
        EXPECT_EQ (entry.separator, texts[i].empty()) << "entry " << i;
        // Only these three items open sub-menus.
        EXPECT_EQ (entry.subMenu, texts[i] == "GUI Theme" || texts[i] == "MIDI Mode" || texts[i] == "GUI Scale") << texts[i];
        // Separators are exempt; every real item must be enabled.
        EXPECT_TRUE (entry.enabled || entry.separator) << texts[i];
    }
}

TEST (SettingsMenu, TicksTheMetersThemeMidiModeAndScaleInUse)
{
    // Ticked ids are 6 for the meters, 100 plus the theme, 200 plus the MIDI mode and 300 plus the
    // scale percent; a stored 0.705 ticks the 70% item, 370.
    const struct
    {
        int theme, midiMode;
        float storedScale;
        bool meters;
        std::set<int> ticked;
    } cases[] = {
        { 0, 0, 1.0f, true, { 6, 100, 200, 400 } },
        { 1, 2, 0.5f, false, { 101, 202, 350 } },
        { 2, 1, 1.5f, true, { 6, 102, 201, 450 } },
        { 0, 0, 0.705f, true, { 6, 100, 200, 370 } },
        // The settings' default, which the window opens at 1.0: there is no 125% item.
        { 1, 1, 1.25f, true, { 6, 101, 201, 400 } },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (4, c.storedScale, c.theme);
        auto& midiMode = f.parameter ("MIDI_MODE");
        // convertTo0to1 turns the choice index into the normalised value that
        // setValueNotifyingHost takes.
        midiMode.setValueNotifyingHost (midiMode.convertTo0to1 ((float) c.midiMode));
        lookOf (f).showLevelMeters = c.meters;

        EXPECT_EQ (tickedIds (f.editor->createSettingsMenu()), c.ticked) << "theme " << c.theme << ", scale " << c.storedScale;
    }
}

// The meters' switch lives in the look of one window only: a new window starts with it on.
TEST (SettingsMenu, LevelMetersSwitchOffAndOnAndStartOnInEveryNewWindow)
{
    EditorFixture f;
    auto& look = lookOf (f);

    // Three toggles go off, on, off; the rebuilt window then starts on, so the switch is not
    // carried over through the processor.
    f.editor->handleSettingsMenuResult (SettingsMenu::levelMetersItem);
    EXPECT_FALSE (look.showLevelMeters);
    EXPECT_EQ (tickedIds (f.editor->createSettingsMenu()).count (6), 0u);

    f.editor->handleSettingsMenuResult (SettingsMenu::levelMetersItem);
    EXPECT_TRUE (look.showLevelMeters);

    f.editor->handleSettingsMenuResult (SettingsMenu::levelMetersItem);
    // The old editor is destroyed before the new one is made against the same processor.
    f.editor.reset();
    f.editor = std::make_unique<TovalinderAudioProcessorEditor> (f.processor);
    EXPECT_TRUE (lookOf (f).showLevelMeters);
}

TEST (SettingsMenu, OverlaysOpenInFrontOfEveryControl)
{
    const struct
    {
        int id;
        const char* overlay;
    } cases[] = { { SettingsMenu::randomizeItem, "randomise" }, { SettingsMenu::initializeItem, "initialise" } };

    for (const auto& c : cases)
    {
        EditorFixture f;
        f.editor->handleSettingsMenuResult (c.id);

        // The last child is the front-most one, so the overlay must have been added or brought to
        // the front last.
        auto* front = f.editor->getChildren().getLast();
        const bool isRandomize = dynamic_cast<RandomizeConfigOverlay*> (front) != nullptr;
        const bool isInit = dynamic_cast<InitOverlay*> (front) != nullptr;
        EXPECT_TRUE (c.id == SettingsMenu::randomizeItem ? isRandomize : isInit) << c.overlay;
        EXPECT_TRUE (front->isVisible()) << c.overlay;
    }
}

// The theme is applied, kept in the processor and in the settings file, and every recorded
// waveform is drawn again in the new theme's colour.
TEST (SettingsMenu, AThemeIsAppliedSavedAndRedrawsTheWaveforms)
{
    EditorFixture f (2);
    auto& processor = f.processor;
    recordLoop (f);
    ASSERT_EQ (processor.tracks[0].getState(), LoopTrack::playing);

    // timerCallback runs before paint so the waveform cache is up to date; only the cache is
    // counted, comparing colours with alpha forced to 1.
    const auto countColour = [&f] (juce::Colour colour)
    {
        juce::Image image (juce::Image::RGB, f.editor->getWidth(), f.editor->getHeight(), true);
        juce::Graphics g (image);
        f.editor->timerCallback();
        f.editor->paint (g);
        const auto& cache = f.editor->getWaveformCache();
        int found = 0;

        for (int y = 0; y < cache.getHeight(); ++y)
            for (int x = 0; x < cache.getWidth(); ++x)
                found += cache.getPixelAt (x, y).withAlpha (1.0f) == colour.withAlpha (1.0f) ? 1 : 0;

        return found;
    };

    const struct
    {
        int id;
        juce::String name;
    } themes[] = { { 101, "Dark Industrial" }, { 102, "Solid" }, { 100, "Classic Blue" } };

    for (const auto& theme : themes)
    {
        const auto before = Theme::waveformColour;
        EXPECT_GT (countColour (before), 50) << theme.name;

        f.editor->handleSettingsMenuResult (theme.id);

        EXPECT_NE (Theme::waveformColour, before) << theme.name;
        EXPECT_EQ (processor.themeIndex, theme.id - 100) << theme.name;
        EXPECT_EQ (settingValue (f.home, "ThemeIndex"), juce::String (theme.id - 100)) << theme.name;
        EXPECT_EQ (tickedIds (f.editor->createSettingsMenu()).count (theme.id), 1u) << theme.name;
        EXPECT_GT (countColour (Theme::waveformColour), 50) << theme.name;
        // No pixel of the old colour left means every waveform was redrawn, not only new ones.
        EXPECT_EQ (countColour (before), 0) << theme.name << ": the old colour stays";
    }
}

TEST (SettingsMenu, MidiModeItemsSetTheParameterAndTickIt)
{
    EditorFixture f;
    auto& midiMode = dynamic_cast<juce::AudioParameterChoice&> (f.parameter ("MIDI_MODE"));

    // The repeated 1 checks that choosing the mode in use keeps it set and ticked.
    for (const int mode : { 2, 0, 1, 1, 0 })
    {
        f.editor->handleSettingsMenuResult (200 + mode);
        EXPECT_EQ (midiMode.getIndex(), mode);
        EXPECT_EQ (tickedIds (f.editor->createSettingsMenu()).count (200 + mode), 1u) << "mode " << mode;
    }
}

// A new scale scales the whole window, which keeps its own size, lays it out again for the new
// display resolution of the circle row and is written to the settings file; the scale already in
// use changes nothing and writes nothing.
TEST (SettingsMenu, AScaleItemScalesTheWindowAndSavesIt)
{
    // The window stays 1380 by 1000 while its transform carries the scale; the cache width is 1380
    // times scales above 1 (1.5 gives 2070, 1.1 gives 1518) and 1380 at or below 1. A stored 1.25
    // opens at 1.0, so item 400 writes nothing.
    const struct
    {
        float stored;
        int id;
        float expected;
        bool written;
        int circleImageWidth;
    } cases[] = {
        { 1.0f, 450, 1.5f, true, 2070 },
        { 1.5f, 400, 1.0f, true, 1380 },
        { 1.0f, 350, 0.5f, true, 1380 },
        { 0.7f, 410, 1.1f, true, 1518 },
        { 1.0f, 400, 1.0f, false, 1380 },
        { 0.7f, 370, 0.7f, false, 1380 },
        { 1.25f, 400, 1.0f, false, 1380 },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (4, c.stored);
        const auto label = "from " + std::to_string (c.stored) + " item " + std::to_string (c.id);

        f.editor->handleSettingsMenuResult (c.id);

        EXPECT_FLOAT_EQ (f.processor.guiScale, c.expected) << label;
        EXPECT_NEAR (f.editor->getTransform().mat00, c.expected, 1.0e-4) << label;
        EXPECT_EQ (f.editor->getWidth(), 1380) << label;
        EXPECT_EQ (f.editor->getHeight(), 1000) << label;
        EXPECT_EQ (f.editor->getWaveformCache().getWidth(), c.circleImageWidth) << label;
        // An empty value means the key was never written.
        EXPECT_EQ (settingValue (f.home, "guiScale").isNotEmpty(), c.written) << label;

        if (c.written)
        {
            EXPECT_NEAR (settingValue (f.home, "guiScale").getFloatValue(), c.expected, 1.0e-6) << label;
        }
    }
}

TEST (SettingsMenu, ItemsOutsideTheMenuDoNothing)
{
    EditorFixture f;
    const auto themeBefore = f.processor.themeIndex;

    // Ids on either side of each range: 9 is past 8, 103 and 203 past their ranges, 349 and 451
    // just outside the scale range, 355 inside it but off the 10% steps, and 0 for a menu
    // dismissed without a choice.
    for (const int id : { 0, 9, 99, 103, 199, 203, 349, 355, 451, 460, -1 })
    {
        f.editor->handleSettingsMenuResult (id);
        EXPECT_FALSE (f.editor->fileChooserFor (id).has_value()) << id;
    }

    EXPECT_FLOAT_EQ (f.processor.guiScale, 1.0f);
    EXPECT_EQ (f.processor.themeIndex, themeBefore);
    EXPECT_TRUE (lookOf (f).showLevelMeters);
    EXPECT_EQ (dynamic_cast<juce::AudioParameterChoice&> (f.parameter ("MIDI_MODE")).getIndex(), 0);
    EXPECT_EQ (settingValue (f.home, "guiScale"), juce::String());

    // Overlays may already exist as hidden children; they must still be hidden.
    for (auto* child : f.editor->getChildren())
    {
        if (dynamic_cast<RandomizeConfigOverlay*> (child) != nullptr || dynamic_cast<InitOverlay*> (child) != nullptr)
        {
            EXPECT_FALSE (child->isVisible());
        }
    }
}

// The framework shows a missing starting folder as a file name in its parent, and saves under it
// when Save is pressed at once: every chooser starts in a folder that exists, the export with a
// mix file name that is not taken.
TEST (SettingsMenu, ChoosersStartInAFolderThatExists)
{
    // A made path ending in a slash is created as a folder, any other as an empty file; start is
    // the expected initial location under HOME, where an empty string means HOME itself.
    const struct
    {
        const char* what;
        int id;
        const char* made;         // folders and files made under HOME first
        const char* presetFolder; // under HOME; empty: the default one
        const char* start;        // under HOME
    } cases[] = {
        { "export without a music folder", SettingsMenu::exportWavItem, "", "", "Quillmere Mix.wav" },
        { "export with a music folder", SettingsMenu::exportWavItem, "Music/", "", "Music/Quillmere Mix.wav" },
        { "export beside an earlier mix", SettingsMenu::exportWavItem, "Music/Quillmere Mix.wav", "", "Music/Quillmere Mix(2).wav" },
        { "load from a preset folder that is gone", SettingsMenu::loadPresetItem, "Sets/", "Sets/Gone/Presets", "Sets" },
        { "save into a preset folder that is gone", SettingsMenu::savePresetItem, "", "Gone/Presets", "" },
        { "pick a preset folder from one that is gone", SettingsMenu::presetFolderItem, "", "Gone", "" },
        { "save into the default preset folder", SettingsMenu::savePresetItem, "", "", "Documents/Wrenfold/Quillmere/Presets" },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        const juce::String made (c.made);

        if (made.endsWith ("/"))
            f.home.folder.getChildFile (made).createDirectory();
        else if (made.isNotEmpty())
            f.home.folder.getChildFile (made).create();

        // An empty presetFolder leaves the processor's default folder in place.
        if (*c.presetFolder != '\0')
            f.processor.setPresetFolder (f.home.folder.getChildFile (c.presetFolder));

        const auto request = f.editor->fileChooserFor (c.id);
        ASSERT_TRUE (request.has_value()) << c.what;
        EXPECT_EQ (request->initialLocation.getFullPathName(), f.home.folder.getChildFile (c.start).getFullPathName()) << c.what;
        // The start may itself be a file name, as in the export cases, so it is its parent that
        // must exist.
        EXPECT_TRUE (request->initialLocation.getParentDirectory().isDirectory()) << c.what;
    }
}

TEST (SettingsMenu, EachChooserHasItsTitleFolderPatternAndMode)
{
    EditorFixture f;
    ChosenFolder chosen;
    // Pointing the preset folder at the chosen folder fixes where load, save and the folder picker
    // start.
    f.processor.setPresetFolder (chosen.folder);
    using Flags = juce::FileBrowserComponent;

    const struct
    {
        int id;
        const char* title;
        juce::File location;
        const char* patterns;
        int flags;
    } cases[] = {
        { 1, "Load", chosen.folder, "*.marrowd", Flags::openMode | Flags::canSelectFiles },
        { 2, "Save", chosen.folder, "*.marrowd", Flags::saveMode | Flags::canSelectFiles },
        { 3, "Export", f.home.folder.getChildFile ("Quillmere Mix.wav"), "*.wav", Flags::saveMode | Flags::canSelectFiles },
        { 4, "Select Preset Folder", chosen.folder, "", Flags::openMode | Flags::canSelectDirectories },
    };

    for (const auto& c : cases)
    {
        const auto request = f.editor->fileChooserFor (c.id);
        ASSERT_TRUE (request.has_value()) << c.title;
        EXPECT_EQ (request->title, c.title);
        EXPECT_EQ (request->initialLocation, c.location) << c.title;
        EXPECT_EQ (request->patterns, c.patterns) << c.title;
        EXPECT_EQ (request->flags, c.flags) << c.title;
        // The dialog's own overwrite warning would check the name before its extension is
        // corrected, so the editor asks through askToReplaceFile instead.
        EXPECT_EQ (request->flags & Flags::warnAboutOverwriting, 0) << c.title << ": the window asks itself, after the name is put right";
        // A request without a callback could never deliver the chosen file.
        EXPECT_TRUE (request->complete != nullptr) << c.title;
    }
}

// The cases fix the rule: a matching extension in any case is kept, a trailing dot is dropped,
// some suffixes are replaced and others stay as part of the name.
TEST (SettingsMenu, AChosenNameGetsItsExtensionAndKeepsItsDots)
{
    const struct
    {
        const char* chosen;
        const char* extension;
        const char* expected;
    } cases[] = {
        { "song", ".marrowd", "song.marrowd" },
        { "take.txt", ".marrowd", "take.marrowd" },
        { "my.song", ".marrowd", "my.song.marrowd" },
        { "set.marrowd", ".marrowd", "set.marrowd" },
        { "SET.MARROWD", ".marrowd", "SET.MARROWD" },
        { "take v1.2", ".marrowd", "take v1.2.marrowd" },
        { "mix", ".wav", "mix.wav" },
        { "mix.mp3", ".wav", "mix.wav" },
        { "mix.final", ".wav", "mix.final.wav" },
        { "mix.wav", ".wav", "mix.wav" },
        { "mix.", ".wav", "mix.wav" },
    };

    // withExtension only builds a path; the temporary directory merely gives the names an absolute
    // parent.
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    for (const auto& c : cases)
        EXPECT_EQ (SettingsMenu::withExtension (folder.getChildFile (c.chosen), c.extension), folder.getChildFile (c.expected)) << c.chosen;
}

// The save writes the preset under its fixed name in the chosen folder and lists it when that is
// the preset folder; the export writes a WAV file.
TEST (SettingsMenu, SaveAndExportWriteTheFixedName)
{
    EditorFixture f;
    ChosenFolder chosen;
    recordLoop (f);
    f.processor.setPresetFolder (chosen.folder);
    ReplaceQuestions questions (*f.editor);

    // "my.song" keeps its dot and gets the preset extension; the written file begins with the
    // 12-character header and is listed because it lies in the preset folder.
    complete (f, SettingsMenu::savePresetItem, chosen.file ("my.song"));
    EXPECT_EQ (leadingText (chosen.file ("my.song.marrowd"), 12), "MARROWIND_V7");
    ASSERT_EQ (f.processor.getPresetFiles().size(), 1u);
    EXPECT_EQ (f.processor.getPresetFiles().front(), chosen.file ("my.song.marrowd"));

    // The chosen "take.txt" is written as take.wav, whose first four bytes are the RIFF tag, and
    // the .txt name is never created.
    complete (f, SettingsMenu::exportWavItem, chosen.file ("take.txt"));
    EXPECT_EQ (leadingText (chosen.file ("take.wav"), 4), "RIFF");
    EXPECT_FALSE (chosen.file ("take.txt").exists());

    // The hook is installed only to prove that no question is asked when no file is in the way.
    EXPECT_TRUE (questions.asked.empty()) << "no file was there to replace";
}

// The name is put right before the check: choosing "take.txt" beside "take.marrowd" asks about
// "take.marrowd", which stays as it was until the answer is yes.
TEST (SettingsMenu, SaveAndExportAskBeforeReplacingAFile)
{
    const struct
    {
        int id;
        const char* chosen;
        const char* existing;
        const char* writtenStart;
    } cases[] = {
        { SettingsMenu::savePresetItem, "take.txt", "take.marrowd", "MARROWIND_V7" },
        { SettingsMenu::savePresetItem, "take", "take.marrowd", "MARROWIND_V7" },
        { SettingsMenu::exportWavItem, "mix", "mix.wav", "RIFF" },
        { SettingsMenu::exportWavItem, "mix.aif", "mix.wav", "RIFF" },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        ChosenFolder chosen;
        recordLoop (f);
        ReplaceQuestions questions (*f.editor);
        const auto existing = chosen.file (c.existing);
        ASSERT_TRUE (existing.replaceWithText ("older"));

        complete (f, c.id, chosen.file (c.chosen));
        ASSERT_EQ (questions.asked.size(), 1u) << c.chosen;
        EXPECT_EQ (questions.asked[0], existing) << c.chosen;
        // Writing waits for the answer: the file keeps its text while the question is open.
        EXPECT_EQ (existing.loadFileAsString(), "older") << c.chosen << ": replaced before the answer";

        questions.answers[0] (false);
        EXPECT_EQ (existing.loadFileAsString(), "older") << c.chosen << ": replaced after a no";

        complete (f, c.id, chosen.file (c.chosen));
        ASSERT_EQ (questions.asked.size(), 2u) << c.chosen;
        questions.answers[1] (true);
        // Compares exactly as many leading characters as the format's tag has.
        EXPECT_EQ (leadingText (existing, juce::String (c.writtenStart).length()), c.writtenStart) << c.chosen;
    }
}

TEST (SettingsMenu, ACancelledChooserDoesNothing)
{
    EditorFixture f;
    ChosenFolder chosen;
    f.processor.setPresetFolder (chosen.folder);
    const auto settingsBefore = f.home.settingsFile().loadFileAsString();
    ReplaceQuestions questions (*f.editor);
    // The count is raised without refreshing the strips, so strip 5 turning visible would show
    // that a load ran.
    f.processor.activeTrackCount = 6;

    // An empty File is how a cancel is delivered to each of the four choosers.
    for (const int id : { 1, 2, 3, 4 })
        complete (f, id, juce::File());

    EXPECT_EQ (f.processor.getPresetFolder(), chosen.folder);
    // Neither save nor export created anything in the folder.
    EXPECT_EQ (chosen.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (f.home.settingsFile().loadFileAsString(), settingsBefore);
    EXPECT_TRUE (questions.asked.empty());
    EXPECT_FALSE (f.editor->trackStrip (5).pitch.isVisible()) << "a cancelled load left the tracks shown as they were";
}

// A loaded preset brings its own track count, and the window shows it at once.
TEST (SettingsMenu, LoadingAPresetShowsItsTracksAndSelectsIt)
{
    EditorFixture f (2);
    ChosenFolder chosen;
    f.processor.setPresetFolder (chosen.folder);
    f.processor.activeTrackCount = 6;
    // Saved with six tracks, then set back to two and refreshed, so strip 5 is hidden before the
    // load.
    ASSERT_TRUE (f.processor.savePresetFile (chosen.file ("six.marrowd")).wasOk());
    f.processor.activeTrackCount = 2;
    f.editor->updateTrackVisibility();
    ASSERT_FALSE (f.editor->trackStrip (5).pitch.isVisible());

    complete (f, SettingsMenu::loadPresetItem, chosen.file ("six.marrowd"));

    EXPECT_EQ (f.processor.activeTrackCount.load(), 6);
    // Strips are zero-based: strip 5 is the sixth track and must show, while strip 6 stays hidden.
    EXPECT_TRUE (f.editor->trackStrip (5).pitch.isVisible());
    EXPECT_FALSE (f.editor->trackStrip (6).pitch.isVisible());
    // The loaded file is the only one in the preset folder, so it is index 0.
    EXPECT_EQ (f.processor.currentPresetIndex, 0);
}

TEST (SettingsMenu, TheFolderChooserTakesOnlyAnExistingFolder)
{
    EditorFixture f;
    ChosenFolder first, second;
    f.processor.setPresetFolder (first.folder);
    ASSERT_TRUE (second.file ("one.marrowd").replaceWithText ("x"));

    // A missing path and a regular file are both refused, leaving the first folder in place.
    const juce::File cases[] = { second.file ("missing"), second.file ("one.marrowd") };

    for (const auto& notAFolder : cases)
    {
        complete (f, SettingsMenu::presetFolderItem, notAFolder);
        EXPECT_EQ (f.processor.getPresetFolder(), first.folder) << notAFolder.getFileName();
    }

    complete (f, SettingsMenu::presetFolderItem, second.folder);
    EXPECT_EQ (f.processor.getPresetFolder(), second.folder);
    ASSERT_EQ (f.processor.getPresetFiles().size(), 1u);
    // The setting holds the folder's full path.
    EXPECT_EQ (settingValue (f.home, "PresetFolder"), second.folder.getFullPathName());
}

// A chooser or a replace question answered after the window has closed is dropped.
TEST (SettingsMenu, AnswersArrivingAfterTheWindowClosedAreDropped)
{
    EditorFixture f;
    ChosenFolder chosen;
    recordLoop (f);
    f.processor.setPresetFolder (chosen.folder);
    ReplaceQuestions questions (*f.editor);
    ASSERT_TRUE (chosen.file ("kept.marrowd").replaceWithText ("older"));

    // All three requests are made while the editor lives; saving "kept" asks a question because
    // kept.marrowd already exists.
    auto save = f.editor->fileChooserFor (SettingsMenu::savePresetItem);
    auto exportWav = f.editor->fileChooserFor (SettingsMenu::exportWavItem);
    auto folder = f.editor->fileChooserFor (SettingsMenu::presetFolderItem);
    save->complete (chosen.file ("kept"));
    ASSERT_EQ (questions.asked.size(), 1u);

    // Destroying the editor leaves the requests and the answer callback held by the test.
    f.editor.reset();

    // A late yes, late completions and a late folder must change neither the files nor the
    // processor's preset folder.
    questions.answers[0] (true);
    save->complete (chosen.file ("late"));
    exportWav->complete (chosen.file ("late"));
    folder->complete (juce::File::getSpecialLocation (juce::File::tempDirectory));

    EXPECT_EQ (chosen.file ("kept.marrowd").loadFileAsString(), "older");
    EXPECT_FALSE (chosen.file ("late.marrowd").exists());
    EXPECT_FALSE (chosen.file ("late.wav").exists());
    EXPECT_EQ (f.processor.getPresetFolder(), chosen.folder);
}

TEST (SettingsMenu, TheAboutBoxNamesTheProductVersionAndMaker)
{
    EXPECT_EQ (SettingsMenu::aboutTitle(), "About Quillmere");

    // An empty-quote argument lets newlines split the message into five lines, the second and
    // fourth empty.
    const auto paragraphs = juce::StringArray::fromTokens (SettingsMenu::aboutMessage(), "\n", "");
    ASSERT_EQ (paragraphs.size(), 5);
    EXPECT_EQ (paragraphs[0], "Quillmere v1.2.0");
    EXPECT_EQ (paragraphs[1], "");
    EXPECT_EQ (paragraphs[2], "Developed by Wrenfold.");
    EXPECT_EQ (paragraphs[3], "");
    EXPECT_TRUE (paragraphs[4].contains ("JUCE"));
}
