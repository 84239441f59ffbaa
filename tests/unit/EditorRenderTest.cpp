#include "editor/ThemePalette.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Renders the whole window offscreen in each theme and leaves it in the build folder as
// editor-<theme>.png, for anyone to look at.
TEST (EditorRender, EachThemeRendersTheWholeWindowToAPng)
{
    for (const auto& theme : kThemeRenderNames)
    {
        // At GUI scale 1.5 the window still renders at its own size.
        EditorFixture f (8, 1.5f, theme.theme);
        f.editor->setScaleFactor (1.5f);
        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        ASSERT_EQ (image.getWidth(), 1380) << theme.name;
        ASSERT_EQ (image.getHeight(), 1000) << theme.name;

        const auto file = writeRender (image, "editor-" + juce::String (theme.name) + ".png");
        ASSERT_TRUE (file.existsAsFile()) << theme.name;

        const auto readBack = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (readBack.isValid()) << theme.name;
        EXPECT_EQ (readBack.getBounds(), image.getBounds()) << theme.name;
        EXPECT_EQ (readBack.getPixelAt (700, 500), image.getPixelAt (700, 500)) << theme.name;
    }
}

// Where the look fixes a colour, the window shows it: a muted track's M button in the record
// colour, a soloed track's S button in the LFO 5 colour and a button at rest in the button colour,
// each a vertical gradient whose middle row lies between its lighter top and darker bottom.
TEST (EditorRender, ButtonsInTheWindowShowTheirThemeColours)
{
    const auto middleOf = [] (juce::Colour colour, float brighter, float darker)
    {
        return colour.brighter (brighter).interpolatedWith (colour.darker (darker), 0.5f);
    };

    const auto near = [] (juce::Colour actual, juce::Colour expected)
    {
        constexpr int kTolerance = 14;
        return std::abs (actual.getRed() - expected.getRed()) <= kTolerance
            && std::abs (actual.getGreen() - expected.getGreen()) <= kTolerance
            && std::abs (actual.getBlue() - expected.getBlue()) <= kTolerance;
    };

    for (int theme = 0; theme < 3; ++theme)
    {
        EditorFixture f (8, 1.0f, theme);
        f.parameter ("MUTE_1").setValueNotifyingHost (1.0f);
        f.parameter ("SOLO_2").setValueNotifyingHost (1.0f);
        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());

        const struct
        {
            const char* name;
            juce::Colour expected;
        } probes[] = {
            { "MUTE_1", middleOf (Theme::recordColour, 0.1f, 0.2f) },
            { "SOLO_2", middleOf (Theme::lfo5Colour, 0.1f, 0.2f) },
            { "MUTE_3", middleOf (Theme::buttonColour, 0.05f, 0.1f) },
        };

        for (const auto& probe : probes)
        {
            auto* button = f.find (probe.name);
            ASSERT_NE (button, nullptr) << probe.name;
            const auto area = f.editor->getLocalArea (button, button->getLocalBounds());
            // Beside the centred letter, inside the button's rim.
            const auto pixel = image.getPixelAt (area.getX() + 4, area.getCentreY());
            EXPECT_TRUE (near (pixel, probe.expected))
                << "theme " << theme << ", " << probe.name << ": " << pixel.toDisplayString (false).toStdString()
                << " against " << probe.expected.toDisplayString (false).toStdString();
        }
    }
}
