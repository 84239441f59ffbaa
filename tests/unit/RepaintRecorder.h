#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <vector>

// Notes every area of a component asked to be repainted (in its coordinates), children's repaints
// included, without painting anything. Installed with setCachedComponentImage on a visible
// component, which takes ownership of it.
struct RepaintRecorder : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        everything = true;
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

    bool asked (juce::Rectangle<int> area) const { return std::find (areas.begin(), areas.end(), area) != areas.end(); }

    void clear()
    {
        areas.clear();
        everything = false;
    }

    std::vector<juce::Rectangle<int>> areas;
    bool everything = false;
};
