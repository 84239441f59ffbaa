#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours every painter of the editor takes, one set for the whole process and so for every
// open window. All are transparent black until a theme is applied; each theme rewrites all of
// them at once, and the caller repaints. Message thread only.
namespace Theme
{
extern juce::Colour accentColour, recordColour, lfo1Colour, lfo3Colour, lfo4Colour, lfo5Colour,
                    lfo6Colour, lfo7Colour, lfo8Colour, buttonColour, windowColour, sectionColour,
                    sectionActiveColour, textColour, backgroundColour, panelColour, knobArcColour,
                    knobTrackColour, highlightColour, waveformColour, playheadColour, dimTextColour;

void applyThemeClassicBlue();
void applyThemeDarkIndustrial();
void applyThemeSolid();

// LFO 1 to 8 as lfoIndex 0 to 7; LFO 2 shares the accent colour. Transparent black outside 0..7.
juce::Colour lfoColour (int lfoIndex);

// The colour of text that would be white over a fill: white, except over white and the pale
// greys ("Solid" fills with them), where it would vanish and the dark button colour is used.
juce::Colour textOn (juce::Colour fill);
} // namespace Theme
