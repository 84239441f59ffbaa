/*
 * Builds the track circle's two-item menu, with paste greyed out until settings were copied.
 */
#include "editor/TrackMenu.h"

namespace TrackMenu
{
juce::PopupMenu build (bool clipboardValid)
{
    juce::PopupMenu menu;
    menu.addItem (copySettings, "Copy Track Settings");
    menu.addItem (pasteSettings, "Paste Track Settings", clipboardValid);
    return menu;
}
} // namespace TrackMenu
