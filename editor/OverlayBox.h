#pragma once

#include "editor/ThemePalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The overlays' common ground: the window dimmed behind them and their box with its outline.
namespace OverlayBox
{
inline void paint (juce::Graphics& g, juce::Rectangle<int> box, juce::Colour outline)
{
    constexpr float kCornerSize = 6.0f;

    g.fillAll (juce::Colours::black.withAlpha (0.85f));
    g.setColour (Theme::windowColour);
    g.fillRoundedRectangle (box.toFloat(), kCornerSize);
    g.setColour (outline.withAlpha (0.5f));
    g.drawRoundedRectangle (box.toFloat(), kCornerSize, 1.0f);
}
} // namespace OverlayBox
