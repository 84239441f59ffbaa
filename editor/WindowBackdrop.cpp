/*
 * Keeps a backdrop painting as an image in physical display pixels and draws it back pixel for
 * pixel. update repaints the picture only when the area, scale, look list or opacity changed. draw
 * copies just the 64-pixel tiles that the current clip touches, less what the caller covers
 * elsewhere, and draws the whole picture scaled when the context's scale no longer matches it.
 */
#include "editor/WindowBackdrop.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this difference the context's scale counts as the picture's, and the pixel-for-pixel path
// is taken.
constexpr float kSameScale = 1.0e-4f;
} // namespace

bool WindowBackdrop::isCurrent (juce::Rectangle<int> area, float scale, std::initializer_list<int> look, bool opaque) const
{
    // An opaque picture is RGB, which has no alpha channel, so a change of opacity shows as a
    // change of format; the scale is compared exactly, and the look element by element, its length
    // included.
    return picture.isValid() && area == pictureArea && scale == pictureScale && opaque != picture.hasAlphaChannel()
        && std::equal (look.begin(), look.end(), pictureLook.begin(), pictureLook.end());
}

void WindowBackdrop::update (const juce::Graphics& g, juce::Rectangle<int> area, std::initializer_list<int> look, bool opaque,
                             const Painter& paintBackdrop)
{
    // The picture is sized in physical pixels: an area of 1380 x 1000 at scale 1.5 gives 2070 x
    // 1500.
    const auto scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto width = juce::roundToInt ((float) area.getWidth() * scale);
    const auto height = juce::roundToInt ((float) area.getHeight() * scale);

    // With an empty area or a zero scale, the previous picture is kept as it was.
    if (width <= 0 || height <= 0)
        return;

    if (! isCurrent (area, scale, look, opaque))
    {
        picture = juce::Image (opaque ? juce::Image::RGB : juce::Image::ARGB, width, height, true);
        pictureArea = area;
        pictureScale = scale;
        pictureLook.assign (look.begin(), look.end());

        juce::Graphics pictureGraphics (picture);
        // After this transform the area's top left lands on the picture's pixel (0, 0), and each
        // window unit covers scale pixels.
        pictureGraphics.addTransform (juce::AffineTransform::translation ((float) -area.getX(), (float) -area.getY())
                                          .scaled (scale));
        paintBackdrop (pictureGraphics);
    }
}

void WindowBackdrop::draw (juce::Graphics& g, const juce::RectangleList<int>& coveredElsewhere) const
{
    if (! picture.isValid())
        return;

    auto parts = partsTheClipTouches (g, picture, pictureScale, getOrigin());
    // The parts are in picture pixels, so coveredElsewhere must be given in picture pixels too.
    parts.subtract (coveredElsewhere);
    drawPixelForPixel (g, picture, pictureScale, getOrigin(), parts);
}

juce::RectangleList<int> WindowBackdrop::partsTheClipTouches (const juce::Graphics& g, const juce::Image& image, float scale,
                                                              juce::Point<float> origin)
{
    // Tiles at the right and bottom edges are cut to the image's bounds before the clip test.
    constexpr int kTileSize = 64;
    const auto toWindow = juce::AffineTransform::scale (1.0f / scale).translated (origin);
    juce::RectangleList<int> parts;

    for (int y = 0; y < image.getHeight(); y += kTileSize)
    {
        // Neighbouring touched tiles in a row are joined into one rectangle: if tiles 2..4 are
        // touched, one part at x 128, 192 wide.
        int runStart = -1;

        for (int x = 0; x < image.getWidth(); x += kTileSize)
        {
            const auto tile = juce::Rectangle<int> (x, y, kTileSize, kTileSize).getIntersection (image.getBounds());

            if (g.clipRegionIntersects (tile.toFloat().transformedBy (toWindow).getSmallestIntegerContainer()))
            {
                if (runStart < 0)
                    runStart = x;
            }
            else if (runStart >= 0)
            {
                // A part is a whole tile high even in the last row, which may pass the image's
                // bottom; drawPixelForPixel cuts it back to the image.
                parts.addWithoutMerging ({ runStart, y, x - runStart, kTileSize });
                runStart = -1;
            }
        }

        if (runStart >= 0)
            parts.addWithoutMerging ({ runStart, y, image.getWidth() - runStart, kTileSize });
    }

    return parts;
}

void WindowBackdrop::drawPixelForPixel (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> origin,
                                        const juce::RectangleList<int>& parts)
{
    const juce::Graphics::ScopedSaveState saved (g);
    const auto toWindow = juce::AffineTransform::scale (1.0f / scale).translated (origin);

    // When the context's scale differs from the picture's, the whole image is resampled once and
    // the parts are ignored.
    if (std::abs (g.getInternalContext().getPhysicalPixelScaleFactor() - scale) >= kSameScale)
    {
        g.drawImageTransformed (image, toWindow);
        return;
    }

    // A translation that misses a whole pixel by a rounding error is rounded, not resampled.
    g.setImageResamplingQuality (juce::Graphics::lowResamplingQuality);

    for (auto part : parts)
    {
        part = part.getIntersection (image.getBounds());

        if (! part.isEmpty() && g.clipRegionIntersects (part.toFloat().transformedBy (toWindow).getSmallestIntegerContainer()))
            g.drawImageTransformed (image.getClippedImage (part), toWindow.translated (part.getPosition().toFloat() / scale));
    }
}
