#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>
#include <vector>

// A software renderer that also notes the text, the filled paths and the images drawn through it,
// with the font and colour in force, so that a test can ask what was written without reading glyph
// pixels.
class DrawingRecorder : public juce::LowLevelGraphicsSoftwareRenderer
{
public:
    struct TextRun
    {
        juce::Font font;
        juce::Colour colour;
        juce::Array<int> glyphs; // whitespace is not drawn, so it is not here either
    };

    explicit DrawingRecorder (const juce::Image& target) : LowLevelGraphicsSoftwareRenderer (target) {}

    void drawGlyph (int glyphNumber, const juce::AffineTransform& transform) override
    {
        const auto& font = getFont();
        const auto colour = stack->fillType.colour;

        if (runs.empty() || runs.back().font != font || runs.back().colour != colour || runEnded)
            runs.push_back ({ font, colour, {} });

        runs.back().glyphs.add (glyphNumber);
        runEnded = false;
        LowLevelGraphicsSoftwareRenderer::drawGlyph (glyphNumber, transform);
    }

    void fillPath (const juce::Path& path, const juce::AffineTransform& transform) override
    {
        pathColours.push_back (stack->fillType.colour);
        runEnded = true;
        LowLevelGraphicsSoftwareRenderer::fillPath (path, transform);
    }

    void fillRect (const juce::Rectangle<float>& area) override
    {
        runEnded = true;
        LowLevelGraphicsSoftwareRenderer::fillRect (area);
    }

    void drawImage (const juce::Image& image, const juce::AffineTransform& transform) override
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readOnly);
        images.push_back ({ image.getBounds(), stack->transform.getTransformWith (transform), pixels.data });
        LowLevelGraphicsSoftwareRenderer::drawImage (image, transform);
    }

    // The run of the given text, or nullptr when it was not drawn as one run.
    const TextRun* findText (const juce::String& text) const
    {
        for (const auto& run : runs)
            if (run.glyphs == glyphsOf (run.font, text))
                return &run;

        return nullptr;
    }

    bool filledPathIn (juce::Colour colour) const
    {
        return std::find (pathColours.begin(), pathColours.end(), colour) != pathColours.end();
    }

    static juce::Array<int> glyphsOf (const juce::Font& font, const juce::String& text)
    {
        juce::Array<int> glyphs, drawn;
        juce::Array<float> offsets;
        font.getGlyphPositions (text, glyphs, offsets);

        for (int i = 0; i < glyphs.size() && i < text.length(); ++i)
            if (! juce::CharacterFunctions::isWhitespace (text[i]))
                drawn.add (glyphs[i]);

        return drawn;
    }

    // An image drawn, with the transform that took its pixels onto the target's, and where its
    // first pixel lies in memory (a part of an image lies inside the whole image's pixels).
    struct DrawnImage
    {
        juce::Rectangle<int> bounds;
        juce::AffineTransform toTarget;
        const juce::uint8* firstPixel;
    };

    std::vector<TextRun> runs;
    std::vector<juce::Colour> pathColours;
    std::vector<DrawnImage> images;

private:
    bool runEnded = false;
};
