#pragma once

#include <juce_core/juce_core.h>

// The short label over a knob, chosen by the knob's component name (its parameter ID).
juce::String knobLabel (const juce::String& componentName);

// The division a grid or divider knob shows in place of its pointer for the given value, "OFF"
// when it divides nothing; empty for every other knob, which shows a pointer.
juce::String knobValueText (const juce::String& componentName, double value);
