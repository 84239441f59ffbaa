#include "engine/HistoryGrab.h"

#include <algorithm>

namespace
{
int wrapIndex (juce::int64 value, int size) noexcept
{
    const auto wrapped = value % size;
    return (int) (wrapped < 0 ? wrapped + size : wrapped);
}
} // namespace

void HistoryGrab::begin (const juce::AudioBuffer<float>& history, int ringWriteIndex, int newCount, int newFade) noexcept
{
    ring = &history;
    ringSize = history.getNumSamples();
    count = std::max (0, newCount);
    fade = std::max (0, newFade);
    sourceStart = ringSize > 0 ? wrapIndex ((juce::int64) ringWriteIndex - count, ringSize) : 0;
    done = layersDone = 0;
}

void HistoryGrab::beginReplace (const juce::AudioBuffer<float>& history, int ringWriteIndex, int newCount, int newFade) noexcept
{
    begin (history, ringWriteIndex, newCount, newFade);
    replacing = true;
    pending = count > 0 && ringSize > 0 && history.getNumChannels() >= 2;
}

void HistoryGrab::beginMix (const juce::AudioBuffer<float>& history, int ringWriteIndex, int newCount, int newFade,
                            int newLoopLength, int playPosition, bool movingBackwards) noexcept
{
    begin (history, ringWriteIndex, newCount, newFade);
    replacing = false;
    loopLength = std::max (1, newLoopLength);
    // Wrapped in one step, however short the loop and however long the history.
    destinationStart = wrapIndex ((juce::int64) playPosition - count, loopLength);
    regionLength = std::min (count, loopLength);
    backwards = movingBackwards;

    // The play head stands at region offset count (just past the region) when the history is
    // shorter than the loop, else at count mod loopLength; forwards it meets the offset there
    // first, backwards the one before it.
    const auto head = count < loopLength ? count : count % loopLength;
    firstOffset = regionLength > 0 ? wrapIndex (backwards ? head - 1 : head, regionLength) : 0;
    pending = count > 0 && ringSize > 0 && history.getNumChannels() >= 2;
}

float HistoryGrab::gainAt (int j) const noexcept
{
    if (fade < 1)
        return 1.0f;

    if (j < fade)
        return (float) j / (float) fade;

    if (j >= count - fade)
        return (float) (count - 1 - j) / (float) fade;

    return 1.0f;
}

void HistoryGrab::advance (juce::AudioBuffer<float>& loop, UndoCapture& undo, int budget, int writable) noexcept
{
    if (! pending)
        return;

    const auto needed = replacing ? count : loopLength;

    if (loop.getNumChannels() < 2 || loop.getNumSamples() < needed)
    {
        pending = false;
        return;
    }

    float* const channels[] = { loop.getWritePointer (0), loop.getWritePointer (1) };

    if (replacing)
        advanceReplace (channels, std::max (1, budget), writable);
    else
        advanceMix (channels, undo, std::max (1, budget));
}

// History samples j .. j + length - 1 into loop samples destination ..., faded: written over the
// loop by a replace, added to it by a mix.
void HistoryGrab::writeHistory (float* const* loop, int j, int destination, int length, bool adding) const noexcept
{
    for (int piece = 0; piece < length;)
    {
        const auto source = wrapIndex ((juce::int64) sourceStart + j + piece, ringSize);
        const auto run = std::min (length - piece, ringSize - source);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* from = ring->getReadPointer (channel, source);
            auto* to = loop[channel] + destination + piece;

            if (unfaded (j + piece, j + piece + run))
            {
                if (adding)
                    juce::FloatVectorOperations::add (to, from, run);
                else
                    juce::FloatVectorOperations::copy (to, from, run);
            }
            else
            {
                for (int i = 0; i < run; ++i)
                {
                    const auto sample = gainAt (j + piece + i) * from[i];
                    to[i] = adding ? to[i] + sample : sample;
                }
            }
        }

        piece += run;
    }
}

void HistoryGrab::advanceReplace (float* const* loop, int budget, int writable) noexcept
{
    const auto length = std::max (0, std::min ({ budget, count - done, writable - done }));
    writeHistory (loop, done, done, length, false);
    done += length;
    pending = done < count;
}

void HistoryGrab::advanceMix (float* const* loop, UndoCapture& undo, int budget) noexcept
{
    auto left = budget;

    while (left > 0 && done < regionLength)
    {
        // The next run of region offsets in the head's order, ascending inside the run, with
        // neither the offsets nor the loop samples wrapping inside it.
        const auto current = wrapIndex (backwards ? (juce::int64) firstOffset - done : (juce::int64) firstOffset + done, regionLength);
        const auto destination = wrapIndex ((juce::int64) destinationStart + current, loopLength);
        int first = current, length = 0;

        if (backwards)
        {
            length = std::min ({ regionLength - done, current + 1, destination + 1 });
            first = current - length + 1;
        }
        else
        {
            length = std::min ({ regionLength - done, regionLength - current, loopLength - destination });
        }

        left -= mixRun (loop, undo, first, length, left);
    }

    pending = done < regionLength;
}

// Adds every layer of up to `length` region offsets from `first` on (fewer when the budget ends
// first), each offset's layers in the order of the history; returns the samples written.
int HistoryGrab::mixRun (float* const* loop, UndoCapture& undo, int first, int length, int budget) noexcept
{
    // The offset the head meets next: the first of the run forwards, its last backwards.
    const auto next = backwards ? first + length - 1 : first;

    if (layersDone > 0 || layersAt (next) > budget)
    {
        // A loop much shorter than the history: one offset at a time, its layers in parts.
        const auto at = wrapIndex ((juce::int64) destinationStart + next, loopLength);
        const auto layers = layersAt (next);
        const auto upTo = std::min (layers, layersDone + budget);

        undo.keepBeforeWriting (at);

        for (auto layer = layersDone; layer < upTo; ++layer)
            writeHistory (loop, next + layer * loopLength, at, 1, true);

        const auto written = upTo - layersDone;
        layersDone = upTo < layers ? upTo : 0;
        done += layersDone == 0 ? 1 : 0;
        return written;
    }

    // The lowest offset of the run has the most layers.
    const auto layers = layersAt (first);
    const auto span = std::min (length, std::max (1, budget / layers));

    if (backwards)
        first += length - span;

    const auto at = wrapIndex ((juce::int64) destinationStart + first, loopLength);

    for (auto chunk = at; chunk < at + span; chunk = (chunk / UndoCapture::kChunkSamples + 1) * UndoCapture::kChunkSamples)
        undo.keepBeforeWriting (chunk);

    auto written = 0;

    for (int layer = 0; layer < layers; ++layer)
    {
        const auto j = (juce::int64) first + (juce::int64) layer * loopLength;
        const auto inHistory = (int) std::min<juce::int64> (span, count - j);

        if (inHistory < 1)
            break;

        writeHistory (loop, (int) j, at, inHistory, true);
        written += inHistory;
    }

    done += span;
    return written;
}
