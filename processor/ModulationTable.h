#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <unordered_map>

// How strongly each of the eight LFOs moves each parameter: one row of depths per parameter, in
// the parameter list's order. Message-thread writers hold modulationLock; the audio thread reads
// the atomic depths without it.
class ModulationTable
{
public:
    static constexpr int kNumRows = 512;
    static constexpr int kNumTrackModulated = 26;
    static constexpr int kNumMasterModulated = 8;
    static constexpr float kDepthThreshold = 0.001f;

    // Index into a track's row of trackModRows.
    enum TrackModulated
    {
        pitch, filt, res, flux, aura, pan, width, stutterRate, stutterPos, stutterSize, stutterSpread,
        sliceDecay, sliceShift, stretch, send, delaySend, distType, distAmount, scFeed, divider,
        dividerSmooth, loopStart, loopLength, playOffset, loopGrid, playMode
    };

    // Index into masterModRows.
    enum MasterModulated
    {
        masterPitch, masterFilt, masterRes, reverb, masterTube, masterFlutter, textureAmount, dryVol
    };

    using Row = std::array<std::atomic<float>, kNumLfos>;

    explicit ModulationTable (const juce::Array<juce::AudioProcessorParameter*>& parameters);

    int getParameterIndex (const juce::String& parameterID) const;

    // Audio thread: baseValue plus every depth above the threshold times its LFO's value; not
    // clamped. A row outside the table gives baseValue.
    float getModulatedValue (int row, float baseValue, const float* lfoValues) const noexcept;

    // Message thread. A depth that is not finite changes nothing.
    void setModulationLink (const juce::String& parameterID, int lfoIndex, float depth);
    void clearModulation (const juce::String& parameterID);

    // Audio thread: bit k set when LFO k + 1 moves the filter of one of the first numTracks
    // tracks, which follows its LFOs sample by sample.
    unsigned lfosMovingTrackFilters (int numTracks) const noexcept;

    float getDepth (int row, int lfo) const noexcept { return modulationDepths[(size_t) row][(size_t) lfo].load (std::memory_order_relaxed); }

    std::array<Row, kNumRows> modulationDepths {};
    std::unordered_map<juce::String, int> paramIndexMap;
    juce::CriticalSection modulationLock;
    std::array<std::array<int, kNumTrackModulated>, kNumTracks> trackModRows {};
    std::array<int, kNumMasterModulated> masterModRows {};
};
