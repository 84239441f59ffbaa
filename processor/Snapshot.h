#pragma once

#include "engine/TrackSliceData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <map>
#include <optional>
#include <unordered_map>

// One snapshot slot: a copy of the settings, never the recorded audio. Written and read on the
// message thread only.
struct Snapshot
{
    static constexpr int kNumSlots = 8;
    static constexpr int kNumTracks = 8;

    // Parameter ID -> (LFO index -> depth).
    using ModulationLinks = std::map<juce::String, std::map<int, float>>;

    // Parameter ID -> the real value the slot holds.
    using StoredValues = std::unordered_map<juce::String, float>;

    // The type of the parameter state tree.
    static constexpr const char* kParameterStateType = "Parameters";

    // Every value the slot holds: the "value" of each child of the parameter state by its "id",
    // the first child winning. A child whose value is missing or not a finite number (a slot read
    // from a damaged state) holds none, and neither does a tree of another type, so that callers
    // keep the live value for it.
    StoredValues storedValues() const;

    static std::optional<float> find (const StoredValues& values, const juce::String& parameterID);

    // The slot's depth of one LFO on one parameter, 0 without such a link.
    float linkDepth (const juce::String& parameterID, int lfo) const;

    // Settings that belong to the session rather than to a sound, and the snapshot triggers
    // themselves: a recall, a glide or a morph leaves them as they are.
    static bool keepsLiveValue (const juce::String& parameterID);

    // A copy of the parameter state without the settings a recall keeps; invalid until stored.
    juce::ValueTree parameterState;
    ModulationLinks modulationLinks;
    std::array<SliceData, kNumTracks> sliceData {};
    bool used = false;
};

// Where each slot sits on the XY pad, x and y in 0..1 with y growing downwards: the 3 x 3 grid
// of 0, 0.5 and 1 without its centre, in reading order from the top left.
struct PadPosition
{
    float x;
    float y;
};

constexpr std::array<PadPosition, Snapshot::kNumSlots> snapshotPadPositions { {
    { 0.0f, 0.0f }, { 0.5f, 0.0f }, { 1.0f, 0.0f },
    { 0.0f, 0.5f },                 { 1.0f, 0.5f },
    { 0.0f, 1.0f }, { 0.5f, 1.0f }, { 1.0f, 1.0f },
} };
