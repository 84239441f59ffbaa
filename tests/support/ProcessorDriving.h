#pragma once

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <algorithm>
#include <cmath>

// Short ways for tests to drive a processor as a host would: a two-channel loop to record or
// install, parameter writes, blocks of silence and the host chunk.

// Two sines of different steps and levels, so that a swapped or shifted channel shows.
inline juce::AudioBuffer<float> toneLoop (int length, float step)
{
    juce::AudioBuffer<float> audio (2, length);

    for (int k = 0; k < length; ++k)
    {
        audio.setSample (0, k, 0.5f * std::sin (step * (float) k));
        audio.setSample (1, k, 0.3f * std::sin (1.7f * step * (float) k + 0.5f));
    }

    return audio;
}

inline void set (TovalinderAudioProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

inline void processSilence (TovalinderAudioProcessor& processor, int numBlocks, int blockSize)
{
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), blockSize);
    juce::MidiBuffer midi;

    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
}

// Blocks of silence into `buffer`, each counted on its own: returns their page faults on this
// thread and adds their heap calls to heapCalls.
inline long pageFaultsOfSilentBlocks (TovalinderAudioProcessor& processor, juce::AudioBuffer<float>& buffer, int numBlocks, std::size_t& heapCalls)
{
    juce::MidiBuffer midi;
    long faults = 0;

    for (int block = 0; block < numBlocks; ++block)
    {
        buffer.clear();
        const ScopedPageFaultCount count;
        heapCalls += heapCallsDuring ([&] { processor.processBlock (buffer, midi); });
        faults += count.faults();
    }

    return faults;
}

inline juce::MemoryBlock save (TovalinderAudioProcessor& processor)
{
    juce::MemoryBlock chunk;
    processor.getStateInformation (chunk);
    return chunk;
}

inline void restore (TovalinderAudioProcessor& processor, const juce::MemoryBlock& chunk)
{
    processor.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

// Five manual slices with every row set, none at its resting value.
inline SliceData manualSlices()
{
    SliceData slices;
    slices.sliceDiv = TrackSliceData::kManualDivision;
    slices.slicePattern = { 4, 3, -1, 1, 0 };
    slices.transients = { 0.0f, 0.15f, 0.4f, 0.55f, 0.8f };
    slices.stutter = { 0.0f, 0.25f, 0.0f, 0.5f, 0.0f };
    slices.decay = { 1.0f, 0.5f, 0.75f, 0.25f, 1.0f };
    slices.pan = { -1.0f, 1.0f, 0.0f, -0.5f, 0.5f };
    slices.width = { 0.5f, 0.0f, 1.0f, 0.5f, 0.25f };
    slices.reverse = { 0.0f, 0.0f, 1.0f, 0.0f, 1.0f };
    return slices;
}
