#pragma once

#include "engine/CommittedBuffer.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <limits>

// The last stretch of a stereo input, so that a block can read it back delayed by a whole number
// of samples: the main input as a bypassed plug-in passes it on, as late as the processing that
// it stands in for, so that bypassing never moves a track against the host's delay compensation.
// Fed with every block, processed or not, so that it holds the input whenever bypass begins.
// Audio thread only, apart from prepare.
class LatencyLine
{
public:
    // Message thread: room for delays up to maxDelaySamples behind blocks of up to maxBlockSamples.
    void prepare (int maxDelaySamples, int maxBlockSamples)
    {
        maxDelay = std::max (0, maxDelaySamples);
        length = maxDelay + std::max (1, maxBlockSamples);
        setSizeCommitted (line, 2, length);
        reset();
    }

    // Silence in the line, as before any input.
    void reset() noexcept
    {
        line.clear();
        writeIndex = 0;
    }

    // Appends a block of up to maxBlockSamples, given as two channels. What is not a finite number
    // is kept as silence: the line's output goes to the host untouched.
    void push (const float* left, const float* right, int numSamples) noexcept
    {
        const float* input[] = { left, right };
        const auto first = std::min (numSamples, length - writeIndex);

        for (int channel = 0; channel < 2; ++channel)
        {
            auto* data = line.getWritePointer (channel);
            copyFinite (input[channel], data + writeIndex, first);
            copyFinite (input[channel] + first, data, numSamples - first);
        }

        writeIndex = (writeIndex + numSamples) % length;
    }

    // The block pushed last, delayed by delaySamples (clamped to 0 .. the prepared maximum).
    void readDelayed (float* left, float* right, int numSamples, int delaySamples) const noexcept
    {
        float* output[] = { left, right };
        const auto delay = std::clamp (delaySamples, 0, maxDelay);
        const auto start = ((writeIndex - numSamples - delay) % length + length) % length;
        const auto first = std::min (numSamples, length - start);

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* data = line.getReadPointer (channel);
            std::copy (data + start, data + start + first, output[channel]);
            std::copy (data, data + (numSamples - first), output[channel] + first);
        }
    }

private:
    // Written without a branch, so that the loop is vectorised.
    static void copyFinite (const float* from, float* to, int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
            to[i] = std::abs (from[i]) <= std::numeric_limits<float>::max() ? from[i] : 0.0f;
    }

    juce::AudioBuffer<float> line;
    int length = 1;
    int maxDelay = 0;
    int writeIndex = 0;
};
