#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "processor/ParameterLayout.h"

#include <array>
#include <optional>

class TovalinderAudioProcessor;

// Draws every control of the editor in the colours of the theme palette. What a control shows
// beyond its state (its colour, label, level meter, pulse and padlock) follows from its component
// name, which is the ID of the parameter it is bound to. Message thread only; keeps nothing of the
// theme, so a theme change shows at the next repaint.
class MyModernLook : public juce::LookAndFeel_V4
{
public:
    explicit MyModernLook (TovalinderAudioProcessor& processorToShow);

    // Whether the track volume sliders show their track's output level; switched from the
    // settings menu.
    bool showLevelMeters = true;

    // From now until the next call, level meters show the tracks' output levels as they are now,
    // so that what a meter shows changes only when its window asks for it to be repainted. Until
    // the first call they follow the levels as they change.
    void holdLevels();

    // The height of the level meter a track's volume slider shows, as a share (0..1] of its track;
    // 0 when it shows none.
    float levelMeterShare (const juce::Slider& volumeSlider) const;

    // What decides the pixels of a track volume slider's level meter: the track it fills (in the
    // slider's coordinates, where the slider was last drawn; empty before), the top of its fill
    // (the track's bottom when it shows none) and its colour. The fill is a rounded rectangle with
    // a corner of half the track's width, its colour changing across the track only, so between
    // two meters of one colour only the rows between their tops and a corner below them differ,
    // unless a fill's corners reach its bottom.
    struct LevelMeter
    {
        juce::Rectangle<float> track;
        float top = 0.0f;
        juce::Colour colour;
    };
    LevelMeter levelMeter (const juce::Slider& volumeSlider) const;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void positionComboBoxText (juce::ComboBox&, juce::Label&) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos, float minSliderPos,
                           float maxSliderPos, const juce::Slider::SliderStyle, juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

private:
    bool isLocked (const juce::String& componentName) const;
    bool isPulsingRandomizeAll (const juce::Button&) const;
    juce::Colour buttonBodyColour (const juce::Button&, bool isDown) const;
    bool hasPendingValue (const juce::String& componentName) const;
    float trackLevel (int trackNumber) const;

    void drawVerticalSlider (juce::Graphics&, juce::Rectangle<float> area, float sliderPos, juce::Slider&);
    LevelMeter levelMeterIn (juce::Rectangle<float> track, const juce::Slider&) const;
    void drawTrackLevelMeter (juce::Graphics&, juce::Rectangle<float> track, const juce::Slider&);
    void drawHorizontalBar (juce::Graphics&, juce::Rectangle<float> area, float sliderPos, juce::Slider&);

    static void drawSliderThumb (juce::Graphics&, juce::Rectangle<float> area, float sliderPos);
    static void drawPadlock (juce::Graphics&, float x, float y, float size);

    TovalinderAudioProcessor& processor;
    std::optional<std::array<float, kNumTracks>> heldLevels;
    std::array<juce::Rectangle<float>, kNumTracks> meterTracks; // where each volume slider last drew its track

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyModernLook)
};
