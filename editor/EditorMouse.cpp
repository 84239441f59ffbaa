#include "editor/TovalinderAudioProcessorEditor.h"

#include "editor/TrackMenu.h"
#include "processor/TovalinderAudioProcessor.h"

// What the window does with the mouse itself: the context menus of the controls it listens to and
// of the track circles, the retro grab from the input monitor, drags on the circles, and audio
// files dropped on them. Message thread only.

namespace
{
constexpr int kMonitorMargin = 10;
constexpr int kMonitorTop = 35;
constexpr float kGrabRegionShare = 0.15f; // of the window's height, with the control strip below added
constexpr int kControlStripHeight = 25;
constexpr float kSelectingShare = 0.3f; // of a circle's radius: a click this close to the centre selects
constexpr float kDividerOff = 0.001f;
constexpr float kShortestLoopLength = 0.01f;
constexpr float kDefaultModulationDepth = 0.5f;

// The monitor's bands from the left, as it paints them: 4 bars over its first half, then 2, 1,
// 1/2, and 1/4 bar over its last sixteenth.
constexpr std::pair<float, float> kGrabBands[] = { { 0.5f, 4.0f }, { 0.75f, 2.0f }, { 0.875f, 1.0f }, { 0.9375f, 0.5f } };
constexpr float kShortestGrabBars = 0.25f;

float barsToGrabAt (float fraction)
{
    for (const auto& [end, bars] : kGrabBands)
        if (fraction < end)
            return bars;

    return kShortestGrabBars;
}

bool endsWithAudioExtension (const juce::String& fileName)
{
    for (const auto* extension : { ".wav", ".aif", ".aiff", ".mp3" })
        if (fileName.endsWithIgnoreCase (extension))
            return true;

    return false;
}

juce::String numbered (const char* prefix, int trackIndex)
{
    return trackParameterId (prefix, trackIndex + 1);
}
} // namespace

void TovalinderAudioProcessorEditor::mouseDown (const juce::MouseEvent& event)
{
    if (event.mods.isRightButtonDown())
    {
        if (auto context = parameterMenuContextFor (event))
        {
            showMenuAtMouse (ParameterMenu::build (audioProcessor, *context),
                             [context = *context] (int itemId)
                             {
                                 if (auto* editor = context.editor.getComponent())
                                     editor->handleParameterMenuResult (itemId, context);
                             });
            return;
        }
    }

    if (modulationOverlay.isVisible() || event.originalComponent != this)
        return;

    if (! modView && grabFromMonitor (event.getPosition()))
        return;

    const auto hit = trackCircleAt (circleRowArea, visibleTrackCount(), event.position);

    if (! hit.has_value())
        return;

    if (event.mods.isRightButtonDown())
    {
        showTrackMenu (hit->trackIndex);
    }
    else if (hit->distance < kSelectingShare * hit->circle.radius)
    {
        audioProcessor.selectedTrack.store (hit->trackIndex);
        repaint();
    }
    else
    {
        dragTrackCircle (*hit, event);
    }
}

void TovalinderAudioProcessorEditor::mouseDrag (const juce::MouseEvent& event)
{
    if (event.originalComponent != this)
        return;

    if (const auto hit = trackCircleAt (circleRowArea, visibleTrackCount(), event.position))
        dragTrackCircle (*hit, event);
}

bool TovalinderAudioProcessorEditor::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& file : files)
        if (endsWithAudioExtension (file))
            return true;

    return false;
}

// Only the first file is loaded, whatever its kind: the loader turns down what it cannot read.
void TovalinderAudioProcessorEditor::filesDropped (const juce::StringArray& files, int x, int y)
{
    if (files.isEmpty() || ! circleRowArea.contains (x, y))
        return;

    const auto count = visibleTrackCount();
    const auto columnWidth = circleRowArea.getWidth() / count;

    if (columnWidth <= 0)
        return;

    const auto track = (x - circleRowArea.getX()) / columnWidth;

    if (juce::isPositiveAndBelow (track, count))
    {
        audioProcessor.loadFileIntoTrack (track, juce::File (files[0]));
        repaint();
    }
}

std::optional<ParameterMenuContext> TovalinderAudioProcessorEditor::parameterMenuContextFor (const juce::MouseEvent& event)
{
    auto context = ParameterMenu::contextFor (event.originalComponent);

    if (! context.has_value() || audioProcessor.apvts.getParameter (context->parameterId) == nullptr)
        return std::nullopt;

    context->editor = this;
    return context;
}

void TovalinderAudioProcessorEditor::handleParameterMenuResult (int itemId, const ParameterMenuContext& context)
{
    using namespace ParameterMenu;
    const auto& id = context.parameterId;

    if (itemId >= firstLfo && itemId < firstLfo + kNumLfos)
    {
        if (context.isSlider)
            assignLfo (itemId - firstLfo, id);

        return;
    }

    for (const auto& sync : kSyncSwitches)
        if (itemId == sync.itemId)
        {
            if (auto* parameter = audioProcessor.apvts.getParameter (sync.parameterId))
                parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);

            return;
        }

    switch (itemId)
    {
        case clearModulation:
            if (! context.isSlider)
                return;

            audioProcessor.clearModulation (id);
            break;
        case toggleLock: audioProcessor.lockedParams[id] = ! audioProcessor.isParameterLocked (id); break;
        case lockAllTracks: audioProcessor.setLockForAllTracks (context.trackPrefix, true); break;
        case unlockAllTracks: audioProcessor.setLockForAllTracks (context.trackPrefix, false); break;
        case unlockEverything: audioProcessor.lockedParams.clear(); break;
        default: return;
    }

    repaint();
}

void TovalinderAudioProcessorEditor::handleTrackMenuResult (int itemId, int trackIndex)
{
    if (itemId == TrackMenu::copySettings)
    {
        audioProcessor.copyTrackSettings (trackIndex);
    }
    else if (itemId == TrackMenu::pasteSettings)
    {
        audioProcessor.pasteTrackSettings (trackIndex);
        repaint();
    }
}

// A menu shown without a target opens in the default look-and-feel unless it is given one.
void TovalinderAudioProcessorEditor::showMenuAtMouse (juce::PopupMenu menu, std::function<void (int)> onResult)
{
    menu.setLookAndFeel (&lookAndFeel);
    menu.showMenuAsync (juce::PopupMenu::Options(), std::move (onResult));
}

void TovalinderAudioProcessorEditor::showTrackMenu (int trackIndex)
{
    showMenuAtMouse (TrackMenu::build (audioProcessor.clipboardValid.load()),
                     [editor = juce::Component::SafePointer<TovalinderAudioProcessorEditor> (this), trackIndex] (int itemId)
                     {
                         if (editor != nullptr)
                             editor->handleTrackMenuResult (itemId, trackIndex);
                     });
}

// A fixed region around the monitor box and the control strip below it, with any button.
bool TovalinderAudioProcessorEditor::grabFromMonitor (juce::Point<int> position)
{
    const auto right = getWidth() - kMonitorMargin;
    const auto bottom = (int) ((float) getHeight() * kGrabRegionShare) + kControlStripHeight;

    if (position.x < kMonitorMargin || position.x >= right || position.y < kMonitorTop || position.y >= bottom)
        return false;

    const auto fraction = (float) (position.x - kMonitorMargin) / (float) (getWidth() - 2 * kMonitorMargin);
    audioProcessor.requestRetroGrab (barsToGrabAt (fraction));
    return true;
}

// The angle on the circle sets the loop start (Shift), the loop length from the start (Alt), the
// play offset (Ctrl), or else moves the playhead and the stutter there. A track whose divider
// runs ignores it.
void TovalinderAudioProcessorEditor::dragTrackCircle (const TrackCircleHit& hit, const juce::MouseEvent& event)
{
    const auto track = hit.trackIndex;
    const auto* divider = audioProcessor.apvts.getParameter (numbered ("DIVIDER_", track));

    if (divider != nullptr && divider->getValue() > kDividerOff)
        return;

    const auto turn = turnAround (hit.circle.centre, event.position);

    if (event.mods.isShiftDown())
    {
        setRealValue (numbered ("LOOP_START_", track), turn);
    }
    else if (event.mods.isAltDown())
    {
        const auto* start = audioProcessor.apvts.getRawParameterValue (numbered ("LOOP_START_", track));
        auto length = turn - (start != nullptr ? start->load() : 0.0f);

        if (length < 0.0f)
            length += 1.0f;

        setRealValue (numbered ("LOOP_LENGTH_", track), std::max (kShortestLoopLength, length));
    }
    else if (event.mods.isCtrlDown())
    {
        setRealValue (numbered ("PLAY_OFFSET_", track), turn);
    }
    else
    {
        auto& loopTrack = audioProcessor.tracks[(size_t) track];
        const auto loopLength = loopTrack.getLoopLength();

        if (loopLength > 0)
        {
            loopTrack.requestedPlayhead.store ((double) loopLength * (double) juce::jlimit (0.0f, 1.0f, turn));
            setRealValue (numbered ("STUTTER_POS_", track), stutterPositionFor (turn, loopTrack.getStutterAnchor(), loopLength));
        }
    }

    repaint();
}

void TovalinderAudioProcessorEditor::assignLfo (int lfoIndex, const juce::String& parameterID)
{
    selectLfo (lfoIndex);

    if (! monModButton.getToggleState())
        monModButton.setToggleState (true, juce::sendNotificationSync);

    for (int k = 0; k < kNumLfos; ++k)
        lfoSelectButtons[(size_t) k].setToggleState (k == lfoIndex, juce::dontSendNotification);

    resized();
    repaint();
    audioProcessor.setModulationLink (parameterID, lfoIndex, kDefaultModulationDepth);
}

// The value in the parameter's own range, passed to the host in its normalised form.
void TovalinderAudioProcessorEditor::setRealValue (const juce::String& parameterID, float value)
{
    if (auto* parameter = audioProcessor.apvts.getParameter (parameterID))
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}
