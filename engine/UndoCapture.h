#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <limits>
#include <vector>

// One step of undo kept without copying a whole loop in one block. When an overdub begins, the
// loop as it stands must survive in the undo buffer, but a copy of up to a minute of audio would
// take far longer than a block. So the loop is kept chunk by chunk: a chunk is copied just before
// the overdub first writes into it, wherever the head goes, and a sweep copies the others a few at
// a time in every block. The undo buffer holds the whole loop once the sweep has passed its end.
class UndoCapture
{
public:
    static constexpr int kChunkSamples = 1024;

    // Message thread, while no block runs: room for loops of up to maximumLength samples.
    void prepare (int maximumLength);

    // Audio thread: the first length samples of both channels of `from` are to be kept in `into`
    // as they are now. Both buffers must outlive the capture or see it cancelled.
    void begin (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& into, int length) noexcept;

    void cancel() noexcept { running = false; }
    bool isRunning() const noexcept { return running; }

    // Audio thread, before sample `index` of the loop is overwritten.
    void keepBeforeWriting (int index) noexcept
    {
        if (! running)
            return;

        const auto chunk = index / kChunkSamples;

        if (chunk >= 0 && chunk < chunkCount && keptInPass[(size_t) chunk] != pass)
            copyChunk (chunk);
    }

    // Audio thread, once per block: sweeps chunks covering up to budget samples, none of them
    // past the first `writable` samples of the undo buffer (the pages committed so far).
    void sweep (int budget, int writable = std::numeric_limits<int>::max()) noexcept;

    // Message thread: keeps all that is left.
    void finish() noexcept { sweep (std::numeric_limits<int>::max()); }

private:
    void copyChunk (int chunk) noexcept;

    const juce::AudioBuffer<float>* source = nullptr;
    juce::AudioBuffer<float>* destination = nullptr;
    int length = 0;
    int chunkCount = 0;
    int nextSwept = 0;
    bool running = false;

    // The capture a chunk was last kept in: it is kept in this one when its entry equals `pass`,
    // so a new capture needs no clearing of the table.
    std::vector<std::uint32_t> keptInPass;
    std::uint32_t pass = 0;
};
