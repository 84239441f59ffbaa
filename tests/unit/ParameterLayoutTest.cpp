/*
 * Checks the processor's flat parameter list, reached through LayoutHost, against three
 * expectation tables. Global rows are used as they stand, LFO rows append their ID and name
 * fragments to "LFOn" and "LFO n", and track rows put the track number after their fragments.
 * expectRowAt compares one entry's ID, name, class, range, skew and default with a row. The table
 * tests compute each entry's flat index from kFirstLfoRow, kFirstTrackRow and the per-LFO and
 * per-track counts. Further tests cover the shared ID helpers, step snapping, the skewed
 * midpoints, choice items and default value texts.
 */
#include "tests/support/LayoutHost.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The four parameter classes the layout uses, as kindOf tells them apart.
enum class Kind { floating, toggle, integer, choice };

// Any parameter that is not float, bool or int falls through to choice, so this check cannot tell
// a choice from some other class.
Kind kindOf (const juce::AudioProcessorParameter& parameter)
{
    if (dynamic_cast<const juce::AudioParameterFloat*> (&parameter) != nullptr)
        return Kind::floating;
    if (dynamic_cast<const juce::AudioParameterBool*> (&parameter) != nullptr)
        return Kind::toggle;
    if (dynamic_cast<const juce::AudioParameterInt*> (&parameter) != nullptr)
        return Kind::integer;
    return Kind::choice;
}

// For tracks `id` and `name` are prefixes, for LFOs suffixes. The range is the
// one the framework reports: bools are 0..1 and choices 0..items-1, step 1.
struct Expected
{
    const char* id;
    const char* name;
    Kind kind;
    float start;
    float end;
    // Step of the normalisable range. A step of 0 means continuous, with no snapping.
    float interval;
    // 1 is linear. Below 1, the low end of the range gets more of the normalised travel.
    float skew;
    // A plain value, not a normalised one: toggles use 0 or 1, and choices use the item index.
    float defaultValue;
};

// A linear float with a 0.01 step, the most common kind of row.
Expected number (const char* id, const char* name, float start, float end, float defaultValue)
{
    return { id, name, Kind::floating, start, end, 0.01f, 1.0f, defaultValue };
}

Expected skewed (const char* id, const char* name, float start, float end, float interval, float skew, float defaultValue)
{
    return { id, name, Kind::floating, start, end, interval, skew, defaultValue };
}

Expected pitch (const char* id, const char* name)
{
    // Skew 0.4307 puts the normalised middle on 1: 0.5^(1/0.4307) ≈ 0.2, and 0.25 + 3.75 × 0.2 =
    // 1.
    return skewed (id, name, 0.25f, 4.0f, 0.01f, 0.4307f, 1.0f);
}

Expected toggle (const char* id, const char* name, bool defaultValue)
{
    // Bools report a range of 0..1 with step 1, and a default of 0 or 1.
    return { id, name, Kind::toggle, 0.0f, 1.0f, 1.0f, 1.0f, defaultValue ? 1.0f : 0.0f };
}

Expected integer (const char* id, const char* name, int minimum, int maximum, int defaultValue)
{
    return { id, name, Kind::integer, float (minimum), float (maximum), 1.0f, 1.0f, float (defaultValue) };
}

Expected choice (const char* id, const char* name, int numItems, int defaultIndex)
{
    // A choice of n items spans 0..n−1, so MIDI_MODE's three items give 0..2, with default index
    // 0.
    return { id, name, Kind::choice, 0.0f, float (numItems - 1), 1.0f, 1.0f, float (defaultIndex) };
}

const std::vector<Expected>& globalTable()
{
    // Rows are in creation order, so a row's position is its flat parameter index, 0 to 58.
    static const std::vector<Expected> table {
        number ("DRY_VOL", "Dry Input Vol", 0.0f, 1.0f, 1.0f),
        number ("REVERB", "Reverb", 0.0f, 1.0f, 0.0f),
        number ("MASTER_FILT", "Master Filter", 0.0f, 1.0f, 0.5f),
        number ("MASTER_RES", "Master Res", 0.0f, 1.0f, 0.0f),
        number ("MASTER_TUBE", "Tube Warmth", 0.0f, 1.0f, 0.0f),
        number ("DELAY_TIME", "Delay Time", 0.0f, 1.0f, 0.25f),
        number ("DELAY_FDBK", "Delay Fdbk", 0.0f, 1.0f, 0.3f),
        number ("DELAY_MIX", "Delay Mix", 0.0f, 1.0f, 0.0f),
        number ("DELAY_TYPE", "Delay Type", 1.0f, 4.0f, 1.0f),
        pitch ("MASTER_PITCH", "Master Pitch"),
        toggle ("MASTER_PITCH_QUANT", "Quantize", true),
        toggle ("MASTER_STOP", "Stop All", false),
        toggle ("SYNC", "Sync", false),
        toggle ("SYNC_PITCH", "Sync Pitch/Stretch", true),
        toggle ("SYNC_LOOP", "Sync Loop Settings", true),
        toggle ("SYNC_RND", "Sync RND All", true),
        toggle ("SYNC_SNAP", "Sync Snapshots", true),
        number ("REC_THRESH", "Rec Thresh", 0.0f, 0.5f, 0.0f),
        number ("SYNC_MODE", "Sync Mode", 1.0f, 7.0f, 1.0f),
        number ("MASTER_STOP_TIME", "Stop Time", 0.0f, 2.0f, 0.5f),
        number ("MASTER_FLUTTER", "Flutter Depth", 0.0f, 1.0f, 0.0f),
        number ("MASTER_FLUTTER_RATE", "Flutter Rate", 0.0f, 1.0f, 0.3f),
        number ("SC_THRESH", "SC Threshold", 0.0f, 1.0f, 1.0f),
        number ("SC_DEPTH", "SC Depth", 0.0f, 1.0f, 0.0f),
        number ("SC_RELEASE", "SC Release", 0.05f, 2.0f, 0.2f),
        integer ("TEXTURE_TYPE", "Texture Type", 1, 9, 1),
        number ("TEXTURE_AMOUNT", "Texture Amount", 0.0f, 1.0f, 0.0f),
        number ("TEXTURE_PITCH", "Texture Pitch", 0.5f, 2.0f, 1.0f),
        skewed ("REC_FADE", "Rec Fade", 0.0f, 0.5f, 0.001f, 0.3f, 0.001f),
        skewed ("PLAY_FADE", "Declick", 0.001f, 0.1f, 0.001f, 0.3f, 0.005f),
        toggle ("MASTER_RESAMPLE", "Resample Mode", false),
        number ("MORPH_BALANCE", "Morph Balance", 0.0f, 1.0f, 0.0f),
        number ("MORPH_BLUR", "Morph Blur", 0.0f, 0.95f, 0.0f),
        number ("MORPH_CONTRAST", "Morph Contrast", 0.5f, 3.0f, 1.0f),
        toggle ("MORPH_ENABLE", "Morph Engine Enable", false),
        number ("MORPH_X", "Morph X", 0.0f, 1.0f, 0.5f),
        number ("MORPH_Y", "Morph Y", 0.0f, 1.0f, 0.5f),
        choice ("MIDI_MODE", "MIDI Mode", 3, 0),
        number ("SNAPSHOT_GLIDE", "Glide Time", 0.0f, 5.0f, 0.0f),
        number ("SNAPSHOT_MORPH", "Snap Morph", 0.0f, 1.0f, 0.0f),
        toggle ("SNAP_TRIG_1", "Recall Snapshot 1", false),
        toggle ("SNAP_TRIG_2", "Recall Snapshot 2", false),
        toggle ("SNAP_TRIG_3", "Recall Snapshot 3", false),
        toggle ("SNAP_TRIG_4", "Recall Snapshot 4", false),
        toggle ("SNAP_TRIG_5", "Recall Snapshot 5", false),
        toggle ("SNAP_TRIG_6", "Recall Snapshot 6", false),
        toggle ("SNAP_TRIG_7", "Recall Snapshot 7", false),
        toggle ("SNAP_TRIG_8", "Recall Snapshot 8", false),
        toggle ("RETRO_4BAR", "Retro Grab 4 Bars", false),
        toggle ("RETRO_2BAR", "Retro Grab 2 Bars", false),
        toggle ("RETRO_1BAR", "Retro Grab 1 Bar", false),
        toggle ("RETRO_HALF", "Retro Grab 1/2 Bar", false),
        toggle ("RETRO_QUARTER", "Retro Grab 1/4 Bar", false),
        toggle ("NAV_PREV", "Nav Prev Track", false),
        toggle ("NAV_NEXT", "Nav Next Track", false),
        toggle ("RND_ALL", "Randomize All", false),
        toggle ("RND_LFO", "Randomize LFOs", false),
        toggle ("MASTER_HARM_TRIG", "Harmonize Trigger", false),
        toggle ("MASTER_UNDO", "Undo / Redo", false),
    };
    return table;
}

const std::vector<Expected>& lfoTable()
{
    // Suffixes are joined to "LFOn". _RATE has a step of 0, so its values are never snapped.
    static const std::vector<Expected> table {
        skewed ("_RATE", " Rate", 0.01f, 100.0f, 0.0f, 0.1502f, 1.0f),
        toggle ("_SYNC", " Sync", false),
        choice ("_DIV", " Div", 9, 4),
        choice ("_SHAPE", " Shape", 7, 0),
        number ("_DEPTH", " Depth", 0.0f, 1.0f, 1.0f),
        toggle ("_DRAW", " Draw", false),
    };
    return table;
}

const std::vector<Expected>& trackTable()
{
    // Forty rows, repeated for each track number. kTrackParameterPrefixes must follow the same
    // order, as IdHelpersAgreeWithTheLayout checks.
    static const std::vector<Expected> table {
        toggle ("TRIG_", "Record ", false),
        toggle ("REV_", "Reverse ", false),
        toggle ("STOP_", "Stop ", false),
        toggle ("STUTTER_", "Stutter ", false),
        toggle ("PITCH_QUANT_", "Quant ", true),
        toggle ("CLEAR_", "Clear ", false),
        toggle ("HARM_", "Harmonize Select ", false),
        number ("PAN_", "Pan ", -1.0f, 1.0f, 0.0f),
        number ("WIDTH_", "Width ", 0.0f, 1.0f, 0.5f),
        number ("VOL_", "Vol ", 0.0f, 1.0f, 1.0f),
        pitch ("PITCH_", "Pitch "),
        number ("FILT_", "Filter ", 0.0f, 1.0f, 0.5f),
        number ("RES_", "Res ", 0.0f, 1.0f, 0.0f),
        number ("STRETCH_", "Stretch ", 0.25f, 4.0f, 1.0f),
        number ("SEND_", "Rev Send ", 0.0f, 1.0f, 0.0f),
        number ("DELAY_SEND_", "Dly Send ", 0.0f, 1.0f, 0.0f),
        number ("STOP_TIME_", "Stop Time ", 0.0f, 2.0f, 0.5f),
        number ("STUTTER_RATE_", "Stutter Rate ", 0.0f, 1.0f, 0.5f),
        number ("STUTTER_POS_", "Stutter Pos ", 0.0f, 1.0f, 0.0f),
        number ("STUTTER_SIZE_", "Size ", 0.01f, 0.5f, 0.1f),
        number ("STUTTER_SPREAD_", "Spread ", 0.0f, 1.0f, 0.0f),
        number ("FLUX_", "Flux ", 0.0f, 1.0f, 0.0f),
        number ("AURA_", "Aura ", 0.0f, 1.0f, 0.0f),
        integer ("SLICE_DIV_", "Slice Div ", 0, 7, 0),
        number ("SLICE_DECAY_", "Slice Decay ", 0.01f, 1.0f, 1.0f),
        number ("SLICE_SHIFT_", "Slice Shift ", -0.5f, 0.5f, 0.0f),
        integer ("DIVIDER_", "Divider ", 0, 6, 0),
        number ("DIVIDER_SMOOTH_", "Divider Smooth ", 0.0f, 1.0f, 1.0f),
        choice ("DIST_TYPE_", "Dist Type ", 4, 0),
        number ("DIST_AMOUNT_", "Dist Amount ", 0.0f, 1.0f, 0.0f),
        toggle ("MUTE_", "Mute ", false),
        toggle ("SOLO_", "Solo ", false),
        toggle ("SC_FEED_", "SC Feed ", false),
        choice ("MORPH_ASSIGN_", "Morph Assign ", 3, 0),
        toggle ("RND_TRK_", "Randomize Track ", false),
        number ("LOOP_START_", "Start ", 0.0f, 1.0f, 0.0f),
        number ("LOOP_LENGTH_", "Length ", 0.01f, 1.0f, 1.0f),
        number ("PLAY_OFFSET_", "Offset ", 0.0f, 1.0f, 0.0f),
        integer ("LOOP_GRID_", "Grid ", 0, 5, 0),
        choice ("PLAY_MODE_", "Play Mode ", 4, 0),
    };
    return table;
}

// Equals the global row count: the LFO block starts right after MASTER_UNDO at 58.
constexpr int kFirstLfoRow = 59;
// 59 + 6 × 8 = 107, so the LFO block ends with LFO8_DRAW at 106, as the landmarks check.
constexpr int kFirstTrackRow = 107;

juce::String lfoId (int lfo, const Expected& row)    { return "LFO" + juce::String (lfo) + row.id; }
// Names put a space after LFO and IDs don't: LFO3_RATE is named "LFO 3 Rate".
juce::String lfoName (int lfo, const Expected& row)  { return "LFO " + juce::String (lfo) + row.name; }
juce::String trackId (int track, const Expected& row)   { return row.id + juce::String (track); }
// Track names put the number straight after the fragment's trailing space, as in "Vol 3".
juce::String trackName (int track, const Expected& row) { return row.name + juce::String (track); }

// Every numbered ID of a prefix or suffix, so a table row can name all its expansions.
std::vector<juce::String> expandId (const char* id)
{
    const juce::String text (id);

    // A leading underscore marks an LFO suffix and is tested first, so "_RATE" expands to
    // LFO1_RATE and up.
    if (text.startsWith ("_"))
    {
        std::vector<juce::String> ids;
        for (int lfo = 1; lfo <= kNumLfos; ++lfo)
            ids.push_back ("LFO" + juce::String (lfo) + text);
        return ids;
    }

    // A trailing underscore marks a track prefix, so PITCH_ becomes PITCH_1 and up.
    if (text.endsWith ("_"))
    {
        std::vector<juce::String> ids;
        for (int track = 1; track <= kNumTracks; ++track)
            ids.push_back (text + juce::String (track));
        return ids;
    }

    // Any other ID is global and expands only to itself.
    return { text };
}

class ParameterLayoutTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameterAt (int index)
    {
        // Indexes getParameters, which lists parameters in creation order with no groups.
        return *dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[index]);
    }

    juce::RangedAudioParameter* parameter (const juce::String& id) { return processor.apvts.getParameter (id); }

    // Reads the plain, denormalised stored value rather than the 0..1 one.
    float raw (const juce::String& id) { return processor.apvts.getRawParameterValue (id)->load(); }

    void setRaw (const juce::String& id, float value)
    {
        auto* p = parameter (id);
        // Takes a plain value and converts it to 0..1 first, so the stored value goes through the
        // range's conversion and step snapping.
        p->setValueNotifyingHost (p->convertTo0to1 (value));
    }

    void expectRowAt (int index, const juce::String& id, const juce::String& name, const Expected& row)
    {
        // Labels every failure below with the row index and ID.
        SCOPED_TRACE ("row " + std::to_string (index) + " " + id.toStdString());

        // Stops this helper before parameterAt would index past the end of the list.
        ASSERT_LT (index, processor.getParameters().size());
        auto& p = parameterAt (index);
        const auto& range = p.getNormalisableRange();

        EXPECT_EQ (p.getParameterID(), id);
        // A 100-character limit is long enough that no name in the tables is cut short.
        EXPECT_EQ (p.getName (100), name);
        EXPECT_EQ (kindOf (p), row.kind);
        EXPECT_FLOAT_EQ (range.start, row.start);
        EXPECT_FLOAT_EQ (range.end, row.end);
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_NEAR (range.skew, row.skew, 1.0e-4f);
        EXPECT_FALSE (range.symmetricSkew);
        // The default is checked twice: as the stored value of a fresh processor, and by
        // converting the normalised default back.
        EXPECT_NEAR (raw (id), row.defaultValue, 1.0e-5f);
        EXPECT_NEAR (p.convertFrom0to1 (p.getDefaultValue()), row.defaultValue, 1.0e-5f);
        // The version hint is expected to be 0 and the label empty.
        EXPECT_EQ (p.getVersionHint(), 0);
        EXPECT_TRUE (p.getLabel().isEmpty());
    }

    LayoutHost processor;
};

TEST_F (ParameterLayoutTest, HoldsAllParametersFlatInCreationOrder)
{
    EXPECT_EQ (processor.getParameters().size(), kNumParameters);
    // getSubgroups (true) searches recursively, so an empty result means there is no group
    // anywhere in the tree.
    EXPECT_TRUE (processor.getParameterTree().getSubgroups (true).isEmpty());

    // Block boundaries: the first and last global entries, the first and last LFO entries, the
    // first track entry and the last entry, 426.
    const std::vector<std::pair<int, const char*>> landmarks {
        { 0, "DRY_VOL" }, { 58, "MASTER_UNDO" }, { 59, "LFO1_RATE" },
        { 106, "LFO8_DRAW" }, { 107, "TRIG_1" }, { 426, "PLAY_MODE_8" },
    };

    for (const auto& [index, id] : landmarks)
        EXPECT_EQ (parameterAt (index).getParameterID(), juce::String (id)) << "entry " << index;
}

TEST_F (ParameterLayoutTest, GlobalParametersMatchTheirTable)
{
    // Stops at once if the table and the constant disagree, since every index below would then be
    // off.
    ASSERT_EQ (int (globalTable().size()), kNumGlobalParameters);

    for (int index = 0; index < kNumGlobalParameters; ++index)
    {
        const auto& row = globalTable()[size_t (index)];
        expectRowAt (index, row.id, row.name, row);
    }
}

TEST_F (ParameterLayoutTest, EveryLfoParameterMatchesItsTable)
{
    ASSERT_EQ (int (lfoTable().size()), kParametersPerLfo);

    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        for (int j = 0; j < kParametersPerLfo; ++j)
        {
            const auto& row = lfoTable()[size_t (j)];
            // Example: LFO 3's _DIV (row 2) sits at 59 + 6 × 2 + 2 = 73, with ID LFO3_DIV and name
            // "LFO 3 Div".
            expectRowAt (kFirstLfoRow + kParametersPerLfo * (lfo - 1) + j, lfoId (lfo, row), lfoName (lfo, row), row);
        }
}

TEST_F (ParameterLayoutTest, EveryTrackParameterMatchesItsTable)
{
    ASSERT_EQ (int (trackTable().size()), kParametersPerTrack);

    for (int track = 1; track <= kNumTracks; ++track)
        for (int j = 0; j < kParametersPerTrack; ++j)
        {
            const auto& row = trackTable()[size_t (j)];
            // Example: track 2's TRIG_ (row 0) sits at 107 + 40 × 1 + 0 = 147, with ID TRIG_2 and
            // name "Record 2".
            expectRowAt (kFirstTrackRow + kParametersPerTrack * (track - 1) + j, trackId (track, row), trackName (track, row), row);
        }
}

TEST_F (ParameterLayoutTest, IdHelpersAgreeWithTheLayout)
{
    EXPECT_EQ (trackParameterId ("LOOP_START_", 3), juce::String ("LOOP_START_3"));
    EXPECT_EQ (lfoParameterId (2, "_SHAPE"), juce::String ("LFO2_SHAPE"));

    // Walks the shared prefix and suffix arrays against the flat list, so their order must match
    // the creation order the tables check.
    for (int j = 0; j < kParametersPerTrack; ++j)
        for (int track = 1; track <= kNumTracks; ++track)
            EXPECT_EQ (parameterAt (kFirstTrackRow + kParametersPerTrack * (track - 1) + j).getParameterID(),
                       trackParameterId (kTrackParameterPrefixes[size_t (j)], track))
                << "prefix " << j << " track " << track;

    for (int j = 0; j < kParametersPerLfo; ++j)
        for (int lfo = 1; lfo <= kNumLfos; ++lfo)
            EXPECT_EQ (parameterAt (kFirstLfoRow + kParametersPerLfo * (lfo - 1) + j).getParameterID(),
                       lfoParameterId (lfo, kLfoParameterSuffixes[size_t (j)]))
                << "suffix " << j << " lfo " << lfo;
}

TEST_F (ParameterLayoutTest, StoredValuesSnapToTheStepOnlyWhereThereIsOne)
{
    struct Case { const char* id; float set; float stored; };
    // A 0.01 step rounds 2.345 to 2.35 and 1.234 to 1.23, and a 0.001 step rounds 0.0123 to 0.012.
    // _RATE's step of 0 keeps both of its values exactly.
    const std::vector<Case> cases {
        { "DELAY_TYPE", 2.345f, 2.35f },
        { "SYNC_MODE", 2.345f, 2.35f },
        { "MASTER_PITCH", 1.234f, 1.23f },
        { "REC_FADE", 0.0123f, 0.012f },
        { "_RATE", 0.0137f, 0.0137f },
        { "_RATE", 42.4242f, 42.4242f },
    };

    for (const auto& c : cases)
        for (const auto& id : expandId (c.id))
        {
            setRaw (id, c.set);
            // The tolerance scales with the expected value, so 0.0137 may be off by only about
            // 1.4e-7.
            EXPECT_NEAR (raw (id), c.stored, c.stored * 1.0e-5f) << id << " set to " << c.set;
        }
}

TEST_F (ParameterLayoutTest, NormalisedMiddleOfSkewedRangesIsOne)
{
    for (const char* id : { "MASTER_PITCH", "PITCH_", "_RATE" })
        for (const auto& fullId : expandId (id))
        {
            auto* p = parameter (fullId);
            ASSERT_NE (p, nullptr) << fullId;
            p->setValueNotifyingHost (0.5f);
            // A normalised 0.5 must give a stored value of 1.
            EXPECT_NEAR (raw (fullId), 1.0f, 1.0e-5f) << fullId;
            // Converting back must still read 0.5, so the mapping round-trips at the midpoint.
            EXPECT_NEAR (p->getValue(), 0.5f, 1.0e-4f) << fullId;
        }
}

TEST_F (ParameterLayoutTest, ChoicesListTheirItemsAndStartOnTheDefault)
{
    struct Case { const char* id; juce::StringArray items; const char* defaultItem; };
    const std::vector<Case> cases {
        { "MIDI_MODE", { "Off", "Chromatic", "Trigger" }, "Off" },
        { "_DIV", { "4/1", "2/1", "1/1", "1/2", "1/4", "1/8", "1/16", "1/32", "1/64" }, "1/4" },
        { "_SHAPE", { "Sine", "Tri", "Saw", "Square", "Random", "RampUp", "RampDown" }, "Sine" },
        { "DIST_TYPE_", { "Off", "Crunch", "Fold", "Bitcrush" }, "Off" },
        { "MORPH_ASSIGN_", { "Direct", "Bus A", "Bus B" }, "Direct" },
        { "PLAY_MODE_", { "Normal", "PingPong", "Alt Drop", "Alt Full" }, "Normal" },
    };

    for (const auto& c : cases)
        for (const auto& id : expandId (c.id))
        {
            // A null cast, because the ID is missing or is not a choice, stops this case.
            auto* p = dynamic_cast<juce::AudioParameterChoice*> (parameter (id));
            ASSERT_NE (p, nullptr) << id;
            EXPECT_EQ (p->choices.joinIntoString (", "), c.items.joinIntoString (", ")) << id;
            // A fresh processor shows its default item, such as "1/4" for every _DIV.
            EXPECT_EQ (p->getCurrentChoiceName(), juce::String (c.defaultItem)) << id;
        }
}

TEST_F (ParameterLayoutTest, ValueTextsAreTheFrameworkDefaults)
{
    struct Case { const char* id; const char* text; };
    // Floats show as many decimals as their step (0.01 gives "1.00", 0.001 gives "0.001"), ints
    // show whole numbers, bools show On or Off, and choices show the item name.
    const std::vector<Case> cases {
        { "DRY_VOL", "1.00" },
        { "REC_FADE", "0.001" },
        { "TEXTURE_TYPE", "1" },
        { "SYNC", "Off" },
        { "MASTER_PITCH_QUANT", "On" },
        { "MIDI_MODE", "Off" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (parameter (c.id)->getCurrentValueAsText(), juce::String (c.text)) << c.id;
}
} // namespace
