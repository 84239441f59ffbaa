#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Message thread, when the host's rate changes under a kept loop: the first destinationLength
// samples of every channel of destination become the first sourceLength samples of source spread
// over the new length, so that the audio keeps its pitch and its duration. A cyclic source (a
// closed loop) is read round its end, so that its seam stays as it was; a take still being
// recorded holds its last sample instead.
void resampleLoop (const juce::AudioBuffer<float>& source, int sourceLength, juce::AudioBuffer<float>& destination,
                   int destinationLength, bool cyclic);
