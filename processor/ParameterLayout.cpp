/*
 * Builds the plugin's whole parameter set from constexpr tables of rows, one row per parameter or
 * per repeated parameter. createParameterLayout adds them in a fixed order: the globals, eight
 * snapshot recall triggers, the other global triggers, each LFO's rows and then each track's rows.
 * That order is the parameter list order, which ModulationTable numbers its rows by. The
 * static_asserts tie the table sizes and a few row positions to the header's counts and enums. The
 * id columns of the three repeated tables are exported as arrays of full ids, prefixes and
 * suffixes.
 */
#include "processor/ParameterLayout.h"

namespace
{
// Describes a float range; makeRange turns it into a juce::NormalisableRange.
struct RangeSpec
{
    float start;
    float end;
    float interval;
    float skew;
    // A value that normalised 0.5 must map to, or 0 when the skew is given directly.
    float skewCentre;
};

// Steps of 0.01 and no skew, so for example linear (0, 1) snaps to hundredths.
constexpr RangeSpec linear (float start, float end) { return { start, end, 0.01f, 1.0f, 0.0f }; }

// The skew comes from skewCentre, so normalised 0.5 lands on 1.0 rather than halfway along
// 0.25..4.
constexpr RangeSpec pitchRange { 0.25f, 4.0f, 0.01f, 1.0f, 1.0f };
// An interval of 0 leaves the rate continuous, and 1.0 sits at the middle of the 0.01..100 travel.
constexpr RangeSpec lfoRateRange { 0.01f, 100.0f, 0.0f, 1.0f, 1.0f };
// These two give the skew directly: skewCentre is 0, so makeRange keeps 0.3, which spreads the
// small values over more of the travel.
constexpr RangeSpec fadeRangeA { 0.0f, 0.5f, 0.001f, 0.3f, 0.0f };
constexpr RangeSpec fadeRangeB { 0.001f, 0.1f, 0.001f, 0.3f, 0.0f };

// Chooses which JUCE parameter class makeParameter builds.
enum class Kind { floating, toggle, integer, choice };

// For globals `id` and `name` are complete; for tracks they are prefixes and for
// LFOs suffixes. Integer bounds live in `range.start` / `range.end`; the default
// of a toggle is 0 or 1 and that of a choice is its item index.
struct ParameterRow
{
    const char* id;
    const char* name;
    Kind kind;
    RangeSpec range;
    float defaultValue;
    // The list must end in nullptr, because juce::StringArray reads items until it meets one.
    const char* const* choices; // null-terminated
};

constexpr ParameterRow floatParameter (const char* id, const char* name, RangeSpec range, float defaultValue)
{
    return { id, name, Kind::floating, range, defaultValue, nullptr };
}

constexpr ParameterRow boolParameter (const char* id, const char* name, bool defaultValue)
{
    // The range stays zeroed, since makeParameter never reads it for a toggle.
    return { id, name, Kind::toggle, {}, defaultValue ? 1.0f : 0.0f, nullptr };
}

constexpr ParameterRow intParameter (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    // Bounds are stored as floats with a step of 1; makeParameter casts them back to int.
    return { id, name, Kind::integer, { float (minimum), float (maximum), 1.0f, 1.0f, 0.0f }, float (defaultValue), nullptr };
}

constexpr ParameterRow choiceParameter (const char* id, const char* name, const char* const* choices, int defaultIndex)
{
    return { id, name, Kind::choice, {}, float (defaultIndex), choices };
}

// Each list ends in nullptr for the StringArray that makeParameter builds from it.
constexpr const char* midiModes[] { "Off", "Chromatic", "Trigger", nullptr };
constexpr const char* lfoDivisions[] { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64", nullptr };
constexpr const char* lfoShapes[] { "Sine", "Tri", "Saw", "Square", "Random", "RampUp", "RampDown", nullptr };
constexpr const char* distortionTypes[] { "Off", "Crunch", "Fold", "Bitcrush", nullptr };
constexpr const char* morphAssignments[] { "Direct", "Bus A", "Bus B", nullptr };
constexpr const char* playModes[] { "Normal", "PingPong", "Alt Drop", "Alt Full", nullptr };

// A row's index here is its GlobalSetting value and its parameter index, so inserting a row shifts
// every later parameter.
constexpr std::array globalRows {
    floatParameter ("DRY_VOL", "Dry Input Vol", linear (0.0f, 1.0f), 1.0f),
    floatParameter ("REVERB", "Reverb", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("MASTER_FILT", "Master Filter", linear (0.0f, 1.0f), 0.5f),
    floatParameter ("MASTER_RES", "Master Res", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("MASTER_TUBE", "Tube Warmth", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("DELAY_TIME", "Delay Time", linear (0.0f, 1.0f), 0.25f),
    floatParameter ("DELAY_FDBK", "Delay Fdbk", linear (0.0f, 1.0f), 0.3f),
    floatParameter ("DELAY_MIX", "Delay Mix", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("DELAY_TYPE", "Delay Type", linear (1.0f, 4.0f), 1.0f),
    floatParameter ("MASTER_PITCH", "Master Pitch", pitchRange, 1.0f),
    boolParameter ("MASTER_PITCH_QUANT", "Quantize", true),
    boolParameter ("MASTER_STOP", "Stop All", false),
    boolParameter ("SYNC", "Sync", false),
    boolParameter ("SYNC_PITCH", "Sync Pitch/Stretch", true),
    boolParameter ("SYNC_LOOP", "Sync Loop Settings", true),
    boolParameter ("SYNC_RND", "Sync RND All", true),
    boolParameter ("SYNC_SNAP", "Sync Snapshots", true),
    floatParameter ("REC_THRESH", "Rec Thresh", linear (0.0f, 0.5f), 0.0f),
    floatParameter ("SYNC_MODE", "Sync Mode", linear (1.0f, 7.0f), 1.0f),
    floatParameter ("MASTER_STOP_TIME", "Stop Time", linear (0.0f, 2.0f), 0.5f),
    floatParameter ("MASTER_FLUTTER", "Flutter Depth", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("MASTER_FLUTTER_RATE", "Flutter Rate", linear (0.0f, 1.0f), 0.3f),
    floatParameter ("SC_THRESH", "SC Threshold", linear (0.0f, 1.0f), 1.0f),
    floatParameter ("SC_DEPTH", "SC Depth", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("SC_RELEASE", "SC Release", linear (0.05f, 2.0f), 0.2f),
    intParameter ("TEXTURE_TYPE", "Texture Type", 1, 9, 1),
    floatParameter ("TEXTURE_AMOUNT", "Texture Amount", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("TEXTURE_PITCH", "Texture Pitch", linear (0.5f, 2.0f), 1.0f),
    floatParameter ("REC_FADE", "Rec Fade", fadeRangeA, 0.001f),
    floatParameter ("PLAY_FADE", "Declick", fadeRangeB, 0.005f),
    boolParameter ("MASTER_RESAMPLE", "Resample Mode", false),
    floatParameter ("MORPH_BALANCE", "Morph Balance", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("MORPH_BLUR", "Morph Blur", linear (0.0f, 0.95f), 0.0f),
    floatParameter ("MORPH_CONTRAST", "Morph Contrast", linear (0.5f, 3.0f), 1.0f),
    boolParameter ("MORPH_ENABLE", "Morph Engine Enable", false),
    floatParameter ("MORPH_X", "Morph X", linear (0.0f, 1.0f), 0.5f),
    floatParameter ("MORPH_Y", "Morph Y", linear (0.0f, 1.0f), 0.5f),
    choiceParameter ("MIDI_MODE", "MIDI Mode", midiModes, 0),
    floatParameter ("SNAPSHOT_GLIDE", "Glide Time", linear (0.0f, 5.0f), 0.0f),
    floatParameter ("SNAPSHOT_MORPH", "Snap Morph", linear (0.0f, 1.0f), 0.0f),
};

// The snapshot triggers are numbered 1 to this count.
constexpr int kNumSnapshotTriggers = 8;
// Id and name are prefixes: the third trigger becomes "SNAP_TRIG_3", named "Recall Snapshot 3".
constexpr auto snapshotTriggerRow = boolParameter ("SNAP_TRIG_", "Recall Snapshot ", false);

// Created after the snapshot recall triggers.
constexpr std::array globalTriggerRows {
    boolParameter ("RETRO_4BAR", "Retro Grab 4 Bars", false),
    boolParameter ("RETRO_2BAR", "Retro Grab 2 Bars", false),
    boolParameter ("RETRO_1BAR", "Retro Grab 1 Bar", false),
    boolParameter ("RETRO_HALF", "Retro Grab 1/2 Bar", false),
    boolParameter ("RETRO_QUARTER", "Retro Grab 1/4 Bar", false),
    boolParameter ("NAV_PREV", "Nav Prev Track", false),
    boolParameter ("NAV_NEXT", "Nav Next Track", false),
    boolParameter ("RND_ALL", "Randomize All", false),
    boolParameter ("RND_LFO", "Randomize LFOs", false),
    boolParameter ("MASTER_HARM_TRIG", "Harmonize Trigger", false),
    boolParameter ("MASTER_UNDO", "Undo / Redo", false),
};

// Each id is a suffix after "LFO" and the LFO's number, as in "LFO2_SHAPE". The order gives each
// parameter's position within its LFO, so "_DRAW" is at index 5.
constexpr std::array<ParameterRow, kParametersPerLfo> lfoRows {
    floatParameter ("_RATE", " Rate", lfoRateRange, 1.0f),
    boolParameter ("_SYNC", " Sync", false),
    choiceParameter ("_DIV", " Div", lfoDivisions, 4),
    choiceParameter ("_SHAPE", " Shape", lfoShapes, 0),
    floatParameter ("_DEPTH", " Depth", linear (0.0f, 1.0f), 1.0f),
    boolParameter ("_DRAW", " Draw", false),
};

// Ids and names are prefixes with the track number appended, "PITCH_" becoming "PITCH_3" and
// "Pitch 3". The order must follow TrackParameter.
constexpr std::array<ParameterRow, kParametersPerTrack> trackRows {
    boolParameter ("TRIG_", "Record ", false),
    boolParameter ("REV_", "Reverse ", false),
    boolParameter ("STOP_", "Stop ", false),
    boolParameter ("STUTTER_", "Stutter ", false),
    boolParameter ("PITCH_QUANT_", "Quant ", true),
    boolParameter ("CLEAR_", "Clear ", false),
    boolParameter ("HARM_", "Harmonize Select ", false),
    floatParameter ("PAN_", "Pan ", linear (-1.0f, 1.0f), 0.0f),
    floatParameter ("WIDTH_", "Width ", linear (0.0f, 1.0f), 0.5f),
    floatParameter ("VOL_", "Vol ", linear (0.0f, 1.0f), 1.0f),
    floatParameter ("PITCH_", "Pitch ", pitchRange, 1.0f),
    floatParameter ("FILT_", "Filter ", linear (0.0f, 1.0f), 0.5f),
    floatParameter ("RES_", "Res ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("STRETCH_", "Stretch ", linear (0.25f, 4.0f), 1.0f),
    floatParameter ("SEND_", "Rev Send ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("DELAY_SEND_", "Dly Send ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("STOP_TIME_", "Stop Time ", linear (0.0f, 2.0f), 0.5f),
    floatParameter ("STUTTER_RATE_", "Stutter Rate ", linear (0.0f, 1.0f), 0.5f),
    floatParameter ("STUTTER_POS_", "Stutter Pos ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("STUTTER_SIZE_", "Size ", linear (0.01f, 0.5f), 0.1f),
    floatParameter ("STUTTER_SPREAD_", "Spread ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("FLUX_", "Flux ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("AURA_", "Aura ", linear (0.0f, 1.0f), 0.0f),
    intParameter ("SLICE_DIV_", "Slice Div ", 0, 7, 0),
    floatParameter ("SLICE_DECAY_", "Slice Decay ", linear (0.01f, 1.0f), 1.0f),
    floatParameter ("SLICE_SHIFT_", "Slice Shift ", linear (-0.5f, 0.5f), 0.0f),
    intParameter ("DIVIDER_", "Divider ", 0, 6, 0),
    floatParameter ("DIVIDER_SMOOTH_", "Divider Smooth ", linear (0.0f, 1.0f), 1.0f),
    choiceParameter ("DIST_TYPE_", "Dist Type ", distortionTypes, 0),
    floatParameter ("DIST_AMOUNT_", "Dist Amount ", linear (0.0f, 1.0f), 0.0f),
    boolParameter ("MUTE_", "Mute ", false),
    boolParameter ("SOLO_", "Solo ", false),
    boolParameter ("SC_FEED_", "SC Feed ", false),
    choiceParameter ("MORPH_ASSIGN_", "Morph Assign ", morphAssignments, 0),
    boolParameter ("RND_TRK_", "Randomize Track ", false),
    floatParameter ("LOOP_START_", "Start ", linear (0.0f, 1.0f), 0.0f),
    floatParameter ("LOOP_LENGTH_", "Length ", linear (0.01f, 1.0f), 1.0f),
    floatParameter ("PLAY_OFFSET_", "Offset ", linear (0.0f, 1.0f), 0.0f),
    intParameter ("LOOP_GRID_", "Grid ", 0, 5, 0),
    choiceParameter ("PLAY_MODE_", "Play Mode ", playModes, 0),
};

// String equality usable in a static_assert. It walks both strings until one differs or a ends,
// and is true only when both end together. "PITCH_" against "PITCH_QUANT_" stops at the seventh
// character, 0 against 'Q', and gives false.
constexpr bool sameText (const char* a, const char* b)
{
    while (*a != 0 && *a == *b)
        ++a, ++b;

    return *a == *b;
}

// Besides the global count, these check three positions in each of two tables; the other rows are
// kept in step with their enums by hand.
static_assert (globalRows.size() == kNumGlobalSettings);
static_assert (sameText (globalRows[(size_t) GlobalSetting::masterPitch].id, "MASTER_PITCH"));
static_assert (sameText (globalRows[(size_t) GlobalSetting::morphEnable].id, "MORPH_ENABLE"));
static_assert (sameText (globalRows[(size_t) GlobalSetting::snapshotMorph].id, "SNAPSHOT_MORPH"));
static_assert (sameText (trackRows[(size_t) TrackParameter::pitch].id, "PITCH_"));
static_assert (sameText (trackRows[(size_t) TrackParameter::rndTrk].id, "RND_TRK_"));
static_assert (sameText (trackRows[(size_t) TrackParameter::playMode].id, "PLAY_MODE_"));

// The tables must add up to exactly kNumParameters.
static_assert (globalRows.size() + kNumSnapshotTriggers + globalTriggerRows.size() == kNumGlobalParameters);
static_assert (kNumGlobalParameters + kNumLfos * kParametersPerLfo + kNumTracks * kParametersPerTrack == kNumParameters);

// Copies each row's id pointer. The pointers refer to string literals, so the arrays stay valid
// after the rows are gone.
template <size_t size>
constexpr std::array<const char*, size> idColumn (const std::array<ParameterRow, size>& rows)
{
    std::array<const char*, size> ids {};

    for (size_t i = 0; i < size; ++i)
        ids[i] = rows[i].id;

    return ids;
}

// Joins with no separator: ("LFO", 2) gives "LFO2".
juce::String numbered (const char* prefix, int number)
{
    return juce::String (prefix) + juce::String (number);
}

// A skewCentre above zero replaces the row's skew, so pitchRange's skew of 1.0 never takes effect.
juce::NormalisableRange<float> makeRange (const RangeSpec& spec)
{
    juce::NormalisableRange<float> range { spec.start, spec.end, spec.interval, spec.skew };

    if (spec.skewCentre > 0.0f)
        range.setSkewForCentre (spec.skewCentre);

    return range;
}

// Builds the JUCE parameter for one row under an id and a name already made complete by the
// caller.
std::unique_ptr<juce::RangedAudioParameter> makeParameter (const ParameterRow& row,
                                                           const juce::String& id,
                                                           const juce::String& name)
{
    // Version 0 leaves the parameter without a version hint.
    const juce::ParameterID parameterId { id, 0 };

    // The choice case breaks out of the switch and is built after it, so every Kind returns a
    // parameter.
    switch (row.kind)
    {
        case Kind::floating:
            return std::make_unique<juce::AudioParameterFloat> (parameterId, name, makeRange (row.range), row.defaultValue);
        case Kind::toggle:
            // The stored default of 0 or 1 becomes a bool.
            return std::make_unique<juce::AudioParameterBool> (parameterId, name, row.defaultValue > 0.5f);
        case Kind::integer:
            return std::make_unique<juce::AudioParameterInt> (parameterId, name,
                                                              int (row.range.start), int (row.range.end), int (row.defaultValue));
        case Kind::choice:
            break;
    }

    // The default is taken as an item index into row.choices.
    return std::make_unique<juce::AudioParameterChoice> (parameterId, name, juce::StringArray (row.choices), int (row.defaultValue));
}
} // namespace

// Built once, from the constexpr tables, when the program's statics are initialised.
const std::array<const char*, kNumGlobalSettings> kGlobalSettingIds = idColumn (globalRows);
const std::array<const char*, kParametersPerTrack> kTrackParameterPrefixes = idColumn (trackRows);
const std::array<const char*, kParametersPerLfo> kLfoParameterSuffixes = idColumn (lfoRows);

// Track numbers start at 1; the bound is asserted only in debug builds.
juce::String trackParameterId (const char* prefix, int trackNumber)
{
    jassert (trackNumber >= 1 && trackNumber <= kNumTracks);
    return numbered (prefix, trackNumber);
}

// The number goes between "LFO" and the suffix: (3, "_RATE") gives "LFO3_RATE".
juce::String lfoParameterId (int lfoNumber, const char* suffix)
{
    jassert (lfoNumber >= 1 && lfoNumber <= kNumLfos);
    return numbered ("LFO", lfoNumber) + suffix;
}

// The adding order below fixes each parameter's index, which the static_asserts above count.
juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& row : globalRows)
        layout.add (makeParameter (row, row.id, row.name));

    // Each trigger copies the same row under a numbered id and name.
    for (int snapshot = 1; snapshot <= kNumSnapshotTriggers; ++snapshot)
        layout.add (makeParameter (snapshotTriggerRow,
                                   numbered (snapshotTriggerRow.id, snapshot),
                                   numbered (snapshotTriggerRow.name, snapshot)));

    for (const auto& row : globalTriggerRows)
        layout.add (makeParameter (row, row.id, row.name));

    // LFOs come LFO by LFO, each with all its rows, named for example "LFO 1 Rate".
    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        for (const auto& row : lfoRows)
            layout.add (makeParameter (row, lfoParameterId (lfo, row.id), numbered ("LFO ", lfo) + row.name));

    // Tracks come track by track, each with its full row set, so track n's parameters are one
    // contiguous block.
    for (int track = 1; track <= kNumTracks; ++track)
        for (const auto& row : trackRows)
            layout.add (makeParameter (row, trackParameterId (row.id, track), numbered (row.name, track)));

    return layout;
}
