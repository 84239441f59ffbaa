#pragma once

#include "engine/CommittedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

// One track's loop audio: two channels, cleared when made. Made and freed on the message
// thread; the audio thread only swaps pointers to it.
class ReferenceCountedBuffer : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ReferenceCountedBuffer>;

    // Every page of the minute of audio is committed here, so that recording and overdubbing
    // never wait for the kernel to commit one.
    explicit ReferenceCountedBuffer (int numSamples) { setSizeCommitted (buffer, 2, numSamples); }

    int getNumSamples() const noexcept { return buffer.getNumSamples(); }

    // Link of the track's retired or superseded list; null outside them.
    ReferenceCountedBuffer* nextRetired = nullptr;

    juce::AudioBuffer<float> buffer;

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
};
