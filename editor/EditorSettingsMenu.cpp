/*
 * Builds the menu behind the file button from a snapshot of the editor's and processor's settings,
 * then routes the chosen item id to one of several actions. File items become a FileChooserRequest
 * that is passed to launch. Each chooser's completion, and each replace prompt's answer, holds a
 * SafePointer, so it does nothing once the editor is gone. Saving and export go through
 * writeAfterAsking, which asks before overwriting an existing file. Theme and scale choices are
 * stored on the processor and written with saveGuiSettings; the MIDI mode goes through its host
 * parameter.
 */
#include "editor/TovalinderAudioProcessorEditor.h"

#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

// The "FILE" button's menu: preset files, WAV export, the preset folder, the overlays, the level
// meters, the theme, the MIDI mode, the GUI scale and the About box.

namespace
{
using Editor = TovalinderAudioProcessorEditor;

constexpr float kScaleTolerance = 0.01f;

// The default replace prompt. showOkCancelBox passes a nonzero result for the Replace button and 0
// for Cancel, so answer receives true only when the user agreed.
void askInABox (const juce::File& existing, std::function<void (bool)> answer)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::WarningIcon, "Replace File?",
                                        existing.getFileName() + " already exists. Do you want to replace it?",
                                        "Replace", "Cancel", nullptr,
                                        juce::ModalCallbackFunction::create ([answer = std::move (answer)] (int result)
                                                                             { answer (result != 0); }));
}

// A completion that reaches the window only while it is open.
std::function<void (const juce::File&)> completionFor (Editor& editor, void (Editor::*complete) (const juce::File&))
{
    // The pointer-to-member is bound now and called on the editor later. The SafePointer turns
    // into null when the editor is deleted, which drops the call.
    return [safe = juce::Component::SafePointer<Editor> (&editor), complete] (const juce::File& chosen)
    {
        if (auto* window = safe.getComponent())
            (window->*complete) (chosen);
    };
}
} // namespace

// The menu is rebuilt on every opening, so its ticks and radio marks match the current settings.
juce::PopupMenu TovalinderAudioProcessorEditor::createSettingsMenu()
{
    SettingsMenu::State state;
    state.showLevelMeters = lookAndFeel.showLevelMeters;
    state.themeIndex = themeIndex;
    state.guiScale = audioProcessor.guiScale;

    // If no parameter has this id, the pointer is null and state.midiMode keeps its default from
    // SettingsMenu::State.
    if (const auto* midiMode = audioProcessor.apvts.getRawParameterValue ("MIDI_MODE"))
        state.midiMode = juce::roundToInt (midiMode->load());

    auto menu = SettingsMenu::build (state);
    // A menu is a window of its own and would otherwise be drawn by the default look.
    menu.setLookAndFeel (&lookAndFeel);
    return menu;
}

void TovalinderAudioProcessorEditor::showSettingsMenu()
{
    // The menu is asynchronous, so the editor may be closed before an item is picked. In that case
    // the SafePointer is null and the result is ignored.
    createSettingsMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (fileButton),
                                        [safe = juce::Component::SafePointer<Editor> (this)] (int itemId)
                                        {
                                            if (auto* window = safe.getComponent())
                                                window->handleSettingsMenuResult (itemId);
                                        });
}

void TovalinderAudioProcessorEditor::handleSettingsMenuResult (int itemId)
{
    using namespace SettingsMenu;

    // File items are tested first. The scale range test comes last before About, so an id matched
    // earlier is never read as a scale. A percent of 150 that lies in range and on the step
    // becomes a scale of 1.5.
    if (auto request = fileChooserFor (itemId))
        launch (std::move (*request));
    else if (itemId == randomizeItem)
        showOverlay (randomizeOverlay);
    else if (itemId == initializeItem)
        showOverlay (initOverlay);
    else if (itemId == levelMetersItem)
    {
        lookAndFeel.showLevelMeters = ! lookAndFeel.showLevelMeters;
        repaint();
    }
    else if (itemId >= firstThemeItem && itemId < firstThemeItem + kNumThemes)
        chooseTheme (itemId - firstThemeItem);
    else if (itemId >= firstMidiModeItem && itemId < firstMidiModeItem + kNumMidiModes)
        chooseMidiMode (itemId - firstMidiModeItem);
    else if (const auto percent = itemId - scaleItemOffset;
             percent >= kSmallestScalePercent && percent <= kLargestScalePercent && percent % kScaleStepPercent == 0)
        chooseScale ((float) percent / 100.0f);
    else if (itemId == aboutItem)
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::InfoIcon, aboutTitle(), aboutMessage());
}

// Returns nullopt for every item that does not open a chooser, which lets handleSettingsMenuResult
// try its other cases.
std::optional<SettingsMenu::FileChooserRequest> TovalinderAudioProcessorEditor::fileChooserFor (int itemId)
{
    using Flags = juce::FileBrowserComponent;
    const auto presetFolder = SettingsMenu::existingFolderFor (audioProcessor.getPresetFolder());

    switch (itemId)
    {
        case SettingsMenu::loadPresetItem:
            return SettingsMenu::FileChooserRequest { "Load", presetFolder, "*.marrowd", Flags::openMode | Flags::canSelectFiles,
                                                      completionFor (*this, &Editor::completeLoadChooser) };
        case SettingsMenu::savePresetItem:
            return SettingsMenu::FileChooserRequest { "Save", presetFolder, "*.marrowd", Flags::saveMode | Flags::canSelectFiles,
                                                      completionFor (*this, &Editor::completeSaveChooser) };
        case SettingsMenu::exportWavItem:
            // The export dialog opens at exportStart() rather than at the preset folder.
            return SettingsMenu::FileChooserRequest { "Export", SettingsMenu::exportStart(), "*.wav",
                                                      Flags::saveMode | Flags::canSelectFiles,
                                                      completionFor (*this, &Editor::completeExportChooser) };
        case SettingsMenu::presetFolderItem:
            return SettingsMenu::FileChooserRequest { "Select Preset Folder", presetFolder, {},
                                                      Flags::openMode | Flags::canSelectDirectories,
                                                      completionFor (*this, &Editor::completeFolderChooser) };
        default:
            return std::nullopt;
    }
}

void TovalinderAudioProcessorEditor::completeLoadChooser (const juce::File& chosen)
{
    // A cancelled chooser returns an empty File, so nothing is loaded.
    if (chosen == juce::File())
        return;

    audioProcessor.loadPresetFile (chosen);
    // The loaded preset can change which tracks are shown. Visibility is updated before resized()
    // so the layout is worked out for the new set of tracks.
    updateTrackVisibility();
    refreshPresetList();
    resized();
    repaint();
}

// The choosers do not warn about an existing file themselves: they would look at the name before
// its extension is put right, and miss the file that is really replaced.
void TovalinderAudioProcessorEditor::completeSaveChooser (const juce::File& chosen)
{
    if (chosen != juce::File())
        writeAfterAsking (SettingsMenu::withExtension (chosen, ".marrowd"), &Editor::savePreset);
}

void TovalinderAudioProcessorEditor::completeExportChooser (const juce::File& chosen)
{
    if (chosen != juce::File())
        writeAfterAsking (SettingsMenu::withExtension (chosen, ".wav"), &Editor::exportWav);
}

void TovalinderAudioProcessorEditor::completeFolderChooser (const juce::File& chosen)
{
    // A cancelled chooser, or a path that is not a folder, leaves the preset folder unchanged.
    if (! chosen.isDirectory())
        return;

    audioProcessor.setPresetFolder (chosen);
    refreshPresetList();
}

// Writes at once when the target is not an existing file. Otherwise write runs only after the user
// agrees to replace it.
void TovalinderAudioProcessorEditor::writeAfterAsking (const juce::File& target, void (Editor::*write) (const juce::File&))
{
    if (! target.existsAsFile())
    {
        (this->*write) (target);
        return;
    }

    // A replace prompt set in askToReplaceFile is used instead of the alert box.
    const auto ask = askToReplaceFile != nullptr ? askToReplaceFile : askInABox;
    ask (target, [safe = juce::Component::SafePointer<Editor> (this), target, write] (bool replace)
         {
             // The write needs both the user's agreement and a live editor. Cancel, or a window
             // closed while the prompt was open, writes nothing.
             if (auto* window = safe.getComponent(); window != nullptr && replace)
                 (window->*write) (target);
         });
}

void TovalinderAudioProcessorEditor::savePreset (const juce::File& target)
{
    audioProcessor.savePresetFile (target);
    refreshPresetList();
}

void TovalinderAudioProcessorEditor::exportWav (const juce::File& target)
{
    audioProcessor.exportMix (target);
}

void TovalinderAudioProcessorEditor::showOverlay (juce::Component& overlay)
{
    overlay.setVisible (true);
    overlay.toFront (true);
}

void TovalinderAudioProcessorEditor::chooseTheme (int index)
{
    themeIndex = index;
    // The theme is stored on the processor as well before saveGuiSettings, so the saved settings
    // hold the new index.
    audioProcessor.themeIndex = index;
    audioProcessor.saveGuiSettings();
    applyTheme();
    // Some themes may have a backdrop that is not opaque, so the opacity is worked out again for
    // the new theme.
    setOpaque (isBackdropOpaque());

    // Every ring and circle is drawn again, in the new colours, at the next paint.
    ringsToRedraw.fill (true);
    // Clearing the cached picture of the circle row forces it to be drawn again in the new
    // colours.
    circleRowPicture = {};
    repaint();
}

void TovalinderAudioProcessorEditor::chooseMidiMode (int index)
{
    // The index is mapped to the parameter's 0..1 range and set through the host, so the host sees
    // the change and can automate it.
    if (auto* midiMode = audioProcessor.apvts.getParameter ("MIDI_MODE"))
        midiMode->setValueNotifyingHost (midiMode->convertTo0to1 ((float) index));
}

// Choosing the scale in use neither resizes the window nor writes the settings file.
void TovalinderAudioProcessorEditor::chooseScale (float scale)
{
    if (std::abs (audioProcessor.guiScale - scale) <= kScaleTolerance)
        return;

    audioProcessor.guiScale = scale;
    setScaleFactor (scale);
    // The logical size stays kWidth by kHeight, and setScaleFactor changes how large it is drawn
    // on screen.
    setSize (kWidth, kHeight);
    audioProcessor.saveGuiSettings();
}
