/*
 * Drives the processor's reading of the older XML document by two routes: restore with a chunk
 * built by xmlChunk or rawXmlChunk, and applyLegacyDocument on a tree from LegacyDocument::parse
 * with a stated source. Each test first builds a processor and moves its settings off their
 * defaults with fillSettings. It then feeds a document and checks one of three things: the exact
 * values read, that save output is unchanged, or that expectEverythingInRange holds. Many of the
 * chunks built along the way are also written to the fuzz seed folders, so running the tests
 * refreshes those files.
 */
#include "processor/LegacyDocument.h"
#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/ProcessorDriving.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

// The older XML document: lists, the host chunk in the framework's XML chunk form, the document
// applied from a host chunk and from a preset, and documents nobody vouches for.

namespace
{
// Sample rate and block size passed to every prepareToPlay here and, through process, to
// processSilence.
constexpr double kRate = 2000.0;
constexpr int kBlock = 256;

// Reads the parameter's current value in its own units, not normalised, from the tree's atomic.
// getRawParameterValue gives null for an unknown id, so only ids the processor defines may be
// passed.
float real (TovalinderAudioProcessor& processor, const juce::String& id)
{
    return processor.apvts.getRawParameterValue (id)->load();
}

// setValueNotifyingHost takes a normalised value, so the value in the parameter's own units is
// converted to 0..1 through its range first.
void setReal (TovalinderAudioProcessor& processor, const juce::String& id, float value)
{
    auto* parameter = processor.apvts.getParameter (id);
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// Allows 1e-5 because a value that passes through the normalised form may not come back bit for
// bit. The id is streamed into the failure message.
void expectReal (TovalinderAudioProcessor& processor, const juce::String& id, float expected)
{
    EXPECT_NEAR (real (processor, id), expected, 1.0e-5f) << id;
}

// Returns -100 when the slot holds no value for the id. None of the values these tests expect
// equals -100, so a missing id fails the check.
float storedValue (const Snapshot& slot, const juce::String& id)
{
    return Snapshot::find (slot.storedValues(), id).value_or (-100.0f);
}

// Rows of the modulation table are parameter indexes, so the id is mapped to its index first;
// expectEverythingInRange walks the same rows.
float depthOf (TovalinderAudioProcessor& processor, const juce::String& id, int lfo)
{
    return processor.modulation.getDepth (processor.getParameterIndex (id), lfo);
}

// Runs silent blocks of kBlock samples, so changes a document made are met by the audio path, as
// the record-button case needs.
void process (TovalinderAudioProcessor& processor, int numBlocks) { processSilence (processor, numBlocks, kBlock); }

// A chunk in the framework's XML chunk form as its own writer makes it.
juce::MemoryBlock xmlChunk (const juce::String& documentText)
{
    // Uses the framework's parser and writer, not LegacyDocument::parse, so the chunk is the form
    // a host would give back.
    const auto document = juce::parseXML (documentText);
    juce::MemoryBlock chunk;

    if (document != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*document, chunk);

    // Text that fails to parse leaves the block empty. Callers assert a size above 8 bytes to
    // catch that.
    return chunk;
}

// "VC2!", the given length and the given bytes, whatever they are.
juce::MemoryBlock rawXmlChunk (int length, const void* text, size_t textBytes)
{
    // Writes the header by hand, so a test can give a length that disagrees with the text, or text
    // that is no XML, which copyXmlToBinary would not produce.
    juce::MemoryOutputStream stream;
    stream.write ("VC2!", 4);
    // The length takes bytes 4 to 7, the field keepAsFuzzSeed overwrites.
    stream.writeInt (length);
    stream.write (text, textBytes);
    return stream.getMemoryBlock();
}

juce::MemoryBlock rawXmlChunk (int length, const juce::String& text)
{
    // The length the callers pass is a count of characters, while the bytes written are UTF-8. The
    // two agree for the ASCII documents passed this way.
    return rawXmlChunk (length, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// The chunks of these tests seed the fuzzer of setStateInformation, each also with the largest
// text length, which takes every byte present as text: text the fuzzer lengthens is read whole.
void keepAsFuzzSeed (const juce::String& name, const juce::MemoryBlock& chunk)
{
    // replaceWithData overwrites a seed of the same name, so reruns keep one file per name.
    const juce::File folder (QUILLMERE_FUZZ_SEEDS_DIR);
    folder.createDirectory();
    folder.getChildFile ("legacy-" + name + ".chunk").replaceWithData (chunk.getData(), chunk.getSize());

    // Eight bytes hold the magic and the length. A shorter chunk, such as the empty one a failed
    // parse gives, has no length field to widen.
    if (chunk.getSize() < 8)
        return;

    // The copy leaves the caller's block unchanged. Its length field becomes INT32_MAX, so a
    // reader bounded only by that field would take every byte after the header as text.
    auto open = chunk;
    const auto longest = std::numeric_limits<std::int32_t>::max();
    std::memcpy (static_cast<char*> (open.getData()) + 4, &longest, sizeof (longest));
    folder.getChildFile ("legacy-" + name + "-open.chunk").replaceWithData (open.getData(), open.getSize());
}

// A chunk that the state fuzzer runs once under a time limit, apart from its corpus: in the
// corpus it would let the fuzzer make every input as long.
void keepAsTimedFuzzInput (const juce::String& name, const juce::MemoryBlock& chunk)
{
    // getSiblingFile puts this folder beside the seeds folder, under the same parent, rather than
    // inside it.
    const auto folder = juce::File (QUILLMERE_FUZZ_SEEDS_DIR).getSiblingFile ("fuzz-timed");
    folder.createDirectory();
    folder.getChildFile ("legacy-" + name + ".chunk").replaceWithData (chunk.getData(), chunk.getSize());
}

// Builds in a std::string and converts once; counts here reach 300,000.
juce::String repeated (const std::string& piece, int count)
{
    std::string text;

    for (int i = 0; i < count; ++i)
        text += piece;

    return text;
}

// A processor whose settings differ from the defaults wherever a document could change them.
void fillSettings (TovalinderAudioProcessor& processor)
{
    // VOL_1 at 0.6 differs from the 1.0 that VOL_2 keeps in the host-chunk test, so a document
    // that resets it can be told from one that leaves it.
    setReal (processor, "VOL_1", 0.6f);
    setReal (processor, "PAN_2", -0.3f);
    // The edge cases look for these two links. FILT_4 on LFO 6 reading zero shows the table was
    // emptied before links were read. MASTER_FILT on LFO 1 shows the same for a bare root.
    processor.setModulationLink ("FILT_4", 6, 0.7f);
    processor.setModulationLink ("MASTER_FILT", 1, -0.2f);

    // Point k is 0.01k - 0.3, so point 3 is -0.27 and point 10 is -0.2: the values checked where a
    // document leaves the rest of LFO 2's table.
    Lfo::Table table {};
    for (size_t k = 0; k < table.size(); ++k)
        table[k] = 0.01f * (float) k - 0.3f;
    processor.lfoBank[2].setTable (table);

    // Slot 4 stores the settings above, VOL_1 at 0.6 included, and then gets a PAN_1 link by hand.
    // A document that names slot 4 without parameters must keep that 0.6.
    processor.storeSnapshot (4);
    processor.snapshots[4].modulationLinks["PAN_1"] = { { 3, 0.25f } };
    // Filter and loop window are off while pitch keeps its default of on, so tests can see whether
    // RND_CONFIG was applied and which switches it touched.
    processor.randomizeConfig.rndFilter = false;
    processor.randomizeConfig.rndLoopWindow = false;
}

// A document that would change something in every part, had it been read.
const juce::String kWouldChangeEverything = R"(<Parameters presetFolder="/">
  <PARAM id="VOL_1" value="0.2"/>
  <MODULATION_MATRIX><L param="PAN_3" lfo="1" depth="0.5"/></MODULATION_MATRIX>
  <LFO_TABLES><T index="2" table="0.9,0.9"/></LFO_TABLES>
  <SNAPSHOTS><S index="1"/></SNAPSHOTS>
  <RND_CONFIG pitch="0"/>
</Parameters>)";

//==============================================================================
// What every document leaves, however bad: depths, tables and slice data finite and within
// their ranges, every parameter within its range, lists no longer than a pattern.
void expectEverythingInRange (TovalinderAudioProcessor& processor, const juce::String& name)
{
    // Walks every row and LFO, not just the rows a document named, so a bad depth anywhere fails.
    for (int row = 0; row < ModulationTable::kNumRows; ++row)
        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            ASSERT_TRUE (std::isfinite (processor.modulation.getDepth (row, lfo)) && std::abs (processor.modulation.getDepth (row, lfo)) <= 1.0f) << name;

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        for (const auto point : processor.lfoBank[lfo].getTable())
            ASSERT_TRUE (std::isfinite (point) && std::abs (point) <= 1.0f) << name << ", LFO " << lfo;

    // The cast assumes every parameter is ranged. The value is in the parameter's own units, so it
    // is compared with the range's start and end.
    for (auto* each : processor.getParameters())
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (each);
        const auto range = parameter->getNormalisableRange();
        const auto value = real (processor, parameter->paramID);
        ASSERT_TRUE (value >= range.start && value <= range.end) << name << ": " << parameter->paramID << " = " << value;
    }

    // Slots are checked as stored, before any recall, so a bad value is caught where it was read.
    for (const auto& slot : processor.snapshots)
    {
        for (const auto& [id, links] : slot.modulationLinks)
            for (const auto& [lfo, depth] : links)
                ASSERT_TRUE (lfo >= 0 && lfo < kNumLfos && std::isfinite (depth) && std::abs (depth) <= 1.0f) << name << ": " << id;

        for (const auto& data : slot.sliceData)
        {
            // sliceDiv must lie from 0 to kMaxDivision. A pattern holds at most 64 entries, each a
            // slice index up to 63, or -1.
            ASSERT_TRUE (data.sliceDiv >= 0 && data.sliceDiv <= TrackSliceData::kMaxDivision) << name;
            ASSERT_LE (data.slicePattern.size(), 64u) << name;
            for (const auto entry : data.slicePattern)
                ASSERT_TRUE (entry >= -1 && entry <= 63) << name;
            // Transient markers are positions within 0..1; the other rows only need to be finite.
            for (const auto marker : data.transients)
                ASSERT_TRUE (marker >= 0.0f && marker <= 1.0f) << name;
            // transients appears again here so its length is limited like the other rows.
            for (const auto* row : { &data.transients, &data.stutter, &data.decay, &data.pan, &data.width, &data.reverse })
            {
                ASSERT_LE (row->size(), 64u) << name;
                for (const auto value : *row)
                    ASSERT_TRUE (std::isfinite (value)) << name;
            }
        }
    }
}
} // namespace

//==============================================================================
TEST (LegacyDocument, ListsAreCutAtEveryCommaAndEachPieceReadAsANumber)
{
    constexpr auto infinity = std::numeric_limits<float>::infinity();

    struct FloatCase
    {
        const char* text;
        std::vector<float> expected;
    };

    // Trace of the fourth case: the pieces " -0.25", " 3e2" and "abc" give -0.25, 300 and 0. A
    // leading blank is allowed, and a piece that is no number becomes 0 rather than being dropped.
    // An empty text gives no entries, while "," gives two.
    const FloatCase floatCases[] = {
        { "0.5,,1", { 0.5f, 0.0f, 1.0f } },
        { "", {} },
        { ",", { 0.0f, 0.0f } },
        { " -0.25, 3e2,abc", { -0.25f, 300.0f, 0.0f } },
        { "1e999,-1e999", { infinity, -infinity } },
    };

    for (const auto& c : floatCases)
        EXPECT_EQ (LegacyDocument::parseFloatList (c.text), c.expected) << '"' << c.text << '"';

    // NaN never compares equal, so it is checked on its own rather than in the table.
    const auto nan = LegacyDocument::parseFloatList ("nan");
    ASSERT_EQ (nan.size(), 1u);
    EXPECT_TRUE (std::isnan (nan[0])) << "left for the caller to refuse";

    struct IntCase
    {
        const char* text;
        std::vector<std::int32_t> expected;
    };

    // The third case traces integer reading: "1.9" stops at the point and gives 1, "-4" gives -4,
    // while "x7" and "+5" both give 0. Pieces past the int32 limits saturate at max and min, as
    // the fourth case shows.
    const IntCase intCases[] = {
        { "3, 2,1,0", { 3, 2, 1, 0 } },
        { "", {} },
        { "1.9,-4,x7,+5", { 1, -4, 0, 0 } },
        { "99999999999999999999,-99999999999999999999", { std::numeric_limits<std::int32_t>::max(), std::numeric_limits<std::int32_t>::min() } },
        { "-2147483648,2147483647", { std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max() } },
    };

    for (const auto& c : intCases)
        EXPECT_EQ (LegacyDocument::parseIntList (c.text), c.expected) << '"' << c.text << '"';

    // 100,000 pieces of "7,". Both readers stop at 64 entries, the pattern length that
    // expectEverythingInRange also allows.
    const auto longText = repeated ("7,", 100000);
    EXPECT_EQ (LegacyDocument::parseFloatList (longText).size(), 64u) << "no list is longer than a pattern";
    EXPECT_EQ (LegacyDocument::parseIntList (longText), std::vector<std::int32_t> (64, 7));
}

TEST (LegacyDocument, AHostChunkInTheXmlFormSetsEverySettingItsDocumentNames)
{
    // An existing folder is needed here because, as the edge cases show, only an existing absolute
    // preset folder is taken.
    TemporaryHome home;
    const auto folder = home.folder.getChildFile ("Old Presets");
    ASSERT_TRUE (folder.createDirectory());

    // 64 points of scale·sin(0.1k), each written with six decimals. The check on LFO 6 allows 1e-5
    // for that rounding.
    const auto table = [] (float scale)
    {
        juce::StringArray points;
        for (int k = 0; k < 64; ++k)
            points.add (juce::String (scale * std::sin (0.1 * k), 6));
        return points.joinIntoString (",");
    };

    // Touches every section: plain parameters, two links, a full LFO 6 table, snapshot slot 2 with
    // its own parameters, links and track 5 slices, and randomiser switches in several spellings.
    const auto document = juce::String (R"(<?xml version="1.0" encoding="UTF-8"?>
<Parameters presetFolder=")") + folder.getFullPathName() + R"(">
  <PARAM id="VOL_1" value="0.33"/>
  <PARAM id="PAN_2" value="-0.5"/>
  <PARAM id="MASTER_PITCH" value="2.0"/>
  <PARAM id="DELAY_MIX" value="0.42"/>
  <PARAM id="LFO3_SHAPE" value="2"/>
  <MODULATION_MATRIX>
    <LINK param="FILT_2" lfo="5" depth="0.4"/>
    <LINK param="MASTER_PITCH" lfo="0" depth="-0.75"/>
  </MODULATION_MATRIX>
  <LFO_TABLES>
    <LFO index="6" table=")" + table (0.8f) + R"("/>
  </LFO_TABLES>
  <SNAPSHOTS>
    <SNAP index="2">
      <Parameters><PARAM id="VOL_3" value="0.77"/><PARAM id="PAN_3" value="0.25"/></Parameters>
      <MODS><M d="0.3" p="PITCH_1" i="1"/><M d="-0.6" p="PITCH_1" i="4"/></MODS>
      <TRACK_DATA>
        <TRACK index="5" sliceDiv="7" slicePattern="2,-1,0" transients="0.1,0.4,0.8" stutter="0.2,0.3,0.4"
               decay="0.9,0.8,0.7" pan="-1,0,1" width="0.1,0.2,0.3" reverse="1,0,1"/>
      </TRACK_DATA>
    </SNAP>
  </SNAPSHOTS>
  <RND_CONFIG pitch="false" filter="1" pan="no" reverse="yes" stutter="0" slice="true" ambient="False" distortion="T"/>
</Parameters>
)";

    const auto chunk = xmlChunk (document);
    ASSERT_GT (chunk.getSize(), 8u);
    keepAsFuzzSeed ("whole-document", chunk);

    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kRate, kBlock);
    fillSettings (processor);
    // fillSettings runs first so each part the document leaves can be told apart from one it
    // reset.
    restore (processor, chunk);

    expectReal (processor, "VOL_1", 0.33f);
    expectReal (processor, "PAN_2", -0.5f);
    expectReal (processor, "MASTER_PITCH", 2.0f);
    expectReal (processor, "DELAY_MIX", 0.42f);
    expectReal (processor, "LFO3_SHAPE", 2.0f);
    EXPECT_EQ (real (processor, "VOL_2"), 1.0f) << "a parameter the document does not name keeps its value";

    // Every row other than the two named must be zero, including the FILT_4 and MASTER_FILT rows
    // fillSettings linked, so the table is emptied before links are read.
    for (int row = 0; row < ModulationTable::kNumRows; ++row)
    {
        if (row == processor.getParameterIndex ("FILT_2") || row == processor.getParameterIndex ("MASTER_PITCH"))
            continue;

        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            ASSERT_EQ (processor.modulation.getDepth (row, lfo), 0.0f) << "row " << row << ", LFO " << lfo;
    }
    EXPECT_FLOAT_EQ (depthOf (processor, "FILT_2", 5), 0.4f);
    EXPECT_FLOAT_EQ (depthOf (processor, "MASTER_PITCH", 0), -0.75f);

    const auto lfoTable = processor.lfoBank[6].getTable();
    for (size_t k = 0; k < lfoTable.size(); ++k)
        EXPECT_NEAR (lfoTable[k], 0.8f * std::sin (0.1f * (float) k), 1.0e-5f) << k;
    EXPECT_FLOAT_EQ (processor.lfoBank[2].getTable()[10], -0.2f) << "a table the document does not name stays";

    // Slot 4, stored by fillSettings, is no longer used afterwards; only slot 2 is. So reading
    // SNAPSHOTS leaves unused any slot the element does not name.
    for (int slot = 0; slot < Snapshot::kNumSlots; ++slot)
        EXPECT_EQ (processor.snapshots[(size_t) slot].used, slot == 2) << slot;

    const auto& snapshot = processor.snapshots[2];
    EXPECT_EQ (storedValue (snapshot, "VOL_3"), 0.77f);
    EXPECT_EQ (storedValue (snapshot, "PAN_3"), 0.25f);
    // The two M entries for PITCH_1 gather under one key, listed by LFO index.
    EXPECT_EQ (snapshot.modulationLinks, (Snapshot::ModulationLinks { { "PITCH_1", { { 1, 0.3f }, { 4, -0.6f } } } }));
    const auto& slices = snapshot.sliceData[5];
    EXPECT_EQ (slices.sliceDiv, 7);
    EXPECT_EQ (slices.slicePattern, (std::vector<std::int32_t> { 2, -1, 0 }));
    EXPECT_EQ (slices.transients, (std::vector<float> { 0.1f, 0.4f, 0.8f }));
    EXPECT_EQ (slices.stutter, (std::vector<float> { 0.2f, 0.3f, 0.4f }));
    EXPECT_EQ (slices.decay, (std::vector<float> { 0.9f, 0.8f, 0.7f }));
    EXPECT_EQ (slices.pan, (std::vector<float> { -1.0f, 0.0f, 1.0f }));
    EXPECT_EQ (slices.width, (std::vector<float> { 0.1f, 0.2f, 0.3f }));
    EXPECT_EQ (slices.reverse, (std::vector<float> { 1.0f, 0.0f, 1.0f }));

    // Trace of the switches: pitch "false", pan "no", stutter "0" and ambient "False" read as off;
    // filter "1", reverse "yes", slice "true" and distortion "T" read as on.
    const auto& config = processor.randomizeConfig;
    EXPECT_FALSE (config.rndPitch);
    EXPECT_TRUE (config.rndFilter);
    EXPECT_FALSE (config.rndPan);
    EXPECT_TRUE (config.rndReverse);
    EXPECT_FALSE (config.rndStutter);
    EXPECT_TRUE (config.rndSlice);
    EXPECT_FALSE (config.rndAmbient);
    EXPECT_TRUE (config.rndDistortion);
    EXPECT_FALSE (config.rndLoopWindow) << "not among the document's switches";

    EXPECT_EQ (processor.getPresetFolder(), folder);

    // The slot is one that a recall brings back, slice data included.
    processor.recallSnapshot (2);
    expectReal (processor, "VOL_3", 0.77f);
    EXPECT_EQ (processor.tracks[5].slicePattern[0], 2);
    EXPECT_EQ (processor.tracks[5].slicePattern[1], -1);
    EXPECT_FLOAT_EQ (depthOf (processor, "PITCH_1", 4), -0.6f);
}

TEST (LegacyDocument, EdgeCasesOfApplyingADocument)
{
    TemporaryHome home;
    const auto folder = home.folder.getChildFile ("Chosen");
    ASSERT_TRUE (folder.createDirectory());

    struct Case
    {
        const char* name;
        juce::String document;
        LegacyDocumentSource source;
        std::function<void (TovalinderAudioProcessor&)> check;
    };

    // Host-chunk cases go through restore as a host would. Preset-file cases call
    // applyLegacyDocument directly on a tree from LegacyDocument::parse.
    const auto hostChunk = LegacyDocumentSource::hostChunk;
    const auto presetFile = LegacyDocumentSource::presetFile;

    const Case cases[] = {
        { "a table of three pieces, the middle one empty, sets three points",
          R"(<Parameters><LFO_TABLES><LFO index="2" table="0.5,,1"/></LFO_TABLES></Parameters>)", hostChunk,
          [] (TovalinderAudioProcessor& p)
          {
              // Points 0 to 2 come from "0.5,,1", the empty middle piece reading 0. Point 3 keeps
              // -0.27, which is 0.01·3 - 0.3 from fillSettings.
              const auto table = p.lfoBank[2].getTable();
              EXPECT_EQ (table[0], 0.5f);
              EXPECT_EQ (table[1], 0.0f);
              EXPECT_EQ (table[2], 1.0f);
              EXPECT_FLOAT_EQ (table[3], -0.27f) << "the remaining points stay";
          } },
        { "a slice pattern with a blank before a piece",
          R"(<Parameters><SNAPSHOTS><S index="0"><TRACK_DATA><T index="3" slicePattern="3, 2,1,0"/></TRACK_DATA></S></SNAPSHOTS></Parameters>)",
          hostChunk, [] (TovalinderAudioProcessor& p)
          { EXPECT_EQ (p.snapshots[0].sliceData[3].slicePattern, (std::vector<std::int32_t> { 3, 2, 1, 0 })); } },
        { "randomiser switches: a value beginning with n is off, a missing one on",
          R"(<Parameters><RND_CONFIG pitch="no" filter="1" pan="1" reverse="1" stutter="1" ambient="1" distortion="1"/></Parameters>)",
          hostChunk, [] (TovalinderAudioProcessor& p)
          {
              // pitch "no" turns off, slice is absent from the element and reads on, and loop
              // window keeps the false fillSettings gave it.
              EXPECT_FALSE (p.randomizeConfig.rndPitch);
              EXPECT_TRUE (p.randomizeConfig.rndSlice);
              EXPECT_TRUE (p.randomizeConfig.rndFilter);
              EXPECT_FALSE (p.randomizeConfig.rndLoopWindow) << "left as it was";
          } },
        { "a preset does not set the randomiser switches or the preset folder",
          juce::String (R"(<Parameters presetFolder=")") + folder.getFullPathName() + R"("><RND_CONFIG pitch="no"/></Parameters>)",
          presetFile, [&home] (TovalinderAudioProcessor& p)
          {
              // Pitch stays on and filter off as fillSettings left them, and the folder stays the
              // default set before the document.
              EXPECT_TRUE (p.randomizeConfig.rndPitch);
              EXPECT_FALSE (p.randomizeConfig.rndFilter);
              EXPECT_EQ (p.getPresetFolder(), home.defaultPresetFolder());
          } },
        { "a host chunk sets an existing preset folder",
          juce::String (R"(<Parameters presetFolder=")") + folder.getFullPathName() + R"("/>)", hostChunk,
          [folder] (TovalinderAudioProcessor& p) { EXPECT_EQ (p.getPresetFolder(), folder); } },
        { "a preset folder that is missing or relative is never taken",
          juce::String (R"(<Parameters presetFolder=")") + folder.getChildFile ("gone").getFullPathName() + R"("/>)", hostChunk,
          [&home] (TovalinderAudioProcessor& p) { EXPECT_EQ (p.getPresetFolder(), home.defaultPresetFolder()); } },
        { "a relative preset folder", R"(<Parameters presetFolder="Chosen"/>)", hostChunk,
          [&home] (TovalinderAudioProcessor& p) { EXPECT_EQ (p.getPresetFolder(), home.defaultPresetFolder()); } },
        { "a snapshot without parameters keeps the slot's parameter state, and gets links and slices",
          R"(<Parameters><SNAPSHOTS><S index="4"><MODS><M d="0.5" p="VOL_1" i="7"/></MODS>
             <TRACK_DATA><T index="0" sliceDiv="2" slicePattern="1,1,1,1"/></TRACK_DATA></S></SNAPSHOTS></Parameters>)",
          hostChunk, [] (TovalinderAudioProcessor& p)
          {
              // VOL_1 still reads the 0.6 stored by fillSettings, while the slot's links are
              // replaced: the hand-set PAN_1 link is gone.
              const auto& slot = p.snapshots[4];
              EXPECT_TRUE (slot.used);
              EXPECT_FLOAT_EQ (storedValue (slot, "VOL_1"), 0.6f) << "stored before the document";
              EXPECT_EQ (slot.modulationLinks, (Snapshot::ModulationLinks { { "VOL_1", { { 7, 0.5f } } } }));
              EXPECT_EQ (slot.sliceData[0].slicePattern, (std::vector<std::int32_t> { 1, 1, 1, 1 }));
          } },
        { "two links to one parameter keep the later one",
          R"(<Parameters><MODULATION_MATRIX><L param="PAN_2" lfo="1" depth="0.3"/><L param="PAN_2" lfo="3" depth="-0.4"/></MODULATION_MATRIX></Parameters>)",
          hostChunk, [] (TovalinderAudioProcessor& p)
          {
              // LFO 1 reads zero, so a second link to PAN_2 replaces the first rather than adding
              // beside it.
              EXPECT_EQ (depthOf (p, "PAN_2", 1), 0.0f);
              EXPECT_FLOAT_EQ (depthOf (p, "PAN_2", 3), -0.4f);
              EXPECT_EQ (depthOf (p, "FILT_4", 6), 0.0f) << "the table is emptied first";
          } },
        { "a root without parameters keeps every value; the modulation table is emptied", "<Parameters/>", hostChunk,
          [] (TovalinderAudioProcessor& p)
          {
              expectReal (p, "VOL_1", 0.6f);
              expectReal (p, "PAN_2", -0.3f);
              EXPECT_EQ (depthOf (p, "MASTER_FILT", 1), 0.0f);
              EXPECT_TRUE (p.snapshots[4].used) << "without SNAPSHOTS the slots are untouched";
              EXPECT_FALSE (p.randomizeConfig.rndFilter);
          } },
        { "values outside a parameter's range are brought into it, values that are no number skipped",
          R"(<Parameters><PARAM id="VOL_1" value="1e9"/><PARAM id="PAN_2" value="-50"/><PARAM id="PAN_1" value="nan"/>
             <PARAM id="FILT_1" value="inf"/><PARAM id="DELAY_TYPE" value="0"/></Parameters>)",
          hostChunk, [] (TovalinderAudioProcessor& p)
          {
              // Trace: VOL_1 at 1e9 is limited to 1 and PAN_2 at -50 to -1. PAN_1 "nan" and FILT_1
              // "inf" are skipped and keep the values they had. DELAY_TYPE 0 is lifted to 1.
              EXPECT_EQ (real (p, "VOL_1"), 1.0f);
              EXPECT_EQ (real (p, "PAN_2"), -1.0f);
              EXPECT_EQ (real (p, "PAN_1"), 0.0f);
              EXPECT_EQ (real (p, "FILT_1"), 0.5f);
              EXPECT_EQ (real (p, "DELAY_TYPE"), 1.0f);
              // copyState shows that the limited values, not the document's text, are what a save
              // writes.
              const auto saved = p.apvts.copyState();
              EXPECT_EQ ((float) saved.getChildWithProperty ("id", "VOL_1")["value"], 1.0f) << "and saved in range";
              EXPECT_EQ ((float) saved.getChildWithProperty ("id", "PAN_2")["value"], -1.0f);
          } },
        { "a locked parameter takes the document's value",
          R"(<Parameters><PARAM id="VOL_1" value="0.1"/></Parameters>)", hostChunk,
          [] (TovalinderAudioProcessor& p) { expectReal (p, "VOL_1", 0.1f); } },
        { "a record button the document moves is no press",
          R"(<Parameters><PARAM id="TRIG_1" value="1"/></Parameters>)", hostChunk,
          [] (TovalinderAudioProcessor& p)
          {
              // Two blocks run after the document. TRIG_1 stays 1, yet track 0 stays empty.
              process (p, 2);
              EXPECT_EQ (real (p, "TRIG_1"), 1.0f);
              EXPECT_EQ (p.tracks[0].getState(), LoopTrack::empty);
          } },
    };

    // A fresh processor per case, so no case sees another's state.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        fillSettings (processor);
        // The folder is set before the document, so cases that refuse a folder can compare against
        // the same default.
        processor.setPresetFolder (home.defaultPresetFolder());
        // VOL_1 is locked for every case; the locked-parameter case checks the document still sets
        // it.
        processor.lockedParams["VOL_1"] = true;
        process (processor, 1);

        if (c.source == hostChunk)
        {
            const auto chunk = xmlChunk (c.document);
            // The case's position in the array names its seed file.
            keepAsFuzzSeed ("case-" + juce::String ((int) (&c - cases)), chunk);
            restore (processor, chunk);
        }
        else
        {
            const auto document = LegacyDocument::parse (c.document);
            ASSERT_NE (document, nullptr);
            processor.applyLegacyDocument (*document, c.source);
        }

        c.check (processor);
        // Every case, whatever it checks, must also leave all values in range.
        expectEverythingInRange (processor, c.name);
    }
}

TEST (LegacyDocument, ARootOfAnotherTagIsIgnoredInAHostChunkAndTakenAsTheParameterStateFromAPreset)
{
    TemporaryHome home;
    const juce::String text = R"(<OLD_PRESET><PARAM id="VOL_1" value="0.25"/>
      <MODULATION_MATRIX><L param="PAN_1" lfo="2" depth="0.5"/></MODULATION_MATRIX></OLD_PRESET>)";

    TovalinderAudioProcessor fromHost;
    fillSettings (fromHost);
    // save output before and after must match, so a host chunk whose root has another tag changes
    // nothing at all.
    const auto before = save (fromHost);
    restore (fromHost, xmlChunk (text));
    EXPECT_EQ (save (fromHost), before);

    TovalinderAudioProcessor fromPreset;
    fillSettings (fromPreset);
    // From a preset the same root is taken. VOL_1 and the PAN_1 link are read, and the FILT_4 link
    // shows the table was emptied.
    const auto document = LegacyDocument::parse (text);
    ASSERT_NE (document, nullptr);
    fromPreset.applyLegacyDocument (*document, LegacyDocumentSource::presetFile);

    expectReal (fromPreset, "VOL_1", 0.25f);
    EXPECT_FLOAT_EQ (depthOf (fromPreset, "PAN_1", 2), 0.5f);
    EXPECT_EQ (depthOf (fromPreset, "FILT_4", 6), 0.0f);
    EXPECT_EQ (fromPreset.apvts.copyState().getType().toString(), "Parameters") << "never a tree of a foreign type";
    EXPECT_EQ (fromPreset.apvts.copyState().getNumChildren(), kNumParameters + 1) << "the document's extra child comes along";
}

TEST (LegacyDocument, AChunkThatFailsAnyCheckChangesNothing)
{
    TemporaryHome home;

    // text and textBytes point past the valid chunk's 8-byte header, so the cases below can wrap
    // the same text in a bad header.
    const auto valid = xmlChunk (kWouldChangeEverything);
    const auto* text = static_cast<const char*> (valid.getData()) + 8;
    const auto textBytes = valid.getSize() - 8;

    // 200,000 nested elements against 20. The check at the end shows 20 lies within the depth
    // limit.
    const auto deep = "<Parameters>" + repeated ("<a>", 200000) + repeated ("</a>", 200000) + "</Parameters>";
    const auto shallowEnough = "<Parameters><PARAM id=\"VOL_1\" value=\"0.2\"/>" + repeated ("<a>", 20) + repeated ("</a>", 20) + "</Parameters>";
    // Each entity repeats the one before ten times, so a is 10 characters, b 100, c 1,000 and d
    // 10,000, and x would expand to 80,000. The document must be refused rather than expanded.
    const auto entities = juce::String (R"(<!DOCTYPE Parameters [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;">)")
                        + R"(<!ENTITY c "&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;"><!ENTITY d "&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;">]>)"
                        + R"(<Parameters><PARAM id="VOL_1" value="0.2" x="&d;&d;&d;&d;&d;&d;&d;&d;"/></Parameters>)";
    // An entity whose text refers to itself, so its expansion would never end.
    const juce::String selfNamed = R"(<!DOCTYPE Parameters [<!ENTITY a "x&a;">]><Parameters><PARAM id="VOL_1" value="0.2" x="&a;"/></Parameters>)";
    const auto entitiesChunk = rawXmlChunk (entities.length(), entities);
    const juce::String instructionInside = R"(<?xml version="1.0"?><Parameters><PARAM id="VOL_1" value="0.2"/><?x y?>0.5</Parameters>)";
    const juce::String instructionInValue = R"(<?xml version="1.0"?><Parameters><PARAM id="VOL_1" value="0.2"/><A b="1"C" d="e<?x y?>"/></Parameters>)";
    // The 0xff byte is never valid in UTF-8. The length below leaves out the array's terminating
    // zero.
    const unsigned char notUtf8[] = "<Parameters><PARAM id=\"VOL_\xff\" value=\"0.2\"/></Parameters>";

    struct Case
    {
        const char* name;
        juce::MemoryBlock chunk;
    };

    // "the header alone" keeps the eight bytes of a valid chunk, whose length then claims text
    // that is absent. "another magic number" changes the third byte of the magic.
    const Case cases[] = {
        { "a length of zero", rawXmlChunk (0, text, textBytes) },
        { "a negative length", rawXmlChunk (-5, text, textBytes) },
        { "the header alone", juce::MemoryBlock (valid.getData(), 8) },
        { "text cut in the middle", juce::MemoryBlock (valid.getData(), valid.getSize() / 2) },
        { "a length that cuts the text", rawXmlChunk (40, text, textBytes) },
        { "another magic number", [&valid] { auto chunk = valid; static_cast<char*> (chunk.getData())[2] = '3'; return chunk; }() },
        { "text that is no XML", rawXmlChunk (20, "Parameters VOL_1=0.2") },
        { "a root other than the parameter state",
          xmlChunk (kWouldChangeEverything.replace ("<Parameters", "<State").replace ("</Parameters>", "</State>")) },
        { "a root that only differs in case", xmlChunk (kWouldChangeEverything.replace ("Parameters", "parameters")) },
        { "elements nested 200,000 deep", rawXmlChunk (deep.length(), deep) },
        { "a document type with entities", entitiesChunk },
        { "an entity that names itself", rawXmlChunk (selfNamed.length(), selfNamed) },
        { "a processing instruction inside the root, text after it", rawXmlChunk (instructionInside.length(), instructionInside) },
        { "a processing instruction in what should be a value", rawXmlChunk (instructionInValue.length(), instructionInValue) },
        { "text that is not UTF-8", rawXmlChunk ((int) sizeof (notUtf8) - 1, notUtf8, sizeof (notUtf8) - 1) },
    };

    keepAsFuzzSeed ("would-change-everything", valid);
    keepAsFuzzSeed ("document-type", entitiesChunk);

    // The switches and the folder are checked beside the save output, since kWouldChangeEverything
    // sets both.
    for (const auto& c : cases)
    {
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        fillSettings (processor);
        const auto before = save (processor);

        restore (processor, c.chunk);
        EXPECT_EQ (save (processor), before) << c.name;
        EXPECT_FALSE (processor.randomizeConfig.rndFilter) << c.name;
        EXPECT_TRUE (processor.randomizeConfig.rndPitch) << c.name;
        EXPECT_EQ (processor.getPresetFolder(), home.defaultPresetFolder()) << c.name;
    }

    // The chunks above fail for the reason they name: the same document, well formed, is read.
    TovalinderAudioProcessor processor;
    // With this fresh processor, pitch="0" in the same document reads as off.
    restore (processor, valid);
    EXPECT_FALSE (processor.randomizeConfig.rndPitch);
    restore (processor, rawXmlChunk (shallowEnough.length(), shallowEnough));
    EXPECT_NEAR (real (processor, "VOL_1"), 0.2f, 1.0e-5f) << "a document nested within the limit is read";
}

TEST (LegacyDocument, HostileDocumentsLeaveEveryValueFiniteAndInRange)
{
    TemporaryHome home;
    // 200,000 pieces of 1e30, a finite float beyond every range, make a million characters per
    // list.
    const auto hugeList = repeated ("1e30,", 200000);

    struct Case
    {
        const char* name;
        juce::String document;
    };

    // In the tables case, 1e39 overflows float to infinity and -7 lies outside -1..1. The index
    // -2147483648 is the int32 minimum.
    const Case cases[] = {
        { "depths that are no finite number, or out of range",
          R"(<Parameters><MODULATION_MATRIX><L param="PAN_1" lfo="1" depth="0.5"/><L param="PAN_1" lfo="2" depth="nan"/>
             <L param="PAN_2" lfo="2" depth="inf"/><L param="PAN_3" lfo="2" depth="-1e999"/><L param="PAN_4" lfo="2" depth="40"/>
             </MODULATION_MATRIX></Parameters>)" },
        { "LFO indexes out of range and unknown parameters",
          R"(<Parameters><MODULATION_MATRIX><L param="PAN_1" lfo="8" depth="0.5"/><L param="PAN_1" lfo="-1" depth="0.5"/>
             <L param="PAN_1" lfo="99999999999999999999" depth="0.5"/><L param="NOPE" lfo="1" depth="0.5"/><L lfo="1" depth="0.5"/>
             </MODULATION_MATRIX><PARAM id="NOPE" value="3"/></Parameters>)" },
        { "tables with points that are no finite number and indexes out of range",
          R"(<Parameters><LFO_TABLES><T index="0" table="nan,inf,-inf,1e39,-7,0.5"/><T index="8" table="1"/><T index="-2147483648" table="1"/>
             <T table="0.25"/></LFO_TABLES></Parameters>)" },
        { "huge lists", juce::String (R"(<Parameters><LFO_TABLES><T index="1" table=")") + hugeList + R"("/></LFO_TABLES>
             <SNAPSHOTS><S index="0"><TRACK_DATA><T index="0" sliceDiv="-5" slicePattern=")" + hugeList + R"(" transients=")" + hugeList
                + R"(" stutter=")" + hugeList + R"(" pan=")" + hugeList + R"("/></TRACK_DATA></S></SNAPSHOTS></Parameters>)" },
        { "slice data out of range",
          R"(<Parameters><SNAPSHOTS><S index="7"><MODS><M d="nan" p="VOL_1" i="1"/><M d="5" p="VOL_2" i="9"/><M d="-5" p="VOL_3" i="0"/>
             <M d="0.5" p="WHAT" i="0"/></MODS><TRACK_DATA><T index="2" sliceDiv="99999999999" slicePattern="64,-2,-99999999999,7"
             transients="nan,-1,2,0.5" stutter="nan,inf" decay="-inf" pan="1e999" width="nan" reverse="inf"/><T index="8" sliceDiv="1"/>
             </TRACK_DATA></S><S index="8"/><S index="-1"/></SNAPSHOTS></Parameters>)" },
        { "parameter values that are no finite number or out of range",
          R"(<Parameters><PARAM id="VOL_1" value="nan"/><PARAM id="VOL_2" value="-inf"/><PARAM id="PITCH_1" value="1e999"/>
             <PARAM id="LFO1_SHAPE" value="-99999999999"/><PARAM id="SLICE_DIV_1" value="1e30"/><PARAM id="PAN_1"/></Parameters>)" },
        { "a snapshot whose parameters are no numbers",
          R"(<Parameters><SNAPSHOTS><S index="3"><Parameters><PARAM id="VOL_1" value="nan"/><PARAM id="PAN_1" value="1e99"/></Parameters>
             </S></SNAPSHOTS></Parameters>)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TovalinderAudioProcessor processor;
        processor.prepareToPlay (kRate, kBlock);
        fillSettings (processor);

        const auto chunk = xmlChunk (c.document);
        ASSERT_GT (chunk.getSize(), 8u);
        restore (processor, chunk);
        expectEverythingInRange (processor, c.name);

        // Every slot is recalled, so stored values must also hold once copied into the live
        // processor.
        for (int slot = 0; slot < Snapshot::kNumSlots; ++slot)
            processor.recallSnapshot (slot);

        // Enough channels for both input and output. A silent block must come out finite after the
        // recalls.
        juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlock);
        juce::MidiBuffer midi;
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (channel, i)));

        // Checked again, since recalls and a processed block may change state after the first
        // check.
        expectEverythingInRange (processor, c.name);
    }
}

TEST (LegacyDocument, BadValuesAreSkippedWhereTheyStandAndTheRestIsRead)
{
    TemporaryHome home;
    TovalinderAudioProcessor processor;
    fillSettings (processor);

    restore (processor, xmlChunk (R"(<Parameters>
      <MODULATION_MATRIX>
        <L param="PAN_1" lfo="1" depth="0.5"/><L param="PAN_1" lfo="2" depth="nan"/><L param="PAN_4" lfo="2" depth="40"/>
        <L param="PAN_5" lfo="8" depth="0.5"/><L param="NOPE" lfo="1" depth="0.5"/>
      </MODULATION_MATRIX>
      <LFO_TABLES><T index="0" table="nan,inf,-7,0.5"/></LFO_TABLES>
      <SNAPSHOTS><S index="7"><MODS><M d="nan" p="VOL_1" i="1"/><M d="-5" p="VOL_3" i="0"/><M d="0.5" p="VOL_3" i="9"/></MODS>
        <TRACK_DATA><T index="2" sliceDiv="99" slicePattern="64,-2,7" transients="nan,2" decay="nan,0.5"/></TRACK_DATA></S></SNAPSHOTS>
    </Parameters>)"));

    EXPECT_FLOAT_EQ (depthOf (processor, "PAN_1", 1), 0.5f) << "a link without a finite depth is skipped";
    EXPECT_EQ (depthOf (processor, "PAN_1", 2), 0.0f);
    EXPECT_EQ (depthOf (processor, "PAN_4", 2), 1.0f) << "depths are limited to the editor's range";
    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        EXPECT_EQ (depthOf (processor, "PAN_5", lfo), 0.0f);

    // Trace of "nan,inf,-7,0.5": nan and inf are skipped and keep the 0 LFO 0 had, -7 is limited
    // to -1, and 0.5 is read.
    const auto table = processor.lfoBank[0].getTable();
    EXPECT_EQ (table[0], 0.0f) << "a point that is no number keeps its value";
    EXPECT_EQ (table[1], 0.0f);
    EXPECT_EQ (table[2], -1.0f);
    EXPECT_EQ (table[3], 0.5f);

    const auto& slot = processor.snapshots[7];
    // Only VOL_3 on LFO 0 survives, its -5 limited to -1. VOL_1's nan depth and VOL_3's LFO 9 are
    // skipped.
    EXPECT_EQ (slot.modulationLinks, (Snapshot::ModulationLinks { { "VOL_3", { { 0, -1.0f } } } }));
    const auto& slices = slot.sliceData[2];
    // Trace: sliceDiv 99 reads 7, and pattern entries 64 and -2 become 63 and -1. Transients nan
    // and 2 become 0 and 1, and decay nan becomes 1.
    EXPECT_EQ (slices.sliceDiv, 7);
    EXPECT_EQ (slices.slicePattern, (std::vector<std::int32_t> { 63, -1, 7 }));
    EXPECT_EQ (slices.transients, (std::vector<float> { 0.0f, 1.0f }));
    EXPECT_EQ (slices.decay, (std::vector<float> { 1.0f, 0.5f }));
}

// The framework's parser stepped past the end of the text after a character reference cut short
// by it; the sanitizers see any such read.
TEST (LegacyDocument, AReferenceCutShortAtTheEndOfTheTextIsReadWithinIt)
{
    // Each text ends inside a character reference, and parse must return null for all four.
    for (const auto* text : { "<Parameters>&#xD", "<Parameters>&#x", "<Parameters>&#", "<Parameters><A>&#x1" })
    {
        SCOPED_TRACE (text);
        EXPECT_EQ (LegacyDocument::parse (text), nullptr);
    }
}

// Comments and the declaration may stand in front of the root in any number; a processing
// instruction after the root opens is refused wherever the comments are.
TEST (LegacyDocument, ADocumentBehindAnyRunOfCommentsIsRead)
{
    // Each "<!---->" is an empty comment of seven bytes.
    const auto comments = [] (int count) { return repeated ("<!---->", count); };
    const juce::String declaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
    const juce::String root = R"(<Parameters><PARAM id="VOL_1" value="0.2"/></Parameters>)";

    struct Case
    {
        const char* name;
        juce::String text;
        bool read;
    };

    const Case cases[] {
        { "20,000 comments in front", comments (20000) + root, true },
        { "the declaration, then 20,000 comments", declaration + comments (20000) + root, true },
        { "an instruction inside a comment in front", "<!-- <?x y?> -->" + root, true },
        { "an instruction inside the root after 20,000 comments",
          comments (20000) + R"(<Parameters><PARAM id="VOL_1" value="0.2"/><?x y?>0.5</Parameters>)", false },
        { "an instruction in a comment inside the root", R"(<!----><Parameters><!-- <?x y?> --><PARAM id="VOL_1"/></Parameters>)", false },
        { "comments, then a \"<\" that ends the text", comments (3) + "<", false },
    };

    for (const auto& c : cases)
    {
        const auto document = LegacyDocument::parse (c.text);
        EXPECT_EQ (document != nullptr, c.read) << c.name;

        if (document != nullptr)
        {
            // getChildByAttribute finds the PARAM element, whose value must still read 0.2 after
            // any run of comments.
            EXPECT_EQ (document->getChildByAttribute ("id", "VOL_1")->getDoubleAttribute ("value"), 0.2) << c.name;
        }
    }

    // Over 2 MB of comments in front of a document the host chunk gives: the fuzzer's time limit
    // stops a walk that is not linear in the text.
    const auto longRun = declaration + comments (300000) + root;
    // 300,000 comments of 7 bytes make 2,100,000 bytes, past the 2,097,152 of 2 MiB even before
    // the declaration and root.
    ASSERT_GT (longRun.getNumBytesAsUTF8(), (size_t) 2 * 1024 * 1024);
    // Written to the timed folder rather than seeded.
    keepAsTimedFuzzInput ("two-megabytes-of-comments", rawXmlChunk (longRun.length(), longRun));
}
