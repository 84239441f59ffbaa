/*
 * Tests the editor's look-and-feel through both pixels and drawing calls. Each control is built
 * through the fixture, which names it, hands it the look-and-feel and owns it. The control is then
 * painted either into an image over a black backdrop, or through a DrawingRecorder that lists the
 * text runs and filled paths drawn. Theme functions change global colours, so cases read Theme
 * values only after a theme is applied, and the fixture starts every test in Classic Blue.
 * Processor state such as track levels, locked parameters and pending values is set directly to
 * drive meters, padlocks and pulses, and the last two tests cover the Roboto font and its
 * fallback.
 */
#include "editor/EditorFonts.h"
#include "editor/KnobText.h"
#include "editor/MyModernLook.h"
#include "editor/ThemePalette.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"
#include "tests/unit/ColourContrast.h"
#include "tests/unit/DrawingRecorder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>

namespace
{
using Colour = juce::Colour;

// Fixed reference colours: the render backdrop, the bare volume track, and the grey of unlit text.
const Colour backdrop (0, 0, 0);
const Colour volumeTrack (25, 27, 30);
const Colour grey (128, 128, 128);

// The component as the editor would paint it, over an opaque black backdrop.
juce::Image render (juce::Component& component)
{
    // The cleared image is filled with opaque black first, so any pixel the component leaves
    // untouched reads as the backdrop and colours compare without alpha.
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (backdrop);
    component.paintEntireComponent (g, false);
    return image;
}

// Only red, green and blue count and alpha is ignored: (220, 60, 60) against (218, 64, 60) differs
// by 4.
int largestChannelDifference (Colour a, Colour b)
{
    return std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                       std::abs (a.getBlue() - b.getBlue()) });
}

::testing::AssertionResult colourNear (Colour actual, Colour expected, int tolerance)
{
    if (largestChannelDifference (actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "got " << actual.toDisplayString (false) << ", expected "
                                         << expected.toDisplayString (false) << " within " << tolerance;
}

// The brightest pixel of an area, by its darkest channel: near white only where something white
// was drawn.
int whitestIn (const juce::Image& image, juce::Rectangle<int> area)
{
    auto whitest = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            // Scoring by the darkest channel gives saturated red (255, 0, 0) a score of 0 and
            // white a score of 255.
            whitest = std::max (whitest, (int) std::min ({ c.getRed(), c.getGreen(), c.getBlue() }));
        }

    return whitest;
}

// A processor, its look-and-feel, and controls drawn by it. The look-and-feel outlives the
// controls that use it.
class LookAndFeelTest : public ::testing::Test
{
public:
    // Themes are global state, so every test starts from Classic Blue whatever the previous test
    // applied.
    void SetUp() override { Theme::applyThemeClassicBlue(); }

    // Each control is given the look-and-feel directly, because it has no parent to inherit one
    // from.
    template <typename ComponentType>
    ComponentType& adopt (std::unique_ptr<ComponentType> component, const juce::String& name, juce::Rectangle<int> bounds)
    {
        component->setName (name);
        component->setLookAndFeel (&look);
        component->setBounds (bounds);
        auto& adopted = *component;
        components.push_back (std::move (component));
        return adopted;
    }

    // Text buttons are 60 x 24, so (30, 12) is the middle of the body that the colour tests probe.
    juce::TextButton& button (const juce::String& name, bool on, const juce::String& text = {})
    {
        auto& b = adopt (std::make_unique<juce::TextButton> (text), name, { 0, 0, 60, 24 });
        b.setClickingTogglesState (true);
        b.setToggleState (on, juce::dontSendNotification);
        return b;
    }

    juce::Slider& slider (const juce::String& name, juce::Slider::SliderStyle style, juce::Rectangle<int> bounds,
                          double minimum, double maximum, double value)
    {
        auto s = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
        s->setRange (minimum, maximum);
        s->setValue (value, juce::dontSendNotification);
        return adopt (std::move (s), name, bounds);
    }

    // 40 x 300 is the size that the meter and padlock coordinates below assume.
    juce::Slider& volumeSlider (const juce::String& name, double value)
    {
        return slider (name, juce::Slider::LinearVertical, { 0, 0, 40, 300 }, 0.0, 1.0, value);
    }

    juce::Slider& knob (const juce::String& name, double minimum, double maximum, double value)
    {
        return slider (name, juce::Slider::RotaryHorizontalVerticalDrag, { 0, 0, 60, 72 }, minimum, maximum, value);
    }

    // Stores the level a meter reads. VOL_1 reads track index 0.
    void setTrackLevel (int trackIndex, float level)
    {
        processor.tracks[(size_t) trackIndex].outputLevel.store (level);
    }

    TemporaryHome home;
    TovalinderAudioProcessor processor;
    MyModernLook look { processor };
    // Declared last so the controls are destroyed first, then look, then processor and home. In
    // any other order the controls would outlive the look-and-feel they point at.
    std::vector<std::unique_ptr<juce::Component>> components;
};

// The colours each theme is expected to set, for tests that compare against fixed values rather
// than the Theme globals.
struct ThemeCase
{
    const char* name;
    void (*apply)();
    Colour record;
    Colour highlight;
    Colour lfo5;
    Colour button;
};

// In Solid both record and highlight are white, which the contrast and padlock tests rely on.
const std::array<ThemeCase, 3> themeCases { {
    { "Classic Blue", Theme::applyThemeClassicBlue, Colour (220, 60, 60), Colour (0, 180, 255), Colour (255, 255, 0), Colour (30, 32, 35) },
    { "Dark Industrial", Theme::applyThemeDarkIndustrial, Colour (230, 60, 60), Colour (255, 180, 60), Colour (255, 230, 100), Colour (32, 34, 37) },
    { "Solid", Theme::applyThemeSolid, Colour (255, 255, 255), Colour (255, 255, 255), Colour (255, 220, 50), Colour (35, 35, 35) },
} };

// The middle of a 24 px button body, halfway down its gradient: from brighter(0.1) to darker(0.2)
// when on, from brighter(0.05) to darker(0.1) when off.
Colour onMiddle (Colour base) { return base.brighter (0.1f).interpolatedWith (base.darker (0.2f), 0.5f); }
Colour offMiddle (Colour base) { return base.brighter (0.05f).interpolatedWith (base.darker (0.1f), 0.5f); }
} // namespace

TEST_F (LookAndFeelTest, ButtonBodiesTakeTheirColourFromNameAndToggleState)
{
    struct Case
    {
        const char* name;
        bool on;
        // A pointer to a ThemeCase member, so one case table serves every theme: theme.*expected
        // picks that theme's colour.
        Colour ThemeCase::*expected;
    };

    // When on, MUTE lights in the record colour, SOLO in the lfo5 colour and SYNC in the highlight
    // colour. When off, each takes the button colour.
    const Case cases[] = {
        { "MUTE_1", true, &ThemeCase::record },
        { "SOLO_3", true, &ThemeCase::lfo5 },
        { "SYNC", true, &ThemeCase::highlight },
        { "MUTE_1", false, &ThemeCase::button },
        { "SYNC", false, &ThemeCase::button },
    };

    for (const auto& theme : themeCases)
    {
        theme.apply();

        for (const auto& c : cases)
        {
            // A fresh button for each case; the fixture keeps them all until the test ends.
            auto& b = button (c.name, c.on);
            const auto base = theme.*(c.expected);
            const auto expected = c.on ? onMiddle (base) : offMiddle (base);

            EXPECT_TRUE (colourNear (render (b).getPixelAt (30, 12), expected, 3))
                << c.name << (c.on ? " on" : " off") << " in " << theme.name;
        }
    }
}

TEST_F (LookAndFeelTest, RandomiseAllPulsesInTheRecordColourWhileARandomisationWaits)
{
    auto& b = button ("RND_ALL", false);
    const auto idle = render (b).getPixelAt (30, 12);

    // Only the flag changes and the button stays off, so any change in colour comes from the
    // waiting randomisation alone.
    processor.pendingRandomizeAll.store (true);
    const auto waiting = render (b).getPixelAt (30, 12);

    EXPECT_TRUE (colourNear (idle, offMiddle (Theme::buttonColour), 3));
    // Between the record colour and 60 % of the way to the button colour, whatever the moment.
    EXPECT_GT (waiting.getRed() - waiting.getGreen(), 35) << waiting.toDisplayString (false);
    // Red exceeding green by more than 35 rules out a plain brightening of the body. The second
    // check rules out a pulse too faint to see.
    EXPECT_GT (waiting.getRed(), idle.getRed() + 40) << waiting.toDisplayString (false);
}

TEST_F (LookAndFeelTest, ButtonTextIsWhiteWhenOnAndGreyWhenOff)
{
    for (const auto on : { true, false })
    {
        auto& b = button ("SYNC", on, "SYNC");
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        // The recorder wraps the image, so the text runs drawn, with their colours and fonts, can
        // be looked up afterwards.
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        b.paintEntireComponent (g, false);

        const auto* run = recorder.findText ("SYNC");
        ASSERT_NE (run, nullptr) << (on ? "on" : "off");
        EXPECT_EQ (run->colour, on ? Colour (juce::Colours::white) : grey);
        EXPECT_FLOAT_EQ (run->font.getHeight(), 9.5f);
        EXPECT_TRUE (run->font.isBold());
        EXPECT_FLOAT_EQ (run->font.getExtraKerningFactor(), 0.05f);
    }
}

// A lit label stands out from the body it sits on in every theme, "Solid" with its white record
// and highlight colours too; in the other themes it stays white.
TEST_F (LookAndFeelTest, LitButtonTextContrastsWithItsBody)
{
    struct Case
    {
        const char* name;
        const char* text;
        Colour (*body)();
    };

    // c.body is called only after the theme is applied, so it returns that theme's colour.
    const Case cases[] = {
        { "MUTE_1", "M", [] { return Theme::recordColour; } },
        { "REV_1", "REV", [] { return Theme::highlightColour; } },
        { "RESAMPLE", "RESAMPLE", [] { return Theme::highlightColour; } },
        { "MASTER_HARM", "HARM", [] { return Theme::highlightColour; } },
    };

    for (const auto& theme : themeCases)
    {
        theme.apply();

        for (const auto& c : cases)
        {
            auto& b = button (c.name, true, c.text);
            juce::Image image (juce::Image::ARGB, 60, 24, true);
            DrawingRecorder recorder (image);
            juce::Graphics g (recorder);
            b.paintEntireComponent (g, false);

            const auto* run = recorder.findText (c.text);
            const auto label = juce::String (theme.name) + ", " + c.name;
            ASSERT_NE (run, nullptr) << label;
            EXPECT_GE (contrastRatio (run->colour, c.body()), kLegibleContrast) << label;

            // In Solid the body is white and white text would fail the contrast check, so only the
            // contrast is required there.
            if (juce::String (theme.name) != "Solid")
            {
                EXPECT_EQ (run->colour, Colour (juce::Colours::white)) << label;
            }
        }
    }
}

// heightFraction is the top of the meter as a fraction of the 244 px track. colour returns the
// expected meter colour, read after the theme is applied.
struct MeterCase
{
    const char* name;
    float level;
    double volume;
    float heightFraction;
    Colour (*colour)();
};

// The level meter inside a track volume slider of 40 x 300: its track runs from y = 28 to 272
// and x = 13 to 27, and the thumb at full volume covers y = 0 to 50.
TEST_F (LookAndFeelTest, VolumeSliderShowsTheTrackLevelAsAMeter)
{
    const auto darker = [] { return Theme::highlightColour.darker (0.1f); };
    // The expected heights are the square root of the level times the volume: 0.36 at volume 1 and
    // 1 at volume 0.6 both reach 0.6. Above 0.6, the colour moves towards the brighter highlight
    // by (height − 0.6) / 0.4, which gives 0.75 at 0.9 and 0.875 at 0.95. Above 0.9 it moves on
    // towards the record colour, halfway at 0.95.
    const MeterCase cases[] = {
        { "level 0.36 at full volume", 0.36f, 1.0, 0.6f, darker },
        { "level 1 at volume 0.6", 1.0f, 0.6, 0.6f, darker },
        { "level 0.81 blends towards the brighter highlight", 0.81f, 1.0, 0.9f,
          [] { return Theme::highlightColour.darker (0.1f).interpolatedWith (Theme::highlightColour.brighter (0.2f), 0.75f); } },
        { "level 0.9025 blends on towards the record colour", 0.9025f, 1.0, 0.95f,
          [] {
              return Theme::highlightColour.darker (0.1f)
                  .interpolatedWith (Theme::highlightColour.brighter (0.2f), 0.875f)
                  .interpolatedWith (Theme::recordColour, 0.5f);
          } },
    };

    constexpr float trackTop = 28.0f, trackHeight = 244.0f, trackBottom = trackTop + trackHeight;
    constexpr int probeColumn = 18;

    // The thumb is 48 px tall around the slider position, plus its shadow.
    const auto clearOfThumb = [] (int row, double volume)
    {
        // The slider area is 252 px tall starting at y = 24, so volume 1 puts the position at 24
        // and volume 0.6 at 24 + 0.4 × 252 = 124.8. Rows from 25 px above to 27 px below the
        // position count as covered.
        const auto position = 24.0 + (1.0 - volume) * 252.0;
        return row < position - 25.0 || row > position + 27.0;
    };

    for (const auto& c : cases)
    {
        setTrackLevel (0, c.level);
        const auto image = render (volumeSlider ("VOL_1", c.volume));

        // The same horizontal gradient on the bare track, drawn here as the expected pixel.
        juce::Image expected (juce::Image::ARGB, 40, 300, true);
        {
            juce::Graphics g (expected);
            g.fillAll (volumeTrack);
            const auto colour = c.colour();
            // The expected meter is transparent at both edges of the track, x = 13 and x = 27, and
            // 40 % opaque midway, so probe column 18 falls between the edge and the middle.
            juce::ColourGradient across (colour.withAlpha (0.0f), 13.0f, 0.0f, colour.withAlpha (0.0f), 27.0f, 0.0f, false);
            across.addColour (0.5, colour.withAlpha (0.4f));
            g.setGradientFill (across);
            g.fillRect (13, 0, 14, 300);
        }

        // Two rows inside the meter: one 5 % of the track below its top, and y = 260 near its
        // foot. For height 0.6 the first is 272 − 0.55 × 244 = 137.8, truncated to 137.
        for (const auto inside : { (int) (trackBottom - (c.heightFraction - 0.05f) * trackHeight), 260 })
        {
            if (clearOfThumb (inside, c.volume))
            {
                EXPECT_TRUE (colourNear (image.getPixelAt (probeColumn, inside), expected.getPixelAt (probeColumn, inside), 2))
                    << c.name << " at y = " << inside;
            }
        }

        // 3 % above the meter's top the track must be bare. For height 0.6 that is 272 − 0.63 ×
        // 244 = 118.28, row 118, which at volume 0.6 is under the thumb and so skipped.
        const auto outside = (int) (trackBottom - (c.heightFraction + 0.03f) * trackHeight);

        if (clearOfThumb (outside, c.volume))
        {
            EXPECT_TRUE (colourNear (image.getPixelAt (probeColumn, outside), volumeTrack, 1)) << c.name << ", above the meter";
        }
    }
}

TEST_F (LookAndFeelTest, NoMeterWithoutATrackOrWithMetersOff)
{
    for (int track = 0; track < kNumTracks; ++track)
        setTrackLevel (track, 0.5f);

    struct Case
    {
        const char* name;
        bool metersOn;
    };

    // Numbers 0, 9 and 12 and a missing number must all leave the track bare, as must VOL_1 with
    // meters switched off, even though every track has level 0.5.
    const Case cases[] = { { "VOL_9", true }, { "VOL_0", true }, { "VOL_", true }, { "VOL_1", false }, { "VOL_12", true } };

    for (const auto& c : cases)
    {
        look.showLevelMeters = c.metersOn;
        const auto image = render (volumeSlider (c.name, 1.0));

        EXPECT_TRUE (colourNear (image.getPixelAt (18, 200), volumeTrack, 1)) << c.name << (c.metersOn ? "" : " with meters off");
    }

    look.showLevelMeters = true;
    const auto withMeter = render (volumeSlider ("VOL_8", 1.0));
    // A difference of more than 8 is required here, so a meter too faint to see would fail.
    EXPECT_FALSE (colourNear (withMeter.getPixelAt (18, 200), volumeTrack, 8)) << "track 8 shows its meter";
}

TEST_F (LookAndFeelTest, SilentTrackDrawsNoMeter)
{
    setTrackLevel (0, 0.5f);
    // Volume 0 makes the meter height 0 whatever the level, so nothing is drawn.
    const auto image = render (volumeSlider ("VOL_1", 0.0));

    EXPECT_TRUE (colourNear (image.getPixelAt (18, 200), volumeTrack, 1));
}

// Each kind of control with its padlock area: locked, it shows a white padlock there; unlocked or
// without a name (even with an empty ID marked locked), nothing white.
TEST_F (LookAndFeelTest, LockedControlsShowAPadlockAndUnnamedOnesNever)
{
    struct Case
    {
        const char* kind;
        const char* name;
        // make builds the control under a given name, so the same case can also be drawn with an
        // empty name.
        std::function<juce::Component& (LookAndFeelTest&, const juce::String&)> make;
        juce::Rectangle<int> padlockBody;
    };

    const Case cases[] = {
        { "text button", "MUTE_1", [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& { return t.button (n, false, "M"); },
          { 53, 5, 4, 3 } },
        { "volume slider", "VOL_2", [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& { return t.volumeSlider (n, 0.0); },
          { 30, 33, 5, 3 } },
        { "knob", "PAN_1", [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& { return t.knob (n, 0.0, 1.0, 0.5); },
          { 52, 6, 5, 3 } },
        { "bar", "SNAPSHOT_GLIDE",
          [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& {
              return t.slider (n, juce::Slider::LinearHorizontal, { 0, 0, 120, 30 }, 0.0, 1.0, 0.0);
          },
          { 98, 6, 4, 3 } },
        { "combo box", "DELAY_TYPE",
          [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& {
              return t.adopt (std::make_unique<juce::ComboBox>(), n, { 0, 0, 100, 24 });
          },
          { 72, 13, 5, 3 } },
        { "toggle", "SYNC",
          [] (LookAndFeelTest& t, const juce::String& n) -> juce::Component& {
              return t.adopt (std::make_unique<juce::ToggleButton> ("S"), n, { 0, 0, 60, 24 });
          },
          { 53, 5, 4, 3 } },
    };

    Theme::applyThemeSolid(); // white highlights elsewhere must not count: only the probed area does

    for (const auto& c : cases)
    {
        // Each case starts with nothing locked. All three renders use fresh controls, drawn after
        // the lock table changes.
        processor.lockedParams.clear();
        // The thresholds leave a gap: under 120 on the darkest channel means nothing near white,
        // over 150 means a padlock was drawn.
        EXPECT_LT (whitestIn (render (c.make (*this, c.name)), c.padlockBody), 120) << c.kind << " unlocked";

        processor.lockedParams[c.name] = true;
        EXPECT_GT (whitestIn (render (c.make (*this, c.name)), c.padlockBody), 150) << c.kind << " locked";

        processor.lockedParams[""] = true;
        EXPECT_LT (whitestIn (render (c.make (*this, "")), c.padlockBody), 120) << c.kind << " without a name";
    }
}

TEST_F (LookAndFeelTest, KnobLabelsFollowTheNameTable)
{
    struct Case
    {
        const char* name;
        const char* label;
    };

    const Case cases[] = {
        { "REC_THRESH", "TRS" }, { "REC_FADE", "FADE" }, { "PLAY_FADE", "DECLK" },
        { "STUTTER_POS_1", "POS" }, { "STUTTER_RATE_2", "RATE" }, { "STUTTER_SIZE_3", "SIZE" },
        { "STUTTER_SPREAD_4", "SPREAD" }, { "SLICE_DECAY_5", "DECAY" }, { "SLICE_SHIFT_6", "SHIFT" },
        { "MASTER_FILT", "FILTER" }, { "MASTER_FLUTTER_RATE", "RATE" }, { "MASTER_FLUTTER", "DEPTH" },
        { "MASTER_RES", "RES" }, { "MASTER_PITCH", "PITCH" }, { "DELAY_TIME", "TIME" }, { "DELAY_FDBK", "FDBK" },
        { "DELAY_MIX", "MIX" }, { "TUBE_DRIVE", "DRIVE" }, { "FILT_1", "FILTER" }, { "RES_1", "RES" },
        { "DELAY_SEND_2", "DLY SEND" }, { "SEND_2", "REV SEND" }, { "PAN_3", "PAN" }, { "WIDTH_3", "WIDTH" },
        { "FLUX_4", "FLUX" }, { "AURA_4", "AURA" }, { "STOP_TIME_5", "STOP T" }, { "MASTER_STOP_TIME", "STOP T" },
        { "DIST_AMOUNT_6", "DRIVE" }, { "SC_DEPTH", "DEPTH" }, { "SC_RELEASE", "REL" }, { "SC_THRESH", "RES" },
        { "DIVIDER_SMOOTH_7", "SMOOTH" }, { "DIVIDER_7", "DIV" }, { "MORPH_BALANCE", "MORPH" },
        { "MORPH_BLUR", "BLUR" }, { "MORPH_CONTRAST", "CONTRAST" }, { "TEXTURE_AMOUNT", "VOL" },
        { "TEXTURE_PITCH", "PITCH" }, { "DRY_VOL", "IN" }, { "LOOP_START_8", "START" },
        { "LOOP_LENGTH_8", "LENGTH" }, { "PLAY_OFFSET_8", "OFFSET" }, { "LOOP_GRID_8", "GRID" },
        // Not in the table: the name up to its first "_", at most six characters.
        { "PITCH_1", "PITCH" }, { "STRETCH_1", "STRETC" }, { "VOL_1", "VOL" }, { "LFO3_RATE", "LFO3" },
        { "REC_THRESH_1", "RES" }, { "DRY_VOL_2", "DRY" }, { "SNAPSHOTS", "SNAPSH" }, { "", "" },
    };

    // Several names share a label, such as FILTER for both MASTER_FILT and FILT_1. The
    // six-character cut turns STRETCH_1 into STRETC and SNAPSHOTS into SNAPSH, and an empty name
    // gives an empty label.
    for (const auto& c : cases)
        EXPECT_EQ (knobLabel (c.name), juce::String (c.label)) << c.name;
}

TEST_F (LookAndFeelTest, GridAndDividerKnobsShowTheirDivision)
{
    struct Case
    {
        const char* name;
        double value;
        const char* text; // empty: a pointer
    };

    // LOOP_GRID maps 1 to 5 onto 1/4 to 1/64, and DIVIDER maps 1 to 6 onto 1/2 to 1/64. Values
    // round to the nearest step, so 4.5 gives 1/64 and 0.49 gives OFF, while out-of-range values
    // and NaN give OFF. Knobs without a division, MASTER_DIVIDER and DIVIDER_SMOOTH among them,
    // give an empty string.
    const Case cases[] = {
        { "LOOP_GRID_1", 0.0, "OFF" }, { "LOOP_GRID_1", 1.0, "1/4" }, { "LOOP_GRID_1", 2.0, "1/8" },
        { "LOOP_GRID_1", 3.0, "1/16" }, { "LOOP_GRID_1", 4.0, "1/32" }, { "LOOP_GRID_1", 5.0, "1/64" },
        { "LOOP_GRID_1", 4.5, "1/64" }, { "LOOP_GRID_1", 0.49, "OFF" }, { "LOOP_GRID_1", 6.0, "OFF" },
        { "DIVIDER_2", 0.0, "OFF" }, { "DIVIDER_2", 1.0, "1/2" }, { "DIVIDER_2", 2.0, "1/4" },
        { "DIVIDER_2", 3.0, "1/8" }, { "DIVIDER_2", 4.0, "1/16" }, { "DIVIDER_2", 5.0, "1/32" },
        { "DIVIDER_2", 6.0, "1/64" }, { "DIVIDER_2", -1.0, "OFF" },
        { "DIVIDER_SMOOTH_2", 1.0, "" }, { "PAN_1", 1.0, "" }, { "MASTER_DIVIDER", 2.0, "" },
        { "LOOP_GRID_1", std::nan (""), "OFF" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (knobValueText (c.name, c.value), juce::String (c.text)) << c.name << " at " << c.value;
}

// What a knob writes: its label in the dim text colour, and in its middle the division in white
// at 0.8 or, for any other knob, a white pointer at 0.9.
TEST_F (LookAndFeelTest, KnobsDrawTheirLabelAndDivisionOrPointer)
{
    struct Case
    {
        const char* name;
        double minimum, maximum, value;
        const char* label;
        const char* centre; // empty: a pointer
    };

    const Case cases[] = {
        { "LOOP_GRID_1", 0.0, 5.0, 0.0, "GRID", "OFF" },
        { "DIVIDER_3", 0.0, 6.0, 6.0, "DIV", "1/64" },
        { "DIVIDER_SMOOTH_3", 0.0, 1.0, 1.0, "SMOOTH", "" },
        { "STRETCH_2", 0.25, 4.0, 1.0, "STRETC", "" },
    };

    const auto centreColour = juce::Colours::white.withAlpha (0.8f);
    const auto pointerColour = juce::Colours::white.withAlpha (0.9f);

    for (const auto& c : cases)
    {
        auto& k = knob (c.name, c.minimum, c.maximum, c.value);
        juce::Image image (juce::Image::ARGB, k.getWidth(), k.getHeight(), true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        k.paintEntireComponent (g, false);

        const auto* label = recorder.findText (c.label);
        ASSERT_NE (label, nullptr) << c.name;
        EXPECT_EQ (label->colour, Theme::dimTextColour) << c.name;
        EXPECT_FLOAT_EQ (label->font.getHeight(), 9.5f) << c.name;

        if (juce::String (c.centre).isNotEmpty())
        {
            const auto* centre = recorder.findText (c.centre);
            ASSERT_NE (centre, nullptr) << c.name;
            EXPECT_EQ (centre->colour, centreColour) << c.name;
            EXPECT_TRUE (centre->font.isBold()) << c.name;
            // A division replaces the pointer, so nothing may be filled in the pointer colour.
            EXPECT_FALSE (recorder.filledPathIn (pointerColour)) << c.name;
        }
        else
        {
            EXPECT_TRUE (recorder.filledPathIn (pointerColour)) << c.name;
            EXPECT_EQ (recorder.findText ("OFF"), nullptr) << c.name;
        }
    }
}

// A knob whose value waits for the sync grid pulses from the record colour; the same knob with
// nothing waiting keeps the button colour.
TEST_F (LookAndFeelTest, KnobsPulseWhileTheirTrackHoldsAPendingValue)
{
    // Track 3 in the knob names is processor.tracks[2]. The track 4 knob with the same name is the
    // control that must not pulse.
    auto& track = processor.tracks[2];

    struct Case
    {
        const char* name;
        std::function<void (LoopTrack&)> makePending;
    };

    const Case cases[] = {
        { "LOOP_START_3", [] (LoopTrack& t) { t.pendingWindow.startFraction = t.window.startFraction + 0.01f; } },
        { "LOOP_LENGTH_3", [] (LoopTrack& t) { t.pendingWindow.lengthFraction = t.window.lengthFraction - 0.01f; } },
        { "PLAY_OFFSET_3", [] (LoopTrack& t) { t.pendingWindow.offsetFraction = t.window.offsetFraction + 0.01f; } },
        { "LOOP_GRID_3", [] (LoopTrack& t) { t.pendingWindow.grid = t.window.grid + 1; } },
        { "PITCH_3", [] (LoopTrack& t) { t.pendingSpeed = t.speed * 2.0; } },
        { "STRETCH_3", [] (LoopTrack& t) { t.pendingStretch = t.stretch + 0.5f; } },
    };

    // The top of the knob's body, clear of the pointer, the text and the arcs.
    const auto bodyPixel = [] (const juce::Image& image) { return image.getPixelAt (30, 28); };

    for (const auto& c : cases)
    {
        // Pending values are reset to the current ones and published, so every case starts with
        // nothing waiting.
        track.pendingWindow = track.window;
        track.pendingSpeed = track.speed;
        track.pendingStretch = track.stretch;
        track.publishShownSettings();
        // Every knob has range 0..1 and value 0, so only its name decides whether it pulses.
        const auto idle = bodyPixel (render (knob (c.name, 0.0, 1.0, 0.0)));
        // Red exceeding blue by less than 8 means the bluish-grey body; by more than 30, the
        // record colour shows through.
        EXPECT_LT (idle.getRed() - idle.getBlue(), 8) << c.name << " with nothing pending";

        c.makePending (track);
        track.publishShownSettings();
        const auto waiting = bodyPixel (render (knob (c.name, 0.0, 1.0, 0.0)));
        EXPECT_GT (waiting.getRed() - waiting.getBlue(), 30) << c.name << ": " << waiting.toDisplayString (false);

        // dropLastCharacters(1) swaps the track digit, so LOOP_START_3 becomes LOOP_START_4.
        const auto otherTrack = bodyPixel (render (knob (juce::String (c.name).dropLastCharacters (1) + "4", 0.0, 1.0, 0.0)));
        EXPECT_LT (otherTrack.getRed() - otherTrack.getBlue(), 8) << c.name << " on another track";
    }

    track.pendingWindow = track.window;
    track.pendingWindow.startFraction += 0.0005f; // within the threshold: not a change
    track.publishShownSettings();
    const auto tiny = bodyPixel (render (knob ("LOOP_START_3", 0.0, 1.0, 0.0)));
    EXPECT_LT (tiny.getRed() - tiny.getBlue(), 8);
}

TEST_F (LookAndFeelTest, BarsFillInTheColourTheirNameGives)
{
    struct Case
    {
        const char* name;
        Colour (*fill)();
        const char* label;
    };

    const Case cases[] = {
        { "LFO1_RATE", [] { return Theme::lfo1Colour; }, "LFO SPEED" },
        { "LFO2_RATE", [] { return Theme::accentColour; }, "LFO SPEED" },
        { "LFO5_RATE", [] { return Theme::lfo5Colour; }, "LFO SPEED" },
        { "LFO8_RATE", [] { return Theme::lfo8Colour; }, "LFO SPEED" },
        { "SNAPSHOT_GLIDE", [] { return Theme::highlightColour; }, "GLIDE" },
        { "SNAPSHOT_MORPH", [] { return Theme::highlightColour; }, "MORPH" },
        { "MASTER_FILT", [] { return Theme::accentColour; }, "" },
    };

    Theme::applyThemeDarkIndustrial(); // accent and highlight differ here

    for (const auto& c : cases)
    {
        // Value 0.5 on a 120 px bar fills up to about x = 60.
        auto& bar = slider (c.name, juce::Slider::LinearHorizontal, { 0, 0, 120, 30 }, 0.0, 1.0, 0.5);
        juce::Image image (juce::Image::ARGB, 120, 30, true);
        {
            DrawingRecorder recorder (image);
            juce::Graphics g (recorder);
            g.fillAll (backdrop);
            bar.paintEntireComponent (g, false);

            if (juce::String (c.label).isNotEmpty())
            {
                const auto* label = recorder.findText (c.label);
                ASSERT_NE (label, nullptr) << c.name;
                EXPECT_EQ (label->colour, Theme::dimTextColour) << c.name;
            }
            else
            {
                // MASTER_FILT has no label, so the bar writes no text at all.
                EXPECT_TRUE (recorder.runs.empty()) << c.name;
            }
        }

        // Up to the value, the name's colour at 80 % lies over the darkened button colour. At x =
        // 100, past the value, only the darkened button colour remains.
        const auto expected = Theme::buttonColour.darker (0.3f).overlaidWith (c.fill().withAlpha (0.8f));
        EXPECT_TRUE (colourNear (image.getPixelAt (30, 22), expected, 2)) << c.name;
        EXPECT_TRUE (colourNear (image.getPixelAt (100, 22), Theme::buttonColour.darker (0.3f), 2)) << c.name << " past the value";
    }
}

TEST_F (LookAndFeelTest, PopupMenuItemsHighlightOnlyWhenActive)
{
    struct Case
    {
        const char* name;
        bool active, highlighted;
        Colour (*fill)();
        Colour (*text)();
    };

    // Inactive items never highlight and always write in grey. Highlighted active items tint the
    // window colour with 20 % of the highlight and write in the highlight colour.
    const Case cases[] = {
        { "plain", true, false, [] { return Theme::windowColour; }, [] { return Colour (juce::Colours::white); } },
        { "highlighted", true, true, [] { return Theme::windowColour.overlaidWith (Theme::highlightColour.withAlpha (0.2f)); },
          [] { return Theme::highlightColour; } },
        { "inactive", false, false, [] { return Theme::windowColour; }, [] { return Colour (128, 128, 128); } },
        { "inactive highlighted", false, true, [] { return Theme::windowColour; }, [] { return Colour (128, 128, 128); } },
    };

    Theme::applyThemeDarkIndustrial(); // opaque menus, and a highlight that is not white

    for (const auto& c : cases)
    {
        juce::Image image (juce::Image::ARGB, 200, 24, true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        look.drawPopupMenuBackground (g, 200, 24);
        // The item is drawn ticked, with a sub-menu arrow and a shortcut that must not appear. The
        // fill is probed at x = 150, clear of the text and of the 24 px mark square at the right
        // end.
        look.drawPopupMenuItem (g, { 0, 0, 200, 24 }, false, c.active, c.highlighted, true, true, "Load Preset", "Ctrl+L", nullptr, nullptr);

        EXPECT_TRUE (colourNear (image.getPixelAt (150, 12), c.fill(), 2)) << c.name;

        const auto* text = recorder.findText ("Load Preset");
        ASSERT_NE (text, nullptr) << c.name;
        EXPECT_EQ (text->colour, c.text()) << c.name;
        EXPECT_FLOAT_EQ (text->font.getHeight(), 12.0f) << c.name;
        EXPECT_EQ (recorder.findText ("Ctrl+L"), nullptr) << c.name << ": shortcuts are not drawn";
    }
}

// The pixels of the square at the right end of a menu item whose colour lies near the expected
// one; the rest of the square keeps the menu's background.
int pixelsNear (const juce::Image& image, juce::Rectangle<int> area, Colour expected, int tolerance)
{
    auto count = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (largestChannelDifference (image.getPixelAt (x, y), expected) <= tolerance)
                ++count;

    return count;
}

// Compares every pixel of area exactly and stops at the first mismatch.
bool sameImages (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

TEST_F (LookAndFeelTest, PopupMenuItemsShowTheirTickAndSubMenuArrowInTheThemeColours)
{
    struct Case
    {
        const char* name;
        bool active, highlighted, ticked, subMenu;
        Colour (*mark)(); // the colour of the tick or arrow; none for a plain item
    };

    const Case cases[] = {
        { "plain", true, false, false, false, nullptr },
        { "plain highlighted", true, true, false, false, nullptr },
        { "ticked", true, false, true, false, [] { return Theme::highlightColour; } },
        { "ticked highlighted", true, true, true, false, [] { return Theme::highlightColour; } },
        { "ticked inactive", false, false, true, false, [] { return Colour (128, 128, 128); } },
        { "sub-menu", true, false, false, true, [] { return Colour (juce::Colours::white); } },
        { "sub-menu highlighted", true, true, false, true, [] { return Theme::highlightColour; } },
    };

    const juce::Rectangle<int> item (0, 0, 200, 22);
    // The mark square is the last 22 x 22 of the item, from x = 178 to x = 200.
    const auto markSquare = item.withLeft (item.getRight() - item.getHeight());

    // Draws one case with or without its tick and arrow, so any difference between the two images
    // is the mark alone.
    const auto draw = [this, item] (const Case& c, bool withMarks)
    {
        juce::Image image (juce::Image::ARGB, item.getWidth(), item.getHeight(), true);
        juce::Graphics g (image);
        look.drawPopupMenuBackground (g, item.getWidth(), item.getHeight());
        look.drawPopupMenuItem (g, item, false, c.active, c.highlighted, withMarks && c.ticked, withMarks && c.subMenu,
                                "Sync Pitch/Stretch", {}, nullptr, nullptr);
        return image;
    };

    for (const auto& theme : themeCases)
    {
        theme.apply();

        for (const auto& c : cases)
        {
            const auto shown = draw (c, true);
            const auto unmarked = draw (c, false);
            const auto label = juce::String (theme.name) + ", " + c.name;

            EXPECT_TRUE (sameImages (shown, unmarked, item.withRight (markSquare.getX()))) << label << ": the text is left as it was";

            if (c.mark == nullptr)
            {
                EXPECT_TRUE (sameImages (shown, unmarked, markSquare)) << label;
            }
            else
            {
                // Tolerance 60 allows for antialiased edges. At least 6 pixels near the mark
                // colour show that the mark was drawn in it.
                EXPECT_GE (pixelsNear (shown, markSquare, c.mark(), 60), 6) << label;
            }
        }
    }
}

TEST_F (LookAndFeelTest, ComboBoxesShowTheirTextInRobotoLeftOfAnArrowLitWhileEnabled)
{
    Theme::applyThemeDarkIndustrial();

    for (const auto enabled : { true, false })
    {
        auto& box = adopt (std::make_unique<juce::ComboBox>(), "DELAY_TYPE", { 0, 0, 100, 24 });
        box.addItemList ({ "TAPE", "PING" }, 1);
        box.setSelectedId (1, juce::dontSendNotification);
        box.setEnabled (enabled);

        juce::Image image (juce::Image::ARGB, 100, 24, true);
        DrawingRecorder recorder (image);
        juce::Graphics g (recorder);
        box.paintEntireComponent (g, false);

        const auto* text = recorder.findText ("TAPE");
        ASSERT_NE (text, nullptr);
        EXPECT_FLOAT_EQ (text->font.getHeight(), 11.0f);
        EXPECT_FALSE (text->font.isBold());

        // The tip of the arrow, at (w - 10, h / 2 + 3).
        const auto arrow = image.getPixelAt (90, 14);
        // When enabled, the expected arrow tip is the highlight at 80 % over the darkened button
        // colour; when disabled, grey. The wide tolerance allows for the antialiased tip, and the
        // red-minus-blue check tells the Dark Industrial highlight apart from grey.
        const auto expected = enabled ? Theme::buttonColour.darker (0.3f).overlaidWith (Theme::highlightColour.withAlpha (0.8f))
                                      : grey;
        EXPECT_TRUE (colourNear (arrow, expected, 40)) << (enabled ? "enabled" : "disabled");
        EXPECT_EQ (arrow.getRed() - arrow.getBlue() > 60, enabled) << arrow.toDisplayString (false);
    }

    auto& box = adopt (std::make_unique<juce::ComboBox>(), "DELAY_TYPE", { 0, 0, 100, 24 });
    juce::Label label;
    look.positionComboBoxText (box, label);
    // The label spans x = 1 to 81 and y = 1 to 23, leaving 19 px on the right of the 100 px box
    // for the arrow.
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 80, 22));
    EXPECT_EQ (label.getJustificationType(), juce::Justification (juce::Justification::centred));
}

TEST_F (LookAndFeelTest, VolumeSlidersLeaveRoomAboveAndBelowTheirTrack)
{
    auto& volume = volumeSlider ("VOL_1", 0.5);
    const auto layout = look.getSliderLayout (volume);
    // 24 px off the top and bottom of 300 leaves 252 for the track, the room the thumb needs at
    // either end.
    EXPECT_EQ (layout.sliderBounds, juce::Rectangle<int> (0, 24, 40, 252));
    EXPECT_TRUE (layout.textBoxBounds.isEmpty());

    auto& tiny = volumeSlider ("VOL_2", 0.5);
    tiny.setBounds (0, 0, 40, 30);
    // On a 30 px slider, 30 − 48 would be −18, so the height stays at 0 rather than going
    // negative.
    EXPECT_EQ (look.getSliderLayout (tiny).sliderBounds, juce::Rectangle<int> (0, 24, 40, 0));

    auto& pan = knob ("PAN_1", 0.0, 1.0, 0.5);
    // Rotary knobs keep the base class layout unchanged.
    EXPECT_EQ (look.getSliderLayout (pan).sliderBounds, look.LookAndFeel_V4::getSliderLayout (pan).sliderBounds);
}

// Controls of every size down to nothing draw without failing.
TEST_F (LookAndFeelTest, DegenerateSizesDrawNothingWrong)
{
    for (const auto size : { juce::Rectangle<int> (0, 0, 0, 0), juce::Rectangle<int> (0, 0, 1, 1), juce::Rectangle<int> (0, 0, 3, 9) })
    {
        // Locked, so the padlock is drawn at these sizes too.
        processor.lockedParams["VOL_1"] = true;
        auto& volume = volumeSlider ("VOL_1", 1.0);
        volume.setBounds (size);
        auto& k = knob ("LOOP_GRID_1", 0.0, 5.0, 0.0);
        k.setBounds (size);
        auto& bar = slider ("LFO1_RATE", juce::Slider::LinearHorizontal, size, 0.0, 1.0, 1.0);
        auto& b = button ("RND_ALL", true, "ALL");
        b.setBounds (size);

        for (auto* component : std::initializer_list<juce::Component*> { &volume, &k, &bar, &b })
        {
            // 4 x 10 holds the largest size tried, 3 x 9.
            juce::Image image (juce::Image::ARGB, 4, 10, true);
            juce::Graphics g (image);
            component->paintEntireComponent (g, false);
        }
    }
}

TEST (EditorFonts, RobotoComesFromTheSystem)
{
    ASSERT_TRUE (EditorFonts::robotoIsInstalled()) << "scripts/setup.sh installs fonts-roboto-unhinted";

    const auto font = EditorFonts::roboto (13.0f, juce::Font::bold);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "Roboto");
    EXPECT_EQ (font.getTypefacePtr()->getStyle(), "Bold");
}

// In a process of its own whose font folders hold no Roboto: the default sans-serif family keeps
// the style asked for, where the name alone would give an unnamed regular face.
TEST (EditorFontsDeathTest, MissingRobotoFallsBackToTheDefaultSansSerifInTheSameStyle)
{
    // The threadsafe style runs the death test in a freshly started copy of the test binary. That
    // copy inherits JUCE_FONT_PATH, pointing at a DejaVu-only folder, and loads fonts from
    // scratch.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    const auto previous = juce::SystemStats::getEnvironmentVariable ("JUCE_FONT_PATH", {});
    setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/dejavu", 1);

    const auto fallsBackCleanly = []
    {
        const auto font = EditorFonts::roboto (13.0f, juce::Font::bold);
        const auto byNameOnly = juce::Font ("Roboto", 13.0f, juce::Font::bold);
        return ! EditorFonts::robotoIsInstalled() && font.getTypefacePtr()->getName().isNotEmpty()
            && font.getTypefacePtr()->getStyle() == "Bold" && font.getAscent() < 13.0f
            && byNameOnly.getTypefacePtr()->getName().isEmpty();
    };

    // std::_Exit ends the child at once with the check's result as its exit code, running no
    // destructors or exit handlers.
    EXPECT_EXIT (std::_Exit (fallsBackCleanly() ? 0 : 1), ::testing::ExitedWithCode (0), "");

    // Restores the parent's environment, so later tests see the fonts as they were.
    if (previous.isEmpty())
        unsetenv ("JUCE_FONT_PATH");
    else
        setenv ("JUCE_FONT_PATH", previous.toRawUTF8(), 1);
}
