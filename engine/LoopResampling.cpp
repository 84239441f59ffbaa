/*
 * Resamples loop audio in two ways: linear interpolation for loaded audio, with its length
 * truncated and capped by capacity, and a Catmull-Rom read over the channels both buffers share
 * for kept loops. Reads past the source's ends either wrap round (cyclic), clamp to the edge
 * sample, or count as zero (linear).
 */
#include "engine/LoopResampling.h"

#include "engine/Interpolation.h"

int linearLengthFor (juce::int64 sourceLength, double ratio, int capacity)
{
    // Truncated by the cast, e.g. 1000 source samples at ratio 2 give 500.
    return (int) std::min ((double) capacity, (double) sourceLength / ratio);
}

void resampleLinearly (const float* source, int sourceLength, double ratio, float* destination, int destinationLength)
{
    for (int i = 0; i < destinationLength; ++i)
    {
        const auto position = (double) i * ratio;
        const auto k = (juce::int64) position;
        // Neighbours past the source's end read as 0.
        const auto a = k < sourceLength ? source[k] : 0.0f;
        const auto b = k + 1 < sourceLength ? source[k + 1] : 0.0f;
        destination[i] = linearBetween (a, b, (float) (position - (double) k));
    }
}

void resampleLoop (const juce::AudioBuffer<float>& source, int sourceLength, juce::AudioBuffer<float>& destination,
                   int destinationLength, bool cyclic)
{
    const auto channels = std::min (source.getNumChannels(), destination.getNumChannels());

    // Either length below 1 leaves destination untouched.
    if (sourceLength < 1 || destinationLength < 1)
        return;

    // The exact ratio of the two lengths, so that a loop closes on itself at the new length.
    const auto step = (double) sourceLength / (double) destinationLength;

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto* in = source.getReadPointer (channel);
        auto* out = destination.getWritePointer (channel);

        const auto at = [in, sourceLength, cyclic] (juce::int64 index)
        {
            // The second modulo folds negative indexes back in: index -1 with sourceLength 100
            // reads sample 99.
            if (cyclic)
                return in[(index % sourceLength + sourceLength) % sourceLength];

            // Index -1 reads sample 0, and indexes past the end read the last sample.
            return in[juce::jlimit<juce::int64> (0, sourceLength - 1, index)];
        };

        for (int i = 0; i < destinationLength; ++i)
        {
            const auto position = (double) i * step;
            const auto base = (juce::int64) position;
            out[i] = catmullRom (at (base - 1), at (base), at (base + 1), at (base + 2), (float) (position - (double) base));
        }
    }
}
