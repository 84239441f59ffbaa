#pragma once

#include "engine/TrackSliceData.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <map>

// One snapshot slot: a copy of the settings, never the recorded audio. Written and read on the
// message thread only.
struct Snapshot
{
    static constexpr int kNumSlots = 8;
    static constexpr int kNumTracks = 8;

    // Parameter ID -> (LFO index -> depth).
    using ModulationLinks = std::map<juce::String, std::map<int, float>>;

    // A copy of the parameter state without the settings a recall keeps; invalid until stored.
    juce::ValueTree parameterState;
    ModulationLinks modulationLinks;
    std::array<SliceData, kNumTracks> sliceData {};
    bool used = false;
};
