#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

// Renders the whole window offscreen in each theme and leaves it in the build folder as
// editor-<theme>.png, for anyone to look at.
TEST (EditorRender, EachThemeRendersTheWholeWindowToAPng)
{
    const struct
    {
        int theme;
        const char* name;
    } themes[] = { { 0, "classic-blue" }, { 1, "dark-industrial" }, { 2, "solid" } };

    const juce::File folder (QUILLMERE_RENDERS_DIR);
    ASSERT_TRUE (folder.createDirectory());

    for (const auto& theme : themes)
    {
        // At GUI scale 1.5 the window still renders at its own size.
        EditorFixture f (8, 1.5f, theme.theme);
        f.editor->setScaleFactor (1.5f);
        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        ASSERT_EQ (image.getWidth(), 1380) << theme.name;
        ASSERT_EQ (image.getHeight(), 1000) << theme.name;

        const auto file = folder.getChildFile ("editor-" + juce::String (theme.name) + ".png");
        file.deleteFile();
        {
            juce::FileOutputStream stream (file);
            ASSERT_TRUE (stream.openedOk()) << file.getFullPathName();
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, stream)) << theme.name;
        }

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (readBack.isValid()) << theme.name;
        EXPECT_EQ (readBack.getBounds(), image.getBounds()) << theme.name;
        EXPECT_EQ (readBack.getPixelAt (700, 500), image.getPixelAt (700, 500)) << theme.name;
    }
}
