#pragma once

#include "tests/support/MessagePump.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Mouse events built as JUCE delivers them to a component, for tests that press, drag and release
// without a real pointer.
namespace synthesised
{
inline const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
inline const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

inline juce::MouseEvent eventAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return { source, position, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             0.0f, 0.0f, 0.0f, &component, &component, now, position, now, 1, false };
}

// Menus open only where there is a display to show them on.
inline bool hasDisplay()
{
    return juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty();
}

// Closes any menu a gesture opened, and says whether there was one.
inline bool closeMenus()
{
    const auto wasOpen = juce::PopupMenu::dismissAllActiveMenus();
    dispatchPendingMessages();
    return wasOpen;
}
} // namespace synthesised
