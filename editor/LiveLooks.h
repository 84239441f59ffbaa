#pragma once

#include <juce_graphics/juce_graphics.h>

#include <tuple>

// What decides the pixels of the parts of the window that the audio thread changes, each reduced
// to the resolution it is drawn at. The timer keeps the look a part was last asked to draw with
// and repaints the part only when its look differs now: a window left open with nothing moving
// then repaints nothing, and a playing loop repaints only its own circle.

// The input monitor (its history bars move only when a new point arrives, and are invisible while
// every point they show is silent) or, in the MOD view, the LFO box around the LFO panel. The
// tallest bar shown, as a share of the monitor's height, says which rows the bars reach.
struct MonitorLook
{
    bool modView = false;
    int selectedLfo = 0;
    int nextPoint = -1;
    float span = 0.0f;
    bool showsSignal = false;
    float tallest = 0.0f;

    auto tiedApartFromTheBars() const { return std::tie (modView, selectedLfo, span); }
    bool sameApartFromTheBars (const MonitorLook& other) const { return tiedApartFromTheBars() == other.tiedApartFromTheBars(); }
    auto tied() const { return std::tie (modView, selectedLfo, nextPoint, span, showsSignal); }
    bool operator== (const MonitorLook& other) const { return tied() == other.tied(); }
    bool operator!= (const MonitorLook& other) const { return ! (*this == other); }
};

// One track circle: its disc, its loop window in samples and its play head's angle (radians
// clockwise from 12 o'clock). The play head is drawn at the angle its look was taken with, not at
// where the audio thread has moved it since, so that the area repainted when it moves on is where
// it was drawn.
struct CircleLook
{
    int state = -1;
    bool selected = false;
    bool hovered = false;
    int loopLength = 0;
    double windowStart = 0.0, windowLength = 0.0, windowOffset = 0.0;
    bool reversed = false;
    float playheadAngle = 0.0f;

    auto tiedApartFromThePlayhead() const
    {
        return std::tie (state, selected, hovered, loopLength, windowStart, windowLength, windowOffset, reversed);
    }
    bool sameApartFromThePlayhead (const CircleLook& other) const
    {
        return tiedApartFromThePlayhead() == other.tiedApartFromThePlayhead();
    }
    bool operator== (const CircleLook& other) const { return sameApartFromThePlayhead (other) && playheadAngle == other.playheadAngle; }
    bool operator!= (const CircleLook& other) const { return ! (*this == other); }
};

// A track volume slider's level meter: the top of its fill in 256ths of a display pixel, the steps
// in which the renderer covers an edge pixel, and its colour; where that top lies in the slider,
// for the rows to repaint when it moves; and whether the slider was drawn with it since the window
// was last laid out.
struct LevelMeterLook
{
    int topSteps = 0;
    juce::uint32 colour = 0;
    float top = 0.0f;
    bool drawn = false;

    auto tied() const { return std::tie (topSteps, colour); }
    bool operator== (const LevelMeterLook& other) const { return tied() == other.tied(); }
    bool operator!= (const LevelMeterLook& other) const { return ! (*this == other); }
};
