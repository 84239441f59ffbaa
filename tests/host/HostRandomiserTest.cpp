#include "tests/host/PluginHost.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LayoutHost.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <thread>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// The per-track settings that Randomize All may change with every switch on, and the divider,
// which it always turns off.
const std::set<juce::String> kRandomisedPrefixes {
    "PITCH_", "STRETCH_", "FILT_", "RES_", "PAN_", "WIDTH_", "REV_", "STUTTER_", "STUTTER_RATE_",
    "STUTTER_POS_", "STUTTER_SIZE_", "STUTTER_SPREAD_", "DIST_TYPE_", "DIST_AMOUNT_", "FLUX_", "AURA_",
    "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "LOOP_GRID_", "PLAY_MODE_", "DIVIDER_"
};

// The continuous ones among them, which a new draw moves off their old step almost always.
const char* const kContinuousPrefixes[] = {
    "PITCH_", "STRETCH_", "FILT_", "RES_", "PAN_", "WIDTH_", "STUTTER_RATE_", "STUTTER_POS_", "STUTTER_SIZE_",
    "STUTTER_SPREAD_", "DIST_AMOUNT_", "FLUX_", "AURA_", "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_"
};

std::vector<juce::String> declaredIds()
{
    LayoutHost holder;
    std::vector<juce::String> ids;

    for (auto* parameter : holder.getParameters())
        ids.push_back (dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter)->paramID);

    return ids;
}

// "FILT_3" is the per-track prefix "FILT_" of track 3; globals and LFO settings have none.
bool isRandomised (const juce::String& id)
{
    const auto number = id.getLastCharacter();
    return number >= '1' && number <= '8' && kRandomisedPrefixes.count (id.dropLastCharacters (1)) > 0;
}

struct RandomiserHost
{
    RandomiserHost()
    {
        juce::String error;
        host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
        EXPECT_NE (host, nullptr) << error;

        if (host != nullptr)
        {
            host->prepare (kSampleRate, kBlockSize);
            buffer = host->makeBuffer (kBlockSize);
        }
    }

    float valueOf (const juce::String& id) const { return host->parameter (id)->getValue(); }

    std::vector<float> values() const
    {
        std::vector<float> result;

        for (const auto& id : ids)
            result.push_back (valueOf (id));

        return result;
    }

    void processTone()
    {
        buffer.clear();

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (channel, i, 0.3f * std::sin (0.03f * (float) (clock + i)));

        clock += kBlockSize;
        host->process (buffer);
    }

    int countOn (const char* prefix) const
    {
        auto count = 0;

        for (int track = 1; track <= 8; ++track)
            count += valueOf (prefix + juce::String (track)) > 0.5f ? 1 : 0;

        return count;
    }

    std::unique_ptr<PluginHost> host;
    juce::AudioBuffer<float> buffer;
    std::vector<juce::String> ids = declaredIds();
    int clock = 0;
};
} // namespace

// Randomize All pressed by the host: the randomised settings of all eight tracks move, within
// their ranges; volumes, sends, record buttons, globals and LFO settings stay as they were.
TEST (HostRandomiser, RandomiseAllChangesTheTrackSettingsAndNothingElse)
{
    RandomiserHost f;
    ASSERT_NE (f.host, nullptr);

    for (int track = 1; track <= 8; ++track)
    {
        const juce::String n (track);
        f.host->setParameter ("VOL_" + n, 0.3f);
        f.host->setParameter ("SEND_" + n, 0.4f);
        f.host->setParameter ("DELAY_SEND_" + n, 0.2f);
        f.host->setParameter ("SLICE_DECAY_" + n, 0.5f);
        f.host->setParameter ("DIVIDER_" + n, 1.0f);
    }

    f.host->setParameter ("REVERB", 0.6f);
    f.host->setParameter ("LFO2_RATE", 0.7f);
    f.processTone();
    PluginHost::pumpMessages (50);
    const auto before = f.values();

    f.host->setParameter ("RND_ALL", 1.0f);
    f.processTone();
    ASSERT_TRUE (PluginHost::pumpUntil ([&f] { return f.countOn ("DIVIDER_") == 0 && f.valueOf ("RND_ALL") == 0.0f; }))
        << "the dividers are turned off and the button comes back";
    PluginHost::pumpMessages (50);
    const auto after = f.values();

    for (size_t i = 0; i < f.ids.size(); ++i)
    {
        if (! isRandomised (f.ids[i]) && f.ids[i] != "RND_ALL")
        {
            EXPECT_EQ (after[i], before[i]) << f.ids[i] << " is not the randomiser's";
        }
    }

    for (const auto* prefix : kContinuousPrefixes)
    {
        auto moved = 0;

        for (int track = 1; track <= 8; ++track)
        {
            const auto index = (size_t) f.host->parameter (prefix + juce::String (track))->getParameterIndex();
            moved += after[index] != before[index] ? 1 : 0;
        }

        EXPECT_GE (moved, 7) << prefix << " on the eight tracks";
    }

    // Normalised limits of the narrower ranges: stretch 0.25..2 of 0.25..4, resonance 0.7,
    // stutter rate 0.4, aura 0.8.
    for (int track = 1; track <= 8; ++track)
    {
        const juce::String n (track);
        EXPECT_LE (f.valueOf ("STRETCH_" + n), (2.0f - 0.25f) / 3.75f + 1.0e-6f) << n;
        EXPECT_LE (f.valueOf ("RES_" + n), 0.7f + 1.0e-6f) << n;
        EXPECT_LE (f.valueOf ("STUTTER_RATE_" + n), 0.4f + 1.0e-6f) << n;
        EXPECT_LE (f.valueOf ("AURA_" + n), 0.8f + 1.0e-6f) << n;
    }

    EXPECT_EQ (f.countOn ("TRIG_"), 0) << "randomising never presses record";
}

// Automation of the randomise and harmonise buttons arrives with the blocks on the host's audio
// thread. Those blocks make no heap call; the actions follow on the message thread.
TEST (HostRandomiser, AutomatedButtonsAddNoHeapCallsAndActOnTheMessageThread)
{
    RandomiserHost f;
    ASSERT_NE (f.host, nullptr);

    for (int track = 1; track <= 8; ++track)
    {
        f.host->setParameter ("DIVIDER_" + juce::String (track), 1.0f);
        f.host->setParameter ("PITCH_QUANT_" + juce::String (track), 0.0f);
    }

    f.processTone();
    PluginHost::pumpMessages (50);
    ASSERT_EQ (f.countOn ("DIVIDER_"), 8);

    std::size_t heapCalls = 0;
    const std::map<int, const char*> presses { { 4, "RND_TRK_2" }, { 5, "RND_LFO" }, { 6, "MASTER_HARM_TRIG" }, { 7, "RND_ALL" } };

    std::thread audioThread ([&]
    {
        // The host's side grows its list of parameter changes with the first ones it sends:
        // that happens in the first blocks, with an ordinary setting, as in a host's first blocks.
        for (int block = 0; block < 12; ++block)
        {
            if (const auto press = presses.find (block); press != presses.end())
                f.host->setParameter (press->second, 1.0f);
            else
                f.host->setParameter ("FILT_1", (float) block / 12.0f);

            if (block < 4)
                f.processTone();
            else
                heapCalls += heapCallsDuring ([&f] { f.processTone(); });
        }
    });
    audioThread.join();

    EXPECT_EQ (heapCalls, 0u);
    EXPECT_TRUE (PluginHost::pumpUntil ([&f]
    {
        auto drawn = 0;

        for (int lfo = 1; lfo <= 8; ++lfo)
            drawn += f.valueOf ("LFO" + juce::String (lfo) + "_DRAW") > 0.5f ? 1 : 0;

        return f.countOn ("DIVIDER_") == 0 && f.countOn ("PITCH_QUANT_") == 4 && drawn == 8;
    })) << "every divider off, the four tracks in use quantised, every LFO drawing";

    for (const auto* button : { "RND_TRK_2", "RND_LFO", "MASTER_HARM_TRIG", "RND_ALL" })
        EXPECT_TRUE (PluginHost::pumpUntil ([&f, button] { return f.valueOf (button) == 0.0f; })) << button;
}
