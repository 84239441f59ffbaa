#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <unordered_map>

// How strongly each of the eight LFOs moves each parameter: one row of depths per parameter, in
// the parameter list's order. Every depth is written through setDepth, which holds modulationLock
// and keeps the row's linkedLfos in step; the audio thread reads both without the lock.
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

    // Audio thread: baseValue plus every depth above the threshold times its LFO's value, in LFO
    // order; not clamped. A row outside the table gives baseValue. Inline, so that the rows without
    // a link, most of a track's, cost the caller one load and a test.
    float getModulatedValue (int row, float baseValue, const float* lfoValues) const noexcept
    {
        if ((unsigned) row >= (unsigned) kNumRows)
            return baseValue;

        const auto links = linkedLfos[(size_t) row].load (std::memory_order_relaxed);
        return links == 0 ? baseValue : addLinkedLfos (row, links, baseValue, lfoValues);
    }

    // Message thread. A depth that is not finite changes nothing.
    void setModulationLink (const juce::String& parameterID, int lfoIndex, float depth);
    void clearModulation (const juce::String& parameterID);

    // Audio thread: bit k set when LFO k + 1 moves the filter of one of the first numTracks
    // tracks, which follows its LFOs sample by sample.
    unsigned lfosMovingTrackFilters (int numTracks) const noexcept;

    // Message thread; the only writer of depths. Takes modulationLock itself. Any float is stored
    // as given: the writers that take depths from outside refuse those that are not finite.
    void setDepth (int row, int lfo, float depth);
    void clearAllDepths();

    float getDepth (int row, int lfo) const noexcept { return modulationDepths[(size_t) row][(size_t) lfo].load (std::memory_order_relaxed); }

    // Bit k set when LFO k + 1 has a depth above the threshold in the row.
    unsigned getLinkedLfos (int row) const noexcept { return linkedLfos[(size_t) row].load (std::memory_order_relaxed); }

    // getModulatedValue for a reader that found the row's mask at `links`, which may be a moment
    // older or newer than the depths it then reads. The row is within the table.
    float addLinkedLfos (int row, unsigned links, float baseValue, const float* lfoValues) const noexcept;

    std::unordered_map<juce::String, int> paramIndexMap;
    juce::CriticalSection modulationLock;
    std::array<std::array<int, kNumTrackModulated>, kNumTracks> trackModRows {};
    std::array<int, kNumMasterModulated> masterModRows {};

private:
    std::array<Row, kNumRows> modulationDepths {};
    static_assert (kNumLfos <= 8, "a row's mask holds one bit per LFO");
    std::array<std::atomic<std::uint8_t>, kNumRows> linkedLfos {};
};
