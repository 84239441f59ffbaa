#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/ReservedChannels.h"

#include <memory>

// The last seconds of what the tracks could record, so that a retro grab can turn them into a loop
// after they were played. A grab takes more than one block to copy, while the input goes on and
// would write over the oldest samples it still has to read; so the grab reads a frozen ring.
// Freezing swaps the two rings: the new live ring goes on from the same write index, and takes the
// history back from the frozen one newest first, a bounded share in every block, where new input
// has not written yet. A grab can freeze again once the live ring holds the whole history.
//
// The second ring is committed only at the first freeze, so that an instance that never grabs
// holds one. Until the committer has committed it, the new input waits in a small bridge that was
// committed beforehand, and is written into the ring once it can be: the grab itself never waits.
class RetroHistory
{
public:
    // History restored per sample written: a 30 s ring is whole again within an eighth of a second.
    static constexpr int kRestoreSpeed = 256;

    // Message thread, while no block runs: both rings of numSamples silent samples per channel,
    // and a bridge for bridgeSamples of input (a second or so).
    void prepare (int numSamples, int bridgeSamples = 0);

    int size() const noexcept { return ringSize; }

    // Audio thread: the first numSamples of the first two channels of source go in after what the
    // ring holds, then a share of the history is restored.
    void write (const juce::AudioBuffer<float>& source, int numSamples) noexcept;

    // Audio thread: whether the live ring holds the whole history, so that it can be frozen.
    bool canFreeze() const noexcept { return ringSize > 0 && ! bridging && restoredSamples + writtenSinceFreeze >= ringSize; }

    // Audio thread: the history as it stands becomes frozen() until the next freeze, its newest
    // sample just before frozenWriteIndex().
    void freeze() noexcept;

    const juce::AudioBuffer<float>& frozen() const noexcept { return rings[1 - live]; }
    int frozenWriteIndex() const noexcept { return frozenIndex; }

private:
    void writeIntoRing (const juce::AudioBuffer<float>& source, int count) noexcept;
    void keepInBridge (const juce::AudioBuffer<float>& source, int count) noexcept;
    void endBridge() noexcept;
    void restore (int budget) noexcept;
    void copyWrapped (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into, int start, int count) noexcept;

    std::unique_ptr<ReservedChannels> memory[2];
    juce::AudioBuffer<float> rings[2]; // referring to memory
    int live = 0;

    // Input since a freeze whose live ring was not committed yet: `bridged` samples, of which
    // the bridge keeps the first it has room for (the rest of a stalled committer's wait stays
    // silent in the history).
    juce::AudioBuffer<float> bridge;
    juce::int64 bridged = 0;
    bool bridging = false;
    int ringSize = 0;
    int writeIndex = 0;
    int frozenIndex = 0;

    // Since the last freeze: samples of new input written from frozenIndex on, and samples of the
    // history restored below it (newest first).
    int writtenSinceFreeze = 0;
    int restoredSamples = 0;
};
