/*
 * Reads one snapshot slot's stored settings. storedValues turns its parameter tree into an
 * id-to-value map, and find looks a value up in that map, giving nothing when it is absent.
 * linkDepth gives a stored LFO depth, or 0 when there is none, and keepsLiveValue names the
 * parameters a recall leaves as they are.
 */
#include "processor/Snapshot.h"

#include "processor/SettingsWriter.h"

Snapshot::StoredValues Snapshot::storedValues() const
{
    StoredValues values;

    if (! parameterState.hasType (kParameterStateType))
        return values;

    for (const auto& child : parameterState)
        if (const auto value = SettingsWriter::usableValue (child))
            values.emplace (child["id"].toString(), *value);

    return values;
}

std::optional<float> Snapshot::find (const StoredValues& values, const juce::String& parameterID)
{
    const auto found = values.find (parameterID);
    return found == values.end() ? std::nullopt : std::optional<float> (found->second);
}

float Snapshot::linkDepth (const juce::String& parameterID, int lfo) const
{
    const auto links = modulationLinks.find (parameterID);

    if (links == modulationLinks.end())
        return 0.0f;

    const auto depth = links->second.find (lfo);
    return depth == links->second.end() ? 0.0f : depth->second;
}

bool Snapshot::keepsLiveValue (const juce::String& parameterID)
{
    // The SYNC prefix matches every ID that begins with it.
    return parameterID == "SNAPSHOT_GLIDE" || parameterID == "MIDI_MODE"
        || parameterID.startsWith ("SNAP_TRIG_") || parameterID.startsWith ("SYNC");
}
