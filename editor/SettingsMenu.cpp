/*
 * Builds the settings menu from a snapshot of the window's state. It also supplies helpers for the
 * file choosers its items open: an asynchronous launch, forcing an extension onto a chosen name,
 * finding an existing folder to start in, and the export start file. The caller maps the returned
 * item ids back to actions, and nothing here keeps state between calls.
 */
#include "editor/SettingsMenu.h"

#include <cmath>
#include <memory>

namespace SettingsMenu
{
namespace
{
// A file type is at most three letters or digits and begins with a letter, so version numbers
// and longer words after a dot stay part of the name.
constexpr int kLongestFileType = 3;

bool looksLikeFileType (const juce::String& suffix)
{
    // "mp3" and "txt" pass. "song" is too long and "2" begins with a digit, so neither counts as a
    // file type.
    return suffix.length() > 0 && suffix.length() <= kLongestFileType && juce::CharacterFunctions::isLetter (suffix[0])
        && suffix.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
}

// A sub-menu of choices with consecutive ids, the current one ticked.
template <size_t numChoices>
juce::PopupMenu choiceMenu (int firstItem, const char* const (&names)[numChoices], int chosen)
{
    juce::PopupMenu menu;

    // A chosen index outside 0 to numChoices − 1 ticks no item.
    for (int choice = 0; choice < (int) numChoices; ++choice)
        menu.addItem (firstItem + choice, names[choice], true, chosen == choice);

    return menu;
}

juce::PopupMenu scaleMenu (float guiScale)
{
    juce::PopupMenu menu;

    // Eleven items, 50% to 150%, with ids 350 to 450. A scale within 0.01 of an item's fraction
    // ticks that item, so 1.25 ticks none.
    for (int percent = kSmallestScalePercent; percent <= kLargestScalePercent; percent += kScaleStepPercent)
        menu.addItem (scaleItemOffset + percent, juce::String (percent) + "%", true,
                      std::abs (guiScale - (float) percent / 100.0f) < 0.01f);

    return menu;
}
} // namespace

juce::PopupMenu build (const State& state)
{
    juce::PopupMenu menu;
    menu.addItem (loadPresetItem, "Load Preset File...");
    menu.addItem (savePresetItem, "Save Preset File...");
    menu.addItem (exportWavItem, "Export WAV");
    menu.addSeparator();
    menu.addItem (presetFolderItem, "Set Default Preset Folder...");
    menu.addItem (randomizeItem, "Randomize Settings...");
    menu.addSeparator();
    menu.addItem (initializeItem, "Initialize Plugin State...");
    menu.addItem (levelMetersItem, "Show Level Meters", true, state.showLevelMeters);
    const char* const themes[kNumThemes] = { "Classic Blue", "Dark Industrial", "Solid" };
    const char* const midiModes[kNumMidiModes] = { "Off", "Chromatic (Global Pitch)", "Trigger (White Keys C2-C3)" };
    menu.addSubMenu ("GUI Theme", choiceMenu (firstThemeItem, themes, state.themeIndex));
    menu.addSubMenu ("MIDI Mode", choiceMenu (firstMidiModeItem, midiModes, state.midiMode));
    menu.addSubMenu ("GUI Scale", scaleMenu (state.guiScale));
    menu.addSeparator();
    menu.addItem (aboutItem, "About...");
    return menu;
}

// The completion holds the second owner of the chooser: the framework lets go of it only after
// the completion has run.
void launch (FileChooserRequest request)
{
    auto chooser = std::make_shared<juce::FileChooser> (request.title, request.initialLocation, request.patterns);
    // The lambda's copy of the shared pointer keeps the chooser alive after this function returns
    // and its local pointer is gone.
    chooser->launchAsync (request.flags, [chooser, complete = std::move (request.complete)] (const juce::FileChooser& done)
                          { complete (done.getResult()); });
}

juce::File withExtension (const juce::File& chosen, const juce::String& extension)
{
    if (chosen.hasFileExtension (extension))
        return chosen;

    // Trailing dots go first, so "take." becomes "take". With ".marrowd", "take.txt" gives
    // "take.marrowd", while "take v1.2" keeps its name and gives "take v1.2.marrowd". The dot > 0
    // test keeps a name that only begins with a dot whole.
    auto name = chosen.getFileName().trimCharactersAtEnd (".");
    const auto dot = name.lastIndexOfChar ('.');

    if (dot > 0 && looksLikeFileType (name.substring (dot + 1)))
        name = name.substring (0, dot);

    return chosen.getSiblingFile (name + extension);
}

juce::File existingFolderFor (const juce::File& folder)
{
    auto existing = folder;

    // The comparison stops the climb at the file system root, whose parent is itself, so the loop
    // ends even when nothing on the path exists.
    while (! existing.isDirectory() && existing.getParentDirectory() != existing)
        existing = existing.getParentDirectory();

    return existing;
}

juce::File exportStart()
{
    const auto folder = existingFolderFor (juce::File::getSpecialLocation (juce::File::userMusicDirectory));
    // When the plain name is taken, a number in brackets is added to it until the name is free.
    return folder.getNonexistentChildFile (juce::String (JucePlugin_Name) + " Mix", ".wav", true);
}

juce::String aboutTitle()
{
    return juce::String ("About ") + JucePlugin_Name;
}

juce::String aboutMessage()
{
    return juce::String (JucePlugin_Name) + " v" + JucePlugin_VersionString + "\n\n"
         + "Developed by " + JucePlugin_Manufacturer + ".\n\n"
         + "Made with the JUCE application framework (https://juce.com).";
}
} // namespace SettingsMenu
