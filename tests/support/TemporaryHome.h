#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Points HOME at a fresh folder for the life of a test, so that the user settings file and the
// default preset folder land there, and puts HOME back afterwards.
class TemporaryHome
{
public:
    TemporaryHome()
    {
        previousHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        folder = juce::File::createTempFile ("quillmere-home");
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryHome()
    {
        setenv ("HOME", previousHome.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    TemporaryHome (const TemporaryHome&) = delete;
    TemporaryHome& operator= (const TemporaryHome&) = delete;

    juce::File settingsFile() const { return folder.getChildFile ("Wrenfold/Quillmere/Quillmere.settings"); }
    juce::File defaultPresetFolder() const { return folder.getChildFile ("Documents/Wrenfold/Quillmere/Presets"); }

    juce::File folder;

private:
    juce::String previousHome;
};
