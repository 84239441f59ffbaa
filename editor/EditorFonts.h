#pragma once

#include <juce_graphics/juce_graphics.h>

namespace EditorFonts
{
// "Roboto" from the system's fonts. Where the system has no Roboto, the default sans-serif family
// in the same style: asking for a missing family by name would fall back to a regular face with
// the full height as its ascent, losing bold and setting text low in its box.
juce::Font roboto (float height, int styleFlags = juce::Font::plain);

bool robotoIsInstalled();
} // namespace EditorFonts
