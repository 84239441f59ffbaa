/*
 * Checks where the window places its controls at its fixed size of 1380 x 1000, and how the circle
 * row's cached image is made and drawn. Most tests build an EditorFixture, reach controls by name,
 * by button text or through a TrackStrip, and compare getBounds with rectangles worked out
 * beforehand. The drawing tests paint into a DrawingRecorder, which keeps the text runs and image
 * draws made, and match those against the label text or the cached picture. The last test resizes
 * the window to degenerate sizes and checks that no component takes a negative size.
 */
#include "editor/KnobText.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/DrawingRecorder.h"
#include "tests/unit/EditorFixture.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

// The numbers below are worked out from the layout's rules at the window's size of 1380 x 1000:
// header 30, monitor row 116, control strip at y 146, circle row (0, 171, 1380, 124), track columns
// (0, 295, 1380 / n, 615), master section (0, 910, 1380, 90).

namespace
{
using Box = juce::Rectangle<int>;

juce::Component& control (EditorFixture& f, const juce::String& name)
{
    // On no match or several matches, this records a failure and returns the window itself, whose
    // bounds then fail the comparison instead of dereferencing null.
    auto* found = f.find (name);
    EXPECT_NE (found, nullptr) << name;
    return found != nullptr ? *found : *f.editor;
}

juce::Component& unnamed (EditorFixture& f, const juce::String& text)
{
    auto* found = f.unnamedButton (text);
    EXPECT_NE (found, nullptr) << text;
    // The static_cast makes both arms of the conditional a Component, so the result has one type.
    return found != nullptr ? *static_cast<juce::Component*> (found) : *f.editor;
}
} // namespace

TEST (EditorLayout, HeaderMonitorRowAndMasterSectionSitWhereTheRulesPutThem)
{
    EditorFixture f;
    const struct
    {
        const char* name;
        Box bounds;
    } named[] = {
        { "RND_ALL", { 372, 2, 66, 26 } },       { "MON_MOD", { 302, 2, 66, 26 } },
        { "RND_LFO", { 820, 4, 56, 22 } },       { "SNAPSHOT_GLIDE", { 945, 4, 46, 22 } },
        { "RESAMPLE", { 1010, 5, 80, 20 } },     { "SYNC", { 1100, 5, 50, 20 } },
        { "SYNC_MODE", { 1160, 5, 70, 20 } },    { "MASTER_UNDO", { 1240, 5, 90, 20 } },
        { "DRY_VOL", { 1337, 0, 41, 30 } },      { "Snap0", { 445, 4, 42, 22 } },
        { "Snap7", { 767, 4, 42, 22 } },         { "REC_THRESH", { 1325, 38, 40, 40 } },
        { "REC_FADE", { 1285, 38, 40, 40 } },    { "PLAY_FADE", { 1245, 38, 40, 40 } },
        { "NAV_PREV", { 0, 171, 24, 124 } },     { "NAV_NEXT", { 1356, 171, 24, 124 } },
        { "TEXTURE_TYPE", { 9, 929, 102, 20 } }, { "TEXTURE_AMOUNT", { 10, 948, 48, 48 } },
        { "TEXTURE_PITCH", { 61, 948, 48, 48 } }, { "SC_DEPTH", { 144, 938, 48, 48 } },
        { "SC_RELEASE", { 192, 938, 48, 48 } },  { "MASTER_FILT", { 248, 938, 48, 48 } },
        { "MASTER_RES", { 294, 938, 48, 48 } },  { "TUBE_DRIVE", { 381, 938, 48, 48 } },
        { "DELAY_TYPE", { 437, 929, 116, 18 } }, { "DELAY_TIME", { 436, 951, 40, 40 } },
        { "DELAY_FDBK", { 474, 951, 40, 40 } },  { "DELAY_MIX", { 513, 951, 40, 40 } },
        { "MASTER_FLUTTER", { 558, 938, 48, 48 } }, { "MASTER_FLUTTER_RATE", { 604, 938, 48, 48 } },
        { "REVERB", { 658, 938, 48, 48 } },      { "MASTER_PITCH", { 758, 938, 48, 48 } },
        { "MASTER_PITCH_QUANT", { 807, 939, 42, 46 } }, { "MASTER_STOP_TIME", { 856, 938, 48, 48 } },
        { "MASTER_STOP", { 902, 939, 37, 46 } }, { "MORPH_ENABLE", { 1081, 916, 30, 12 } },
        { "MORPH_BALANCE", { 952, 938, 48, 48 } }, { "MORPH_BLUR", { 1006, 938, 48, 48 } },
        { "MORPH_CONTRAST", { 1060, 938, 48, 48 } },
    };

    // Each rectangle is (x, y, width, height) as getBounds reports it. TUBE_DRIVE and RESAMPLE are
    // the control names for MASTER_TUBE and MASTER_RESAMPLE.
    for (const auto& c : named)
        EXPECT_EQ (control (f, c.name).getBounds(), c.bounds) << c.name;

    const struct
    {
        const char* text;
        Box bounds;
    } unnamedButtons[] = {
        { "FILE", { 2, 2, 46, 26 } },    { "<", { 52, 2, 16, 26 } },          { ">", { 212, 2, 16, 26 } },
        { "CTRL ALL", { 880, 4, 61, 22 } }, { "HALL", { 707, 939, 42, 46 } }, { "+ TRACK", { 1243, 932, 74, 26 } },
        { "HARM", { 1243, 964, 74, 26 } },
    };

    // Buttons with no name are matched by text; + TRACK and HARM share x 1243 and width 74 and are
    // stacked 32 pixels apart.
    for (const auto& c : unnamedButtons)
        EXPECT_EQ (unnamed (f, c.text).getBounds(), c.bounds) << c.text;

    // The monitor row (y 30, height 116) inset by 10 at the sides and 5 at top and bottom gives
    // (10, 35, 1360, 106).
    EXPECT_EQ (f.editor->getMonitorArea(), Box (10, 35, 1360, 106));
    EXPECT_EQ (f.editor->getCircleRowArea(), Box (0, 171, 1380, 124));

    // The null pointer only carries a type: the lambda returns the bounds of the first direct
    // child of that dynamic type, or an empty box when there is none.
    const auto boundsOf = [&f] (auto* typed)
    {
        for (auto* child : f.editor->getChildren())
            if (dynamic_cast<decltype (typed)> (child) != nullptr)
                return child->getBounds();

        return Box();
    };

    EXPECT_EQ (boundsOf (static_cast<SnapshotXYPad*> (nullptr)), Box (1121, 920, 108, 70));
    EXPECT_EQ (boundsOf (static_cast<SidechainMeter*> (nullptr)), Box (119, 933, 25, 58));
    EXPECT_EQ (boundsOf (static_cast<TubeVisualizer*> (nullptr)), Box (349, 933, 30, 58));
    EXPECT_EQ (boundsOf (static_cast<DragExportButton*> (nullptr)), Box (232, 2, 66, 26));
    // All four overlays cover the whole window.
    EXPECT_EQ (boundsOf (static_cast<SliceEditorOverlay*> (nullptr)), Box (0, 0, 1380, 1000));
    EXPECT_EQ (boundsOf (static_cast<ModulationInteractionOverlay*> (nullptr)), Box (0, 0, 1380, 1000));
    EXPECT_EQ (boundsOf (static_cast<RandomizeConfigOverlay*> (nullptr)), Box (0, 0, 1380, 1000));
    EXPECT_EQ (boundsOf (static_cast<InitOverlay*> (nullptr)), Box (0, 0, 1380, 1000));
}

// A few controls of the first and the last visible column for each visible-track count.
TEST (EditorLayout, TrackColumnsFollowTheVisibleTrackCount)
{
    const struct
    {
        int count, track;
        Box mute, clear, ghost, volume, playMode, grid, stretch, semitone, spread, sliceShift, randomSteps;
    } cases[] = {
        { 1, 0, { 3, 148, 273, 21 }, { 1103, 148, 274, 21 }, { 673, 216, 32, 32 }, { 1170, 302, 205, 603 }, { 1148, 345, 20, 20 }, { 862, 332, 286, 46 }, { 580, 432, 553, 46 }, { 1133, 442, 35, 26 }, { 567, 782, 560, 46 }, { 773, 832, 395, 40 }, { 879, 880, 287, 15 } },
        { 2, 0, { 3, 148, 135, 21 }, { 551, 148, 136, 21 }, { 328, 216, 32, 32 }, { 583, 302, 102, 603 }, { 561, 345, 20, 20 }, { 421, 332, 140, 46 }, { 286, 432, 260, 46 }, { 546, 442, 35, 26 }, { 274, 782, 267, 46 }, { 385, 832, 196, 40 }, { 438, 880, 141, 15 } },
        { 2, 1, { 693, 148, 135, 21 }, { 1241, 148, 136, 21 }, { 1018, 216, 32, 32 }, { 1273, 302, 102, 603 }, { 1251, 345, 20, 20 }, { 1111, 332, 140, 46 }, { 976, 432, 260, 46 }, { 1236, 442, 35, 26 }, { 964, 782, 267, 46 }, { 1075, 832, 196, 40 }, { 1128, 880, 141, 15 } },
        { 3, 2, { 923, 148, 89, 21 }, { 1287, 148, 90, 21 }, { 1133, 216, 32, 32 }, { 1308, 302, 67, 603 }, { 1286, 345, 20, 20 }, { 1194, 332, 92, 46 }, { 1109, 432, 162, 46 }, { 1271, 442, 35, 26 }, { 1096, 782, 169, 46 }, { 1177, 832, 129, 40 }, { 1211, 880, 93, 15 } },
        { 4, 0, { 3, 148, 66, 21 }, { 275, 148, 67, 21 }, { 155, 216, 32, 32 }, { 290, 302, 50, 603 }, { 268, 345, 20, 20 }, { 202, 332, 66, 46 }, { 140, 432, 113, 46 }, { 253, 442, 35, 26 }, { 127, 782, 120, 46 }, { 191, 832, 97, 40 }, { 219, 880, 67, 15 } },
        { 4, 3, { 1038, 148, 66, 21 }, { 1310, 148, 67, 21 }, { 1190, 216, 32, 32 }, { 1325, 302, 50, 603 }, { 1303, 345, 20, 20 }, { 1237, 332, 66, 46 }, { 1175, 432, 113, 46 }, { 1288, 442, 35, 26 }, { 1162, 782, 120, 46 }, { 1226, 832, 97, 40 }, { 1254, 880, 67, 15 } },
        { 5, 4, { 1107, 148, 52, 21 }, { 1323, 148, 54, 21 }, { 1225, 216, 32, 32 }, { 1336, 302, 39, 603 }, { 1314, 345, 20, 20 }, { 1261, 332, 53, 46 }, { 1215, 432, 84, 46 }, { 1299, 442, 35, 26 }, { 1202, 782, 91, 46 }, { 1257, 832, 77, 40 }, { 1278, 880, 54, 15 } },
        { 6, 5, { 1153, 148, 43, 21 }, { 1333, 148, 44, 21 }, { 1248, 216, 32, 32 }, { 1342, 302, 33, 603 }, { 1320, 345, 20, 20 }, { 1277, 332, 43, 46 }, { 1241, 432, 64, 46 }, { 1305, 442, 35, 26 }, { 1228, 782, 71, 46 }, { 1277, 832, 63, 40 }, { 1294, 880, 44, 15 } },
        { 7, 0, { 3, 148, 36, 21 }, { 155, 148, 39, 21 }, { 81, 216, 32, 32 }, { 164, 302, 28, 603 }, { 142, 345, 20, 20 }, { 106, 332, 36, 46 }, { 77, 432, 50, 46 }, { 127, 442, 35, 26 }, { 64, 782, 57, 46 }, { 109, 832, 53, 40 }, { 123, 880, 37, 15 } },
        { 7, 6, { 1185, 148, 36, 21 }, { 1337, 148, 39, 21 }, { 1263, 216, 32, 32 }, { 1346, 302, 28, 603 }, { 1324, 345, 20, 20 }, { 1288, 332, 36, 46 }, { 1259, 432, 50, 46 }, { 1309, 442, 35, 26 }, { 1246, 782, 57, 46 }, { 1291, 832, 53, 40 }, { 1305, 880, 37, 15 } },
        { 8, 0, { 3, 148, 31, 21 }, { 135, 148, 34, 21 }, { 69, 216, 32, 32 }, { 143, 302, 24, 603 }, { 121, 345, 20, 20 }, { 91, 332, 30, 46 }, { 66, 432, 40, 46 }, { 106, 442, 35, 26 }, { 54, 782, 47, 46 }, { 95, 832, 46, 40 }, { 108, 880, 31, 15 } },
        { 8, 7, { 1207, 148, 31, 21 }, { 1339, 148, 34, 21 }, { 1273, 216, 32, 32 }, { 1347, 302, 24, 603 }, { 1325, 345, 20, 20 }, { 1295, 332, 30, 46 }, { 1270, 432, 40, 46 }, { 1310, 442, 35, 26 }, { 1258, 782, 47, 46 }, { 1299, 832, 46, 40 }, { 1312, 880, 31, 15 } },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (c.count);
        const auto& strip = f.editor->trackStrip (c.track);
        const auto where = "count " + std::to_string (c.count) + ", track " + std::to_string (c.track + 1) + ": ";

        EXPECT_EQ (strip.muteButton.getBounds(), c.mute) << where << "M";
        EXPECT_EQ (strip.clearButton.getBounds(), c.clear) << where << "CLR";
        EXPECT_EQ (strip.recordButton.getBounds(), c.ghost) << where << "GHOST_";
        EXPECT_EQ (strip.volumeSlider.getBounds(), c.volume) << where << "VOL_";
        EXPECT_EQ (strip.playModeButton.getBounds(), c.playMode) << where << "PLAY_MODE_";
        EXPECT_EQ (strip.loopGrid.getBounds(), c.grid) << where << "LOOP_GRID_";
        EXPECT_EQ (strip.stretch.getBounds(), c.stretch) << where << "STRETCH_";
        EXPECT_EQ (strip.semitoneToggle.getBounds(), c.semitone) << where << "PITCH_QUANT_";
        EXPECT_EQ (strip.stutterSpread.getBounds(), c.spread) << where << "STUTTER_SPREAD_";
        EXPECT_EQ (strip.sliceShift.getBounds(), c.sliceShift) << where << "SLICE_SHIFT_";
        EXPECT_EQ (strip.randomStepsButton.getBounds(), c.randomSteps) << where << "R.AUTO";

        // Columns are 1380 / count wide by integer division and laid out for all eight tracks,
        // with hidden ones past the right edge; count 4 puts column 8 at x 2415.
        const auto width = 1380 / c.count;

        for (int t = 0; t < 8; ++t)
            EXPECT_EQ (f.editor->getColumnBounds (t), Box (t * width, 295, width, 615)) << where << "column " << t + 1;
    }
}

// Every control of the eight-track strip at once, from the rules' rows for column 1 (x 0, 172 wide):
// rows of 30, 50 x 8, 100 and the 75 that are left, VOL_ 24 wide, the rows 134 wide from x 7.
TEST (EditorLayout, EveryControlOfAnEightTrackColumn)
{
    EditorFixture f (8);
    const auto& s = f.editor->trackStrip (0);
    const struct
    {
        const juce::Component& control;
        Box bounds;
    } cases[] = {
        { s.muteButton, { 3, 148, 31, 21 } },       { s.soloButton, { 36, 148, 31, 21 } },
        { s.sidechainFeedButton, { 69, 148, 31, 21 } }, { s.reverseButton, { 102, 148, 31, 21 } },
        { s.clearButton, { 135, 148, 34, 21 } },    { s.resetButton, { 8, 303, 42, 24 } },
        { s.randomButton, { 52, 303, 42, 24 } },    { s.morphBus, { 96, 303, 44, 24 } },
        { s.loopStart, { 7, 332, 28, 46 } },        { s.loopLength, { 35, 332, 28, 46 } },
        { s.playOffset, { 63, 332, 28, 46 } },      { s.loopGrid, { 91, 332, 30, 46 } },
        { s.playModeButton, { 121, 345, 20, 20 } }, { s.pan, { 7, 382, 67, 46 } },
        { s.width, { 74, 382, 67, 46 } },           { s.harmoniseToggle, { 9, 434, 16, 42 } },
        { s.pitch, { 27, 432, 39, 46 } },           { s.stretch, { 66, 432, 40, 46 } },
        { s.semitoneToggle, { 106, 442, 35, 26 } }, { s.distortionType, { 9, 492, 63, 26 } },
        { s.distortionAmount, { 74, 482, 67, 46 } }, { s.filter, { 7, 532, 67, 46 } },
        { s.resonance, { 74, 532, 67, 46 } },       { s.flux, { 7, 582, 67, 46 } },
        { s.aura, { 74, 582, 67, 46 } },            { s.reverbSend, { 7, 632, 67, 46 } },
        { s.delaySend, { 74, 632, 67, 46 } },       { s.divider, { 7, 682, 31, 46 } },
        { s.dividerSmooth, { 38, 682, 31, 46 } },   { s.stopTime, { 69, 682, 31, 46 } },
        { s.stopToggle, { 101, 682, 40, 20 } },     { s.stutterRate, { 7, 732, 47, 46 } },
        { s.stutterSize, { 54, 732, 47, 46 } },     { s.stutterPosition, { 7, 782, 47, 46 } },
        { s.stutterSpread, { 54, 782, 47, 46 } },   { s.stutterToggle, { 101, 732, 40, 20 } },
        { s.sliceDivision, { 9, 840, 40, 24 } },    { s.sliceDecay, { 51, 832, 44, 40 } },
        { s.sliceShift, { 95, 832, 46, 40 } },      { s.editButton, { 9, 880, 29, 15 } },
        { s.randomPatternButton, { 42, 880, 29, 15 } }, { s.randomSlicesButton, { 75, 880, 29, 15 } },
        { s.randomStepsButton, { 108, 880, 31, 15 } }, { s.volumeSlider, { 143, 302, 24, 603 } },
        { s.recordButton, { 69, 216, 32, 32 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.control.getBounds(), c.bounds) << c.control.getName() << " " << (dynamic_cast<const juce::Button*> (&c.control) != nullptr ? dynamic_cast<const juce::Button&> (c.control).getButtonText() : juce::String());
}

// The MOD view shows LFO 1's panel and the eight select buttons in the monitor row; switching
// back hides them again, and nothing else moves.
// However narrow the columns, the labels of knobs side by side keep apart ("STARTLENGTOFFSE"
// ran together), and every toggle shows its whole word (not "HA"); four columns leave the labels
// at their full size.
TEST (EditorLayout, EveryLabelOfATrackStripFitsItsControl)
{
    // The horizontal extent of one knob's label: centred on the knob and as wide as the recorded
    // font measures the text. row is the knob's y, so knobs side by side share it.
    struct LabelSpan
    {
        juce::String knob;
        int row;
        float left, right;
    };

    for (const auto trackCount : { 4, 8 })
    {
        EditorFixture f (trackCount);
        auto& strip = const_cast<TrackStrip&> (f.editor->trackStrip (0));
        std::vector<LabelSpan> spans;

        for (auto* control : strip.controls())
        {
            auto* knob = dynamic_cast<juce::Slider*> (control);
            auto* toggle = dynamic_cast<juce::ToggleButton*> (control);

            // Only rotary knobs and toggle buttons are checked; every other control of the strip
            // is skipped.
            if ((knob == nullptr || ! knob->isRotary()) && toggle == nullptr)
                continue;

            const auto label = knob != nullptr ? knobLabel (knob->getName()) : toggle->getButtonText();
            const auto what = juce::String (trackCount) + " tracks, " + control->getName();
            // Each control is painted alone into a transparent image of its own size. findText
            // must find the whole label as one recorded run, so a shortened caption finds nothing
            // and fails.
            juce::Image image (juce::Image::ARGB, control->getWidth(), control->getHeight(), true);
            DrawingRecorder recorder (image);
            juce::Graphics g (recorder);
            control->paintEntireComponent (g, false);

            const auto* run = recorder.findText (label);
            ASSERT_NE (run, nullptr) << what << ": " << label << " is drawn whole";

            if (knob == nullptr)
                continue;

            // For example, a 30-pixel label on a knob centred at x 30 spans 15 to 45, in the same
            // coordinates as the knob's bounds.
            const auto halfWidth = run->font.getStringWidthFloat (label) / 2.0f;
            const auto centre = (float) knob->getBounds().getCentreX();
            spans.push_back ({ knob->getName(), knob->getY(), centre - halfWidth, centre + halfWidth });

            // With four columns, labels keep the full font height of 9.5; with eight, only whole
            // text and spacing are required.
            if (trackCount == 4)
            {
                EXPECT_FLOAT_EQ (run->font.getHeight(), 9.5f) << what;
            }
        }

        // Sorting by row and then left edge puts neighbours in one row next to each other; each
        // gap between one label's right edge and the next one's left edge must be at least 2
        // pixels.
        std::sort (spans.begin(), spans.end(), [] (const LabelSpan& a, const LabelSpan& b)
                   { return a.row != b.row ? a.row < b.row : a.left < b.left; });

        for (size_t i = 1; i < spans.size(); ++i)
        {
            if (spans[i].row == spans[i - 1].row)
            {
                EXPECT_GE (spans[i].left - spans[i - 1].right, 2.0f)
                    << trackCount << " tracks: " << spans[i - 1].knob << " and " << spans[i].knob;
            }
        }
    }
}

TEST (EditorLayout, ModViewOnlyChangesTheMonitorRow)
{
    EditorFixture f (8);
    // Records every component's bounds before MON_MOD switches to the MOD view, so that later
    // moves can be detected.
    std::vector<std::pair<juce::Component*, Box>> before;

    for (auto* component : f.allComponents())
        before.emplace_back (component, component->getBounds());

    auto* monMod = dynamic_cast<juce::Button*> (f.find ("MON_MOD"));
    ASSERT_NE (monMod, nullptr);
    monMod->triggerClick();
    dispatchPendingMessages();

    std::vector<juce::TextButton*> lfoButtons;
    std::vector<juce::Component*> visiblePanels;

    for (auto* child : f.editor->getChildren())
    {
        // Select buttons are the TextButtons in radio group 999; only visible panels are
        // collected, and the view must show exactly one.
        if (auto* panel = dynamic_cast<LfoPanel*> (child); panel != nullptr && panel->isVisible())
            visiblePanels.push_back (panel);
        else if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getRadioGroupId() == 999)
            lfoButtons.push_back (button);
    }

    ASSERT_EQ (visiblePanels.size(), 1u);
    // The shown panel fills the monitor row right of the buttons, from x 77, and holds six child
    // components.
    EXPECT_EQ (visiblePanels.front()->getBounds(), Box (77, 37, 1291, 102));
    EXPECT_EQ (visiblePanels.front()->getChildren().size(), 6);
    ASSERT_EQ (lfoButtons.size(), 8u);

    // Two columns of four, at x 12 and 42, stepping 25 pixels down from y 39: button i is in
    // column i / 4 and row i % 4.
    const Box buttonBounds[] = { { 12, 39, 30, 21 }, { 12, 64, 30, 21 }, { 12, 89, 30, 21 }, { 12, 114, 30, 21 },
                                 { 42, 39, 30, 21 }, { 42, 64, 30, 21 }, { 42, 89, 30, 21 }, { 42, 114, 30, 21 } };

    for (size_t i = 0; i < 8; ++i)
    {
        EXPECT_TRUE (lfoButtons[i]->isVisible()) << i;
        EXPECT_EQ (lfoButtons[i]->getBounds(), buttonBounds[i]) << i;
    }

    // Choosing button 5 must leave only panel index 5 visible, counted in child order, in the same
    // place.
    lfoButtons[5]->triggerClick();
    dispatchPendingMessages();
    std::vector<int> shownPanels;
    int panelIndex = 0;

    for (auto* child : f.editor->getChildren())
        if (auto* panel = dynamic_cast<LfoPanel*> (child))
        {
            if (panel->isVisible())
            {
                shownPanels.push_back (panelIndex);
                EXPECT_EQ (panel->getBounds(), Box (77, 37, 1291, 102));
            }

            ++panelIndex;
        }

    EXPECT_EQ (shownPanels, std::vector<int> { 5 });

    const auto inMonitorRow = [] (juce::Component* component)
    {
        auto* button = dynamic_cast<juce::TextButton*> (component);
        return dynamic_cast<LfoPanel*> (component) != nullptr || (button != nullptr && button->getRadioGroupId() == 999);
    };

    // Every direct child of the window that is neither a panel nor a select button must keep its
    // recorded bounds.
    for (const auto& [component, bounds] : before)
    {
        if (component->getParentComponent() == f.editor.get() && ! inMonitorRow (component))
        {
            EXPECT_EQ (component->getBounds(), bounds) << component->getName();
        }
    }

    // A second click on MON_MOD leaves the MOD view and hides every panel and select button.
    monMod->triggerClick();
    dispatchPendingMessages();

    for (auto* child : f.editor->getChildren())
    {
        if (inMonitorRow (child))
        {
            EXPECT_FALSE (child->isVisible());
        }
    }
}
// The circle row's cached image follows the GUI scale: display pixels, never fewer than the
// window's own.
TEST (EditorLayout, CircleImageIsAtDisplayResolution)
{
    const struct
    {
        float scale;
        int width, height;
    } cases[] = { { 1.0f, 1380, 124 }, { 0.5f, 1380, 124 }, { 1.5f, 2070, 186 } };

    for (const auto& c : cases)
    {
        EditorFixture f (4, c.scale);
        EXPECT_EQ (f.editor->getWaveformCache().getWidth(), c.width) << c.scale;
        EXPECT_EQ (f.editor->getWaveformCache().getHeight(), c.height) << c.scale;
    }
}

// Wherever the circle row lies at a GUI scale (its top at y 171 is 256.5 display pixels at 150 %),
// its picture lands on whole display pixels, one image pixel to one display pixel, so that showing
// it is a copy and not a resampling.
TEST (EditorLayout, TheCircleImageIsShownPixelForPixel)
{
    // Scales like 1.3 put the row's top between display pixels (171 x 1.3 = 222.3), and the
    // picture must still land on whole pixels.
    for (const auto scale : { 1.0f, 1.1f, 1.3f, 1.5f })
    {
        EditorFixture f (4, scale);
        // The recorder's target is the window's size in display pixels; for example, 1518 x 1100
        // at 1.1.
        const auto deviceSize = f.editor->getLocalBounds().toFloat().transformedBy (juce::AffineTransform::scale (scale));
        juce::Image image (juce::Image::RGB, juce::roundToInt (deviceSize.getWidth()), juce::roundToInt (deviceSize.getHeight()), true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        g.addTransform (juce::AffineTransform::scale (scale));
        f.editor->paint (g);

        // The picture drawn must have the waveform cache's size; the span of its pixel memory,
        // from the first byte to the end of the last row, identifies draws of it below.
        const auto& cache = f.editor->getCircleRowPicture();
        ASSERT_EQ (cache.getBounds(), f.editor->getWaveformCache().getBounds()) << scale;
        const juce::Image::BitmapData cachePixels (cache, juce::Image::BitmapData::readOnly);
        const auto* cacheStart = cachePixels.data;
        const auto* cacheEnd = cachePixels.getLinePointer (cachePixels.height - 1) + cachePixels.lineStride;

        // The picture is drawn in parts, where the frame's clip touches it: here, all of it.
        int parts = 0, pixels = 0;

        for (const auto& drawn : recorder.images)
        {
            // Draws whose first source pixel lies outside the cache's memory come from other
            // images and are skipped.
            if (drawn.firstPixel < cacheStart || drawn.firstPixel >= cacheEnd)
                continue;

            ++parts;
            pixels += drawn.bounds.getWidth() * drawn.bounds.getHeight();
            const auto& t = drawn.toTarget;
            // A copy needs unit scale, no shear, and a translation within 0.001 of whole pixels.
            EXPECT_NEAR (t.mat00, 1.0f, 1.0e-5f) << scale;
            EXPECT_NEAR (t.mat11, 1.0f, 1.0e-5f) << scale;
            EXPECT_EQ (t.mat01, 0.0f) << scale;
            EXPECT_EQ (t.mat10, 0.0f) << scale;
            EXPECT_NEAR (t.mat02, std::round (t.mat02), 1.0e-3f) << scale;
            EXPECT_NEAR (t.mat12, std::round (t.mat12), 1.0e-3f) << scale;
        }

        EXPECT_GT (parts, 0) << scale;
        // The areas of the parts must add up to exactly the cache's area.
        EXPECT_EQ (pixels, cache.getWidth() * cache.getHeight()) << scale;
    }
}

// The circle row is shown ring by ring: all that its image holds lies inside the rings' parts,
// whatever the waveforms and slices, at any scale.
TEST (EditorLayout, TheCircleImageIsClearOutsideTheRings)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        EditorFixture f (8, scale);
        // Audio is prepared at 48 kHz in blocks of 512, then every track gets a loud loop and its
        // own slice division, so there are waveforms and slices to draw.
        f.processor.prepareToPlay (48000.0, 512);

        for (int track = 0; track < kNumTracks; ++track)
        {
            // Loud loops, so that the waveform reaches the ring's edges.
            auto loop = toneLoop (24000 + 2000 * track, 0.002f + 0.01f * (float) track);
            loop.applyGain (4.0f);
            f.processor.tracks[(size_t) track].installBuffer (loop);
            auto& division = f.parameter ("SLICE_DIV_" + juce::String (track + 1));
            // convertTo0to1 turns the plain division, the track index here, into the normalised
            // value the parameter takes.
            division.setValueNotifyingHost (division.convertTo0to1 ((float) track));
        }

        // Ten silent blocks are processed before painting so the processor has run with the loops
        // installed.
        processSilence (f.processor, 10, 512);
        // Twice the window's size, so the whole window fits at either scale.
        juce::Image window (juce::Image::RGB, 2 * f.editor->getWidth(), 2 * f.editor->getHeight(), true);
        juce::Graphics g (window);
        g.addTransform (juce::AffineTransform::scale (scale));
        f.editor->paint (g);

        const auto& cache = f.editor->getWaveformCache();
        juce::RectangleList<int> rings;

        // Each visible track adds the part of the cache, in cache pixels, that belongs to its
        // ring; together they form one region.
        for (int track = 0; track < f.editor->visibleTrackCount(); ++track)
            rings.add (f.editor->ringPartOfWaveformCache (track));

        int outside = 0, inside = 0;

        // Every pixel with nonzero alpha counts as inside or outside that region; none may lie
        // outside, and some must lie inside so an empty image cannot pass.
        for (int y = 0; y < cache.getHeight(); ++y)
            for (int x = 0; x < cache.getWidth(); ++x)
                if (cache.getPixelAt (x, y).getAlpha() != 0)
                    ++(rings.containsPoint ({ x, y }) ? inside : outside);

        EXPECT_EQ (outside, 0) << scale;
        EXPECT_GT (inside, 0) << scale;
    }
}

// A host may size the window oddly before it settles: every size lays out, with no negative
// sizes and no image of nothing.
TEST (EditorLayout, DegenerateSizesLayOutWithoutNegativeSizes)
{
    EditorFixture f (8);
    // The same eight-track window is resized in turn to zero, to one pixel, very tall, very wide
    // and small square sizes.
    const Box sizes[] = { { 0, 0, 0, 0 }, { 0, 0, 1, 1 }, { 0, 0, 7, 2000 }, { 0, 0, 3000, 12 }, { 0, 0, 100, 100 } };

    for (const auto& size : sizes)
    {
        f.editor->setBounds (size);

        // Components at every depth must keep widths and heights of zero or more.
        for (auto* component : f.allComponents())
        {
            EXPECT_GE (component->getWidth(), 0) << size.toString() << " " << component->getName();
            EXPECT_GE (component->getHeight(), 0) << size.toString() << " " << component->getName();
        }

        const auto& image = f.editor->getWaveformCache();
        // The cache must be valid exactly when the circle row has positive width and height, so a
        // row of no area leaves no image.
        EXPECT_EQ (image.isValid(), f.editor->getCircleRowArea().getWidth() > 0 && f.editor->getCircleRowArea().getHeight() > 0)
            << size.toString();
    }
}
