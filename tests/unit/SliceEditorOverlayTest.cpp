#include "editor/SliceEditorOverlay.h"
#include "editor/ThemePalette.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/DrawingRecorder.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"
#include "tests/unit/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <stdexcept>

// The slice editor driven as a user would: opened by a track's EDIT button, clicked and dragged
// with events built as JUCE delivers them to it, and checked through the slice data that the
// audio thread takes at its next block.

namespace
{
using synthesised::eventAt;
using synthesised::left;
using synthesised::right;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// At the window's own size: the waveform strip y 40..160, the grid x 130..1360 and y 170..880,
// the value strip y 890..950.
constexpr float kGridX = 130.0f;
constexpr float kGridW = 1230.0f;
constexpr float kGridY = 170.0f;
constexpr float kGridH = 710.0f;
constexpr float kValuesY = 890.0f;
constexpr float kWaveformY = 100.0f;

void click (juce::Button& button)
{
    button.triggerClick();
    dispatchPendingMessages();
}

// x of a fraction of the grid's width.
float gridX (float fraction) { return kGridX + kGridW * fraction; }

std::vector<float> playedMarkers (const SliceState& state)
{
    return { state.transients.begin(), state.transients.begin() + state.transientCount };
}

// A prepared processor's window with the slice editor opened for track 1 by its EDIT button.
struct SliceFixture : EditorFixture
{
    explicit SliceFixture (int theme = 0) : EditorFixture (4, 1.0f, theme)
    {
        processor.prepareToPlay (kRate, kBlock);

        for (auto* child : editor->getChildren())
            if (auto* found = dynamic_cast<SliceEditorOverlay*> (child))
                overlay = found;

        if (overlay == nullptr)
            throw std::logic_error ("the window has no slice editor");

        open();
    }

    // Track 1's EDIT button, clicked.
    void open()
    {
        click (const_cast<juce::TextButton&> (editor->trackStrip (0).editButton));
    }

    LoopTrack& track() { return processor.tracks[0]; }

    void setDivision (int division)
    {
        auto& slices = parameter ("SLICE_DIV_1");
        slices.setValueNotifyingHost (slices.convertTo0to1 ((float) division));
        runBlock();
    }

    // Five manual slices with markers at 0, 0.15, 0.4, 0.55 and 0.8, in place for the overlay.
    void useManualSlices()
    {
        track().setSliceData (manualSlices());
        setDivision (TrackSliceData::kManualDivision);
    }

    void runBlock() { processSilence (processor, 1, kBlock); }

    // What the audio thread plays from once it has run the block after the edits.
    const SliceState& played()
    {
        runBlock();
        return track().audioSliceState;
    }

    void selectRow (int row) { overlay->rowModeBox.setSelectedId (row, juce::sendNotificationSync); }

    void press (float x, float y, juce::ModifierKeys mods = left) { overlay->mouseDown (eventAt (*overlay, { x, y }, mods)); }
    void drag (float x, float y, juce::ModifierKeys mods = left) { overlay->mouseDrag (eventAt (*overlay, { x, y }, mods)); }
    void release (float x, float y) { overlay->mouseUp (eventAt (*overlay, { x, y }, {})); }

    // The overlay's own painting, without its buttons, recorded.
    std::unique_ptr<DrawingRecorder> paintRecorded()
    {
        image = juce::Image (juce::Image::ARGB, overlay->getWidth(), overlay->getHeight(), true);
        auto recorder = std::make_unique<DrawingRecorder> (image);
        juce::Graphics g (*recorder);
        overlay->paint (g);
        return recorder;
    }

    SliceEditorOverlay* overlay = nullptr;
    juce::Image image;
};

struct Box
{
    int x, y, w, h;
};

juce::Rectangle<int> rect (const Box& b) { return { b.x, b.y, b.w, b.h }; }
} // namespace

// The strips share the content between the header and the footer, the grid 10 px clear of each;
// too small a window shrinks the strips to nothing instead of overlapping them.
TEST (SliceEditorOverlay, LayoutAtSeveralSizes)
{
    const struct
    {
        int width, height;
        Box waveform, grid, values, rndPat, rndSlices, reset, close, rowBox, rndRow;
    } cases[] = {
        { 1380, 1000, { 130, 40, 1230, 120 }, { 130, 170, 1230, 710 }, { 130, 890, 1230, 60 }, { 100, 960, 80, 30 },
          { 190, 960, 80, 30 }, { 290, 960, 100, 30 }, { 1180, 960, 100, 30 }, { 20, 905, 100, 24 }, { 20, 934, 100, 20 } },
        { 630, 400, { 130, 40, 480, 120 }, { 130, 170, 480, 110 }, { 130, 290, 480, 60 }, { 100, 360, 80, 30 },
          { 190, 360, 80, 30 }, { 290, 360, 100, 30 }, { 430, 360, 100, 30 }, { 20, 305, 100, 24 }, { 20, 334, 100, 20 } },
        // Room for the waveform and part of the value strip, none for the grid.
        { 630, 230, { 130, 40, 480, 120 }, { 130, 170, 480, 0 }, { 130, 160, 480, 20 }, { 100, 190, 80, 30 },
          { 190, 190, 80, 30 }, { 290, 190, 100, 30 }, { 430, 190, 100, 30 }, { 20, 175, 100, 24 }, { 20, 204, 100, 20 } },
        { 300, 200, { 130, 40, 150, 110 }, { 130, 160, 150, 0 }, { 130, 150, 150, 0 }, { 100, 160, 80, 30 },
          { 190, 160, 80, 30 }, { 290, 160, 100, 30 }, { 100, 160, 100, 30 }, { 20, 165, 100, 24 }, { 20, 194, 100, 20 } },
        { 100, 60, { 130, 40, 0, 0 }, { 130, 50, 0, 0 }, { 130, 40, 0, 0 }, { 100, 20, 80, 30 },
          { 190, 20, 80, 30 }, { 290, 20, 100, 30 }, { -100, 20, 100, 30 }, { 20, 55, 100, 24 }, { 20, 84, 100, 20 } },
        { 0, 0, { 130, 40, 0, 0 }, { 130, 50, 0, 0 }, { 130, 40, 0, 0 }, { 100, -40, 80, 30 },
          { 190, -40, 80, 30 }, { 290, -40, 100, 30 }, { -200, -40, 100, 30 }, { 20, 55, 100, 24 }, { 20, 84, 100, 20 } },
    };

    SliceFixture f;
    auto& o = *f.overlay;

    for (const auto& c : cases)
    {
        o.setSize (c.width, c.height);
        const auto areas = SliceEditorOverlay::areasWithin (o.getLocalBounds());
        const auto size = juce::String (c.width) + " x " + juce::String (c.height);

        EXPECT_EQ (areas.waveform, rect (c.waveform)) << size;
        EXPECT_EQ (areas.grid, rect (c.grid)) << size;
        EXPECT_EQ (areas.values, rect (c.values)) << size;
        EXPECT_EQ (o.rndPatButton.getBounds(), rect (c.rndPat)) << size;
        EXPECT_EQ (o.rndSlicesButton.getBounds(), rect (c.rndSlices)) << size;
        EXPECT_EQ (o.resetButton.getBounds(), rect (c.reset)) << size;
        EXPECT_EQ (o.closeButton.getBounds(), rect (c.close)) << size;
        EXPECT_EQ (o.rowModeBox.getBounds(), rect (c.rowBox)) << size;
        EXPECT_EQ (o.rndRowButton.getBounds(), rect (c.rndRow)) << size;
    }
}

// The values of the strip are printed only in columns wider than 15 px.
TEST (SliceEditorOverlay, ValuesArePrintedOnlyInColumnsWiderThan15Pixels)
{
    const struct
    {
        int division, width;
        int printed;
    } cases[] = {
        { 6, 630, 0 },   // 64 columns in 480 px: 7.5 px each
        { 5, 630, 0 },   // 15 px
        { 4, 630, 16 },  // 30 px
        { 6, 1110, 0 },  // 64 in 960 px: 15 px
        { 6, 1174, 64 }, // 64 in 1024 px: 16 px
    };

    SliceFixture f;

    for (const auto& c : cases)
    {
        f.setDivision (c.division);
        f.overlay->setSize (c.width, 1000);
        const auto recorder = f.paintRecorded();
        const auto printed = std::count_if (recorder->runs.begin(), recorder->runs.end(), [] (const auto& run)
                                            { return run.colour == juce::Colours::white.withAlpha (0.7f); });

        EXPECT_EQ (printed, c.printed) << "division " << c.division << ", width " << c.width;
    }
}

// In the manual layout a left click near a marker other than the first grabs it, a click away
// from every marker adds one, and a right click near one removes it.
TEST (SliceEditorOverlay, ClicksInTheWaveformEditTheMarkers)
{
    const std::vector<float> before { 0.0f, 0.15f, 0.4f, 0.55f, 0.8f };
    const auto added = (gridX (0.4f) + 20.0f - kGridX) / kGridW;

    const struct
    {
        const char* name;
        float x;
        juce::ModifierKeys mods;
        std::vector<float> markers;
        int dragged;
    } cases[] = {
        { "7 px right of marker 2 grabs it", gridX (0.4f) + 7.0f, left, before, 2 },
        { "7 px left of marker 2 grabs it", gridX (0.4f) - 7.0f, left, before, 2 },
        { "20 px right of marker 2 adds one", gridX (0.4f) + 20.0f, left, { 0.0f, 0.15f, 0.4f, added, 0.55f, 0.8f }, -1 },
        { "3 px right of marker 0 is too close to add one", gridX (0.0f) + 3.0f, left, before, -1 },
        { "right click 5 px from marker 2 removes it", gridX (0.4f) + 5.0f, right, { 0.0f, 0.15f, 0.55f, 0.8f }, -1 },
        { "right click on marker 0 does nothing", gridX (0.0f), right, before, -1 },
        { "right click 20 px from any marker does nothing", gridX (0.4f) + 20.0f, right, before, -1 },
    };

    for (const auto& c : cases)
    {
        SliceFixture f;
        f.useManualSlices();

        f.press (c.x, kWaveformY, c.mods);

        EXPECT_EQ (f.overlay->getDraggedMarker(), c.dragged) << c.name;
        EXPECT_EQ (playedMarkers (f.played()), c.markers) << c.name;
    }
}

// A fresh track and a reset one have no markers: they play one slice from 0, and a click in the
// waveform adds the marker that splits it.
TEST (SliceEditorOverlay, WithoutMarkersAClickAddsTheSecondMarker)
{
    const struct
    {
        const char* name;
        bool reset;
    } cases[] = { { "fresh track", false }, { "after RESET", true } };

    for (const auto& c : cases)
    {
        SliceFixture f;
        f.setDivision (TrackSliceData::kManualDivision);

        if (c.reset)
        {
            f.useManualSlices();
            click (f.overlay->resetButton);
        }

        ASSERT_TRUE (playedMarkers (f.played()).empty()) << c.name;

        const auto recorder = f.paintRecorded();
        EXPECT_NE (recorder->findText ("Left-Click to Add/Move | Right-Click to Remove"), nullptr) << c.name;

        f.press (gridX (0.4f), kWaveformY);
        f.release (gridX (0.4f), kWaveformY);

        EXPECT_EQ (playedMarkers (f.played()), (std::vector<float> { 0.0f, 0.4f })) << c.name;
        EXPECT_EQ (f.track().sliceCount.load(), 2) << c.name;
    }
}

// A grabbed marker follows the mouse under its index after sorting until the button is released;
// straying over the grid moves no step.
TEST (SliceEditorOverlay, DraggingAMarkerMovesItUntilRelease)
{
    SliceFixture f;
    f.useManualSlices();
    const auto pattern = f.track().audioSliceState.slicePattern;
    const auto stutter = f.track().audioSliceState.stutter;

    f.press (gridX (0.4f) + 4.0f, kWaveformY);
    f.drag (gridX (0.6f), kWaveformY);

    EXPECT_EQ (f.overlay->getDraggedMarker(), 3) << "passing marker 3 makes it the fourth";
    EXPECT_EQ (playedMarkers (f.played()), (std::vector<float> { 0.0f, 0.15f, 0.55f, 0.6f, 0.8f }));

    f.drag (gridX (0.6f), kGridY + 300.0f);
    f.drag (gridX (0.9f), kGridY + 300.0f);
    f.drag (gridX (0.9f), kValuesY + 10.0f);
    EXPECT_EQ (f.played().slicePattern, pattern) << "a marker drag changed the steps it passed over";
    EXPECT_EQ (f.played().stutter, stutter) << "a marker drag changed the values it passed over";

    f.drag (gridX (0.7f), kWaveformY);
    EXPECT_EQ (playedMarkers (f.played()), (std::vector<float> { 0.0f, 0.15f, 0.55f, 0.7f, 0.8f }));

    f.release (gridX (0.7f), kWaveformY);
    EXPECT_EQ (f.overlay->getDraggedMarker(), -1);

    f.drag (gridX (0.75f), kWaveformY);
    EXPECT_EQ (playedMarkers (f.played()), (std::vector<float> { 0.0f, 0.15f, 0.55f, 0.7f, 0.8f }));
}

namespace
{
// Four equal slices at the window's size: columns 307.5 px wide, rows 177.5 px high.
float stepX (int step) { return kGridX + 307.5f * ((float) step + 0.5f); }
float sliceY (int slice) { return kGridY + 177.5f * ((float) slice + 0.5f); }

std::vector<int> firstSteps (const SliceState& state, int count)
{
    return { state.slicePattern.begin(), state.slicePattern.begin() + count };
}
} // namespace

// A click in the grid sets the step under it to the slice of its row, a right click mutes it;
// the edges of the grid count as its last step and slice.
TEST (SliceEditorOverlay, GridClicksSetAndMuteSteps)
{
    const struct
    {
        const char* name;
        float x, y;
        juce::ModifierKeys mods;
        std::vector<int> pattern;
    } cases[] = {
        { "step 2, slice 4", stepX (1), sliceY (3), left, { 0, 3, 2, 3 } },
        { "right click mutes step 3", stepX (2), sliceY (0), right, { 0, 1, -1, 3 } },
        { "right edge is step 4", kGridX + kGridW, sliceY (1), left, { 0, 1, 2, 1 } },
        { "bottom edge is slice 4", stepX (0), kGridY + kGridH, left, { 3, 1, 2, 3 } },
        { "left of the grid", kGridX - 1.0f, sliceY (3), left, { 0, 1, 2, 3 } },
        { "between grid and value strip", stepX (0), kGridY + kGridH + 5.0f, left, { 0, 1, 2, 3 } },
    };

    for (const auto& c : cases)
    {
        SliceFixture f;
        f.setDivision (2);

        f.press (c.x, c.y, c.mods);

        EXPECT_EQ (firstSteps (f.played(), 4), c.pattern) << c.name;
    }
}

// Dragging across the grid paints the cells it passes, step by step.
TEST (SliceEditorOverlay, DraggingAcrossTheGridPaintsEachStep)
{
    SliceFixture f;
    f.setDivision (2);

    f.press (stepX (0), sliceY (2));

    for (int step = 1; step < 4; ++step)
        f.drag (stepX (step), sliceY (2));

    EXPECT_EQ (firstSteps (f.played(), 4), (std::vector<int> { 2, 2, 2, 2 }));

    f.release (stepX (3), sliceY (2));
    f.press (stepX (3), sliceY (0), right);
    f.drag (stepX (2), sliceY (1), right);

    EXPECT_EQ (firstSteps (f.played(), 4), (std::vector<int> { 2, 2, -1, -1 }));
}

// A muted step shows "MUTE" at the bottom of its column.
TEST (SliceEditorOverlay, AMutedStepShowsMute)
{
    SliceFixture f;
    f.setDivision (2);
    const auto muteColour = Theme::recordColour.withAlpha (0.5f);
    ASSERT_EQ (f.paintRecorded()->findText ("MUTE"), nullptr);

    f.press (stepX (1), sliceY (2), right);
    f.runBlock();

    const auto recorder = f.paintRecorded();
    const auto* mute = recorder->findText ("MUTE");
    ASSERT_NE (mute, nullptr);
    EXPECT_EQ (mute->colour, muteColour);
}

// The value strip sets the chosen row at the step under the mouse: 1 at its top, 0 at its
// bottom, and for "Pan" +1, 0 and -1 at its top, middle and bottom.
TEST (SliceEditorOverlay, ValueStripSetsTheChosenRow)
{
    const struct
    {
        const char* name;
        int row;
        float y;
        float value;
    } cases[] = {
        { "pan at the top", TrackSliceData::kPanRow, kValuesY, 1.0f },
        { "pan in the middle", TrackSliceData::kPanRow, kValuesY + 30.0f, 0.0f },
        { "pan at the bottom", TrackSliceData::kPanRow, kValuesY + 60.0f, -1.0f },
        { "pan a quarter down", TrackSliceData::kPanRow, kValuesY + 15.0f, 0.5f },
        { "decay at the top", TrackSliceData::kDecayRow, kValuesY, 1.0f },
        { "decay three quarters down", TrackSliceData::kDecayRow, kValuesY + 45.0f, 0.25f },
        { "stutter at the bottom", TrackSliceData::kStutterRow, kValuesY + 60.0f, 0.0f },
        { "width a quarter down", TrackSliceData::kWidthRow, kValuesY + 15.0f, 0.75f },
        { "reverse at the top", TrackSliceData::kReverseRow, kValuesY, 1.0f },
    };

    for (const auto& c : cases)
    {
        SliceFixture f;
        f.setDivision (2);
        f.selectRow (c.row);
        const auto before = f.track().audioSliceState;

        f.press (stepX (1), c.y);

        const auto& played = f.played();
        const SliceState::StepRow SliceState::*rows[] = { &SliceState::stutter, &SliceState::decay, &SliceState::pan,
                                                          &SliceState::width, &SliceState::reverse };

        for (int row = 1; row <= 5; ++row)
        {
            auto expected = before.*rows[row - 1];

            if (row == c.row)
                expected[1] = c.value;

            EXPECT_EQ (played.*rows[row - 1], expected) << c.name << ", row " << row;
        }
    }
}

// One drag down the strip with "Pan" chosen sweeps the step from +1 through 0 to -1.
TEST (SliceEditorOverlay, PanDragGoesFromRightToLeft)
{
    SliceFixture f;
    f.setDivision (2);
    f.selectRow (TrackSliceData::kPanRow);

    f.press (stepX (3), kValuesY);
    EXPECT_EQ (f.played().pan[3], 1.0f);
    f.drag (stepX (3), kValuesY + 30.0f);
    EXPECT_EQ (f.played().pan[3], 0.0f);
    f.drag (stepX (3), kValuesY + 60.0f);
    EXPECT_EQ (f.played().pan[3], -1.0f);
}

// Until the audio thread has taken a new marker, the slice count and the markers disagree; for
// that time the columns are equal and no hint is shown.
TEST (SliceEditorOverlay, MarkersAndCountDisagreeingGiveTheEqualLayout)
{
    const auto hint = "Left-Click to Add/Move | Right-Click to Remove";
    SliceFixture f;
    f.useManualSlices();
    ASSERT_NE (f.paintRecorded()->findText (hint), nullptr);

    f.track().addTransient (0.7f);
    EXPECT_EQ (f.paintRecorded()->findText (hint), nullptr);

    // At 0.17 of the width: the first of five equal columns, the second from marker to marker.
    f.press (gridX (0.17f), kGridY + 10.0f);
    f.release (gridX (0.17f), kGridY + 10.0f);
    EXPECT_EQ (firstSteps (f.played(), 6), (std::vector<int> { 0, 3, -1, 1, 0, 5 }));

    ASSERT_NE (f.paintRecorded()->findText (hint), nullptr);
    f.press (gridX (0.17f), kGridY + 10.0f);
    EXPECT_EQ (firstSteps (f.played(), 6), (std::vector<int> { 0, 0, -1, 1, 0, 5 }));
}

namespace
{
void expectSameSlices (const SliceState& actual, const SliceState& expected, const std::string& context)
{
    EXPECT_EQ (actual.slicePattern, expected.slicePattern) << context;
    EXPECT_EQ (actual.stutter, expected.stutter) << context;
    EXPECT_EQ (actual.decay, expected.decay) << context;
    EXPECT_EQ (actual.pan, expected.pan) << context;
    EXPECT_EQ (actual.width, expected.width) << context;
    EXPECT_EQ (actual.reverse, expected.reverse) << context;
    EXPECT_EQ (playedMarkers (actual), playedMarkers (expected)) << context;
}

// Presses, drags and releases with both buttons on a marker, a grid cell and the value strip.
void clickEverywhere (SliceFixture& f)
{
    const juce::Point<float> points[] = { { gridX (0.4f) + 3.0f, kWaveformY }, { gridX (0.3f), kWaveformY },
                                          { stepX (1), sliceY (2) }, { stepX (2), kValuesY + 20.0f } };

    for (const auto mods : { left, right })
        for (const auto& p : points)
        {
            f.press (p.x, p.y, mods);
            f.drag (p.x + 40.0f, p.y + 5.0f, mods);
            f.release (p.x + 40.0f, p.y + 5.0f);
        }
}
} // namespace

// Without a track (index -1 or past the last) the overlay draws its dark background alone, and
// neither clicks nor its buttons change any track.
TEST (SliceEditorOverlay, WithoutATrackNothingIsDrawnOrChanged)
{
    for (const auto index : { -1, kNumTracks })
    {
        SliceFixture f;
        f.useManualSlices();
        const auto before = f.track().audioSliceState;
        f.overlay->setTrack (index);

        const auto recorder = f.paintRecorded();
        EXPECT_TRUE (recorder->runs.empty()) << index;
        EXPECT_TRUE (recorder->pathColours.empty()) << index;

        for (const auto& p : { juce::Point<int> (700, 20), { 700, 100 }, { 700, 500 }, { 700, 920 } })
        {
            const auto pixel = f.image.getPixelAt (p.x, p.y);
            EXPECT_EQ (pixel.withAlpha ((juce::uint8) 255), juce::Colours::black) << index;
            EXPECT_NEAR (pixel.getFloatAlpha(), 0.95f, 0.005f) << index;
        }

        clickEverywhere (f);

        for (auto* button : { &f.overlay->rndPatButton, &f.overlay->rndSlicesButton, &f.overlay->resetButton, &f.overlay->rndRowButton })
            click (*button);

        expectSameSlices (f.played(), before, "track " + std::to_string (index));
    }
}

// With slicing off the overlay shows the waveform and "Slice Mode is OFF." in place of the grid,
// and clicks change nothing.
TEST (SliceEditorOverlay, SliceModeOffShowsOnlyTheWaveform)
{
    SliceFixture f;
    f.track().setSliceData (manualSlices());
    f.setDivision (0);
    const auto before = f.track().audioSliceState;

    const auto recorder = f.paintRecorded();
    const auto* off = recorder->findText ("Slice Mode is OFF.");
    ASSERT_NE (off, nullptr);
    EXPECT_EQ (off->colour, juce::Colour (128, 128, 128));
    EXPECT_EQ (recorder->findText ("STEP 1 ->"), nullptr);
    EXPECT_TRUE (recorder->filledPathIn (Theme::accentColour.withAlpha (0.5f))) << "no waveform";

    clickEverywhere (f);
    expectSameSlices (f.played(), before, "slicing off");
}

TEST (SliceEditorOverlay, RndPatShufflesTheSlicesOfTheDivision)
{
    SliceFixture f;
    f.setDivision (3);
    f.track().setSliceRandomSeed (7);

    click (f.overlay->rndPatButton);

    const auto& pattern = f.played().slicePattern;
    std::vector<int> shuffled (pattern.begin(), pattern.begin() + 8);
    std::vector<int> identity (8);
    std::iota (identity.begin(), identity.end(), 0);
    EXPECT_NE (shuffled, identity);
    EXPECT_TRUE (std::is_permutation (shuffled.begin(), shuffled.end(), identity.begin()));

    for (int step = 8; step < SliceState::kSteps; ++step)
        EXPECT_EQ (pattern[(size_t) step], step);
}

TEST (SliceEditorOverlay, RndSlicesPlacesRandomMarkersFromZero)
{
    SliceFixture f;
    f.useManualSlices();

    click (f.overlay->rndSlicesButton);

    const auto markers = playedMarkers (f.played());
    EXPECT_GE (markers.size(), 5u);
    EXPECT_LE (markers.size(), 16u);
    EXPECT_EQ (markers.front(), 0.0f);
    EXPECT_TRUE (std::is_sorted (markers.begin(), markers.end()));
    EXPECT_NE (markers, (std::vector<float> { 0.0f, 0.15f, 0.4f, 0.55f, 0.8f }));
}

TEST (SliceEditorOverlay, ResetRestoresEveryStepAndRemovesTheMarkers)
{
    SliceFixture f;
    f.useManualSlices();

    click (f.overlay->resetButton);

    expectSameSlices (f.played(), SliceState {}, "after RESET");
    EXPECT_EQ (f.track().sliceDiv.load(), TrackSliceData::kManualDivision) << "the division is the parameter's";
}

// "RND ROW" draws new values for the chosen row only.
TEST (SliceEditorOverlay, RndRowRandomisesTheChosenRow)
{
    SliceFixture f;
    f.setDivision (2);
    f.selectRow (TrackSliceData::kDecayRow);
    const auto before = f.track().audioSliceState;

    click (f.overlay->rndRowButton);

    auto expected = f.played();
    EXPECT_NE (expected.decay, before.decay);

    for (const auto value : expected.decay)
        EXPECT_TRUE (value >= 0.2f && value <= 1.0f) << value;

    expected.decay = before.decay;
    expectSameSlices (expected, before, "rows other than decay");
}

TEST (SliceEditorOverlay, CloseHidesTheOverlay)
{
    SliceFixture f;
    ASSERT_TRUE (f.overlay->isVisible());

    click (f.overlay->closeButton);

    EXPECT_FALSE (f.overlay->isVisible());
}

namespace
{
// Pixels of the waveform strip more than 3 px from its middle line that are lit.
int waveformPixelsOffCentre (const juce::Image& image)
{
    int lit = 0;

    for (int y = 41; y < 159; ++y)
        for (int x = 131; x < 1359; ++x)
            if (std::abs (y - 100) > 3 && image.getPixelAt (x, y).getBrightness() > 0.1f)
                ++lit;

    return lit;
}
} // namespace

// The strip shows the loop as it is when the overlay opens or changes width, and keeps it between
// paints: a track recorded anew shows its new loop at the next opening, not its previous one.
TEST (SliceEditorOverlay, TheWaveformIsFetchedWhenOpenedOrResized)
{
    const auto silentLoop = toneLoop (22050, 0.0f);

    SliceFixture f;
    f.track().installBuffer (toneLoop (22050, 0.05f));
    f.runBlock();

    f.paintRecorded();
    EXPECT_GT (waveformPixelsOffCentre (f.image), 1000) << "the first opening shows the loop";

    f.track().installBuffer (silentLoop);
    f.runBlock();
    f.paintRecorded();
    EXPECT_GT (waveformPixelsOffCentre (f.image), 1000) << "points fetched again without reopening";

    f.open();
    f.paintRecorded();
    EXPECT_EQ (waveformPixelsOffCentre (f.image), 0) << "the loop recorded anew";

    SliceFixture resized;
    resized.track().installBuffer (toneLoop (22050, 0.05f));
    resized.runBlock();
    resized.paintRecorded();
    resized.track().installBuffer (silentLoop);
    resized.runBlock();
    resized.overlay->setSize (1381, 1000);
    resized.paintRecorded();
    EXPECT_EQ (waveformPixelsOffCentre (resized.image), 0) << "after a change of width";
}

// A pattern entry beyond the slice count is played wrapped round the count; its cell is drawn in
// that row.
TEST (SliceEditorOverlay, AnEntryBeyondTheSliceCountIsDrawnInItsWrappedRow)
{
    SliceFixture f;
    f.setDivision (2);
    f.track().setPatternStep (1, 6);
    f.runBlock();

    f.paintRecorded();
    const auto cell = f.image.getPixelAt ((int) stepX (2), (int) sliceY (2));
    EXPECT_EQ (f.image.getPixelAt ((int) stepX (1), (int) sliceY (2)), cell);
    EXPECT_NE (f.image.getPixelAt ((int) stepX (1), (int) sliceY (1)), cell);
}

// The step the track plays is shaded across the grid; a step outside the pattern shades none.
TEST (SliceEditorOverlay, ThePlayingStepIsShaded)
{
    SliceFixture f;
    f.setDivision (2);
    const auto emptyOfStep = [&f] (int step) { return f.image.getPixelAt ((int) stepX (step), (int) sliceY (step == 0 ? 3 : 0)); };

    f.track().currentStep = 2;
    f.paintRecorded();
    EXPECT_GT (emptyOfStep (2).getBrightness(), emptyOfStep (1).getBrightness() + 0.02f);

    f.track().currentStep = 4;
    f.paintRecorded();

    for (int step = 1; step < 4; ++step)
        EXPECT_EQ (emptyOfStep (step), emptyOfStep (0)) << step;
}

// Where a strip or the grid has no width or height, clicks on its edges change nothing: no
// marker at a position divided by zero, no slice from a row height of zero.
TEST (SliceEditorOverlay, ClicksInStripsOfNoSizeChangeNothing)
{
    const struct
    {
        int width, height;
        bool manual;
        juce::Point<float> at;
    } cases[] = {
        { 140, 1000, true, { 130.0f, kWaveformY } }, // no grid width, in the waveform strip
        { 140, 1000, true, { 130.0f, 500.0f } },     // no grid width, in the grid
        { 140, 1000, false, { 130.0f, 500.0f } },
        { 140, 1000, false, { 130.0f, kValuesY } },
        { 630, 190, false, { 300.0f, 150.0f } },     // grid and value strip of no height
        { 630, 190, false, { 300.0f, 140.0f } },
        { 100, 60, true, { 130.0f, 40.0f } },
        { 100, 60, false, { 130.0f, 50.0f } },
    };

    for (const auto& c : cases)
    {
        SliceFixture f;

        if (c.manual)
            f.useManualSlices();
        else
            f.setDivision (2);

        const auto before = f.track().audioSliceState;
        f.overlay->setSize (c.width, c.height);
        f.paintRecorded();

        for (const auto mods : { left, right })
        {
            f.press (c.at.x, c.at.y, mods);
            f.drag (c.at.x, c.at.y, mods);
            f.release (c.at.x, c.at.y);
        }

        expectSameSlices (f.played(), before, std::to_string (c.width) + " x " + std::to_string (c.height) + " at "
                                                  + std::to_string (c.at.x) + ", " + std::to_string (c.at.y));
    }
}

// The window with the slice editor open in each theme, in the equal layout, the manual layout
// and with slicing off, written for anyone to look at.
TEST (SliceEditorOverlay, Renders)
{
    const struct
    {
        const char* name;
        int division;
    } layouts[] = { { "equal", 3 }, { "manual", TrackSliceData::kManualDivision }, { "off", 0 } };

    for (const auto& theme : kThemeRenderNames)
        for (const auto& layout : layouts)
        {
            SliceFixture f (theme.theme);
            auto& track = f.track();
            track.installBuffer (toneLoop (44100, 0.01f));
            track.setSliceRandomSeed (3);

            if (layout.division == TrackSliceData::kManualDivision)
                track.setSliceData (manualSlices());

            f.setDivision (layout.division);

            if (layout.division == 3)
            {
                f.processor.randomizePattern (0);
                track.setPatternStep (5, TrackSliceData::kMutedStep);
                track.randomizeRow (TrackSliceData::kPanRow);
                f.selectRow (TrackSliceData::kPanRow);
            }

            f.open();
            f.runBlock();

            track.currentStep = 2;
            const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
            const auto name = "slice-editor-" + juce::String (layout.name) + "-" + theme.name;

            EXPECT_TRUE (writeRender (image, name + ".png").existsAsFile()) << name;
            EXPECT_LE (image.getPixelAt (20, 300).getBrightness(), 0.06f) << name << ": the window shows through";
        }
}

// In the manual layout each cell carries the number of the slice it plays, wrapped round the
// marker count; equal slices carry none.
TEST (SliceEditorOverlay, ManualCellsAreNumbered)
{
    SliceFixture f;
    f.useManualSlices();
    f.track().setPatternStep (0, 7);
    f.runBlock();

    const auto recorder = f.paintRecorded();
    std::vector<juce::Array<int>> numbers;

    for (const auto& run : recorder->runs)
        if (run.colour == juce::Colours::black)
            numbers.push_back (run.glyphs);

    std::vector<juce::Array<int>> expected;

    for (const auto* text : { "2", "3", "1", "0" }) // step 3 is muted
        expected.push_back (DrawingRecorder::glyphsOf (juce::Font (10.0f), text));

    EXPECT_EQ (numbers, expected);

    f.setDivision (2);
    const auto equal = f.paintRecorded();
    EXPECT_TRUE (std::none_of (equal->runs.begin(), equal->runs.end(), [] (const auto& run) { return run.colour == juce::Colours::black; }));
}
