#pragma once

#include "engine/CommittedBuffer.h"
#include "engine/TailGate.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// A bus that a block's work adds into and that starts every block silent (a send, a feed of the
// key, a morph bus). Whoever writes into it takes it through write(), which marks the block's
// samples as written; startBlock clears only what was written since the last clear. A bus nothing
// wrote into, as when nothing plays, costs nothing, and is known to be silent without a look at
// its samples. Audio thread only, apart from prepare.
class WorkBus
{
public:
    // Message thread: channels x samples of silence.
    void prepare (int channels, int samples)
    {
        setSizeCommitted (buffer, channels, samples);
        // Cleared whole, the buffer knows itself clear, as it did when every block cleared it: the
        // framework then takes an add from it as nothing, and an add into it as a copy.
        buffer.clear();
        writtenSamples = 0;
        blockSamples = samples;
    }

    // At the start of every block, whose samples are the first numSamples.
    void startBlock (int numSamples) noexcept
    {
        if (writtenSamples > 0)
            buffer.clear (0, writtenSamples);

        writtenSamples = 0;
        blockSamples = numSamples;
    }

    juce::AudioBuffer<float>& write() noexcept
    {
        writtenSamples = std::max (writtenSamples, blockSamples);
        return buffer;
    }

    // work (bus) runs a stage on the bus in place, and returns false when it left the bus as it
    // was (a stage at rest): only then does the bus keep what it knew of itself.
    template <typename Work>
    bool update (Work&& work)
    {
        const auto wrote = work (buffer);

        if (wrote)
            write();

        return wrote;
    }

    const juce::AudioBuffer<float>& read() const noexcept { return buffer; }

    // Nothing was written into the bus since it was last cleared: it holds only zeros.
    bool isUntouched() const noexcept { return writtenSamples == 0; }

    // The first numSamples of every channel are 0, which a bus nothing wrote into is without a look.
    bool isSilent (int numSamples) const noexcept
    {
        if (isUntouched())
            return true;

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            if (! ::isSilent (buffer.getReadPointer (channel), numSamples))
                return false;

        return true;
    }

private:
    juce::AudioBuffer<float> buffer;
    // Samples from the first that may hold something other than zeros: the longest block a
    // writer wrote into since the last clear.
    int writtenSamples = 0;
    int blockSamples = 0;
};
