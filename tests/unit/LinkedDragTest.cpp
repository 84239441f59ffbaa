#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <set>

// Linked dragging: while "CTRL ALL" is on, or Ctrl is held as a drag starts, a drag on one track's
// slider moves the same parameter of all eight tracks by the same normalised amount.

namespace
{
const char* const kLinkedPrefixes[] = { "VOL_", "PITCH_", "STRETCH_", "FILT_", "RES_", "SEND_", "DELAY_SEND_", "WIDTH_", "PAN_",
                                        "FLUX_", "AURA_", "DIST_AMOUNT_", "STOP_TIME_", "DIVIDER_", "DIVIDER_SMOOTH_",
                                        "STUTTER_RATE_", "STUTTER_POS_", "STUTTER_SIZE_", "STUTTER_SPREAD_", "SLICE_DECAY_",
                                        "SLICE_SHIFT_", "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "LOOP_GRID_" };

// Keyboard modifiers as the framework last saw them, put back when the test ends.
struct HeldKeys
{
    ~HeldKeys() { juce::ModifierKeys::currentModifiers = juce::ModifierKeys(); }

    static void ctrl (bool held)
    {
        juce::ModifierKeys::currentModifiers = held ? juce::ModifierKeys (juce::ModifierKeys::ctrlModifier) : juce::ModifierKeys();
    }
};

juce::MouseEvent mouseAt (juce::Slider& slider, juce::Point<float> position, bool buttonDown)
{
    const auto now = juce::Time::getCurrentTime();
    const auto mods = juce::ModifierKeys::currentModifiers.withFlags (buttonDown ? juce::ModifierKeys::leftButtonModifier : 0);
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation, 0.0f, 0.0f, 0.0f, &slider, &slider, now,
             slider.getLocalBounds().getCentre().toFloat(), now, 1, false };
}

// A drag as the framework delivers it to the slider: the press starts it, the release ends it.
struct Drag
{
    explicit Drag (juce::Slider& dragged) : slider (dragged)
    {
        slider.mouseDown (mouseAt (slider, centre(), true));
    }

    ~Drag() { release(); }

    // Where the drag has moved the slider's value, as a normalised value of its parameter.
    void moveTo (const juce::RangedAudioParameter& parameter, float normalised)
    {
        slider.setValue (parameter.convertFrom0to1 (normalised), juce::sendNotificationSync);
    }

    // Moves the mouse up by a number of pixels with the button held.
    void moveUp (float pixels) { slider.mouseDrag (mouseAt (slider, centre().translated (0.0f, -pixels), true)); }

    void release()
    {
        if (std::exchange (down, false))
            slider.mouseUp (mouseAt (slider, centre(), false));
    }

    juce::Point<float> centre() const { return slider.getLocalBounds().getCentre().toFloat(); }

    juce::Slider& slider;
    bool down = true;
};

juce::Slider& trackSlider (EditorFixture& f, const juce::String& prefix, int track)
{
    auto* slider = dynamic_cast<juce::Slider*> (f.find (prefix + juce::String (track)));
    EXPECT_NE (slider, nullptr) << prefix << track;
    return *slider;
}

std::array<float, 8> valuesOf (EditorFixture& f, const juce::String& prefix)
{
    std::array<float, 8> values {};

    for (int track = 1; track <= 8; ++track)
        values[(size_t) track - 1] = f.parameter (prefix + juce::String (track)).getValue();

    return values;
}

void setValues (EditorFixture& f, const juce::String& prefix, const std::array<float, 8>& values)
{
    for (int track = 1; track <= 8; ++track)
        f.parameter (prefix + juce::String (track)).setValueNotifyingHost (values[(size_t) track - 1]);
}

juce::Button& ctrlAll (EditorFixture& f)
{
    auto* button = f.unnamedButton ("CTRL ALL");
    EXPECT_NE (button, nullptr);
    return *button;
}

// Counts the change gestures and the value changes of one parameter.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    explicit GestureCounter (juce::AudioProcessorParameter& watched) : parameter (watched) { parameter.addListener (this); }
    ~GestureCounter() override { parameter.removeListener (this); }

    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended) += 1; }

    juce::AudioProcessorParameter& parameter;
    int changes = 0, begun = 0, ended = 0;
};
} // namespace

// The drag of track 2's filter from 0.4 to 0.6 and back: the others follow by the same amount,
// track 8 held at 1 on the way and back at its own distance after. Hidden tracks follow too.
TEST (LinkedDrag, OtherTracksFollowByTheSameAmountWithinTheRange)
{
    EditorFixture f (4);
    ctrlAll (f).setToggleState (true, juce::dontSendNotification);
    const std::array<float, 8> start = { 0.1f, 0.4f, 0.5f, 0.0f, 0.85f, 0.2f, 0.7f, 0.9f };
    setValues (f, "FILT_", start);
    auto& dragged = f.parameter ("FILT_2");

    const struct
    {
        float to;
        std::array<float, 8> expected;
    } steps[] = {
        { 0.6f, { 0.3f, 0.6f, 0.7f, 0.2f, 1.0f, 0.4f, 0.9f, 1.0f } },
        { 0.1f, { 0.0f, 0.1f, 0.2f, 0.0f, 0.55f, 0.0f, 0.4f, 0.6f } },
        { 0.4f, start },
    };

    Drag drag (trackSlider (f, "FILT_", 2));

    for (const auto& step : steps)
    {
        drag.moveTo (dragged, step.to);
        const auto values = valuesOf (f, "FILT_");

        for (size_t k = 0; k < 8; ++k)
            EXPECT_NEAR (values[k], step.expected[k], 1.0e-5f) << "to " << step.to << ", track " << k + 1;
    }

    drag.release();
    EXPECT_FALSE (f.editor->getLinkedDrag().active);
}

// Whether the link holds is decided as the drag starts: by "CTRL ALL" or by a held Ctrl key.
// Changing either during the drag changes nothing about it.
TEST (LinkedDrag, TheLinkIsDecidedWhenTheDragStarts)
{
    const struct
    {
        const char* what;
        bool ctrlAllAtStart, ctrlAtStart, ctrlAllDuring, ctrlDuring, linked;
    } cases[] = {
        { "neither", false, false, false, false, false },
        { "CTRL ALL on", true, false, true, false, true },
        { "Ctrl held", false, true, false, true, true },
        { "Ctrl pressed after the start", false, false, false, true, false },
        { "CTRL ALL turned on during the drag", false, false, true, false, false },
        { "Ctrl released during the drag", false, true, false, false, true },
        { "CTRL ALL turned off during the drag", true, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        EditorFixture f (8);
        HeldKeys keys;
        const std::array<float, 8> start = { 0.5f, 0.5f, 0.3f, 0.5f, 0.5f, 0.6f, 0.5f, 0.5f };
        setValues (f, "FILT_", start);
        ctrlAll (f).setToggleState (c.ctrlAllAtStart, juce::dontSendNotification);
        HeldKeys::ctrl (c.ctrlAtStart);

        Drag drag (trackSlider (f, "FILT_", 3));
        ctrlAll (f).setToggleState (c.ctrlAllDuring, juce::dontSendNotification);
        HeldKeys::ctrl (c.ctrlDuring);
        drag.moveUp (40.0f);
        drag.release();

        const auto values = valuesOf (f, "FILT_");
        const auto moved = values[2] - start[2];
        ASSERT_GT (std::abs (moved), 0.01f) << c.what << ": the drag moved its own track";

        for (size_t k = 0; k < 8; ++k)
        {
            if (k != 2)
            {
                EXPECT_NEAR (values[k], c.linked ? start[k] + moved : start[k], 1.0e-5f) << c.what << ", track " << k + 1;
            }
        }
    }
}

// The same drag of the mouse moves the dragged knob as far whether the link comes from a held
// Ctrl key, from "CTRL ALL" or from neither; Alt keeps the framework's slow, fine drag.
TEST (LinkedDrag, ALinkedDragMovesTheKnobAsFarAsAPlainOne)
{
    const auto movedBy = [] (bool ctrlAllOn, juce::ModifierKeys keys)
    {
        EditorFixture f (8);
        HeldKeys held;
        f.parameter ("FILT_2").setValueNotifyingHost (0.2f);
        ctrlAll (f).setToggleState (ctrlAllOn, juce::dontSendNotification);
        juce::ModifierKeys::currentModifiers = keys;

        Drag drag (trackSlider (f, "FILT_", 2));

        for (int step = 1; step <= 8; ++step)
            drag.moveUp (20.0f * (float) step);

        drag.release();
        return f.parameter ("FILT_2").getValue() - 0.2f;
    };

    const auto plain = movedBy (false, {});
    ASSERT_GT (plain, 0.3f);

    const struct
    {
        const char* what;
        bool ctrlAll;
        int keys;
        bool asFar;
    } cases[] = {
        { "Ctrl held", false, juce::ModifierKeys::ctrlModifier, true },
        { "CTRL ALL on", true, 0, true },
        { "CTRL ALL on and Ctrl held", true, juce::ModifierKeys::ctrlModifier, true },
        { "Alt held", false, juce::ModifierKeys::altModifier, false },
    };

    for (const auto& c : cases)
    {
        const auto moved = movedBy (c.ctrlAll, juce::ModifierKeys (c.keys));

        if (c.asFar)
        {
            EXPECT_NEAR (moved, plain, 1.0e-4f) << c.what;
        }
        else
        {
            EXPECT_LT (moved, 0.5f * plain) << c.what;
        }
    }
}

// Exactly the 25 sliders of each track's strip link, all eight tracks of each; no other slider
// of the window does.
TEST (LinkedDrag, EveryTrackSliderOfTheStripLinksAndNoOtherSlider)
{
    EditorFixture f (8);
    ctrlAll (f).setToggleState (true, juce::dontSendNotification);
    std::set<juce::String> expected;

    for (const auto* prefix : kLinkedPrefixes)
        for (int track = 1; track <= 8; ++track)
            expected.insert (prefix + juce::String (track));

    std::set<juce::String> linked;

    for (auto* component : f.allComponents())
        if (auto* slider = dynamic_cast<juce::Slider*> (component))
        {
            Drag drag (*slider);
            const auto& state = f.editor->getLinkedDrag();

            if (state.active)
            {
                linked.insert (slider->getName());
                EXPECT_EQ (state.slider, slider) << slider->getName();
                EXPECT_EQ (state.parameter, f.processor.apvts.getParameter (slider->getName())) << slider->getName();
                const auto prefix = slider->getName().trimCharactersAtEnd ("0123456789");

                for (int track = 1; track <= 8; ++track)
                    EXPECT_EQ (state.trackParameters[(size_t) track - 1], f.processor.apvts.getParameter (prefix + juce::String (track)))
                        << slider->getName() << " track " << track;
            }
        }

    EXPECT_EQ (linked, expected);
}

// Only the dragged parameter's change is inside a change gesture; the others are set without one,
// and only when they move.
TEST (LinkedDrag, FollowingTracksChangeWithoutAGesture)
{
    EditorFixture f (8);
    ctrlAll (f).setToggleState (true, juce::dontSendNotification);
    setValues (f, "SEND_", { 0.2f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f });
    GestureCounter own (f.parameter ("SEND_2")), follower (f.parameter ("SEND_1")), held (f.parameter ("SEND_8"));

    {
        Drag drag (trackSlider (f, "SEND_", 2));
        drag.moveTo (f.parameter ("SEND_2"), 0.7f);
        drag.moveTo (f.parameter ("SEND_2"), 0.8f);
    }

    EXPECT_EQ (own.begun, 1);
    EXPECT_EQ (own.ended, 1);
    EXPECT_EQ (follower.begun + follower.ended, 0);
    EXPECT_EQ (follower.changes, 2);
    EXPECT_NEAR (f.parameter ("SEND_1").getValue(), 0.5f, 1.0e-5f);
    EXPECT_EQ (held.changes, 0) << "a track held at 1 is not set again";
    EXPECT_EQ (held.begun, 0);
}

// After a linked drag has ended, the next ordinary drag and plain value changes move one track.
TEST (LinkedDrag, ValueChangesOutsideALinkedDragMoveOneTrack)
{
    EditorFixture f (8);
    setValues (f, "WIDTH_", { 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f });
    ctrlAll (f).setToggleState (true, juce::dontSendNotification);
    {
        Drag linked (trackSlider (f, "WIDTH_", 1));
        linked.moveTo (f.parameter ("WIDTH_1"), 0.6f);
    }
    ASSERT_NEAR (f.parameter ("WIDTH_5").getValue(), 0.6f, 1.0e-5f);

    ctrlAll (f).setToggleState (false, juce::dontSendNotification);
    trackSlider (f, "WIDTH_", 1).setValue (f.parameter ("WIDTH_1").convertFrom0to1 (0.9f), juce::sendNotificationSync);
    {
        Drag plain (trackSlider (f, "WIDTH_", 2));
        plain.moveTo (f.parameter ("WIDTH_2"), 0.1f);
    }

    EXPECT_NEAR (f.parameter ("WIDTH_1").getValue(), 0.9f, 1.0e-5f);
    EXPECT_NEAR (f.parameter ("WIDTH_2").getValue(), 0.1f, 1.0e-5f);

    for (int track = 3; track <= 8; ++track)
        EXPECT_NEAR (f.parameter ("WIDTH_" + juce::String (track)).getValue(), 0.6f, 1.0e-5f) << track;
}
