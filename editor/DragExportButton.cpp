/*
 * Turns a left press on the export button into a file drag. The press first removes stale exports
 * from the temporary folder, then renders the mix into a fresh file there. Only when that file
 * holds data does it start an operating-system drag of it; any other press, or a failed render,
 * does nothing.
 */
#include "editor/DragExportButton.h"

#include "editor/EditorFonts.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
constexpr float kCorner = 4.0f;
constexpr float kTextHeight = 11.0f;
} // namespace

void DragExportButton::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isLeftButtonDown())
        return;

    const auto file = exportToTemporaryFile();

    if (file == juce::File())
        return;

    startExternalDrag ({ file.getFullPathName() }, this);
}

void DragExportButton::startExternalDrag (const juce::StringArray& files, juce::Component* source)
{
    performExternalDragDropOfFiles (files, true, source);
}

juce::File DragExportButton::exportToTemporaryFile()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    removeOldExports (folder);

    // With the last argument true, a number added to free the name goes in brackets before the
    // suffix, so the name still matches the prefix*suffix pattern that removeOldExports sweeps.
    const auto file = folder.getNonexistentChildFile (kFilePrefix, kFileSuffix, true);

    // A render that reports success but leaves an empty file counts as a failure and is deleted
    // like one.
    if (audioProcessor.exportMix (file).wasOk() && file.getSize() > 0)
        return file;

    file.deleteFile();
    return {};
}

void DragExportButton::removeOldExports (const juce::File& folder)
{
    // Only files directly in the folder, not in subfolders, are checked. A matching file last
    // modified more than kKeepExportsHours before now is deleted.
    const auto cutoff = juce::Time::getCurrentTime() - juce::RelativeTime::hours (kKeepExportsHours);
    const auto pattern = juce::String (kFilePrefix) + "*" + kFileSuffix;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, pattern, juce::File::findFiles))
        if (entry.getModificationTime() < cutoff)
            entry.getFile().deleteFile();
}

void DragExportButton::paint (juce::Graphics& g)
{
    g.setColour (Theme::buttonColour.brighter (0.1f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), kCorner);
    g.setColour (Theme::textColour);
    g.setFont (EditorFonts::roboto (kTextHeight, juce::Font::bold));
    g.drawText ("DRAG WAV", getLocalBounds(), juce::Justification::centred);
}
