#include "tests/support/JuceTestMain.h"

#include <cstdlib>

int main (int argc, char** argv)
{
    // The window's text is drawn in Roboto, with DejaVu Sans as the default sans, whatever else
    // the machine has installed; read once, at the first font lookup.
    setenv ("JUCE_FONT_PATH", "/usr/share/fonts/truetype/roboto,/usr/share/fonts/truetype/dejavu", 0);
    return runTestsWithJuce (argc, argv);
}
