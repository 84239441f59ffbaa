#include "processor/TovalinderAudioProcessor.h"

// Snapshot slots: storing the settings, recalling them at once, and the glide that the 30 Hz
// housekeeping drives. Message thread only.

namespace
{
// Settings a slot never holds, removed from its copy of the parameter state in this order.
constexpr const char* kExcludedFromSnapshot[] = {
    "SNAPSHOT_MORPH", "MORPH_X", "MORPH_Y", "MIDI_MODE", "SYNC", "SYNC_MODE", "SYNC_PITCH",
    "SYNC_LOOP", "SYNC_RND", "SYNC_SNAP",
};

// Seconds; a shorter SNAPSHOT_GLIDE recalls at once. Compared as a float: the parameter's step of
// 0.01 comes out as the float nearest 0.01, which lies just below the double.
constexpr float kMinGlideSeconds = 0.01f;

// Normalised distance within which a parameter already stands at a recalled value.
constexpr float kValueTolerance = 0.0001f;

// Glides: a float without an interval. Everything else jumps at the start of the glide.
bool glides (const juce::RangedAudioParameter& parameter)
{
    return ! parameter.isDiscrete() && parameter.getNumSteps() == juce::AudioProcessor::getDefaultNumParameterSteps();
}
} // namespace

bool TovalinderAudioProcessor::isUsedSlot (int slot) const noexcept
{
    return slot >= 0 && slot < Snapshot::kNumSlots && snapshots[(size_t) slot].used;
}

void TovalinderAudioProcessor::storeSnapshot (int slot)
{
    if ((unsigned) slot >= (unsigned) Snapshot::kNumSlots)
        return;

    auto& snapshot = snapshots[(size_t) slot];
    snapshot.parameterState = apvts.copyState();

    for (const auto* id : kExcludedFromSnapshot)
        if (const auto child = snapshot.parameterState.getChildWithProperty ("id", id); child.isValid())
            snapshot.parameterState.removeChild (child, nullptr);

    {
        const juce::ScopedLock lock (modulation.modulationLock);
        snapshot.modulationLinks.clear();

        for (const auto& [id, row] : modulation.paramIndexMap)
            for (int lfo = 0; lfo < kNumLfos; ++lfo)
                if (const auto depth = modulation.getDepth (row, lfo); std::abs (depth) > ModulationTable::kDepthThreshold)
                    snapshot.modulationLinks[id][lfo] = depth;
    }

    for (size_t track = 0; track < tracks.size(); ++track)
        tracks[track].getSliceData (snapshot.sliceData[track]);

    snapshot.used = true;
}

void TovalinderAudioProcessor::recallSnapshot (int slot)
{
    if (! isUsedSlot (slot))
        return;

    const auto& snapshot = snapshots[(size_t) slot];
    const auto pad = snapshotPadPositions[(size_t) slot];

    replaceModulation (snapshot.modulationLinks);
    applySliceData (snapshot);

    // The recall moves the pad without a morph: the pad's own slot no longer tells what the tracks
    // hold.
    snapshotGlide.forgetPadSlot();

    const auto glideSeconds = globalValue (GlobalSetting::snapshotGlide);

    if (glideSeconds < kMinGlideSeconds)
        recallImmediately (snapshot, pad);
    else
        startGlide (snapshot, pad, (double) glideSeconds);
}

// The whole table is replaced, the rows of locked parameters too.
void TovalinderAudioProcessor::replaceModulation (const Snapshot::ModulationLinks& links)
{
    const juce::ScopedLock lock (modulation.modulationLock);

    modulation.clearAllDepths();

    for (const auto& [id, depths] : links)
    {
        const auto row = modulation.getParameterIndex (id);

        if (row < 0)
            continue;

        for (const auto& [lfo, depth] : depths)
            if (lfo >= 0 && lfo < kNumLfos && std::isfinite (depth))
                modulation.setDepth (row, lfo, depth);
    }
}

void TovalinderAudioProcessor::applySliceData (const Snapshot& snapshot)
{
    for (size_t track = 0; track < tracks.size(); ++track)
        tracks[track].setSliceData (snapshot.sliceData[track]);
}

void TovalinderAudioProcessor::recallImmediately (const Snapshot& snapshot, PadPosition pad)
{
    snapshotGlide.glideActive = false;

    // The writer keeps the listener from acting on any of these writes, the snapshot triggers
    // inside the slot included, and leaves the session settings, the triggers and the locked
    // parameters as they are rather than writing the slot's values and then the old ones back.
    const SettingsWriter::Scope writing (settingsWriter);
    settingsWriter.replaceState (snapshot.parameterState, [this] (const juce::String& id)
                                 { return Snapshot::keepsLiveValue (id) || isParameterLocked (id); });

    for (const auto& [id, real] : { std::pair { "SNAPSHOT_MORPH", 0.0f }, std::pair { "MORPH_X", pad.x }, std::pair { "MORPH_Y", pad.y } })
        if (auto* parameter = apvts.getParameter (id))
            settingsWriter.setValue (*parameter, parameter->convertTo0to1 (real));

    snapSmoothersPending = true;
}

void TovalinderAudioProcessor::startGlide (const Snapshot& snapshot, PadPosition pad, double glideSeconds)
{
    auto& glide = snapshotGlide;
    glide.glideActive = true;
    glide.glideStep = 1.0 / (glideSeconds * kTimerHz);
    glide.glideProgress = 0.0;
    glide.glideTargets.clear();
    glide.glideTargets.reserve ((size_t) getParameters().size());

    const auto stored = snapshot.storedValues();
    const SettingsWriter::Scope writing (settingsWriter);

    for (auto* each : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr || Snapshot::keepsLiveValue (parameter->paramID) || isParameterLocked (parameter->paramID))
            continue;

        const auto& id = parameter->paramID;
        const auto real = id == "MORPH_X" ? std::optional (pad.x) : id == "MORPH_Y" ? std::optional (pad.y) : Snapshot::find (stored, id);

        if (! real.has_value())
            continue;

        // The range's own conversion, without snapping to the interval.
        const auto target = parameter->getNormalisableRange().convertTo0to1 (*real);
        const auto current = parameter->getValue();

        if (std::abs (current - target) <= kValueTolerance)
            continue;

        if (glides (*parameter))
        {
            glide.glideTargets.push_back ({ parameter, current, target });
        }
        else
        {
            settingsWriter.setValue (*parameter, target);
            snapSmoothersPending = true;
        }
    }
}

void TovalinderAudioProcessor::stepGlide()
{
    auto& glide = snapshotGlide;

    if (! glide.glideActive.load())
        return;

    glide.glideProgress += glide.glideStep;
    const SettingsWriter::Scope writing (settingsWriter);

    if (glide.glideProgress >= 1.0)
    {
        glide.glideProgress = 1.0;
        glide.glideActive = false;

        for (const auto& entry : glide.glideTargets)
            settingsWriter.setValue (*entry.parameter, entry.target);

        return;
    }

    const auto progress = (float) glide.glideProgress;

    for (const auto& entry : glide.glideTargets)
        settingsWriter.setValue (*entry.parameter, entry.start + (entry.target - entry.start) * progress);
}
