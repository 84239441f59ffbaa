#include "processor/ParameterLayout.h"
#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PageFaultCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

// The host state as a host keeps it: the plug-in's chunk ("MARROWIND_DAW_V1", the state tree, the
// track count and one record with audio per active track), read back here by a reader of the
// format's own, independent of the plug-in's.

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 480;
constexpr double kTwoPi = 6.283185307179586;
constexpr size_t kHeaderBytes = 17;

using Input = std::function<float (juce::int64, int)>;

float silence (juce::int64, int) { return 0.0f; }

Input tones (double leftHz, double rightHz, float amplitude)
{
    return [=] (juce::int64 n, int channel)
    {
        return amplitude * (float) std::sin (kTwoPi * (channel == 0 ? leftHz : rightHz) * (double) n / kSampleRate);
    };
}

//==============================================================================
// One track record as the format lays it out.
struct Record
{
    int numSamples = 0;
    int state = 0;
    double playPosition = 0.0;
    bool hasAudio = false;
    std::array<std::vector<float>, 2> audio;
    int sliceDiv = 0;
    std::vector<int> pattern;
    std::array<std::vector<float>, 5> rows;
    float sliceDecay = 0.0f, sliceShift = 0.0f;
    std::vector<float> markers;
};

struct Chunk
{
    juce::ValueTree tree;
    int trackCount = 0;
    std::vector<Record> records;
    size_t recordsEnd = 0;
};

template <typename Value>
std::vector<Value> readValues (juce::InputStream& stream, int count)
{
    std::vector<Value> values;

    for (int i = 0; i < count; ++i)
    {
        if constexpr (std::is_same_v<Value, float>)
            values.push_back (stream.readFloat());
        else
            values.push_back (stream.readInt());
    }

    return values;
}

Chunk parse (const juce::MemoryBlock& bytes)
{
    Chunk chunk;
    juce::MemoryInputStream stream (bytes, false);
    EXPECT_EQ (stream.readString(), "MARROWIND_DAW_V1");
    chunk.tree = juce::ValueTree::readFromStream (stream);
    chunk.trackCount = stream.readInt();

    for (int track = 0; track < chunk.trackCount && ! stream.isExhausted(); ++track)
    {
        Record record;
        record.numSamples = stream.readInt();
        record.state = stream.readInt();
        record.playPosition = stream.readDouble();
        record.hasAudio = stream.readBool();

        if (record.hasAudio)
            for (auto& channel : record.audio)
                channel = readValues<float> (stream, record.numSamples);

        record.sliceDiv = stream.readInt();
        record.pattern = readValues<int> (stream, stream.readInt());
        for (auto& row : record.rows)
            row = readValues<float> (stream, stream.readInt());
        record.sliceDecay = stream.readFloat();
        record.sliceShift = stream.readFloat();
        record.markers = readValues<float> (stream, stream.readInt());
        chunk.records.push_back (std::move (record));
    }

    chunk.recordsEnd = (size_t) stream.getPosition();
    return chunk;
}

// The framework's VST 3 client appends its own data to the plug-in's chunk: eight zero bytes, a
// tree, the tree's size as an int64 and "JUCEPrivateData".
juce::MemoryBlock withoutFrameworkTrailer (const juce::MemoryBlock& component)
{
    const juce::String magic ("JUCEPrivateData");
    const auto magicSize = (size_t) magic.length();
    const auto* data = static_cast<const char*> (component.getData());
    auto size = component.getSize();

    if (size < magicSize + 16 || juce::String (juce::CharPointer_UTF8 (data + size - magicSize), magicSize) != magic)
        return component;

    juce::int64 privateSize = 0;
    std::memcpy (&privateSize, data + size - magicSize - 8, 8);
    size -= (size_t) privateSize + magicSize + 8 + 8;
    return { data, size };
}

juce::MemoryBlock componentStateOf (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());

    return component;
}

juce::MemoryBlock pluginChunkOf (const juce::MemoryBlock& hostState)
{
    return withoutFrameworkTrailer (componentStateOf (hostState));
}

void writeRecord (juce::OutputStream& stream, const Record& record)
{
    stream.writeInt (record.numSamples);
    stream.writeInt (record.state);
    stream.writeDouble (record.playPosition);
    stream.writeBool (record.hasAudio);

    if (record.hasAudio)
        for (const auto& channel : record.audio)
            for (const auto sample : channel)
                stream.writeFloat (sample);

    stream.writeInt (record.sliceDiv);
    stream.writeInt ((int) record.pattern.size());
    for (const auto step : record.pattern)
        stream.writeInt (step);

    for (const auto& row : record.rows)
    {
        stream.writeInt ((int) row.size());
        for (const auto value : row)
            stream.writeFloat (value);
    }

    stream.writeFloat (record.sliceDecay);
    stream.writeFloat (record.sliceShift);
    stream.writeInt ((int) record.markers.size());
    for (const auto marker : record.markers)
        stream.writeFloat (marker);
}

// A host state that restores these records behind the tree the instance saves now.
juce::MemoryBlock hostStateWithRecords (PluginHost& host, const std::vector<Record>& records)
{
    const auto saved = pluginChunkOf (host.saveState());
    juce::MemoryInputStream header (saved, false);
    header.readString();
    EXPECT_TRUE (juce::ValueTree::readFromStream (header).isValid());

    juce::MemoryOutputStream chunk;
    chunk.write (saved.getData(), (size_t) header.getPosition());
    chunk.writeInt ((int) records.size());

    for (const auto& record : records)
        writeRecord (chunk, record);

    return PluginHost::hostStateWith (chunk.getMemoryBlock());
}

// A playing loop of a tone, another on each track.
Record toneLoop (int numSamples, int track)
{
    Record record;
    record.numSamples = numSamples;
    record.state = 3;
    record.hasAudio = true;
    record.sliceDecay = 1.0f;

    for (size_t channel = 0; channel < 2; ++channel)
        for (int k = 0; k < numSamples; ++k)
            record.audio[channel].push_back (0.2f * (float) std::sin (kTwoPi * 110.0 * (double) (track + (int) channel + 1) * k / kSampleRate));

    return record;
}

void expectSameRecord (const Record& restored, const Record& saved, const juce::String& name)
{
    ASSERT_EQ (restored.numSamples, saved.numSamples) << name;
    EXPECT_EQ (restored.state, saved.state == 0 || saved.numSamples == 0 ? 0 : 3)
        << name << ": armed, recording and overdubbing come back playing their loop, or empty without one";
    EXPECT_EQ (restored.playPosition, saved.playPosition) << name;
    EXPECT_EQ (restored.sliceDiv, saved.sliceDiv) << name;
    EXPECT_EQ (restored.pattern, saved.pattern) << name;
    EXPECT_EQ (restored.rows, saved.rows) << name;
    EXPECT_EQ (restored.markers, saved.markers) << name;
    EXPECT_EQ (restored.sliceDecay, saved.sliceDecay) << name;
    EXPECT_EQ (restored.sliceShift, saved.sliceShift) << name;

    for (size_t channel = 0; channel < 2; ++channel)
        for (size_t k = 0; k < (size_t) saved.numSamples; ++k)
            ASSERT_EQ (restored.audio[channel][k], saved.audio[channel][k]) << name << ", channel " << channel << ", sample " << k;
}

// Every parameter value of the saved tree, in the parameter's own units, those of the tracks past
// the saved track count included.
void expectSameParameters (const Chunk& restored, const Chunk& saved, const juce::String& name)
{
    const auto savedParameters = saved.tree.getChildWithName ("Parameters");
    const auto restoredParameters = restored.tree.getChildWithName ("Parameters");
    ASSERT_EQ (restoredParameters.getNumChildren(), kNumParameters) << name;
    ASSERT_EQ (savedParameters.getNumChildren(), kNumParameters) << name;

    for (const auto& node : savedParameters)
    {
        const auto id = node["id"].toString();
        EXPECT_EQ ((double) restoredParameters.getChildWithProperty ("id", id)["value"], (double) node["value"]) << name << ": " << id;
    }
}

void expectSameLoops (const Chunk& restored, const Chunk& saved, const juce::String& name)
{
    ASSERT_EQ (restored.trackCount, saved.trackCount) << name;
    ASSERT_EQ (restored.records.size(), saved.records.size()) << name;

    for (size_t track = 0; track < saved.records.size(); ++track)
        expectSameRecord (restored.records[track], saved.records[track], name + ", track " + juce::String (track + 1));
}

// The IDs of the global settings, the LFO settings and the per-track settings of every track, but
// for the per-track prefixes left out.
juce::StringArray settingIds (const juce::StringArray& leftOutPrefixes)
{
    juce::StringArray ids;
    for (const auto* id : kGlobalSettingIds)
        ids.add (id);
    for (int lfo = 1; lfo <= kNumLfos; ++lfo)
        for (const auto* suffix : kLfoParameterSuffixes)
            ids.add (lfoParameterId (lfo, suffix));
    for (int track = 1; track <= kNumTracks; ++track)
        for (const auto* prefix : kTrackParameterPrefixes)
            if (! leftOutPrefixes.contains (prefix))
                ids.add (trackParameterId (prefix, track));
    return ids;
}

//==============================================================================
class HostState : public ::testing::Test
{
protected:
    static std::unique_ptr<PluginHost> load (bool prepared = true, double sampleRate = kSampleRate)
    {
        juce::String error;
        auto loaded = PluginHost::load (PluginHost::builtBundle(), sampleRate, kBlockSize, error);

        if (loaded == nullptr)
        {
            ADD_FAILURE() << error;
            return nullptr;
        }

        loaded->plugin().enableAllBuses();

        if (prepared)
            loaded->prepare (sampleRate, kBlockSize);

        return loaded;
    }

    static juce::AudioBuffer<float> run (PluginHost& host, juce::int64& clock, int numBlocks, const Input& input)
    {
        auto block = host.makeBuffer (kBlockSize);
        juce::AudioBuffer<float> output (block.getNumChannels(), numBlocks * kBlockSize);

        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();

            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < kBlockSize; ++i)
                    block.setSample (channel, i, input (clock + i, channel));

            host.process (block);
            clock += kBlockSize;

            for (int channel = 0; channel < block.getNumChannels(); ++channel)
                output.copyFrom (channel, b * kBlockSize, block, channel, 0, kBlockSize);
        }

        return output;
    }

    static void pressRecord (PluginHost& host, int track)
    {
        const auto id = "TRIG_" + juce::String (track);
        host.setParameter (id, host.parameter (id)->getValue() > 0.5f ? 0.0f : 1.0f);
    }

    // A state with audio and a moved setting: a loop on track 1 and VOL_1 at 0.4.
    void recordOneLoop (PluginHost& host)
    {
        pressRecord (host, 1);
        run (host, clock, 6, tones (800.0, 800.0, 0.3f));
        pressRecord (host, 1);
        run (host, clock, 1, silence);
        host.setParameter ("VOL_1", 0.4f);
        PluginHost::pumpMessages (20);
    }

    // A session: loops of different lengths on tracks 1 to 3 (track 2 reversed with a window,
    // track 3 overdubbing with its undo copy), a spread of settings, sync locked to a playing host.
    void recordSession (PluginHost& host)
    {
        const auto take = [&] (int track, int blocks, const Input& input)
        {
            pressRecord (host, track);
            run (host, clock, blocks, input);
            pressRecord (host, track);
            run (host, clock, 1, input);
        };

        take (1, 10, tones (1200.0, 700.0, 0.4f));
        take (2, 17, tones (900.0, 1500.0, 0.3f));
        take (3, 13, tones (600.0, 2000.0, 0.35f));
        pressRecord (host, 3);
        run (host, clock, 3, tones (3000.0, 300.0, 0.2f));

        const std::pair<const char*, float> settings[] = {
            { "REV_2", 1.0f }, { "LOOP_START_2", 0.2f }, { "LOOP_LENGTH_2", 0.5f }, { "VOL_1", 0.7f }, { "PAN_2", 0.3f },
            { "FILT_1", 0.45f }, { "DELAY_MIX", 0.2f }, { "MASTER_FILT", 0.55f }, { "SC_DEPTH", 0.3f }, { "LFO3_RATE", 0.4f },
            { "STRETCH_3", 0.6f }, { "SLICE_DECAY_2", 0.7f }, { "TEXTURE_TYPE", 0.5f },
        };

        for (const auto& [id, value] : settings)
            host.setParameter (id, value);

        // The window takes effect before sync makes window changes wait for the grid.
        run (host, clock, 1, silence);
        host.setParameter ("SYNC", 1.0f);
        host.setParameter ("SYNC_MODE", 1.0f / 6.0f);
        host.playHead.setPlaying (true);
        run (host, clock, 20, silence);
        PluginHost::pumpMessages (30);
    }

    juce::int64 clock = 0;
};
} // namespace

TEST_F (HostState, AProjectReopensWithItsLoopsItsSettingsAndItsPlaceInTime)
{
    auto saved = load();
    ASSERT_NE (saved, nullptr);
    recordSession (*saved);
    const auto state = saved->saveState();
    const auto savedChunk = parse (pluginChunkOf (state));
    ASSERT_EQ (savedChunk.records.size(), 4u);
    EXPECT_EQ (savedChunk.records[2].state, 4) << "track 3 was overdubbing";
    EXPECT_EQ (savedChunk.records[0].numSamples, 4800);
    EXPECT_EQ (savedChunk.records[1].numSamples, 8160);
    EXPECT_EQ (savedChunk.records[2].numSamples, 6240);

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->playHead.position = saved->playHead.position;
    reopened->restoreState (state);
    PluginHost::pumpMessages (30);

    const auto reopenedChunk = parse (pluginChunkOf (reopened->saveState()));
    expectSameParameters (reopenedChunk, savedChunk, "reopened");
    expectSameLoops (reopenedChunk, savedChunk, "reopened");
    EXPECT_EQ (reopened->parameter ("SYNC")->getValue(), 1.0f);
    EXPECT_EQ (reopened->parameter ("REV_2")->getValue(), 1.0f);

    // Both go on with the host: the loops play in phase with it, the reopened one as the saved one.
    // A loop one sample out of phase would differ almost everywhere; the reversed window may differ
    // for a few samples where its seam falls, by the rounding of two heads that took different
    // roads to the same place.
    auto reopenedClock = clock;
    const auto savedOutput = run (*saved, clock, 60, silence);
    const auto reopenedOutput = run (*reopened, reopenedClock, 60, silence);

    for (const auto track : { 1, 2 })
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto channel = saved->plugin().getChannelIndexInProcessBlockBuffer (false, track, side);
            const auto from = 10 * kBlockSize, count = 50 * kBlockSize;
            auto differing = 0;

            for (int i = from; i < from + count; ++i)
                if (std::abs (reopenedOutput.getSample (channel, i) - savedOutput.getSample (channel, i)) > 1.0e-4f)
                    ++differing;

            EXPECT_GT (savedOutput.getMagnitude (channel, from, count), 0.05f) << "track " << track << " plays";
            EXPECT_LT (differing, count / 100) << "track " << track << ", side " << side;

            if (track == 1)
            {
                EXPECT_EQ (differing, 0) << "side " << side;
            }
        }
    }
}

TEST_F (HostState, RestoresBeforePreparationTwiceInARowFromAnotherThreadAndAtAnotherRate)
{
    auto saved = load();
    ASSERT_NE (saved, nullptr);
    recordSession (*saved);
    const auto state = saved->saveState();
    const auto savedChunk = parse (pluginChunkOf (state));

    juce::MemoryBlock otherState;
    {
        auto other = load();
        ASSERT_NE (other, nullptr);
        juce::int64 otherClock = 0;
        pressRecord (*other, 2);
        run (*other, otherClock, 5, tones (400.0, 400.0, 0.5f));
        pressRecord (*other, 2);
        run (*other, otherClock, 1, silence);
        otherState = other->saveState();
    }

    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<PluginHost>()> reopen;
    };

    const Case cases[] = {
        { "before preparation", [&]
          {
              auto host = load (false);
              host->restoreState (state);
              host->prepare (kSampleRate, kBlockSize);
              return host;
          } },
        { "twice in a row", [&]
          {
              auto host = load();
              host->restoreState (otherState);
              host->restoreState (state);
              return host;
          } },
        { "at 44.1 kHz", [&]
          {
              auto host = load (true, 44100.0);
              host->restoreState (state);
              return host;
          } },
        { "from another thread while blocks run", [&]
          {
              auto host = load();
              std::atomic<bool> finished { false };
              std::thread restorer ([&] { host->restoreState (state); finished = true; });
              juce::int64 hostClock = 0;

              while (! finished)
              {
                  run (*host, hostClock, 1, tones (500.0, 500.0, 0.1f));
                  PluginHost::pumpMessages (2);
              }

              restorer.join();
              return host;
          } },
    };

    for (const auto& c : cases)
    {
        auto host = c.reopen();
        ASSERT_NE (host, nullptr) << c.name;
        PluginHost::pumpMessages (20);

        const auto reopened = parse (pluginChunkOf (host->saveState()));
        expectSameParameters (reopened, savedChunk, c.name);
        expectSameLoops (reopened, savedChunk, c.name);
        EXPECT_NEAR (host->parameter ("VOL_1")->getValue(), 0.7f, 1.0e-6f) << c.name;

        juce::int64 hostClock = 0;
        host->playHead.setPlaying (true);
        const auto played = run (*host, hostClock, 10, silence);
        const auto channel = host->plugin().getChannelIndexInProcessBlockBuffer (false, 1, 0);
        EXPECT_GT (played.getMagnitude (channel, 5 * kBlockSize, 5 * kBlockSize), 0.05f) << c.name << ": track 1 plays its loop";
    }
}

TEST_F (HostState, TheChunkBeginsWithItsHeaderAndTreeAndEndsWithItsLastRecord)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    pressRecord (*host, 1);
    run (*host, clock, 4, tones (1000.0, 1000.0, 0.3f));
    pressRecord (*host, 1);
    run (*host, clock, 1, silence);

    const auto component = componentStateOf (host->saveState());
    const auto chunk = withoutFrameworkTrailer (component);
    ASSERT_LT (chunk.getSize(), component.getSize()) << "the framework's trailer follows the chunk";

    const auto* bytes = static_cast<const char*> (chunk.getData());
    EXPECT_EQ (std::memcmp (bytes, "MARROWIND_DAW_V1\0MarrowindState\0", kHeaderBytes + 15), 0);

    const auto parsed = parse (chunk);
    EXPECT_EQ (parsed.trackCount, 4);
    EXPECT_EQ (parsed.records[0].numSamples, 4 * kBlockSize);
    EXPECT_EQ (parsed.recordsEnd, chunk.getSize()) << "nothing follows the last record inside the chunk";
}

// What a host keeps reaches the plug-in whole: links from several LFOs to one parameter, snapshots,
// LFO tables, locks, randomiser switches and each track's slice data.
TEST_F (HostState, EverySettingOfTheTreeComesBack)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    const auto base = parse (pluginChunkOf (host->saveState()));

    auto tree = base.tree.createCopy();
    auto modulation = tree.getChildWithName ("Modulation");
    for (const auto& [param, lfo, depth] : { std::tuple { "FILT_2", 1, 0.5 }, std::tuple { "FILT_2", 4, -0.25 },
                                             std::tuple { "FILT_2", 6, 0.75 }, std::tuple { "DRY_VOL", 0, 0.125 } })
        modulation.appendChild (juce::ValueTree ("Link", { { "param", param }, { "lfo", lfo }, { "depth", depth } }), nullptr);

    auto snapshots = tree.getChildWithName ("Snapshots");
    for (const auto slot : { 2, 5 })
    {
        juce::ValueTree snap ("Snap", { { "index", slot } });
        auto parameters = tree.getChildWithName ("Parameters").createCopy();
        parameters.getChildWithProperty ("id", "VOL_1").setProperty ("value", 0.1 * slot, nullptr);
        snap.appendChild (parameters, nullptr);
        juce::ValueTree links ("Modulation");
        links.appendChild (juce::ValueTree ("Link", { { "param", "PAN_1" }, { "lfo", slot }, { "depth", 0.5 } }), nullptr);
        snap.appendChild (links, nullptr);
        juce::ValueTree tracks ("Tracks");
        for (int track = 0; track < 8; ++track)
            tracks.appendChild (juce::ValueTree ("Track", { { "index", track }, { "sliceDiv", track % 7 },
                                                            { "slicePattern", juce::Array<juce::var> { 1, 0 } },
                                                            { "transients", juce::Array<juce::var> { 0.0, 0.5 } },
                                                            { "stutter", juce::Array<juce::var> { 0.25, 0.0 } },
                                                            { "decay", juce::Array<juce::var> { 1.0, 0.5 } },
                                                            { "pan", juce::Array<juce::var> { -1.0, 1.0 } },
                                                            { "width", juce::Array<juce::var> { 0.5, 0.25 } },
                                                            { "reverse", juce::Array<juce::var> { 0.0, 1.0 } } }),
                                nullptr);
        snap.appendChild (tracks, nullptr);
        snapshots.appendChild (snap, nullptr);
    }

    juce::Array<juce::var> table;
    for (int k = 0; k < 64; ++k)
        table.add ((double) (k % 17 - 8) / 8.0);
    tree.getChildWithName ("LFOTables").getChild (6).setProperty ("table", table, nullptr);
    tree.getChildWithName ("LockedParams").appendChild (juce::ValueTree ("Locked", { { "id", "PAN_3" } }), nullptr);
    tree.getChildWithName ("LockedParams").appendChild (juce::ValueTree ("Locked", { { "id", "VOL_7" } }), nullptr);
    auto config = tree.getChildWithName ("Config");
    config.setProperty ("rndPitch", false, nullptr);
    config.setProperty ("rndLoopWindow", false, nullptr);

    juce::MemoryOutputStream crafted;
    crafted.writeString ("MARROWIND_DAW_V1");
    tree.writeToStream (crafted);
    crafted.writeInt (1);
    crafted.writeInt (6); // six samples
    crafted.writeInt (3);
    crafted.writeDouble (2.0);
    crafted.writeBool (true);
    for (const auto sample : { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, -0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f })
        crafted.writeFloat (sample);
    crafted.writeInt (7); // manual slices: one step per marker
    crafted.writeInt (4);
    for (const auto step : { 3, -1, 0, 2 })
        crafted.writeInt (step);
    for (int row = 0; row < 5; ++row)
    {
        crafted.writeInt (4);
        for (int step = 0; step < 4; ++step)
            crafted.writeFloat (0.125f * (float) (row + step));
    }
    crafted.writeFloat (0.75f);
    crafted.writeFloat (-0.25f);
    crafted.writeInt (4);
    for (const auto marker : { 0.0f, 0.25f, 0.5f, 0.75f })
        crafted.writeFloat (marker);

    host->restoreState (PluginHost::hostStateWith (crafted.getMemoryBlock()));
    PluginHost::pumpMessages (20);
    const auto restored = parse (pluginChunkOf (host->saveState()));

    std::set<std::tuple<juce::String, int, double>> links, expectedLinks { { "FILT_2", 1, 0.5 }, { "FILT_2", 4, -0.25 },
                                                                           { "FILT_2", 6, 0.75 }, { "DRY_VOL", 0, 0.125 } };
    for (const auto& link : restored.tree.getChildWithName ("Modulation"))
        links.insert ({ link["param"].toString(), (int) link["lfo"], (double) link["depth"] });
    EXPECT_EQ (links, expectedLinks);

    EXPECT_TRUE (restored.tree.getChildWithName ("Snapshots").isEquivalentTo (snapshots));
    EXPECT_TRUE (restored.tree.getChildWithName ("LFOTables").isEquivalentTo (tree.getChildWithName ("LFOTables")));
    EXPECT_TRUE (restored.tree.getChildWithName ("LockedParams").isEquivalentTo (tree.getChildWithName ("LockedParams")));
    for (const auto* name : { "rndPitch", "rndFilter", "rndPan", "rndReverse", "rndStutter", "rndSlice", "rndAmbient", "rndDistortion", "rndLoopWindow" })
        EXPECT_EQ ((bool) restored.tree.getChildWithName ("Config")[name], (bool) config[name]) << name;

    ASSERT_EQ (restored.trackCount, 4);
    const auto& record = restored.records[0];
    EXPECT_EQ (record.numSamples, 6);
    EXPECT_EQ (record.playPosition, 2.0);
    EXPECT_EQ (record.audio[1], (std::vector<float> { -0.1f, -0.2f, -0.3f, -0.4f, -0.5f, -0.6f }));
    EXPECT_EQ (record.sliceDiv, 7);
    EXPECT_EQ (record.pattern, (std::vector<int> { 3, -1, 0, 2 }));
    EXPECT_EQ (record.rows[4], (std::vector<float> { 0.5f, 0.625f, 0.75f, 0.875f }));
    EXPECT_EQ (record.markers, (std::vector<float> { 0.0f, 0.25f, 0.5f, 0.75f }));
    EXPECT_EQ (record.sliceDecay, 0.75f);
    EXPECT_EQ (record.sliceShift, -0.25f);
}

// Saved in the middle of its first take, track 1 holds no loop: it reopens empty, and its next
// two presses record one second of the input.
TEST_F (HostState, ATrackSavedInItsFirstTakeReopensEmptyAndRecordsAtItsNextPress)
{
    auto saved = load();
    ASSERT_NE (saved, nullptr);
    pressRecord (*saved, 1);
    run (*saved, clock, 10, tones (1200.0, 700.0, 0.4f));
    const auto state = saved->saveState();
    const auto savedChunk = parse (pluginChunkOf (state));
    ASSERT_EQ (savedChunk.records.size(), 4u);
    ASSERT_EQ (savedChunk.records[0].state, 2) << "track 1 was recording";
    ASSERT_EQ (savedChunk.records[0].numSamples, 0);

    auto reopened = load();
    ASSERT_NE (reopened, nullptr);
    reopened->restoreState (state);
    PluginHost::pumpMessages (30);
    run (*reopened, clock, 1, silence);
    expectSameLoops (parse (pluginChunkOf (reopened->saveState())), savedChunk, "reopened");

    constexpr int kSecondBlocks = (int) kSampleRate / kBlockSize;
    constexpr float kAmplitude = 0.4f;
    pressRecord (*reopened, 1);
    run (*reopened, clock, kSecondBlocks, tones (1200.0, 700.0, kAmplitude));
    pressRecord (*reopened, 1);
    run (*reopened, clock, 4, silence);

    const auto taken = parse (pluginChunkOf (reopened->saveState())).records[0];
    EXPECT_EQ (taken.state, 3);
    ASSERT_EQ (taken.numSamples, kSecondBlocks * kBlockSize);

    // The tones as they came in, apart from the input filters' first moments.
    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto& audio = taken.audio[channel];
        auto sumOfSquares = 0.0;

        for (size_t k = 2000; k < audio.size(); ++k)
            sumOfSquares += (double) audio[k] * audio[k];

        const auto rms = std::sqrt (sumOfSquares / (double) (audio.size() - 2000));
        EXPECT_NEAR (rms, kAmplitude / std::sqrt (2.0), 0.02 * kAmplitude) << "channel " << channel;
    }
}

TEST_F (HostState, DamagedChunksFromTheHostChangeNothing)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    recordOneLoop (*host);

    const auto chunk = pluginChunkOf (host->saveState());
    const auto parsed = parse (chunk);

    juce::MemoryOutputStream treeBytes;
    parsed.tree.writeToStream (treeBytes);
    const auto firstRecord = kHeaderBytes + treeBytes.getDataSize() + 4;

    const auto cut = [&chunk] (size_t size) { return juce::MemoryBlock (chunk.getData(), size); };
    const auto patched = [&chunk] (size_t at, int value)
    {
        auto copy = chunk;
        std::memcpy (static_cast<char*> (copy.getData()) + at, &value, sizeof (value));
        return copy;
    };

    juce::MemoryOutputStream deep;
    deep.writeString ("MARROWIND_DAW_V1");
    for (int level = 0; level < 50000; ++level)
        deep.writeString ("T"), deep.writeCompressedInt (0), deep.writeCompressedInt (1);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "cut inside the tree", cut (kHeaderBytes + 1000) },
        { "cut inside the track count", cut (firstRecord - 1) },
        { "cut inside the audio", cut (firstRecord + 17 + 4000) },
        { "two billion samples", patched (firstRecord, 0x7fffffff) },
        { "a negative track count", patched (firstRecord - 4, -3) },
        { "trees nested fifty thousand deep", deep.getMemoryBlock() },
    };

    for (const auto& [name, damaged] : cases)
    {
        host->restoreState (PluginHost::hostStateWith (damaged));
        PluginHost::pumpMessages (20);
        EXPECT_EQ (pluginChunkOf (host->saveState()), chunk) << name;
    }
}

// The whole state a host hands to the component, the framework's trailer included: a trailer whose
// size does not fit inside the state marks it as damaged, and the state is refused whole. The host
// moves a setting after saving, so a state that was read instead of refused shows.
TEST_F (HostState, DamagedTrailersFromTheHostChangeNothing)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    recordOneLoop (*host);

    const auto component = componentStateOf (host->saveState());
    ASSERT_LT (withoutFrameworkTrailer (component).getSize(), component.getSize()) << "the framework's trailer follows the chunk";

    host->setParameter ("VOL_1", 0.9f);
    PluginHost::pumpMessages (20);
    const auto current = pluginChunkOf (host->saveState());

    // The trailer: eight zero bytes, the framework's tree, its size (int64) and "JUCEPrivateData".
    // The largest size that fits leaves room for the other three fields and nothing else.
    constexpr size_t kMagicBytes = 15;
    const auto sizeField = component.getSize() - kMagicBytes - 8;
    const auto largestFittingSize = (juce::int64) (component.getSize() - kMagicBytes - 16);

    const auto withSizeByte = [&] (size_t byte, char value)
    {
        auto copy = component;
        copy[sizeField + byte] = value;
        return copy;
    };

    const auto withSize = [&] (juce::int64 size)
    {
        auto copy = component;
        std::memcpy (static_cast<char*> (copy.getData()) + sizeField, &size, sizeof (size));
        return copy;
    };

    juce::MemoryOutputStream shortTrailer;
    shortTrailer.writeInt64 (0);
    shortTrailer << "JUCEPrivateData";

    const std::pair<juce::String, juce::MemoryBlock> cases[] = {
        { "size byte 3 at 0x7f", withSizeByte (3, 0x7f) },
        { "size byte 4 at 0x7f", withSizeByte (4, 0x7f) },
        { "size byte 6 at 0x7f", withSizeByte (6, 0x7f) },
        { "size byte 7 at 0x80, a negative size", withSizeByte (7, (char) 0x80) },
        { "a size one byte larger than fits", withSize (largestFittingSize + 1) },
        { "a size as large as the whole state", withSize ((juce::int64) component.getSize()) },
        { "a trailer shorter than its own fields", shortTrailer.getMemoryBlock() },
    };

    for (const auto& [name, damaged] : cases)
    {
        host->restoreState (PluginHost::hostStateWith (damaged));
        PluginHost::pumpMessages (20);
        EXPECT_EQ (pluginChunkOf (host->saveState()), current) << name;
        EXPECT_NEAR (host->parameter ("VOL_1")->getValue(), 0.9f, 1.0e-6f) << name;
    }

    host->restoreState (PluginHost::hostStateWith (component));
    PluginHost::pumpMessages (20);
    EXPECT_NEAR (host->parameter ("VOL_1")->getValue(), 0.4f, 1.0e-6f) << "the undamaged state is read";
}

// A trailer of the right size whose tree claims billions of entries it does not hold: the framework
// reads the tree as far as it goes and no further, and the plug-in's chunk is read as saved. (The
// framework once read on past the tree's end for minutes.)
TEST_F (HostState, ATrailerWhoseTreeClaimsBillionsOfEntriesIsReadAsFarAsItGoes)
{
    auto host = load();
    ASSERT_NE (host, nullptr);

    const auto chunk = pluginChunkOf (host->saveState());
    const auto savedVolume = host->parameter ("VOL_1")->getValue();

    const auto withTrailerTree = [&chunk] (std::function<void (juce::MemoryOutputStream&)> writeTree)
    {
        juce::MemoryOutputStream tree;
        writeTree (tree);

        juce::MemoryOutputStream component;
        component << chunk;
        component.writeInt64 (0);
        component << tree.getMemoryBlock();
        component.writeInt64 ((juce::int64) tree.getDataSize());
        component << "JUCEPrivateData";
        return component.getMemoryBlock();
    };

    constexpr int kTwoBillion = 0x7fffffff;
    constexpr int kArrayMarker = 7;

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "two billion properties", withTrailerTree ([] (auto& tree)
          {
              tree.writeString ("Parameters");
              tree.writeCompressedInt (kTwoBillion);
          }) },
        { "an array of two billion elements", withTrailerTree ([] (auto& tree)
          {
              tree.writeString ("Parameters");
              tree.writeCompressedInt (1);
              tree.writeString ("Bypass");
              tree.writeCompressedInt (6);
              tree.writeByte ((char) kArrayMarker);
              tree.writeCompressedInt (kTwoBillion);
          }) },
    };

    for (const auto& [name, damaged] : cases)
    {
        host->setParameter ("VOL_1", 0.9f);
        host->restoreState (PluginHost::hostStateWith (damaged));
        PluginHost::pumpMessages (20);
        EXPECT_EQ (pluginChunkOf (host->saveState()), chunk) << name;
        EXPECT_NEAR (host->parameter ("VOL_1")->getValue(), savedVolume, 1.0e-6f) << name;
    }
}

// A project saved by an older version holds the plug-in's settings as one XML document in the
// framework's XML chunk form ("VC2!", the text length, the text); it opens with the document's
// values and keeps the loops the plug-in holds.
TEST_F (HostState, AnOlderProjectInTheXmlChunkFormGivesTheDocumentsParameterValues)
{
    auto host = load();
    ASSERT_NE (host, nullptr);
    pressRecord (*host, 1);
    run (*host, clock, 6, tones (800.0, 800.0, 0.3f));
    pressRecord (*host, 1);
    run (*host, clock, 1, silence);

    struct Value
    {
        const char* id;
        float real;
        float normalised;
    };

    const Value values[] = {
        { "VOL_1", 0.25f, 0.25f }, { "PAN_3", -0.5f, 0.25f }, { "MASTER_FILT", 0.7f, 0.7f }, { "DELAY_MIX", 0.35f, 0.35f },
    };

    juce::XmlElement document ("Parameters");

    for (const auto& value : values)
    {
        auto* node = document.createNewChildElement ("PARAM");
        node->setAttribute ("id", value.id);
        node->setAttribute ("value", value.real);
    }

    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (document, chunk);
    host->restoreState (PluginHost::hostStateWith (chunk));
    PluginHost::pumpMessages (30);

    const auto saved = parse (pluginChunkOf (host->saveState()));
    const auto parameters = saved.tree.getChildWithName ("Parameters");

    for (const auto& value : values)
    {
        EXPECT_NEAR (host->parameter (value.id)->getValue(), value.normalised, 1.0e-6f) << value.id;
        EXPECT_NEAR ((float) parameters.getChildWithProperty ("id", value.id)["value"], value.real, 1.0e-6f) << value.id;
    }

    ASSERT_EQ (saved.records.size(), 4u);
    EXPECT_EQ (saved.records[0].numSamples, 6 * kBlockSize) << "the loop the plug-in held";
}

// The plug-in reads every restored loop into a new buffer on the thread that restores, committed
// to its end: in the blocks after a project with eight loops is reopened, the loops play, and then
// record new takes into those buffers past the restored audio, without a heap call or a page fault.
TEST_F (HostState, TheBlocksAfterARestoreOfEightLoopsTakeNoPageFault)
{
    constexpr int kLoopSamples = (int) kSampleRate;
    auto host = load();
    ASSERT_NE (host, nullptr);

    const auto empty = pluginChunkOf (host->saveState());
    juce::MemoryInputStream header (empty, false);
    header.readString();
    ASSERT_TRUE (juce::ValueTree::readFromStream (header).isValid());

    juce::MemoryOutputStream chunk;
    chunk.write (empty.getData(), (size_t) header.getPosition());
    chunk.writeInt (8);

    for (int track = 0; track < 8; ++track)
    {
        chunk.writeInt (kLoopSamples);
        chunk.writeInt (3); // playing
        chunk.writeDouble (0.0);
        chunk.writeBool (true);

        for (int channel = 0; channel < 2; ++channel)
            for (int k = 0; k < kLoopSamples; ++k)
                chunk.writeFloat (0.2f * (float) std::sin (kTwoPi * 110.0 * (track + channel + 1) * k / kSampleRate));

        chunk.writeInt (0); // slice division, then the pattern and five rows without entries
        for (int list = 0; list < 6; ++list)
            chunk.writeInt (0);
        chunk.writeFloat (1.0f);
        chunk.writeFloat (0.0f);
        chunk.writeInt (0);
    }

    const auto state = PluginHost::hostStateWith (chunk.getMemoryBlock());
    auto block = host->makeBuffer (kBlockSize);
    std::size_t heapCalls = 0;
    long faults = 0;
    float restoredLevel = 0.0f;

    const auto run = [&] (int numBlocks)
    {
        for (int b = 0; b < numBlocks; ++b)
        {
            block.clear();
            const ScopedPageFaultCount count;
            heapCalls += heapCallsDuring ([&] { host->process (block); });
            faults += count.faults();
        }
    };

    const auto pressEveryTrack = [&]
    {
        for (int track = 1; track <= 8; ++track)
        {
            const auto id = "TRIG_" + juce::String (track);
            host->setParameter (id, host->parameter (id)->getValue() > 0.5f ? 0.0f : 1.0f);
        }
    };

    const auto restoreThenRecord = [&]
    {
        host->restoreState (state);
        faults = 0;
        run (20);
        restoredLevel = block.getMagnitude (0, 0, kBlockSize);

        for (int track = 1; track <= 8; ++track)
            host->setParameter ("CLEAR_" + juce::String (track), 1.0f);
        PluginHost::pumpMessages (50);
        run (2);

        pressEveryTrack();
        run (2 * (int) kSampleRate / kBlockSize); // two seconds, a second past the restored audio
        pressEveryTrack();
        run (20);
        return faults;
    };

    restoreThenRecord(); // every kind of block once
    heapCalls = 0;

    // Each attempt restores into new buffers: the faults of one come from memory no earlier one
    // touched.
    EXPECT_EQ (fewestPageFaults (3, [&] (int) { return restoreThenRecord(); }), 0);
    EXPECT_EQ (heapCalls, 0u);
    EXPECT_GT (restoredLevel, 0.05f) << "the restored loops play";
}

// A host that restores a project again and again (a preset browser of its own, an undo history
// of project states) before its message loop runs: the loops each restore posted and the next one
// replaced are freed by that next restore, whether or not blocks took them meanwhile.
TEST_F (HostState, TwentyRestoresOfFourLoopsHoldTheLoopsOfOne)
{
    if (! ScopedAllocationCount::countsMalloc())
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";

    // What one restore of four loops holds: per track a buffer of the track's capacity, two
    // channels of 60 s at 48 kHz in floats.
    constexpr juce::int64 kOneRestoreBytes = 4 * 2 * 60 * (juce::int64) kSampleRate * (juce::int64) sizeof (float);

    // Without blocks, the posted loops that each restore replaces go at once: the twenty leave
    // what the first left, and half a restore's loops is room for the allocator's slack.
    constexpr auto kGrowthWithoutBlocks = kOneRestoreBytes / 2;
    // With blocks, the loops the blocks let go of are collected by one restore and freed by the
    // next, as a timer tick does: one restore's loops more may wait at the end.
    constexpr auto kGrowthWithBlocks = kOneRestoreBytes * 3 / 2;

    struct Case
    {
        const char* name;
        int blocksBetween;
        juce::int64 growthLimit;
    };

    const Case cases[] = {
        { "no block between", 0, kGrowthWithoutBlocks },
        { "blocks between", 2, kGrowthWithBlocks },
    };

    for (const auto& c : cases)
    {
        auto host = load();
        ASSERT_NE (host, nullptr);
        RecordProperty ("prepared_bytes_" + std::to_string (c.blocksBetween), std::to_string (PluginHost::residentBytes()));

        std::vector<Record> records;
        for (int track = 0; track < 4; ++track)
            records.push_back (toneLoop ((int) kSampleRate, track));

        const auto state = hostStateWithRecords (*host, records);
        const auto restore = [&]
        {
            host->restoreState (state);
            run (*host, clock, c.blocksBetween, silence);
        };

        restore();
        const auto before = PluginHost::residentBytes();

        for (int i = 0; i < 20; ++i)
            restore();

        const auto after = PluginHost::residentBytes();
        RecordProperty ("restored_bytes_" + std::to_string (c.blocksBetween), std::to_string (before) + " " + std::to_string (after));
        EXPECT_LT (after - before, c.growthLimit) << c.name << ": " << (after - before) / 1000000 << " MB more after twenty restores";

        const auto saved = parse (pluginChunkOf (host->saveState()));
        ASSERT_EQ (saved.records.size(), 4u) << c.name;

        for (size_t track = 0; track < 4; ++track)
        {
            EXPECT_EQ (saved.records[track].numSamples, records[track].numSamples) << c.name << ", track " << track + 1;
            EXPECT_TRUE (saved.records[track].audio == records[track].audio) << c.name << ", track " << track + 1 << " holds the restored loop";
        }
    }
}

// Reopening a project whose tracks are empty commits no memory for loops: the tracks empty the
// loops they held and record later into the buffers they have. Each kind of record without audio
// is restored over four playing loops, on all eight tracks.
TEST_F (HostState, ARestoreOfRecordsWithoutAudioCommitsNoLoopMemory)
{
    if (! ScopedAllocationCount::countsMalloc())
        GTEST_SKIP() << "the sanitizer's allocator keeps freed memory in quarantine";

    // One track's buffer: two channels of 60 s at 48 kHz in floats. Eight records without audio
    // may commit less than one of them (the tree, the chunk, the allocator's slack), where a
    // buffer for each would commit eight.
    constexpr juce::int64 kOneLoopBufferBytes = 2 * 60 * (juce::int64) kSampleRate * (juce::int64) sizeof (float);

    struct Case
    {
        const char* name;
        int numSamples;
        bool hasAudio;
    };

    const Case cases[] = {
        { "empty records", 0, true },
        { "records without their audio", 0, false },
        { "an empty track's length without its audio", (int) kSampleRate, false },
    };

    for (const auto& c : cases)
    {
        auto host = load();
        ASSERT_NE (host, nullptr);

        std::vector<Record> loops;
        for (int track = 0; track < 4; ++track)
            loops.push_back (toneLoop ((int) kSampleRate, track));
        host->restoreState (hostStateWithRecords (*host, loops));
        run (*host, clock, 2, silence);

        Record record;
        record.numSamples = c.numSamples;
        record.hasAudio = c.hasAudio;
        record.sliceDecay = 1.0f;
        const auto state = hostStateWithRecords (*host, std::vector<Record> (8, record));

        const auto before = PluginHost::residentBytes();
        host->restoreState (state);
        const auto growth = PluginHost::residentBytes() - before;
        RecordProperty ("growth_bytes_" + std::to_string (&c - cases), std::to_string (growth));
        EXPECT_LT (growth, kOneLoopBufferBytes) << c.name << ": " << growth / 1000000 << " MB more";

        // Saved before the next block and after it, every track is empty.
        for (const auto blocks : { 0, 1 })
        {
            run (*host, clock, blocks, silence);
            const auto saved = parse (pluginChunkOf (host->saveState()));
            ASSERT_EQ (saved.records.size(), 8u) << c.name;

            for (size_t track = 0; track < 8; ++track)
            {
                EXPECT_EQ (saved.records[track].numSamples, 0) << c.name << ", track " << track + 1 << ", after " << blocks << " blocks";
                EXPECT_EQ (saved.records[track].state, 0) << c.name << ", track " << track + 1 << ", after " << blocks << " blocks";
            }
        }
    }
}

// What a host's own state test does: every setting given a random value, the state saved, every
// setting given another random value, the state restored. Each parameter then reads back what it
// held when the state was saved: a switch too (0.38 and 0 both stand for off, and a host reads back
// 0 when the state holds off), and the settings of tracks the saved project did not use too. The
// host's first reading after the save is its own last write, not yet what the plug-in made of it
// (a step of 0.01, a switch), so what the plug-in held is read after a restore of the saved state.
// Trigger parameters are left out: writing one starts an action.
TEST_F (HostState, EveryParameterReadsBackTheValueItWasSavedWith)
{
    auto host = load();
    ASSERT_NE (host, nullptr);

    const auto ids = settingIds ({ "TRIG_", "CLEAR_", "RND_TRK_" });

    juce::Random random (427);
    const auto randomise = [&]
    {
        for (const auto& id : ids)
            host->setParameter (id, random.nextFloat());
        PluginHost::pumpMessages (30);
        run (*host, clock, 2, silence);
    };

    const auto readAll = [&]
    {
        std::map<juce::String, float> values;
        for (const auto& id : ids)
            values[id] = host->parameter (id)->getValue();
        return values;
    };

    randomise();
    const auto state = host->saveState();
    const auto savedChunk = parse (pluginChunkOf (state));
    ASSERT_EQ (savedChunk.trackCount, 4);

    host->restoreState (state);
    PluginHost::pumpMessages (30);
    expectSameParameters (parse (pluginChunkOf (host->saveState())), savedChunk, "restored over itself");
    const auto saved = readAll();

    randomise();
    host->restoreState (state);
    PluginHost::pumpMessages (30);
    expectSameParameters (parse (pluginChunkOf (host->saveState())), savedChunk, "restored over other values");

    int differing = 0;
    for (const auto& [id, value] : readAll())
    {
        differing += value != saved.at (id) ? 1 : 0;
        EXPECT_EQ (value, saved.at (id)) << id;
    }
    EXPECT_EQ (differing, 0);
}

// A host that restores a state (opening a project, its own undo, a preset change) gets exactly
// that state, whatever was asked for just before: an action the plug-in would carry out later on
// its message thread, at the next step of the sync grid or at the next block is dropped. As a
// host's own state test does it, with the transport and the processing stopped (while the
// transport runs, the framework hands a host's writes to the processor only with the next block,
// and the restore drops them there already): the trigger is written on another
// thread or on the message thread, the saved state restored at once, then the message loop runs,
// and the blocks once the processing starts again. Every parameter reads back what was saved and
// the loop on track 1 plays as saved.
TEST_F (HostState, ARestoreDropsWhatWasAskedForBeforeIt)
{
    struct Case
    {
        const char* name;
        const char* trigger;
        float value;
        bool fromAnotherThread;
    };

    const Case cases[] = {
        { "randomise track 2", "RND_TRK_2", 1.0f, true },
        { "randomise track 2 on the message thread", "RND_TRK_2", 1.0f, false },
        { "randomise all", "RND_ALL", 1.0f, true },
        { "randomise all at the next grid step", "RND_ALL", 1.0f, false },
        { "randomise the LFOs", "RND_LFO", 1.0f, true },
        { "harmonise", "MASTER_HARM_TRIG", 1.0f, true },
        { "clear track 1", "CLEAR_1", 1.0f, false },
        { "clear track 1 from another thread", "CLEAR_1", 1.0f, true },
        { "undo", "MASTER_UNDO", 1.0f, false },
        { "undo from another thread", "MASTER_UNDO", 1.0f, true },
        { "retro grab of a bar", "RETRO_1BAR", 1.0f, true },
        { "a shape that leaves draw mode", "LFO1_SHAPE", 0.75f, true },
        { "a morph of the pad", "MORPH_X", 0.9f, true },
    };

    const auto ids = settingIds ({});

    for (const auto& c : cases)
    {
        auto host = load();
        ASSERT_NE (host, nullptr);
        clock = 0;

        // A loop on track 1 with an overdub that undo could take back, the sync grid running with
        // randomise-all waiting for it, LFO 1 drawn, and the input heard for a retro grab.
        pressRecord (*host, 1);
        run (*host, clock, 100, tones (441.0, 441.0, 0.3f));
        pressRecord (*host, 1);
        run (*host, clock, 10, silence);
        pressRecord (*host, 1);
        run (*host, clock, 20, tones (1200.0, 1200.0, 0.2f));
        pressRecord (*host, 1);
        run (*host, clock, 10, tones (1200.0, 1200.0, 0.2f));
        host->setParameter ("LFO1_DRAW", 1.0f);
        host->setParameter ("VOL_2", 0.35f);
        host->setParameter ("SYNC", 1.0f);
        host->setParameter ("SYNC_RND", 1.0f);
        host->setParameter ("SYNC_MODE", 1.0f / 6.0f);
        host->playHead.setPlaying (true);
        run (*host, clock, 10, tones (1200.0, 1200.0, 0.2f));
        host->playHead.setPlaying (false);
        run (*host, clock, 1, silence);
        PluginHost::pumpMessages (30);
        host->release();

        const auto state = host->saveState();
        const auto saved = parse (pluginChunkOf (state));
        ASSERT_EQ (saved.records.size(), (size_t) 4) << c.name;
        ASSERT_GT (saved.records[0].numSamples, 0) << c.name;

        std::map<juce::String, float> savedValues;
        for (const auto& id : ids)
            savedValues[id] = host->parameter (id)->getValue();

        if (c.fromAnotherThread)
            std::thread ([&] { host->setParameter (c.trigger, c.value); }).join();
        else
            host->setParameter (c.trigger, c.value);

        host->restoreState (state);
        PluginHost::pumpMessages (300);
        host->prepare (kSampleRate, kBlockSize);
        host->playHead.setPlaying (true);
        run (*host, clock, 150, silence); // 1.5 s: three steps of the grid
        PluginHost::pumpMessages (100);

        int differing = 0;
        for (const auto& id : ids)
        {
            const auto value = host->parameter (id)->getValue();
            differing += value != savedValues[id] ? 1 : 0;
            EXPECT_EQ (value, savedValues[id]) << c.name << ": " << id;
        }
        EXPECT_EQ (differing, 0) << c.name;

        const auto restored = parse (pluginChunkOf (host->saveState()));
        ASSERT_EQ (restored.records.size(), saved.records.size()) << c.name;
        ASSERT_EQ (restored.records[0].numSamples, saved.records[0].numSamples) << c.name << ": the loop on track 1";
        EXPECT_EQ (restored.records[0].state, 3) << c.name << ": track 1 plays";
        EXPECT_EQ (restored.records[0].audio, saved.records[0].audio) << c.name << ": the loop on track 1";
    }
}
