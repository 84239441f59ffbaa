#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Mid/side width of a stereo block, ramped from `previous` to `width` over the block so that a
// change never clicks; 1 leaves the block as it is.
inline void applyWidthRamp (juce::AudioBuffer<float>& block, int numSamples, float previous, float width) noexcept
{
    auto* left = block.getWritePointer (0);
    auto* right = block.getWritePointer (1);
    const auto step = (width - previous) / (float) numSamples;
    auto current = previous;

    for (int i = 0; i < numSamples; ++i)
    {
        current += step;
        const auto mid = (left[i] + right[i]) * 0.5f;
        const auto side = (left[i] - right[i]) * 0.5f * current;
        left[i] = mid + side;
        right[i] = mid - side;
    }
}
