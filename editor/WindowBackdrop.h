#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <initializer_list>
#include <vector>

// What the window draws under its live parts, kept as one picture at the resolution it is shown
// at. Scaling the background picture and filling the boxes behind the controls costs more than a
// whole frame at 60 Hz; copying the kept pixels costs a fraction of a millisecond, and a repaint of
// a few small areas copies only those. Message thread only.
class WindowBackdrop
{
public:
    using Painter = std::function<void (juce::Graphics&)>;

    // Keeps the picture of `area` at the scale of `g`: it is painted again through `paintBackdrop`
    // (in the same coordinates as `area`) when the area, the scale or the `look` (any numbers the
    // picture depends on: theme colours, layout) differ from the last time. An opaque backdrop is
    // kept without an alpha channel, which makes the copy cheaper.
    void update (const juce::Graphics& g, juce::Rectangle<int> area, std::initializer_list<int> look, bool opaque,
                 const Painter& paintBackdrop);

    // Draws the picture where the frame's clip touches it, apart from the parts (in its pixels)
    // that the caller covers with opaque pixels of its own.
    void draw (juce::Graphics& g, const juce::RectangleList<int>& coveredElsewhere) const;

    const juce::Image& getPicture() const noexcept { return picture; }
    float getScale() const noexcept { return pictureScale; } // display pixels per window pixel of the picture
    juce::Point<float> getOrigin() const noexcept { return pictureArea.getPosition().toFloat(); }

    // The parts of an image shown at `scale` image pixels to a window pixel, its top left at
    // `origin` in the window, that the frame's clip touches: each band of rows in runs of the tiles
    // the clip touches, so that each draw's edge table is a band's height and meets only the
    // rectangles near it.
    static juce::RectangleList<int> partsTheClipTouches (const juce::Graphics& g, const juce::Image& image, float scale,
                                                         juce::Point<float> origin);

    // Draws the given parts (in its pixels) of an image made at `scale` image pixels to a window
    // pixel, its top left at `origin` in the window's coordinates, on whole pixels of a target at
    // that scale, so that its pixels are copied as they are; on a target at another scale, it draws
    // the whole image, resampled. Each part goes on its own: the framework makes an edge table of
    // everything it draws and cuts it down to the frame's list of clip rectangles line by line, so
    // one draw of a whole-window image under a frame's scattered small areas costs many times the
    // copy of those areas.
    static void drawPixelForPixel (juce::Graphics& g, const juce::Image& image, float scale, juce::Point<float> origin,
                                   const juce::RectangleList<int>& parts);

private:
    bool isCurrent (juce::Rectangle<int> area, float scale, std::initializer_list<int> look, bool opaque) const;

    juce::Image picture;
    juce::Rectangle<int> pictureArea;
    float pictureScale = 0.0f;
    std::vector<int> pictureLook;
};
