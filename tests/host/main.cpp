#include "tests/support/JuceTestMain.h"

#include <dlfcn.h>

int main (int argc, char** argv)
{
    // The framework, in the harness and in the plug-in, opens the X libraries itself and closes
    // them at shut-down. Closing unmaps the libraries' globals, which hold their one-time
    // allocations, so the sanitizer's leak check would see that memory as lost. A host keeps them
    // for its whole life; so does the test run.
    for (const auto* library : { "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1", "libXrender.so.1", "libXrandr.so.2" })
        dlopen (library, RTLD_NOW | RTLD_NODELETE);

    return runTestsWithJuce (argc, argv);
}
