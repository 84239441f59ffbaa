/*
 * Defines the process-wide colour globals and the three theme setters. Each setter assigns all 22
 * colours, so no colour left over from the previous theme survives a switch. lfoColour maps an LFO
 * index to one of these globals. textOn picks a label colour by checking how a fill looks over
 * buttonColour.
 */
#include "editor/ThemePalette.h"

namespace Theme
{
// Default-constructed colours, so each stays transparent black until a setter runs.
juce::Colour accentColour, recordColour, lfo1Colour, lfo3Colour, lfo4Colour, lfo5Colour, lfo6Colour,
             lfo7Colour, lfo8Colour, buttonColour, windowColour, sectionColour, sectionActiveColour,
             textColour, backgroundColour, panelColour, knobArcColour, knobTrackColour, highlightColour,
             waveformColour, playheadColour, dimTextColour;

namespace
{
// The colour from three channels is fully opaque; the setters add alpha only where they call
// withAlpha.
juce::Colour rgb (juce::uint8 red, juce::uint8 green, juce::uint8 blue) { return juce::Colour (red, green, blue); }
} // namespace

void applyThemeClassicBlue()
{
    // Only this theme uses translucent window, background and section colours. accentColour,
    // knobArcColour, highlightColour and waveformColour all share one value here.
    accentColour = rgb (0, 180, 255);
    recordColour = rgb (220, 60, 60);
    lfo1Colour = rgb (255, 140, 0);
    lfo3Colour = rgb (50, 220, 100);
    lfo4Colour = rgb (255, 100, 180);
    lfo5Colour = rgb (255, 255, 0);
    lfo6Colour = rgb (160, 60, 255);
    lfo7Colour = rgb (120, 255, 50);
    lfo8Colour = rgb (0, 255, 255);
    buttonColour = rgb (30, 32, 35);
    windowColour = rgb (15, 16, 18).withAlpha (0.95f);
    sectionColour = rgb (20, 20, 22).withAlpha (0.6f);
    sectionActiveColour = rgb (50, 52, 55).withAlpha (0.5f);
    textColour = juce::Colours::silver;
    backgroundColour = rgb (15, 16, 18).withAlpha (0.95f);
    panelColour = rgb (30, 32, 35);
    knobArcColour = rgb (0, 180, 255);
    knobTrackColour = rgb (25, 25, 28);
    highlightColour = rgb (0, 180, 255);
    waveformColour = rgb (0, 180, 255);
    playheadColour = juce::Colours::white;
    dimTextColour = juce::Colours::silver.darker (0.2f);
}

void applyThemeDarkIndustrial()
{
    // Every colour here is opaque, and highlightColour differs from accentColour.
    accentColour = rgb (80, 200, 240);
    recordColour = rgb (230, 60, 60);
    lfo1Colour = rgb (255, 170, 80);
    lfo3Colour = rgb (100, 220, 140);
    lfo4Colour = rgb (255, 120, 160);
    lfo5Colour = rgb (255, 230, 100);
    lfo6Colour = rgb (180, 120, 255);
    lfo7Colour = rgb (180, 255, 100);
    lfo8Colour = rgb (100, 255, 240);
    buttonColour = rgb (32, 34, 37);
    windowColour = rgb (20, 21, 23);
    sectionColour = rgb (25, 26, 28);
    sectionActiveColour = rgb (45, 47, 50);
    textColour = rgb (220, 220, 220);
    backgroundColour = rgb (20, 21, 23);
    panelColour = rgb (32, 34, 37);
    knobArcColour = rgb (210, 210, 205);
    knobTrackColour = rgb (26, 27, 29);
    highlightColour = rgb (255, 180, 60);
    waveformColour = rgb (100, 130, 140);
    playheadColour = juce::Colours::white;
    dimTextColour = rgb (130, 130, 135);
}

void applyThemeSolid()
{
    // recordColour and highlightColour are both white, so fills such as a pressed snapshot button
    // come out white; textOn exists to handle that case.
    accentColour = rgb (50, 200, 255);
    recordColour = juce::Colours::white;
    lfo1Colour = rgb (255, 150, 50);
    lfo3Colour = rgb (100, 220, 100);
    lfo4Colour = rgb (255, 100, 150);
    lfo5Colour = rgb (255, 220, 50);
    lfo6Colour = rgb (180, 100, 255);
    lfo7Colour = rgb (180, 255, 50);
    lfo8Colour = rgb (50, 220, 220);
    buttonColour = rgb (35, 35, 35);
    windowColour = rgb (20, 20, 20);
    sectionColour = rgb (28, 28, 28);
    sectionActiveColour = rgb (45, 45, 45);
    textColour = rgb (230, 230, 230);
    backgroundColour = rgb (20, 20, 20);
    panelColour = rgb (35, 35, 35);
    knobArcColour = rgb (220, 220, 220);
    knobTrackColour = rgb (10, 10, 10);
    highlightColour = juce::Colours::white;
    waveformColour = rgb (200, 200, 200);
    playheadColour = juce::Colours::white;
    dimTextColour = rgb (150, 150, 150);
}

juce::Colour lfoColour (int lfoIndex)
{
    // Index 1 uses accentColour because there is no lfo2Colour. Any index outside 0..7 gives
    // transparent black.
    switch (lfoIndex)
    {
        case 0: return lfo1Colour;
        case 1: return accentColour;
        case 2: return lfo3Colour;
        case 3: return lfo4Colour;
        case 4: return lfo5Colour;
        case 5: return lfo6Colour;
        case 6: return lfo7Colour;
        case 7: return lfo8Colour;
        default: return {};
    }
}

juce::Colour textOn (juce::Colour fill)
{
    constexpr float paleSaturation = 0.2f;
    constexpr float paleBrightness = 0.75f;

    // A translucent fill is seen over a control's dark body.
    const auto shown = buttonColour.overlaidWith (fill);

    // White has saturation 0 and brightness 1, so it gets buttonColour; grey rgb(200,200,200) has
    // brightness about 0.78 and also does. Grey rgb(150,150,150), at about 0.59, and the saturated
    // rgb(0,180,255) both get white.
    if (shown.getSaturation() < paleSaturation && shown.getBrightness() > paleBrightness)
        return buttonColour;

    return juce::Colours::white;
}
} // namespace Theme
