#include "editor/TovalinderAudioProcessorEditor.h"

#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

// The window polls the processor 60 times a second and repaints only what the audio thread can
// change under it: the monitor, the circles, the meters, the knobs whose values wait for the sync
// grid or move with an LFO, and the widgets that show processor state.

namespace
{
constexpr float kPendingTolerance = 0.001f;
constexpr float kDepthThreshold = 0.001f;

// The knobs whose changes may wait for the sync grid, in the order of pendingShown.
enum WatchedPrefix
{
    loopStartPrefix,
    loopLengthPrefix,
    playOffsetPrefix,
    loopGridPrefix,
    pitchPrefix,
    stretchPrefix
};

constexpr const char* kWatchedPrefixIds[] = { "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "LOOP_GRID_", "PITCH_", "STRETCH_" };

bool differs (double pending, double current) noexcept
{
    return std::abs (pending - current) > (double) kPendingTolerance;
}

bool pendingDiffers (const LoopTrack& track, int prefix) noexcept
{
    switch (prefix)
    {
        case loopStartPrefix: return differs (track.pendingWindow.startFraction, track.window.startFraction);
        case loopLengthPrefix: return differs (track.pendingWindow.lengthFraction, track.window.lengthFraction);
        case playOffsetPrefix: return differs (track.pendingWindow.offsetFraction, track.window.offsetFraction);
        case loopGridPrefix: return track.pendingWindow.grid != track.window.grid;
        case pitchPrefix: return differs (track.pendingSpeed, track.speed);
        case stretchPrefix: return differs (track.pendingStretch, track.stretch);
        default: return false;
    }
}

const char* playModeText (int mode) noexcept
{
    switch (mode)
    {
        case LoopTrack::pingPong: return "P";
        case LoopTrack::alternateDrop: return "AD";
        case LoopTrack::alternateFull: return "AF";
        default: return "N";
    }
}
} // namespace

void TovalinderAudioProcessorEditor::timerCallback()
{
    // The host's editor view sets its own scale right after creating the window; once the window
    // is on screen the user's scale is put back.
    if (! scaleApplied && getPeer() != nullptr)
    {
        scaleApplied = true;
        setScaleFactor (audioProcessor.guiScale);
        setSize (kWidth, kHeight);
    }

    if (const auto count = audioProcessor.activeTrackCount.load(); count != lastTrackCount)
    {
        lastTrackCount = count;
        updateTrackVisibility();
        resized();
        repaint();
    }

    syncModeBox.setEnabled (syncButton.getToggleState());

    for (int track = 0; track < kNumTracks; ++track)
        followControlsOfTrack (track);

    repaint (monitorArea);
    repaint (circleRowArea);

    for (int track = 0; track < visibleTrackCount(); ++track)
        trackStrips[(size_t) track].volumeSlider.repaint();

    repaintWatchedSliders();

    // One more repaint after the randomise has run puts the button's look back.
    const auto randomizePending = audioProcessor.pendingRandomizeAll.load();

    if (randomizePending || randomizePending != lastRandomizePending)
        randomizeAllButton.repaint();

    lastRandomizePending = randomizePending;

    for (auto& button : snapshotButtons)
        button.repaint();

    xyPad.repaint();

    if (modView && juce::isPositiveAndBelow (selectedLfo, kNumLfos))
        lfoPanels[(size_t) selectedLfo].repaint();

    tubeVisualizer.repaint();
    sidechainMeter.repaint();
}

// The record button mirrors TRIG_ without running its click handler, which acts on presses only;
// the play-mode button shows the mode's letters.
void TovalinderAudioProcessorEditor::followControlsOfTrack (int trackIndex)
{
    auto& strip = trackStrips[(size_t) trackIndex];

    if (const auto* trigger = trackTriggerParams[(size_t) trackIndex])
        if (const auto on = trigger->getValue() > 0.5f; strip.recordButton.getToggleState() != on)
            strip.recordButton.setToggleState (on, juce::dontSendNotification);

    if (const auto* mode = playModeValues[(size_t) trackIndex])
        if (const juce::String text (playModeText ((int) mode->load())); strip.playModeButton.getButtonText() != text)
            strip.playModeButton.setButtonText (text);
}

void TovalinderAudioProcessorEditor::repaintWatchedSliders()
{
    for (auto* child : getChildren())
    {
        const auto* slider = dynamic_cast<const juce::Slider*> (child);

        if (slider == nullptr || ! slider->isVisible() || slider->getName().isEmpty())
            continue;

        const auto& id = slider->getName();

        if (pendingChangeShows (id))
        {
            repaint (slider->getBounds());
            continue;
        }

        const auto row = audioProcessor.getParameterIndex (id);

        if (! juce::isPositiveAndBelow (row, ModulationTable::kNumRows))
            continue;

        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            if (std::abs (audioProcessor.modulation.getDepth (row, lfo)) > kDepthThreshold)
            {
                repaint (slider->getBounds());
                break;
            }
    }
}

// True while a window, pitch or stretch knob's value waits for the sync grid, and once more on the
// tick after it took effect, so that the knob's look follows it both ways.
bool TovalinderAudioProcessorEditor::pendingChangeShows (const juce::String& parameterID)
{
    if (! (parameterID.startsWith ("LOOP_") || parameterID.startsWith ("PLAY_OFFSET_") || parameterID.startsWith ("PITCH_")
           || parameterID.startsWith ("STRETCH_")))
        return false;

    const auto trackNumber = parameterID.fromLastOccurrenceOf ("_", false, false).getIntValue();

    if (trackNumber < 1 || trackNumber > kNumTracks)
        return false;

    for (int prefix = 0; prefix < kWatchedPrefixes; ++prefix)
    {
        if (! parameterID.startsWith (kWatchedPrefixIds[prefix]))
            continue;

        const auto differsNow = pendingDiffers (audioProcessor.tracks[(size_t) trackNumber - 1], prefix);
        auto& shown = pendingShown[(size_t) prefix][(size_t) trackNumber - 1];
        const auto repaintNow = differsNow || shown;
        shown = differsNow;
        return repaintNow;
    }

    return false;
}
