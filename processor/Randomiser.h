#pragma once

#include <juce_core/juce_core.h>

#include "engine/Lfo.h"
#include "processor/ParameterLayout.h"

// The parts of the randomisers that need no processor. The processor's randomizeTrack,
// randomizeAll and randomizeLfos (Randomiser.cpp) use them.
namespace Randomiser
{
// Share of the parameters that may be linked which randomizeLfos links to a random LFO.
constexpr float kLinkChance = 0.15f;

// A drawn LFO shape has kMinTablePoints to kMinTablePoints + kTablePointChoices - 1 random points
// in -1..1, joined by straight lines and wrapping back to its first point.
constexpr int kMinTablePoints = 4;
constexpr int kTablePointChoices = 12;

// Draws one LFO table from `random`: the point count, then the points.
Lfo::Table drawLfoTable (juce::Random& random);

// False for the parameters that randomizeLfos never links: the snapshot, LFO, volume, morph and
// sidechain parameters, the types, modes, divisions and grids, the dry level, the fades, the
// record threshold and the tube.
bool mayGetRandomLink (const juce::String& parameterID);
} // namespace Randomiser
