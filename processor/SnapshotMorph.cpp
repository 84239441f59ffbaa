#include "processor/TovalinderAudioProcessor.h"

// Blending stored snapshot slots into the live settings: the value morph between two chosen slots
// (SNAPSHOT_MORPH) and the XY morph of every used slot by the pad position. Message thread only.

namespace
{
// Normalised distance within which a parameter already stands at its morphed value.
constexpr float kValueTolerance = 0.0001f;

// Squared pad distance below which the pad sits on a slot (a distance of 0.01).
constexpr float kHitDistanceSquared = 0.0001f;

// Parameters with fewer steps take one slot's value instead of a blend.
constexpr int kMinBlendedSteps = 128;

using Weights = std::array<float, Snapshot::kNumSlots>;

bool isSwitched (const juce::RangedAudioParameter& parameter)
{
    return parameter.isDiscrete() || parameter.getNumSteps() < kMinBlendedSteps;
}

// Inverse squared distances to the used slots, normalised to a sum of 1; a slot under the pad
// takes all the weight. Returns the dominant slot (the lower index among equals), or -1 when no
// slot is used.
int padWeights (const std::array<Snapshot, Snapshot::kNumSlots>& slots, float x, float y, Weights& weights)
{
    weights.fill (0.0f);
    auto sum = 0.0f;

    for (size_t slot = 0; slot < slots.size(); ++slot)
    {
        if (! slots[slot].used)
            continue;

        const auto dx = x - snapshotPadPositions[slot].x;
        const auto dy = y - snapshotPadPositions[slot].y;
        const auto distanceSquared = dx * dx + dy * dy;

        if (distanceSquared < kHitDistanceSquared)
        {
            weights.fill (0.0f);
            weights[slot] = 1.0f;
            return (int) slot;
        }

        weights[slot] = 1.0f / distanceSquared;
        sum += weights[slot];
    }

    if (! (sum > 0.0f))
        return -1;

    for (auto& weight : weights)
        weight /= sum;

    return (int) std::distance (weights.begin(), std::max_element (weights.begin(), weights.end()));
}

void setDepthIfMoved (ModulationTable& modulation, int row, int lfo, float depth)
{
    if (std::abs (modulation.getDepth (row, lfo) - depth) > ModulationTable::kDepthThreshold)
        modulation.setDepth (row, lfo, depth);
}
} // namespace

bool TovalinderAudioProcessor::morphLeavesAlone (const juce::String& parameterID) const
{
    return parameterID == "SNAPSHOT_MORPH" || Snapshot::keepsLiveValue (parameterID) || isParameterLocked (parameterID);
}

void TovalinderAudioProcessor::morphSnapshots (float amount)
{
    // Read once, so that the check and the use see the same slots.
    const auto indexA = morphSlotA.load();
    const auto indexB = morphSlotB.load();

    if (! isUsedSlot (indexA) || ! isUsedSlot (indexB))
        return;

    const auto& slotA = snapshots[(size_t) indexA];
    const auto& slotB = snapshots[(size_t) indexB];
    const auto storedA = slotA.storedValues();
    const auto storedB = slotB.storedValues();
    const SettingsWriter::Scope writing (settingsWriter);

    for (auto* each : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr || morphLeavesAlone (parameter->paramID))
            continue;

        const auto current = parameter->getValue();
        const auto normalisedIn = [parameter, current] (const Snapshot::StoredValues& stored)
        {
            const auto real = Snapshot::find (stored, parameter->paramID);
            return real.has_value() ? parameter->convertTo0to1 (*real) : current;
        };

        const auto a = normalisedIn (storedA);
        const auto b = normalisedIn (storedB);
        const auto value = isSwitched (*parameter) ? (amount < 0.5f ? a : b) : a + (b - a) * amount;

        if (std::abs (current - value) > kValueTolerance)
            settingsWriter.setValue (*parameter, value);
    }

    {
        const juce::ScopedLock lock (modulation.modulationLock);

        for (const auto& [id, row] : modulation.paramIndexMap)
        {
            for (int lfo = 0; lfo < kNumLfos; ++lfo)
            {
                const auto a = slotA.linkDepth (id, lfo);
                const auto b = slotB.linkDepth (id, lfo);
                setDepthIfMoved (modulation, row, lfo, a + (b - a) * amount);
            }
        }
    }

    applySliceData (amount < 0.5f ? slotA : slotB);
    snapshotGlide.forgetPadSlot();
}

void TovalinderAudioProcessor::morphSnapshotsXY (float x, float y)
{
    // A running glide owns the parameters.
    if (snapshotGlide.glideActive.load())
        return;

    Weights weights;
    const auto dominant = padWeights (snapshots, x, y, weights);

    if (dominant < 0)
        return;

    std::array<Snapshot::StoredValues, Snapshot::kNumSlots> stored;

    for (size_t slot = 0; slot < stored.size(); ++slot)
        if (weights[slot] > 0.0f)
            stored[slot] = snapshots[slot].storedValues();

    const SettingsWriter::Scope writing (settingsWriter);

    for (auto* each : getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);

        if (parameter == nullptr || morphLeavesAlone (parameter->paramID)
            || parameter->paramID == "MORPH_X" || parameter->paramID == "MORPH_Y")
            continue;

        const auto current = parameter->getValue();
        const auto currentReal = parameter->convertFrom0to1 (current);
        const auto normalisedIn = [parameter, currentReal] (const Snapshot::StoredValues& values)
        {
            return parameter->convertTo0to1 (Snapshot::find (values, parameter->paramID).value_or (currentReal));
        };

        auto value = 0.0f;

        if (isSwitched (*parameter))
        {
            value = normalisedIn (stored[(size_t) dominant]);
        }
        else
        {
            for (size_t slot = 0; slot < stored.size(); ++slot)
                if (weights[slot] > 0.0f)
                    value += weights[slot] * normalisedIn (stored[slot]);
        }

        if (std::abs (current - value) > kValueTolerance)
            settingsWriter.setValue (*parameter, value);
    }

    {
        const juce::ScopedLock lock (modulation.modulationLock);

        for (const auto& [id, row] : modulation.paramIndexMap)
        {
            for (int lfo = 0; lfo < kNumLfos; ++lfo)
            {
                auto depth = 0.0f;

                for (size_t slot = 0; slot < snapshots.size(); ++slot)
                    if (weights[slot] > 0.0f)
                        depth += weights[slot] * snapshots[slot].linkDepth (id, lfo);

                setDepthIfMoved (modulation, row, lfo, depth);
            }
        }
    }

    // Slice data cannot blend: they follow the dominant slot and are sent only when it changes.
    if (dominant != snapshotGlide.lastXYSlot.load())
    {
        applySliceData (snapshots[(size_t) dominant]);
        snapshotGlide.lastXYSlot = dominant;
    }
}
