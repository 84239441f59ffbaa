#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "engine/UndoCapture.h"

// A retro grab into a track's loop, copied over the blocks after it was asked for: copying up to
// a minute of history in the block of the request could cost far more than the block. The
// history is read from a frozen ring (RetroHistory) that stays as it is until the copy is done,
// and every sample comes out as a copy in one block would leave it.
//
// A replace makes the loop the last `count` samples of the history, their first and last `fade`
// samples faded in and out. A mix adds them, with the same fades, into a playing loop so that they
// end at the play position; a history longer than the loop wraps around it. The mix goes through
// the loop in the order the play head meets it, from where the head stands, so that the head
// reads each sample after its last layer was added unless it runs faster than the copy.
class HistoryGrab
{
public:
    // Audio thread: the loop becomes the first `count` samples of its buffer.
    void beginReplace (const juce::AudioBuffer<float>& ring, int ringWriteIndex, int count, int fade) noexcept;

    // Audio thread: a loop of loopLength samples (at least 1), played at playPosition, moving
    // backwards when `backwards`.
    void beginMix (const juce::AudioBuffer<float>& ring, int ringWriteIndex, int count, int fade,
                   int loopLength, int playPosition, bool backwards) noexcept;

    void cancel() noexcept { pending = false; }
    bool isPending() const noexcept { return pending; }
    bool replaces() const noexcept { return replacing; }
    int replacedLength() const noexcept { return count; }

    // Audio thread, once per block: writes up to budget samples per channel into loop. A mix
    // keeps each part of the loop in `undo` before it first changes it. A replace writes no
    // further than the loop's first `writable` samples, the pages committed so far.
    void advance (juce::AudioBuffer<float>& loop, UndoCapture& undo, int budget, int writable) noexcept;

private:
    void begin (const juce::AudioBuffer<float>& ring, int ringWriteIndex, int count, int fade) noexcept;
    float gainAt (int j) const noexcept;
    bool unfaded (int from, int to) const noexcept { return fade < 1 || (from >= fade && to <= count - fade); }
    void writeHistory (float* const* loop, int j, int destination, int length, bool adding) const noexcept;
    void advanceReplace (float* const* loop, int budget, int writable) noexcept;
    void advanceMix (float* const* loop, UndoCapture& undo, int budget) noexcept;
    int mixRun (float* const* loop, UndoCapture& undo, int first, int length, int budget) noexcept;
    int layersAt (int offset) const noexcept { return (count - offset + loopLength - 1) / loopLength; }

    const juce::AudioBuffer<float>* ring = nullptr;
    int ringSize = 0;
    int sourceStart = 0; // ring index of history sample 0
    int count = 0;
    int fade = 0;
    bool replacing = true;
    bool pending = false;

    // Mix: the loop offset of history sample 0, and the loop offsets it covers (region offsets
    // 0 .. regionLength - 1, offset r at loop sample (destinationStart + r) mod loopLength, layered
    // by history samples r, r + loopLength, ...), visited from firstOffset on, forwards or
    // backwards.
    int loopLength = 0;
    int destinationStart = 0;
    int regionLength = 0;
    int firstOffset = 0;
    bool backwards = false;

    int done = 0;        // replace: history samples copied; mix: region offsets finished
    int layersDone = 0;  // mix: layers added to the offset now being worked on, when it has more
                         // than one block's budget of them
};
