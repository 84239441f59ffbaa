#pragma once

#include <juce_graphics/juce_graphics.h>

// Stand-in of the theme palette: the names the window paints with, all transparent black.
namespace Theme
{
inline juce::Colour accentColour, recordColour, lfo1Colour, lfo3Colour, lfo4Colour, lfo5Colour, lfo6Colour,
    lfo7Colour, lfo8Colour, buttonColour, windowColour, sectionColour, sectionActiveColour, textColour,
    backgroundColour, panelColour, knobArcColour, knobTrackColour, highlightColour, waveformColour,
    playheadColour, dimTextColour;

inline void applyThemeClassicBlue() {}
inline void applyThemeDarkIndustrial() {}
inline void applyThemeSolid() {}

inline juce::Colour lfoColour (int) { return {}; }
} // namespace Theme
