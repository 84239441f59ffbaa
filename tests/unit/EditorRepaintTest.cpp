#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/RepaintRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// The timer repaints a part of the window only when what it draws changed since it was last asked
// to draw, and what it leaves alone still shows what a full repaint would.

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 400;

struct NamedArea
{
    std::string name;
    juce::Rectangle<int> area;
};

// Every part of the window that the audio thread changes, in the window's coordinates.
std::vector<NamedArea> liveAreas (const EditorFixture& f)
{
    std::vector<NamedArea> areas { { "monitor", f.editor->getMonitorArea() } };
    const auto row = f.editor->getCircleRowArea();

    for (int track = 0; track < f.editor->visibleTrackCount(); ++track)
    {
        const auto column = f.editor->getColumnBounds (track);
        areas.push_back ({ "circle " + std::to_string (track + 1), row.withX (column.getX()).withWidth (column.getWidth()) });
        areas.push_back ({ "VOL_" + std::to_string (track + 1), f.editor->trackStrip (track).volumeSlider.getBounds() });
    }

    for (auto* child : f.editor->getChildren())
    {
        if (auto* button = dynamic_cast<SnapshotButton*> (child))
            areas.push_back ({ button->getName().toStdString(), button->getBounds() });
        else if (dynamic_cast<SnapshotXYPad*> (child) != nullptr)
            areas.push_back ({ "XY pad", child->getBounds() });
        else if (dynamic_cast<TubeVisualizer*> (child) != nullptr)
            areas.push_back ({ "tube", child->getBounds() });
        else if (dynamic_cast<SidechainMeter*> (child) != nullptr)
            areas.push_back ({ "sidechain meter", child->getBounds() });
    }

    return areas;
}

// More than the one level by which the framework's smoothing of an edge may differ where a clip
// cuts through the pixel it covers.
bool differs (juce::Colour a, juce::Colour b)
{
    return std::abs (a.getRed() - b.getRed()) > 1 || std::abs (a.getGreen() - b.getGreen()) > 1
        || std::abs (a.getBlue() - b.getBlue()) > 1;
}

// The pixels in which two pictures of one size differ: how many, and the first of them.
std::pair<int, juce::Point<int>> differences (const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData pixelsA (a, juce::Image::BitmapData::readOnly), pixelsB (b, juce::Image::BitmapData::readOnly);
    int count = 0;
    juce::Point<int> first;

    for (int y = 0; y < pixelsA.height; ++y)
        for (int x = 0; x < pixelsA.width; ++x)
            if (differs (pixelsA.getPixelColour (x, y), pixelsB.getPixelColour (x, y)) && count++ == 0)
                first = { x, y };

    return { count, first };
}

// The pixels in which two pictures of the display differ inside the row of circles at a GUI scale:
// how many, and the first of them on the display.
std::pair<int, juce::Point<int>> differencesInTheCircleRow (const EditorFixture& f, float scale, const juce::Image& a, const juce::Image& b)
{
    const auto row = f.editor->getCircleRowArea().toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer();
    const auto [count, first] = differences (a.getClippedImage (row), b.getClippedImage (row));
    return { count, first + row.getPosition() };
}

SidechainMeter& sidechainMeterOf (const EditorFixture& f)
{
    for (auto* child : f.editor->getChildren())
        if (auto* meter = dynamic_cast<SidechainMeter*> (child))
            return *meter;

    throw std::logic_error ("the window has no sidechain meter");
}

// The window on screen as far as repaints go: each tick runs a sixtieth of a second of audio and
// the timer, notes the areas asked for and paints them into the kept picture of the display's
// pixels, as the window's peer at the GUI scale would.
struct WatchedWindow
{
    explicit WatchedWindow (int trackCount = 4, float guiScale = 1.0f)
        : f (trackCount, guiScale), scale (guiScale), kept (blankDisplay())
    {
        f.processor.prepareToPlay (kRate, kBlock);
        f.editor->setVisible (true); // an invisible window asks for no repaints at all
        recorder = new RepaintRecorder();
        f.editor->setCachedComponentImage (recorder);
        paintInto (kept, f.editor->getLocalBounds());
    }

    ~WatchedWindow() { f.editor->setCachedComponentImage (nullptr); }

    // Two blocks of 400 samples at 48 kHz: one frame at 60 frames a second.
    void tick (float inputLevel = 0.0f)
    {
        play (inputLevel);
        runTimerAndPaint();
    }

    // The timer's look, and the paint of what it asked for.
    void runTimerAndPaint()
    {
        recorder->clear();
        f.editor->timerCallback();
        sidechainMeterOf (f).followLevel(); // the meter's own timer

        juce::RectangleList<int> areas;

        for (const auto& area : recorder->areas)
            areas.add (area);

        if (recorder->everything)
            areas = f.editor->getLocalBounds();

        if (! areas.isEmpty())
            paintInto (kept, areas);
    }

    void play (float inputLevel)
    {
        juce::AudioBuffer<float> buffer (std::max (f.processor.getTotalNumInputChannels(), f.processor.getTotalNumOutputChannels()), kBlock);
        juce::MidiBuffer midi;

        for (int block = 0; block < 2; ++block)
        {
            buffer.clear();

            for (int k = 0; k < kBlock; ++k, phase += 0.031)
                for (int channel = 0; channel < 2; ++channel)
                    buffer.setSample (channel, k, inputLevel * (float) std::sin (phase));

            f.processor.processBlock (buffer, midi);
        }
    }

    juce::Image blankDisplay() const
    {
        const auto onDisplay = f.editor->getLocalBounds().toFloat().transformedBy (juce::AffineTransform::scale (scale));
        return { juce::Image::RGB, onDisplay.getSmallestIntegerContainer().getWidth(), onDisplay.getSmallestIntegerContainer().getHeight(), true };
    }

    // The areas, grown to whole display pixels, clip the display's picture, and the window draws
    // through the scale.
    void paintInto (juce::Image& image, const juce::RectangleList<int>& areas)
    {
        juce::RectangleList<int> onDisplay;

        for (const auto& area : areas)
            onDisplay.add (area.toFloat().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer());

        juce::Graphics g (image);
        g.reduceClipRegion (onDisplay);
        g.addTransform (juce::AffineTransform::scale (scale));
        f.editor->paintEntireComponent (g, false);
    }

    // How many of the area's pixels the areas asked for cover, each counted once.
    int askedPixels (juce::Rectangle<int> area) const
    {
        juce::RectangleList<int> covered;

        for (const auto& asked : recorder->everything ? std::vector<juce::Rectangle<int>> { area } : recorder->areas)
            covered.add (asked.getIntersection (area));

        int pixels = 0;

        for (const auto& part : covered)
            pixels += part.getWidth() * part.getHeight();

        return pixels;
    }

    bool asked (juce::Rectangle<int> area) const
    {
        return recorder->everything
            || std::any_of (recorder->areas.begin(), recorder->areas.end(), [area] (auto asked) { return asked.intersects (area); });
    }

    EditorFixture f;
    float scale;
    juce::Image kept;
    RepaintRecorder* recorder = nullptr;
    double phase = 0.0;
};
} // namespace

// A window left open on empty tracks with silence coming in asks for no repaint of any live part,
// at 100 % and at 150 %.
TEST (EditorRepaint, NothingMovingRepaintsNothing)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        WatchedWindow w (4, scale);
        w.tick();
        w.tick();

        for (int frame = 0; frame < 30; ++frame)
        {
            w.tick();

            for (const auto& [name, area] : liveAreas (w.f))
                EXPECT_FALSE (w.asked (area)) << name << ", frame " << frame << ", scale " << scale;
        }
    }
}

// One loop playing: its circle repaints where its play head was and is, and its level meter and
// the tube may follow its sound; the rest of its circle, the circles and meters of the other
// tracks, the monitor of the silent input and the snapshot widgets do not repaint.
TEST (EditorRepaint, APlayingLoopRepaintsOnlyWhatDrawsIt)
{
    WatchedWindow w (4);
    w.f.processor.tracks[1].installBuffer (toneLoop (24000, 0.02f));
    w.tick();
    w.tick();
    int circleRepaints = 0;

    for (int frame = 0; frame < 30; ++frame)
    {
        w.tick();

        for (const auto& [name, area] : liveAreas (w.f))
        {
            if (name == "circle 2")
            {
                circleRepaints += w.asked (area) ? 1 : 0;
                EXPECT_LT (w.askedPixels (area), area.getWidth() * area.getHeight() / 4) << "frame " << frame;
            }
            else if (name != "VOL_2" && name != "tube")
            {
                EXPECT_FALSE (w.asked (area)) << name << ", frame " << frame;
            }
        }
    }

    EXPECT_EQ (circleRepaints, 30);
}

// Each change that shows repaints the part that shows it at the next tick, and once it is drawn
// the part is left alone again.
TEST (EditorRepaint, AChangeRepaintsThePartThatShowsItOnce)
{
    const struct
    {
        const char* change;
        const char* part;
        std::function<void (EditorFixture&)> make;
        bool playsOn = false; // its play head moves on, and repaints where it was and is
    } cases[] = {
        { "another track selected", "circle 3", [] (EditorFixture& f) { f.processor.selectedTrack = 2; } },
        { "a track armed", "circle 4", [] (EditorFixture& f) { set (f.processor, "TRIG_4", 1.0f); } },
        { "a loop installed", "circle 1", [] (EditorFixture& f) { f.processor.tracks[0].installBuffer (toneLoop (480000, 0.02f)); }, true },
        { "a snapshot stored", "Snap3", [] (EditorFixture& f) { f.processor.storeSnapshot (3); } },
        { "a morph slot chosen", "Snap5", [] (EditorFixture& f) { f.processor.morphSlotB = 5; } },
        { "the morph point moved", "XY pad", [] (EditorFixture& f) { set (f.processor, "MORPH_X", 0.8f); } },
        { "the threshold moved", "sidechain meter", [] (EditorFixture& f) { set (f.processor, "SC_THRESH", 0.2f); } },
    };

    for (const auto& c : cases)
    {
        WatchedWindow w (4);
        w.tick();
        w.tick();

        const auto areaOf = [&w] (const std::string& part)
        {
            for (const auto& [name, area] : liveAreas (w.f))
                if (name == part)
                    return area;

            return juce::Rectangle<int>();
        };

        const auto area = areaOf (c.part);
        c.make (w.f);
        w.tick();
        EXPECT_EQ (w.askedPixels (area), area.getWidth() * area.getHeight()) << c.change;
        w.tick();

        if (c.playsOn)
            EXPECT_LT (w.askedPixels (area), area.getWidth() * area.getHeight() / 4) << c.change << ": once more";
        else
            EXPECT_FALSE (w.asked (area)) << c.change << ": once more";
    }
}

// Painting only what the timer asks for, frame after frame of a busy session (loops playing and
// overdubbing at levels low and high, a tone at the input, modulated knobs), gives the same display
// pixels as painting the whole window, at 100 % and at 150 %.
TEST (EditorRepaint, PaintingWhatWasAskedForShowsWhatAFullRepaintShows)
{
    for (const auto scale : { 1.0f, 1.5f })
    {
        WatchedWindow w (4, scale);
        auto& f = w.f;

        // The last loop is long enough that its play head's tip moves by less than a display pixel
        // a frame.
        const int lengths[] = { 20000, 29000, 38000, 1440000 };

        for (int track = 0; track < 4; ++track)
            f.processor.tracks[(size_t) track].installBuffer (toneLoop (lengths[track], 0.01f + 0.004f * (float) track));

        for (const auto& [id, volume] : { std::pair { "VOL_1", 1.0f }, { "VOL_2", 0.6f }, { "VOL_3", 0.35f }, { "VOL_4", 0.15f } })
            set (f.processor, id, volume);

        f.processor.setModulationLink ("FILT_1", 0, 0.5f);
        f.processor.setModulationLink ("PAN_2", 1, 0.4f);
        set (f.processor, "TRIG_3", 1.0f);
        f.processor.selectedTrack = 1;

        for (int frame = 0; frame < 20; ++frame)
        {
            w.tick (frame < 10 ? 0.3f : 0.0f);
            auto full = w.blankDisplay();
            w.paintInto (full, f.editor->getLocalBounds());

            const auto [differing, first] = differences (w.kept, full);
            EXPECT_EQ (differing, 0) << "scale " << scale << ", frame " << frame << ", the first at " << first.toString();
        }
    }
}

// The window keeps the circle row under its play heads as a picture and draws a circle into it
// again only when the circle's look or ring changes: frame after frame of changes (a selection, a
// loop window, a track armed and recording, an overdub, a reversed track, a cleared loop), the row of a window
// kept open shows what the row of a window opened on the same session shows.
TEST (EditorRepaint, AWindowKeptOpenShowsWhatANewlyOpenedOneShows)
{
    const std::pair<int, std::function<void (EditorFixture&)>> changes[] = {
        { 2, [] (EditorFixture& f) { f.processor.selectedTrack = 2; } },
        { 5, [] (EditorFixture& f) { set (f.processor, "LOOP_START_1", 0.25f); set (f.processor, "LOOP_LENGTH_1", 0.5f); } },
        { 8, [] (EditorFixture& f) { set (f.processor, "TRIG_4", 1.0f); } },
        { 9, [] (EditorFixture& f) { set (f.processor, "TRIG_1", 1.0f); } }, // an overdub: the ring changes every frame
        { 11, [] (EditorFixture& f) { set (f.processor, "REV_2", 1.0f); } },
        { 14, [] (EditorFixture& f) { set (f.processor, "CLEAR_3", 1.0f); } },
    };

    for (const auto scale : { 1.0f, 1.5f })
    {
        WatchedWindow w (4, scale);
        auto& f = w.f;

        for (int track = 0; track < 3; ++track)
            f.processor.tracks[(size_t) track].installBuffer (toneLoop (30000 + 7000 * track, 0.02f));

        for (int frame = 0; frame < 18; ++frame)
        {
            for (const auto& [at, make] : changes)
                if (at == frame)
                    make (f);

            w.tick (frame >= 8 ? 0.3f : 0.0f);

            TovalinderAudioProcessorEditor opened (f.processor);
            opened.timerCallback();
            auto shown = w.blankDisplay();
            juce::Graphics g (shown);
            g.addTransform (juce::AffineTransform::scale (scale));
            opened.paintEntireComponent (g, false);

            // Controls bound to the changed settings follow them through the message loop, which
            // the test does not run: the row of circles alone is compared.
            const auto [differing, first] = differencesInTheCircleRow (f, scale, w.kept, shown);
            EXPECT_EQ (differing, 0) << "scale " << scale << ", frame " << frame << ", the first at " << first.toString();
        }
    }
}

// The audio thread changes a ring (its slicing) between the timer's look and a paint that the
// timer did not ask for there (the monitor's): that paint leaves the ring as the timer took it, and
// the next tick repaints the circle with the new one. Drawn at that paint, the new ring would
// reach the screen only where something else happened to be repainted.
TEST (EditorRepaint, ARingChangedBetweenTheTimerAndAPaintIsRepaintedAtTheNextTick)
{
    WatchedWindow w (4);
    auto& f = w.f;
    f.processor.tracks[0].installBuffer (toneLoop (30000, 0.02f));
    w.tick();
    w.tick();

    for (int frame = 0; frame < 6; ++frame)
    {
        const auto before = f.editor->getWaveformCache().createCopy();
        set (f.processor, "SLICE_DIV_1", (float) (frame % 3 + 1) / 7.0f);
        w.play (0.0f);
        w.paintInto (w.kept, f.editor->getMonitorArea());
        w.runTimerAndPaint();

        // The slicing's knob follows the setting through the message loop, which the test does
        // not run: the row of circles alone is compared.
        auto full = w.blankDisplay();
        w.paintInto (full, f.editor->getLocalBounds());
        const auto [differing, first] = differencesInTheCircleRow (f, 1.0f, w.kept, full);
        EXPECT_EQ (differing, 0) << "frame " << frame << ", the first at " << first.toString();
        EXPECT_GT (differences (before, f.editor->getWaveformCache()).first, 0) << "frame " << frame << ": the slicing shows";
    }
}

// A quiet input's bars reach a band of rows around the monitor's middle: as they move on, only
// that band is repainted, and what it shows is what a full repaint shows.
TEST (EditorRepaint, TheMonitorRepaintsOnlyTheRowsItsBarsReach)
{
    WatchedWindow w (4);
    const auto monitor = w.f.editor->getMonitorArea();
    w.tick (0.1f);
    w.tick (0.1f);

    for (int frame = 0; frame < 10; ++frame)
    {
        w.tick (0.1f);
        EXPECT_TRUE (w.asked (monitor)) << "frame " << frame;
        EXPECT_LT (w.askedPixels (monitor), monitor.getWidth() * monitor.getHeight() / 2) << "frame " << frame;

        auto full = w.blankDisplay();
        w.paintInto (full, w.f.editor->getLocalBounds());
        const auto [differing, first] = differences (w.kept, full);
        EXPECT_EQ (differing, 0) << "frame " << frame << ", the first at " << first.toString();
    }
}
