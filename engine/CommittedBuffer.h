#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Sizes an audio buffer and writes silence into every sample of it, on the calling thread.
//
// The kernel gives memory its pages only when they are first written. JUCE's setSize asks for
// zeroed memory, which for a large buffer is memory nobody has written yet, and
// juce::AudioBuffer::clear() writes nothing into a buffer it believes clear already. A loop, a
// delay line or a ring left like that is committed by the audio thread, one page fault (a wait on
// the kernel) at each new page it writes. So everything the audio thread writes is sized with
// this, on the message thread: the resident memory is then what the plug-in will use, from the
// start.
inline void setSizeCommitted (juce::AudioBuffer<float>& buffer, int channels, int samples)
{
    buffer.setSize (channels, samples, false, false, false);

    for (int channel = 0; channel < channels; ++channel)
        juce::FloatVectorOperations::clear (buffer.getWritePointer (channel), samples);
}
