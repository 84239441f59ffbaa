#include "editor/WindowBackdrop.h"

#include <algorithm>
#include <cmath>

bool WindowBackdrop::isCurrent (juce::Rectangle<int> area, float scale, std::initializer_list<int> look, bool opaque) const
{
    return picture.isValid() && area == pictureArea && scale == pictureScale && opaque != picture.hasAlphaChannel()
        && std::equal (look.begin(), look.end(), pictureLook.begin(), pictureLook.end());
}

void WindowBackdrop::draw (juce::Graphics& g, juce::Rectangle<int> area, std::initializer_list<int> look, bool opaque,
                           const Painter& paintBackdrop)
{
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt ((float) area.getWidth() * scale);
    const auto height = juce::roundToInt ((float) area.getHeight() * scale);

    if (width <= 0 || height <= 0)
        return;

    if (! isCurrent (area, scale, look, opaque))
    {
        picture = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
        pictureArea = area;
        pictureScale = scale;
        pictureLook.assign (look.begin(), look.end());

        juce::Graphics pictureGraphics (picture);
        pictureGraphics.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                          .scaled (scale));
        paintBackdrop (pictureGraphics);
    }

    const juce::Graphics::ScopedSaveState saved (g);
    g.addTransform (juce::AffineTransform::scale (1.0f / scale).translated ((float) area.getX(), (float) area.getY()));
    g.drawImageAt (picture, 0, 0);
}
