/*
 * Checks the shared theme palette: whichever theme ran before, each of the three apply functions
 * must set all 22 listed colours to that theme's values. lfoColour must map indices 0 to 7 onto
 * the listed colours and give transparent black outside that range. Before any theme runs, every
 * colour must be transparent black. The apply functions, their names and each row's theme columns
 * share one index order.
 */
#include "editor/ThemePalette.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace
{
using Colour = juce::Colour;

// Fully opaque colour from 8-bit components, which keeps the table rows short.
Colour rgb (juce::uint8 red, juce::uint8 green, juce::uint8 blue) { return Colour (red, green, blue); }

struct PaletteRow
{
    const char* name;
    // Address of the live colour, so a row reads whatever the last apply call wrote.
    Colour* colour;
    std::array<Colour, 3> themes; // Classic Blue, Dark Industrial, Solid
};

// Shared by several rows; dimTextColour under Classic Blue is derived from it with darker (0.2f)
// instead of fixed numbers.
const juce::Colour silver (192, 192, 192);
const juce::Colour white (255, 255, 255);

// There is no lfo2 row, because the LFO order test expects index 1 to give accentColour.
const std::array<PaletteRow, 22> paletteRows { {
    { "accentColour", &Theme::accentColour, { rgb (0, 180, 255), rgb (80, 200, 240), rgb (50, 200, 255) } },
    { "recordColour", &Theme::recordColour, { rgb (220, 60, 60), rgb (230, 60, 60), white } },
    { "lfo1Colour", &Theme::lfo1Colour, { rgb (255, 140, 0), rgb (255, 170, 80), rgb (255, 150, 50) } },
    { "lfo3Colour", &Theme::lfo3Colour, { rgb (50, 220, 100), rgb (100, 220, 140), rgb (100, 220, 100) } },
    { "lfo4Colour", &Theme::lfo4Colour, { rgb (255, 100, 180), rgb (255, 120, 160), rgb (255, 100, 150) } },
    { "lfo5Colour", &Theme::lfo5Colour, { rgb (255, 255, 0), rgb (255, 230, 100), rgb (255, 220, 50) } },
    { "lfo6Colour", &Theme::lfo6Colour, { rgb (160, 60, 255), rgb (180, 120, 255), rgb (180, 100, 255) } },
    { "lfo7Colour", &Theme::lfo7Colour, { rgb (120, 255, 50), rgb (180, 255, 100), rgb (180, 255, 50) } },
    { "lfo8Colour", &Theme::lfo8Colour, { rgb (0, 255, 255), rgb (100, 255, 240), rgb (50, 220, 220) } },
    { "buttonColour", &Theme::buttonColour, { rgb (30, 32, 35), rgb (32, 34, 37), rgb (35, 35, 35) } },
    { "windowColour", &Theme::windowColour, { rgb (15, 16, 18).withAlpha (0.95f), rgb (20, 21, 23), rgb (20, 20, 20) } },
    { "sectionColour", &Theme::sectionColour, { rgb (20, 20, 22).withAlpha (0.6f), rgb (25, 26, 28), rgb (28, 28, 28) } },
    { "sectionActiveColour", &Theme::sectionActiveColour, { rgb (50, 52, 55).withAlpha (0.5f), rgb (45, 47, 50), rgb (45, 45, 45) } },
    { "textColour", &Theme::textColour, { silver, rgb (220, 220, 220), rgb (230, 230, 230) } },
    { "backgroundColour", &Theme::backgroundColour, { rgb (15, 16, 18).withAlpha (0.95f), rgb (20, 21, 23), rgb (20, 20, 20) } },
    { "panelColour", &Theme::panelColour, { rgb (30, 32, 35), rgb (32, 34, 37), rgb (35, 35, 35) } },
    { "knobArcColour", &Theme::knobArcColour, { rgb (0, 180, 255), rgb (210, 210, 205), rgb (220, 220, 220) } },
    { "knobTrackColour", &Theme::knobTrackColour, { rgb (25, 25, 28), rgb (26, 27, 29), rgb (10, 10, 10) } },
    { "highlightColour", &Theme::highlightColour, { rgb (0, 180, 255), rgb (255, 180, 60), white } },
    { "waveformColour", &Theme::waveformColour, { rgb (0, 180, 255), rgb (100, 130, 140), rgb (200, 200, 200) } },
    { "playheadColour", &Theme::playheadColour, { white, white, white } },
    { "dimTextColour", &Theme::dimTextColour, { silver.darker (0.2f), rgb (130, 130, 135), rgb (150, 150, 150) } },
} };

using ThemeOperation = void (*)();
// Plain argument-free function pointers acting on the shared colours; entry i here matches column
// i of each row's themes.
const std::array<ThemeOperation, 3> themeOperations { Theme::applyThemeClassicBlue, Theme::applyThemeDarkIndustrial,
                                                      Theme::applyThemeSolid };
const std::array<const char*, 3> themeNames { "Classic Blue", "Dark Industrial", "Solid" };

// Scans the table and stops at the first colour that differs from a default Colour, which is
// transparent black with ARGB 0.
bool paletteIsTransparentBlack()
{
    for (const auto& row : paletteRows)
        if (*row.colour != Colour())
            return false;

    return true;
}
} // namespace

// Each theme writes every colour whatever theme ran before it, so switching never leaves a
// colour of the previous theme behind.
TEST (ThemePalette, EachThemeWritesItsWholeTableAfterAnyOther)
{
    // Covers all nine ordered pairs, including a theme applied twice in a row.
    for (size_t previous = 0; previous < themeOperations.size(); ++previous)
    {
        for (size_t theme = 0; theme < themeOperations.size(); ++theme)
        {
            // Runs first, so any colour the next theme skipped would still hold this theme's
            // value.
            themeOperations[previous]();
            themeOperations[theme]();

            // Compares as ARGB so alpha counts too; windowColour under Classic Blue carries alpha
            // 0.95, the other themes none.
            for (const auto& row : paletteRows)
                EXPECT_EQ (row.colour->getARGB(), row.themes[theme].getARGB())
                    << row.name << " in " << themeNames[theme] << " after " << themeNames[previous];
        }
    }
}

TEST (ThemePalette, LfoColoursFollowTheLfoOrder)
{
    // Expected results of lfoColour for indices 0 to 7, with slot 1 holding the accent colour.
    const std::array<Colour*, 8> expected { &Theme::lfo1Colour, &Theme::accentColour, &Theme::lfo3Colour,
                                            &Theme::lfo4Colour, &Theme::lfo5Colour, &Theme::lfo6Colour,
                                            &Theme::lfo7Colour, &Theme::lfo8Colour };

    for (const auto theme : themeOperations)
    {
        theme();

        for (size_t index = 0; index < expected.size(); ++index)
            EXPECT_EQ (Theme::lfoColour ((int) index).getARGB(), expected[index]->getARGB()) << "LFO index " << index;
    }

    // Indices on either side of the valid range give transparent black.
    EXPECT_EQ (Theme::lfoColour (-1), Colour());
    EXPECT_EQ (Theme::lfoColour (8), Colour());
}

// Run in a process of its own, where no other test has applied a theme yet.
TEST (ThemePaletteDeathTest, TransparentBlackUntilAThemeRuns)
{
    // The threadsafe style re-executes the test binary for the death test instead of forking, so
    // the child sees the colours as static initialisation left them, not as earlier tests set
    // them.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // Exits the child at once with 0 if every colour is still transparent black and 1 otherwise;
    // the empty pattern makes no demand on the child's error output.
    EXPECT_EXIT (std::_Exit (paletteIsTransparentBlack() ? 0 : 1), ::testing::ExitedWithCode (0), "");
}
