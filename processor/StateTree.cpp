#include "processor/StateTree.h"

#include "processor/TovalinderAudioProcessor.h"

#include <cmath>
#include <limits>
#include <optional>

// The state tree, read from a host chunk or a preset file that nobody vouches for: every number
// is checked before it is used, and no property is converted by the framework's own int
// conversions, whose result for a huge number or a text of digits is undefined.

namespace
{
constexpr const char* kParametersType = "Parameters";
constexpr float kMaxModulationDepth = 1.0f;

struct Link
{
    juce::String parameterID;
    int lfo = 0;
    float depth = 0.0f;
};

// A property as a number, read as the framework reads it (a missing value or one of another
// kind is 0, a text is parsed); none when that number is not finite.
std::optional<double> finiteNumber (const juce::var& value)
{
    auto number = 0.0;

    if (value.isInt() || value.isInt64() || value.isBool())
        number = (double) static_cast<juce::int64> (value);
    else if (value.isDouble())
        number = static_cast<double> (value);
    else if (value.isString())
        number = value.toString().getDoubleValue();

    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

// An index within 0..count-1, or none.
std::optional<int> indexIn (const juce::var& value, int count)
{
    const auto number = finiteNumber (value);

    if (! number.has_value() || *number < 0.0 || *number >= count)
        return std::nullopt;

    return (int) *number;
}

// A number truncated towards zero into the int range; 0 when there is none.
int intIn (const juce::var& value)
{
    const auto number = finiteNumber (value).value_or (0.0);
    return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), number);
}

bool boolIn (const juce::var& value, bool fallback)
{
    if (value.isVoid())
        return fallback;

    const auto number = finiteNumber (value);
    return ! number.has_value() || *number != 0.0;
}

float floatIn (const juce::var& value, float fallback)
{
    const auto number = (float) finiteNumber (value).value_or (fallback);
    return std::isfinite (number) ? number : fallback;
}

// A list of at most a pattern's steps; a longer one is skipped, as in a track record.
const juce::Array<juce::var>* shortListIn (const juce::var& value)
{
    const auto* entries = value.getArray();
    return entries != nullptr && entries->size() <= TrackSliceData::kSteps ? entries : nullptr;
}

std::vector<float> floatList (const juce::var& value, float neutral)
{
    std::vector<float> list;

    if (const auto* entries = shortListIn (value))
        for (const auto& entry : *entries)
            list.push_back (floatIn (entry, neutral));

    return list;
}

std::vector<std::int32_t> patternList (const juce::var& value)
{
    std::vector<std::int32_t> list;

    if (const auto* entries = shortListIn (value))
        for (const auto& entry : *entries)
            list.push_back (juce::jlimit (TrackSliceData::kMutedStep, TrackSliceData::kMaxSlices - 1, intIn (entry)));

    return list;
}

template <typename Value>
juce::var listOf (const std::vector<Value>& values)
{
    juce::Array<juce::var> list;

    for (const auto value : values)
    {
        if constexpr (std::is_same_v<Value, float>)
            list.add ((double) value);
        else
            list.add ((int) value);
    }

    return list;
}

juce::ValueTree linkNode (const juce::String& parameterID, int lfo, float depth)
{
    return juce::ValueTree ("Link", { { "param", parameterID }, { "lfo", lfo }, { "depth", (double) depth } });
}

// A link that can be applied: an LFO of the bank and a finite depth within the editor's range.
std::optional<Link> linkIn (const juce::ValueTree& node)
{
    const auto lfo = indexIn (node["lfo"], kNumLfos);
    const auto depth = finiteNumber (node["depth"]);

    if (! lfo.has_value() || ! depth.has_value())
        return std::nullopt;

    return Link { node["param"].toString(), *lfo, juce::jlimit (-kMaxModulationDepth, kMaxModulationDepth, (float) *depth) };
}

//==============================================================================
juce::ValueTree modulationTree (ModulationTable& table)
{
    juce::ValueTree modulation ("Modulation");
    const juce::ScopedLock lock (table.modulationLock);

    for (const auto& [parameterID, row] : table.paramIndexMap)
        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            if (const auto depth = table.getDepth (row, lfo); std::abs (depth) > ModulationTable::kDepthThreshold)
                modulation.appendChild (linkNode (parameterID, lfo, depth), nullptr);

    return modulation;
}

juce::ValueTree sliceTrackNode (int trackIndex, const SliceData& data)
{
    return juce::ValueTree ("Track", { { "index", trackIndex },
                                       { "sliceDiv", (int) data.sliceDiv },
                                       { "slicePattern", listOf (data.slicePattern) },
                                       { "transients", listOf (data.transients) },
                                       { "stutter", listOf (data.stutter) },
                                       { "decay", listOf (data.decay) },
                                       { "pan", listOf (data.pan) },
                                       { "width", listOf (data.width) },
                                       { "reverse", listOf (data.reverse) } });
}

juce::ValueTree snapNode (int slot, const Snapshot& snapshot)
{
    juce::ValueTree snap ("Snap", { { "index", slot } });

    if (snapshot.parameterState.isValid())
        snap.appendChild (snapshot.parameterState.createCopy(), nullptr);

    juce::ValueTree links ("Modulation");

    for (const auto& [parameterID, depths] : snapshot.modulationLinks)
        for (const auto& [lfo, depth] : depths)
            links.appendChild (linkNode (parameterID, lfo, depth), nullptr);

    snap.appendChild (links, nullptr);

    juce::ValueTree tracks ("Tracks");

    for (int track = 0; track < Snapshot::kNumTracks; ++track)
        tracks.appendChild (sliceTrackNode (track, snapshot.sliceData[(size_t) track]), nullptr);

    snap.appendChild (tracks, nullptr);
    return snap;
}

juce::ValueTree snapshotsTree (const std::array<Snapshot, Snapshot::kNumSlots>& snapshots)
{
    juce::ValueTree node ("Snapshots");

    for (int slot = 0; slot < Snapshot::kNumSlots; ++slot)
        if (snapshots[(size_t) slot].used)
            node.appendChild (snapNode (slot, snapshots[(size_t) slot]), nullptr);

    return node;
}

juce::ValueTree lfoTablesTree (const LfoBank& lfoBank)
{
    juce::ValueTree node ("LFOTables");

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
    {
        juce::Array<juce::var> points;

        for (const auto point : lfoBank[lfo].getTable())
            points.add ((double) point);

        node.appendChild (juce::ValueTree ("LFO", { { "index", lfo }, { "table", points } }), nullptr);
    }

    return node;
}

juce::ValueTree lockedParamsTree (const std::map<juce::String, bool>& lockedParams)
{
    juce::ValueTree node ("LockedParams");

    for (const auto& [parameterID, locked] : lockedParams)
        if (locked)
            node.appendChild (juce::ValueTree ("Locked", { { "id", parameterID } }), nullptr);

    return node;
}

//==============================================================================
SliceData sliceDataIn (const juce::ValueTree& track)
{
    const SliceState neutral;
    SliceData data;
    data.sliceDiv = juce::jlimit (0, TrackSliceData::kMaxDivision, intIn (track["sliceDiv"]));
    data.slicePattern = patternList (track["slicePattern"]);
    data.transients = floatList (track["transients"], 0.0f);
    data.stutter = floatList (track["stutter"], neutral.stutter[0]);
    data.decay = floatList (track["decay"], neutral.decay[0]);
    data.pan = floatList (track["pan"], neutral.pan[0]);
    data.width = floatList (track["width"], neutral.width[0]);
    data.reverse = floatList (track["reverse"], neutral.reverse[0]);

    for (auto& marker : data.transients)
        marker = juce::jlimit (0.0f, 1.0f, marker);

    return data;
}

void applySnapshot (Snapshot& snapshot, const juce::ValueTree& snap)
{
    // Values that are no finite number stay in the slot: a recall, a glide or a morph leaves
    // those parameters as they are.
    snapshot.used = true;
    snapshot.parameterState = snap.getChildWithName (kParametersType).createCopy();
    snapshot.modulationLinks.clear();

    for (const auto& node : snap.getChildWithName ("Modulation"))
        if (const auto link = linkIn (node))
            snapshot.modulationLinks[link->parameterID][link->lfo] = link->depth;

    for (const auto& track : snap.getChildWithName ("Tracks"))
        if (const auto index = indexIn (track["index"], Snapshot::kNumTracks))
            snapshot.sliceData[(size_t) *index] = sliceDataIn (track);
}
} // namespace

//==============================================================================
juce::ValueTree TovalinderAudioProcessor::createStateTree()
{
    juce::ValueTree root (StateTree::kType);
    root.appendChild (apvts.copyState(), nullptr);
    root.appendChild (modulationTree (modulation), nullptr);
    root.appendChild (snapshotsTree (snapshots), nullptr);
    root.appendChild (lfoTablesTree (lfoBank), nullptr);
    root.appendChild (lockedParamsTree (lockedParams), nullptr);

    juce::ValueTree config ("Config");

    for (const auto& [name, member] : RandomizeConfig::switches)
        config.setProperty (name, randomizeConfig.*member, nullptr);

    config.setProperty ("guiTheme", themeIndex, nullptr);

    if (presetFolder.isDirectory())
        config.setProperty ("presetFolder", presetFolder.getFullPathName(), nullptr);

    root.appendChild (config, nullptr);
    return root;
}

void TovalinderAudioProcessor::applyStateTree (const juce::ValueTree& tree, bool applyPresetFolder)
{
    if (! tree.isValid())
        return;

    snapshotGlide.forgetPadSlot();

    // The listener takes no action on what the tree writes, and a record button it moves is no
    // press.
    const SettingsWriter::Scope writing (settingsWriter);
    applyParameterTree (tree.getChildWithName (kParametersType));

    // Each link sets its own depth only, so that several LFOs on one parameter all come back.
    Snapshot::ModulationLinks links;

    for (const auto& node : tree.getChildWithName ("Modulation"))
        if (const auto link = linkIn (node))
            links[link->parameterID][link->lfo] = link->depth;

    replaceModulation (links);

    if (const auto node = tree.getChildWithName ("Snapshots"); node.isValid())
    {
        for (auto& snapshot : snapshots)
            snapshot.used = false;

        for (const auto& snap : node)
            if (const auto slot = indexIn (snap["index"], Snapshot::kNumSlots))
                applySnapshot (snapshots[(size_t) *slot], snap);
    }

    for (const auto& node : tree.getChildWithName ("LFOTables"))
        applyLfoTable (node);

    lockedParams.clear();

    for (const auto& node : tree.getChildWithName ("LockedParams"))
        lockedParams[node["id"].toString()] = true;

    if (const auto config = tree.getChildWithName ("Config"); config.isValid())
        applyConfig (config, applyPresetFolder);

    snapSmoothersPending = true;
}

// Parameters locked before the call keep their values; a tree of another type changes nothing.
void TovalinderAudioProcessor::applyParameterTree (const juce::ValueTree& parameters)
{
    settingsWriter.replaceState (parameters, [this] (const juce::String& id) { return isParameterLocked (id); });
}

void TovalinderAudioProcessor::applyLfoTable (const juce::ValueTree& node)
{
    const auto lfo = indexIn (node["index"], kNumLfos);
    const auto* points = node["table"].getArray();

    if (! lfo.has_value() || points == nullptr)
        return;

    // A short list changes the first points only; a point that is no finite number keeps its value.
    auto table = lfoBank[*lfo].getTable();

    for (int k = 0; k < std::min (Lfo::kTablePoints, points->size()); ++k)
        if (const auto value = finiteNumber ((*points)[k]))
            table[(size_t) k] = juce::jlimit (-1.0f, 1.0f, (float) *value);

    lfoBank[*lfo].setTable (table);
}

void TovalinderAudioProcessor::applyConfig (const juce::ValueTree& config, bool applyPresetFolder)
{
    for (const auto& [name, member] : RandomizeConfig::switches)
        randomizeConfig.*member = boolIn (config[name], true);

    const auto folder = config["presetFolder"].toString();

    if (applyPresetFolder && juce::File::isAbsolutePath (folder))
        setPresetFolder (juce::File (folder));
}
