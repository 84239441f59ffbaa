#include "engine/RetroHistory.h"

#include "engine/CommittedBuffer.h"

#include <algorithm>
#include <limits>

void RetroHistory::prepare (int numSamples)
{
    ringSize = std::max (0, numSamples);

    for (auto& ring : rings)
        setSizeCommitted (ring, 2, ringSize);

    live = 0;
    writeIndex = frozenIndex = 0;
    // Both rings are silence, which is the history before the first block.
    writtenSinceFreeze = 0;
    restoredSamples = ringSize;
}

void RetroHistory::write (const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    const auto count = std::min (numSamples, source.getNumSamples());

    if (ringSize < 1 || count < 1)
        return;

    auto& ring = rings[live];
    const auto channels = std::min (2, source.getNumChannels());

    for (int done = 0; done < count;)
    {
        const auto run = std::min (count - done, ringSize - writeIndex);

        for (int channel = 0; channel < channels; ++channel)
            ring.copyFrom (channel, writeIndex, source, channel, done, run);

        done += run;
        writeIndex = (writeIndex + run) % ringSize;
    }

    writtenSinceFreeze = (int) std::min<juce::int64> ((juce::int64) writtenSinceFreeze + count, ringSize);
    restore ((int) std::min<juce::int64> ((juce::int64) kRestoreSpeed * count, std::numeric_limits<int>::max()));
}

void RetroHistory::freeze() noexcept
{
    live = 1 - live;
    frozenIndex = writeIndex;
    writtenSinceFreeze = 0;
    restoredSamples = 0;
}

// The newest samples of the frozen history first: the new input writes over the oldest ones.
void RetroHistory::restore (int budget) noexcept
{
    const auto missing = ringSize - writtenSinceFreeze - restoredSamples;
    const auto count = std::min (budget, missing);

    if (count < 1)
        return;

    const auto end = frozenIndex - restoredSamples;
    const auto start = ((end - count) % ringSize + ringSize) % ringSize;
    copyWrapped (rings[1 - live], rings[live], start, count);
    restoredSamples += count;
}

void RetroHistory::copyWrapped (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into, int start, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        const auto position = (start + done) % ringSize;
        const auto run = std::min (count - done, ringSize - position);

        for (int channel = 0; channel < 2; ++channel)
            into.copyFrom (channel, position, from, channel, position, run);

        done += run;
    }
}
