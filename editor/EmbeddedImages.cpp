/*
 * Loads the background and logo pictures from the binary resources through the image cache, which
 * reuses decoded images.
 */
#include "editor/EmbeddedImages.h"

#include <BinaryData.h>

namespace EmbeddedImages
{
juce::Image background()
{
    return juce::ImageCache::getFromMemory (BinaryData::RottenWood_png, BinaryData::RottenWood_pngSize);
}

juce::Image logo()
{
    return juce::ImageCache::getFromMemory (BinaryData::logo_png, BinaryData::logo_pngSize);
}
} // namespace EmbeddedImages
