#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <tuple>

class TovalinderAudioProcessor;

// The glowing filament of the TUBE section, following the output level. Message thread only.
class TubeVisualizer : public juce::Component
{
public:
    // The filament and its glow for an output peak level in a display this wide.
    struct Glow
    {
        juce::Colour filament;
        float radius;
        float centreAlpha;
    };

    static Glow glowFor (float outputLevel, float width);

    explicit TubeVisualizer (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

    void paint (juce::Graphics& g) override;

    // Repaints the tube when its glow changed since it was last asked to draw.
    void repaintIfLookChanged();

private:
    TovalinderAudioProcessor& audioProcessor;
    float filamentLength = 30.0f;

    // The filament colour, glow radius and glow alpha it was last asked to draw with.
    std::tuple<juce::uint32, float, float> shownLook {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TubeVisualizer)
};
