#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Message thread, when the host's rate changes under a kept loop: the first destinationLength
// samples of every channel of destination become the first sourceLength samples of source spread
// over the new length, so that the audio keeps its pitch and its duration. A cyclic source (a
// closed loop) is read round its end, so that its seam stays as it was; a take still being
// recorded holds its last sample instead.
void resampleLoop (const juce::AudioBuffer<float>& source, int sourceLength, juce::AudioBuffer<float>& destination,
                   int destinationLength, bool cyclic);

// Loaded audio (a file, a loop loaded before the host's rate was known) is converted by linear
// interpolation: output i lies at source position i x ratio, ratio = source rate / new rate, and
// the neighbour past the source's end counts as 0. The length is (int) (sourceLength / ratio),
// truncated, and no more than capacity.
int linearLengthFor (juce::int64 sourceLength, double ratio, int capacity);
void resampleLinearly (const float* source, int sourceLength, double ratio, float* destination, int destinationLength);
