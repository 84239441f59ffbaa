#include "processor/TovalinderAudioProcessor.h"

// Trigger parameters turned into actions, parameter locks and the per-track reset.
//
// The listener runs on whichever thread changed the parameter, the audio thread included when
// the host automates. There it only stores atomics: a parameter write it needs (a trigger's reset,
// leaving LFO draw mode) is handed to the message thread's next housekeeping tick.

namespace
{
bool isPressed (float value) { return value > 0.5f; }

// The number behind a prefix such as "CLEAR_" as a 0-based index, or -1 outside 1..8.
int indexAfterPrefix (const juce::String& parameterID)
{
    const auto number = parameterID.getTrailingIntValue();
    return number >= 1 && number <= kNumTracks ? number - 1 : -1;
}

float retroBarsFor (const juce::String& parameterID)
{
    if (parameterID == "RETRO_4BAR") return 4.0f;
    if (parameterID == "RETRO_2BAR") return 2.0f;
    if (parameterID == "RETRO_1BAR") return 1.0f;
    if (parameterID == "RETRO_HALF") return 0.5f;
    if (parameterID == "RETRO_QUARTER") return 0.25f;
    return 0.0f;
}

struct TrackResetValue
{
    const char* prefix;
    float normalised; // below 0: the normalised value of a stretch of 1
};

constexpr float kStretchOfOne = -1.0f;

constexpr TrackResetValue kTrackResetValues[] = {
    { "PITCH_", 0.5f }, { "FILT_", 0.5f }, { "REV_", 0.0f }, { "STRETCH_", kStretchOfOne },
    { "STOP_", 0.0f }, { "STUTTER_", 0.0f }, { "PAN_", 0.5f }, { "WIDTH_", 0.5f }, { "VOL_", 0.8f },
    { "SEND_", 0.0f }, { "DELAY_SEND_", 0.0f }, { "STUTTER_SIZE_", 0.1f }, { "STUTTER_SPREAD_", 0.0f },
    { "FLUX_", 0.0f }, { "AURA_", 0.0f }, { "SLICE_DIV_", 0.0f }, { "SLICE_DECAY_", 1.0f },
    { "SLICE_SHIFT_", 0.5f }, { "DIST_TYPE_", 0.0f }, { "DIST_AMOUNT_", 0.0f }, { "DIVIDER_", 0.0f },
    { "DIVIDER_SMOOTH_", 1.0f }, { "MUTE_", 0.0f }, { "SOLO_", 0.0f }, { "LOOP_START_", 0.0f },
    { "LOOP_LENGTH_", 1.0f }, { "PLAY_OFFSET_", 0.0f }, { "LOOP_GRID_", 0.0f }, { "PLAY_MODE_", 0.0f },
};
} // namespace

void TovalinderAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // The latency follows MORPH_ENABLE even while a state is being restored.
    if (parameterID == "MORPH_ENABLE")
    {
        requestedLatency = latencyFor (newValue);

        if (juce::MessageManager::existsAndIsCurrentThread())
            applyRequestedLatency();

        return;
    }

    // Stored settings being written (a restore, a recall, a glide, a morph) are no user action: a
    // morph posted in reply to a recall's own SNAPSHOT_MORPH or pad write would undo the recall.
    if (isLoadingState.load() || settingsWriter.isWritingOnThisThread())
        return;

    const auto pressed = isPressed (newValue);

    if (parameterID.startsWith ("SNAP_TRIG_"))
    {
        const auto slot = indexAfterPrefix (parameterID);

        if (pressed && slot >= 0)
        {
            resetTrigger (parameterID);

            if (syncWaitsFor (GlobalSetting::syncSnap))
                pendingSnapshotIndex = slot;
            else
                postRecall (slot);
        }
    }
    else if (parameterID.startsWith ("RETRO_"))
    {
        if (const auto bars = retroBarsFor (parameterID); pressed && bars > 0.0f)
            requestRetroGrab (bars);
    }
    else if (parameterID == "SNAPSHOT_MORPH")
    {
        postMorph (newValue);
    }
    else if (parameterID == "MORPH_X" || parameterID == "MORPH_Y")
    {
        postedActions.post (morphSnapshotsXYAction);
    }
    else if (parameterID == "NAV_PREV" || parameterID == "NAV_NEXT")
    {
        const auto count = juce::jlimit (0, kNumTracks, activeTrackCount.load());

        if (pressed && count >= 1)
        {
            const auto step = parameterID == "NAV_PREV" ? count - 1 : 1;
            selectedTrack = (selectedTrack.load() + step) % count;
        }
    }
    else if (parameterID == "RND_ALL")
    {
        if (pressed)
        {
            resetTrigger (parameterID);

            if (syncWaitsFor (GlobalSetting::syncRnd))
                pendingRandomizeAll = true;
            else
                postedActions.post (randomizeAllAction);
        }
    }
    else if (parameterID == "RND_LFO" || parameterID == "MASTER_HARM_TRIG")
    {
        if (pressed)
        {
            resetTrigger (parameterID);
            postedActions.post (parameterID == "RND_LFO" ? randomizeLfosAction : harmonizeAction);
        }
    }
    else if (parameterID.startsWith ("RND_TRK_"))
    {
        if (const auto track = indexAfterPrefix (parameterID); pressed && track >= 0)
        {
            resetTrigger (parameterID);
            postedActions.post (randomizeFirstTrackAction + track);
        }
    }
    else if (parameterID.startsWith ("CLEAR_"))
    {
        if (const auto track = indexAfterPrefix (parameterID); pressed && track >= 0)
        {
            resetTrigger (parameterID);
            requestClear (track);
        }
    }
    else if (parameterID == "MASTER_UNDO")
    {
        if (pressed)
        {
            resetTrigger (parameterID);
            const auto track = selectedTrack.load();

            if (track >= 0 && track < activeTrackCount.load() && track < kNumTracks)
                tracks[(size_t) track].undoRequested = true;
        }
    }
    else if (parameterID.startsWith ("LFO") && parameterID.endsWith ("_SHAPE"))
    {
        // Choosing a shape leaves draw mode.
        const auto lfo = parameterID[3] - '1';

        if (lfo >= 0 && lfo < kNumLfos && isPressed (lfoParameterValues[(size_t) lfo][5]->load()))
            setToZeroOnMessageThread (lfoDrawParameters[(size_t) lfo]);
    }
}

void TovalinderAudioProcessor::postRecall (int slot) noexcept
{
    postRecall (slot, postedActions.currentGeneration());
}

void TovalinderAudioProcessor::postRecall (int slot, PostedActions::Generation asOf) noexcept
{
    postedRecallSlot = slot;
    postedActions.post (recallSnapshotAction, asOf);
}

// A restored state or a loaded preset is what the host and the musician get: nothing asked for
// before it and not carried out yet may change it afterwards. The requests are cleared before the
// posted actions are dropped, so that the audio thread, which reads the generation before it takes
// a request, posts a superseded one as of the dropped generation.
void TovalinderAudioProcessor::dropEarlierRequests() noexcept
{
    pendingSnapshotIndex = -1;
    pendingRandomizeAll = false;
    retroGrabBars = 0.0f;
    snapshotGlide.glideActive = false;

    for (auto& reset : parameterResetPending)
        reset = false;

    for (auto& track : tracks)
        track.dropRequests();

    postedActions.dropAll();
}

void TovalinderAudioProcessor::postMorph (float amount) noexcept
{
    postedMorphAmount = amount;
    postedActions.post (morphSnapshotsAction);
}

void TovalinderAudioProcessor::runPostedAction (int action)
{
    switch (action)
    {
        case recallSnapshotAction:
            recallSnapshot (postedRecallSlot.load());
            return;
        case morphSnapshotsAction:
            morphSnapshots (postedMorphAmount.load());
            return;
        case morphSnapshotsXYAction:
            // The pad position when the morph runs, not when it was asked for.
            morphSnapshotsXY (apvts.getRawParameterValue ("MORPH_X")->load(), apvts.getRawParameterValue ("MORPH_Y")->load());
            return;
        case randomizeAllAction:
            randomizeAll();
            break;
        case randomizeLfosAction:
            randomizeLfos();
            snapSmoothersPending = true;
            break;
        case harmonizeAction:
            harmonizeTracks();
            break;
        default:
            randomizeTrack (action - randomizeFirstTrackAction);
            break;
    }

    if (auto* editor = getActiveEditor())
        editor->repaint();
}

bool TovalinderAudioProcessor::syncWaitsFor (GlobalSetting syncSetting) const noexcept
{
    return isPressed (globalValue (GlobalSetting::sync)) && isPressed (globalValue (syncSetting));
}

void TovalinderAudioProcessor::resetTrigger (const juce::String& parameterID)
{
    const auto index = modulation.getParameterIndex (parameterID);

    if (index >= 0 && index < getParameters().size())
        setToZeroOnMessageThread (getParameters().getUnchecked (index));
}

void TovalinderAudioProcessor::setToZeroOnMessageThread (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
        parameter->setValueNotifyingHost (0.0f);
    else
        parameterResetPending[(size_t) parameter->getParameterIndex()] = true;
}

void TovalinderAudioProcessor::applyPendingParameterWrites()
{
    for (size_t index = 0; index < parameterResetPending.size(); ++index)
        if (parameterResetPending[index].exchange (false))
            getParameters().getUnchecked ((int) index)->setValueNotifyingHost (0.0f);
}

void TovalinderAudioProcessor::requestClear (int trackIndex)
{
    if (trackIndex >= 0 && trackIndex < kNumTracks)
        tracks[(size_t) trackIndex].clearRequested = true;
}

//==============================================================================
bool TovalinderAudioProcessor::isParameterLocked (const juce::String& parameterID) const
{
    const auto found = lockedParams.find (parameterID);
    return found != lockedParams.end() && found->second;
}

void TovalinderAudioProcessor::setLockForAllTracks (const juce::String& prefix, bool locked)
{
    for (int track = 1; track <= kNumTracks; ++track)
        lockedParams[prefix + juce::String (track)] = locked;
}

void TovalinderAudioProcessor::resetTrackParameters (int trackIndex)
{
    if (trackIndex < 0 || trackIndex >= kNumTracks)
        return;

    for (const auto& reset : kTrackResetValues)
    {
        const auto id = trackParameterId (reset.prefix, trackIndex + 1);
        auto* parameter = apvts.getParameter (id);

        if (parameter == nullptr || isParameterLocked (id))
            continue;

        parameter->setValueNotifyingHost (reset.normalised == kStretchOfOne ? parameter->convertTo0to1 (1.0f) : reset.normalised);
    }

    tracks[(size_t) trackIndex].resetSliceData();
}
