/*
 * Keeps the recent input in two rings so that a retro grab can read one while the input goes on
 * into the other. prepare sizes both rings but commits only the first. write puts each block into
 * the live ring, or into the bridge while the live ring's memory is still pending, and then
 * restores a share of the frozen history. freeze swaps the rings and records where the frozen
 * history ends, and restore copies that history back below that point, newest first. endBridge
 * moves the bridged input into the ring once its memory is committed.
 */
#include "engine/RetroHistory.h"

#include "engine/CommittedBuffer.h"

#include <algorithm>
#include <limits>

void RetroHistory::prepare (int numSamples, int bridgeSamples)
{
    ringSize = std::max (0, numSamples);

    for (int index = 0; index < 2; ++index)
    {
        // At least one sample per channel is reserved, so even a ring of size 0 has memory to
        // refer to.
        memory[index] = std::make_unique<ReservedChannels> (2, std::max (1, ringSize));
        rings[index].setDataToReferTo (memory[index]->channelArray(), 2, ringSize);
    }

    // The live ring is read whole by the first grab.
    memory[0]->commitNow (ringSize);
    // The bridge is only given room while the second ring's memory is uncommitted, the only case
    // in which a freeze can bridge.
    setSizeCommitted (bridge, 2, memory[1]->committedSamples() < ringSize ? std::max (0, bridgeSamples) : 0);
    bridged = 0;
    bridging = false;

    live = 0;
    writeIndex = frozenIndex = 0;
    // Both rings are silence, which is the history before the first block.
    writtenSinceFreeze = 0;
    // Counting the silent ring as restored lets canFreeze hold from the first block.
    restoredSamples = ringSize;
}

void RetroHistory::write (const juce::AudioBuffer<float>& source, int numSamples) noexcept
{
    const auto count = std::min (numSamples, source.getNumSamples());

    if (ringSize < 1 || count < 1)
        return;

    // Checked before writing, so the bridged input reaches the ring ahead of this block's input,
    // which follows it.
    if (bridging && memory[live]->committedSamples() >= ringSize)
        endBridge();

    if (bridging)
        keepInBridge (source, count);
    else
        writeIntoRing (source, count);

    // Capped at ringSize, since by then the new input has covered the whole ring.
    writtenSinceFreeze = (int) std::min<juce::int64> ((juce::int64) writtenSinceFreeze + count, ringSize);

    // Nothing is restored while bridging because the live ring has no committed memory yet; the
    // int64 product keeps kRestoreSpeed * count from overflowing, e.g. a 512-sample block allows
    // 131072 samples.
    if (! bridging)
        restore ((int) std::min<juce::int64> ((juce::int64) kRestoreSpeed * count, std::numeric_limits<int>::max()));
}

void RetroHistory::writeIntoRing (const juce::AudioBuffer<float>& source, int count) noexcept
{
    auto& ring = rings[live];
    const auto channels = std::min (2, source.getNumChannels());

    for (int done = 0; done < count;)
    {
        // Runs split at the ring's end: ringSize 1000, writeIndex 900, count 300 writes 100 at
        // 900, then 200 at 0, leaving writeIndex 200.
        const auto run = std::min (count - done, ringSize - writeIndex);

        for (int channel = 0; channel < channels; ++channel)
            ring.copyFrom (channel, writeIndex, source, channel, done, run);

        done += run;
        writeIndex = (writeIndex + run) % ringSize;
    }
}

void RetroHistory::keepInBridge (const juce::AudioBuffer<float>& source, int count) noexcept
{
    // kept is 0 once the bridge is full, but all input still counts in bridged and moves
    // writeIndex, so the write position matches direct writing.
    const auto kept = (int) std::clamp<juce::int64> (bridge.getNumSamples() - bridged, 0, count);

    for (int channel = 0; channel < std::min (2, source.getNumChannels()) && kept > 0; ++channel)
        bridge.copyFrom (channel, (int) bridged, source, channel, 0, kept);

    bridged += count;
    writeIndex = (int) (((juce::int64) writeIndex + count) % ringSize);
}

// The bridge's input goes where it would have been written, after the freeze's write index,
// but for what later input, lost while the bridge was full, would since have written over.
void RetroHistory::endBridge() noexcept
{
    const auto kept = (int) std::min<juce::int64> (bridged, bridge.getNumSamples());

    // With ringSize 1000, a bridge of 200 and bridged 1100, copying starts at bridge sample 100.
    for (auto done = (int) std::clamp<juce::int64> (bridged - ringSize, 0, kept); done < kept;)
    {
        const auto position = (frozenIndex + done) % ringSize;
        const auto run = std::min (kept - done, ringSize - position);

        for (int channel = 0; channel < 2; ++channel)
            rings[live].copyFrom (channel, position, bridge, channel, done, run);

        done += run;
    }

    bridging = false;
}

void RetroHistory::freeze() noexcept
{
    live = 1 - live;
    frozenIndex = writeIndex;
    writtenSinceFreeze = 0;
    restoredSamples = 0;

    // Asks for the new live ring's memory and holds input in the bridge until write finds it
    // committed.
    if (memory[live]->committedSamples() < ringSize)
    {
        memory[live]->setWanted (ringSize);
        bridging = true;
        bridged = 0;
    }
}

// The newest samples of the frozen history first: the new input writes over the oldest ones.
void RetroHistory::restore (int budget) noexcept
{
    const auto missing = ringSize - writtenSinceFreeze - restoredSamples;
    const auto count = std::min (budget, missing);

    if (count < 1)
        return;

    const auto end = frozenIndex - restoredSamples;
    // The double modulo handles a negative end: frozenIndex 100, nothing restored, count 300 gives
    // start 800, copying 800..999 and 0..99.
    const auto start = ((end - count) % ringSize + ringSize) % ringSize;
    copyWrapped (rings[1 - live], rings[live], start, count);
    restoredSamples += count;
}

void RetroHistory::copyWrapped (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into, int start, int count) noexcept
{
    for (int done = 0; done < count;)
    {
        // Both rings use the same positions, so restored history keeps its place relative to
        // writeIndex.
        const auto position = (start + done) % ringSize;
        const auto run = std::min (count - done, ringSize - position);

        for (int channel = 0; channel < 2; ++channel)
            into.copyFrom (channel, position, from, channel, position, run);

        done += run;
    }
}
