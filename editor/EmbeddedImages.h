#pragma once

#include <juce_graphics/juce_graphics.h>

// Stand-in of the embedded pictures: none, so the window paints its plain fallbacks.
namespace EmbeddedImages
{
inline juce::Image background() { return {}; }
inline juce::Image logo() { return {}; }
} // namespace EmbeddedImages
