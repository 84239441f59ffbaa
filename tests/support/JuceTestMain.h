#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>

// Runs every test on JUCE's message thread, as a host's main thread would be.
inline int runTestsWithJuce (int argc, char** argv)
{
    // Text in drawn pictures comes out the same on every machine: Roboto, with DejaVu Sans as the
    // default sans-serif, whatever else is installed. JUCE reads the folders once, at its first
    // font lookup; a test that wants other folders sets them before that, and is left alone here.
    setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/roboto,/usr/share/fonts/truetype/dejavu", 0);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
