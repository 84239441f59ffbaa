#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class TovalinderAudioProcessor;

// The full-window editor of one track's slices and step rows.
class SliceEditorOverlay : public juce::Component
{
public:
    explicit SliceEditorOverlay (TovalinderAudioProcessor& processor) : audioProcessor (processor)
    {
        setAlwaysOnTop (true);
    }

    // Edits track 0..7 from now on, with its waveform fetched anew at the next paint.
    void setTrack (int newTrackIndex) noexcept
    {
        trackIndex = newTrackIndex;
        waveformDirty = true;
    }

    int getTrack() const noexcept { return trackIndex; }

    std::function<void()> onClose;

private:
    TovalinderAudioProcessor& audioProcessor;
    int trackIndex = -1;
    bool waveformDirty = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceEditorOverlay)
};
