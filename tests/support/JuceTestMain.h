#pragma once

#include <juce_events/juce_events.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>

// Runs every test on JUCE's message thread, as a host's main thread would be.
inline int runTestsWithJuce (int argc, char** argv)
{
    // Text in drawn pictures comes out the same on every machine: Roboto, with DejaVu Sans as the
    // default sans-serif, whatever else is installed. JUCE reads the folders once, at its first
    // font lookup; a test that wants other folders sets them before that, and is left alone here.
    setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/roboto,/usr/share/fonts/truetype/dejavu", 0);

    // The framework opens the X libraries itself when a test shows a window or a menu, and closes
    // them at shut-down. Closing unmaps the libraries' globals, which hold their one-time
    // allocations, so the sanitizer's leak check would see that memory as lost. A host keeps them
    // for its whole life; so does the test run.
    for (const auto* library : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" })
        dlopen (library, RTLD_NOW | RTLD_NODELETE);

    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
