#include "bench/WindowSessions.h"
#include "tests/support/TemporaryHome.h"

#include <iostream>

// Writes the host chunk of each session the real-window benchmark opens the window on, into the
// folder given as the only argument: idle.state, fourLoops.state, busy.state.
int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: " << argv[0] << " FOLDER\n";
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    const TemporaryHome home;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    folder.createDirectory();

    for (const auto& [session, name] : { std::pair { Session::idle, "idle" }, { Session::fourLoops, "fourLoops" }, { Session::busy, "busy" } })
    {
        TovalinderAudioProcessor processor;
        setUpSession (processor, session);
        juce::MemoryBlock state;
        processor.getStateInformation (state);

        if (! folder.getChildFile (juce::String (name) + ".state").replaceWithData (state.getData(), state.getSize()))
        {
            std::cerr << "cannot write into " << folder.getFullPathName() << "\n";
            return 1;
        }
    }

    return 0;
}
