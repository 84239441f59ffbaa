/*
 * Keeps each 1024-sample chunk at most once per capture: begin starts a new pass and sizes the
 * work, sweep walks chunks forward a budget at a time, and copyChunk copies both channels and
 * stamps the chunk with the pass so that neither the sweep nor keepBeforeWriting copies it again.
 */
#include "engine/UndoCapture.h"

#include <algorithm>

void UndoCapture::prepare (int maximumLength)
{
    running = false;
    // One entry per chunk, rounded up: 2500 samples need 3.
    keptInPass.assign ((size_t) ((std::max (0, maximumLength) + kChunkSamples - 1) / kChunkSamples), 0);
    pass = 0;
}

void UndoCapture::begin (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into, int newLength) noexcept
{
    source = &from;
    destination = &into;
    length = std::min ({ newLength, from.getNumSamples(), into.getNumSamples() });
    // A loop longer than prepare allowed for is kept only as far as the table reaches.
    chunkCount = std::min ((int) keptInPass.size(), (std::max (0, length) + kChunkSamples - 1) / kChunkSamples);
    nextSwept = 0;
    ++pass;
    // copyChunk copies channels 0 and 1, so both buffers need two channels.
    running = chunkCount > 0 && from.getNumChannels() >= 2 && into.getNumChannels() >= 2;
}

void UndoCapture::sweep (int budget, int writable) noexcept
{
    if (! running)
        return;

    // Chunks that the overdub has kept already count too, so that a block never scans more
    // of the table than its share.
    const auto chunks = std::max (1, budget / kChunkSamples + (budget % kChunkSamples != 0 ? 1 : 0));
    // Only whole chunks inside the writable samples count: writable 2500 gives 2.
    const auto writableChunks = writable >= length ? chunkCount : std::max (0, writable) / kChunkSamples;
    const auto end = std::min (writableChunks, chunks >= chunkCount - nextSwept ? chunkCount : nextSwept + chunks);

    for (; nextSwept < end; ++nextSwept)
        if (keptInPass[(size_t) nextSwept] != pass)
            copyChunk (nextSwept);

    if (nextSwept >= chunkCount)
        running = false;
}

void UndoCapture::copyChunk (int chunk) noexcept
{
    const auto start = chunk * kChunkSamples;
    // The last chunk may be short: with length 2500, chunk 2 copies 452 samples.
    const auto count = std::min (kChunkSamples, length - start);

    for (int channel = 0; channel < 2; ++channel)
        juce::FloatVectorOperations::copy (destination->getWritePointer (channel, start), source->getReadPointer (channel, start), count);

    keptInPass[(size_t) chunk] = pass;
}
