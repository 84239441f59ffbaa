#pragma once

#include "engine/LoopTrack.h"
#include "processor/ModulationTable.h"
#include "processor/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <map>

// The processor's one-track clipboard: a track's own settings, the LFO depths on them, a copy of
// its loop and its slice and step data, to be put onto any track any number of times. Message
// thread only; nothing is saved.
//
// The record, clear and randomise buttons of a track are not settings and are never carried: a
// pasted record button would be taken for a press, and a pasted clear would wipe the target.
class TrackClipboard
{
public:
    using Depths = std::array<float, kNumLfos>;

    // Refills the clipboard from track `trackIndex` (0..7).
    void copy (int trackIndex, const juce::AudioProcessorValueTreeState& state, const ModulationTable& modulation, const LoopTrack& track);

    // Puts the content onto track `trackIndex` (0..7): its settings at once (the host is told),
    // its loop from the track's next block, playing from the start of its loop window.
    void paste (int trackIndex, juce::AudioProcessorValueTreeState& state, ModulationTable& modulation, LoopTrack& track) const;

    // The per-track parameters the clipboard carries, as prefixes such as "VOL_".
    static const std::vector<const char*>& carriedPrefixes();

    // Keyed by the parameter ID without its track suffix ("VOL" for "VOL_3"), normalised 0..1.
    std::map<juce::String, float> parameterValues;
    // The rows with at least one depth above ModulationTable::kDepthThreshold, all eight depths.
    std::map<juce::String, Depths> modulationRows;
    SliceData sliceData;
    juce::AudioBuffer<float> audio;
    double audioSampleRate = 0.0; // Hz; 0 when the loop's rate was not known at the copy
    bool audioValid = false;
};
