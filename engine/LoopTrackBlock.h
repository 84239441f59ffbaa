#pragma once

#include "engine/LoopTrack.h"

#include <cmath>

// The values one block of a track works with, decided once at the block's start and carried
// through its samples by the files that make up LoopTrack.
struct LoopTrack::BlockState
{
    ReferenceCountedBuffer* buffer = nullptr;
    LoopReader reader;             // the loop and window as this block reads them
    LoopWindow window;
    double offset = 0.0;     // play offset wrapped into the window
    double speed = 1.0;      // block speed; the head moves by its magnitude
    double head = 0.0;
    double correction = 0.0; // per-sample pull towards the host's phase
    bool stopFade = false;   // the host stopped: the block fades out
    float blockDecay = 1.0f;
    bool audible = true;
    float declickStep = 1.0f;
    bool declickAtOne = true;      // every sample's declick gain so far was 1
    float overdubCoefficient = 1.0f;
    float fadeStep = 1.0f;         // 10 ms linear ramps (divider switch-off)
    bool hasLoop = false;
    bool slicesActive = false;
    bool dividerActive = false;
    int sliceDiv = 0;
    double readPosition = 0.0;     // where the plain read reads this sample
    float stepGain = 1.0f;
    float dividerEdgeGain = 1.0f;
    double stretchFactor = 1.0;
    bool stretchGrainsOn = false;
    bool stretchNeeded = false;
    bool stutterNeeded = false;
    bool grainsByVoice = false;                            // renderGrainsByVoice mixes the samples
    LoopReader::Frame plain {};                            // this sample's plain read, both channels
    LoopReader::Frame stretchSums {}, stutterSums {};      // this sample's grain sums, both channels
    bool inputFiltersOn = false;                          // recording, overdubbing or its fade-out
    SliceStep step;                                       // the last sample's, for the editor
    bool stepTaken = false;                               // a sample of the block played
    int firstPlayedSample = 0;                            // after the samples a take recorded
    TrackVoiceChain::FilterModulation filterModulation;

    double end() const noexcept { return window.start + window.length; }
    double signedIncrement (bool backwards) const noexcept { return backwards ? -std::abs (speed) : std::abs (speed); }
};

// Counted for readers on other threads (loopChanges): raised to odd before the change and to even after
// it, with the ordering of a sequence lock.
template <typename Change>
void LoopTrack::changeLoop (Change&& change)
{
    loopChanges.fetch_add (1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    change();
    sharedClosing.store (closing);
    loopChanges.fetch_add (1, std::memory_order_release);
}

// A change that rewrites samples a reader on another thread may be copying (the closing's fades
// and repeat) is left for a later block while a reader is in getLoopAudio. The count is raised
// before the readers are looked at, and a reader is counted before it looks at the count (both
// sequentially consistent): either the reader sees the count odd and waits for the change, or the
// change sees the reader and is not made.
template <typename Change>
void LoopTrack::changeLoopUnlessRead (Change&& change)
{
    loopChanges.fetch_add (1);

    if (loopReaders.load() == 0)
    {
        change();
        sharedClosing.store (closing);
    }

    loopChanges.fetch_add (1, std::memory_order_release);
}

template <typename ReadSample>
void LoopTrack::fillOverview (ReadSample&& read)
{
    const auto length = std::min (loopLength.load(), bufferSamples());
    const auto step = std::max (1, length / kOverviewPoints);

    for (int i = 0; i < kOverviewPoints; ++i)
    {
        const auto index = (juce::int64) i * step;
        overview[(size_t) i] = index < length ? clampOverview (read ((int) index)) : 0.0f;
    }
}
