#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

class LoopTrack;
class TovalinderAudioProcessor;

// The full-window editor of one track's slices and step rows: the waveform with its slice
// markers, the grid of steps against slices, and a strip of one step row's values. Every edit goes
// to the track's slice operations, which queue it for the audio thread. Message thread only.
class SliceEditorOverlay : public juce::Component, private juce::Timer
{
public:
    explicit SliceEditorOverlay (TovalinderAudioProcessor& processor);
    ~SliceEditorOverlay() override;

    // Edits track 0..7 from now on, with its waveform fetched anew at the next paint.
    void setTrack (int newTrackIndex) noexcept;
    int getTrack() const noexcept { return trackIndex; }

    // The marker a left button is dragging, -1 when none.
    int getDraggedMarker() const noexcept { return draggedMarker; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    // The regions of the overlay for its local bounds. Each takes what is left when the overlay
    // is too small for it, down to nothing.
    struct Areas
    {
        juce::Rectangle<int> header;
        juce::Rectangle<int> waveform;
        juce::Rectangle<int> grid;
        juce::Rectangle<int> values;
    };

    static Areas areasWithin (juce::Rectangle<int> bounds);

    std::function<void()> onClose;

    juce::TextButton rndPatButton { "RND PAT" };
    juce::TextButton rndSlicesButton { "RND SLICES" };
    juce::TextButton resetButton { "RESET" };
    juce::TextButton closeButton { "CLOSE" };
    juce::TextButton rndRowButton { "RND ROW" };
    // The step row the value strip shows and edits; the id is the track's row number.
    juce::ComboBox rowModeBox;

private:
    struct TrackView;

    void timerCallback() override;

    LoopTrack* editedTrack() noexcept;
    void editAt (const juce::MouseEvent&, bool isDrag);
    void editMarkers (LoopTrack&, const TrackView&, float position, float gridWidth, bool isDrag, bool rightButton);

    void paintWaveform (juce::Graphics&, LoopTrack&, juce::Rectangle<int> strip);
    void paintMarkers (juce::Graphics&, const TrackView&, const Areas&) const;
    void paintGrid (juce::Graphics&, const TrackView&, const Areas&, int playingStep) const;
    void paintSteps (juce::Graphics&, LoopTrack&, const TrackView&, const Areas&) const;

    TovalinderAudioProcessor& audioProcessor;
    int trackIndex = -1;
    int draggedMarker = -1;

    std::vector<float> waveformCache;
    bool waveformDirty = true;
    int cachedWaveformWidth = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceEditorOverlay)
};
