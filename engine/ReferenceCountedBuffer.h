#pragma once

#include "engine/ReservedChannels.h"

#include <juce_audio_basics/juce_audio_basics.h>

// An audio buffer that refers to memory it does not own. The framework's copy of such a buffer
// refers to the same memory, so a copy that was meant to be one would write into the loop: it can
// only be bound by reference, and a real copy is made with makeCopyOf.
class ReferringAudioBuffer : public juce::AudioBuffer<float>
{
public:
    ReferringAudioBuffer() = default;
    ReferringAudioBuffer (const ReferringAudioBuffer&) = delete;
    ReferringAudioBuffer& operator= (const ReferringAudioBuffer&) = delete;
};

// One track's loop audio: two channels of silence when made. Made and freed off the audio
// thread; the audio thread only swaps pointers to it.
class ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    // Room for numSamples, committed as the audio thread comes to use it (ReservedChannels).
    explicit ReferenceCountedBuffer (int numSamples) : memory (2, numSamples)
    {
        buffer.setDataToReferTo (memory.channelArray(), 2, memory.getCapacity());
    }

    int getNumSamples() const noexcept { return buffer.getNumSamples(); }

    // Off the audio thread, before the first `samples` are written or handed to the audio thread
    // to play: they are committed, and stay so while the buffer is in use.
    void commitFor (int samples) { memory.commitNow (samples); }

    ReservedChannels memory;

    // Link of the track's retired or superseded list; null outside them.
    ReferenceCountedBuffer* nextRetired = nullptr;

    ReferringAudioBuffer buffer;

    // What a posted buffer brings with it. The message thread fills these before posting; the
    // audio thread applies them when it takes the buffer over, so that it never sees a new length
    // with an old buffer.
    int postedLoopLength = 0;
    int postedState = 0;
    double postedPlayPosition = 0.0;
    bool playsFromWindowStart = false; // instead of postedPlayPosition
    bool leavesNoUndo = false;         // a restored loop: an undo never brings back what it replaced
    // Hz. Loaded audio posted before the track's first prepare stays at its own rate, which
    // prepare converts; 0: the rate the track is prepared at.
    double postedSampleRate = 0.0;
    // An undo buffer committed up to the posted loop's length, when buffers are committed as they
    // are used, so that an overdub of the new loop can start in its first block.
    Ptr undoRoom;
};
