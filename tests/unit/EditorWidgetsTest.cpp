#include "editor/DragExportButton.h"
#include "editor/SidechainMeter.h"
#include "editor/SnapshotButton.h"
#include "editor/SnapshotXYPad.h"
#include "editor/ThemePalette.h"
#include "editor/TubeVisualizer.h"
#include "tests/support/MessagePump.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);
const juce::ModifierKeys ctrlLeftButton (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// An event as JUCE hands it to a component's own mouse callbacks: relative to the component.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position, juce::ModifierKeys mods)
{
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    const auto at = position.toFloat();
    return { source, at, mods, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             0.0f, 0.0f, 0.0f, &component, &component, now, at, now, 1, false };
}

void click (juce::Component& component, juce::ModifierKeys mods)
{
    const auto centre = component.getLocalBounds().getCentre();
    component.mouseDown (mouseAt (component, centre, mods));
    component.mouseUp (mouseAt (component, centre, mods));
}

// What the host hears of one parameter: its gestures and the values it is sent, in order.
struct HostLog : juce::AudioProcessorListener
{
    HostLog (juce::AudioProcessor& p, const juce::String& id) : processor (p)
    {
        for (auto* parameter : p.getParameters())
            if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter); ranged != nullptr && ranged->paramID == id)
                index = ranged->getParameterIndex();

        processor.addListener (this);
    }

    ~HostLog() override { processor.removeListener (this); }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int i, float value) override
    {
        if (i == index)
            events.push_back (value > 0.5f ? "1" : "0");
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("begin");
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int i) override
    {
        if (i == index)
            events.push_back ("end");
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    int count (const std::string& event) const { return (int) std::count (events.begin(), events.end(), event); }

    juce::AudioProcessor& processor;
    int index = -1;
    std::vector<std::string> events;
};

SnapshotButton& snapshotButton (const EditorFixture& f, int slot)
{
    return *dynamic_cast<SnapshotButton*> (f.find ("Snap" + juce::String (slot)));
}

template <typename Widget>
Widget& onlyWidget (const EditorFixture& f)
{
    Widget* match = nullptr;

    for (auto* component : f.allComponents())
        if (auto* widget = dynamic_cast<Widget*> (component))
            match = widget;

    return *match;
}

float real (const EditorFixture& f, const juce::String& id) { return f.processor.apvts.getRawParameterValue (id)->load(); }
} // namespace

//==============================================================================
// Ctrl-clicks on buttons 3, 6 and 7 choose A = 2, B = 5 and then B = 6; button 3 again clears A,
// and the next one, button 5, fills A; button 7 again clears B.
TEST (SnapshotButtons, CtrlClicksChooseTheTwoMorphSlots)
{
    EditorFixture f;

    const struct
    {
        int button;
        int a, b;
    } steps[] = { { 3, 2, -1 }, { 6, 2, 5 }, { 7, 2, 6 }, { 3, -1, 6 }, { 5, 4, 6 }, { 7, 4, -1 } };

    for (const auto& step : steps)
    {
        click (snapshotButton (f, step.button - 1), ctrlLeftButton);
        EXPECT_EQ (f.processor.morphSlotA.load(), step.a) << "after button " << step.button;
        EXPECT_EQ (f.processor.morphSlotB.load(), step.b) << "after button " << step.button;
    }

    for (int slot = 0; slot < 8; ++slot)
        EXPECT_FALSE (f.processor.snapshots[(size_t) slot].used) << "a morph choice stores nothing";
}

// A left press and release makes one host gesture around the trigger, and the slot comes back at
// the next housekeeping tick.
TEST (SnapshotButtons, ALeftClickRecallsTheSlotInOneHostGesture)
{
    EditorFixture f;
    auto& filter = f.parameter ("FILT_1");
    filter.setValueNotifyingHost (filter.convertTo0to1 (0.8f));
    click (snapshotButton (f, 2), rightButton);
    filter.setValueNotifyingHost (filter.convertTo0to1 (0.3f));

    HostLog log (f.processor, "SNAP_TRIG_3");
    click (snapshotButton (f, 2), leftButton);
    f.processor.runHousekeeping();

    ASSERT_FALSE (log.events.empty());
    EXPECT_EQ (log.events.front(), "begin");
    EXPECT_EQ (log.count ("1"), 1);
    EXPECT_EQ (log.events.back(), "end");
    EXPECT_EQ (log.count ("begin"), 1);
    EXPECT_EQ (log.count ("end"), 1);
    EXPECT_EQ (f.parameter ("SNAP_TRIG_3").getValue(), 0.0f);
    EXPECT_NEAR (real (f, "FILT_1"), 0.8f, 1.0e-5f);
}

// A store or a morph choice opens no gesture, so its release must close none and send nothing.
TEST (SnapshotButtons, ARightOrCtrlClickSendsTheHostNoGestureAndNoValue)
{
    for (const auto mods : { rightButton, ctrlLeftButton })
    {
        EditorFixture f;
        HostLog log (f.processor, "SNAP_TRIG_5");
        click (snapshotButton (f, 4), mods);
        EXPECT_TRUE (log.events.empty()) << (mods.isRightButtonDown() ? "right" : "ctrl") << " click sent "
                                         << log.events.size() << " events, first " << log.events.front();
    }
}

// A right click stores the current settings even while the button shows a pending recall.
TEST (SnapshotButtons, ARightClickStoresTheSlotWhileARecallIsPending)
{
    EditorFixture f;
    auto& filter = f.parameter ("FILT_1");
    filter.setValueNotifyingHost (filter.convertTo0to1 (0.65f));
    f.processor.pendingSnapshotIndex = 3;

    click (snapshotButton (f, 3), rightButton);

    ASSERT_TRUE (f.processor.snapshots[3].used);
    const auto stored = Snapshot::find (f.processor.snapshots[3].storedValues(), "FILT_1");
    ASSERT_TRUE (stored.has_value());
    EXPECT_NEAR (*stored, 0.65f, 1.0e-5f);
    EXPECT_FALSE (f.processor.snapshots[2].used);
    EXPECT_FALSE (f.processor.snapshots[4].used);
}

// Each look of a button fills its box in its own colour; A wins over B, pending and used.
TEST (SnapshotButtons, EachStateFillsTheButtonInItsColour)
{
    EditorFixture f;
    f.processor.storeSnapshot (3);
    f.processor.storeSnapshot (0);
    f.processor.morphSlotA = 0;
    f.processor.morphSlotB = 1;

    const struct
    {
        int slot;
        juce::Colour expected;
    } cases[] = {
        { 0, Theme::recordColour.darker (0.2f) },
        { 1, Theme::lfo5Colour.darker (0.2f) },
        { 3, Theme::highlightColour.darker (0.4f) },
        { 5, Theme::buttonColour },
    };

    for (const auto& c : cases)
    {
        auto& button = snapshotButton (f, c.slot);
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        // Inside the box, clear of the outline and of the number in the middle.
        EXPECT_EQ (image.getPixelAt (6, button.getHeight() / 2).getARGB(), c.expected.getARGB()) << "slot " << c.slot;
    }
}

// Through the window's own peer, as the system delivers a real click, with the pointer left on
// the button: a store or a morph choice shows the slot's new look at once, not a pressed button.
TEST (SnapshotButtons, AStoreOrMorphChoiceLeavesTheButtonUnpressed)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    const struct
    {
        const char* name;
        juce::ModifierKeys keys, press;
        int morphSlotA;
        juce::Colour (*fill)();
    } cases[] = {
        { "right-click store", {}, rightButton, -1, [] { return Theme::highlightColour.darker (0.4f); } },
        { "Ctrl-click choosing A", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), leftButton, -1,
          [] { return Theme::recordColour.darker (0.2f); } },
        { "Ctrl-click choosing B", juce::ModifierKeys (juce::ModifierKeys::ctrlModifier), leftButton, 0,
          [] { return Theme::lfo5Colour.darker (0.2f); } },
    };

    for (const auto& c : cases)
    {
        EditorFixture f;
        f.processor.morphSlotA = c.morphSlotA;
        auto& button = snapshotButton (f, 2);
        const auto at = button.getBounds().getCentre().toFloat();
        // Almost wholly off the screen at its bottom left, clear of other tests' windows, with the
        // button on it: the framework finds the pointer over a button only where the screen has it.
        f.editor->setTopLeftPosition (20 - (int) at.x, 1060);
        f.editor->addToDesktop (0);
        f.editor->setVisible (true);
        // The window has the keyboard focus, as it has under a window manager, so that the press
        // gives the button the focus.
        f.editor->toFront (true);
        f.editor->grabKeyboardFocus();
        dispatchPendingMessages();
        auto* peer = f.editor->getPeer();
        ASSERT_NE (peer, nullptr) << c.name;

        juce::int64 time = juce::Time::currentTimeMillis();
        // The keys held go with every event, and into the framework's modifiers just before it:
        // a timer that runs between two events may read the display's own keyboard state (no keys
        // held) into them.
        const auto send = [&] (juce::ModifierKeys buttons)
        {
            const auto mods = c.keys.withFlags (buttons.getRawFlags());
            juce::ModifierKeys::currentModifiers = mods;
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++time);
            dispatchPendingMessages();
        };

        // The framework asks the display where the pointer is to tell whether it is over a button.
        juce::Desktop::setMousePosition (button.getScreenBounds().getCentre());
        dispatchPendingMessages();

        send ({});
        send (c.press);
        send ({});
        juce::ModifierKeys::currentModifiers = {};

        ASSERT_TRUE (button.hasKeyboardFocus (false)) << c.name << ": the press gave the button the focus";
        const auto image = button.createComponentSnapshot (button.getLocalBounds());
        EXPECT_EQ (image.getPixelAt (6, button.getHeight() / 2).getARGB(), c.fill().getARGB()) << c.name;

        f.editor->removeFromDesktop();
    }
}

//==============================================================================
TEST (SnapshotXYPad, TheMouseMapsIntoTheInsetAreaAndHoldsAtItsBorder)
{
    const struct
    {
        int x, y, width, height;
        float morphX, morphY;
    } cases[] = {
        { 58, 8, 116, 116, 0.5f, 0.0f },
        { 8, 108, 116, 116, 0.0f, 1.0f },
        { 108, 58, 116, 116, 1.0f, 0.5f },
        { -40, 300, 116, 116, 0.0f, 1.0f },
        { 500, -3, 116, 116, 1.0f, 0.0f },
        { 33, 8, 116, 216, 0.25f, 0.0f },
        { 10, 20, 16, 10, 1.0f, 1.0f },
        { 8, 5, 16, 10, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto point = SnapshotXYPad::morphPointFor ({ c.x, c.y }, c.width, c.height);
        EXPECT_FLOAT_EQ (point.x, c.morphX) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ (point.y, c.morphY) << c.x << "," << c.y << " in " << c.width << "x" << c.height;
    }
}

// A drag on the pad is one gesture on each axis, and beyond the edge the point stays on it.
TEST (SnapshotXYPad, ADragMovesTheMorphPointInOneGesturePerAxis)
{
    EditorFixture f;
    auto& pad = onlyWidget<SnapshotXYPad> (f);
    pad.setSize (116, 116);
    HostLog logX (f.processor, "MORPH_X");
    HostLog logY (f.processor, "MORPH_Y");

    pad.mouseDown (mouseAt (pad, { 58, 8 }, leftButton));
    EXPECT_FLOAT_EQ (real (f, "MORPH_X"), 0.5f);
    EXPECT_FLOAT_EQ (real (f, "MORPH_Y"), 0.0f);

    pad.mouseDrag (mouseAt (pad, { 200, 400 }, leftButton));
    EXPECT_FLOAT_EQ (real (f, "MORPH_X"), 1.0f);
    EXPECT_FLOAT_EQ (real (f, "MORPH_Y"), 1.0f);

    pad.mouseDrag (mouseAt (pad, { -20, 33 }, leftButton));
    pad.mouseUp (mouseAt (pad, { -20, 33 }, juce::ModifierKeys()));
    EXPECT_FLOAT_EQ (real (f, "MORPH_X"), 0.0f);
    EXPECT_FLOAT_EQ (real (f, "MORPH_Y"), 0.25f);

    for (const auto* log : { &logX, &logY })
    {
        ASSERT_GE (log->events.size(), 2u);
        EXPECT_EQ (log->events.front(), "begin");
        EXPECT_EQ (log->events.back(), "end");
        EXPECT_EQ (log->count ("begin"), 1);
        EXPECT_EQ (log->count ("end"), 1);
    }
}

//==============================================================================
TEST (SidechainMeter, TheBarSpansMinusSixtyToZeroDecibels)
{
    const struct
    {
        float level;
        int height, bar;
    } cases[] = {
        { 0.0f, 100, 0 },      { 0.001f, 100, 0 },   { 0.0011f, 100, 1 }, // about -59 dB: one pixel
        { 0.01f, 100, 30 },    { 0.1f, 100, 61 },    { 1.0f, 100, 92 },
        { 4.0f, 100, 92 },     { 1.0f, 8, 0 },       { 1.0f, 3, 0 },
        { std::nanf (""), 100, 0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (SidechainMeter::barHeight (c.level, c.height), c.bar) << "level " << c.level << " height " << c.height;
}

TEST (SidechainMeter, TheThresholdLineAndTheMouseShareOneScale)
{
    const struct
    {
        float threshold;
        int height, row;
    } lines[] = { { 1.0f, 100, 0 }, { 0.0f, 100, 99 }, { 0.5f, 100, 50 }, { 0.75f, 200, 50 }, { 0.0f, 1, 0 } };

    for (const auto& c : lines)
        EXPECT_EQ (SidechainMeter::thresholdRow (c.threshold, c.height), c.row) << c.threshold << " in " << c.height;

    const struct
    {
        int y, height;
        float threshold;
    } clicks[] = { { 0, 100, 1.0f }, { 100, 100, 0.0f }, { 25, 100, 0.75f }, { -30, 100, 1.0f }, { 180, 100, 0.0f } };

    for (const auto& c : clicks)
        EXPECT_FLOAT_EQ (SidechainMeter::thresholdForMouse (c.y, c.height), c.threshold) << c.y << " in " << c.height;
}

// A click at the top sets SC_THRESH to 1, the bottom to 0, and a drag outside the meter clamps.
TEST (SidechainMeter, ClicksAndDragsSetTheThresholdFromTheMouseHeight)
{
    EditorFixture f;
    auto& meter = onlyWidget<SidechainMeter> (f);
    meter.setSize (25, 120);

    const struct
    {
        bool drag;
        int y;
        float threshold;
    } steps[] = { { false, 0, 1.0f }, { false, 120, 0.0f }, { false, 30, 0.75f }, { true, -50, 1.0f }, { true, 500, 0.0f } };

    for (const auto& step : steps)
    {
        const auto event = mouseAt (meter, { 12, step.y }, leftButton);
        step.drag ? meter.mouseDrag (event) : meter.mouseDown (event);
        EXPECT_FLOAT_EQ (f.parameter ("SC_THRESH").getValue(), step.threshold) << "y " << step.y;
    }
}

// After a full-scale hit and silence, the held level falls by 15 % per paint and the bar is gone
// once it is under 0.001.
TEST (SidechainMeter, ThePeakHoldDecaysPerPaintAfterSilence)
{
    EditorFixture f;
    auto& meter = onlyWidget<SidechainMeter> (f);
    meter.setSize (25, 120);
    const auto paintOnce = [&meter] { meter.createComponentSnapshot (meter.getLocalBounds()); };

    f.processor.sidechainLevel = 1.0f;
    paintOnce();
    EXPECT_FLOAT_EQ (meter.getDisplayLevel(), 1.0f);

    f.processor.sidechainLevel = 0.0f;
    int paints = 0;

    while (SidechainMeter::barHeight (meter.getDisplayLevel(), meter.getHeight()) > 0 && paints < 100)
    {
        paintOnce();
        ++paints;
        EXPECT_NEAR (meter.getDisplayLevel(), std::pow (0.85f, (float) paints), 1.0e-5f) << "paint " << paints;
    }

    EXPECT_EQ (paints, 43);
    EXPECT_LT (meter.getDisplayLevel(), 0.001f);

    const auto image = meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_NE (image.getPixelAt (12, 110).getARGB(), Theme::lfo1Colour.getARGB());

    f.processor.sidechainLevel = 1.0f;
    const auto full = meter.createComponentSnapshot (meter.getLocalBounds());
    EXPECT_EQ (full.getPixelAt (12, 110).getARGB(), Theme::lfo1Colour.getARGB());
    EXPECT_EQ (full.getPixelAt (12, 4).getARGB(), Theme::lfo1Colour.getARGB()) << "full scale reaches 4 px from the top";
    EXPECT_NE (full.getPixelAt (12, 3).getARGB(), Theme::lfo1Colour.getARGB());
}

//==============================================================================
TEST (TubeVisualizer, TheFilamentTurnsHotAndTheGlowGrowsWithTheLevel)
{
    const auto orange = juce::Colour (255, 165, 0);
    const auto hot = juce::Colour (255, 102, 51);

    const struct
    {
        float level;
        juce::Colour filament;
        float radius, alpha;
    } cases[] = {
        { 0.0f, orange, 6.0f, 0.3f },  { 0.2f, orange, 9.6f, 0.51f }, { 0.39f, orange, 13.02f, 0.7095f },
        { 0.41f, hot, 13.38f, 0.7305f }, { 0.8f, hot, 18.0f, 1.0f },   { -1.0f, orange, 6.0f, 0.3f },
    };

    for (const auto& c : cases)
    {
        const auto glow = TubeVisualizer::glowFor (c.level, 30.0f);
        EXPECT_EQ (glow.filament.getARGB(), c.filament.getARGB()) << "level " << c.level;
        EXPECT_NEAR (glow.radius, c.radius, 1.0e-4f) << "level " << c.level;
        EXPECT_NEAR (glow.centreAlpha, c.alpha, 1.0e-4f) << "level " << c.level;
    }
}

//==============================================================================
namespace
{
// Points TMPDIR at a fresh folder for the life of a test, so that exports land where the test
// looks and nowhere else.
class TemporaryTempFolder
{
public:
    TemporaryTempFolder()
    {
        previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
        folder = juce::File::createTempFile ("quillmere-tmp");
        folder.createDirectory();
        setenv ("TMPDIR", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryTempFolder()
    {
        if (previous.isEmpty())
            unsetenv ("TMPDIR");
        else
            setenv ("TMPDIR", previous.toRawUTF8(), 1);

        folder.deleteRecursively();
    }

    TemporaryTempFolder (const TemporaryTempFolder&) = delete;
    TemporaryTempFolder& operator= (const TemporaryTempFolder&) = delete;

    // The names of the exports in the folder, sorted and joined by commas.
    std::string exports() const
    {
        juce::StringArray names;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "Quillmere_Export_*"))
            names.add (file.getFileName());

        names.sort (false);
        return names.joinIntoString (",").toStdString();
    }

    juce::File folder;

private:
    juce::String previous;
};

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// Records a loop on track 1 as a musician would: the record button on, a tone into the
// processor's input for a while, the record button off, and a few blocks of playing.
void recordLoop (TovalinderAudioProcessor& processor, int blocks)
{
    processor.prepareToPlay (kRate, kBlock);
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
    juce::MidiBuffer midi;
    auto& record = *processor.apvts.getParameter ("TRIG_1");
    int sample = 0;

    const auto run = [&] (int count, bool tone)
    {
        for (int block = 0; block < count; ++block)
        {
            buffer.clear();

            for (int i = 0; i < kBlock && tone; ++i, ++sample)
                for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                    buffer.setSample (channel, i, 0.4f * std::sin (0.03f * (float) sample));

            processor.processBlock (buffer, midi);
        }
    };

    record.setValueNotifyingHost (1.0f);
    run (blocks, true);
    record.setValueNotifyingHost (0.0f);
    run (8, false);
}

float peakOf (const juce::File& file)
{
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return -1.0f;

    juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    return audio.getMagnitude (0, audio.getNumSamples());
}
} // namespace

// Two exports of a recorded session leave two sounding files, the second with (2) behind the
// prefix.
TEST (DragExportButton, EachExportIsANewSoundingFileInTheTemporaryFolder)
{
    TemporaryTempFolder temp;
    EditorFixture f;
    recordLoop (f.processor, 60);
    auto& button = onlyWidget<DragExportButton> (f);

    const auto first = button.exportToTemporaryFile();
    const auto second = button.exportToTemporaryFile();

    EXPECT_EQ (first, temp.folder.getChildFile ("Quillmere_Export_.wav"));
    EXPECT_EQ (second, temp.folder.getChildFile ("Quillmere_Export_(2).wav"));
    EXPECT_GT (peakOf (first), 0.1f);
    EXPECT_GT (peakOf (second), 0.1f);
    EXPECT_EQ (temp.exports(), "Quillmere_Export_(2).wav,Quillmere_Export_.wav");
}

// With nothing to export there is nothing to drag, and no empty file is left behind.
TEST (DragExportButton, AFailedExportGivesNoFileAndLeavesNone)
{
    TemporaryTempFolder temp;
    EditorFixture f;
    auto& button = onlyWidget<DragExportButton> (f);

    EXPECT_EQ (button.exportToTemporaryFile(), juce::File());
    button.mouseDown (mouseAt (button, { 5, 5 }, leftButton));
    EXPECT_EQ (temp.exports(), "");
}

// Only the left button exports: a right or middle press leaves the folder as it was.
TEST (DragExportButton, OnlyTheLeftButtonExports)
{
    TemporaryTempFolder temp;
    EditorFixture f;
    recordLoop (f.processor, 20);
    auto& button = onlyWidget<DragExportButton> (f);

    for (const auto mods : { rightButton, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier) })
        button.mouseDown (mouseAt (button, { 5, 5 }, mods));

    EXPECT_EQ (temp.exports(), "");
}

// The drags a press would start, with their files and source.
struct RecordingDragButton : DragExportButton
{
    using DragExportButton::DragExportButton;

    void startExternalDrag (const juce::StringArray& files, juce::Component* source) override
    {
        dragged.push_back (files);
        sources.push_back (source);
    }

    std::vector<juce::StringArray> dragged;
    std::vector<juce::Component*> sources;
};

// A left press drags the one fresh, non-empty export with the button itself as the source; a
// right or middle press, or a press with nothing to export, drags nothing.
TEST (DragExportButton, ALeftPressDragsTheNewExportFromTheButton)
{
    TemporaryTempFolder temp;
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    RecordingDragButton button (processor);
    button.setSize (70, 22);

    button.mouseDown (mouseAt (button, { 5, 5 }, leftButton));
    EXPECT_TRUE (button.dragged.empty()) << "nothing recorded yet, nothing to drag";

    recordLoop (processor, 20);

    for (const auto mods : { rightButton, juce::ModifierKeys (juce::ModifierKeys::middleButtonModifier), leftButton })
        button.mouseDown (mouseAt (button, { 5, 5 }, mods));

    ASSERT_EQ (button.dragged.size(), 1u);
    ASSERT_EQ (button.dragged[0].size(), 1);
    const juce::File file (button.dragged[0][0]);
    EXPECT_EQ (file, temp.folder.getChildFile ("Quillmere_Export_.wav"));
    EXPECT_GT (file.getSize(), 0);
    EXPECT_EQ (button.sources[0], &button);
}

// Exports from earlier days go at the next press; recent ones, which a drop may still be
// reading, and other files stay.
TEST (DragExportButton, OldExportsAreRemovedAtTheNextExport)
{
    TemporaryTempFolder temp;
    EditorFixture f;
    recordLoop (f.processor, 20);

    const auto make = [&temp] (const char* name, double hoursAgo)
    {
        const auto file = temp.folder.getChildFile (name);
        file.replaceWithText ("mix");
        file.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (hoursAgo));
        return file;
    };

    const auto old = make ("Quillmere_Export_(4).wav", 30.0);
    const auto recent = make ("Quillmere_Export_(5).wav", 20.0);
    const auto otherOld = make ("Someone_Else.wav", 30.0);

    const auto made = onlyWidget<DragExportButton> (f).exportToTemporaryFile();

    EXPECT_FALSE (old.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (otherOld.exists());
    EXPECT_EQ (made, temp.folder.getChildFile ("Quillmere_Export_.wav"));
    EXPECT_EQ (temp.exports(), "Quillmere_Export_(5).wav,Quillmere_Export_.wav");
}

//==============================================================================
// Each widget of a playing session, in each theme, as widget-<name>-<theme>.png in the build
// folder, for anyone to look at.
TEST (EditorWidgetsRender, EachWidgetOfAPlayingSessionRendersToAPng)
{
    for (const auto& theme : kThemeRenderNames)
    {
        EditorFixture f (8, 1.0f, theme.theme);
        recordLoop (f.processor, 40);
        f.processor.storeSnapshot (1);
        f.processor.storeSnapshot (4);
        f.processor.morphSlotA = 1;
        f.processor.morphSlotB = 4;
        f.processor.pendingSnapshotIndex = 6;
        f.processor.storeSnapshot (2);
        f.parameter ("MORPH_X").setValueNotifyingHost (0.3f);
        f.parameter ("MORPH_Y").setValueNotifyingHost (0.7f);
        f.parameter ("SC_THRESH").setValueNotifyingHost (0.6f);
        f.processor.sidechainLevel = 0.2f;
        f.processor.masterOutputLevel = 0.5f;

        const auto header = f.find ("Snap0")->getBounds().getUnion (f.find ("Snap7")->getBounds());
        const struct
        {
            const char* name;
            juce::Rectangle<int> area;
        } shots[] = {
            { "snapshots", header },
            { "xy-pad", onlyWidget<SnapshotXYPad> (f).getBounds() },
            { "sidechain", onlyWidget<SidechainMeter> (f).getBounds() },
            { "tube", onlyWidget<TubeVisualizer> (f).getBounds() },
            { "drag-wav", onlyWidget<DragExportButton> (f).getBounds() },
        };

        for (const auto& shot : shots)
        {
            auto* parent = f.editor.get();
            const auto area = shot.area.expanded (4).getIntersection (parent->getLocalBounds());
            ASSERT_FALSE (area.isEmpty()) << shot.name;
            const auto image = parent->createComponentSnapshot (area, true, 3.0f);

            const auto file = writeRender (image, "widget-" + juce::String (shot.name) + "-" + theme.name + ".png");
            EXPECT_TRUE (file.existsAsFile()) << shot.name;
        }
    }
}
