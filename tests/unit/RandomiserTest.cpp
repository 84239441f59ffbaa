/*
 * Tests the processor's randomiser: single tracks, every track at once, the LFOs and the trigger
 * parameters that start these actions. Most expected values come from a second juce::Random with
 * the same seed, replayed through a mirror of the draw order (trackSteps, expectedTable and the
 * LFO loop). The mirror must take draws in exactly the processor's order, or every later value
 * shifts. Each drawn value is compared through stored(), which snaps it to the parameter's steps.
 * Every test builds its own RandomiserFixture, so locks, switches and links never carry from one
 * test to the next.
 */
#include "tests/unit/RandomiserFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/MessagePump.h"

#include <functional>
#include <map>
#include <set>
#include <thread>
#include <vector>

namespace
{
using Switch = bool RandomizeConfig::*;

// One row of the track randomiser: the switch that allows it and the normalised value it writes,
// drawn from the generator in the row's order. `type` carries the distortion type from its row to
// the amount's.
struct TrackStep
{
    // A pointer to a member of RandomizeConfig, read through `.*`. While the switch is false,
    // expectedTrackWrites skips the row and takes no draw, so every later row gets the draw this
    // one would have used.
    Switch allowedBy;
    // Joined with the 1-based track number by trackParameterId, e.g. "PITCH_" and track index 2
    // give "PITCH_3".
    const char* prefix;
    // The parameter is passed so a row with a real range can map its value with convertTo0to1.
    // `type` is shared by all rows of one track pass.
    std::function<float (juce::Random&, const juce::RangedAudioParameter&, int& type)> draw;
};

// Built once and kept in a function-local static. The row order is the draw order, so reordering
// rows changes which draw each parameter gets. Example: STRETCH_ with r = 0.5 gives a real 0.25 +
// 1.75 * 0.5 = 1.125, stored as its normalised value.
const std::vector<TrackStep>& trackSteps()
{
    // DIST_TYPE_ draws nextInt(4), giving 0..3, and stores type / 3: 0, 1/3, 2/3 or 1.
    // DIST_AMOUNT_ halves its draw when type is 3, so a = 0.8 gives 0.4. PLAY_MODE_ writes 1.0
    // above 0.9, 0.5 above 0.8 and 0.0 otherwise.
    static const std::vector<TrackStep> steps {
        { &RandomizeConfig::rndPitch, "PITCH_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndPitch, "STRETCH_", [] (auto& r, auto& p, int&) { return p.convertTo0to1 (0.25f + 1.75f * r.nextFloat()); } },
        { &RandomizeConfig::rndFilter, "FILT_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndFilter, "RES_", [] (auto& r, auto&, int&) { return 0.7f * r.nextFloat(); } },
        { &RandomizeConfig::rndPan, "PAN_", [] (auto& r, auto& p, int&) { return p.convertTo0to1 (2.0f * r.nextFloat() - 1.0f); } },
        { &RandomizeConfig::rndPan, "WIDTH_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndReverse, "REV_", [] (auto& r, auto&, int&) { return r.nextFloat() > 0.8f ? 1.0f : 0.0f; } },
        { &RandomizeConfig::rndStutter, "STUTTER_", [] (auto& r, auto&, int&) { return r.nextFloat() > 0.8f ? 1.0f : 0.0f; } },
        { &RandomizeConfig::rndStutter, "STUTTER_RATE_", [] (auto& r, auto&, int&) { return 0.4f * r.nextFloat(); } },
        { &RandomizeConfig::rndStutter, "STUTTER_POS_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndStutter, "STUTTER_SIZE_", [] (auto& r, auto&, int&) { return 0.01f + 0.49f * r.nextFloat(); } },
        { &RandomizeConfig::rndStutter, "STUTTER_SPREAD_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndDistortion, "DIST_TYPE_", [] (auto& r, auto&, int& type) { type = r.nextInt (4); return (float) type / 3.0f; } },
        { &RandomizeConfig::rndDistortion, "DIST_AMOUNT_", [] (auto& r, auto&, int& type) { const auto a = r.nextFloat(); return type == 3 ? 0.5f * a : a; } },
        { &RandomizeConfig::rndAmbient, "FLUX_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndAmbient, "AURA_", [] (auto& r, auto&, int&) { return 0.8f * r.nextFloat(); } },
        { &RandomizeConfig::rndLoopWindow, "LOOP_START_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndLoopWindow, "LOOP_LENGTH_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndLoopWindow, "PLAY_OFFSET_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndLoopWindow, "LOOP_GRID_", [] (auto& r, auto&, int&) { return r.nextFloat(); } },
        { &RandomizeConfig::rndLoopWindow, "PLAY_MODE_", [] (auto& r, auto&, int&)
          { const auto m = r.nextFloat(); return m > 0.9f ? 1.0f : (m > 0.8f ? 0.5f : 0.0f); } },
    };
    return steps;
}

// The eight category switches, each with a name for failure messages. rndSlice is not listed
// because it governs only the slice shuffle in randomizeAll, and the tests switch it separately.
const std::vector<std::pair<Switch, const char*>> kSwitches {
    { &RandomizeConfig::rndLoopWindow, "rndLoopWindow" }, { &RandomizeConfig::rndPitch, "rndPitch" },
    { &RandomizeConfig::rndFilter, "rndFilter" }, { &RandomizeConfig::rndPan, "rndPan" },
    { &RandomizeConfig::rndReverse, "rndReverse" }, { &RandomizeConfig::rndStutter, "rndStutter" },
    { &RandomizeConfig::rndAmbient, "rndAmbient" }, { &RandomizeConfig::rndDistortion, "rndDistortion" },
};

// The normalised value each allowed row of a track gives with `seed`, by ID.
std::map<juce::String, float> expectedTrackWrites (const RandomiserFixture& f, int track, juce::int64 seed)
{
    // Same seed as the processor's call, so this generator gives the same sequence of draws.
    juce::Random random (seed);
    // The divider is always expected at 0, whatever the switches. It is keyed by ID like the rest,
    // so its place in the map has no bearing on the draws.
    std::map<juce::String, float> writes { { trackParameterId ("DIVIDER_", track + 1), 0.0f } };
    // -1 matches no distortion type. Both distortion rows share rndDistortion, so the amount row
    // always follows a type draw in the same pass.
    auto type = -1;

    for (const auto& step : trackSteps())
    {
        // A switched-off row is left out of the map, so the comparison then expects its parameter
        // unchanged.
        if (! (f.processor.randomizeConfig.*(step.allowedBy)))
            continue;

        const auto id = trackParameterId (step.prefix, track + 1);
        // f.parameter records a test failure when the ID is not in the tree.
        writes[id] = step.draw (random, f.parameter (id), type);
    }

    return writes;
}

// Marks every parameter of a track with a value the randomiser is unlikely to give.
void markTrack (RandomiserFixture& f, int track)
{
    // Every other track parameter gets 0.37, so a value the randomiser left alone still reads as
    // 0.37 snapped to the parameter's steps. TRIG_, CLEAR_ and RND_TRK_ are left out.
    for (const auto* prefix : kTrackParameterPrefixes)
        if (juce::String (prefix) != "TRIG_" && juce::String (prefix) != "CLEAR_" && juce::String (prefix) != "RND_TRK_")
            f.set (trackParameterId (prefix, track + 1), 0.37f);
}

// The LFO table as drawn from the generator: m = 4..15 points in -1..1, joined by lines and
// wrapping back to the first.
Lfo::Table expectedTable (juce::Random& random)
{
    // nextInt(12) gives 0..11, so m is 4..15. The count is drawn before any point, and the points
    // follow in order.
    const auto m = 4 + random.nextInt (12);
    std::vector<float> points;

    for (int i = 0; i < m; ++i)
        points.push_back (2.0f * random.nextFloat() - 1.0f);

    // Repeating the first point closes the loop and gives the last segment an end point at index
    // m.
    points.push_back (points.front());
    Lfo::Table table {};

    for (int i = 0; i < 64; ++i)
    {
        // pos stays below m because i is at most 63, so j + 1 never passes the repeated point.
        // Example with m = 5 and i = 63: pos = 4.921875, j = 4 and f = 0.921875, which mostly
        // weighs the wrap point.
        const auto pos = (float) i / 64.0f * (float) m;
        const auto j = (int) pos;
        const auto f = pos - (float) j;
        table[(size_t) i] = (1.0f - f) * points[(size_t) j] + f * points[(size_t) j + 1];
    }

    return table;
}

// substring(8) is the text after "DIVIDER_". The digit check keeps IDs such as DIVIDER_SMOOTH_4
// out.
bool isDivider (const juce::String& id)
{
    return id.startsWith ("DIVIDER_") && id.substring (8).containsOnly ("0123456789");
}

// Seeds far apart: juce::Random's first draws from neighbouring seeds are nearly the same.
std::vector<juce::int64> spreadSeeds (int count)
{
    // A fixed seed, so the list of seeds is the same on every run.
    juce::Random seeds (2718);
    std::vector<juce::int64> result;

    for (int i = 0; i < count; ++i)
        result.push_back (seeds.nextInt64());

    return result;
}

// Counts tracks 1..8 whose parameter is above normalised 0.5, that is, switched on.
int pressedCount (const RandomiserFixture& f, const char* prefix)
{
    auto count = 0;

    for (int track = 1; track <= 8; ++track)
        count += f.normalised (trackParameterId (prefix, track)) > 0.5f ? 1 : 0;

    return count;
}
} // namespace

//==============================================================================
// Ranges of the real values over many draws: inside the range, and reaching both of its ends.
TEST (RandomiseTrack, EachParameterStaysInItsRangeAndCoversIt)
{
    // One fixture and one generator serve all 1000 runs of track 1. Each run's writes replace the
    // last, and the generator keeps advancing.
    RandomiserFixture f;

    // The real values a row may give, lowest to highest, in the parameter's own units.
    struct Range
    {
        const char* prefix;
        float lowest, highest;
    };

    // STUTTER_SIZE_ is given 0.01 + 0.49 r as a normalised value of its 0.01..0.5 range.
    const Range ranges[] = {
        { "PITCH_", 0.25f, 4.0f }, { "STRETCH_", 0.25f, 2.0f }, { "FILT_", 0.0f, 1.0f }, { "RES_", 0.0f, 0.7f },
        { "PAN_", -1.0f, 1.0f }, { "WIDTH_", 0.0f, 1.0f }, { "REV_", 0.0f, 1.0f }, { "STUTTER_", 0.0f, 1.0f },
        { "STUTTER_RATE_", 0.0f, 0.4f }, { "STUTTER_POS_", 0.0f, 1.0f }, { "STUTTER_SIZE_", 0.0149f, 0.2551f },
        { "STUTTER_SPREAD_", 0.0f, 1.0f }, { "DIST_TYPE_", 0.0f, 3.0f }, { "DIST_AMOUNT_", 0.0f, 1.0f },
        { "FLUX_", 0.0f, 1.0f }, { "AURA_", 0.0f, 0.8f }, { "LOOP_START_", 0.0f, 1.0f }, { "LOOP_LENGTH_", 0.01f, 1.0f },
        { "PLAY_OFFSET_", 0.0f, 1.0f }, { "LOOP_GRID_", 0.0f, 5.0f }, { "PLAY_MODE_", 0.0f, 3.0f },
    };

    // Lowest and highest real value seen per prefix. try_emplace seeds both with the first value.
    std::map<juce::String, std::pair<float, float>> seen;
    std::map<float, int> playModes, distortionTypes;
    auto reversed = 0, stuttering = 0;
    auto largestBitcrushAmount = 0.0f, largestOtherAmount = 0.0f;
    // With 1000 runs, the 0.04 tolerance on the shares below is wide enough for random spread.
    constexpr int runs = 1000;
    juce::Random random (7);

    for (int run = 0; run < runs; ++run)
    {
        // Turned on before every run, so the assertion shows the randomiser switches it off each
        // time rather than once.
        f.set ("DIVIDER_1", 1.0f);
        f.processor.randomizeTrack (0, random);
        ASSERT_EQ (f.real ("DIVIDER_1"), 0.0f) << "the divider is always turned off";

        for (const auto& range : ranges)
        {
            const auto value = f.real (trackParameterId (range.prefix, 1));
            auto& [low, high] = seen.try_emplace (range.prefix, value, value).first->second;
            low = std::min (low, value);
            high = std::max (high, value);
        }

        ++playModes[f.real ("PLAY_MODE_1")];
        ++distortionTypes[f.real ("DIST_TYPE_1")];
        reversed += f.real ("REV_1") > 0.5f ? 1 : 0;
        stuttering += f.real ("STUTTER_1") > 0.5f ? 1 : 0;
        // Real type 3 is the one whose amount is halved, so its largest amount is tracked apart
        // from the other types'.
        auto& largest = f.real ("DIST_TYPE_1") == 3.0f ? largestBitcrushAmount : largestOtherAmount;
        largest = std::max (largest, f.real ("DIST_AMOUNT_1"));
    }

    for (const auto& range : ranges)
    {
        const auto [low, high] = seen[range.prefix];
        // Slack for snapping: a value near an end may round just past it.
        const auto step = 0.006f; // the parameters snap to steps of 0.01
        // Five percent of the span. For PITCH_ (0.25..4) that is 0.1875, so some run must go below
        // 0.4375 and some above 3.8125.
        const auto reach = 0.05f * (range.highest - range.lowest);
        EXPECT_GE (low, range.lowest - step) << range.prefix;
        EXPECT_LE (high, range.highest + step) << range.prefix;
        EXPECT_LE (low, range.lowest + reach) << range.prefix << " reaches its lowest value";
        EXPECT_GE (high, range.highest - reach) << range.prefix << " reaches its highest value";
    }

    // The halved draw tops out at 0.5, plus the snapping slack.
    EXPECT_LT (largestBitcrushAmount, 0.5f + 0.006f) << "Bitcrush is never given more than half";
    // Shows the halved ceiling is actually reached, while the other types come close to a full
    // 1.0.
    EXPECT_GT (largestBitcrushAmount, 0.45f);
    EXPECT_GT (largestOtherAmount, 0.95f);

    // Shares: reverse and stutter on above 0.8, Alt Full above 0.9, Alt Drop above 0.8, never
    // PingPong; four distortion types alike.
    struct Share
    {
        const char* what;
        int count;
        double share;
    };

    // The expected shares follow from the draws. Reverse and stutter need r > 0.8, a share of 0.2.
    // nextInt(4) gives each distortion type 0.25. Play mode writes only normalised 0, 0.5 and 1,
    // which read as modes 0, 2 and 3, so mode 1 never appears.
    for (const auto& share : { Share { "REV_ on", reversed, 0.2 }, Share { "STUTTER_ on", stuttering, 0.2 },
                               Share { "Normal", playModes[0.0f], 0.8 }, Share { "PingPong", playModes[1.0f], 0.0 },
                               Share { "Alt Drop", playModes[2.0f], 0.1 }, Share { "Alt Full", playModes[3.0f], 0.1 },
                               Share { "Off", distortionTypes[0.0f], 0.25 }, Share { "Crunch", distortionTypes[1.0f], 0.25 },
                               Share { "Fold", distortionTypes[2.0f], 0.25 }, Share { "Bitcrush", distortionTypes[3.0f], 0.25 } })
        EXPECT_NEAR ((double) share.count / runs, share.share, 0.04) << share.what;
}

// With a switch off, its parameters keep their values and draw nothing; everything outside the
// nine categories (volume, sends, mute, solo, slices, stop, harmonise, record) is never touched.
TEST (RandomiseTrack, WritesOnlyTheAllowedCategoriesInTheirDrawOrder)
{
    struct Case
    {
        const char* name;
        std::function<void (RandomiserFixture&)> setUp;
    };

    // One case with every switch on, one with all off, then one for each single switch turned off.
    std::vector<Case> cases { { "every switch on", [] (RandomiserFixture&) {} },
                              { "every switch off", [] (RandomiserFixture& f)
                                { for (const auto& sw : kSwitches) f.processor.randomizeConfig.*(sw.first) = false; } } };

    for (const auto& sw : kSwitches)
        cases.push_back ({ sw.second, [member = sw.first] (RandomiserFixture& f) { f.processor.randomizeConfig.*member = false; } });

    for (const auto& c : cases)
    {
        // A fresh fixture per case keeps switches from one case out of the next.
        RandomiserFixture f;
        c.setUp (f);
        // Track index 2 is the one whose IDs end in 3.
        markTrack (f, 2);
        const auto before = f.allValues();
        // Built with its own generator before the call. It depends only on the switches, not on
        // the marked values.
        const auto expected = expectedTrackWrites (f, 2, 4242);

        juce::Random random (4242);
        f.processor.randomizeTrack (2, random);
        const auto after = f.allValues();

        // Walks every parameter of the processor, so untouched IDs on other tracks and global IDs
        // are checked too.
        for (size_t i = 0; i < after.size(); ++i)
        {
            const auto id = f.idAt (i);
            const auto write = expected.find (id);

            if (write == expected.end())
                EXPECT_EQ (after[i], before[i]) << c.name << ": " << id << " is not the randomiser's";
            else
                EXPECT_EQ (after[i], f.stored (id, write->second)) << c.name << ": " << id;
        }
    }
}

// A draw happens whether or not its parameter is locked: locking one leaves every other value
// that a seed gives as it was.
TEST (RandomiseTrack, ALockedParameterKeepsItsValueAndTheOthersTheirDraws)
{
    RandomiserFixture f;
    // Computed before the locks, because the draw order does not depend on which IDs are locked.
    const auto expected = expectedTrackWrites (f, 2, 99);
    markTrack (f, 2);
    const auto pitch = f.normalised ("PITCH_3");
    const auto mode = f.normalised ("PLAY_MODE_3");

    f.processor.lockedParams["PITCH_3"] = true;
    f.processor.lockedParams["PLAY_MODE_3"] = true;
    // Locking and then unlocking FILT_ on all tracks leaves FILT_3 to behave as unlocked.
    f.processor.setLockForAllTracks ("FILT_", true);
    f.processor.setLockForAllTracks ("FILT_", false);
    juce::Random random (99);
    f.processor.randomizeTrack (2, random);

    // The locked IDs keep their marked values.
    EXPECT_EQ (f.normalised ("PITCH_3"), pitch);
    EXPECT_EQ (f.normalised ("PLAY_MODE_3"), mode);

    // Every other write still equals its seeded draw, which shows the locked rows consumed their
    // draws without storing them.
    for (const auto& [id, value] : expected)
    {
        if (id != "PITCH_3" && id != "PLAY_MODE_3")
        {
            EXPECT_EQ (f.normalised (id), f.stored (id, value)) << id << " (an unlocked FILT_ entry counts as unlocked)";
        }
    }
}

// Indices -1, 8 and 100 fall outside tracks 0..7, and the call uses no generator of the test's.
TEST (RandomiseTrack, AnIndexOutsideTheTracksDoesNothing)
{
    RandomiserFixture f;
    markTrack (f, 7);
    const auto before = f.allValues();

    // Calls without a generator argument; the comparison needs no seed because nothing may change.
    for (const auto track : { -1, 8, 100 })
        f.processor.randomizeTrack (track);

    EXPECT_EQ (f.allValues(), before);
}

//==============================================================================
TEST (RandomiseAll, LockedParametersKeepTheirValuesOnEveryTrack)
{
    RandomiserFixture f;

    for (int track = 0; track < 8; ++track)
        markTrack (f, track);

    // FILT_ on eight tracks plus the seven IDs below come to 15 locked parameters, the count
    // checked after the call.
    f.processor.setLockForAllTracks ("FILT_", true);
    const char* lockedIds[] = { "PLAY_MODE_3", "DIVIDER_5", "STRETCH_2", "DIST_TYPE_8", "LOOP_GRID_1", "STUTTER_SIZE_6", "AURA_4" };

    for (const auto* id : lockedIds)
        f.processor.lockedParams[id] = true;

    const auto before = f.allValues();
    f.processor.randomizeAll();
    const auto after = f.allValues();
    auto lockedCount = 0;

    for (size_t i = 0; i < before.size(); ++i)
    {
        // Counts by isParameterLocked rather than by the list, so the FILT_ locks set per track
        // are included.
        if (f.processor.isParameterLocked (f.idAt (i)))
        {
            ++lockedCount;
            EXPECT_EQ (after[i], before[i]) << f.idAt (i) << " is locked";
        }
    }

    EXPECT_EQ (lockedCount, 15);

    // A new value lands on the marker's step of 0.01 now and then, so a few may look unchanged.
    auto unlockedChanged = 0;

    // Five prefixes on eight tracks make 40 unlocked settings; up to four may snap back onto the
    // marker's step by chance.
    for (int track = 1; track <= 8; ++track)
    {
        for (const auto* prefix : { "RES_", "PITCH_", "LOOP_START_", "FLUX_", "WIDTH_" })
        {
            const auto id = trackParameterId (prefix, track);
            unlockedChanged += f.normalised (id) != f.stored (id, 0.37f) ? 1 : 0;
        }

        // DIVIDER_5 is locked, so it keeps its marker and is checked apart from the rest.
        if (track != 5)
        {
            EXPECT_EQ (f.normalised (trackParameterId ("DIVIDER_", track)), 0.0f) << track;
        }
    }

    EXPECT_GE (unlockedChanged, 36) << "of the 40 unlocked settings looked at";
    EXPECT_EQ (f.normalised ("DIVIDER_5"), f.stored ("DIVIDER_5", 0.37f));
}

TEST (RandomiseAll, ShufflesEachTracksSlicesOnlyWhenAllowed)
{
    RandomiserFixture f;

    // Real value 3 of SLICE_DIV_ gives eight slices, so the first eight pattern entries are
    // compared.
    for (int track = 1; track <= 8; ++track)
        f.setReal (trackParameterId ("SLICE_DIV_", track), 3.0f); // eight slices

    f.processor.randomizeConfig.rndSlice = false;
    f.processor.randomizeAll();
    // The flag is raised even with the slice shuffle off. exchange clears it, so the later check
    // shows the second call raised it again.
    EXPECT_TRUE (f.processor.snapSmoothersPending.exchange (false));

    // With the shuffle off, each pattern stays the identity 0..7.
    for (int track = 0; track < 8; ++track)
        for (int step = 0; step < 8; ++step)
            EXPECT_EQ (f.processor.tracks[(size_t) track].slicePattern[(size_t) step], step) << "switched off, track " << track;

    f.processor.randomizeConfig.rndSlice = true;
    f.processor.randomizeAll();
    EXPECT_TRUE (f.processor.snapSmoothersPending.load());
    auto shuffledTracks = 0;

    for (int track = 0; track < 8; ++track)
    {
        const auto& pattern = f.processor.tracks[(size_t) track].slicePattern;
        // The first eight entries must form a permutation of 0..7: nothing repeated, nothing lost.
        std::set<int> slices (pattern.begin(), pattern.begin() + 8);
        EXPECT_EQ (slices, (std::set<int> { 0, 1, 2, 3, 4, 5, 6, 7 })) << "a permutation of the eight slices, track " << track;
        shuffledTracks += std::is_sorted (pattern.begin(), pattern.begin() + 8) ? 0 : 1;
    }

    // Allows one track whose shuffle happens to come out in order.
    EXPECT_GE (shuffledTracks, 7);
}

TEST (RandomiseAll, WithEverySwitchOffOnlyTheDividersChange)
{
    RandomiserFixture f;

    for (int track = 0; track < 8; ++track)
        markTrack (f, track);

    for (const auto& sw : kSwitches)
        f.processor.randomizeConfig.*(sw.first) = false;
    // rndSlice is not among kSwitches and is turned off on its own.
    f.processor.randomizeConfig.rndSlice = false;

    const auto before = f.allValues();
    f.processor.randomizeAll();
    const auto after = f.allValues();

    for (size_t i = 0; i < after.size(); ++i)
        EXPECT_EQ (after[i], isDivider (f.idAt (i)) ? 0.0f : before[i]) << f.idAt (i);

    EXPECT_TRUE (f.processor.snapSmoothersPending.load());
}

//==============================================================================
// The rate, sync, division and table of each LFO in turn, then one pass over the parameter rows
// in the map's order; locked IDs are skipped but still draw, except a locked draw switch, whose
// table is not drawn at all.
TEST (RandomiseLfos, DrawsFollowTheOrderFromOneSeed)
{
    struct Case
    {
        const char* name;
        std::vector<const char*> locked;
    };

    for (const auto& c : { Case { "nothing locked", {} },
                           Case { "locks", { "LFO3_DRAW", "LFO5_RATE", "LFO2_DIV", "FILT_1", "MASTER_PITCH" } } })
    {
        RandomiserFixture f;
        // A constant table that no draw gives, so a table left in place by a locked draw switch
        // can be told apart.
        const Lfo::Table quarter = [] { Lfo::Table t {}; t.fill (0.25f); return t; }();

        for (int lfo = 0; lfo < 8; ++lfo)
            f.processor.lfoBank[lfo].setTable (quarter);

        // Links that exist before the call. The row check below expects them gone, replaced by
        // what this call drew.
        f.processor.setModulationLink ("FILT_1", 2, 0.6f);
        f.processor.setModulationLink ("PLAY_MODE_4", 1, 0.5f);

        for (const auto* id : c.locked)
            f.processor.lockedParams[id] = true;

        const auto before = f.allValues();
        const auto isLocked = [&f] (const juce::String& id) { return f.processor.isParameterLocked (id); };

        juce::Random random (31337);
        f.processor.randomizeLfos (random);
        // Replays the processor's draws from the same seed.
        juce::Random expected (31337);

        for (int lfo = 0; lfo < 8; ++lfo)
        {
            const auto id = [lfo] (const char* suffix) { return lfoParameterId (lfo + 1, suffix); };
            // Each LFO draws a rate, then sync, then a division from nextInt(9) scaled by 0.125.
            // For example 5 gives normalised 0.625.
            const auto rate = expected.nextFloat();
            const auto sync = expected.nextBool() ? 1.0f : 0.0f;
            const auto division = (float) expected.nextInt (9) * 0.125f;
            const auto index = [&f] (const juce::String& parameterId) { return (size_t) f.processor.getParameterIndex (parameterId); };

            // _DRAW is expected at normalised 1.0 whenever it is unlocked.
            const std::pair<juce::String, float> writes[] = { { id ("_RATE"), rate }, { id ("_SYNC"), sync },
                                                              { id ("_DIV"), division }, { id ("_DRAW"), 1.0f } };

            for (const auto& [parameterId, value] : writes)
                EXPECT_EQ (f.normalised (parameterId), isLocked (parameterId) ? before[index (parameterId)] : f.stored (parameterId, value))
                    << c.name << ": " << parameterId;

            // A locked draw switch keeps the quarter table, and expectedTable is not called, so no
            // draws are taken for it.
            const auto table = isLocked (id ("_DRAW")) ? quarter : expectedTable (expected);
            const auto actual = f.processor.lfoBank[lfo].getTable();

            for (size_t k = 0; k < table.size(); ++k)
                ASSERT_FLOAT_EQ (actual[k], table[k]) << c.name << ": LFO " << lfo + 1 << " point " << k;
        }

        // 512 rows of eight depths, all zero except what the loop below draws.
        std::vector<std::array<float, 8>> expectedRows (512);

        // Walks rows in the map's order. Because of the short-circuit, only unlocked, eligible
        // rows take the chance draw. Only a draw below 0.15 then takes an LFO index and a depth in
        // -1..1.
        for (const auto& [parameterId, row] : f.processor.modulation.paramIndexMap)
        {
            if (isLocked (parameterId) || ! Randomiser::mayGetRandomLink (parameterId) || expected.nextFloat() >= 0.15f)
                continue;

            const auto lfo = expected.nextInt (8);
            expectedRows[(size_t) row][(size_t) lfo] = 2.0f * expected.nextFloat() - 1.0f;
        }

        // Every row, the earlier links of FILT_1 (locked in the second case) and PLAY_MODE_4
        // included, holds only what this call drew.
        for (int row = 0; row < 512; ++row)
            for (int lfo = 0; lfo < 8; ++lfo)
                ASSERT_EQ (f.processor.modulation.getDepth (row, lfo), expectedRows[(size_t) row][(size_t) lfo])
                    << c.name << ": row " << row << " LFO " << lfo;
    }
}

TEST (RandomiseLfos, OnlyEligibleParametersGetLinks)
{
    struct Case
    {
        const char* id;
        bool eligible;
    };

    // IDs paired with whether the randomiser may link them to an LFO.
    const Case cases[] = {
        { "FILT_1", true }, { "PITCH_8", true }, { "MASTER_PITCH", true }, { "REVERB", true }, { "DELAY_TIME", true },
        { "TEXTURE_AMOUNT", true }, { "DELAY_SEND_3", true }, { "LOOP_START_2", true }, { "TRIG_1", true },
        { "SNAPSHOT_MORPH", false }, { "SNAP_TRIG_2", false }, { "LFO1_RATE", false }, { "VOL_2", false },
        { "MORPH_X", false }, { "MORPH_ASSIGN_1", false }, { "SC_FEED_1", false }, { "SC_DEPTH", false },
        { "DELAY_TYPE", false }, { "DIST_TYPE_4", false }, { "PLAY_MODE_1", false }, { "SYNC_MODE", false },
        { "MIDI_MODE", false }, { "SLICE_DIV_1", false }, { "DIVIDER_2", false }, { "DIVIDER_SMOOTH_4", false },
        { "LOOP_GRID_3", false }, { "DRY_VOL", false }, { "PLAY_FADE", false }, { "REC_FADE", false },
        { "REC_THRESH", false }, { "MASTER_TUBE", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Randomiser::mayGetRandomLink (c.id), c.eligible) << c.id;

    RandomiserFixture f;
    auto eligibleRows = 0, linkedRows = 0;

    // One fixture serves all 20 seeds, and each call's links replace the last call's.
    for (const auto seed : spreadSeeds (20))
    {
        juce::Random random (seed);
        f.processor.randomizeLfos (random);

        for (const auto& [id, row] : f.processor.modulation.paramIndexMap)
        {
            auto links = 0;

            for (int lfo = 0; lfo < 8; ++lfo)
            {
                const auto depth = f.processor.modulation.getDepth (row, lfo);
                links += depth != 0.0f ? 1 : 0;
                ASSERT_TRUE (depth >= -1.0f && depth <= 1.0f) << id;
            }

            // A row may be linked to one LFO at most.
            ASSERT_LE (links, 1) << id;

            if (Randomiser::mayGetRandomLink (id))
            {
                ++eligibleRows;
                linkedRows += links;
            }
            else
            {
                ASSERT_EQ (links, 0) << id;
            }
        }
    }

    // Eligible rows are linked in about 15 percent of cases, matching the 0.15 chance draw.
    EXPECT_NEAR ((double) linkedRows / eligibleRows, 0.15, 0.02);
}

TEST (RandomiseLfos, TablesHaveFourToFifteenCornersAndWrap)
{
    std::set<int> cornerCounts;

    for (const auto seed : spreadSeeds (400))
    {
        // copy replays the table's first draws: the corner count, then the first point.
        juce::Random random (seed), copy (seed);
        const auto table = Randomiser::drawLfoTable (random);
        // Over 400 seeds, all twelve counts from 4 to 15 are expected to appear.
        cornerCounts.insert (4 + copy.nextInt (12));
        const auto first = 2.0f * copy.nextFloat() - 1.0f;

        // Position 0 gives j = 0 and f = 0, so the first entry is exactly the first point.
        EXPECT_EQ (table[0], first) << seed;

        for (const auto value : table)
            ASSERT_TRUE (value >= -1.0f && value <= 1.0f) << seed;

        // Points 62 and 63 lie on the last line, which ends at the first point one step later.
        EXPECT_NEAR (table[63] + (table[63] - table[62]), first, 1.0e-5f) << seed;
    }

    EXPECT_EQ (cornerCounts, (std::set<int> { 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }));
}

//==============================================================================
// The trigger path: a press on the message thread posts the action, which runs once the message
// thread is free; a press that sync holds for the grid runs nothing here.
TEST (RandomiseTriggers, PressesRunTheirActionsOnTheMessageThread)
{
    RandomiserFixture f;

    // Dividers on and PITCH_QUANT_ off on every track, so the actions' effects can be seen.
    for (int track = 1; track <= 8; ++track)
    {
        f.set (trackParameterId ("DIVIDER_", track), 1.0f);
        f.set (trackParameterId ("PITCH_QUANT_", track), 0.0f);
    }

    const auto runMessages = [] { dispatchPendingMessages(); };

    f.set ("RND_TRK_3", 1.0f);
    // The trigger reads 0 right after the press.
    EXPECT_EQ (f.normalised ("RND_TRK_3"), 0.0f);
    EXPECT_EQ (f.normalised ("DIVIDER_3"), 1.0f) << "posted, not run inside the listener";
    runMessages();
    EXPECT_EQ (f.normalised ("DIVIDER_3"), 0.0f);
    EXPECT_EQ (f.normalised ("DIVIDER_2"), 1.0f) << "only track 3";

    f.set ("MASTER_HARM_TRIG", 1.0f);
    runMessages();
    // The harmonise trigger turns PITCH_QUANT_ on for four tracks.
    EXPECT_EQ (pressedCount (f, "PITCH_QUANT_"), 4) << "the four tracks in use";
    EXPECT_EQ (f.normalised ("MASTER_HARM_TRIG"), 0.0f);

    f.set ("RND_LFO", 1.0f);
    runMessages();
    // Clearing the flag here lets the sync-held press below show that it raised nothing.
    EXPECT_TRUE (f.processor.snapSmoothersPending.exchange (false));
    for (int lfo = 1; lfo <= 8; ++lfo)
        EXPECT_EQ (f.normalised (lfoParameterId (lfo, "_DRAW")), 1.0f) << lfo;

    // With SYNC on, RND_ALL is only held in pendingRandomizeAll; the dividers and the flag stay as
    // they were.
    f.set ("SYNC", 1.0f);
    f.set ("RND_ALL", 1.0f);
    runMessages();
    EXPECT_TRUE (f.processor.pendingRandomizeAll.load()) << "sync on: the grid step will post it";
    EXPECT_EQ (f.normalised ("DIVIDER_1"), 1.0f);
    EXPECT_FALSE (f.processor.snapSmoothersPending.load());

    // With SYNC off, the same press runs at once when messages are dispatched and switches every
    // divider off.
    f.set ("SYNC", 0.0f);
    f.set ("RND_ALL", 1.0f);
    runMessages();
    EXPECT_EQ (pressedCount (f, "DIVIDER_"), 0);
    EXPECT_TRUE (f.processor.snapSmoothersPending.load());
}

// Host automation reaches the listener on the audio thread: a press there only leaves a note for
// the message thread, and the next housekeeping tick runs the action. The framework's own
// notification of a parameter change makes a few heap calls off the message thread whatever the
// parameter; a press makes no more than that.
TEST (RandomiseTriggers, PressesOnAnotherThreadAddNoHeapCallsAndRunAtTheNextTick)
{
    RandomiserFixture f;
    f.set ("DIVIDER_2", 1.0f);
    // Both start opposite to what the actions write, so the late run can be seen.
    f.set ("LFO4_DRAW", 0.0f);
    std::size_t ordinaryChange = 0, presses = 0;

    // A separate thread stands in for the audio thread, off the message thread.
    std::thread audioThread ([&]
    {
        // Two ordinary parameter changes give the baseline count of heap calls.
        ordinaryChange = heapCallsDuring ([&] { f.set ("FILT_1", 0.2f); f.set ("FILT_1", 0.3f); });
        presses = heapCallsDuring ([&] { f.set ("RND_TRK_2", 1.0f); f.set ("RND_LFO", 1.0f); });
    });
    audioThread.join();

    // The presses add no heap calls beyond the ordinary notification's, and their actions have not
    // run yet.
    EXPECT_EQ (presses, ordinaryChange);
    EXPECT_EQ (f.normalised ("DIVIDER_2"), 1.0f);
    EXPECT_EQ (f.normalised ("LFO4_DRAW"), 0.0f);

    // The housekeeping tick on this thread runs both noted actions and resets the trigger.
    f.processor.runHousekeeping();
    EXPECT_EQ (f.normalised ("RND_TRK_2"), 0.0f);
    EXPECT_EQ (f.normalised ("DIVIDER_2"), 0.0f);
    EXPECT_EQ (f.normalised ("LFO4_DRAW"), 1.0f);
}

TEST (RandomiseTriggers, PressingRandomiseNeverPressesRecord)
{
    RandomiserFixture f;
    f.processor.prepareToPlay (44100.0, 512);
    // Enough channels for both inputs and outputs, since processBlock works in place on one
    // buffer.
    juce::AudioBuffer<float> buffer (std::max (f.processor.getTotalNumInputChannels(), f.processor.getTotalNumOutputChannels()), 512);
    juce::MidiBuffer midi;

    const auto play = [&] (int blocks)
    {
        for (int block = 0; block < blocks; ++block)
        {
            // A 0.3 sine, continuous across blocks through block * 512 + i, so there is input a
            // recording could pick up.
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (channel, i, 0.3f * std::sin (0.05f * (float) (block * 512 + i)));

            f.processor.processBlock (buffer, midi);
        }
    };

    // Four blocks of input before any press.
    play (4);

    // Each press runs its action at the housekeeping tick, and then two blocks play.
    for (const auto* trigger : { "RND_ALL", "RND_TRK_1", "RND_TRK_8", "RND_LFO", "MASTER_HARM_TRIG", "RND_ALL" })
    {
        f.set (trigger, 1.0f);
        f.processor.runHousekeeping();
        play (2);
    }

    for (int track = 0; track < 8; ++track)
    {
        // TRIG_ stays at 0 and every track is still LoopTrack::empty, so no press started a
        // recording.
        EXPECT_EQ (f.normalised (trackParameterId ("TRIG_", track + 1)), 0.0f) << track;
        EXPECT_EQ (f.processor.tracks[(size_t) track].getState(), LoopTrack::empty) << track;
    }
}
