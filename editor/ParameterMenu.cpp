/*
 * Builds the right-click menu for a parameter control. contextFor finds the parameter ID from the
 * clicked component's name, or from an enclosing combo box's name, and notes whether the ID ends
 * in a track number. build then fills a PopupMenu from that context and the processor's lock and
 * sync states. SYNC and SYNC_MODE get no lock items; only SYNC lists its sync switches; only
 * sliders get the LFO items.
 */
#include "editor/ParameterMenu.h"

#include "processor/TovalinderAudioProcessor.h"

namespace
{
// The search starts at the parent, so a child inside a combo box, such as its label, resolves to
// the box. The start pointer must not be null.
juce::Component* nearestComboBoxAround (juce::Component* start)
{
    for (auto* ancestor = start->getParentComponent(); ancestor != nullptr; ancestor = ancestor->getParentComponent())
        if (dynamic_cast<juce::ComboBox*> (ancestor) != nullptr)
            return ancestor;

    return nullptr;
}

bool isOn (const TovalinderAudioProcessor& processor, const char* parameterId)
{
    const auto* value = processor.apvts.getRawParameterValue (parameterId);
    // A parameter that does not exist counts as off.
    return value != nullptr && value->load() > 0.5f;
}

void addLockItems (juce::PopupMenu& menu, const TovalinderAudioProcessor& processor, const ParameterMenuContext& context)
{
    using namespace ParameterMenu;

    menu.addItem (toggleLock, processor.isParameterLocked (context.parameterId) ? "Unlock Parameter" : "Lock Parameter");

    if (context.hasTrackSuffix)
    {
        menu.addItem (lockAllTracks, "Lock All Tracks (" + context.trackPrefix + ")");
        menu.addItem (unlockAllTracks, "Unlock All Tracks (" + context.trackPrefix + ")");
    }

    menu.addItem (unlockEverything, "Unlock Everything");
    menu.addSeparator();
}

void addLfoItems (juce::PopupMenu& menu, const ParameterMenuContext& context)
{
    menu.addSectionHeader ("Assign LFO to " + context.parameterId);

    for (int k = 0; k < (int) std::size (ParameterMenu::kLfoItemTexts); ++k)
        menu.addItem (ParameterMenu::firstLfo + k, ParameterMenu::kLfoItemTexts[k]);

    menu.addItem (ParameterMenu::clearModulation, "Clear All Modulation");
}
} // namespace

namespace ParameterMenu
{
std::optional<ParameterMenuContext> contextFor (juce::Component* start)
{
    if (start == nullptr)
        return std::nullopt;

    ParameterMenuContext context;

    // The enclosing combo box is checked first, so its name wins over its child's. Any other
    // component type leaves the ID empty, and then no menu is built.
    if (auto* box = nearestComboBoxAround (start))
        context.parameterId = box->getName();
    else if (dynamic_cast<juce::ComboBox*> (start) != nullptr || dynamic_cast<juce::Button*> (start) != nullptr)
        context.parameterId = start->getName();
    else if (dynamic_cast<juce::Slider*> (start) != nullptr)
    {
        context.parameterId = start->getName();
        context.isSlider = true;
    }

    if (context.parameterId.isEmpty())
        return std::nullopt;

    const auto prefix = trackPrefixOf (context.parameterId);
    context.hasTrackSuffix = prefix.has_value();
    // An ID without a track suffix uses the whole ID as its prefix.
    context.trackPrefix = prefix.value_or (context.parameterId);
    return context;
}

// For example, "PAN_12" gives "PAN_" with the underscore kept, while "PAN_" or "PAN_A" give
// nothing because the text after the last underscore is empty or not all digits.
std::optional<juce::String> trackPrefixOf (const juce::String& parameterId)
{
    const auto underscore = parameterId.lastIndexOfChar ('_');

    if (underscore < 0)
        return std::nullopt;

    const auto digits = parameterId.substring (underscore + 1);

    if (digits.isEmpty() || ! digits.containsOnly ("0123456789"))
        return std::nullopt;

    return parameterId.substring (0, underscore + 1);
}

juce::PopupMenu build (const TovalinderAudioProcessor& processor, const ParameterMenuContext& context)
{
    juce::PopupMenu menu;
    const auto isSync = context.parameterId == "SYNC";

    if (! isSync && context.parameterId != "SYNC_MODE")
        addLockItems (menu, processor, context);

    if (isSync)
        for (const auto& sync : kSyncSwitches)
            menu.addItem (sync.itemId, sync.text, true, isOn (processor, sync.parameterId));

    if (context.isSlider)
        addLfoItems (menu, context);

    return menu;
}
} // namespace ParameterMenu
