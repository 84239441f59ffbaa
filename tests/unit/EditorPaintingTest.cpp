#include "editor/ThemePalette.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/ColourContrast.h"
#include "tests/unit/DrawingRecorder.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"
#include "tests/unit/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <cmath>

// The window's own painting and its timer, on a session recorded by playing audio through the
// processor: circles per track state, the playhead, the loop window, the modulation rings.

namespace
{
constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
constexpr float kTwoPi = juce::MathConstants<float>::twoPi;

// Plays a sine into the processor's input for a number of blocks.
void processTone (TovalinderAudioProcessor& processor, int numBlocks, float level = 0.3f)
{
    static double phase = 0.0;
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();

        for (int k = 0; k < kBlock; ++k, phase += 0.031)
            for (int channel = 0; channel < 2; ++channel)
                buffer.setSample (channel, k, level * (float) std::sin (phase));

        processor.processBlock (buffer, midi);
    }
}

// The track's TRIG_ moved between 0 and 1, as the record button or the host does: one press.
void press (TovalinderAudioProcessor& processor, int trackIndex)
{
    auto& trigger = *processor.apvts.getParameter ("TRIG_" + juce::String (trackIndex + 1));
    trigger.setValueNotifyingHost (trigger.getValue() > 0.5f ? 0.0f : 1.0f);
}

void setPlain (EditorFixture& f, const juce::String& id, float value)
{
    auto& parameter = f.parameter (id);
    parameter.setValueNotifyingHost (parameter.convertTo0to1 (value));
}

// What the window shows once its timer has taken the processor's state, as it does before each
// frame.
juce::Image paintWindow (EditorFixture& f)
{
    f.editor->timerCallback();
    juce::Image image (juce::Image::RGB, f.editor->getWidth(), f.editor->getHeight(), true);
    juce::Graphics g (image);
    f.editor->paint (g);
    return image;
}

struct Circle
{
    juce::Point<float> centre;
    float r;

    juce::Point<int> pixelAt (float radius, float turns) const
    {
        const auto point = centre.getPointOnCircumference (radius, kTwoPi * turns);
        return { (int) std::floor (point.x), (int) std::floor (point.y) };
    }
};

// The circle of a track where the window places it: in the column's cell of the circle row, 8 px
// in from each side, its centre on whole pixels.
Circle circleOf (const EditorFixture& f, int trackIndex)
{
    const auto column = f.editor->getColumnBounds (trackIndex);
    const auto row = f.editor->getCircleRowArea();
    const juce::Rectangle<int> cell (column.getX() + 8, row.getY() + 8, column.getWidth() - 16, row.getHeight() - 16);
    return { { (float) (cell.getX() + cell.getWidth() / 2), (float) (cell.getY() + cell.getHeight() / 2) },
             (float) std::min (cell.getWidth(), cell.getHeight()) * 0.5f };
}

bool near (juce::Colour actual, juce::Colour expected, int tolerance = 3)
{
    return std::abs (actual.getRed() - expected.getRed()) <= tolerance
        && std::abs (actual.getGreen() - expected.getGreen()) <= tolerance
        && std::abs (actual.getBlue() - expected.getBlue()) <= tolerance;
}

std::string text (juce::Colour colour) { return colour.toDisplayString (false).toStdString(); }

// A pixel of the inner disc clear of its text, its cross and its rim.
juce::Colour discPixel (const juce::Image& image, const Circle& circle)
{
    const auto offset = 0.18f * circle.r;
    return image.getPixelAt ((int) (circle.centre.x - offset), (int) (circle.centre.y - offset));
}

// Five columns: track 1 plays, track 2 overdubs, track 3 records, track 4 is empty and track 5 is
// armed behind a record threshold its input never passes.
void recordSession (EditorFixture& f)
{
    auto& processor = f.processor;
    processor.prepareToPlay (kRate, kBlock);
    processTone (processor, 2);

    press (processor, 0);
    press (processor, 1);
    processTone (processor, 40);
    press (processor, 0);
    processTone (processor, 20);
    press (processor, 1);
    processTone (processor, 20);
    press (processor, 1);
    press (processor, 2);
    processTone (processor, 10);

    setPlain (f, "REC_THRESH", 0.45f);
    press (processor, 4);
    processTone (processor, 3);
}
} // namespace

TEST (EditorPainting, EachTrackStateColoursItsDisc)
{
    EditorFixture f (5);
    recordSession (f);

    const struct
    {
        int track, state;
        juce::Colour disc;
    } cases[] = {
        { 0, LoopTrack::playing, Theme::highlightColour.darker (0.2f) },
        { 1, LoopTrack::overdubbing, Theme::lfo1Colour },
        { 2, LoopTrack::recording, Theme::recordColour },
        { 3, LoopTrack::empty, juce::Colour (192, 192, 192).darker (0.3f) },
        { 4, LoopTrack::armed, Theme::recordColour.darker (0.5f) },
    };

    const auto image = paintWindow (f);

    for (const auto& c : cases)
    {
        ASSERT_EQ (f.processor.tracks[(size_t) c.track].getState(), c.state) << "track " << c.track + 1;
        const auto pixel = discPixel (image, circleOf (f, c.track));
        EXPECT_TRUE (near (pixel, c.disc)) << "track " << c.track + 1 << ": " << text (pixel) << " against " << text (c.disc);
    }
}

// The word on a track's disc stands out from the disc in every theme, "REC" on the white record
// colour of "Solid" too.
TEST (EditorPainting, TheDiscsWordContrastsWithTheDisc)
{
    const struct
    {
        const char* word;
        juce::Colour (*disc)();
    } cases[] = {
        { "DUB", [] { return Theme::lfo1Colour; } },
        { "REC", [] { return Theme::recordColour; } },
        { "ARM", [] { return Theme::recordColour.darker (0.5f); } },
    };

    for (const auto& theme : kThemeRenderNames)
    {
        EditorFixture f (5, 1.0f, theme.theme);
        recordSession (f);

        juce::Image image (juce::Image::RGB, f.editor->getWidth(), f.editor->getHeight(), true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        f.editor->timerCallback();

        for (int track = 0; track < f.editor->visibleTrackCount(); ++track)
            f.editor->paintTrackCircle (g, track);

        for (const auto& c : cases)
        {
            const auto* run = recorder.findText (c.word);
            ASSERT_NE (run, nullptr) << theme.name << ", " << c.word;
            EXPECT_GE (contrastRatio (run->colour, c.disc()), kLegibleContrast) << theme.name << ", " << c.word;
        }
    }
}

// An empty track shows its grey ring with no waveform; a recorded one draws its waveform there.
TEST (EditorPainting, TheRingShowsARecordedWaveformAndStaysGreyWhenEmpty)
{
    EditorFixture f (5);
    recordSession (f);
    const auto image = paintWindow (f);
    const auto countWaveformPixels = [&image] (const Circle& circle)
    {
        int found = 0;

        for (int j = 0; j < 400; ++j)
            for (const auto radius : { 0.6f, 0.7f, 0.8f })
            {
                const auto at = circle.pixelAt (radius * circle.r, (float) j / 400.0f);
                found += near (image.getPixelAt (at.x, at.y), Theme::waveformColour, 40) ? 1 : 0;
            }

        return found;
    };

    EXPECT_GT (countWaveformPixels (circleOf (f, 0)), 50);
    EXPECT_EQ (countWaveformPixels (circleOf (f, 3)), 0);

    const auto emptyRing = circleOf (f, 3).pixelAt (0.7f * circleOf (f, 3).r, 0.3f);
    EXPECT_TRUE (near (image.getPixelAt (emptyRing.x, emptyRing.y), juce::Colour (40, 40, 45)));
}

// The playhead's dot sits at 0.9 r at the angle of the published fraction, clockwise from 12.
TEST (EditorPainting, ThePlayheadPointsAtThePlayedFraction)
{
    EditorFixture f (5);
    recordSession (f);

    for (int attempt = 0; attempt < 3; ++attempt)
    {
        processTone (f.processor, 7);
        const auto fraction = f.processor.tracks[0].playheadFraction.load();
        const auto image = paintWindow (f);
        const auto circle = circleOf (f, 0);

        const auto dot = circle.pixelAt (0.9f * circle.r, fraction);
        EXPECT_TRUE (near (image.getPixelAt (dot.x, dot.y), Theme::playheadColour, 8))
            << "fraction " << fraction << ": " << text (image.getPixelAt (dot.x, dot.y));

        const auto elsewhere = circle.pixelAt (0.9f * circle.r, fraction + 0.25f);
        EXPECT_FALSE (near (image.getPixelAt (elsewhere.x, elsewhere.y), Theme::playheadColour, 8)) << "fraction " << fraction;
    }
}

// Outside the window the ring is darkened by black at 0.6; inside, and everywhere when the window
// is the whole loop, it is left as drawn.
TEST (EditorPainting, TheLoopWindowDarkensTheRingOutsideIt)
{
    EditorFixture f (5);
    recordSession (f);

    constexpr float probeTurns[] = { 0.0f, 0.1f, 0.9f, 0.45f, 0.5f, 0.55f };
    std::vector<float> playheads;

    const auto ringPixels = [&f, &probeTurns, &playheads]
    {
        processTone (f.processor, 1);
        playheads.push_back (f.processor.tracks[0].playheadFraction.load());
        const auto image = paintWindow (f);
        const auto circle = circleOf (f, 0);
        std::vector<juce::Colour> pixels;

        for (const auto turns : probeTurns)
            for (const auto radius : { 0.6f, 0.85f })
            {
                const auto at = circle.pixelAt (radius * circle.r, turns);
                pixels.push_back (image.getPixelAt (at.x, at.y));
            }

        return pixels;
    };

    // With the offset marker at 0.3 of the window: at 0.4 of the loop once windowed.
    setPlain (f, "PLAY_OFFSET_1", 0.3f);
    const auto whole = ringPixels();

    setPlain (f, "LOOP_START_1", 0.25f);
    setPlain (f, "LOOP_LENGTH_1", 0.5f);
    const auto windowed = ringPixels();

    const auto underPlayhead = [&playheads] (float turns)
    {
        for (const auto playhead : playheads)
            if (std::abs (std::remainder (turns - playhead, 1.0f)) < 0.03f)
                return true;

        return false;
    };

    for (size_t i = 0; i < whole.size(); ++i)
    {
        if (underPlayhead (probeTurns[i / 2]))
            continue;

        const auto outside = i < 6;
        const auto expected = outside ? whole[i].interpolatedWith (juce::Colours::black, 0.6f) : whole[i];
        EXPECT_TRUE (near (windowed[i], expected, 4))
            << "probe " << i << (outside ? " outside" : " inside") << ": " << text (windowed[i]) << " against " << text (expected);
    }
}

// The offset marker lies at the window's start plus the offset, mirrored inside the window when
// the track plays reversed.
TEST (EditorPainting, TheOffsetMarkerIsMirroredForAReversedTrack)
{
    // Yellow over the grey ring; the orange window edges stay below the green threshold.
    const auto yellowish = [] (juce::Colour c) { return c.getRed() > 120 && c.getGreen() > 150 && c.getBlue() < 90; };

    for (const auto reversed : { false, true })
    {
        EditorFixture f (5);
        recordSession (f);
        setPlain (f, "LOOP_START_1", 0.2f);
        setPlain (f, "LOOP_LENGTH_1", 0.5f);
        setPlain (f, "PLAY_OFFSET_1", 0.3f);
        f.parameter ("REV_1").setValueNotifyingHost (reversed ? 1.0f : 0.0f);
        processTone (f.processor, 2);
        ASSERT_EQ (f.processor.tracks[0].reversed, reversed);

        const auto window = f.processor.tracks[0].getLoopWindow();
        const auto length = (float) f.processor.tracks[0].getLoopLength();
        const auto start = (float) window.start / length;
        const auto span = (float) window.length / length;
        const auto offset = std::fmod ((float) window.offset / length, span);
        ASSERT_GT (offset, 0.05f);
        ASSERT_LT (offset, span - 0.05f);
        ASSERT_GT (std::abs (span - 2.0f * offset), 0.05f); // the marker and its mirror lie apart
        const auto marker = start + (reversed ? span - offset : offset);
        const auto mirror = start + (reversed ? offset : span - offset);

        const auto image = paintWindow (f);
        const auto circle = circleOf (f, 0);
        const auto hits = [&] (float turns)
        {
            int found = 0;

            for (float radius = 0.5f; radius < 0.9f; radius += 0.01f)
            {
                const auto at = circle.pixelAt (radius * circle.r, turns);
                found += yellowish (image.getPixelAt (at.x, at.y)) ? 1 : 0;
            }

            return found;
        };

        EXPECT_GT (hits (marker), 5) << (reversed ? "reversed" : "forwards");
        EXPECT_EQ (hits (mirror), 0) << (reversed ? "reversed" : "forwards");
    }
}

TEST (EditorPainting, ModulatedSlidersGetARingInTheirLfosColourUnlessHiddenOrCovered)
{
    const struct
    {
        const char* parameterID;
        bool sliceEditorOpen;
        bool ring;
    } cases[] = {
        { "FILT_1", false, true },
        { "FILT_6", false, false }, // its column is hidden
        { "FILT_1", true, false },
    };

    for (const auto& c : cases)
    {
        // Eight columns laid out, then four: the hidden knobs keep their places.
        EditorFixture f (8);
        f.processor.activeTrackCount = 4;
        f.editor->timerCallback();
        f.processor.setModulationLink (c.parameterID, 2, 0.4f);

        for (auto* child : f.editor->getChildren())
            if (dynamic_cast<SliceEditorOverlay*> (child) != nullptr)
                child->setVisible (c.sliceEditorOpen);

        juce::Image image (juce::Image::ARGB, f.editor->getWidth(), f.editor->getHeight(), true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        f.editor->paintOverChildren (g);

        EXPECT_EQ (recorder.filledPathIn (Theme::lfoColour (2).withAlpha (0.3f)), c.ring) << c.parameterID << ", slice editor " << c.sliceEditorOpen;
    }
}

// The timer follows track 1 through recording, closing and playing: the record button mirrors
// TRIG_1 without running its click handler, and the next paint shows the track's new state.
TEST (EditorTimer, FollowsATrackThatRecordsClosesAndPlays)
{
    EditorFixture f (4);
    f.processor.prepareToPlay (kRate, kBlock);
    auto* button = dynamic_cast<juce::Button*> (f.find ("GHOST_1"));
    ASSERT_NE (button, nullptr);

    const struct
    {
        int state;
        bool buttonOn;
        juce::Colour disc;
    } steps[] = {
        { LoopTrack::recording, true, Theme::recordColour },
        { LoopTrack::playing, false, Theme::highlightColour.darker (0.2f) },
        { LoopTrack::overdubbing, true, Theme::lfo1Colour },
        { LoopTrack::playing, false, Theme::highlightColour.darker (0.2f) },
    };

    for (const auto& step : steps)
    {
        press (f.processor, 0);
        const auto trigger = f.parameter ("TRIG_1").getValue();
        processTone (f.processor, 30);
        f.editor->timerCallback();

        EXPECT_EQ (f.processor.tracks[0].getState(), step.state);
        EXPECT_EQ (button->getToggleState(), step.buttonOn) << "state " << step.state;
        EXPECT_EQ (f.parameter ("TRIG_1").getValue(), trigger) << "state " << step.state;
        const auto pixel = discPixel (paintWindow (f), circleOf (f, 0));
        EXPECT_TRUE (near (pixel, step.disc)) << "state " << step.state << ": " << text (pixel);
    }
}

TEST (EditorTimer, ThePlayModeButtonShowsTheModesLetters)
{
    EditorFixture f (4);
    auto* button = dynamic_cast<juce::Button*> (f.find ("PLAY_MODE_2"));
    ASSERT_NE (button, nullptr);

    const struct
    {
        int mode;
        const char* text;
    } cases[] = { { 1, "P" }, { 2, "AD" }, { 3, "AF" }, { 0, "N" } };

    for (const auto& c : cases)
    {
        setPlain (f, "PLAY_MODE_2", (float) c.mode);
        f.editor->timerCallback();
        EXPECT_EQ (button->getButtonText(), c.text) << "mode " << c.mode;
    }
}

TEST (EditorTimer, TheSyncModeBoxIsEnabledExactlyWhileSyncIsOn)
{
    EditorFixture f (4);
    auto* box = f.find ("SYNC_MODE");
    ASSERT_NE (box, nullptr);
    setPlain (f, "SYNC_MODE", 3.0f);
    const auto mode = f.parameter ("SYNC_MODE").getValue();

    for (const auto on : { true, false, true })
    {
        f.parameter ("SYNC").setValueNotifyingHost (on ? 1.0f : 0.0f);
        f.editor->timerCallback();
        EXPECT_EQ (box->isEnabled(), on);
        EXPECT_EQ (f.parameter ("SYNC_MODE").getValue(), mode);
    }
}

// A playing session in each theme, left in the build folder as session-<theme>.png.
TEST (EditorRender, APlayingSessionRendersInEachTheme)
{
    for (const auto& theme : kThemeRenderNames)
    {
        EditorFixture f (5, 1.0f, theme.theme);
        recordSession (f);
        setPlain (f, "LOOP_START_2", 0.1f);
        setPlain (f, "LOOP_LENGTH_2", 0.6f);
        f.processor.setModulationLink ("FILT_1", 0, 0.5f);
        processTone (f.processor, 5, 0.4f); // louder, still below the armed track's threshold
        f.editor->timerCallback();

        const auto image = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        const auto file = writeRender (image, "session-" + juce::String (theme.name) + ".png");
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << theme.name;
    }
}

// A window knob whose change waits for the sync grid repaints at every tick until the change
// takes effect, then once more; a modulated knob repaints at every tick unless its column is
// hidden; any other knob is left alone.
TEST (EditorTimer, RepaintsKnobsWithPendingOrModulatedValuesOnly)
{
    EditorFixture f (8);
    f.processor.activeTrackCount = 4;
    f.editor->timerCallback();
    f.editor->setVisible (true); // an invisible window asks for no repaints at all
    auto* recorder = new RepaintRecorder();
    f.editor->setCachedComponentImage (recorder);

    const auto tickRepaints = [&] (const char* id)
    {
        recorder->areas.clear();
        recorder->everything = false;
        f.editor->timerCallback();
        return recorder->asked (f.find (id)->getBounds());
    };

    auto& track = f.processor.tracks[0];
    EXPECT_FALSE (tickRepaints ("LOOP_START_1"));
    track.pendingWindow.startFraction = 0.5f;
    track.publishShownSettings();
    EXPECT_TRUE (tickRepaints ("LOOP_START_1"));
    EXPECT_TRUE (tickRepaints ("LOOP_START_1"));
    track.window.startFraction = 0.5f;
    track.publishShownSettings();
    EXPECT_TRUE (tickRepaints ("LOOP_START_1"));
    EXPECT_FALSE (tickRepaints ("LOOP_START_1"));

    track.pendingSpeed = 2.0;
    track.publishShownSettings();
    EXPECT_TRUE (tickRepaints ("PITCH_1"));
    EXPECT_FALSE (tickRepaints ("PITCH_2"));

    EXPECT_FALSE (tickRepaints ("FILT_2"));
    f.processor.setModulationLink ("FILT_2", 3, -0.3f);
    f.processor.setModulationLink ("FILT_6", 3, -0.3f);
    EXPECT_TRUE (tickRepaints ("FILT_2"));
    EXPECT_TRUE (tickRepaints ("FILT_2"));
    EXPECT_FALSE (tickRepaints ("FILT_6"));
    EXPECT_FALSE (recorder->everything);

    f.editor->setCachedComponentImage (nullptr);
}
