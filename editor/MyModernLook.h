#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// Stand-in of the window's look-and-feel: the framework's own drawing.
class MyModernLook : public juce::LookAndFeel_V4
{
public:
    explicit MyModernLook (TovalinderAudioProcessor&) {}

    bool showLevelMeters = true;
};
