/*
 * Drives the editor's parameter menus the way a right-click does. rightClickOn builds a mouse
 * event on a control, and the editor turns it into a ParameterMenuContext. ParameterMenu::build
 * makes the menu from the processor and that context, and handleParameterMenuResult carries out a
 * chosen item id on the processor's locks, switches and modulation links. Menus are compared as
 * text lines from linesOf against lists put together by lockLines, lfoLines and joined, so one
 * expected list per control states ids, texts, ticks and separators at once. The track menu is
 * checked the same way through TrackMenu::build and handleTrackMenuResult.
 */
#include "editor/ParameterMenu.h"
#include "editor/TrackMenu.h"
#include "tests/unit/EditorFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The context menus of the controls and the track circles: which control names which parameter,
// the items each menu offers, and what each chosen item does.

namespace
{
// The right-button flag is what makes the event below read as a right-click rather than a plain
// press.
const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier);

// An event as the window receives it as a mouse listener of a control: relative to the control.
juce::MouseEvent rightClickOn (juce::Component& control)
{
    // The event is built field by field in the order the framework's MouseEvent constructor takes
    // them.
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    // The centre in the control's own coordinates serves as both the position and the mouse-down
    // position, so the click lands inside the control whatever its place in the window.
    const auto at = control.getLocalBounds().getCentre().toFloat();
    // The three zeros are rotation and the two tilts; the control is both the event component and
    // the originator, with one click and no drag.
    return { source, at, rightButton, juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
             0.0f, 0.0f, 0.0f, &control, &control, now, at, now, 1, false };
}

// One line per item: "id text", ticked items with " [x]", disabled ones in brackets, "---" for a
// separator and "# text" for a section header.
std::vector<std::string> linesOf (const juce::PopupMenu& menu)
{
    std::vector<std::string> lines;

    // The iterator walks only the top level of the menu, so items inside a submenu would not
    // appear among the lines.
    for (juce::PopupMenu::MenuItemIterator items (menu); items.next();)
    {
        const auto& item = items.getItem();

        if (item.isSeparator)
            lines.push_back ("---");
        else if (item.isSectionHeader)
            lines.push_back ("# " + item.text.toStdString());
        else
        {
            // For example, a ticked item 14 gives "14 Sync Pitch/Stretch [x]", and a disabled item
            // 2 gives "(2 Paste Track Settings)".
            auto line = std::to_string (item.itemID) + " " + item.text.toStdString() + (item.isTicked ? " [x]" : "");
            lines.push_back (item.isEnabled ? line : "(" + line + ")");
        }
    }

    return lines;
}

// The lock section a menu is expected to start with: item 10 reads Unlock when the parameter is
// locked, and items 11 and 12, named after the track prefix, appear only for an id with a track
// suffix. For example, lockLines ("FILT_", true) gives "10 Unlock Parameter", "11 Lock All Tracks
// (FILT_)", "12 Unlock All Tracks (FILT_)", "13 Unlock Everything" and "---".
std::vector<std::string> lockLines (const char* prefix, bool locked = false)
{
    std::vector<std::string> lines { locked ? "10 Unlock Parameter" : "10 Lock Parameter" };

    if (prefix != nullptr)
    {
        lines.push_back ("11 Lock All Tracks (" + std::string (prefix) + ")");
        lines.push_back ("12 Unlock All Tracks (" + std::string (prefix) + ")");
    }

    lines.push_back ("13 Unlock Everything");
    lines.push_back ("---");
    return lines;
}

// The modulation section a slider's menu is expected to end with: a header naming the full
// parameter id, items 1 to 8 for the eight LFOs and item 9 to clear the parameter's links.
std::vector<std::string> lfoLines (const char* id)
{
    return { "# Assign LFO to " + std::string (id), "1 LFO 1 (Orange)", "2 LFO 2 (Cyan)", "3 LFO 3 (Green)",
             "4 LFO 4 (Pink)", "5 LFO 5 (Yellow)", "6 LFO 6 (Purple)", "7 LFO 7 (Lime)", "8 LFO 8 (Azure)",
             "9 Clear All Modulation" };
}

// The first list is taken by value so it can be appended to and returned without touching the
// caller's copy.
std::vector<std::string> joined (std::vector<std::string> first, const std::vector<std::string>& second)
{
    first.insert (first.end(), second.begin(), second.end());
    return first;
}

// The menu a right-click on the named control opens; fails the test when it opens none.
juce::PopupMenu menuFor (EditorFixture& f, juce::Component& control)
{
    // The context is empty when the clicked control names no parameter; that is the case the test
    // reports.
    const auto context = f.editor->parameterMenuContextFor (rightClickOn (control));

    if (! context.has_value())
    {
        ADD_FAILURE() << control.getName() << " opens no menu";
        // An empty menu gives no lines, so the caller's comparison fails as well and names the
        // control.
        return {};
    }

    return ParameterMenu::build (f.processor, *context);
}

ParameterMenuContext contextOf (EditorFixture& f, const juce::String& name)
{
    // value() throws on an empty context, so a control that opens no menu ends the test with an
    // exception rather than a bad reference.
    return f.editor->parameterMenuContextFor (rightClickOn (*f.find (name))).value();
}

float depth (EditorFixture& f, const juce::String& id, int lfo)
{
    // The LFO number is zero-based here: menu item 3 shows up as lfo 2.
    return f.processor.modulation.getDepth (f.processor.getParameterIndex (id), lfo);
}

bool isOn (EditorFixture& f, const juce::String& id)
{
    // Switch parameters are read as normalised values, and anything above one half counts as on.
    return f.parameter (id).getValue() > 0.5f;
}

juce::Component& labelInside (juce::Component& box)
{
    for (auto* child : box.getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            return *child;

    // The box itself is returned after the failure is recorded, so callers still get a component
    // to click instead of an invalid reference.
    ADD_FAILURE() << box.getName() << " holds no label";
    return box;
}
} // namespace

TEST (ParameterMenu, TheTrackPrefixIsTheIdUpToItsLastUnderscoreBeforeDigits)
{
    // Each case pairs an id with the prefix trackPrefixOf must give, or with none.
    struct Case
    {
        const char* id;
        const char* prefix; // null: no track suffix
    };

    // "A_12" has two digits; "X_" has none after its underscore; "X_1A" does not end in digits;
    // "LFO3" and "SYNC" have no underscore; "LFO1_RATE" has its digit before the last underscore.
    // None of the last five has a track prefix.
    const Case cases[] = {
        { "PITCH_3", "PITCH_" },   { "DELAY_SEND_8", "DELAY_SEND_" }, { "A_12", "A_" },  { "MASTER_PITCH", nullptr },
        { "LFO1_RATE", nullptr },  { "SYNC", nullptr },               { "X_", nullptr }, { "X_1A", nullptr },
        { "LFO3", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto prefix = ParameterMenu::trackPrefixOf (c.id);
        EXPECT_EQ (prefix.has_value(), c.prefix != nullptr) << c.id;

        // Both checks guard the dereference, so a case where only one side has a prefix is
        // reported once, by the line above.
        if (prefix.has_value() && c.prefix != nullptr)
        {
            EXPECT_EQ (*prefix, c.prefix) << c.id;
        }
    }
}

// A combo box around the clicked component names the parameter before the component itself, so
// a click on a box's label counts; buttons and sliders name it themselves, anything else never.
TEST (ParameterMenu, TheClickedControlOrTheComboBoxAroundItNamesTheParameter)
{
    juce::ComboBox box ("OUTER_2");
    juce::Label label ("INNER_LABEL");
    box.addAndMakeVisible (label);
    juce::TextButton button ("BUTTON_4");
    juce::Slider slider ("SLIDER");
    juce::Label looseLabel ("LOOSE");
    juce::Component plain ("PLAIN");
    // A button built without a name gives the context nothing to name.
    juce::TextButton unnamed;

    struct Case
    {
        const char* name;
        juce::Component* start;
        const char* id; // null: none
        bool isSlider;
        const char* prefix;
    };

    const Case cases[] = {
        { "label in a combo box", &label, "OUTER_2", false, "OUTER_" },
        { "combo box", &box, "OUTER_2", false, "OUTER_" },
        { "button", &button, "BUTTON_4", false, "BUTTON_" },
        { "slider", &slider, "SLIDER", true, "SLIDER" },
        { "label alone", &looseLabel, nullptr, false, nullptr },
        { "plain component", &plain, nullptr, false, nullptr },
        { "unnamed button", &unnamed, nullptr, false, nullptr },
        { "nothing", nullptr, nullptr, false, nullptr },
    };

    for (const auto& c : cases)
    {
        const auto context = ParameterMenu::contextFor (c.start);
        // ASSERT rather than EXPECT, because the checks below dereference the context.
        ASSERT_EQ (context.has_value(), c.id != nullptr) << c.name;

        if (! context.has_value())
            continue;

        EXPECT_EQ (context->parameterId, c.id) << c.name;
        EXPECT_EQ (context->isSlider, c.isSlider) << c.name;
        EXPECT_EQ (context->trackPrefix, c.prefix) << c.name;
        // A track suffix is there exactly when the prefix differs from the id. "SLIDER" has no
        // suffix, so its context carries the whole id as its prefix, unlike trackPrefixOf, which
        // gives none.
        EXPECT_EQ (context->hasTrackSuffix, juce::String (c.prefix) != c.id) << c.name;
    }
}

// In the window: the label inside a combo box opens the box's menu; a control whose name is no
// parameter, an unnamed button and the window itself open none.
TEST (ParameterMenu, OnlyControlsNamedAfterAParameterOpenAMenu)
{
    EditorFixture f;

    // The click lands on the label inside the combo box, not on the box.
    const auto fromLabel = f.editor->parameterMenuContextFor (rightClickOn (labelInside (*f.find ("DIST_TYPE_2"))));
    ASSERT_TRUE (fromLabel.has_value());
    EXPECT_EQ (fromLabel->parameterId, "DIST_TYPE_2");
    // The context keeps a pointer back to the window that opened it.
    EXPECT_EQ (fromLabel->editor.getComponent(), f.editor.get());

    const auto fromLfoLabel = f.editor->parameterMenuContextFor (rightClickOn (labelInside (*f.find ("LFO5_SHAPE"))));
    ASSERT_TRUE (fromLfoLabel.has_value());
    EXPECT_EQ (fromLfoLabel->parameterId, "LFO5_SHAPE");

    // Two named controls whose names are no parameter, an unnamed button and the window itself;
    // each must yield no context.
    for (auto* control : { f.find ("TUBE_DRIVE"), f.find ("GHOST_1"), static_cast<juce::Component*> (f.unnamedButton ("HARM")),
                           static_cast<juce::Component*> (f.editor.get()) })
    {
        ASSERT_NE (control, nullptr);
        EXPECT_FALSE (f.editor->parameterMenuContextFor (rightClickOn (*control)).has_value()) << control->getName();
    }
}

TEST (ParameterMenu, EachControlOffersTheItemsOfItsKind)
{
    EditorFixture f;
    // The four sync switches are set so that the SYNC menu's ticks can be checked: on, off, on,
    // off.
    f.parameter ("SYNC_PITCH").setValueNotifyingHost (1.0f);
    f.parameter ("SYNC_LOOP").setValueNotifyingHost (0.0f);
    f.parameter ("SYNC_RND").setValueNotifyingHost (1.0f);
    f.parameter ("SYNC_SNAP").setValueNotifyingHost (0.0f);
    // FILT_2 is locked, so its first item reads Unlock. PAN_2 has an entry set to false and still
    // reads Lock, so an entry counts only by its value.
    f.processor.lockedParams["FILT_2"] = true;
    f.processor.lockedParams["PAN_2"] = false;

    struct Case
    {
        const char* name;
        std::vector<std::string> lines;
    };

    // Sliders end with the LFO section, while the other controls offer only the lock items. SYNC
    // shows its four switches with ticks from the values set above, and SYNC_MODE opens a menu
    // with no items.
    const Case cases[] = {
        { "PITCH_3", joined (lockLines ("PITCH_"), lfoLines ("PITCH_3")) },
        { "FILT_2", joined (lockLines ("FILT_", true), lfoLines ("FILT_2")) },
        { "PAN_2", joined (lockLines ("PAN_"), lfoLines ("PAN_2")) },
        { "MASTER_PITCH", joined (lockLines (nullptr), lfoLines ("MASTER_PITCH")) },
        { "LFO1_RATE", joined (lockLines (nullptr), lfoLines ("LFO1_RATE")) },
        { "MUTE_1", lockLines ("MUTE_") },
        { "DIST_TYPE_2", lockLines ("DIST_TYPE_") },
        { "MASTER_UNDO", lockLines (nullptr) },
        { "SYNC", { "14 Sync Pitch/Stretch [x]", "15 Sync Loop Settings", "16 Sync RND All [x]", "17 Sync Snapshots" } },
        { "SYNC_MODE", {} },
    };

    for (const auto& c : cases)
    {
        auto* control = f.find (c.name);
        ASSERT_NE (control, nullptr) << c.name;
        EXPECT_EQ (linesOf (menuFor (f, *control)), c.lines) << c.name;
    }
}

TEST (ParameterMenu, LockItemsLockOneParameterOneTrackParameterOnAllTracksOrUnlockEverything)
{
    using namespace ParameterMenu;
    EditorFixture f;
    const auto pitch = contextOf (f, "PITCH_3");

    // toggleLock acts only on the clicked parameter, so PITCH_2 stays unlocked. A second call
    // undoes the first.
    f.editor->handleParameterMenuResult (toggleLock, pitch);
    EXPECT_TRUE (f.processor.isParameterLocked ("PITCH_3"));
    EXPECT_FALSE (f.processor.isParameterLocked ("PITCH_2"));
    f.editor->handleParameterMenuResult (toggleLock, pitch);
    EXPECT_FALSE (f.processor.isParameterLocked ("PITCH_3"));

    // lockAllTracks locks every id that shares the clicked id's track prefix, PITCH_1 to PITCH_8.
    f.editor->handleParameterMenuResult (lockAllTracks, pitch);

    for (int n = 1; n <= 8; ++n)
        EXPECT_TRUE (f.processor.isParameterLocked ("PITCH_" + juce::String (n))) << n;

    // PITCH_QUANT_3 has the prefix PITCH_QUANT_, not PITCH_, so it is left alone.
    EXPECT_FALSE (f.processor.isParameterLocked ("PITCH_QUANT_3"));
    f.editor->handleParameterMenuResult (unlockAllTracks, pitch);

    for (int n = 1; n <= 8; ++n)
        EXPECT_FALSE (f.processor.isParameterLocked ("PITCH_" + juce::String (n))) << n;

    // These locks have nothing to do with the clicked parameter: MASTER_PITCH has no track suffix
    // and FILT_5 has another prefix. unlockEverything must still empty the whole map.
    f.processor.lockedParams["MASTER_PITCH"] = true;
    f.processor.lockedParams["FILT_5"] = true;
    f.editor->handleParameterMenuResult (unlockEverything, pitch);
    EXPECT_TRUE (f.processor.lockedParams.empty());
}

TEST (ParameterMenu, EachSyncItemFlipsItsOwnSwitch)
{
    EditorFixture f;
    const auto sync = contextOf (f, "SYNC");
    const char* switches[] = { "SYNC_PITCH", "SYNC_LOOP", "SYNC_RND", "SYNC_SNAP" };

    // Each entry of kSyncSwitches pairs a menu item id with the switch it drives; the state before
    // each item is taken afresh, because earlier items have already flipped their own switches.
    for (const auto& item : ParameterMenu::kSyncSwitches)
    {
        std::map<juce::String, bool> before;

        for (const auto* id : switches)
            before[id] = isOn (f, id);

        f.editor->handleParameterMenuResult (item.itemId, sync);

        for (const auto* id : switches)
            EXPECT_EQ (isOn (f, id), juce::String (id) == item.parameterId ? ! before[id] : before[id]) << "item " << item.itemId << ", " << id;
    }

    // By now the loop has flipped SYNC_PITCH once; this second flip brings it back to the state it
    // had before the loop.
    f.editor->handleParameterMenuResult (ParameterMenu::syncPitch, sync);
    EXPECT_EQ (isOn (f, "SYNC_PITCH"), true) << "a second time flips it back";
}

// Assigning an LFO shows the modulation view with that LFO chosen and links the parameter to it
// alone, at +0.5.
TEST (ParameterMenu, AssigningAnLfoLinksTheSliderAndShowsThatLfo)
{
    EditorFixture f;
    // The link to LFO 1 at 0.8 must be gone after the assignment below, because the parameter ends
    // up linked to the chosen LFO alone.
    f.processor.setModulationLink ("FILT_1", 0, 0.8f);
    auto& monMod = dynamic_cast<juce::Button&> (*f.find ("MON_MOD"));
    ASSERT_FALSE (monMod.getToggleState());

    // Item 3 is LFO 3, which is index 2 in the modulation matrix, in the row of select buttons and
    // in the panels.
    f.editor->handleParameterMenuResult (3, contextOf (f, "FILT_1"));

    for (int k = 0; k < 8; ++k)
    {
        EXPECT_FLOAT_EQ (depth (f, "FILT_1", k), k == 2 ? 0.5f : 0.0f) << "LFO " << k + 1;
        // The eight LFO select buttons have no names and are found by their texts "1" to "8"; only
        // the chosen one is toggled on.
        EXPECT_EQ (f.unnamedButton (juce::String (k + 1))->getToggleState(), k == 2) << "select button " << k + 1;
        EXPECT_EQ (f.find ("LFO" + juce::String (k + 1) + "_RATE")->getParentComponent()->isVisible(), k == 2) << "panel " << k + 1;
    }

    EXPECT_TRUE (monMod.getToggleState());
    EXPECT_TRUE (f.unnamedButton ("1")->isVisible()) << "the view switched to MOD";

    // Already in the MOD view, a second assignment keeps it.
    f.editor->handleParameterMenuResult (8, contextOf (f, "MASTER_PITCH"));
    EXPECT_TRUE (monMod.getToggleState());
    EXPECT_FLOAT_EQ (depth (f, "MASTER_PITCH", 7), 0.5f);
    EXPECT_TRUE (f.find ("LFO8_RATE")->getParentComponent()->isVisible());
    EXPECT_FALSE (f.find ("LFO3_RATE")->getParentComponent()->isVisible());
}

TEST (ParameterMenu, ClearAllModulationClearsTheSlidersLinks)
{
    EditorFixture f;
    // The same LFO is linked to two parameters, so the clearing can be seen to stay with the
    // clicked one.
    f.processor.setModulationLink ("RES_4", 1, 0.5f);
    f.processor.setModulationLink ("RES_3", 1, 0.5f);

    f.editor->handleParameterMenuResult (ParameterMenu::clearModulation, contextOf (f, "RES_4"));

    EXPECT_FLOAT_EQ (depth (f, "RES_4", 1), 0.0f);
    EXPECT_FLOAT_EQ (depth (f, "RES_3", 1), 0.5f);
}

// The LFO items and the clearing only act for a slider's menu; a dismissed menu does nothing.
TEST (ParameterMenu, ItemsThatTheMenuDidNotOfferAndADismissalDoNothing)
{
    EditorFixture f;
    // MUTE_2's menu offers no LFO items; this link and lock are the state that none of the ids
    // below may change.
    f.processor.setModulationLink ("MUTE_2", 4, 0.5f);
    f.processor.lockedParams["MUTE_2"] = true;
    const auto mute = contextOf (f, "MUTE_2");
    // The whole parameter state is kept as XML so that any change made by an item shows up.
    const auto before = f.processor.apvts.copyState().toXmlString();

    // Ids 0 to clearModulation (9) cover the dismissal and every modulation item. The lock items
    // start at 10 and are not included.
    for (int itemId = 0; itemId <= ParameterMenu::clearModulation; ++itemId)
    {
        f.editor->handleParameterMenuResult (itemId, mute);

        for (int k = 0; k < 8; ++k)
            EXPECT_FLOAT_EQ (depth (f, "MUTE_2", k), k == 4 ? 0.5f : 0.0f) << "item " << itemId << ", LFO " << k + 1;

        EXPECT_FALSE (dynamic_cast<juce::Button&> (*f.find ("MON_MOD")).getToggleState()) << "item " << itemId;
        EXPECT_TRUE (f.processor.isParameterLocked ("MUTE_2")) << "item " << itemId;
        EXPECT_EQ (f.processor.apvts.copyState().toXmlString(), before) << "item " << itemId;
    }
}

TEST (TrackMenu, PasteIsOfferedOnlyOnceSomethingWasCopied)
{
    // The flag tells the menu whether a copy has been made; without one, paste is listed but
    // disabled.
    EXPECT_EQ (linesOf (TrackMenu::build (false)), (std::vector<std::string> { "1 Copy Track Settings", "(2 Paste Track Settings)" }));
    EXPECT_EQ (linesOf (TrackMenu::build (true)), (std::vector<std::string> { "1 Copy Track Settings", "2 Paste Track Settings" }));
}

TEST (TrackMenu, CopyAndPasteCarryATracksSettingsToAnother)
{
    EditorFixture f;
    f.parameter ("FILT_1").setValueNotifyingHost (0.2f);
    f.parameter ("FILT_3").setValueNotifyingHost (0.9f);

    // Track numbers here are zero-based: 2 is the track of FILT_3, and 0 the track of FILT_1.
    f.editor->handleTrackMenuResult (TrackMenu::pasteSettings, 2);
    EXPECT_FLOAT_EQ (f.parameter ("FILT_3").getValue(), 0.9f) << "nothing was copied yet";

    f.editor->handleTrackMenuResult (TrackMenu::copySettings, 0);
    EXPECT_TRUE (f.processor.clipboardValid.load());
    // The copy holds the values of the moment it was made: FILT_1 moves to 0.6 after it, yet the
    // paste below gives 0.2.
    f.parameter ("FILT_1").setValueNotifyingHost (0.6f);

    // An item id of 0 is the result of a menu closed without a choice.
    f.editor->handleTrackMenuResult (0, 2);
    EXPECT_FLOAT_EQ (f.parameter ("FILT_3").getValue(), 0.9f) << "a dismissed menu";

    f.editor->handleTrackMenuResult (TrackMenu::pasteSettings, 2);
    EXPECT_FLOAT_EQ (f.parameter ("FILT_3").getValue(), 0.2f);
}
