/*
 * Loads a plug-in bundle through PluginHost, either the one named by the first argument or the
 * built one, and prints its description, parameter counts and buses. A failed load prints the
 * error to stderr and exits with 1, otherwise it exits with 0.
 */
#include "tests/host/PluginHost.h"

#include <algorithm>
#include <iostream>

// Loads a Quillmere bundle as a host does and prints what the host sees.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The first argument is read as UTF-8, and with none the built bundle is loaded.
    const auto bundle = argc > 1 ? juce::File (juce::CharPointer_UTF8 (argv[1])) : PluginHost::builtBundle();

    juce::String error;
    auto host = PluginHost::load (bundle, 48000.0, 512, error);

    if (host == nullptr)
    {
        std::cerr << "Could not load " << bundle.getFullPathName() << ": " << error << "\n";
        return 1;
    }

    const auto& parameters = host->plugin().getParameters();
    // Parameters that are not automatable make up the second count printed below.
    const auto automatable = std::count_if (parameters.begin(), parameters.end(), [] (auto* p) { return p->isAutomatable(); });

    const auto& description = host->description();
    std::cout << description.name << " " << description.version << " by " << description.manufacturerName
              << " (" << description.category << ")\n"
              << "  loaded from " << bundle.getFullPathName() << "\n"
              << "  parameters: " << automatable << " automatable (with the host's Bypass), "
              << parameters.size() - automatable << " hidden for MIDI controllers\n";

    // Inputs come first, then outputs, and each bus line shows its default layout and whether it
    // starts enabled.
    for (const auto isInput : { true, false })
    {
        for (int i = 0; i < host->plugin().getBusCount (isInput); ++i)
        {
            const auto* bus = host->plugin().getBus (isInput, i);
            std::cout << "  " << (isInput ? "input " : "output") << " bus \"" << bus->getName() << "\": "
                      << bus->getDefaultLayout().getDescription() << (bus->isEnabledByDefault() ? ", on" : ", off")
                      << " by default\n";
        }
    }

    return 0;
}
