#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class TovalinderAudioProcessor;
class TovalinderAudioProcessorEditor;

// What the result of a control's context menu acts on, kept from the right-click until the menu
// closes.
struct ParameterMenuContext
{
    juce::Component::SafePointer<TovalinderAudioProcessorEditor> editor; // null once the window closed
    juce::String parameterId;
    juce::String trackPrefix; // "PITCH_" for "PITCH_3"; the whole ID when it has no track number
    bool hasTrackSuffix = false;
    bool isSlider = false; // the LFO items were offered
};

// The context menu of a control bound to a parameter: locks, the four sync switches on the SYNC
// toggle, and the LFO assignment on sliders. Message thread only.
namespace ParameterMenu
{
enum ItemId
{
    firstLfo = 1, // the items 1..8 assign LFO 1..8
    clearModulation = 9,
    toggleLock = 10,
    lockAllTracks = 11,
    unlockAllTracks = 12,
    unlockEverything = 13,
    syncPitch = 14,
    syncLoop = 15,
    syncRandomize = 16,
    syncSnapshots = 17,
};

// The LFOs by number and colour, as the modulation menus name them.
inline constexpr const char* kLfoItemTexts[] = {
    "LFO 1 (Orange)", "LFO 2 (Cyan)", "LFO 3 (Green)", "LFO 4 (Pink)",
    "LFO 5 (Yellow)", "LFO 6 (Purple)", "LFO 7 (Lime)", "LFO 8 (Azure)",
};

struct SyncSwitch
{
    int itemId;
    const char* text;
    const char* parameterId;
};

inline constexpr SyncSwitch kSyncSwitches[] = {
    { syncPitch, "Sync Pitch/Stretch", "SYNC_PITCH" },
    { syncLoop, "Sync Loop Settings", "SYNC_LOOP" },
    { syncRandomize, "Sync RND All", "SYNC_RND" },
    { syncSnapshots, "Sync Snapshots", "SYNC_SNAP" },
};

// The parameter ID a right-click on this component names: the name of the nearest combo box
// around it (so that a click on a combo box's label counts), else its own name when it is a combo
// box, a button or a slider. None when it is none of these or has no name; whether the name is a
// parameter is left to the caller. The context's editor is left null.
std::optional<ParameterMenuContext> contextFor (juce::Component* start);

// The ID up to and including its last "_" when only digits follow it.
std::optional<juce::String> trackPrefixOf (const juce::String& parameterId);

// The menu for a context, its ticks read from the processor's raw parameter values now.
juce::PopupMenu build (const TovalinderAudioProcessor& processor, const ParameterMenuContext& context);
} // namespace ParameterMenu
