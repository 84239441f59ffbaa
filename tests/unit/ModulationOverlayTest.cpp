#include "editor/ModulationInteractionOverlay.h"
#include "editor/ThemePalette.h"
#include "tests/support/MessagePump.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/unit/EditorFixture.h"
#include "tests/unit/EditorRenders.h"
#include "tests/unit/RepaintRecorder.h"
#include "tests/unit/SynthesisedMouse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// The modulation overlay driven as a user would: opened by an LFO panel's MAP button in the MOD
// view, clicked, dragged and right-clicked with events built as JUCE delivers them to it (it
// covers the window, so it receives them all), and checked through the modulation table that the
// audio thread reads in its next block.

namespace
{
using synthesised::closeMenus;
using synthesised::eventAt;
using synthesised::left;
using synthesised::right;

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;

// The window of the popup menu on the screen.
juce::Component& shownMenuWindow()
{
    for (int i = 0; i < juce::ComponentPeer::getNumPeers(); ++i)
        if (auto& window = juce::ComponentPeer::getPeer (i)->getComponent(); window.getName() == "menu")
            return window;

    throw std::logic_error ("no menu is shown");
}

using Depths = std::array<float, kNumLfos>;

// A prepared processor's window in the MOD view, its overlay found among the window's children.
struct OverlayFixture : EditorFixture
{
    explicit OverlayFixture (int trackCount = 4, float guiScale = 1.0f, int theme = 0)
        : EditorFixture (trackCount, guiScale, theme)
    {
        processor.prepareToPlay (kRate, kBlock);

        for (auto* child : editor->getChildren())
        {
            if (auto* found = dynamic_cast<ModulationInteractionOverlay*> (child))
                overlay = found;

            if (auto* panel = dynamic_cast<LfoPanel*> (child))
                panels.push_back (panel);
        }

        if (overlay == nullptr || panels.size() != (size_t) kNumLfos)
            throw std::logic_error ("the window lacks its modulation overlay or an LFO panel");

        auto* modButton = dynamic_cast<juce::Button*> (find ("MON_MOD"));

        if (modButton == nullptr)
            throw std::logic_error ("the window has no MON / MOD button");

        modButton->triggerClick();
        dispatchPendingMessages();
    }

    // LFO 0..7's panel selected and its MAP button clicked on.
    void openFor (int lfo)
    {
        auto& button = lfoSelectButton (lfo);
        button.triggerClick();
        dispatchPendingMessages();
        panels[(size_t) lfo]->mapButton.triggerClick();
        dispatchPendingMessages();
    }

    juce::Button& lfoSelectButton (int lfo) const
    {
        for (auto* child : editor->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getRadioGroupId() != 0 && button->getButtonText() == juce::String (lfo + 1))
                return *button;

        throw std::logic_error ("no select button for LFO " + std::to_string (lfo + 1));
    }

    juce::Slider& slider (const juce::String& id) const
    {
        if (auto* found = dynamic_cast<juce::Slider*> (find (id)))
            return *found;

        throw std::logic_error ("no slider " + id.toStdString());
    }

    // Where a component's centre lies in the overlay, which covers the window.
    juce::Point<float> centreOf (const juce::Component& component) const
    {
        return overlay->getLocalPoint (&component, component.getLocalBounds().toFloat().getCentre());
    }

    void press (juce::Point<float> at, juce::ModifierKeys mods = left) { overlay->mouseDown (eventAt (*overlay, at, mods)); }
    void drag (juce::Point<float> at) { overlay->mouseDrag (eventAt (*overlay, at, left)); }
    void release (juce::Point<float> at) { overlay->mouseUp (eventAt (*overlay, at, {})); }

    // A press at the slider's centre, dragged dy pixels down (negative: up) and released.
    void clickAndDrag (const juce::String& id, float dy)
    {
        const auto at = centreOf (slider (id));
        press (at);

        if (dy != 0.0f)
            drag (at.translated (0.0f, dy));

        release (at.translated (0.0f, dy));
    }

    int row (const juce::String& id) const { return processor.getParameterIndex (id); }

    // The depths of the parameter's row, as the audio thread loads them.
    Depths depths (const juce::String& id) const
    {
        Depths result {};

        for (int k = 0; k < kNumLfos; ++k)
            result[(size_t) k] = processor.modulation.getDepth (row (id), k);

        return result;
    }

    // Every depth of the table, to see that a gesture changed none.
    std::vector<float> wholeTable() const
    {
        std::vector<float> all;

        for (int row = 0; row < ModulationTable::kNumRows; ++row)
            for (int lfo = 0; lfo < kNumLfos; ++lfo)
                all.push_back (processor.modulation.getDepth (row, lfo));

        return all;
    }

    ModulationInteractionOverlay* overlay = nullptr;
    std::vector<LfoPanel*> panels;
};

Depths only (int lfo, float depth)
{
    Depths result {};
    result[(size_t) lfo] = depth;
    return result;
}

void expectDepths (const Depths& actual, const Depths& expected, const std::string& what)
{
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR (actual[k], expected[k], 1.0e-5f) << what << ", LFO " << k + 1;
}
} // namespace

// A click cycles the slider's link to the overlay's LFO (+0.5, -0.5, off) and the drag that
// follows goes on from the depth the click set, 0.01 per pixel upwards, within -1..1; a link to
// another LFO gives way.
TEST (ModulationOverlay, AClickCyclesTheLinkAndTheDragFollowsFromIt)
{
    constexpr int lfo = 2;

    const struct
    {
        const char* what;
        int linkedLfo; // -1: none
        float linkedDepth;
        float dy;
        float expected;
    } cases[] = {
        { "unlinked, clicked", -1, 0.0f, 0.0f, 0.5f },
        { "unlinked, dragged up 20 px", -1, 0.0f, -20.0f, 0.7f },
        { "unlinked, dragged down 300 px", -1, 0.0f, 300.0f, -1.0f },
        { "unlinked, dragged up 100 px", -1, 0.0f, -100.0f, 1.0f },
        { "at +0.5, clicked", lfo, 0.5f, 0.0f, -0.5f },
        { "at +0.5, dragged up 10 px", lfo, 0.5f, -10.0f, -0.4f },
        { "at -0.5, clicked", lfo, -0.5f, 0.0f, 0.0f },
        { "at -0.5, dragged up 30 px", lfo, -0.5f, -30.0f, 0.3f },
        { "at +0.3, dragged down 5 px", lfo, 0.3f, 5.0f, -0.55f },
        { "on LFO 6 at 0.8, clicked", 5, 0.8f, 0.0f, 0.5f },
        { "on LFO 6 at 0.8, dragged down 50 px", 5, 0.8f, 50.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        OverlayFixture f;
        f.openFor (lfo);
        ASSERT_TRUE (f.overlay->isVisible()) << c.what;

        if (c.linkedLfo >= 0)
            f.processor.setModulationLink ("FILT_2", c.linkedLfo, c.linkedDepth);

        f.clickAndDrag ("FILT_2", c.dy);

        expectDepths (f.depths ("FILT_2"), only (lfo, c.expected), c.what);
        EXPECT_TRUE (f.overlay->isVisible()) << c.what;

        // The row the audio thread finds for track 2's filter, with LFO 3 at its top.
        std::array<float, kNumLfos> lfoValues {};
        lfoValues[(size_t) lfo] = 1.0f;
        const auto filterRow = f.processor.modulation.trackModRows[1][ModulationTable::filt];
        EXPECT_NEAR (f.processor.getModulatedValue (filterRow, 0.2f, lfoValues.data()), 0.2f + c.expected, 1.0e-5f) << c.what;
    }
}

// The drag follows the mouse, not the steps it took, and every step replaces the last depth.
TEST (ModulationOverlay, EachDragStepSetsTheDepthFromThePress)
{
    OverlayFixture f;
    f.openFor (0);
    const auto at = f.centreOf (f.slider ("REVERB"));

    f.press (at);

    for (const auto& [dy, expected] : { std::pair { -10.0f, 0.6f }, { -45.0f, 0.95f }, { 20.0f, 0.3f }, { 0.0f, 0.5f } })
    {
        f.drag (at.translated (0.0f, dy));
        expectDepths (f.depths ("REVERB"), only (0, expected), "dragged by " + std::to_string (dy));
    }

    std::array<float, kNumLfos> lfoValues { -1.0f };
    EXPECT_NEAR (f.processor.getModulatedValue (f.processor.modulation.masterModRows[ModulationTable::reverb], 0.6f, lfoValues.data()), 0.1f, 1.0e-5f);
}

// Without a click rule installed the drag starts from the depth the table holds for the
// overlay's LFO, one of 0.001 or less in magnitude counting as none.
TEST (ModulationOverlay, WithoutAClickRuleTheDragStartsFromTheTable)
{
    const struct
    {
        float stored, expected;
    } cases[] = { { 0.3f, 0.4f }, { -0.6f, -0.5f }, { 0.0005f, 0.1f }, { -0.001f, 0.1f }, { 0.0011f, 0.1011f } };

    for (const auto& c : cases)
    {
        OverlayFixture f;
        f.openFor (4);
        f.overlay->onSliderClicked = nullptr;
        f.processor.modulation.setDepth (f.row ("RES_2"), 4, c.stored);

        f.clickAndDrag ("RES_2", -10.0f);

        expectDepths (f.depths ("RES_2"), only (4, c.expected), "from " + std::to_string (c.stored));
    }
}

// Once the button is up, moving the mouse changes nothing; a drag without a press neither.
TEST (ModulationOverlay, OnlyADragAfterAPressOnASliderChangesTheDepth)
{
    OverlayFixture f;
    f.openFor (1);
    const auto at = f.centreOf (f.slider ("PAN_1"));

    f.drag (at.translated (0.0f, -30.0f));
    expectDepths (f.depths ("PAN_1"), {}, "dragged before any press");

    f.press (at);
    f.release (at);
    f.drag (at.translated (0.0f, -30.0f));
    expectDepths (f.depths ("PAN_1"), only (1, 0.5f), "dragged after the release");

    f.press (at, right);
    EXPECT_TRUE (closeMenus()) << "the menu of PAN_1";
    f.drag (at.translated (0.0f, -30.0f));
    expectDepths (f.depths ("PAN_1"), only (1, 0.5f), "dragged after a right-click");

    // A right-click while a drag is still held ends it.
    const auto width = f.centreOf (f.slider ("WIDTH_1"));
    f.press (width);
    f.press (at, right);
    EXPECT_TRUE (closeMenus()) << "the menu of PAN_1";
    f.drag (at.translated (0.0f, -30.0f));
    expectDepths (f.depths ("PAN_1"), only (1, 0.5f), "PAN_1 dragged after a right-click during a drag");
    expectDepths (f.depths ("WIDTH_1"), only (1, 0.5f), "WIDTH_1 dragged after a right-click during a drag");
}

// An overlay told of an LFO beyond the eight reads no depth for it and drags none, so the link
// that the window's click rule made for its own LFO stays.
TEST (ModulationOverlay, AnLfoBeyondTheEightDragsNothing)
{
    OverlayFixture f;
    f.openFor (1);
    f.overlay->lfoIndex = kNumLfos;

    f.clickAndDrag ("PAN_1", -30.0f);

    expectDepths (f.depths ("PAN_1"), only (1, 0.5f), "PAN_1");
}

// The rings of the whole window follow each change: the click repaints the clicked knob, every
// drag step and a menu choice the window.
TEST (ModulationOverlay, ChangesRepaintTheRings)
{
    OverlayFixture f;
    f.openFor (0);
    f.editor->setVisible (true); // an invisible window asks for no repaints at all
    auto* recorder = new RepaintRecorder();
    f.editor->setCachedComponentImage (recorder);
    auto& filter = f.slider ("FILT_1");
    const auto at = f.centreOf (filter);

    f.press (at);
    EXPECT_TRUE (recorder->asked (filter.getBounds())) << "the click";

    for (const auto dy : { -5.0f, -10.0f })
    {
        recorder->clear();
        f.drag (at.translated (0.0f, dy));
        EXPECT_TRUE (recorder->everything) << "dragged by " << dy;
    }

    recorder->clear();
    f.release (at);
    f.overlay->handleAssignMenuResult (2, "FILT_1");
    EXPECT_TRUE (recorder->everything) << "a menu choice";

    f.editor->setCachedComponentImage (nullptr);
}

// A click on the slider inside the LFO panel finds it too, and links the LFO's own rate. The
// slider is put in a corner of the panel, wherever the panel lays it out.
TEST (ModulationOverlay, ASliderInsideThePanelIsFound)
{
    OverlayFixture f;
    f.openFor (3);
    auto& rate = f.slider ("LFO4_RATE");
    auto& panel = *rate.getParentComponent();
    ASSERT_TRUE (rate.isVisible() && panel.isVisible());
    rate.setBounds (panel.getLocalBounds().removeFromRight (100).removeFromBottom (30));

    f.clickAndDrag ("LFO4_RATE", -10.0f);

    expectDepths (f.depths ("LFO4_RATE"), only (3, 0.6f), "LFO4_RATE");
    EXPECT_TRUE (f.overlay->isVisible());
}

// A click beside every slider, on a button, on a combo box or on the MAP button itself hides the
// overlay and switches its MAP button off, and links nothing.
TEST (ModulationOverlay, AClickBesideTheSlidersDismissesIt)
{
    struct Case
    {
        const char* what;
        std::function<juce::Point<float> (const OverlayFixture&)> where;
    };

    const Case cases[] = {
        { "between two rows of knobs", [] (const OverlayFixture& f)
          {
              const auto pan = f.slider ("PAN_1").getBounds();
              return juce::Point<float> ((float) pan.getCentreX(), (float) pan.getBottom() + 2.0f);
          } },
        { "track 1's INIT button", [] (const OverlayFixture& f) { return f.centreOf (f.editor->trackStrip (0).resetButton); } },
        { "the SYNC_MODE box", [] (const OverlayFixture& f) { return f.centreOf (*f.find ("SYNC_MODE")); } },
        { "the MAP button", [] (const OverlayFixture& f) { return f.centreOf (f.panels[4]->mapButton); } },
        { "a track circle", [] (const OverlayFixture& f) { return f.editor->getCircleRowArea().toFloat().getCentre(); } },
    };

    for (const auto& c : cases)
    {
        for (const auto mods : { left, right })
        {
            OverlayFixture f;
            f.openFor (4);
            ASSERT_TRUE (f.panels[4]->mapButton.getToggleState()) << c.what;
            const auto before = f.wholeTable();
            const auto at = c.where (f);

            ASSERT_EQ (f.overlay->findSliderAt (f.overlay->localPointToGlobal (at)), nullptr) << c.what;
            f.press (at, mods);
            f.drag (at.translated (0.0f, -40.0f));

            EXPECT_FALSE (f.overlay->isVisible()) << c.what;
            EXPECT_FALSE (f.panels[4]->mapButton.getToggleState()) << c.what;
            EXPECT_FALSE (closeMenus()) << c.what;
            EXPECT_EQ (f.wholeTable(), before) << c.what;
        }
    }
}

// A track column hidden since the last layout keeps its controls where they were: its sliders
// are never found there, even with the mouse over them.
TEST (ModulationOverlay, ASliderOfAHiddenTrackIsNeverFound)
{
    OverlayFixture f (4);
    f.openFor (0);
    f.processor.activeTrackCount = 3;
    f.editor->updateTrackVisibility();
    auto& hidden = f.slider ("FILT_4");
    ASSERT_FALSE (hidden.isVisible());
    ASSERT_FALSE (hidden.getBounds().isEmpty());
    const auto at = f.centreOf (hidden);

    const auto before = f.wholeTable();
    f.press (at);
    f.drag (at.translated (0.0f, -40.0f));

    EXPECT_EQ (f.wholeTable(), before);
    EXPECT_FALSE (f.overlay->isVisible());
}

// The tube drive knob is named "TUBE_DRIVE", which is no parameter: it is a slider, so the click
// does not dismiss, but neither the click nor the drag touches the table.
TEST (ModulationOverlay, ASliderNamedAfterNoParameterChangesNothing)
{
    OverlayFixture f;
    f.openFor (0);
    ASSERT_EQ (f.row ("TUBE_DRIVE"), -1);
    const auto before = f.wholeTable();

    f.clickAndDrag ("TUBE_DRIVE", -30.0f);

    EXPECT_EQ (f.wholeTable(), before);
    EXPECT_TRUE (f.overlay->isVisible());
}

// A right-click on a slider offers LFOs 1 to 4 and the clearing, whichever LFO the overlay edits,
// and leaves the overlay shown; the chosen LFO links at 0.5 without becoming the overlay's.
TEST (ModulationOverlay, TheRightClickMenuAssignsOneOfTheFirstFourLfos)
{
    OverlayFixture f;
    f.openFor (6);
    const auto before = f.wholeTable();

    f.press (f.centreOf (f.slider ("STUTTER_RATE_3")), right);
    EXPECT_EQ (&shownMenuWindow().getLookAndFeel(), &f.editor->getLookAndFeel()) << "the menu takes the window's look";
    EXPECT_TRUE (closeMenus()) << "a menu was shown";
    EXPECT_EQ (f.wholeTable(), before) << "dismissing the menu changes nothing";
    EXPECT_TRUE (f.overlay->isVisible());

    const auto menu = ModulationInteractionOverlay::createAssignMenu ("STUTTER_RATE_3");
    std::vector<std::pair<int, juce::String>> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.emplace_back (it.getItem().itemID, it.getItem().text);

    const std::vector<std::pair<int, juce::String>> expected {
        { 0, "Assign LFO to STUTTER_RATE_3" }, { 1, "LFO 1 (Orange)" }, { 2, "LFO 2 (Cyan)" },
        { 3, "LFO 3 (Green)" },                { 4, "LFO 4 (Pink)" },   { 5, "Clear All Modulation" },
    };
    EXPECT_EQ (items, expected);

    const struct
    {
        int item;
        Depths depths;
    } choices[] = {
        { 3, only (2, 0.5f) }, { 1, only (0, 0.5f) }, { 0, only (0, 0.5f) }, { 4, only (3, 0.5f) }, { 5, {} },
    };

    for (const auto& choice : choices)
    {
        f.overlay->handleAssignMenuResult (choice.item, "STUTTER_RATE_3");
        expectDepths (f.depths ("STUTTER_RATE_3"), choice.depths, "item " + std::to_string (choice.item));
        EXPECT_EQ (f.overlay->lfoIndex, 6);
    }
}

// The window's own transform scales the slider bounds and the event alike: the same place hits
// the same slider at every GUI scale, up to the slider's edge and not past it.
TEST (ModulationOverlay, SlidersAreFoundAtEveryGuiScale)
{
    for (const auto scale : { 0.5f, 0.7f, 1.0f, 1.5f })
    {
        OverlayFixture f (4, scale);
        f.openFor (1);
        const auto label = "scale " + std::to_string (scale);
        auto& filter = f.slider ("FILT_3");
        const auto bounds = filter.getBounds().toFloat();
        const auto find = [&f] (juce::Point<float> at) { return f.overlay->findSliderAt (f.overlay->localPointToGlobal (at)); };

        EXPECT_EQ (find (bounds.getTopLeft()), &filter) << label;
        EXPECT_EQ (find (bounds.getBottomRight() - juce::Point<float> (0.01f, 0.01f)), &filter) << label;
        EXPECT_NE (find (bounds.getTopLeft() - juce::Point<float> (0.01f, 0.0f)), &filter) << label;
        EXPECT_NE (find (bounds.getBottomRight()), &filter) << label;

        f.clickAndDrag ("FILT_3", -25.0f);
        expectDepths (f.depths ("FILT_3"), only (1, 0.75f), label);
    }
}

// Without its window the overlay finds no slider, so any click asks to be dismissed.
TEST (ModulationOverlay, WithoutAWindowEveryClickDismisses)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    ModulationInteractionOverlay overlay (processor);
    juce::Slider slider;
    slider.setName ("FILT_1");
    overlay.setBounds (0, 0, 200, 200);
    overlay.addAndMakeVisible (slider);
    slider.setBounds (0, 0, 200, 200);

    int dismissals = 0, clicks = 0;
    overlay.onDismiss = [&] { ++dismissals; };
    overlay.onSliderClicked = [&] (juce::Slider*) { ++clicks; };

    overlay.mouseDown (eventAt (overlay, { 50.0f, 50.0f }, left));
    overlay.mouseDrag (eventAt (overlay, { 50.0f, 10.0f }, left));

    EXPECT_EQ (dismissals, 1);
    EXPECT_EQ (clicks, 0);
    EXPECT_EQ (processor.modulation.getDepth (processor.getParameterIndex ("FILT_1"), 0), 0.0f);
    overlay.removeChildComponent (&slider);
}

// Switching the MAP button off hides the overlay; showing it covers the whole window and puts it
// in front of every control.
TEST (ModulationOverlay, TheMapButtonShowsAndHidesIt)
{
    OverlayFixture f;
    f.openFor (5);

    EXPECT_TRUE (f.overlay->isVisible());
    EXPECT_EQ (f.overlay->getBounds(), f.editor->getLocalBounds());
    EXPECT_EQ (f.overlay->lfoIndex, 5);
    EXPECT_EQ (f.editor->getIndexOfChildComponent (f.overlay), f.editor->getNumChildComponents() - 1);

    f.panels[5]->mapButton.triggerClick();
    dispatchPendingMessages();
    EXPECT_FALSE (f.overlay->isVisible());
}

namespace
{
// The point of a slider's modulation ring at a proportion of its travel, in the window.
juce::Point<int> ringPoint (const juce::Slider& slider, float proportion)
{
    const auto bounds = slider.getBounds().toFloat();
    const auto top = std::min (bounds.getHeight(), 12.0f);
    const auto cx = bounds.getCentreX(), cy = bounds.getY() + top + (bounds.getHeight() - top) * 0.5f;
    const auto radius = std::min (bounds.getWidth(), bounds.getHeight() - top) * 0.5f - 4.0f;
    const auto rotary = slider.getRotaryParameters();
    const auto angle = rotary.startAngleRadians + proportion * (rotary.endAngleRadians - rotary.startAngleRadians);
    return juce::Point<float> (cx + radius * std::sin (angle), cy - radius * std::cos (angle)).roundToInt();
}

bool near (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

juce::String describe (juce::Colour colour) { return colour.toDisplayString (false); }
} // namespace

// The window in each theme with the overlay shown for LFO 1 after three sliders were linked with
// it (one dragged, one flipped negative, one through the menu to LFO 2), written for anyone to look
// at. The overlay itself adds nothing to the picture; the rings it made show in their LFO colours.
TEST (ModulationOverlay, Renders)
{
    for (const auto& theme : kThemeRenderNames)
    {
        OverlayFixture f (4, 1.0f, theme.theme);
        const auto name = "modulation-overlay-" + juce::String (theme.name);
        f.processor.lfoBank.lfos[0].value = 1.0f;
        f.processor.lfoBank.lfos[1].value = 0.0f;

        for (const auto* id : { "PAN_1", "PAN_2", "PAN_3" })
            ASSERT_FLOAT_EQ (f.parameter (id).getValue(), 0.5f) << id;

        // On the live arcs: PAN_1 from 0.5 to 0.9, PAN_2 from 0.5 to 0.75, PAN_3 from 0 to 0.5.
        const struct
        {
            const char* id;
            float proportion;
            int lfo;
        } probes[] = { { "PAN_1", 0.7f, 0 }, { "PAN_2", 0.625f, 1 }, { "PAN_3", 0.25f, 0 } };

        f.openFor (0);
        const auto unlinked = f.editor->createComponentSnapshot (f.editor->getLocalBounds());

        f.clickAndDrag ("PAN_1", 10.0f);
        f.clickAndDrag ("PAN_3", 0.0f);
        f.clickAndDrag ("PAN_3", 0.0f);
        f.overlay->handleAssignMenuResult (2, "PAN_2");
        expectDepths (f.depths ("PAN_1"), only (0, 0.4f), "PAN_1");
        expectDepths (f.depths ("PAN_3"), only (0, -0.5f), "PAN_3");

        ASSERT_TRUE (f.overlay->isVisible());
        const auto shown = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        EXPECT_TRUE (writeRender (shown, name + ".png").existsAsFile()) << name;

        for (const auto& probe : probes)
        {
            const auto at = ringPoint (f.slider (probe.id), probe.proportion);
            const auto colour = Theme::lfoColour (probe.lfo);
            const auto linkedPixel = shown.getPixelAt (at.x, at.y), unlinkedPixel = unlinked.getPixelAt (at.x, at.y);

            EXPECT_TRUE (near (linkedPixel, colour, 40)) << name << ", " << probe.id << ": " << describe (linkedPixel);
            EXPECT_FALSE (near (unlinkedPixel, colour, 40)) << name << ", " << probe.id << " unlinked: " << describe (unlinkedPixel);
        }

        f.overlay->setVisible (false);
        const auto hidden = f.editor->createComponentSnapshot (f.editor->getLocalBounds());
        int differing = 0;

        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
                differing += shown.getPixelAt (x, y) != hidden.getPixelAt (x, y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << name << ": the overlay is transparent";
    }
}

// Through the window's own peer, as the system delivers a real press, drag and release: the
// overlay takes them over the knob, which keeps its value, and the link follows the drag.
TEST (ModulationOverlay, ARealDragOverAKnobMovesTheDepthNotTheKnob)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        GTEST_SKIP() << "needs an X display";

    OverlayFixture f;
    f.openFor (0);
    // Almost wholly off the screen, away from the pointer and from the other tests' windows: a
    // window that the real pointer enters or leaves while the test runs gets the display's own
    // crossing events in the middle of the synthesised drag.
    f.editor->setTopLeftPosition (1900, 1060);
    f.editor->addToDesktop (0);
    f.editor->setVisible (true);
    dispatchPendingMessages();
    auto* peer = f.editor->getPeer();
    ASSERT_NE (peer, nullptr);

    const auto before = f.parameter ("PAN_1").getValue();
    const auto at = f.centreOf (f.slider ("PAN_1"));
    juce::int64 time = juce::Time::currentTimeMillis();
    const auto send = [&] (juce::Point<float> position, juce::ModifierKeys mods)
    {
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, ++time);
        dispatchPendingMessages();
    };

    send (at, {});
    send (at, left);

    for (int step = 1; step <= 4; ++step)
        send (at.translated (0.0f, -5.0f * (float) step), left);

    send (at.translated (0.0f, -20.0f), {});

    expectDepths (f.depths ("PAN_1"), only (0, 0.7f), "after the drag");
    EXPECT_FLOAT_EQ (f.parameter ("PAN_1").getValue(), before);
    EXPECT_TRUE (f.overlay->isVisible());

    f.editor->removeFromDesktop();
}
