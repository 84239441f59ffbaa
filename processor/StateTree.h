#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// Names and helpers of the state tree "MarrowindState": every setting of the plug-in but the
// recorded audio. The processor builds it with createStateTree and takes it back with
// applyStateTree (StateTree.cpp); the host chunk and preset files carry it.
namespace StateTree
{
constexpr const char* kType = "MarrowindState";

// Replaces the parameter state with a copy of `parameters` that holds a finite value for every
// parameter: one the tree lacks keeps its current value, one whose value is missing takes its
// default. JUCE 7 would leave a parameter without a child in the tree with a node that has no
// value, so that the next save would lose that parameter.
void replaceParameterState (juce::AudioProcessorValueTreeState& apvts, const juce::ValueTree& parameters);
} // namespace StateTree
