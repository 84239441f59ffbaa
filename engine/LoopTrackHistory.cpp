// A retro grab into the track: the last bars of the input history become its loop, or are
// layered into the loop it plays. The copy runs over the blocks after the grab (HistoryGrab).

#include "engine/LoopTrackBlock.h"

#include <limits>

void LoopTrack::grabFromHistory (const juce::AudioBuffer<float>& ring, int writeIndex, int count)
{
    if (activeBuffer == nullptr)
        return;

    const auto length = juce::jlimit (0, std::min (capacity, bufferSamples()), count);
    const auto fade = recFadeSeconds > 0.0001f && length > 0 ? std::min (wholeSamples (recFadeSeconds, sampleRate), length / 2) : 0;

    // The track holds no loop until the copy is done, so that nothing reads the loop before it is
    // whole; its head starts at the window's start in this block all the same.
    changeLoop ([&]
    {
        state = playing;
        loopLength = 0;
        playPosition = windowFor (length).start;
        closing.cancel();
        history.beginReplace (ring, writeIndex, length, fade);
    });

    // The loop fades in when it is first heard, which may be in the middle of it.
    declickGain = 0.0f;
    jumpFade.reset();
    recordedSamples = 0;
    undoCapture.cancel();
    undoLoopLength = 0;
    restoredSinceUndoStep = false;
    overview.fill (0.0f);

    if (! history.isPending())
        finishGrab();
}

void LoopTrack::mixFromHistory (const juce::AudioBuffer<float>& ring, int writeIndex, int count)
{
    if (activeBuffer == nullptr)
        return;

    const auto length = std::min (loopLength.load(), bufferSamples());

    // A track can play without a loop (an empty file loaded, a project saved while it recorded its
    // first take): the grab then makes one, as on an empty track.
    if (length < 1)
        return grabFromHistory (ring, writeIndex, count);

    copyToUndo();

    const auto fade = std::min (wholeSamples (recFadeSeconds, sampleRate), std::max (0, count) / 2);
    history.beginMix (ring, writeIndex, count, fade, length, (int) playPosition, reversed);
}

void LoopTrack::finishGrab()
{
    // A new loop plays on from where its head has come since the grab (moveHeadWhileGrabbing).
    if (history.replaces())
    {
        const auto length = history.replacedLength();
        changeLoop ([this, length] { loopLength = length; });
    }

    rebuildOverview();
}

void LoopTrack::advanceGrab (int budget)
{
    history.advance (activeBuffer->buffer, undoCapture, budget, activeBuffer->memory.committedSamples());

    if (! history.isPending())
        finishGrab();
}

// A block while a grab's copy makes a new loop: the loop is not heard before it is whole, but its
// head moves through the loop's window as if it played, so that the loop sounds as if it had
// started in the grab's block. A step per sample, as a block that plays takes.
bool LoopTrack::moveHeadWhileGrabbing (BlockState& block, int numSamples)
{
    const auto loopWindow = windowFor (history.replacedLength());
    block.window = loopWindow;
    block.offset = wrapPositive (loopWindow.offset, loopWindow.length);

    if (gateOpen)
        for (int i = 0; i < numSamples; ++i)
            moveHead (block, stretchSmoother.getCurrent());

    // The wraps on the way crossfade from nothing that was heard.
    jumpFade.reset();
    lastHeadPosition = playPosition = block.head;
    return finishSilently (block.blockDecay);
}
