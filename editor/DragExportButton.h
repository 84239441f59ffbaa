#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TovalinderAudioProcessor;

// The header's "DRAG WAV" button: a left press renders the whole mix into a new WAV file in the
// system's temporary folder and drags that file out of the window, to the host or a file
// manager. Message thread only; the window waits while the mix renders.
class DragExportButton : public juce::Component,
                         public juce::DragAndDropContainer
{
public:
    static constexpr const char* kFilePrefix = "Quillmere_Export_";
    static constexpr const char* kFileSuffix = ".wav";

    // Exports older than this are removed at the next press: long enough for any drop to have
    // been copied by whoever took the file, short enough that the mixes do not pile up.
    static constexpr int kKeepExportsHours = 24;

    explicit DragExportButton (TovalinderAudioProcessor& processor) : audioProcessor (processor) {}

    void mouseDown (const juce::MouseEvent& event) override;
    void paint (juce::Graphics& g) override;

    // Removes exports past their keeping time, then renders the mix into the next free name.
    // Gives the file when it holds a mix; a failed or empty export is removed and gives File().
    juce::File exportToTemporaryFile();

protected:
    // Hands the files to the operating system's drag with the given source, moving allowed. The
    // tests replace it, since a real drag needs a mouse held down on a window of the desktop.
    virtual void startExternalDrag (const juce::StringArray& files, juce::Component* source);

private:
    static void removeOldExports (const juce::File& folder);

    TovalinderAudioProcessor& audioProcessor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DragExportButton)
};
