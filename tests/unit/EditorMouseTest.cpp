#include "editor/ModulationInteractionOverlay.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

// The window's own mouse handling: the retro grab from the input monitor, clicks and drags on the
// track circles, and audio files dropped on them. Events are built as JUCE hands them to the
// window: for its own clicks relative to itself, for a listened control relative to the control.

namespace
{
using synthesised::closeMenus;
using synthesised::eventAt;
using synthesised::hasDisplay;
using synthesised::left;
using synthesised::right;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// At the window's size with four tracks: circles of radius 54 around y = 233, x = 172 + 345 i.
constexpr float kCircleY = 233.0f;
constexpr float kRadius = 54.0f;
constexpr float kRingRadius = 40.0f;

float circleX (int track) { return 172.0f + 345.0f * (float) track; }

// A point on a circle of the four-track row at a fraction of a turn clockwise from 12 o'clock.
juce::Point<float> onCircle (int track, float turn, float radius = kRingRadius)
{
    return { circleX (track) + radius * std::sin (kTwoPi * turn), kCircleY - radius * std::cos (kTwoPi * turn) };
}

juce::ModifierKeys leftWith (int keys) { return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | keys); }

void writeWav (const juce::File& file, int samples)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (juce::WavAudioFormat().createWriterFor (stream.get(), kRate, 2, 24, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();
    ASSERT_TRUE (writer->writeFromAudioSampleBuffer (toneLoop (samples, 0.05f), 0, samples));
}

// A window over a prepared processor, with a folder for the audio files a test drops.
struct MouseFixture : EditorFixture
{
    explicit MouseFixture (int trackCount = 4) : EditorFixture (trackCount)
    {
        processor.prepareToPlay (kRate, kBlock);
        folder.createDirectory();
    }

    ~MouseFixture() { folder.deleteRecursively(); }

    void press (juce::Point<float> position, juce::ModifierKeys mods) { editor->mouseDown (eventAt (*editor, position, mods)); }
    void drag (juce::Point<float> position, juce::ModifierKeys mods) { editor->mouseDrag (eventAt (*editor, position, mods)); }

    // The real value of a parameter, in its own range.
    float value (const juce::String& id) const { return processor.apvts.getRawParameterValue (id)->load(); }
    void setValue (const juce::String& id, float real) const { parameter (id).setValueNotifyingHost (parameter (id).convertTo0to1 (real)); }

    // A loop of the given length, loaded into a track as a drop does and taken over by a block.
    void giveLoop (int track, int samples)
    {
        const auto file = folder.getChildFile ("loop" + juce::String (samples) + ".wav");
        writeWav (file, samples);
        ASSERT_TRUE (processor.loadFileIntoTrack (track, file).wasOk());
        processSilence (processor, 1, kBlock);
    }

    float takeGrabBars() { return processor.retroGrabBars.exchange (0.0f); }

    juce::File folder { juce::File::createTempFile ("quillmere-drops") };
};

// Parameter values a gesture may change, to see that it changed nothing.
std::vector<float> trackValues (const MouseFixture& f, int track)
{
    std::vector<float> values;

    for (const auto* prefix : { "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "STUTTER_POS_" })
        values.push_back (f.value (prefix + juce::String (track + 1)));

    return values;
}

} // namespace

// The monitor's region grabs the last 4, 2, 1, 1/2 or 1/4 bars by where along it the click falls:
// f = (x - 10) / 1360, with bands ending at 0.5, 0.75, 0.875 and 0.9375; y from 35 below 175.
TEST (EditorMouse, AClickInTheMonitorGrabsTheBarsOfItsBand)
{
    MouseFixture f;

    struct Case
    {
        int x, y;
        juce::ModifierKeys mods;
        float bars; // 0: no grab
    };

    const Case cases[] = {
        { 10, 100, left, 4.0f },    { 689, 100, left, 4.0f },  { 690, 100, left, 2.0f },   { 1029, 100, left, 2.0f },
        { 1030, 100, left, 1.0f },  { 1199, 100, left, 1.0f }, { 1200, 100, left, 0.5f },  { 1284, 100, left, 0.5f },
        { 1285, 100, left, 0.25f }, { 1369, 60, left, 0.25f }, { 1370, 100, left, 0.0f },  { 9, 100, left, 0.0f },
        { 100, 34, left, 0.0f },    { 100, 35, left, 4.0f },   { 100, 174, left, 4.0f },   { 100, 175, left, 0.0f },
        { 100, 100, right, 4.0f },  { 1300, 170, right, 0.25f },
    };

    for (const auto& c : cases)
    {
        f.press ({ (float) c.x, (float) c.y }, c.mods);
        EXPECT_EQ (f.takeGrabBars(), c.bars) << c.x << ", " << c.y << (c.mods.isRightButtonDown() ? " right" : " left");
    }
}

// In the MOD view the region does nothing; nor does a click that started on a control in it, nor
// any click while the modulation overlay is shown.
TEST (EditorMouse, TheMonitorGrabsOnlyInTheMonViewAndOnlyForTheWindowsOwnClicks)
{
    MouseFixture f;
    // A control reports positions of its own; this one would lie in the region in the window's.
    auto& threshold = *f.find ("REC_THRESH");
    f.editor->mouseDown (eventAt (threshold, { 200.0f, 100.0f }, left));
    EXPECT_EQ (f.takeGrabBars(), 0.0f) << "a click on a control";

    ModulationInteractionOverlay* overlay = nullptr;

    for (auto* child : f.editor->getChildren())
        if (auto* found = dynamic_cast<ModulationInteractionOverlay*> (child))
            overlay = found;

    ASSERT_NE (overlay, nullptr);
    overlay->setVisible (true);
    f.press ({ 100.0f, 100.0f }, left);
    EXPECT_EQ (f.takeGrabBars(), 0.0f) << "under the modulation overlay";
    overlay->setVisible (false);

    dynamic_cast<juce::Button&> (*f.find ("MON_MOD")).setToggleState (true, juce::sendNotificationSync);

    for (const auto mods : { left, right })
    {
        f.press ({ 100.0f, 100.0f }, mods);
        EXPECT_EQ (f.takeGrabBars(), 0.0f) << "in the MOD view";
    }
}

// A click near a circle's centre selects its track; anywhere else on the circle it acts as a
// drag at once; outside the circles, from a control or under the overlay it does nothing.
TEST (EditorMouse, AClickNearACirclesCentreSelectsItsTrackAndOnItsRingDragsAtOnce)
{
    MouseFixture f;
    const auto shift = leftWith (juce::ModifierKeys::shiftModifier);

    f.press (onCircle (2, 0.3f, 0.29f * kRadius), left);
    EXPECT_EQ (f.processor.selectedTrack.load(), 2);
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_3"), 0.0f);

    f.press (onCircle (1, 0.25f, 0.31f * kRadius), shift);
    EXPECT_EQ (f.processor.selectedTrack.load(), 2) << "a click on the ring does not select";
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_2"), 0.25f);

    f.press (onCircle (0, 0.5f, 0.1f * kRadius), shift);
    EXPECT_EQ (f.processor.selectedTrack.load(), 0) << "Shift does not matter near the centre";

    const auto before = trackValues (f, 3);
    f.press ({ 172.0f + 345.0f * 3.5f, kCircleY }, shift);
    f.press (onCircle (3, 0.5f, kRadius + 1.0f), shift);
    auto& loopStart = *f.find ("LOOP_START_4");
    f.editor->mouseDown (eventAt (loopStart, onCircle (3, 0.5f), shift));
    EXPECT_EQ (trackValues (f, 3), before);
    EXPECT_EQ (f.processor.selectedTrack.load(), 0);
}

TEST (EditorMouse, ADragSetsTheLoopWindowByTheFirstModifierHeld)
{
    constexpr int shift = juce::ModifierKeys::shiftModifier;
    constexpr int alt = juce::ModifierKeys::altModifier;
    constexpr int ctrl = juce::ModifierKeys::ctrlModifier;

    struct Case
    {
        const char* name;
        int keys;
        float turn;
        float loopStart; // set before the drag
        float start, length, offset; // after it
    };

    const Case cases[] = {
        { "Shift sets the start", shift, 0.25f, 0.5f, 0.25f, 1.0f, 0.0f },
        { "Ctrl sets the offset", ctrl, 0.5f, 0.0f, 0.0f, 1.0f, 0.5f },
        { "Alt sets the length from the start", alt, 0.75f, 0.25f, 0.25f, 0.5f, 0.0f },
        { "Alt wraps past 12 o'clock", alt, 0.25f, 0.75f, 0.75f, 0.5f, 0.0f },
        { "Alt at the start gives the shortest length", alt, 0.25f, 0.25f, 0.25f, 0.01f, 0.0f },
        { "Shift wins over Alt and Ctrl", shift | alt | ctrl, 0.5f, 0.0f, 0.5f, 1.0f, 0.0f },
        { "Alt wins over Ctrl", alt | ctrl, 0.5f, 0.0f, 0.0f, 0.5f, 0.0f },
    };

    for (const auto& c : cases)
    {
        MouseFixture f;
        f.setValue ("LOOP_START_2", c.loopStart);
        f.drag (onCircle (1, c.turn), leftWith (c.keys));

        EXPECT_NEAR (f.value ("LOOP_START_2"), c.start, 1.0e-6f) << c.name;
        EXPECT_NEAR (f.value ("LOOP_LENGTH_2"), c.length, 1.0e-6f) << c.name;
        EXPECT_NEAR (f.value ("PLAY_OFFSET_2"), c.offset, 1.0e-6f) << c.name;
    }
}

// Without a modifier the playhead jumps to the angle's share of the loop and the stutter follows;
// an empty track has no loop to move in.
TEST (EditorMouse, APlainDragMovesThePlayheadAndTheStutterOfALoop)
{
    MouseFixture f;
    f.giveLoop (1, 44100);
    auto& track = f.processor.tracks[1];
    ASSERT_EQ (track.getLoopLength(), 44100);

    for (const auto turn : { 0.0f, 0.25f, 0.5f, 0.75f })
    {
        f.drag (onCircle (1, turn), left);
        EXPECT_NEAR (track.requestedPlayhead.exchange (-1.0), 44100.0 * turn, 0.01) << turn;
        EXPECT_NEAR (f.value ("STUTTER_POS_2"), turn, 1.0e-6f) << turn;
    }

    f.drag (onCircle (2, 0.5f), left);
    EXPECT_EQ (f.processor.tracks[2].requestedPlayhead.load(), -1.0);
    EXPECT_FLOAT_EQ (f.value ("STUTTER_POS_3"), 0.0f);
}

// The stutter was switched on far into a long loop, and a shorter loop was loaded since: the
// position the drag gives, and the value the host is told, stay within 0..1.
TEST (EditorMouse, TheStutterPositionStaysWithinTheLoopWhenItsAnchorLiesBeyondIt)
{
    MouseFixture f;
    f.giveLoop (0, 4 * 44100);
    processSilence (f.processor, 260, kBlock); // three seconds into the loop
    set (f.processor, "STUTTER_1", 1.0f);
    processSilence (f.processor, 1, kBlock);
    f.giveLoop (0, 22050);

    const auto anchor = f.processor.tracks[0].getStutterAnchor();
    ASSERT_GT (anchor, 22050.0 * 2.0) << "the anchor lies past the end of the new loop";

    float sentToHost = -1.0f;
    struct HostWatch : juce::AudioProcessorListener
    {
        explicit HostWatch (float& v) : value (v) {}
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float newValue) override
        {
            if (index == watched)
                value = newValue;
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        float& value;
        int watched = -1;
    } watch (sentToHost);
    watch.watched = f.parameter ("STUTTER_POS_1").getParameterIndex();
    f.processor.addListener (&watch);

    f.drag (onCircle (0, 0.25f), left);
    f.processor.removeListener (&watch);

    // The parameter keeps the position to its step of 0.01.
    const auto expected = 0.25 - anchor / 22050.0;
    const auto& range = f.parameter ("STUTTER_POS_1").getNormalisableRange();
    EXPECT_FLOAT_EQ (f.value ("STUTTER_POS_1"), range.snapToLegalValue ((float) (expected - std::floor (expected))));
    EXPECT_GE (sentToHost, 0.0f);
    EXPECT_LE (sentToHost, 1.0f);
}

// A drag acts on whichever circle it is over now; between circles, or when it began on a
// control, it does nothing; a track whose divider runs ignores it.
TEST (EditorMouse, ADragActsOnTheCircleUnderItUnlessItsDividerRuns)
{
    MouseFixture f;
    const auto shift = leftWith (juce::ModifierKeys::shiftModifier);

    f.drag (onCircle (0, 0.25f), shift);
    f.drag (onCircle (2, 0.5f), shift);
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_1"), 0.25f);
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_3"), 0.5f);

    f.drag ({ 172.0f + 345.0f * 1.5f, kCircleY }, shift);
    f.drag ({ 172.0f, 120.0f }, shift);
    auto& knob = *f.find ("LOOP_START_2");
    f.editor->mouseDrag (eventAt (knob, onCircle (1, 0.75f), shift));
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_2"), 0.0f);
    EXPECT_FLOAT_EQ (f.value ("LOOP_START_1"), 0.25f);

    f.giveLoop (3, 44100);
    set (f.processor, "DIVIDER_4", f.parameter ("DIVIDER_4").convertTo0to1 (1.0f));
    const auto before = trackValues (f, 3);

    for (const auto keys : { 0, (int) juce::ModifierKeys::shiftModifier, (int) juce::ModifierKeys::altModifier,
                             (int) juce::ModifierKeys::ctrlModifier })
    {
        f.drag (onCircle (3, 0.6f), leftWith (keys));
        f.press (onCircle (3, 0.6f), leftWith (keys));
    }

    EXPECT_EQ (trackValues (f, 3), before);
    EXPECT_EQ (f.processor.tracks[3].requestedPlayhead.load(), -1.0);
}

TEST (EditorMouse, AFileDragIsWelcomeWhenAnyFileIsAudioOfAKnownKind)
{
    EditorFixture f;

    struct Case
    {
        juce::StringArray files;
        bool interested;
    };

    const Case cases[] = {
        { { "/a/take.wav" }, true },          { { "/a/TAKE.WAV" }, true },
        { { "/a/b.Aif" }, true },             { { "/a/b.aiff" }, true },
        { { "/a/b.mP3" }, true },             { { "/a/notes.txt", "/a/b.wav" }, true },
        { { "/a/b.flac" }, false },           { { "/a/wav" }, false },
        { { "/a/b.wav.txt" }, false },        { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (f.editor->isInterestedInFileDrag (c.files), c.interested) << c.files.joinIntoString (", ");
}

// A drop on the circle row loads its first file into the track of the column under it; drops
// elsewhere, beyond the last column or with a first file that is not audio load nothing.
TEST (EditorMouse, ADroppedFileLoadsIntoTheTrackOfTheColumnUnderIt)
{
    struct Case
    {
        const char* name;
        int trackCount;
        std::vector<const char*> files;
        int x, y;
        int track; // -1: none
        int length;
    };

    const std::vector<Case> cases = {
        { "third column", 4, { "short.wav" }, 700, 200, 2, 4410 },
        { "first column, edge of the row", 4, { "short.wav" }, 0, 171, 0, 4410 },
        { "last column, bottom of the row", 4, { "short.wav" }, 1379, 294, 3, 4410 },
        { "only the first of several", 4, { "long.wav", "short.wav" }, 400, 250, 1, 8820 },
        { "a first file that is not audio", 4, { "notes.txt", "short.wav" }, 400, 250, -1, 0 },
        { "above the row", 4, { "short.wav" }, 700, 170, -1, 0 },
        { "below the row", 4, { "short.wav" }, 700, 295, -1, 0 },
        { "one track takes the whole row", 1, { "short.wav" }, 1300, 200, 0, 4410 },
        { "past the last of eight columns", 8, { "short.wav" }, 1377, 200, -1, 0 },
        { "last of eight columns", 8, { "short.wav" }, 1375, 200, 7, 4410 },
        { "no files", 4, {}, 700, 200, -1, 0 },
    };

    for (const auto& c : cases)
    {
        MouseFixture f (c.trackCount);
        writeWav (f.folder.getChildFile ("short.wav"), 4410);
        writeWav (f.folder.getChildFile ("long.wav"), 8820);
        f.folder.getChildFile ("notes.txt").replaceWithText ("not audio");

        juce::StringArray files;

        for (const auto* name : c.files)
            files.add (f.folder.getChildFile (name).getFullPathName());

        f.editor->filesDropped (files, c.x, c.y);
        processSilence (f.processor, 1, kBlock);

        for (int track = 0; track < 8; ++track)
            EXPECT_EQ (f.processor.tracks[(size_t) track].getLoopLength(), track == c.track ? c.length : 0) << c.name << ", track " << track;
    }
}

// With a display, the menus really open: a right-click on a circle opens the track menu even
// while the divider keeps drags away, one on a bound control opens its menu, and one in the
// monitor or on a control without a parameter opens none.
TEST (EditorMouse, RightClicksOpenTheMenusOfCirclesAndBoundControlsOnly)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs an X display; scripts/test.sh starts one";

    MouseFixture f;
    set (f.processor, "DIVIDER_2", f.parameter ("DIVIDER_2").convertTo0to1 (3.0f));
    const auto before = trackValues (f, 1);

    f.press (onCircle (1, 0.4f), right);
    EXPECT_TRUE (closeMenus()) << "the track menu";
    EXPECT_EQ (trackValues (f, 1), before);

    auto& pitch = *f.find ("PITCH_3");
    f.editor->mouseDown (eventAt (pitch, { 5.0f, 5.0f }, right));
    EXPECT_TRUE (closeMenus()) << "the menu of PITCH_3";

    auto& tubeDrive = *f.find ("TUBE_DRIVE");
    f.editor->mouseDown (eventAt (tubeDrive, { 5.0f, 5.0f }, right));
    EXPECT_FALSE (closeMenus()) << "TUBE_DRIVE names no parameter";

    f.press ({ 100.0f, 100.0f }, right);
    EXPECT_FALSE (closeMenus()) << "the monitor";
    EXPECT_EQ (f.takeGrabBars(), 4.0f);

    f.press (onCircle (1, 0.4f), left);
    EXPECT_FALSE (closeMenus()) << "a left click on a circle";
}
