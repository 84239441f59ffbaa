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

    // The track plays an empty loop until the copy is done, so that nothing reads the loop before
    // it is whole; the loop then starts at its window's start.
    changeLoop ([&]
    {
        state = playing;
        loopLength = 0;
        playPosition = 0.0;
        closing.cancel();
        history.beginReplace (ring, writeIndex, length, fade);
    });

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
    if (history.replaces())
    {
        const auto length = history.replacedLength();
        changeLoop ([this, length]
        {
            loopLength = length;
            playPosition = windowFor (length).start;
        });
    }

    rebuildOverview();
}

void LoopTrack::advanceGrab (int budget)
{
    history.advance (activeBuffer->buffer, undoCapture, budget);

    if (! history.isPending())
        finishGrab();
}
