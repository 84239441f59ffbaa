#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The context menu of a track circle: copy and paste of the track's settings.
namespace TrackMenu
{
enum ItemId
{
    copySettings = 1,
    pasteSettings = 2,
};

// Paste is offered only once something was copied.
juce::PopupMenu build (bool clipboardValid);
} // namespace TrackMenu
