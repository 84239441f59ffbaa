#include "editor/LfoPanel.h"
#include "editor/ThemePalette.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"
#include "tests/unit/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>

// The LFO panel driven as a user would: shown by the MON / MOD button, pressed and dragged with
// events built as JUCE delivers them to it, and checked through the table the audio thread plays
// at its next block and through the LFO's parameters.

namespace
{
using synthesised::closeMenus;
using synthesised::eventAt;
using synthesised::hasDisplay;
using synthesised::left;
using synthesised::right;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr int kPoints = Lfo::kTablePoints;

// Panel 1 at the window's own size is 1291 x 102, so its drawing area is (6, 6, 641, 90).
constexpr float kAreaX = 6.0f;
constexpr float kAreaY = 6.0f;
constexpr float kAreaW = 641.0f;
constexpr float kAreaH = 90.0f;

const juce::ModifierKeys shiftLeft (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);

// The middle of table point k across the area, and the height of a value -1..1.
float pointX (int k) { return kAreaX + ((float) k + 0.5f) * kAreaW / (float) kPoints; }
float valueY (float value) { return kAreaY + (1.0f - (value + 1.0f) * 0.5f) * kAreaH; }

Lfo::Table tableOf (float (*law) (int))
{
    Lfo::Table table {};

    for (int k = 0; k < kPoints; ++k)
        table[(size_t) k] = law (k);

    return table;
}

// The window in the MOD view with LFO 1's panel shown; prepared unless asked not to be.
struct PanelFixture : EditorFixture
{
    explicit PanelFixture (bool prepared = true, int theme = 0) : EditorFixture (4, 1.0f, theme)
    {
        if (prepared)
            processor.prepareToPlay (kRate, kBlock);

        auto& monMod = dynamic_cast<juce::Button&> (*find ("MON_MOD"));
        monMod.triggerClick();
        dispatchPendingMessages();

        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<LfoPanel*> (child); found != nullptr && found->isVisible())
                panel = found;

        if (panel == nullptr || panel->getWidth() != 1291 || panel->getHeight() != 102)
            throw std::logic_error ("LFO 1's panel is not shown at its size");
    }

    Lfo& lfo() { return processor.lfoBank[0]; }

    void press (float x, float y, juce::ModifierKeys mods = left) { panel->mouseDown (eventAt (*panel, { x, y }, mods)); }
    void drag (float x, float y, juce::ModifierKeys mods = left) { panel->mouseDrag (eventAt (*panel, { x, y }, mods)); }
    void release (float x, float y) { panel->mouseUp (eventAt (*panel, { x, y }, {})); }

    // A press and release on table point k at a value.
    void dot (int k, float value)
    {
        press (pointX (k), valueY (value));
        release (pointX (k), valueY (value));
    }

    void setShape (int shape) { set (processor, "LFO1_SHAPE", parameter ("LFO1_SHAPE").convertTo0to1 ((float) shape)); }
    bool drawIsOn() const { return parameter ("LFO1_DRAW").getValue() > 0.5f; }

    // A drawn table in place and playing.
    void useTable (const Lfo::Table& table)
    {
        lfo().setTable (table);
        set (processor, "LFO1_DRAW", 1.0f);
    }

    // Each point as LFO 1 plays it once the audio thread has run a block: its output at the
    // phase of that point.
    Lfo::Table played()
    {
        processSilence (processor, 1, kBlock);
        Lfo::Table points {};

        for (int k = 0; k < kPoints; ++k)
        {
            lfo().holdPhase ((float) k / (float) kPoints);
            points[(size_t) k] = lfo().value.load();
        }

        return points;
    }

    LfoPanel* panel = nullptr;
};

void expectTable (const Lfo::Table& actual, const Lfo::Table& expected, const std::string& what, float tolerance = 1.0e-5f)
{
    for (int k = 0; k < kPoints; ++k)
        EXPECT_NEAR (actual[(size_t) k], expected[(size_t) k], tolerance) << what << ", point " << k;
}

struct Box
{
    int x, y, w, h;
};

juce::Rectangle<int> rect (const Box& b) { return { b.x, b.y, b.w, b.h }; }
} // namespace

// The drawing area takes the left half less the margins, the controls the rest; a panel too small
// for either shrinks it to nothing.
TEST (LfoPanel, LayoutAtSeveralSizes)
{
    const struct
    {
        int width, height;
        Box drawing, controls, map, sync, division, shape, rnd, rate;
    } cases[] = {
        { 1291, 102, { 6, 6, 641, 90 }, { 651, 6, 634, 90 }, { 651, 6, 211, 20 }, { 862, 6, 211, 20 },
          { 1073, 6, 212, 20 }, { 651, 31, 412, 20 }, { 1068, 31, 217, 20 }, { 809, 61, 317, 30 } },
        { 100, 30, { 6, 6, 46, 18 }, { 56, 6, 38, 18 }, { 56, 6, 12, 18 }, { 68, 6, 13, 18 },
          { 81, 6, 13, 18 }, { 56, 24, 24, 0 }, { 85, 24, 9, 0 }, { 50, 24, 50, 30 } },
        { 6, 6, { 6, 6, 0, 0 }, { 4, 6, 0, 0 }, { 4, 6, 0, 0 }, { 4, 6, 0, 0 },
          { 4, 6, 0, 0 }, { 4, 6, 0, 0 }, { 4, 6, 0, 0 }, { -21, 6, 50, 30 } },
    };

    PanelFixture f;
    auto& panel = *f.panel;

    for (const auto& c : cases)
    {
        panel.setSize (c.width, c.height);
        const auto areas = LfoPanel::areasWithin (panel.getLocalBounds());
        const auto size = std::to_string (c.width) + " x " + std::to_string (c.height);

        EXPECT_EQ (areas.drawing, rect (c.drawing)) << size;
        EXPECT_EQ (areas.controls, rect (c.controls)) << size;
        EXPECT_EQ (panel.mapButton.getBounds(), rect (c.map)) << size;
        EXPECT_EQ (panel.syncToggle.getBounds(), rect (c.sync)) << size;
        EXPECT_EQ (panel.divCombo.getBounds(), rect (c.division)) << size;
        EXPECT_EQ (panel.shapeCombo.getBounds(), rect (c.shape)) << size;
        EXPECT_EQ (panel.rndButton.getBounds(), rect (c.rnd)) << size;
        EXPECT_EQ (panel.rateSlider.getBounds(), rect (c.rate)) << size;
    }
}

// The first press on an LFO that plays a shape copies the shape the panel shows into the table,
// turns "_DRAW" on and sets the pressed point; the rest of the table is that shape. The shape is
// read from the parameter, so a choice made while no block ran counts too.
TEST (LfoPanel, TheFirstStrokeStartsFromTheShownShape)
{
    const struct
    {
        int shape;
        const char* name;
        float (*law) (int);
    } cases[] = {
        { Lfo::sine, "Sine", [] (int k) { return (float) std::sin (juce::MathConstants<double>::twoPi * k / 64.0); } },
        { Lfo::tri, "Tri", [] (int k) { return std::abs (((float) k / 64.0f - 0.5f) * 2.0f) * 2.0f - 1.0f; } },
        { Lfo::saw, "Saw", [] (int k) { return 2.0f * (float) k / 64.0f - 1.0f; } },
        { Lfo::square, "Square", [] (int k) { return k < 32 ? 1.0f : -1.0f; } },
        { Lfo::rampUp, "RampUp", [] (int k) { return 2.0f * (float) k / 64.0f - 1.0f; } },
        { Lfo::rampDown, "RampDown", [] (int k) { return 1.0f - 2.0f * (float) k / 64.0f; } },
    };

    for (const auto& c : cases)
    {
        PanelFixture f;
        f.setShape (c.shape);
        ASSERT_FALSE (f.drawIsOn());

        f.dot (10, 0.5f);

        EXPECT_TRUE (f.drawIsOn()) << c.name;
        auto expected = tableOf (c.law);
        expected[10] = 0.5f;
        // The played sine is a rational approximation.
        expectTable (f.played(), expected, c.name, 2.0e-3f);
        EXPECT_TRUE (f.lfo().drawMode) << c.name << ": the audio thread does not play the table";
    }
}

// The sine copied in is one cycle over 64 points, not the 63 intervals of the first table that
// preparing gives: the stroke keeps what played.
TEST (LfoPanel, TheCopiedSineIsNotTheFirstTable)
{
    PanelFixture f;
    const auto first = f.lfo().getTable();
    f.dot (0, 0.0f);
    const auto drawn = f.played();

    EXPECT_NEAR (first[32], (float) std::sin (juce::MathConstants<double>::twoPi * 32.0 / 63.0), 1.0e-6f);
    EXPECT_NEAR (drawn[32], 0.0f, 2.0e-3f);
}

// The Random shape is copied from the panel's own generator: the LFO's generator is the audio
// thread's and must not move.
TEST (LfoPanel, TheRandomShapeIsCopiedWithoutTheAudioThreadsGenerator)
{
    PanelFixture f;
    f.setShape (Lfo::randomSteps);
    f.lfo().random.setSeed (1234);
    juce::Random untouched (1234);

    f.dot (40, 0.0f);

    EXPECT_EQ (f.lfo().random.nextInt(), untouched.nextInt());

    const auto table = f.lfo().getTable();
    std::set<float> distinct (table.begin(), table.end());
    EXPECT_GT (distinct.size(), 32u) << "the shape was not drawn at random";

    for (const auto point : table)
    {
        EXPECT_GE (point, -1.0f);
        EXPECT_LE (point, 1.0f);
    }
}

// A move across many points in one event fills every point on the way on a straight line.
TEST (LfoPanel, AQuickDragFillsEveryPointItCrosses)
{
    PanelFixture f;
    f.useTable ({});

    f.press (pointX (5), valueY (-0.5f));
    f.drag (pointX (20), valueY (1.0f));
    f.release (pointX (20), valueY (1.0f));

    Lfo::Table expected {};

    for (int k = 5; k <= 20; ++k)
        expected[(size_t) k] = -0.5f + (float) (k - 5) / 15.0f * 1.5f;

    expectTable (f.played(), expected, "5 to 20");

    // Backwards too, from the value the stroke left at its last point.
    f.press (pointX (50), valueY (0.5f));
    f.drag (pointX (40), valueY (-1.0f));
    f.release (pointX (40), valueY (-1.0f));

    for (int k = 40; k <= 50; ++k)
        expected[(size_t) k] = -1.0f + (float) (k - 40) / 10.0f * 1.5f;

    expectTable (f.played(), expected, "50 to 40");
}

// A drag that stays on one point keeps rewriting it.
TEST (LfoPanel, ADragOnOnePointSetsItsValue)
{
    PanelFixture f;
    f.useTable ({});

    f.press (pointX (7), valueY (0.5f));
    f.drag (pointX (7), valueY (-0.5f));
    f.release (pointX (7), valueY (-0.5f));

    Lfo::Table expected {};
    expected[7] = -0.5f;
    expectTable (f.played(), expected, "point 7");
}

// Positions beyond the area clamp to its first or last point and to +1 or -1.
TEST (LfoPanel, PositionsOutsideTheAreaClampToItsEdges)
{
    PanelFixture f;
    f.useTable ({});

    f.press (kAreaX - 10.0f, kAreaY - 3.0f); // in the margin, above the top
    f.drag (kAreaX + kAreaW + 200.0f, kAreaY + kAreaH + 50.0f);
    f.release (kAreaX + kAreaW + 200.0f, kAreaY + kAreaH + 50.0f);

    Lfo::Table expected {};

    for (int k = 0; k < kPoints; ++k)
        expected[(size_t) k] = 1.0f - 2.0f * (float) k / 63.0f;

    expectTable (f.played(), expected, "corner to corner");
}

// Shift at the press draws a straight line from the pressed point to the mouse; moving back
// restores what the line had covered, as it was before the press.
TEST (LfoPanel, AShiftStrokeDrawsOneLineOverTheTableOfThePress)
{
    PanelFixture f;
    const auto before = tableOf ([] (int k) { return k % 2 == 0 ? 0.25f : -0.25f; });
    f.useTable (before);

    f.press (pointX (10), valueY (1.0f), shiftLeft);
    f.drag (pointX (40), valueY (-1.0f), shiftLeft);
    f.drag (pointX (30), valueY (0.0f), shiftLeft);
    f.release (pointX (30), valueY (0.0f));

    auto expected = before;

    for (int k = 10; k <= 30; ++k)
        expected[(size_t) k] = 1.0f - (float) (k - 10) / 20.0f;

    expectTable (f.played(), expected, "line 10 to 30");

    // The line ends with the stroke: the next drag without Shift draws freely.
    f.press (pointX (60), valueY (0.5f));
    f.drag (pointX (60), valueY (0.5f));
    f.release (pointX (60), valueY (0.5f));
    expected[60] = 0.5f;
    expectTable (f.played(), expected, "after the line");
}

// A Shift stroke that comes back to its own point sets only that point.
TEST (LfoPanel, AShiftStrokeBackToItsPointSetsOnlyThatPoint)
{
    PanelFixture f;
    f.useTable ({});

    f.press (pointX (20), valueY (1.0f), shiftLeft);
    f.drag (pointX (30), valueY (1.0f), shiftLeft);
    f.drag (pointX (20), valueY (-0.5f), shiftLeft);
    f.release (pointX (20), valueY (-0.5f));

    Lfo::Table expected {};
    expected[20] = -0.5f;
    expectTable (f.played(), expected, "point 20");
}

// Only a stroke that began at the drawing area draws: a press elsewhere on the panel followed by
// a drag into the area changes nothing, and neither does the drag after a press that ended.
TEST (LfoPanel, ADragThatBeganElsewhereDrawsNothing)
{
    const struct
    {
        const char* name;
        juce::Point<float> start;
    } cases[] = {
        { "the control column", { 900.0f, 80.0f } },
        { "the panel's top edge", { 300.0f, 0.5f } },
        { "beyond the left margin", { -10.0f, 50.0f } },
        { "below the bottom margin", { 300.0f, kAreaY + kAreaH + 5.5f } },
    };

    for (const auto& c : cases)
    {
        PanelFixture f;
        const auto before = f.lfo().getTable();

        f.press (c.start.x, c.start.y);
        f.drag (pointX (10), valueY (0.5f));
        f.drag (pointX (30), valueY (-0.5f));
        f.release (pointX (30), valueY (-0.5f));
        f.drag (pointX (40), valueY (0.5f));

        EXPECT_FALSE (f.drawIsOn()) << c.name;
        expectTable (f.lfo().getTable(), before, c.name, 0.0f);
    }
}

// A right-click in the margin beside the area starts a stroke, as a left one does.
TEST (LfoPanel, ARightClickInTheMarginDraws)
{
    PanelFixture f;
    f.useTable ({});

    f.press (kAreaX - 12.0f, valueY (0.5f), right);
    f.drag (pointX (3), valueY (0.5f), right);
    f.release (pointX (3), valueY (0.5f));

    Lfo::Table expected {};

    for (int k = 0; k <= 3; ++k)
        expected[(size_t) k] = 0.5f;

    expectTable (f.played(), expected, "margin stroke");
    EXPECT_FALSE (closeMenus());
}

// A right-click in the area opens the tools menu and draws nothing, nor does the drag after it.
TEST (LfoPanel, ARightClickInTheAreaOpensTheMenuAndDrawsNothing)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test.sh starts one";

    PanelFixture f;
    const auto before = f.lfo().getTable();

    f.press (pointX (20), valueY (0.5f), right);
    f.drag (pointX (30), valueY (-0.5f), right);
    f.release (pointX (30), valueY (-0.5f));

    EXPECT_TRUE (closeMenus());
    EXPECT_FALSE (f.drawIsOn());
    expectTable (f.lfo().getTable(), before, "after the menu", 0.0f);
}

// A panel with no drawing area has no points to draw: a press in its margin changes nothing.
TEST (LfoPanel, APanelWithoutAnAreaDrawsNothing)
{
    PanelFixture f;
    const auto before = f.lfo().getTable();
    f.panel->setSize (10, 10);

    f.press (6.0f, 6.0f);
    f.drag (7.0f, 5.0f);
    f.release (7.0f, 5.0f);

    EXPECT_FALSE (f.drawIsOn());
    expectTable (f.lfo().getTable(), before, "no area", 0.0f);
}

// A stroke goes on drawing nothing once the panel has shrunk below any area.
TEST (LfoPanel, AStrokeStopsDrawingWhenTheAreaIsGone)
{
    PanelFixture f;
    f.useTable ({});

    f.press (pointX (2), valueY (0.5f));
    f.panel->setSize (10, 10);
    f.drag (4.0f, 4.0f);
    f.release (4.0f, 4.0f);

    Lfo::Table expected {};
    expected[2] = 0.5f;
    expectTable (f.played(), expected, "after the shrink", 0.0f);
}

TEST (LfoPanel, TheToolsMenuOffersClearSmoothAndTheGrids)
{
    PanelFixture f;

    const auto items = [&f]
    {
        std::vector<std::tuple<int, std::string, bool>> found;
        const auto menu = f.panel->buildToolsMenu();

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSectionHeader)
                found.emplace_back (-1, item.text.toStdString(), false);
            else if (item.isSeparator)
                found.emplace_back (0, "", false);
            else
                found.emplace_back (item.itemID, item.text.toStdString(), item.isTicked);
        }

        return found;
    };

    const std::vector<std::tuple<int, std::string, bool>> eightSteps {
        { -1, "LFO Tools", false },        { 1, "Clear Shape (Zero)", false }, { 2, "Smooth Shape", false },
        { 0, "", false },                  { 10, "Grid: 4 Steps", false },     { 11, "Grid: 8 Steps", true },
        { 12, "Grid: 16 Steps", false },   { 13, "Grid: 32 Steps", false },
    };

    EXPECT_EQ (items(), eightSteps);

    const struct
    {
        int itemId, divisions;
    } grids[] = { { 10, 4 }, { 12, 16 }, { 13, 32 }, { 11, 8 }, { 0, 8 }, { 3, 8 } };

    for (const auto& grid : grids)
    {
        f.panel->handleToolsMenuResult (grid.itemId);
        EXPECT_EQ (f.panel->getGridDivisions(), grid.divisions) << "item " << grid.itemId;

        for (const auto& [id, text, ticked] : items())
        {
            if (id >= 10)
            {
                EXPECT_EQ (ticked, id == grid.itemId || ((grid.itemId == 0 || grid.itemId == 3) && id == 11)) << "item " << id;
            }
        }
    }
}

// Clear gives a flat zero table and turns "_DRAW" on, whatever played before.
TEST (LfoPanel, ClearGivesAFlatTableThatPlays)
{
    PanelFixture f;
    f.setShape (Lfo::square);
    f.panel->handleToolsMenuResult (LfoPanel::clearShape);

    EXPECT_TRUE (f.drawIsOn());
    expectTable (f.played(), {}, "cleared", 0.0f);
}

// Smooth averages each point with its neighbours round the cycle: a square's two edges and its
// wrap-around soften, everything else stays. A shape still playing is copied in first.
TEST (LfoPanel, SmoothSoftensTheEdgesOfASquareAndItsWrapAround)
{
    for (const auto drawn : { true, false })
    {
        PanelFixture f;
        const auto square = tableOf ([] (int k) { return k < 32 ? 1.0f : -1.0f; });

        if (drawn)
            f.useTable (square);
        else
            f.setShape (Lfo::square);

        f.panel->handleToolsMenuResult (LfoPanel::smoothShape);

        auto expected = square;
        expected[0] = expected[31] = 1.0f / 3.0f;
        expected[32] = expected[63] = -1.0f / 3.0f;

        EXPECT_TRUE (f.drawIsOn());
        expectTable (f.played(), expected, drawn ? "drawn square" : "square shape");
    }
}

// RND draws a new table of 4 to 15 points joined by straight lines round the cycle, from a
// generator of its own, and plays it.
TEST (LfoPanel, RndDrawsARandomTableOfStraightLines)
{
    PanelFixture f;
    f.lfo().random.setSeed (99);
    juce::Random untouched (99);
    std::set<std::vector<float>> tables;

    for (int click = 0; click < 3; ++click)
    {
        f.panel->rndButton.triggerClick();
        dispatchPendingMessages();
        EXPECT_TRUE (f.drawIsOn());

        const auto table = f.played();
        tables.insert ({ table.begin(), table.end() });

        // Each bend of the line is a knot between two of the random points.
        auto bends = 0;

        for (int k = 0; k < kPoints; ++k)
        {
            const auto previous = table[(size_t) ((k + kPoints - 1) % kPoints)];
            const auto next = table[(size_t) ((k + 1) % kPoints)];

            if (std::abs (previous - 2.0f * table[(size_t) k] + next) > 1.0e-4f)
                ++bends;

            EXPECT_LE (std::abs (table[(size_t) k]), 1.0f);
        }

        // A knot that falls between two points bends the line at both.
        EXPECT_LE (bends, 30) << "click " << click;
        EXPECT_GE (bends, 1) << "click " << click;
    }

    EXPECT_EQ (tables.size(), 3u) << "the same table twice";
    EXPECT_EQ (f.lfo().random.nextInt(), untouched.nextInt());
}

// A table drawn before the host first prepares the plug-in is the one that plays afterwards: the
// first preparation gives only a table never written its default sine.
TEST (LfoPanel, ATableDrawnBeforeTheFirstPreparationIsKept)
{
    const struct
    {
        const char* name;
        void (*act) (PanelFixture&);
    } cases[] = {
        { "a stroke", [] (PanelFixture& f) { f.dot (16, -0.5f); } },
        { "clear", [] (PanelFixture& f) { f.panel->handleToolsMenuResult (LfoPanel::clearShape); } },
        { "smooth", [] (PanelFixture& f) { f.panel->handleToolsMenuResult (LfoPanel::smoothShape); } },
        { "rnd", [] (PanelFixture& f) { f.panel->rndButton.triggerClick(); } },
    };

    for (const auto& c : cases)
    {
        PanelFixture f (false);
        f.setShape (Lfo::saw);
        c.act (f);
        dispatchPendingMessages();
        const auto drawn = f.lfo().getTable();

        f.processor.prepareToPlay (kRate, kBlock);

        EXPECT_TRUE (f.drawIsOn()) << c.name;
        expectTable (f.played(), drawn, c.name, 0.0f);
    }
}

// While the table does not play, the curve sketches the chosen shape: one cycle across the area,
// +-1 at 0.4 of the area's height from its middle.
TEST (LfoPanel, TheCurveSketchesTheChosenShape)
{
    const struct
    {
        int shape;
        const char* name;
        float (*law) (float q);
    } cases[] = {
        { Lfo::sine, "Sine", [] (float q) { return -std::sin ((q - 0.5f) * 6.28f); } },
        { Lfo::tri, "Tri", [] (float q) { return std::abs ((q - 0.5f) * 2.0f) * 2.0f - 1.0f; } },
        { Lfo::saw, "Saw", [] (float q) { return 2.0f * q - 1.0f; } },
        { Lfo::square, "Square", [] (float q) { return q < 0.5f ? 1.0f : -1.0f; } },
        { Lfo::randomSteps, "Random", [] (float q) { return (float) ((int) (q * 8.0f * 99.0f) % 100) / 50.0f - 1.0f; } },
        { Lfo::rampUp, "RampUp", [] (float q) { return 2.0f * q - 1.0f; } },
        { Lfo::rampDown, "RampDown", [] (float q) { return 1.0f - 2.0f * q; } },
    };

    PanelFixture f;
    f.lfo().setTable ({});
    const auto colour = Theme::lfoColour (0);
    const auto near = [] (juce::Colour a, juce::Colour b)
    {
        return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 30;
    };

    for (const auto& c : cases)
    {
        f.setShape (c.shape);
        const auto image = f.panel->createComponentSnapshot (f.panel->getLocalBounds());

        // Points of the curve lie every 2 px; these are four of them, clear of the playhead.
        for (const auto px : { 128, 256, 448, 576 })
        {
            const auto x = (int) kAreaX + px;
            const auto y = kAreaY + kAreaH * 0.5f - c.law ((float) px / kAreaW) * 0.4f * kAreaH;
            auto found = false;

            for (int row = (int) y - 1; row <= (int) y + 1; ++row)
                found = found || near (image.getPixelAt (x, row), colour);

            EXPECT_TRUE (found) << c.name << " at x " << x << ", y " << y;
        }
    }
}

// The panel in each theme, showing LFO 1's sine and then a drawn table on a finer grid, written for
// anyone to look at: the curve in LFO 1's colour, the white playhead at the LFO's phase, the dark
// drawing area.
TEST (LfoPanel, Renders)
{
    for (const auto& theme : kThemeRenderNames)
    {
        PanelFixture f (true, theme.theme);
        const auto colour = Theme::lfoColour (0);
        const auto near = [] (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) + std::abs (a.getGreen() - b.getGreen()) + std::abs (a.getBlue() - b.getBlue()) < 30;
        };
        // The curve is 2 px thick, so one of three rows around its centre is wholly covered.
        const auto curveAt = [&near, &colour] (const juce::Image& image, int x, int y)
        {
            return near (image.getPixelAt (x, y - 1), colour) || near (image.getPixelAt (x, y), colour)
                   || near (image.getPixelAt (x, y + 1), colour);
        };

        // Sine: its peak at a quarter of the area, the playhead at 0.125.
        f.lfo().phase.store (0.125f);
        auto image = f.panel->createComponentSnapshot (f.panel->getLocalBounds());
        auto name = juce::String ("lfo-panel-sine-") + theme.name;
        EXPECT_TRUE (writeRender (image, name + ".png").existsAsFile()) << name;

        const auto peakX = (int) (kAreaX + 0.25f * kAreaW);
        const auto peakY = (int) (kAreaY + kAreaH * 0.5f - 0.4f * kAreaH);
        const auto playheadX = (int) (kAreaX + 0.125f * kAreaW);
        EXPECT_TRUE (curveAt (image, peakX, peakY)) << name << ": no curve at the sine's peak";
        EXPECT_FALSE (curveAt (image, peakX, peakY + 20)) << name << ": curve below the peak";
        EXPECT_GT (image.getPixelAt (playheadX, 70).getBrightness(), 0.9f) << name << ": no playhead";
        EXPECT_LT (image.getPixelAt (playheadX + 3, 70).getBrightness(), 0.3f) << name << ": the area is not dark";

        // A drawn ramp from -1 up to +1 between points 16 and 48, on a grid of 16.
        f.useTable ({});
        f.press (pointX (16), valueY (-1.0f), shiftLeft);
        f.drag (pointX (48), valueY (1.0f), shiftLeft);
        f.release (pointX (48), valueY (1.0f));
        f.panel->handleToolsMenuResult (LfoPanel::grid16Steps);
        f.lfo().phase.store (0.8f);

        image = f.panel->createComponentSnapshot (f.panel->getLocalBounds());
        name = juce::String ("lfo-panel-drawn-") + theme.name;
        EXPECT_TRUE (writeRender (image, name + ".png").existsAsFile()) << name;

        const auto flatY = (int) (kAreaY + kAreaH * 0.5f);
        EXPECT_TRUE (curveAt (image, (int) (kAreaX + 0.1f * kAreaW), flatY)) << name << ": no flat start";
        EXPECT_TRUE (curveAt (image, (int) (kAreaX + 0.5f * kAreaW), flatY)) << name << ": no ramp";
        // The curve shows +-1 at 0.4 of the area's height from its middle.
        EXPECT_TRUE (curveAt (image, (int) (kAreaX + 40.0f / 64.0f * kAreaW), flatY - (int) (0.5f * 0.4f * kAreaH))) << name << ": no ramp";

        // The first line of the grid of 16 stands out faintly from the area on either side of it.
        const auto gridX = (int) (kAreaX + kAreaW / 16.0f);
        const auto brightness = [&image] (int x) { return image.getPixelAt (x, 70).getBrightness(); };
        EXPECT_GT (brightness (gridX), brightness (gridX - 2) + 0.02f) << name << ": no grid line";
        EXPECT_GT (brightness (gridX), brightness (gridX + 2) + 0.02f) << name << ": no grid line";
        EXPECT_GT (image.getPixelAt ((int) (kAreaX + 0.8f * kAreaW), 20).getBrightness(), 0.9f) << name << ": no playhead";
    }
}
