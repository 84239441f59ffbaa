#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

// Runs every test on JUCE's message thread, as a host's main thread would be.
inline int runTestsWithJuce (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
