/*
 * Holds one track's 45 controls as plain members, so the window can create, lay out, bind, show
 * and hide each column's set. controls() hands them out as a fixed array of pointers in creation
 * order, for code that treats them all alike.
 */
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

// The 45 controls of one track's strip, shown and hidden together with the track's column. Their
// attachments belong to the window, which destroys them before the strips.
struct TrackStrip
{
    // Sizes the array that controls() returns: listing more pointers than this fails to compile,
    // and listing fewer leaves null entries at the end.
    static constexpr int kNumControls = 45;

    juce::TextButton recordButton, clearButton, resetButton, randomButton, reverseButton, muteButton, soloButton,
        sidechainFeedButton;
    juce::Slider volumeSlider;
    juce::Slider pitch, stretch, filter, resonance, reverbSend, delaySend, width, pan, flux, aura;
    juce::ComboBox distortionType;
    juce::Slider distortionAmount;
    juce::Slider stopTime, divider, dividerSmooth, stutterRate, stutterPosition, stutterSize, stutterSpread;
    juce::ToggleButton stopToggle, stutterToggle, semitoneToggle, harmoniseToggle;
    juce::ComboBox sliceDivision;
    juce::Slider sliceDecay, sliceShift;
    juce::TextButton editButton, randomPatternButton, randomSlicesButton;
    juce::ComboBox morphBus;
    juce::TextButton randomStepsButton;
    juce::Slider loopStart, loopLength, playOffset, loopGrid;
    juce::TextButton playModeButton;

    // Every control, in the order of creation.
    std::array<juce::Component*, kNumControls> controls() noexcept
    {
        // The pointers point into this strip and are valid only while it lives; a new control must
        // be added here as well as raising kNumControls.
        return { &recordButton, &clearButton, &resetButton, &randomButton, &reverseButton, &muteButton,
                 &soloButton, &sidechainFeedButton, &volumeSlider, &pitch, &stretch, &filter, &resonance,
                 &reverbSend, &delaySend, &width, &pan, &flux, &aura, &distortionType, &distortionAmount,
                 &stopTime, &divider, &dividerSmooth, &stutterRate, &stutterPosition, &stutterSize,
                 &stutterSpread, &stopToggle, &stutterToggle, &semitoneToggle, &harmoniseToggle,
                 &sliceDivision, &sliceDecay, &sliceShift, &editButton, &randomPatternButton,
                 &randomSlicesButton, &morphBus, &randomStepsButton, &loopStart, &loopLength, &playOffset,
                 &loopGrid, &playModeButton };
    }
};
