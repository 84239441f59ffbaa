#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/LayoutHost.h"
#include "tests/support/TemporaryHome.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <tuple>
#include <utility>

namespace
{
using Links = std::set<std::pair<juce::String, int>>;

// LFO values with no two alike, so that a term added for the wrong LFO shows.
constexpr float kLfoValues[kNumLfos] = { 0.9f, -0.7f, 0.55f, -0.3f, 0.15f, -0.85f, 0.4f, -0.2f };

void linkAll (TovalinderAudioProcessor& processor, std::initializer_list<std::tuple<const char*, int, float>> links)
{
    for (const auto& [id, lfo, depth] : links)
        processor.modulation.setDepth (processor.getParameterIndex (id), lfo, depth);
}

// Where the first links go: three rows, one per kind of parameter.
void linkFirst (TovalinderAudioProcessor& processor)
{
    linkAll (processor, { { "FILT_1", 2, 0.5f }, { "PAN_3", 5, -0.4f }, { "MASTER_FILT", 0, 0.3f } });
}

// Another set of links: FILT_1 moves to LFO 3, PAN_3 and MASTER_FILT lose theirs, STRETCH_4 gains one.
void linkOther (TovalinderAudioProcessor& processor)
{
    processor.modulation.clearAllDepths();
    linkAll (processor, { { "FILT_1", 3, 0.7f }, { "STRETCH_4", 6, 0.2f } });
}

const Links firstLinks { { "FILT_1", 2 }, { "PAN_3", 5 }, { "MASTER_FILT", 0 } };
const Links otherLinks { { "FILT_1", 3 }, { "STRETCH_4", 6 } };

juce::String idOfRow (const TovalinderAudioProcessor& processor, int row)
{
    for (const auto& [id, index] : processor.modulation.paramIndexMap)
        if (index == row)
            return id;

    return "row " + juce::String (row);
}

// The links the masks name, and every row checked against its depths: the mask names exactly the
// depths above the threshold and the modulated value is the sum over all eight, in LFO order.
Links checkMasksAgainstDepths (const TovalinderAudioProcessor& processor, const std::string& what)
{
    const auto& table = processor.modulation;
    Links linked;

    for (int row = 0; row < ModulationTable::kNumRows; ++row)
    {
        auto expectedMask = 0u;
        auto expectedValue = 0.125f;

        for (int lfo = 0; lfo < kNumLfos; ++lfo)
        {
            if (const auto depth = table.getDepth (row, lfo); std::abs (depth) > ModulationTable::kDepthThreshold)
            {
                expectedMask |= 1u << lfo;
                expectedValue += depth * kLfoValues[lfo];
            }

            if ((table.getLinkedLfos (row) & (1u << lfo)) != 0)
                linked.insert ({ idOfRow (processor, row), lfo });
        }

        EXPECT_EQ (table.getLinkedLfos (row), expectedMask) << what << ", " << idOfRow (processor, row);
        EXPECT_EQ (table.getModulatedValue (row, 0.125f, kLfoValues), expectedValue) << what << ", " << idOfRow (processor, row);
    }

    return linked;
}

struct MaskFixture
{
    MaskFixture()
    {
        processor->prepareToPlay (48000.0, 512);
        processor->activeTrackCount = kNumTracks;
    }

    TemporaryHome home;
    std::unique_ptr<TovalinderAudioProcessor> processor = std::make_unique<TovalinderAudioProcessor>();
};
} // namespace

// Each way a depth is written, starting from the first links: afterwards every row's mask names
// the depths it holds, no more and no fewer.
TEST (ModulationMask, FollowsEveryWriterOfDepths)
{
    struct Case
    {
        const char* what;
        std::function<void (MaskFixture&)> write;
        Links expected;
    };

    const Case cases[] = {
        { "link replacing the row's link",
          [] (MaskFixture& f) { f.processor->setModulationLink ("FILT_1", 3, 0.7f); },
          { { "FILT_1", 3 }, { "PAN_3", 5 }, { "MASTER_FILT", 0 } } },
        { "unlink", [] (MaskFixture& f) { f.processor->clearModulation ("PAN_3"); }, { { "FILT_1", 2 }, { "MASTER_FILT", 0 } } },
        { "depth down to the threshold",
          [] (MaskFixture& f) { f.processor->modulation.setDepth (f.processor->getParameterIndex ("MASTER_FILT"), 0, 0.001f); },
          { { "FILT_1", 2 }, { "PAN_3", 5 } } },
        { "clipboard paste of track 1 onto track 3",
          [] (MaskFixture& f)
          {
              f.processor->copyTrackSettings (0);
              f.processor->pasteTrackSettings (2);
          },
          { { "FILT_1", 2 }, { "FILT_3", 2 }, { "MASTER_FILT", 0 } } },
        { "snapshot recall",
          [] (MaskFixture& f)
          {
              linkOther (*f.processor);
              f.processor->storeSnapshot (0);
              f.processor->modulation.clearAllDepths();
              linkFirst (*f.processor);
              f.processor->recallSnapshot (0);
          },
          otherLinks },
        { "snapshot morph to its second slot",
          [] (MaskFixture& f)
          {
              f.processor->storeSnapshot (0);
              linkOther (*f.processor);
              f.processor->storeSnapshot (1);
              f.processor->modulation.clearAllDepths();
              linkFirst (*f.processor);
              f.processor->morphSlotA = 0;
              f.processor->morphSlotB = 1;
              f.processor->morphSnapshots (1.0f);
          },
          otherLinks },
        { "state restore",
          [] (MaskFixture& f)
          {
              linkOther (*f.processor);
              juce::MemoryBlock state;
              f.processor->getStateInformation (state);
              f.processor->modulation.clearAllDepths();
              linkFirst (*f.processor);
              f.processor->setStateInformation (state.getData(), (int) state.getSize());
          },
          otherLinks },
        { "every depth cleared", [] (MaskFixture& f) { f.processor->modulation.clearAllDepths(); }, {} },
    };

    for (const auto& c : cases)
    {
        MaskFixture f;
        linkFirst (*f.processor);
        ASSERT_EQ (checkMasksAgainstDepths (*f.processor, std::string (c.what) + ", before"), firstLinks) << c.what;

        c.write (f);

        EXPECT_EQ (checkMasksAgainstDepths (*f.processor, c.what), c.expected) << c.what;
    }
}

// The audio thread reads a row's mask and then its depths without the lock, so it may pair the
// mask from before a write with the depth from after it, or the other way round. Every pairing
// must give the value the row had before or the one it has after.
TEST (ModulationMask, AMaskOlderOrNewerThanTheDepthGivesTheOldOrTheNewValue)
{
    struct Case
    {
        float oldDepth, newDepth;
    };

    const Case cases[] = { { 0.5f, 0.0f }, { 0.0f, 0.5f }, { 0.5f, -0.3f }, { 0.5f, 0.0005f }, { -0.0008f, 0.6f },
                           { 0.4f, std::numeric_limits<float>::quiet_NaN() }, { std::numeric_limits<float>::quiet_NaN(), 0.4f } };

    for (const auto& c : cases)
    {
        for (const auto otherLfoLinked : { false, true })
        {
            LayoutHost host;
            ModulationTable table { host.getParameters() };
            const auto row = table.getParameterIndex ("PITCH_5");
            constexpr int lfo = 4;
            const auto what = "from " + std::to_string (c.oldDepth) + " to " + std::to_string (c.newDepth)
                            + (otherLfoLinked ? ", LFO 7 linked" : "");

            if (otherLfoLinked)
                table.setDepth (row, 6, 0.25f);

            table.setDepth (row, lfo, c.oldDepth);
            const auto oldMask = table.getLinkedLfos (row);
            const auto oldValue = table.getModulatedValue (row, 0.125f, kLfoValues);

            table.setDepth (row, lfo, c.newDepth);
            const auto newMask = table.getLinkedLfos (row);
            const auto newValue = table.getModulatedValue (row, 0.125f, kLfoValues);
            const auto oldMaskNewDepth = table.addLinkedLfos (row, oldMask, 0.125f, kLfoValues);

            table.setDepth (row, lfo, c.oldDepth);
            const auto newMaskOldDepth = table.addLinkedLfos (row, newMask, 0.125f, kLfoValues);

            ASSERT_NE (oldValue, newValue) << what << ": a case where the write changes the value";
            EXPECT_TRUE (oldMaskNewDepth == oldValue || oldMaskNewDepth == newValue) << what << ", mask before: " << oldMaskNewDepth;
            EXPECT_TRUE (newMaskOldDepth == oldValue || newMaskOldDepth == newValue) << what << ", mask after: " << newMaskOldDepth;
        }
    }
}
