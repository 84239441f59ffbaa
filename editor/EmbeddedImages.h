#pragma once

#include <juce_graphics/juce_graphics.h>

// The pictures compiled into the plug-in, decoded through the framework's image cache, which keeps
// one decoded copy while any window holds it.
namespace EmbeddedImages
{
// The weathered boards behind the whole window: 2752 x 1372, opaque.
juce::Image background();

// The logo of the input monitor: 1750 x 330, light on transparent.
juce::Image logo();
} // namespace EmbeddedImages
