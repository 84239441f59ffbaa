#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/ParameterLayout.h"

#include <array>

// A drag on one track's slider that moves the same parameter of all eight tracks by the same
// normalised amount. Message thread only; the parameters are looked up once, when the drag starts.
struct LinkedDragState
{
    bool active = false;
    juce::Slider* slider = nullptr;
    std::array<float, kNumTracks> trackStartValues {};
    std::array<juce::RangedAudioParameter*, kNumTracks> trackParameters {};
    float startValue = 0.0f;
    juce::RangedAudioParameter* parameter = nullptr;

    // The slider's own parameter is found by its component name, the eight tracks' by the prefix
    // followed by 1..8; a missing one is left out.
    void begin (juce::AudioProcessorValueTreeState& state, juce::Slider& dragged, const juce::String& prefix);

    // After the dragged slider's attachment has moved its own parameter: every other track goes
    // to its start value plus the drag's distance so far, within 0..1, without a change gesture.
    void follow (const juce::Slider& changed);

    void end() noexcept;
};
