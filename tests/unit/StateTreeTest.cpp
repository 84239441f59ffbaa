/*
 * Tests that the processor's state tree, written by createStateTree and read by applyStateTree,
 * carries every setting from one processor into another, including through the stream form a host
 * chunk uses. Helpers in the anonymous namespace set and read parameters by id, read and set
 * modulation depths by parameter row and LFO column, and fill a processor with changed values in
 * parameters, links, snapshots, an LFO table, locks and randomize switches. Each test makes its
 * TemporaryHome before any processor, builds a source, edits the tree or the target, and then
 * applies the tree. Further cases cover missing children, edge cases of reading, the preset
 * folder, parameters absent from a tree, and damaged values.
 */
#include "processor/CheckedValueTree.h"
#include "processor/StateTree.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace
{
// Takes a normalised value from 0 to 1, not the parameter's own units, and goes through the
// notifying path so the processor's parameter listeners run as they would for a host change.
void set (TovalinderAudioProcessor& processor, const juce::String& id, float normalised)
{
    processor.apvts.getParameter (id)->setValueNotifyingHost (normalised);
}

float valueOf (TovalinderAudioProcessor& processor, const juce::String& id)
{
    // Returns the normalised value, so results compare directly with the numbers passed to set.
    return processor.apvts.getParameter (id)->getValue();
}

float depthOf (TovalinderAudioProcessor& processor, const juce::String& id, int lfo)
{
    // The lfo argument is a column of the modulation table counted from 0, as the loops up to
    // kNumLfos use it, unlike lfoParameterId, which counts from 1.
    return processor.modulation.getDepth (processor.getParameterIndex (id), lfo);
}

void setDepth (TovalinderAudioProcessor& processor, const juce::String& id, int lfo, float depth)
{
    processor.modulation.setDepth (processor.getParameterIndex (id), lfo, depth);
}

// The tree as the host chunk carries it: through the framework's stream form and back.
juce::ValueTree throughStream (const juce::ValueTree& tree)
{
    // Serialises the tree and reads it back with CheckedValueTree::read; a failed read yields an
    // invalid tree, which applyStateTree treats as changing nothing.
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    // The last argument keeps the input stream reading out's own buffer, so out must stay alive
    // until the read ends.
    juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
    return CheckedValueTree::read (in).value_or (juce::ValueTree());
}

// The offset shifts one transient and one decay value, so each track gets different data and a
// track restored into the wrong place fails sameSlices.
SliceData someSlices (float offset)
{
    SliceData slices;
    slices.sliceDiv = 7;
    slices.slicePattern = { 2, -1, 0 };
    slices.transients = { 0.0f, 0.3f + offset, 0.6f };
    slices.stutter = { 0.1f, 0.2f, 0.3f };
    slices.decay = { 0.9f, 0.8f, 0.7f + offset };
    slices.pan = { -0.5f, 0.0f, 0.5f };
    slices.width = { 0.25f, 0.5f, 0.75f };
    slices.reverse = { 0.0f, 1.0f, 0.0f };
    return slices;
}

// Every list is compared with exact equality, so slice floats must survive the tree bit for bit.
bool sameSlices (const SliceData& a, const SliceData& b)
{
    return a.sliceDiv == b.sliceDiv && a.slicePattern == b.slicePattern && a.transients == b.transients && a.stutter == b.stutter
        && a.decay == b.decay && a.pan == b.pan && a.width == b.width && a.reverse == b.reverse;
}

// A processor with something in every part of the tree.
void fillEverySetting (TovalinderAudioProcessor& processor)
{
    auto& parameters = processor.getParameters();

    // Spreads values over 0 to 1: i = 1 gives 37 / 100 = 0.37, and i = 3 gives 111 % 101 = 10, so
    // 0.10. Because 37 and 101 share no factor, the first 101 parameters all get different values.
    for (int i = 0; i < parameters.size(); ++i)
        parameters[i]->setValueNotifyingHost ((float) ((i * 37) % 101) / 100.0f);

    // A tree applied outside a host restore reaches the parameter listener, and choosing an LFO
    // shape leaves draw mode; the draw switches stay off so that the values compare.
    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        set (processor, lfoParameterId (lfo, "_DRAW"), 0.0f);

    // FILT_1 ends up with two links on one row, column 2 at 0.5 and column 5 at -0.75.
    processor.setModulationLink ("FILT_1", 2, 0.5f);
    setDepth (processor, "FILT_1", 5, -0.75f);
    processor.setModulationLink ("PAN_3", 0, 0.25f);
    // The check of the restored modulation table expects this very small depth to come back as 0.
    // The equally small snapshot link on DRY_VOL below is expected back unchanged.
    processor.setModulationLink ("MASTER_FILT", 7, 0.0005f);

    auto& slot = processor.snapshots[1];
    slot.parameterState = processor.apvts.copyState();
    // Changing one node makes the slot's parameters differ from the live ones, so a restore that
    // copied the live state into the slot would be caught.
    slot.parameterState.getChild (3).setProperty ("value", 0.125, nullptr);
    slot.modulationLinks["VOL_2"] = { { 3, 0.4f }, { 6, -0.1f } };
    slot.modulationLinks["DRY_VOL"] = { { 0, 0.0005f } };
    for (size_t track = 0; track < slot.sliceData.size(); ++track)
        slot.sliceData[track] = someSlices (0.01f * (float) track);
    slot.used = true;

    processor.snapshots[6].used = true; // used, without a parameter tree
    processor.snapshots[6].modulationLinks["PITCH_1"] = { { 1, 1.0f } };

    Lfo::Table table {};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = std::cos (0.2f * (float) k);
    // The cosine points differ from any default table, so the comparison after the restore shows
    // they were carried.
    processor.lfoBank[3].setTable (table);

    processor.lockedParams["VOL_4"] = true;
    // The restored processor is expected to hold only VOL_4, so a lock stored as false does not
    // come back.
    processor.lockedParams["PAN_1"] = false;
    // Turning two switches off means the round trip must carry false values, not only defaults.
    processor.randomizeConfig.rndPan = false;
    processor.randomizeConfig.rndLoopWindow = false;
}
} // namespace

TEST (StateTree, EverySettingComesBackInAFreshProcessor)
{
    TemporaryHome home;
    TovalinderAudioProcessor source;
    fillEverySetting (source);

    TovalinderAudioProcessor restored;
    // The second argument is false, so the tree's preset folder is not applied; the preset-folder
    // test shows that only true applies it.
    restored.applyStateTree (throughStream (source.createStateTree()), false);

    // Raw values: the tree keeps each parameter's value in its own units, snapped to its steps.
    for (auto* parameter : source.getParameters())
    {
        const auto id = dynamic_cast<juce::RangedAudioParameter*> (parameter)->paramID;
        // Raw values are compared exactly, in each parameter's own units.
        EXPECT_EQ (restored.apvts.getRawParameterValue (id)->load(), source.apvts.getRawParameterValue (id)->load()) << id;
    }

    for (const auto& [id, row] : source.modulation.paramIndexMap)
        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            EXPECT_EQ (restored.modulation.getDepth (row, lfo), id == "MASTER_FILT" ? 0.0f : source.modulation.getDepth (row, lfo)) << id << " " << lfo;

    for (size_t slot = 0; slot < source.snapshots.size(); ++slot)
    {
        const auto& expected = source.snapshots[slot];
        const auto& actual = restored.snapshots[slot];
        EXPECT_EQ (actual.used, expected.used) << slot;

        // An unused slot is checked only on its flag; its contents are not compared.
        if (! expected.used)
            continue;

        EXPECT_EQ (actual.parameterState.isValid(), expected.parameterState.isValid()) << slot;
        // Slot 6 has no parameter tree, so both sides must be invalid; equivalence is checked only
        // where the source has one.
        EXPECT_TRUE (! expected.parameterState.isValid() || actual.parameterState.isEquivalentTo (expected.parameterState)) << slot;
        EXPECT_EQ (actual.modulationLinks, expected.modulationLinks) << slot;

        for (size_t track = 0; track < expected.sliceData.size(); ++track)
            EXPECT_TRUE (sameSlices (actual.sliceData[track], expected.sliceData[track])) << slot << " " << track;
    }

    EXPECT_EQ (restored.lfoBank[3].getTable(), source.lfoBank[3].getTable());
    EXPECT_EQ (restored.lockedParams, (std::map<juce::String, bool> { { "VOL_4", true } }));

    for (const auto& [name, member] : RandomizeConfig::switches)
        EXPECT_EQ (restored.randomizeConfig.*member, source.randomizeConfig.*member) << name;

    // Applying a tree is expected to set snapSmoothersPending.
    EXPECT_TRUE (restored.snapSmoothersPending.load());

    // Slot 6 came back used, without a parameter tree: recalling it leaves every parameter as it
    // is, instead of applying an empty state.
    const auto before = restored.apvts.copyState();
    restored.recallSnapshot (6);

    for (const auto& node : before)
    {
        // Parameters whose ids start with MORPH_, and SNAPSHOT_MORPH, are not held to their
        // earlier values by this check.
        if (const auto id = node["id"].toString(); ! id.startsWith ("MORPH_") && id != "SNAPSHOT_MORPH")
        {
            EXPECT_EQ (restored.apvts.getRawParameterValue (id)->load(), (float) node["value"]) << id;
        }
    }
}

// The tree keeps each link of a parameter; reading them back sets each depth on its own row and
// column, so that a parameter moved by several LFOs keeps all of them.
TEST (StateTree, SeveralLfosOnOneParameterAllComeBack)
{
    TemporaryHome home;
    TovalinderAudioProcessor source;
    // Three columns on the same row, to show that reading one link does not overwrite another.
    setDepth (source, "LOOP_START_2", 1, 0.3f);
    setDepth (source, "LOOP_START_2", 4, -0.6f);
    setDepth (source, "LOOP_START_2", 7, 0.9f);

    TovalinderAudioProcessor restored;
    restored.applyStateTree (throughStream (source.createStateTree()), false);

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        EXPECT_EQ (depthOf (restored, "LOOP_START_2", lfo), depthOf (source, "LOOP_START_2", lfo)) << lfo;
}

TEST (StateTree, MissingPartsOfATreeLeaveOrClearWhatTheyHold)
{
    struct Case
    {
        const char* name;
        const char* removedChild;
        // Receives the restored processor and the source.
        std::function<void (TovalinderAudioProcessor&, const TovalinderAudioProcessor& before)> check;
    };

    // The outcomes differ by part. A missing Parameters, Snapshots, LFOTables or Config leaves the
    // target's own data alone. A missing Modulation clears the table, and a missing LockedParams
    // clears the locks.
    const Case cases[] = {
        { "no parameters: the values stay", "Parameters", [] (auto& p, auto&) { EXPECT_NEAR (valueOf (p, "VOL_3"), 0.2f, 1.0e-6f); } },
        { "no modulation: the table is empty", "Modulation", [] (auto& p, auto&) { EXPECT_EQ (depthOf (p, "FILT_1", 2), 0.0f); } },
        { "no snapshots: every slot stays", "Snapshots", [] (auto& p, auto&) { EXPECT_TRUE (p.snapshots[5].used); } },
        { "no LFO tables: the tables stay", "LFOTables", [] (auto& p, auto&) { EXPECT_EQ (p.lfoBank[0].getTable()[5], 0.75f); } },
        { "no locks: nothing stays locked", "LockedParams", [] (auto& p, auto&) { EXPECT_TRUE (p.lockedParams.empty()); } },
        { "no config: the switches stay", "Config", [] (auto& p, auto&) { EXPECT_FALSE (p.randomizeConfig.rndFilter); } },
    };

    for (const auto& c : cases)
    {
        // A new home and new processors for each case, so no case sees another's changes.
        TemporaryHome home;
        TovalinderAudioProcessor source;
        fillEverySetting (source);
        auto tree = source.createStateTree();
        tree.removeChild (tree.getChildWithName (c.removedChild), nullptr);

        TovalinderAudioProcessor restored;
        // The target gets its own value in each part of the tree (FILT_1 column 2 at 0.9 against
        // the source's 0.5, for example), so each check can tell whose value survived.
        set (restored, "VOL_3", 0.2f);
        restored.setModulationLink ("FILT_1", 2, 0.9f);
        restored.snapshots[5].used = true;
        Lfo::Table table {};
        table[5] = 0.75f;
        restored.lfoBank[0].setTable (table);
        restored.lockedParams["SEND_1"] = true;
        restored.randomizeConfig.rndFilter = false;

        restored.applyStateTree (tree, false);
        // Placed before the check, so a failure inside it names the case.
        SCOPED_TRACE (c.name);
        c.check (restored, source);
    }
}

TEST (StateTree, EdgeCasesOfReadingBack)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    // A tree from an untouched processor has no locks and an empty Snapshots child, and is reused
    // by the steps below.
    auto tree = processor.createStateTree();

    // A parameter locked before the call keeps its value; the tree's locks are those in force after.
    set (processor, "VOL_1", 0.3f);
    processor.lockedParams["VOL_1"] = true;
    // Locks are read before the parameters are applied: VOL_1 keeps 0.3, and afterwards the tree's
    // empty lock list is in force.
    processor.applyStateTree (tree, false);
    EXPECT_NEAR (valueOf (processor, "VOL_1"), 0.3f, 1.0e-6f);
    EXPECT_TRUE (processor.lockedParams.empty());

    // An empty "Snapshots" clears every used flag and keeps the slots' contents.
    processor.snapshots[2].used = true;
    processor.snapshots[2].modulationLinks["VOL_1"] = { { 1, 0.5f } };
    // An empty Snapshots clears the used flag of slot 2 but keeps its one link.
    processor.applyStateTree (tree, false);
    EXPECT_FALSE (processor.snapshots[2].used);
    EXPECT_EQ (processor.snapshots[2].modulationLinks.size(), 1u);

    // A table of ten points changes the first ten.
    Lfo::Table before {};
    before.fill (0.5f);
    processor.lfoBank[1].setTable (before);
    auto shortTable = tree.createCopy();
    juce::Array<juce::var> points;
    for (int k = 0; k < 10; ++k)
        points.add (-0.25);
    shortTable.getChildWithName ("LFOTables").getChild (1).setProperty ("table", points, nullptr);
    // The first ten points become -0.25 and the rest keep 0.5: index 9 reads -0.25 and index 10
    // reads 0.5.
    processor.applyStateTree (shortTable, false);
    for (size_t k = 0; k < 64; ++k)
        EXPECT_EQ (processor.lfoBank[1].getTable()[k], k < 10 ? -0.25f : 0.5f) << k;

    // A switch the config does not name turns on.
    processor.randomizeConfig.rndSlice = false;
    auto withoutSlice = tree.createCopy();
    // With rndSlice absent from Config, the switch is expected to turn on even though it was off
    // before.
    withoutSlice.getChildWithName ("Config").removeProperty ("rndSlice", nullptr);
    processor.applyStateTree (withoutSlice, false);
    EXPECT_TRUE (processor.randomizeConfig.rndSlice);

    // An invalid tree changes nothing at all.
    set (processor, "VOL_1", 0.6f);
    processor.lockedParams["VOL_2"] = true;
    // A default-constructed ValueTree is invalid, so neither the parameter values nor the locks
    // change.
    processor.applyStateTree ({}, false);
    EXPECT_NEAR (valueOf (processor, "VOL_1"), 0.6f, 1.0e-6f);
    EXPECT_EQ (processor.lockedParams, (std::map<juce::String, bool> { { "VOL_2", true } }));
}

TEST (StateTree, ThePresetFolderIsWrittenWhenItExistsAndAppliedOnlyWhenAskedFor)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    const auto folder = home.folder.getChildFile ("Elsewhere");
    folder.createDirectory();
    // The folder is created first; the last step shows that a folder that no longer exists is not
    // written.
    processor.setPresetFolder (folder);

    const auto tree = processor.createStateTree();
    EXPECT_EQ (tree.getChildWithName ("Config")["presetFolder"].toString(), folder.getFullPathName());

    processor.setPresetFolder (home.defaultPresetFolder());
    // With false the folder stays at the default; only the call with true applies the tree's
    // folder.
    processor.applyStateTree (tree, false);
    EXPECT_EQ (processor.getPresetFolder(), home.defaultPresetFolder());
    processor.applyStateTree (tree, true);
    EXPECT_EQ (processor.getPresetFolder(), folder);

    folder.deleteRecursively();
    EXPECT_FALSE (processor.createStateTree().getChildWithName ("Config").hasProperty ("presetFolder"));
}

// JUCE 7 gives a parameter that a replaced state lacks a node without a value, so that the next
// save would lose it and the next load would put the parameter back to its default.
TEST (StateTree, AParameterMissingFromATreeKeepsAValueThatIsSavedAgain)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    set (processor, "VOL_2", 0.3f);
    processor.apvts.copyState();

    auto tree = processor.createStateTree();
    auto parameters = tree.getChildWithName ("Parameters");
    // Walks backwards so that removing child i does not shift the children not yet visited. Only
    // VOL_1's node is left.
    for (auto i = parameters.getNumChildren(); --i >= 0;)
        if (parameters.getChild (i)["id"].toString() != "VOL_1")
            parameters.removeChild (i, nullptr);

    processor.applyStateTree (tree, false);
    // VOL_2 is absent from the tree and keeps 0.3.
    EXPECT_NEAR (valueOf (processor, "VOL_2"), 0.3f, 1.0e-6f);

    // Every parameter node must still carry a value after the replace; otherwise the next save
    // below would drop VOL_2.
    for (const auto& node : processor.apvts.copyState())
        EXPECT_TRUE (node.hasProperty ("value")) << node["id"].toString();

    TovalinderAudioProcessor reloaded;
    reloaded.applyStateTree (throughStream (processor.createStateTree()), false);
    EXPECT_NEAR (valueOf (reloaded, "VOL_2"), 0.3f, 1.0e-6f);
}

// Nothing in a tree is trusted: each damaged value is skipped, clamped or made neutral, and no
// number is converted in a way whose result is undefined.
TEST (StateTree, DamagedValuesAreSkippedOrBroughtIntoRange)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    TemporaryHome home;
    TovalinderAudioProcessor source;
    set (source, "VOL_1", 0.4f);
    auto tree = source.createStateTree();

    auto parameters = tree.getChildWithName ("Parameters");
    for (auto node : parameters)
    {
        if (node["id"].toString() == "VOL_1")
            node.setProperty ("value", nan, nullptr);
        if (node["id"].toString() == "VOL_2")
            node.setProperty ("value", "inf", nullptr);
    }

    auto modulation = tree.getChildWithName ("Modulation");
    const auto link = [&modulation] (const juce::var& param, const juce::var& lfo, const juce::var& depth)
    {
        modulation.appendChild (juce::ValueTree ("Link", { { "param", param }, { "lfo", lfo }, { "depth", depth } }), nullptr);
    };
    // On PAN_1, a NaN depth and an infinite depth come back as 0, and 5.0 is clamped to 1.0.
    link ("PAN_1", 1, nan);
    link ("PAN_1", 2, infinity);
    link ("PAN_1", 3, 5.0);
    // Each PAN_2 link has a column the test expects to be rejected (8, 1e300 and a number too
    // large for an integer), so every column of PAN_2 stays 0.
    link ("PAN_2", 8, 0.5);
    link ("PAN_2", 1.0e300, 0.5);
    link ("PAN_2", "99999999999999999999", 0.5);
    link ("NOT_A_PARAMETER", 1, 0.5);

    // An index of 1e300 must be skipped, so slot 3 is the only used slot afterwards.
    juce::ValueTree snap ("Snap", { { "index", 1.0e300 } });
    tree.getChildWithName ("Snapshots").appendChild (snap, nullptr);
    juce::ValueTree goodSnap ("Snap", { { "index", 3 } });
    juce::ValueTree snapParameters ("Parameters");
    // In slot 3, VOL_5's NaN is left out when the snapshot is recalled, while VOL_6 gets its raw
    // value of 0.5.
    snapParameters.appendChild (juce::ValueTree ("PARAM", { { "id", "VOL_5" }, { "value", nan } }), nullptr);
    snapParameters.appendChild (juce::ValueTree ("PARAM", { { "id", "VOL_6" }, { "value", 0.5 } }), nullptr);
    goodSnap.appendChild (snapParameters, nullptr);
    juce::ValueTree tracks ("Tracks");
    // The expected results are 500 clamped to 63, -9 to -1, 1e300 to 63, and the string "7" read
    // as 7. A sliceDiv of 99 is expected back as 7.
    juce::Array<juce::var> pattern { 500, -9, 1.0e300, "7" };
    juce::Array<juce::var> decay { nan, 0.5 };
    juce::Array<juce::var> tooLong;
    for (int i = 0; i < 65; ++i)
        tooLong.add (0.5);
    // The expected results are a NaN decay becoming 1.0, transients 3.0 and -1.0 clamped to 1.0
    // and 0.0, and the 65-point pan list dropped entirely.
    tracks.appendChild (juce::ValueTree ("Track", { { "index", 2 }, { "sliceDiv", 99 }, { "slicePattern", pattern },
                                                    { "decay", decay }, { "pan", tooLong }, { "transients", juce::Array<juce::var> { 3.0, -1.0 } } }),
                        nullptr);
    goodSnap.appendChild (tracks, nullptr);
    tree.getChildWithName ("Snapshots").appendChild (goodSnap, nullptr);

    auto table = tree.getChildWithName ("LFOTables").getChild (0);
    // Point 0 (NaN) keeps the target's earlier value, point 1 (7.0) is clamped to 1.0, and point 2
    // stays -0.5.
    juce::Array<juce::var> points { nan, 7.0, -0.5 };
    table.setProperty ("table", points, nullptr);
    // A numeric string too large for an integer must still read as a switch, and is expected to
    // turn rndPan on.
    tree.getChildWithName ("Config").setProperty ("rndPan", "99999999999999999999", nullptr);

    TovalinderAudioProcessor restored;
    set (restored, "VOL_1", 0.7f);
    set (restored, "VOL_2", 0.6f);
    const auto tableBefore = restored.lfoBank[0].getTable();
    // The damaged tree also passes through the stream form, so these values reach applyStateTree
    // as a host chunk would carry them.
    restored.applyStateTree (throughStream (tree), false);

    EXPECT_NEAR (valueOf (restored, "VOL_1"), 0.7f, 1.0e-6f) << "a value that is no number keeps the current one";
    EXPECT_NEAR (valueOf (restored, "VOL_2"), 0.6f, 1.0e-6f);
    EXPECT_EQ (depthOf (restored, "PAN_1", 1), 0.0f);
    EXPECT_EQ (depthOf (restored, "PAN_1", 2), 0.0f);
    EXPECT_EQ (depthOf (restored, "PAN_1", 3), 1.0f);
    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        EXPECT_EQ (depthOf (restored, "PAN_2", lfo), 0.0f) << lfo;

    int usedSlots = 0;
    for (const auto& slot : restored.snapshots)
        usedSlots += slot.used ? 1 : 0;
    EXPECT_EQ (usedSlots, 1);

    const auto& slot = restored.snapshots[3];
    // VOL_5 is moved to 0.2 first, so the check shows that the recall did not touch it.
    set (restored, "VOL_5", 0.2f);
    restored.recallSnapshot (3);
    EXPECT_NEAR (valueOf (restored, "VOL_5"), 0.2f, 1.0e-6f) << "a recall leaves a parameter without a number alone";
    EXPECT_EQ (restored.apvts.getRawParameterValue ("VOL_6")->load(), 0.5f);
    const auto& slices = slot.sliceData[2];
    EXPECT_EQ (slices.sliceDiv, 7);
    EXPECT_EQ (slices.slicePattern, (std::vector<std::int32_t> { 63, -1, 63, 7 }));
    EXPECT_EQ (slices.decay, (std::vector<float> { 1.0f, 0.5f }));
    EXPECT_TRUE (slices.pan.empty()) << "a list longer than a pattern is skipped";
    EXPECT_EQ (slices.transients, (std::vector<float> { 1.0f, 0.0f }));

    const auto tableAfter = restored.lfoBank[0].getTable();
    EXPECT_EQ (tableAfter[0], tableBefore[0]);
    EXPECT_EQ (tableAfter[1], 1.0f);
    EXPECT_EQ (tableAfter[2], -0.5f);
    EXPECT_TRUE (restored.randomizeConfig.rndPan);
}
