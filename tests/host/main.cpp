/*
 * Runs the test suite through the shared JUCE test runner.
 */
#include "tests/support/JuceTestMain.h"

int main (int argc, char** argv) { return runTestsWithJuce (argc, argv); }
