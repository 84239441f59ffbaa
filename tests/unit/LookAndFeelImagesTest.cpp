/*
 * Checks the two pictures decoded from embedded data: their sizes and alpha channels, pixel
 * statistics gathered by summarise, and that asking again returns the same decoded image rather
 * than a fresh decoding.
 */
#include "editor/EmbeddedImages.h"

#include <gtest/gtest.h>

namespace
{
struct ImageSummary
{
    double meanBrightness = 0.0; // 0..1, over every pixel
    int transparentPixels = 0;
    int lightOpaquePixels = 0;   // opaque and brighter than 0.7
};

// Walks every pixel once, adding its brightness to a running sum and counting fully transparent
// pixels and fully opaque ones brighter than 0.7. The mean divides that sum by width times height,
// so for the 2752 x 1372 background the divisor is 3,775,744.
ImageSummary summarise (const juce::Image& image)
{
    ImageSummary summary;
    auto sum = 0.0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            sum += c.getBrightness();
            summary.transparentPixels += c.getAlpha() == 0 ? 1 : 0;
            summary.lightOpaquePixels += c.getAlpha() == 255 && c.getBrightness() > 0.7f ? 1 : 0;
        }

    summary.meanBrightness = sum / (double) (image.getWidth() * image.getHeight());
    return summary;
}
} // namespace

TEST (EmbeddedImages, BackgroundIsAnOpaqueDarkTextureOfItsFullSize)
{
    const auto background = EmbeddedImages::background();

    ASSERT_TRUE (background.isValid());
    EXPECT_EQ (background.getWidth(), 2752);
    EXPECT_EQ (background.getHeight(), 1372);
    EXPECT_FALSE (background.hasAlphaChannel());

    const auto summary = summarise (background);
    EXPECT_LT (summary.meanBrightness, 0.15);
    EXPECT_GT (summary.meanBrightness, 0.02) << "a texture, not a black fill";
    EXPECT_EQ (summary.transparentPixels, 0);
}

TEST (EmbeddedImages, LogoIsLightOnTransparentAtItsFullSize)
{
    const auto logo = EmbeddedImages::logo();

    ASSERT_TRUE (logo.isValid());
    EXPECT_EQ (logo.getWidth(), 1750);
    EXPECT_EQ (logo.getHeight(), 330);
    EXPECT_TRUE (logo.hasAlphaChannel());
    EXPECT_EQ (logo.getPixelAt (0, 0).getAlpha(), 0);

    const auto summary = summarise (logo);
    // 1750 x 330 is 577,500 pixels, so the logo needs more than 288,750 transparent pixels and
    // more than 28,875 light opaque ones.
    const auto pixels = 1750 * 330;
    EXPECT_GT (summary.transparentPixels, pixels / 2) << "mostly transparent";
    EXPECT_GT (summary.lightOpaquePixels, pixels / 20) << "with light marks";
}

TEST (EmbeddedImages, AskedForAgainGiveTheSameDecodedImage)
{
    // Two juce::Image objects compare equal only when they share one pixel buffer, so this passes
    // only if each image is kept and handed out again.
    EXPECT_EQ (EmbeddedImages::background(), EmbeddedImages::background());
    EXPECT_EQ (EmbeddedImages::logo(), EmbeddedImages::logo());
}
