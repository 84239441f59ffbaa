/*
 * Loads the built plug-in bundle through PluginHost and checks what a host sees of it: its
 * description, its buses and their default state, which channel layouts it accepts, its
 * parameters, and the latency it reports. Every test starts from loadBuiltPlugin.
 * declaredParameters lists the plug-in's own parameters through a LayoutHost, and the parameter
 * test holds the hosted plug-in to that order and those names. A latency change reaches the host
 * through the message thread, so the latency test pumps messages until the value arrives and only
 * then checks it.
 */
#include "tests/support/LayoutHost.h"
#include "tests/host/PluginHost.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

// Loads at 48 kHz with 512-sample blocks. A failed load is recorded as a non-fatal failure
// carrying the loader's error, and null is returned, so each caller still asserts before it uses
// the host.
std::unique_ptr<PluginHost> loadBuiltPlugin()
{
    juce::String error;
    auto host = PluginHost::load (PluginHost::builtBundle(), kSampleRate, kBlockSize, error);
    EXPECT_NE (host, nullptr) << error;
    return host;
}

// Every parameter the plug-in declares, in its own order, with its name.
std::vector<std::pair<juce::String, juce::String>> declaredParameters()
{
    LayoutHost holder;

    std::vector<std::pair<juce::String, juce::String>> parameters;

    for (auto* parameter : holder.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        // Names are read with a limit of 100 characters, the same limit the parameter test uses on
        // the hosted side, so both names are cut alike.
        parameters.emplace_back (withId->paramID, withId->getName (100));
    }

    return parameters;
}
} // namespace

TEST (HostLoad, FactoryDescribesTheEffect)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    const auto& description = host->description();

    EXPECT_EQ (description.name, "Quillmere");
    EXPECT_EQ (description.manufacturerName, "Wrenfold");
    EXPECT_EQ (description.version, "1.2.0");
    EXPECT_EQ (description.category, "Fx");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_TRUE (host->plugin().acceptsMidi());
    EXPECT_FALSE (host->plugin().producesMidi());
    EXPECT_TRUE (host->plugin().hasEditor());
    EXPECT_EQ (host->plugin().getLatencySamples(), 0);
}

TEST (HostLoad, BusesHaveTheirNamesChannelsAndDefaultState)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    auto& plugin = host->plugin();

    struct Expected
    {
        bool isInput;
        int index;
        juce::String name;
        bool onByDefault;
    };

    // The two inputs and the main output start enabled. The eight track outputs, "Track 1 Out" to
    // "Track 8 Out", start disabled, yet each still reports stereo as its last enabled layout.
    std::vector<Expected> buses { { true, 0, "Input", true }, { true, 1, "Sidechain", true }, { false, 0, "Output", true } };
    for (int track = 1; track <= 8; ++track)
        buses.push_back ({ false, track, "Track " + juce::String (track) + " Out", false });

    ASSERT_EQ (plugin.getBusCount (true), 2);
    ASSERT_EQ (plugin.getBusCount (false), 9);

    for (const auto& expected : buses)
    {
        const auto* bus = plugin.getBus (expected.isInput, expected.index);
        ASSERT_NE (bus, nullptr) << expected.name;
        EXPECT_EQ (bus->getName(), expected.name);
        EXPECT_EQ (bus->isEnabled(), expected.onByDefault) << expected.name;
        EXPECT_EQ (bus->getLastEnabledLayout(), juce::AudioChannelSet::stereo()) << expected.name;
    }
}

TEST (HostLoad, RefusesLayoutsThePluginCannotRun)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    const auto off = juce::AudioChannelSet::disabled();

    struct Case
    {
        const char* name;
        juce::AudioChannelSet mainIn, sidechain, mainOut, trackOut;
        bool accepted;
    };

    // Each case gives all eight track outputs the same channel set. Only the sidechain may be
    // mono, and the sidechain and track outputs may be disabled. A mono main input, main output or
    // track output is refused.
    const Case cases[] = {
        { "default", stereo, stereo, stereo, off, true },
        { "every track output on", stereo, stereo, stereo, stereo, true },
        { "mono sidechain", stereo, mono, stereo, off, true },
        { "sidechain off", stereo, off, stereo, off, true },
        { "mono main input", mono, stereo, stereo, off, false },
        { "mono main output", stereo, stereo, mono, off, false },
        { "mono track outputs", stereo, stereo, stereo, mono, false },
    };

    for (const auto& c : cases)
    {
        // Buses are added in the plug-in's own order: main input, then sidechain, then main
        // output, then tracks 1 to 8.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.mainIn);
        layout.inputBuses.add (c.sidechain);
        layout.outputBuses.add (c.mainOut);

        for (int track = 1; track <= 8; ++track)
            layout.outputBuses.add (c.trackOut);

        EXPECT_EQ (host->plugin().checkBusesLayoutSupported (layout), c.accepted) << c.name;
    }
}

// After the plug-in's parameters and the framework's "Bypass" come the two hidden parameters that
// the MIDI mapping gives All Sound Off and All Notes Off: hosts neither show nor automate them.
TEST (HostLoad, HostSeesEveryParameterUnderItsHashedIdPlusBypass)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    const auto declared = declaredParameters();
    ASSERT_EQ ((int) declared.size(), kNumParameters);

    const auto& hosted = host->plugin().getParameters();
    ASSERT_EQ (hosted.size(), kNumParameters + 3);

    // A set keeps one copy of each ID, so two parameters sharing a VST 3 ID leave it smaller than
    // the hosted list.
    std::set<juce::String> hostIds;
    for (auto* parameter : hosted)
        hostIds.insert (dynamic_cast<juce::HostedAudioProcessorParameter*> (parameter)->getParameterID());
    EXPECT_EQ ((int) hostIds.size(), hosted.size()) << "two parameters share a VST 3 ID";

    for (size_t i = 0; i < declared.size(); ++i)
    {
        const auto& [id, name] = declared[i];
        auto* parameter = host->parameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        // Each hosted parameter must sit at the index of its declared position, so the host keeps
        // the declaration order.
        EXPECT_EQ (parameter->getParameterIndex(), (int) i) << id;
        EXPECT_EQ (parameter->getName (100), name) << id;
        EXPECT_TRUE (parameter->isAutomatable()) << id;
    }

    auto* bypass = host->plugin().getBypassParameter();
    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getName (100), "Bypass");
    // Bypass comes straight after the declared parameters, at index kNumParameters.
    EXPECT_EQ (bypass->getParameterIndex(), kNumParameters);
    EXPECT_TRUE (bypass->isAutomatable());

    for (const auto& [index, name] : { std::pair { kNumParameters + 1, "All Sound Off" }, std::pair { kNumParameters + 2, "All Notes Off" } })
    {
        EXPECT_EQ (hosted[index]->getName (100), name);
        EXPECT_FALSE (hosted[index]->isAutomatable()) << name;
    }
}

TEST (HostLoad, LatencyFollowsTheRateAndMorphEnable)
{
    auto host = loadBuiltPlugin();
    ASSERT_NE (host, nullptr);
    host->prepare (kSampleRate, kBlockSize);

    // The flutter line's 5 ms, and the morph's 1,024 samples while it is on.
    PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == 240; });
    EXPECT_EQ (host->plugin().getLatencySamples(), 240);

    host->setParameter ("MORPH_ENABLE", 1.0f);
    // pumpUntil gives up after some time, so the EXPECT that follows is what reports a latency
    // that never arrived.
    PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == 240 + 1024; });
    EXPECT_EQ (host->plugin().getLatencySamples(), 240 + 1024);

    host->setParameter ("MORPH_ENABLE", 0.0f);
    PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == 240; });
    EXPECT_EQ (host->plugin().getLatencySamples(), 240);

    // At 96 kHz the flutter line's 5 ms become 480 samples. The morph is off again, so nothing
    // else adds to the latency.
    host->prepare (96000.0, kBlockSize);
    PluginHost::pumpUntil ([&] { return host->plugin().getLatencySamples() == 480; });
    EXPECT_EQ (host->plugin().getLatencySamples(), 480);
}
