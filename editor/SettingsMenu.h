#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The "FILE" button's menu as data: its item ids, the menu built from the window's state, the
// file choosers its first four items open, and the texts it shows. The window acts on the ids.
namespace SettingsMenu
{
enum ItemId
{
    loadPresetItem = 1,
    savePresetItem = 2,
    exportWavItem = 3,
    presetFolderItem = 4,
    randomizeItem = 5,
    levelMetersItem = 6,
    initializeItem = 7,
    aboutItem = 8,
    firstThemeItem = 100,
    firstMidiModeItem = 200,
    // A scale item's id is its percentage plus this.
    scaleItemOffset = 300
};

constexpr int kNumThemes = 3;
constexpr int kNumMidiModes = 3;
constexpr int kSmallestScalePercent = 50;
constexpr int kLargestScalePercent = 150;
constexpr int kScaleStepPercent = 10;

// What the menu shows ticked.
struct State
{
    bool showLevelMeters = true;
    int themeIndex = 0;
    int midiMode = 0;
    float guiScale = 1.0f;
};

juce::PopupMenu build (const State& state);

// One of the four choosers: what the framework's FileChooser is made and launched with, and what
// is done with its result (the empty file when it was cancelled).
struct FileChooserRequest
{
    juce::String title;
    juce::File initialLocation;
    juce::String patterns;
    int flags = 0;
    std::function<void (const juce::File&)> complete;
};

// Keeps the chooser alive until its result has been handed on.
void launch (FileChooserRequest request);

// The chosen file with the extension (".marrowd", ".wav") its name must end in. A name keeps its
// dots: only a short last part that looks like a file type ("take.txt", "mix.mp3") gives way to
// the extension, while "my.song" or "take v1.2" have it appended.
juce::File withExtension (const juce::File& chosen, const juce::String& extension);

// Where a chooser for a folder starts: the folder when it exists, else its nearest parent that
// does. The framework takes a missing folder for a file name in its parent, and a save chooser
// started there saves under that name at once.
juce::File existingFolderFor (const juce::File& folder);

// Where the export chooser starts: a mix file not there yet, in the user's music folder or the
// nearest existing parent of it.
juce::File exportStart();

juce::String aboutTitle();
juce::String aboutMessage();
} // namespace SettingsMenu
