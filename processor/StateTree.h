#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The state tree "MarrowindState": every setting of the plug-in but the recorded audio. The
// processor builds it with createStateTree and takes it back with applyStateTree (StateTree.cpp);
// the host chunk and preset files carry it.
namespace StateTree
{
constexpr const char* kType = "MarrowindState";
} // namespace StateTree
