#include "editor/TovalinderAudioProcessorEditor.h"

#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>
#include <cmath>

// The window polls the processor 60 times a second and repaints what the audio thread changed
// under it since it was last drawn: the monitor, the circles, the meters, the knobs whose values
// wait for the sync grid or move with an LFO, and the widgets that show processor state.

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
    const auto shown = track.getShownSettings();

    switch (prefix)
    {
        case loopStartPrefix: return differs (shown.pendingWindow.startFraction, shown.window.startFraction);
        case loopLengthPrefix: return differs (shown.pendingWindow.lengthFraction, shown.window.lengthFraction);
        case playOffsetPrefix: return differs (shown.pendingWindow.offsetFraction, shown.window.offsetFraction);
        case loopGridPrefix: return shown.pendingWindow.grid != shown.window.grid;
        case pitchPrefix: return differs (shown.pendingSpeed, shown.speed);
        case stretchPrefix: return differs (shown.pendingStretch, shown.stretch);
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

    repaintChangedMonitor();

    repaintChangedCircles();

    repaintChangedLevelMeters();

    repaintWatchedSliders();

    // One more repaint after the randomise has run puts the button's look back.
    const auto randomizePending = audioProcessor.pendingRandomizeAll.load();

    if (randomizePending || randomizePending != lastRandomizePending)
        randomizeAllButton.repaint();

    lastRandomizePending = randomizePending;

    for (auto& button : snapshotButtons)
        button.repaintIfLookChanged();

    xyPad.repaintIfLookChanged();

    if (modView && juce::isPositiveAndBelow (selectedLfo, kNumLfos))
        lfoPanels[(size_t) selectedLfo].repaint();

    tubeVisualizer.repaintIfLookChanged();

    // The sidechain meter follows its level on its own timer.
}

MonitorLook TovalinderAudioProcessorEditor::monitorLookNow() const
{
    MonitorLook look;
    look.modView = modView;
    look.selectedLfo = selectedLfo;

    if (modView)
        return look;

    const auto& history = audioProcessor.getInputLevelHistory();
    constexpr auto entries = InputLevelHistory::kPoints;
    look.nextPoint = history.getNextPoint();
    look.span = monitorSpan();

    // A point is drawn as a bar as high as its level: silent points draw nothing, wherever they lie.
    const auto width = (float) std::max (1, monitorArea.getWidth());
    const auto shown = std::min (entries, (int) (look.span * (width + 2.0f) / width) + 2);

    for (int i = 0; i < shown; ++i)
        look.tallest = std::max (look.tallest, history.getPoint (((look.nextPoint - 1 - i) % entries + entries) % entries));

    look.showsSignal = look.tallest != 0.0f;

    if (! look.showsSignal && ! shownMonitor.showsSignal)
    {
        look.nextPoint = shownMonitor.nextPoint;
        look.span = shownMonitor.span;
    }

    return look;
}

// The bars stand on the monitor's middle: when only they moved, the rows that the tallest of them
// reached before and reaches now are repainted, and what lies above and below is left alone.
void TovalinderAudioProcessorEditor::repaintChangedMonitor()
{
    const auto now = monitorLookNow();

    if (now == shownMonitor)
        return;

    if (now.modView || ! now.sameApartFromTheBars (shownMonitor))
    {
        repaint (monitorArea);
    }
    else
    {
        constexpr float kSmoothing = 1.0f;
        const auto reach = std::min (1.0f, std::max (now.tallest, shownMonitor.tallest)) * (float) monitorArea.getHeight();
        const auto centreY = monitorArea.toFloat().getCentreY();
        repaint (monitorArea.toFloat().withY (centreY - 0.5f * reach - kSmoothing).withHeight (reach + 2.0f * kSmoothing)
                     .getSmallestIntegerContainer().getIntersection (monitorArea));
    }

    shownMonitor = now;
}

CircleLook TovalinderAudioProcessorEditor::circleLookNow (int trackIndex) const
{
    const auto& track = audioProcessor.tracks[(size_t) trackIndex];
    CircleLook look;
    look.state = track.getState();
    look.selected = trackIndex == audioProcessor.selectedTrack.load();
    look.hovered = trackStrips[(size_t) trackIndex].recordButton.isOver();
    look.loopLength = track.getLoopLength();

    if (look.loopLength <= 0)
        return look;

    const auto window = track.getShownLoopWindow();
    look.windowStart = window.start;
    look.windowLength = window.length;
    look.windowOffset = window.offset;
    look.reversed = track.getShownSettings().reversed;

    look.playheadAngle = playheadAngle (trackIndex);
    return look;
}

// Each circle lies inside its own column of the row, so a change repaints that column only; a
// play head that moved over an unchanged circle repaints where it was and where it is. The circles
// are drawn from what the timer takes here, so that what a paint shows is always what was asked
// to be repainted.
void TovalinderAudioProcessorEditor::repaintChangedCircles()
{
    for (int track = 0; track < visibleTrackCount(); ++track)
    {
        auto& shown = shownCircles[(size_t) track];
        const auto now = circleLookNow (track);
        const auto newRing = takeTrackDrawing (track);

        if (newRing)
            ringsToRedraw[(size_t) track] = true;

        if (now == shown && ! newRing)
            continue;

        if (now.sameApartFromThePlayhead (shown) && ! newRing)
        {
            repaint (playheadArea (track, shown.playheadAngle));
            repaint (playheadArea (track, now.playheadAngle));
        }
        else
        {
            repaint (circleColumn (track));
        }

        shown = now;
    }
}

// A meter whose top moved repaints the rows it moved across and the corner below, a meter whose
// colour changed the rows from its top down.
void TovalinderAudioProcessorEditor::repaintChangedLevelMeters()
{
    constexpr float kEdgeSteps = 256.0f;
    constexpr float kEdgeReach = 2.0f; // the smoothing of the fill's edges, and more

    // A meter painted later must show the level its rows to repaint were worked out from.
    lookAndFeel.holdLevels();

    for (int track = 0; track < visibleTrackCount(); ++track)
    {
        auto& slider = trackStrips[(size_t) track].volumeSlider;
        const auto meter = lookAndFeel.levelMeter (slider);
        const LevelMeterLook look { juce::roundToInt (meter.top * waveformCacheScale * kEdgeSteps), meter.colour.getARGB(), meter.top, true };
        auto& shown = shownMeters[(size_t) track];

        if (look == shown)
            continue;

        if (shown.drawn && ! meter.track.isEmpty())
        {
            const auto corner = meter.track.getWidth() * 0.5f;
            const auto bottom = meter.track.getBottom();
            const auto upper = std::min (meter.top, shown.top);
            auto lower = look.colour == shown.colour ? std::max (meter.top, shown.top) + corner : bottom;

            // A fill lower than its two corners has them squeezed, down to its bottom.
            if (lower > bottom - corner)
                lower = bottom;

            slider.repaint (juce::Rectangle<float> (0.0f, upper - kEdgeReach, (float) slider.getWidth(), lower - upper + 2.0f * kEdgeReach)
                                .getSmallestIntegerContainer());
        }
        else
        {
            slider.repaint();
        }

        shown = look;
    }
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
